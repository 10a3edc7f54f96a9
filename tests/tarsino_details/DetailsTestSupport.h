#pragma once
// Helpers of the details tests: the fixture file, its reads, and the test message table in
// which message n reads "mn" (the few used as formats carry their conversion).
#include <memory>
#include <string>

#include "auditshared/CAuditFile.h"
#include "platform/core/CheckedFormat.h"
#include "tarsino/ReadsTable.h"

namespace details_test {

inline std::string Fixture(const std::string& name) {
    return std::string(SUITE_FIXTURES_DIR) + "/tarsino_details/" + name;
}

inline std::string Message(int n) {
    switch (n) {
    case 18:
    case 19:
    case 41:
    case 183:
        return platform::FormatC("m%d %%d", n);
    case 163:
        return "m163 %d/%d";
    case 193:
        return "m193 %s";
    default:
        return platform::FormatC("m%d", n);
    }
}

inline const tarsino::NumberFormat kFormat{',', '.'};

// The reads of details.dex: 0 current format (10 products, price list 8, extended audit in
// minutes), 1 old format (100 products, price list 9, extended audit in seconds), 2 a read with
// nothing but its identification.
inline const CAuditFile& FixtureFile() {
    static const std::unique_ptr<CAuditFile> file = [] {
        auto f = std::make_unique<CAuditFile>();
        f->Open(Fixture("details.dex"));
        return f;
    }();
    return *file;
}

inline const CAuditRead& FixtureRead(int index) {
    return *FixtureFile().GetRead(index);
}

} // namespace details_test
