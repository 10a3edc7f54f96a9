#pragma once
// The text a window shows for a failure of the audit database, in the program's language: the
// message of the failure's kind with the file's path, then what the kind leaves open (the
// engine's or the system's reason, in the program's language where a message tells it, else in
// their own words). The English text of the error stays for the tools.
#include <QString>
#include <functional>
#include <string>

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
// The engine's common failures, in place of its own (English) words.
constexpr int kBusy = 360;             // "the database is in use: another program holds it locked"
constexpr int kLocked = 361;           // "the database is locked"
constexpr int kDamaged = 362;          // "the database file is damaged"
constexpr int kNoDatabase = 363;       // "the file is not a database"
constexpr int kEngineCannotOpen = 364; // "the database file cannot be opened"
constexpr int kReadOnly = 365;         // "the database can only be read (...)"
constexpr int kDiskFull = 366;         // "the disk is full"
constexpr int kLogUnreadable = 367;    // "its log (-wal) cannot be read in a read-only folder: ..."
constexpr int kImportStopped = 368;    // "Not imported: the import stopped at the database's failure"
constexpr int kWaiting = 390;          // "Waiting for the database: another program holds it locked"
constexpr int kStopWaiting = 391;      // "Stop waiting"
// The system's common reasons (errno), in place of its own (English) words.
constexpr int kReadOnlyFileSystem = 392; // "read-only file system"
constexpr int kPermissionDenied = 393;   // "permission denied"
constexpr int kNoSpace = 394;            // "no space left on the disk"
constexpr int kQuota = 395;              // "the disk quota is used up"
constexpr int kNoSuchFile = 396;         // "no such file or folder"
constexpr int kNotAFolder = 397;         // "a part of the path is not a folder"
constexpr int kIsAFolder = 398;          // "it is a folder"
constexpr int kExists = 399;             // "the file exists already"
constexpr int kFileBusy = 400;           // "the file is in use"
constexpr int kInputOutput = 401;        // "the disk could not be read or written"
constexpr int kNameTooLong = 402;        // "the name is too long"
constexpr int kTooManyFiles = 403;       // "too many files are open"
constexpr int kLinkLoop = 404;           // "too many symbolic links in the path"
constexpr int kNoMemory = 405;           // "not enough memory"
// An archive killed before its end, settled at the next start: kArchiveCutShort (%s: the
// history database), then on a line of its own kArchiveFinished, or kArchiveUndone and
// kArchiveUndoneHistory.
constexpr int kArchiveCutShort = 406;      // "The archive into %s was cut short ..."
constexpr int kArchiveFinished = 407;      // "It has now been finished: ..."
constexpr int kArchiveUndone = 408;        // "It has been undone: ..."
constexpr int kArchiveUndoneHistory = 409; // "and the history database is as it was ..."
// A database on a server (ServerFault), after kCannotOpen or kEngine with its address.
constexpr int kServerNotRunning = 410;      // "the server is not running, or cannot be reached"
constexpr int kServerPasswordRefused = 411; // "the server refused the user or its password (...)"
constexpr int kServerNoDatabase = 412;      // "the server has no such database"
constexpr int kServerNoRights = 413;        // "the user has not the rights this needs on the database ..."
constexpr int kServerConnectionLost = 414;  // "the connection to the server was lost: ..."
constexpr int kServerDiskFull = 415;        // "the server's disk is full"
constexpr int kServerTimedOut = 416;        // "the server stopped the statement: ..."
constexpr int kServerPasswordGiven = 417;   // "a password is never taken here: ..."
constexpr int kServerNoTls = 418;           // "the server cannot make the encrypted connection (TLS) ..."
constexpr int kServerNoDriver = 419;        // "Qt's PostgreSQL driver is not installed (...)"
constexpr int kServerBadAddress = 420;      // "it is no database address"
// A history named for the archive of a server database that is no schema of that same database
// (after kCannotCreate with the name given).
constexpr int kServerNoHistoryName = 424; // "a history on a server is a schema of this database, ..."
// More failures of a server database (ServerFault), as above.
constexpr int kServerNoTables = 425;  // "the database has no audit tables: ... its first import or archive"
constexpr int kServerOther = 426;     // "the server reported an error" (its own words follow)
constexpr int kServerNoService = 427; // "the service file (pg_service.conf) holds no such service"
// The archive dialog's box for an archive refused for the user's rights, after the failure.
constexpr int kArchiveRefused = 428; // "The archive was refused: nothing was moved."
// The import dialog's line of a file after an import stopped for the user's rights.
constexpr int kImportStoppedRights = 429; // "Not imported: the import stopped, as the user lacks ..."
// The start's box when the settings named the main database with a password, before
// kServerPasswordGiven: the database is then the address without it.
constexpr int kMainPasswordTakenOut = 433; // "The password of the database %s was taken out of Morvelo.ini"
// The box of a dialog whose field takes a database file or a server's address, left empty.
constexpr int kNoDatabaseName = 434; // "Enter the file name or the database's address"
} // namespace DatabaseErrorMessage

// The heading of a report pane that shows no result for its criteria, in place of theirs.
namespace ReportHeadingMessage {
constexpr int kDatabaseUnreadable = 430; // "Not computed: the database cannot be read"
constexpr int kChooseCriteria = 431;     // "Not computed: choose the criteria and press Run"
constexpr int kChooseUserCode = 432;     // "Not computed: choose the user code and press Run"
} // namespace ReportHeadingMessage

// The message that tells an engine result code (SQLITE_BUSY, ...) in the program's language; 0
// for a code without one (its failure is told in the engine's own words).
int EngineCodeMessage(int engineCode);
// The same in English, as the English messages say it, for the tools; null for a code without
// a message.
const char* EngineCodeWords(int engineCode);
// The message that tells a reason of the system (the C library's words for an errno value, which
// the database keeps as a failure's detail) in the program's language; 0 for one without.
int SystemReasonMessage(const std::string& reason);

// The message that tells a server database's failure (one of its own, or kServerOther before the
// server's words), 0 for none.
int ServerFaultMessage(ServerFault fault);

// True when the failure is another program holding the database (locked past the wait, or
// writing to it when a change of its journal was asked), not a fault of the database.
bool IsHeldByAnotherProgram(const DatabaseError& error);

// message: the program's message lookup (the viewer's TextLookup).
QString DatabaseErrorText(const DatabaseError& error, const std::function<QString(int)>& message);

// A file of the program (its settings, a window's profile, a report's result) that could not be
// written: "Cannot write the file PATH: " and the system's reason (errorNumber, an errno value) in
// the program's language where a message tells it (a full disk, no permission, a read-only file
// system), else in the system's words.
QString FileWriteFailureText(const std::string& path, int errorNumber,
                             const std::function<QString(int)>& message);
