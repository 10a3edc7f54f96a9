#pragma once
// The text that auditdump prints for an audit file: the facts of every read, one per line as
// "name: value". Bytes outside printable ASCII are shown as \xNN.
#include <string>

class CAuditFile;

namespace auditdump {

// fileLabel is what the first line shows as the file (the tests pass the bare file name).
std::string DumpAuditFile(const CAuditFile& file, int openResult, const std::string& fileLabel);

} // namespace auditdump
