#pragma once
// Paths relative to the base folder (the working directory at start), and the conversion of
// the Windows paths that appear in stored settings and in the programs' own path texts.
#include <string>
#include <string_view>

namespace platform {

// The current working directory, without a trailing '/'.
std::string CurrentFolder();

// Converts a Windows path to the Linux form: backslashes become '/', a drive letter
// ("C:") is dropped. Never fails.
std::string FromWindowsPath(std::string_view path);

// Joins a folder and a (possibly Windows-style) relative name with one '/'.
// "\Data\Report.txt" joined to "/w" gives "/w/Data/Report.txt".
std::string JoinPath(std::string_view folder, std::string_view name);

// The file name part of a path (after the last '/' or '\').
std::string FileNameOf(std::string_view path);
// The folder part of a path (before the last '/' or '\'), empty if none.
std::string FolderOf(std::string_view path);

// True when the text can be used as one file-name component: not empty, not "." or "..",
// and only letters, digits, space, '_', '-', '.', '+', '(' and ')'.
bool IsSafeFileNameComponent(std::string_view name);
// Replaces every character outside that set with '_' (and an empty, "." or ".." name with "_").
std::string SafeFileNameComponent(std::string_view name);

} // namespace platform
