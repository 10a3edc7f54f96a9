#pragma once
// The text that auditdump prints for an audit file: the facts of every read, one per line as
// "name: value". Bytes outside printable ASCII are shown as \xNN.
#include <cstdio>
#include <string>

class CAuditFile;

namespace auditdump {

// fileLabel is what the first line shows as the file (the tests pass the bare file name).
std::string DumpAuditFile(const CAuditFile& file, int openResult, const std::string& fileLabel);

// The same text for the file at path, written to out one read at a time, so that a file of any
// size takes the memory of one read. Returns what CAuditFile::Open would.
int DumpAuditPath(const std::string& path, const std::string& fileLabel, std::FILE* out);

// Why the file at path cannot be read: not there, not readable by the user, or the audit file
// rule it breaks.
const char* RefusalText(const std::string& path);

} // namespace auditdump
