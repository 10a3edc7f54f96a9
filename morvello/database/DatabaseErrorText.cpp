/*
 * Turns a recorded database failure into a message for the user. Engine codes, server faults and
 * system reasons are each mapped to a message number, with 0 meaning that there is none; the
 * caller's message function then supplies the text for a number. DatabaseErrorText tries the
 * server fault first and then goes by the kind of error, adding the most telling reason it can
 * find. FileWriteFailureText does the same for a plain file error given by its errno, and
 * EngineCodeWords gives fixed English words without needing a message function.
 */
#include "morvello/database/DatabaseErrorText.h"

#include <cerrno>
#include <cstring>
#include <sqlite3.h>

#include "platform/core/CheckedFormat.h"

namespace {

namespace M = DatabaseErrorMessage;

// The English messages of the engine's failures, as the English message file holds them.
const struct {
    // A number that EngineCodeMessage can return. A code newly mapped there needs a row here too,
    // or EngineCodeWords returns null for it.
    int message;
    const char* words;
} kEnglishWords[] = {
    {M::kBusy, "the database is in use: another program holds it locked"},
    {M::kLocked, "the database is locked"},
    {M::kDamaged, "the database file is damaged"},
    {M::kNoDatabase, "the file is not a database"},
    {M::kEngineCannotOpen, "the database file cannot be opened"},
    {M::kReadOnly, "the database can only be read (a read-only file or folder)"},
    {M::kDiskFull, "the disk is full"},
    {M::kPermissionDenied, "permission denied"},
    {M::kInputOutput, "the disk could not be read or written"},
    {M::kNoMemory, "not enough memory"},
};

// The system's reasons that have a message.
const struct {
    // Compared through its strerror text, not as a number. Several codes may share one message, as
    // EACCES and EPERM do.
    int code;
    int message;
} kSystemReasons[] = {
    {EROFS, M::kReadOnlyFileSystem},
    {EACCES, M::kPermissionDenied},
    {EPERM, M::kPermissionDenied},
    {ENOSPC, M::kNoSpace},
    {EDQUOT, M::kQuota},
    {ENOENT, M::kNoSuchFile},
    {ENOTDIR, M::kNotAFolder},
    {EISDIR, M::kIsAFolder},
    {EEXIST, M::kExists},
    {EBUSY, M::kFileBusy},
    {ETXTBSY, M::kFileBusy},
    {EIO, M::kInputOutput},
    {ENAMETOOLONG, M::kNameTooLong},
    {EMFILE, M::kTooManyFiles},
    {ENFILE, M::kTooManyFiles},
    {ELOOP, M::kLinkLoop},
    {ENOMEM, M::kNoMemory},
};

} // namespace

// Goes from code to message number to words, so the choice of codes is kept in EngineCodeMessage
// alone. The result is null for a code without a message; otherwise it is a string literal that
// needs no freeing.
const char* EngineCodeWords(int engineCode) {
    const int message = EngineCodeMessage(engineCode);
    for (const auto& english : kEnglishWords) {
        if (message != 0 && english.message == message) {
            return english.words;
        }
    }
    return nullptr;
}

// The whole text must match, so a reason with anything added before or after it gives 0, as does
// an empty one. A change of the C library's language between recording the reason and this call
// would also stop the match.
int SystemReasonMessage(const std::string& reason) {
    // The database keeps the C library's words (strerror) of the reason, in this process's
    // language of the C library: they are told apart by the same words.
    for (const auto& system : kSystemReasons) {
        if (reason == std::strerror(system.code)) {
            return system.message;
        }
    }
    return 0;
}

// The kind InUse is enough by itself, whereas a busy code counts only if an error is really set.
// SQLITE_LOCKED is left out: it tells of a conflict within the same connection or a shared cache,
// not of another program.
bool IsHeldByAnotherProgram(const DatabaseError& error) {
    return error.kind == DatabaseErrorKind::InUse ||
           (error.kind != DatabaseErrorKind::None && error.engineCode == SQLITE_BUSY);
}

// Matches primary result codes only. An extended code such as SQLITE_BUSY_SNAPSHOT (517, which is
// 5 plus 2 * 256) gives 0 unless the caller has reduced it to its low byte.
int EngineCodeMessage(int engineCode) {
    switch (engineCode) {
    case SQLITE_BUSY:
        return M::kBusy;
    case SQLITE_LOCKED:
        return M::kLocked;
    case SQLITE_CORRUPT:
        return M::kDamaged;
    case SQLITE_NOTADB:
        return M::kNoDatabase;
    case SQLITE_CANTOPEN:
        return M::kEngineCannotOpen;
    case SQLITE_READONLY:
        return M::kReadOnly;
    case SQLITE_FULL:
        return M::kDiskFull;
    case SQLITE_PERM:
        return M::kPermissionDenied;
    case SQLITE_IOERR:
        return M::kInputOutput;
    case SQLITE_NOMEM:
        return M::kNoMemory;
    default:
        return 0;
    }
}

// Only None may give 0, since DatabaseErrorText takes 0 to mean that no server was involved. There
// is no default label, so a new enumerator without a case would fall through to 0 and be reported
// as a file database's error.
int ServerFaultMessage(ServerFault fault) {
    switch (fault) {
    case ServerFault::NotRunning:
        return M::kServerNotRunning;
    case ServerFault::PasswordRefused:
        return M::kServerPasswordRefused;
    case ServerFault::NoDatabase:
        return M::kServerNoDatabase;
    case ServerFault::NoRights:
        return M::kServerNoRights;
    case ServerFault::ConnectionLost:
        return M::kServerConnectionLost;
    case ServerFault::DiskFull:
        return M::kServerDiskFull;
    case ServerFault::TimedOut:
        return M::kServerTimedOut;
    case ServerFault::PasswordGiven:
        return M::kServerPasswordGiven;
    case ServerFault::NoTls:
        return M::kServerNoTls;
    case ServerFault::NoDriver:
        return M::kServerNoDriver;
    case ServerFault::BadAddress:
        return M::kServerBadAddress;
    case ServerFault::NoHistoryName:
        return M::kServerNoHistoryName;
    case ServerFault::NoTables:
        return M::kServerNoTables;
    case ServerFault::NoService:
        return M::kServerNoService;
    case ServerFault::Other:
        return M::kServerOther;
    case ServerFault::None:
        break;
    }
    return 0;
}

QString DatabaseErrorText(const DatabaseError& error, const std::function<QString(int)>& message) {
    // The text behind number is a format that receives the path, so only messages written to take
    // it belong here; the reasons appended later are fetched with message alone.
    auto withPath = [&](int number) {
        return QString::fromStdString(platform::FormatText(message(number).toStdString(), error.path));
    };
    // A server database's failure: its address (never a password) and what failed.
    if (const int server = ServerFaultMessage(error.server); server != 0) {
        // Kinds other than the two opening failures are all introduced by the general engine
        // message.
        const int kind = error.kind == DatabaseErrorKind::CannotOpen     ? M::kCannotOpen
                         : error.kind == DatabaseErrorKind::CannotCreate ? M::kCannotCreate
                                                                         : M::kEngine;
        QString text = withPath(kind) + QStringLiteral(": ") + message(server);
        // A failure without a message of its own is told by the server's words after it.
        if (error.server == ServerFault::Other && !error.detail.empty()) {
            text += QStringLiteral(" (") + QString::fromStdString(error.detail) + QLatin1Char(')');
        }
        return text;
    }
    // The engine's and the system's common failures in the program's language, others in their
    // own words.
    const int engineMessage = EngineCodeMessage(error.engineCode);
    // Picks one reason, in this order: the system's reason for an I/O error, the engine code's
    // message, the system's reason, then the raw words. With SQLITE_IOERR and strerror's text for
    // EDQUOT the user reads the quota message; with SQLITE_FULL and the same text, the disk-full
    // message.
    auto words = [&](const QString& text, const std::string& more) {
        // A disk that failed says more by the system's reason (a quota, a file too large for
        // the medium) than by the engine's.
        if (error.engineCode == SQLITE_IOERR) {
            if (const int system = SystemReasonMessage(more); system != 0) {
                return text + QStringLiteral(": ") + message(system);
            }
        }
        if (engineMessage != 0) {
            return text + QStringLiteral(": ") + message(engineMessage);
        }
        if (const int system = SystemReasonMessage(more); system != 0) {
            return text + QStringLiteral(": ") + message(system);
        }
        // With no words at all the sentence ends after the path, without a dangling colon.
        return more.empty() ? text : text + QStringLiteral(": ") + QString::fromStdString(more);
    };
    switch (error.kind) {
    case DatabaseErrorKind::None:
        return {};
    case DatabaseErrorKind::CannotOpen:
        return words(withPath(M::kCannotOpen), error.detail);
    case DatabaseErrorKind::CannotCreate:
        return words(withPath(M::kCannotCreate), error.detail);
    case DatabaseErrorKind::NotPlainFile:
        return withPath(M::kCannotOpen) + QStringLiteral(": ") + message(M::kNotPlainFile);
    case DatabaseErrorKind::AccessFile:
        return withPath(M::kAccessFile);
    // Both kinds give the same message, and the detail, such as why the tables were taken as
    // foreign, is not shown.
    case DatabaseErrorKind::NotAudit:
    case DatabaseErrorKind::NotDatabase:
        return withPath(M::kNotAudit);
    case DatabaseErrorKind::EmptyFile:
        return withPath(M::kNotAudit) + QStringLiteral(": ") + message(M::kEmptyFile);
    case DatabaseErrorKind::SameAsMain:
        return withPath(M::kSameAsMain);
    case DatabaseErrorKind::FileOpen:
        return words(withPath(M::kFileWrite), error.detail);
    case DatabaseErrorKind::CannotRemove:
        return withPath(M::kCannotRemove) + QLatin1Char(' ') + message(M::kMayBeInUse);
    case DatabaseErrorKind::InUse:
        return withPath(M::kEngine) + QStringLiteral(". ") + message(M::kMayBeInUse);
    case DatabaseErrorKind::IndexFull:
        return withPath(M::kEngine) + QStringLiteral(": ") + message(M::kIndexFull);
    case DatabaseErrorKind::Damaged:
        // The engine's finding (a page number and its fault) means nothing to the user.
        return withPath(M::kEngine) + QStringLiteral(": ") + message(M::kDamaged);
    case DatabaseErrorKind::LogUnreadable:
        return withPath(M::kCannotOpen) + QStringLiteral(": ") + message(M::kLogUnreadable);
    // Leaves the switch for the return below, where the raw detail or text appears only if neither
    // the engine code nor the system's words have a message.
    case DatabaseErrorKind::Engine:
        break;
    }
    // The engine's words; a failure described only in the text (a fault of an imported read)
    // gives the text.
    return words(withPath(M::kEngine), error.detail.empty() ? error.text : error.detail);
}

// An errorNumber of 0 means that the reason is unknown, and the message then names just the path.
// The caller must save errno right after the failing call, before another call can change it.
QString FileWriteFailureText(const std::string& path, int errorNumber,
                             const std::function<QString(int)>& message) {
    const QString text =
        QString::fromStdString(platform::FormatText(message(M::kFileWrite).toStdString(), path));
    if (errorNumber == 0) {
        return text;
    }
    // Copied into a string because SystemReasonMessage calls strerror again, which may overwrite
    // the buffer of the earlier result.
    const std::string reason = std::strerror(errorNumber);
    const int reasonMessage = SystemReasonMessage(reason);
    // An errno outside kSystemReasons is still explained, in the C library's own words.
    return text + QStringLiteral(": ") +
           (reasonMessage != 0 ? message(reasonMessage) : QString::fromStdString(reason));
}
