/*
 * Works on paths as plain text, apart from the call that asks the system for the working
 * directory. JoinPath passes its name through FromWindowsPath, while FileNameOf and FolderOf
 * accept both separators as they stand. Nothing here checks that a path exists or resolves "..".
 */
#include "platform/core/Paths.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace platform {

std::string CurrentFolder() {
    std::vector<char> buf(PATH_MAX);
    if (!::getcwd(buf.data(), buf.size()))
        return ".";
    std::string cwd(buf.data());
    while (cwd.size() > 1 && cwd.back() == '/')
        cwd.pop_back();
    return cwd;
}

std::string FromWindowsPath(std::string_view path) {
    std::string out(path);
    // Only the two characters of the drive go: "C:\x" becomes "/x", and "C:x" becomes "x".
    if (out.size() >= 2 && out[1] == ':' &&
        ((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z')))
        out.erase(0, 2);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string f(folder);
    std::string n = FromWindowsPath(name);
    // Stops at one character so that the root folder "/" isn't emptied.
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    size_t skip = 0;
    while (skip < n.size() && n[skip] == '/')
        ++skip;
    n.erase(0, skip);
    if (f.empty())
        return n;
    if (n.empty())
        return f;
    if (f == "/")
        return "/" + n;
    return f + "/" + n;
}

std::string FileNameOf(std::string_view path) {
    const auto pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string FolderOf(std::string_view path) {
    const auto pos = path.find_last_of("/\\");
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos));
}

static bool IsSafeChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
           c == '_' || c == '-' || c == '.' || c == '+' || c == '(' || c == ')';
}

bool IsSafeFileNameComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!IsSafeChar(c))
            return false;
    return true;
}

// Different names can end up the same: "a/b" and "a:b" both become "a_b". The test is per byte, so
// a letter of two UTF-8 bytes becomes two underscores.
std::string SafeFileNameComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return "_";
    std::string out(name);
    for (char& c : out)
        if (!IsSafeChar(c))
            c = '_';
    return out;
}

} // namespace platform
