#include "morvello/database/DatabaseErrorText.h"

#include <sqlite3.h>

#include "platform/core/CheckedFormat.h"

int EngineCodeMessage(int engineCode) {
    namespace M = DatabaseErrorMessage;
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
    default:
        return 0;
    }
}

QString DatabaseErrorText(const DatabaseError& error, const std::function<QString(int)>& message) {
    namespace M = DatabaseErrorMessage;
    auto withPath = [&](int number) {
        return QString::fromStdString(platform::FormatText(message(number).toStdString(), error.path));
    };
    // The engine's common failures in the program's language, others in the engine's words.
    const int engineMessage = EngineCodeMessage(error.engineCode);
    auto words = [&](const QString& text, const std::string& more) {
        if (engineMessage != 0) {
            return text + QStringLiteral(": ") + message(engineMessage);
        }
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
    case DatabaseErrorKind::Engine:
        break;
    }
    // The engine's words; a failure described only in the text (a fault of an imported read)
    // gives the text.
    return words(withPath(M::kEngine), error.detail.empty() ? error.text : error.detail);
}
