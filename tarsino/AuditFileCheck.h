#pragma once
// A quick look at a file before it is offered to the audit reader.
#include <string>

namespace tarsino {

// True when the start of the file holds a NUL byte: not text, so not an audit file.
bool IsBinaryFile(const std::string& path);

} // namespace tarsino
