#pragma once
// The text a window shows for a failure of the audit database, in the program's language: the
// message of the failure's kind with the file's path, then what the kind leaves open (the
// engine's or the system's own words). The English text of the error stays for the tools.
#include <QString>
#include <functional>

#include "morvello/database/CAuditDatabase.h"

// Messages of the program's message table for database failures.
namespace DatabaseErrorMessage {
constexpr int kCannotOpen = 1;     // "Cannot open the database %s"
constexpr int kCannotCreate = 7;   // "Cannot create the database %s"
constexpr int kNotAudit = 24;      // "%s is not an audit database of this program"
constexpr int kAccessFile = 108;   // "%s is an Access database (.mdb): ..."
constexpr int kEngine = 134;       // "The database %s could not carry out the operation"
constexpr int kSameAsMain = 160;   // "%s is the database itself: choose another file"
constexpr int kFileWrite = 179;    // "Cannot write the file %s"
constexpr int kCannotRemove = 186; // "Cannot remove the file %s."
constexpr int kMayBeInUse = 187;   // "The file may be in use by another program."
constexpr int kNotPlainFile = 290; // "not a plain file (a folder, pipe or device)"
constexpr int kNotText = 291;      // "not a text file (it holds a NUL byte)"
constexpr int kEmptyFile = 292;    // "the file is empty"
constexpr int kIndexFull = 293;    // "the running numbers (column Indice) are used up"
} // namespace DatabaseErrorMessage

// message: the program's message lookup (the viewer's TextLookup).
QString DatabaseErrorText(const DatabaseError& error, const std::function<QString(int)>& message);
