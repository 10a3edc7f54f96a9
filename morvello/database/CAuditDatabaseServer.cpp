// The audit database on a PostgreSQL server: the connection through Qt's PostgreSQL driver, the
// tables made on first use and checked on opening, the import of a read (its identification a
// key of the server, its rows sent with COPY) and the failures told by what went wrong.
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <libpq-fe.h>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/SchemaCheck.h"
#include "morvello/database/ServerAddress.h"
#include "morvello/database/ServerHistory.h"

namespace {

const struct {
    const char* words; // libpq's or the server's words of a connection that failed
    ServerFault fault;
} kConnectionFailures[] = {
    {"password authentication failed", ServerFault::PasswordRefused},
    {"no password supplied", ServerFault::PasswordRefused},
    {"authentication failed", ServerFault::PasswordRefused},
    {"role \"", ServerFault::PasswordRefused}, // role "x" does not exist
    {"database \"", ServerFault::NoDatabase},  // database "x" does not exist
    {"permission denied", ServerFault::NoRights},
    {"not permitted to log in", ServerFault::NoRights},
    {"SSL", ServerFault::NoTls},
    {"certificate", ServerFault::NoTls},
    {"Connection refused", ServerFault::NotRunning},
    {"No such file or directory", ServerFault::NotRunning},
    {"could not translate host name", ServerFault::NotRunning},
    {"timeout expired", ServerFault::NotRunning},
    {"No route to host", ServerFault::NotRunning},
    {"the database system is starting up", ServerFault::NotRunning},
    {"the database system is shutting down", ServerFault::NotRunning},
};

// The English messages of the failures, as the English message file holds them.
const char* FaultWords(ServerFault fault) {
    switch (fault) {
    case ServerFault::NotRunning:
        return "the server is not running, or cannot be reached";
    case ServerFault::PasswordRefused:
        return "the server refused the user or the password (from ~/.pgpass or PGPASSWORD)";
    case ServerFault::NoDatabase:
        return "the server has no such database";
    case ServerFault::NoRights:
        return "the user lacks the rights this needs on the database (see the guide's roles)";
    case ServerFault::ConnectionLost:
        return "the connection to the server was lost: what was not finished was undone";
    case ServerFault::DiskFull:
        return "the server's disk is full";
    case ServerFault::TimedOut:
        return "the server stopped the statement: it took longer than the server allows";
    case ServerFault::PasswordGiven:
        return "a password is never taken here: give it in ~/.pgpass or PGPASSWORD";
    case ServerFault::NoTls:
        return "the server cannot make the encrypted connection (TLS) the address asks for";
    case ServerFault::NoDriver:
        return "Qt's PostgreSQL driver is not installed (package libqt6sql6-psql)";
    case ServerFault::BadAddress:
        return "it is no database address";
    case ServerFault::NoHistoryName:
        return kHistorySchemaNameRule;
    case ServerFault::None:
    case ServerFault::Other:
        break;
    }
    return nullptr;
}

ServerFault StatementFault(const std::string& sqlState, bool connectionBad) {
    if (connectionBad || sqlState.starts_with("08") || sqlState == "57P01" || sqlState == "57P02" ||
        sqlState == "57P03") {
        return ServerFault::ConnectionLost;
    }
    if (sqlState == "53100") {
        return ServerFault::DiskFull;
    }
    if (sqlState == "42501") {
        return ServerFault::NoRights;
    }
    if (sqlState == "57014") {
        return ServerFault::TimedOut;
    }
    return ServerFault::Other;
}

} // namespace

pg_conn* ServerConnection(const QSqlDatabase& db) {
    if (!db.isOpen()) {
        return nullptr;
    }
    // The driver's handle holds a PGconn*, whose type the meta-type system names by its struct.
    const QVariant handle = db.driver()->handle();
    const char* type = handle.typeName();
    if (!handle.isValid() || type == nullptr ||
        (qstrcmp(type, "PGconn*") != 0 && qstrcmp(type, "pg_conn*") != 0)) {
        return nullptr;
    }
    return *static_cast<PGconn* const*>(handle.data());
}

void CAuditDatabase::SetServerFault(ServerFault fault, std::string detail, std::string sqlState,
                                    bool connecting) {
    connecting = connecting || fault == ServerFault::NotRunning || fault == ServerFault::PasswordRefused ||
                 fault == ServerFault::NoDatabase || fault == ServerFault::NoTls ||
                 fault == ServerFault::PasswordGiven || fault == ServerFault::NoDriver ||
                 fault == ServerFault::BadAddress;
    const char* words = FaultWords(fault);
    std::string text = (connecting ? "Cannot open the database " : "The database ") + m_path +
                       (connecting ? ": " : " could not carry out the operation: ") +
                       (words != nullptr ? std::string(words) : detail);
    if (words != nullptr && !detail.empty() && fault != ServerFault::PasswordGiven) {
        text += " (" + detail + ")";
    }
    SetError(connecting ? DatabaseErrorKind::CannotOpen : DatabaseErrorKind::Engine, std::move(text),
             std::move(detail));
    m_error.server = fault;
    m_error.sqlState = std::move(sqlState);
}

void CAuditDatabase::SetServerError(const QSqlError& error, bool connecting) {
    QString reason = error.databaseText().trimmed();
    if (reason.isEmpty()) {
        reason = error.driverText();
    }
    // libpq's words may span lines (a failure per address tried): one line for the message.
    reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const std::string detail = reason.simplified().toStdString();
    if (connecting) {
        ServerFault fault = ServerFault::Other;
        for (const auto& failure : kConnectionFailures) {
            if (detail.find(failure.words) != std::string::npos) {
                fault = failure.fault;
                break;
            }
        }
        SetServerFault(fault, detail, {}, true);
        return;
    }
    const std::string sqlState = error.nativeErrorCode().toStdString();
    // A statement that failed without the server's code failed in libpq: the connection broke.
    PGconn* const connection = ServerConnection(m_db);
    const bool connectionBad =
        sqlState.empty() || connection == nullptr || PQstatus(connection) == CONNECTION_BAD;
    SetServerFault(StatementFault(sqlState, connectionBad), detail, sqlState);
}

bool CAuditDatabase::ServerConnect() {
    if (m_db.isOpen()) {
        return true;
    }
    if (!m_server->fault.empty()) {
        SetServerFault(ServerFault::BadAddress, m_server->fault);
        return false;
    }
    if (m_server->hasPassword) {
        SetServerFault(ServerFault::PasswordGiven, {});
        return false;
    }
    if (!m_db.isValid()) {
        SetServerFault(ServerFault::NoDriver, {});
        return false;
    }
    // The driver takes the host, port, database and user by name; every other keyword (sslmode,
    // service, ...) among its options, quoted as libpq reads them.
    QStringList options;
    for (const auto& [keyword, value] : m_server->options) {
        const QString text = QString::fromStdString(value);
        if (keyword == "host") {
            m_db.setHostName(text);
        } else if (keyword == "port") {
            m_db.setPort(text.toInt());
        } else if (keyword == "dbname") {
            m_db.setDatabaseName(text);
        } else if (keyword == "user") {
            m_db.setUserName(text);
        } else {
            QString quoted = text;
            quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('\''), QLatin1String("\\'"));
            options << QStringLiteral("%1='%2'").arg(QString::fromStdString(keyword), quoted);
        }
    }
    m_db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!m_db.open()) {
        SetServerError(m_db.lastError(), true);
        return false;
    }
    // Texts travel as UTF-8; dates and times are never the server's (the program keeps numbers).
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SET client_encoding = 'UTF8'"))) {
        SetServerError(query.lastError(), false);
        m_db.close();
        return false;
    }
    return true;
}

bool CAuditDatabase::ServerCreateIfMissing() {
    const bool wasOpen = m_db.isOpen();
    if (!ServerConnect()) {
        return false;
    }
    bool made = true;
    {
        // A database without tables of its own schema is a new one: the tables are made in one
        // transaction, which a second program making them at once waits for (and then finds them).
        QSqlQuery query(m_db);
        const auto run = [&](const QString& sql) {
            if (!query.exec(sql)) {
                SetServerError(query.lastError(), false);
                return false;
            }
            return true;
        };
        made = run(QStringLiteral("BEGIN")) &&
               run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kServerImportLock)) &&
               run(QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                  "WHERE table_schema = current_schema()")) &&
               query.next();
        if (made && query.value(0).toLongLong() == 0 && m_access == Access::ReadWrite) {
            query.finish();
            for (const QString& sql : ServerSchemaStatements()) {
                if (!run(sql)) {
                    made = false;
                    break;
                }
            }
        }
        query.finish();
        made = made && run(QStringLiteral("COMMIT"));
        if (!made) {
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        }
    }
    if (!wasOpen) {
        Close();
    }
    return made;
}

bool CAuditDatabase::ServerOpen() {
    if (m_db.isOpen()) {
        return true;
    }
    if (!ServerConnect()) {
        return false;
    }
    QSqlQuery query(m_db);
    bool failed = false;
    const std::string foreign = ForeignTablesReason([&](const char* table) {
        QStringList names;
        query.prepare(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                     "WHERE table_schema = current_schema() AND table_name = ? "
                                     "ORDER BY ordinal_position"));
        query.addBindValue(QString::fromLatin1(table).toLower());
        if (!query.exec()) {
            failed = true;
        }
        while (query.next()) {
            names << query.value(0).toString();
        }
        query.finish();
        return names;
    });
    if (failed) {
        SetServerError(query.lastError(), false);
        query = QSqlQuery();
        m_db.close();
        return false;
    }
    if (!foreign.empty()) {
        SetError(DatabaseErrorKind::NotAudit,
                 "\"" + m_path + "\" is not an audit database of this program: " + foreign + ".", foreign);
        query = QSqlQuery();
        m_db.close();
        return false;
    }
    return true;
}
