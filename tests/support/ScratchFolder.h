#pragma once
// A fresh folder under the system's temporary folder for a test's files, removed with everything
// in it at the end.
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

#include "platform/core/TextFile.h"

namespace testsupport {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "kestrix-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Path() const { return m_path.string(); }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

    // Writes the bytes as they are (folders created as needed); returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = m_path / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string Read(const std::string& name) const {
        return platform::ReadFileBytes(File(name)).value_or("<missing>");
    }

private:
    std::filesystem::path m_path;
};

} // namespace testsupport
