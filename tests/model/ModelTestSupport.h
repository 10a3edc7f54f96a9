#pragma once
// A scratch base folder for model tests: files are written into a fresh temporary folder that
// is removed afterwards.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/core/TextFile.h"

namespace modeltest {

class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() /
                 ("kestrix-model-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code error;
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
        std::ofstream out(p, std::ios::binary);
        out << bytes;
        return p.string();
    }
    std::string Read(const std::string& name) const {
        return platform::ReadFileBytes(File(name)).value_or("<missing>");
    }

private:
    std::filesystem::path m_path;
};

} // namespace modeltest
