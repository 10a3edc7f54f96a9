#pragma once
// A quick look at a file before it is offered to the audit reader.
#include <string>

namespace tarsino {

// True when the start of the file holds a NUL byte: not text, so not an audit file.
bool IsBinaryFile(const std::string& path);

// True for a plain file (a link is followed); a pipe or device is not one and could keep a read
// waiting for ever.
bool IsPlainFile(const std::string& path);

} // namespace tarsino
