#pragma once
// Writing past the process's file-size limit raises SIGXFSZ, whose default action ends the program
// without a word. A program that writes files ignores it at start-up: the write then fails with
// EFBIG, and the program tells which file could not be written and why, as for a full disk.
namespace platform {

void IgnoreFileSizeSignal();

} // namespace platform
