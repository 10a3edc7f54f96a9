// The audit database on a PostgreSQL server: the connection through Qt's PostgreSQL driver, the
// tables made on first use and checked on opening, the import of a read (its identification a
// key of the server, its rows sent with COPY) and the failures told by what went wrong.
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <libpq-fe.h>
#include <optional>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/SchemaCheck.h"
#include "morvello/database/ServerAddress.h"
#include "morvello/database/ServerHistory.h"

namespace {

const struct {
    const char* words; // libpq's or the server's words of a connection that failed
    ServerFault fault;
} kConnectionFailures[] = {
    {"definition of service", ServerFault::NoService}, // definition of service "x" not found
    {"service file", ServerFault::NoService},          // service file "x" not found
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
    case ServerFault::NoTables:
        return "the database has no audit tables: its owner's first import or archive adds them";
    case ServerFault::NoService:
        return "the service file (pg_service.conf) holds no such service";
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
    // No right on the object, or none on the schema to find or make it in.
    if (sqlState == "42501" || sqlState == "3F000" || sqlState == "25006") {
        return ServerFault::NoRights;
    }
    if (sqlState == "3D000") {
        return ServerFault::NoDatabase;
    }
    if (sqlState == "57014") {
        return ServerFault::TimedOut;
    }
    return ServerFault::Other;
}

// What the schema of a connection (the first of its search path) holds.
enum class SchemaState {
    NoUsage,   // the schema is there, but the role may not use it
    Missing,   // a history's schema that is not there (yet)
    Empty,     // no tables
    HasTables, // tables (of this program or not)
};

// The state of the schema of the address's connection; none when the query failed (its error in
// query). The server's catalogue shows every table, also those the role may not read.
std::optional<SchemaState> SchemaStateOf(QSqlQuery& query, const std::string& address) {
    query.prepare(QStringLiteral("SELECT current_schema() IS NOT NULL, "
                                 "(SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                                 "ON n.oid = c.relnamespace WHERE n.nspname = current_schema() "
                                 "AND c.relkind IN ('r', 'p', 'v', 'm', 'f')), "
                                 "EXISTS (SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = ?)"));
    const std::string history = HistorySchemaOf(address);
    query.addBindValue(QString::fromStdString(history));
    if (!query.exec() || !query.next()) {
        return std::nullopt;
    }
    SchemaState state = SchemaState::HasTables;
    if (!query.value(0).toBool()) {
        // The main schema (public) is there unless dropped: a role that cannot see it may not use it.
        state = history.empty() || query.value(2).toBool() ? SchemaState::NoUsage : SchemaState::Missing;
    } else if (query.value(1).toLongLong() == 0) {
        state = SchemaState::Empty;
    }
    query.finish();
    return state;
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
    connecting = connecting || fault == ServerFault::NoService || fault == ServerFault::NoTables ||
                 fault == ServerFault::NotRunning || fault == ServerFault::PasswordRefused ||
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
        std::optional<SchemaState> state;
        made = run(QStringLiteral("BEGIN")) &&
               run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kServerImportLock));
        if (made) {
            state = SchemaStateOf(query, m_path);
            if (!state) {
                SetServerError(query.lastError(), false);
                made = false;
            }
        }
        if (made && state == SchemaState::NoUsage) {
            SetServerFault(ServerFault::NoRights, {}, {}, true);
            made = false;
        }
        if (made && (state == SchemaState::Empty || state == SchemaState::Missing) &&
            m_access == Access::ReadWrite) {
            for (const QString& sql : ServerSchemaStatements()) {
                if (!run(sql)) {
                    // A role that may not make tables is told who makes them.
                    if (m_error.server == ServerFault::NoRights) {
                        SetServerFault(ServerFault::NoTables, m_error.detail, m_error.sqlState);
                    }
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
    // Opening only reads: tables missing are made by an import or an archive, not here.
    const std::optional<SchemaState> state = SchemaStateOf(query, m_path);
    if (!state || *state != SchemaState::HasTables) {
        if (!state) {
            SetServerError(query.lastError(), false);
        } else {
            SetServerFault(state == SchemaState::NoUsage ? ServerFault::NoRights : ServerFault::NoTables, {},
                           {}, true);
        }
        query = QSqlQuery();
        m_db.close();
        return false;
    }
    bool failed = false;
    const std::string foreign = ForeignTablesReason([&](const char* table) {
        QStringList names;
        query.prepare(QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute a "
                                     "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                                     "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                     "WHERE n.nspname = current_schema() AND c.relname = ? "
                                     "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"));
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
