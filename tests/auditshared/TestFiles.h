#pragma once
// Small helpers of the audit tests: fixture paths and scratch files in a folder of this test
// program's own, removed when it ends.
#include "auditshared/CAuditFile.h"
#include "tests/support/ScratchFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace audittest {

inline std::string FixturePath(const std::string& name) {
    return std::string(SUITE_FIXTURES_DIR) + "/audit/" + name;
}

// The test program's scratch folder, with a trailing '/'.
inline std::string ScratchDir() {
    static const testsupport::ScratchFolder folder("auditshared-test");
    return folder.Path() + "/";
}

// Writes bytes to a scratch file named after the running test and returns its path.
inline std::string WriteScratch(const std::string& bytes, const std::string& suffix = ".dex") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + suffix;
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::string path = ScratchDir() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Opens an audit file made of the bytes; the result of CAuditFile::Open.
inline int OpenText(CAuditFile& file, const std::string& bytes) {
    return file.Open(WriteScratch(bytes));
}

} // namespace audittest
