#pragma once
// Whole-file and line access with the Windows programs' line-end rules: readers accept LF and
// CR LF (the CR before an LF is dropped), text-mode writers put CR LF, and a file is replaced
// through a temporary file in the same folder and a rename, so a failed write loses nothing.
// Byte 0xFF is ordinary data.
#include "platform/core/FileSync.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// Reads the whole file as bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::string& path);

// Splits text into lines on LF, dropping a CR before each LF. A final line without LF is kept;
// a trailing LF does not make an empty last line.
std::vector<std::string> SplitLines(std::string_view text);

// Reads a text file into lines (see SplitLines); nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadTextLines(const std::string& path);

// Whether the bytes can be a text file of lines: not empty, and no control byte but TAB, LF, CR
// and Ctrl-Z (an old end-of-file mark); a NUL or another control byte marks a binary or UTF-16
// file.
bool IsPlainText(std::string_view bytes);

// Text mode as on Windows: every LF becomes CR LF.
std::string ToCrLf(std::string_view text);

enum class FileMode { KeepOrDefault, OwnerOnly };

// Replaces (or creates) the file with the bytes through a unique temporary file in the target
// folder and a rename; the temporary file is synced before the rename and the folder after it, so
// that the new file is on the disk when it returns true. An existing file keeps its permissions
// unless OwnerOnly is asked for; a new file gets 0666 less the umask, or 0600 with OwnerOnly.
// False (with errno set) on failure: the old file is unchanged (none when there was none), unless
// the folder's sync failed after the rename of a file that was there (the new file is in its place
// then, not known to be on the disk).
bool WriteFileAtomic(const std::string& path, std::string_view bytes, FileMode mode = FileMode::KeepOrDefault,
                     FileSync& sync = FileSync::System());
// The same, the bytes given in parts by `next` (each call fills `part`, false once there are no
// more), so that a large file is never held whole in memory.
bool WriteFileAtomicInParts(const std::string& path, const std::function<bool(std::string&)>& next,
                            FileMode mode = FileMode::KeepOrDefault, FileSync& sync = FileSync::System());

// Removes the temporary files that writes of the file (WriteFileAtomic) left in its folder when
// they were killed half way: those whose writer's process has ended and that no process holds
// locked. Never one that a running writer uses. How many were removed.
int RemoveStaleTemporaries(const std::string& path);
// The same for every file of the folder (a folder of profiles written through WriteFileAtomic).
int RemoveStaleTemporariesIn(const std::string& folder);

// Gives a file (or folder) a new name in the same file system; fails, leaving both alone, when
// the new name is taken. False (with errno set) on failure.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Appends bytes to a file, creating it if needed (owner-only when asked). False on failure.
bool AppendFile(const std::string& path, std::string_view bytes, FileMode mode = FileMode::KeepOrDefault);

// Reads a C stream as Windows text mode does: a CR directly before an LF is dropped.
// Returns EOF only at the end of the stream (0xFF is returned as 255).
int GetTextChar(std::FILE* stream);

// Reads one line from a C stream in text mode (without its line end). False at end of stream
// when nothing was read.
bool GetTextLine(std::FILE* stream, std::string& line);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

} // namespace platform
