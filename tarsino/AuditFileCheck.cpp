/*
 * Tells two things about a path: whether its first bytes hold a NUL, and whether it is a regular
 * file.
 */
#include "tarsino/AuditFileCheck.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tarsino {

bool IsBinaryFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buffer[8192];
    // Only the first 8192 bytes count; an empty file gives false.
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    return std::memchr(buffer, '\0', n) != nullptr;
}

bool IsPlainFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

} // namespace tarsino
