#pragma once
// The one rule by which every reader of audit files (the inspection program, the import, the
// tools) takes a file, so that the same file gives the same reads everywhere.
#include <string>

namespace auditshared {

enum class AuditFileState {
    Readable,     // a plain file whose start holds no NUL byte
    Missing,      // no such file (or a link to none)
    NoPermission, // there, but the user may not read it
    CannotOpen,   // there, but it cannot be opened for another reason
    NotPlainFile, // a folder, pipe, device or socket: it could keep a read waiting or never end
    NotText,      // a NUL byte near the start: not text, so not an audit file
};

// Bytes at the start of a file in which a NUL byte marks it as not text.
constexpr size_t kTextCheckBytes = 8192;

// A link is followed. Opening never waits (a pipe without a writer is refused at once).
AuditFileState CheckAuditFile(const std::string& path);

// An English reason for the state, for tools and logs ("" for Readable).
const char* AuditFileStateText(AuditFileState state);

} // namespace auditshared
