// The server database's own part of the reports and the archive. The archive of a database on a PostgreSQL
// server into a history: a schema of the same database, so that the rows leave the main tables and reach the
// history's in one transaction of the server.
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/SchemaCheck.h"
#include "morvello/database/ServerAddress.h"
#include "morvello/database/ServerHistory.h"
#include "morvello/database/ServerRows.h"

namespace {

// The columns of Audit, quoted, in their order.
const char* const kAuditColumnNames[] = {"Macchina",    "Locazione",      "Lettura",       "Data Lettura",
                                         "Ora Lettura", "Ora Operazione", "Tipo",          "Valore",
                                         "Selezione",   "Utente",         "Valore chiave", "Indice"};
// The read's identification: the first five.
constexpr int kReadColumns = 5;

QString Quoted(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

QString Columns(int count = 12, const QString& alias = {}) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << (alias.isEmpty() ? QString() : alias + QLatin1Char('.')) +
                     Quoted(QLatin1String(kAuditColumnNames[i]));
    }
    return names.join(QStringLiteral(", "));
}

// Every column but the running number, which an import gives anew: they tell an operation.
QString OperationColumns(const QString& alias) {
    QStringList names;
    for (int i = 0; i < 11; ++i) {
        names << alias + QLatin1Char('.') + Quoted(QLatin1String(kAuditColumnNames[i]));
    }
    return names.join(QStringLiteral(", "));
}

// A row h of the history's Audit alike the row a of the main one in every column but the running
// number; texts compare as the main database's columns do (each schema has its collation).
QString Alike(const QString& history, const QString& main) {
    QStringList same;
    for (int i = 0; i < 11; ++i) {
        const QString column = Quoted(QLatin1String(kAuditColumnNames[i]));
        const bool text = i == 0 || i == 1 || i == 3 || i == 4;
        same << QStringLiteral("h.%1 IS NOT DISTINCT FROM a.%1%2")
                    .arg(column, text ? QStringLiteral(" COLLATE %1.nocase").arg(main) : QString());
    }
    return QStringLiteral("FROM %1.audit AS h WHERE %2").arg(history, same.join(QStringLiteral(" AND ")));
}

// The rows a of the main Audit the archive takes: those up to the limit, and a read's clock
// records (type 0) once none of the read's operations stays.
QString Condition(long timeLimit, const QString& main) {
    if (timeLimit == -1) {
        return QStringLiteral("true");
    }
    return QStringLiteral(
               "CASE WHEN a.\"Tipo\" = 0 THEN NOT EXISTS (SELECT 1 FROM %1.audit AS o "
               "WHERE o.\"Lettura\" = a.\"Lettura\" AND o.\"Macchina\" IS NOT DISTINCT FROM a.\"Macchina\" "
               "AND "
               "o.\"Locazione\" IS NOT DISTINCT FROM a.\"Locazione\" AND "
               "o.\"Data Lettura\" IS NOT DISTINCT FROM a.\"Data Lettura\" AND "
               "o.\"Ora Lettura\" IS NOT DISTINCT FROM a.\"Ora Lettura\" AND o.\"Tipo\" IS DISTINCT FROM 0 "
               "AND "
               "(o.\"Ora Operazione\" <= :limit) IS NOT TRUE) ELSE a.\"Ora Operazione\" <= :limit END")
        .arg(main);
}

// The same read's identification in the rows l and a.
QString SameRead(const QString& l, const QString& a) {
    QStringList same;
    for (int i = 0; i < kReadColumns; ++i) {
        same << QStringLiteral("%1.%3 = %2.%3").arg(l, a, Quoted(QLatin1String(kAuditColumnNames[i])));
    }
    return same.join(QStringLiteral(" AND "));
}

// Two transactions of the server that met on the same rows: the archive is tried again.
bool IsConflict(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    return state == QLatin1String("40001") || state == QLatin1String("40P01");
}

} // namespace

int CAuditDatabase::ArchiveOnServer(const std::string& historyName, long timeLimit, bool overwrite) {
    std::string schema = IsHistorySchemaName(historyName) ? historyName : HistorySchemaOf(historyName);
    if (!schema.empty() && IsServerAddress(historyName)) {
        // A history's address names a schema of this same database.
        const ServerAddress address = ParseServerAddress(historyName);
        for (const char* keyword : {"host", "port", "dbname", "service"}) {
            if (address.Option(keyword) != m_server->Option(keyword)) {
                schema.clear();
            }
        }
    }
    if (schema.empty()) {
        SetError(DatabaseErrorKind::CannotCreate,
                 "\"" + historyName + "\" names no history of " + m_path + ": " + kHistorySchemaNameRule, {},
                 historyName);
        // Told in the program's language: what a history on the server is, and how it is named.
        m_error.server = ServerFault::NoHistoryName;
        return ArchiveResult::kFailed;
    }
    if (!Open()) {
        return ArchiveResult::kFailed;
    }
    // A conflict with another office's import or archive rolls everything back: tried again.
    int moved = ArchiveResult::kFailed;
    for (int attempt = 0; attempt < 8; ++attempt) {
        bool conflict = false;
        moved = ArchiveOnServerOnce(schema, timeLimit, overwrite, conflict);
        if (!conflict) {
            break;
        }
    }
    Close();
    return moved;
}

int CAuditDatabase::ArchiveOnServerOnce(const std::string& schemaName, long timeLimit, bool overwrite,
                                        bool& conflict) {
    const QString history = Quoted(QString::fromStdString(schemaName));
    QSqlQuery query(m_db);
    const auto fail = [&](const QSqlError& error) {
        conflict = IsConflict(error);
        SetEngineError(error, "Archive");
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return ArchiveResult::kFailed;
    };
    const auto run = [&](const QString& sql) {
        if (!query.exec(sql)) {
            fail(query.lastError());
            return false;
        }
        return true;
    };
    // One moment of the database for every step: the rows copied are the rows removed, and the rows
    // an import adds meanwhile stay where they are, in the main tables.
    if (!run(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ")) ||
        !run(QStringLiteral("SELECT current_schema(), current_setting('search_path'), "
                            "(SELECT count(*) FROM information_schema.schemata WHERE schema_name = '%1')")
                 .arg(QString::fromStdString(schemaName))) ||
        !query.next()) {
        return ArchiveResult::kFailed;
    }
    const QString mainSchema = query.value(0).toString();
    QString searchPath = query.value(1).toString();
    const bool exists = query.value(2).toLongLong() > 0;
    query.finish();
    if (mainSchema == QString::fromStdString(schemaName)) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        SetError(DatabaseErrorKind::SameAsMain,
                 "\"" + schemaName + "\" is the database being archived; choose another history.", {},
                 schemaName);
        return ArchiveResult::kFailed;
    }
    const QString main = Quoted(mainSchema);
    if (!exists && !run(QStringLiteral("CREATE SCHEMA %1").arg(history))) {
        return ArchiveResult::kFailed;
    }
    // The history's tables: checked to be this program's, emptied when overwritten, made when
    // missing (in the history's schema, named as the main database's).
    if (!run(QStringLiteral("SELECT set_config('search_path', '%1', true)").arg(history))) {
        return ArchiveResult::kFailed;
    }
    bool failed = false;
    const std::string foreign = ForeignTablesReason([&](const char* table) {
        QStringList names;
        QSqlQuery columns(m_db);
        columns.prepare(QStringLiteral("SELECT column_name FROM information_schema.columns "
                                       "WHERE table_schema = current_schema() AND table_name = ? "
                                       "ORDER BY ordinal_position"));
        columns.addBindValue(QString::fromLatin1(table).toLower());
        if (!columns.exec()) {
            failed = true;
            fail(columns.lastError());
        }
        while (columns.next()) {
            names << columns.value(0).toString();
        }
        return names;
    });
    if (failed) {
        return ArchiveResult::kFailed;
    }
    if (!run(QStringLiteral(
            "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()")) ||
        !query.next()) {
        return ArchiveResult::kFailed;
    }
    const bool hasTables = query.value(0).toLongLong() > 0;
    query.finish();
    if (hasTables && !foreign.empty()) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        SetError(DatabaseErrorKind::NotAudit,
                 "\"" + schemaName + "\" of " + m_path +
                     " is not an audit database of this program: " + foreign + ".",
                 foreign, schemaName);
        return ArchiveResult::kFailed;
    }
    bool holdsRows = hasTables;
    if (hasTables && overwrite) {
        if (!run(QStringLiteral("DROP TABLE IF EXISTS %1.audit, %1.locazioni, %1.letture").arg(history))) {
            return ArchiveResult::kFailed;
        }
        holdsRows = false;
    }
    if (!holdsRows) {
        for (const QString& sql : ServerSchemaStatements()) {
            if (!run(sql)) {
                return ArchiveResult::kFailed;
            }
        }
    }
    if (!run(QStringLiteral("SELECT set_config('search_path', '%1', true)")
                 .arg(searchPath.replace('\'', "''")))) {
        return ArchiveResult::kFailed;
    }
    // The index that finds an operation among the history's millions.
    if (!run(QStringLiteral("CREATE INDEX IF NOT EXISTS \"Audit Operazione\" ON %1.audit (\"Lettura\", "
                            "\"Macchina\", \"Ora Operazione\")")
                 .arg(history))) {
        return ArchiveResult::kFailed;
    }

    const QString condition = Condition(timeLimit, main);
    const auto bindLimit = [&](QSqlQuery& q) {
        if (timeLimit != -1) {
            q.bindValue(QStringLiteral(":limit"), static_cast<qlonglong>(timeLimit));
        }
    };
    // The rows copied: an operation the history holds already (archived before and imported
    // again) is not copied again; of alike operations the history takes as many as it lacks.
    QSqlQuery copy(m_db);
    const QString columns = Columns();
    if (!holdsRows) {
        copy.prepare(QStringLiteral("INSERT INTO %1.audit (%2) SELECT %2 FROM %3.audit AS a WHERE %4 "
                                    "ORDER BY a.\"Indice\"")
                         .arg(history, columns, main, condition));
    } else {
        // The rows new to the history in the order of the main database, then those of the
        // operations it holds in the order of the operations: as a file's history takes them.
        copy.prepare(
            QStringLiteral("INSERT INTO %1.audit (%2) SELECT %2 FROM ("
                           "(SELECT %2 FROM %3.audit AS a WHERE (%4) AND NOT EXISTS (SELECT 1 %5) "
                           "ORDER BY a.\"Indice\") "
                           "UNION ALL "
                           "(SELECT %2 FROM (SELECT %6, row_number() OVER (PARTITION BY %7 ORDER BY "
                           "a.\"Indice\") AS n FROM %3.audit AS a WHERE (%4) AND EXISTS (SELECT 1 %5)) AS a "
                           "WHERE n > (SELECT count(*) %5) ORDER BY %7, a.\"Indice\")) AS a")
                .arg(history, columns, main, condition, Alike(history, main),
                     Columns(12, QStringLiteral("a")), OperationColumns(QStringLiteral("a"))));
    }
    bindLimit(copy);
    if (!copy.exec()) {
        return fail(copy.lastError());
    }
    const int copied = copy.numRowsAffected();
    // The history's locations become a copy of the main database's.
    if (!run(QStringLiteral("DELETE FROM %1.locazioni").arg(history)) ||
        !run(QStringLiteral("INSERT INTO %1.locazioni SELECT * FROM %2.locazioni").arg(history, main))) {
        return ArchiveResult::kFailed;
    }
    // The reads whose rows leave: known to the history as stored, and to the main database no more
    // once none of their rows stays, so that a file imported again after the archive is stored again.
    const QString readColumns = Columns(kReadColumns);
    if (!run(QStringLiteral("CREATE TEMPORARY TABLE archived_reads ON COMMIT DROP AS SELECT %1 FROM %2.audit "
                            "WITH NO DATA")
                 .arg(readColumns, main))) {
        return ArchiveResult::kFailed;
    }
    QSqlQuery reads(m_db);
    reads.prepare(
        QStringLiteral("INSERT INTO archived_reads SELECT %1 FROM %2.audit AS a WHERE %3 GROUP BY %1")
            .arg(readColumns, main, condition));
    bindLimit(reads);
    if (!reads.exec()) {
        return fail(reads.lastError());
    }
    if (!run(
            QStringLiteral("INSERT INTO %1.letture (%2) SELECT %2 FROM archived_reads ON CONFLICT DO NOTHING")
                .arg(history, readColumns))) {
        return ArchiveResult::kFailed;
    }
    QSqlQuery remove(m_db);
    remove.prepare(QStringLiteral("DELETE FROM %1.audit AS a WHERE %2").arg(main, condition));
    bindLimit(remove);
    if (!remove.exec()) {
        return fail(remove.lastError());
    }
    const int removed = remove.numRowsAffected();
    if (removed < copied) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        SetError(DatabaseErrorKind::Engine, "Archive: the rows copied and the rows removed differ");
        return ArchiveResult::kFailed;
    }
    if (!run(QStringLiteral("DELETE FROM %1.letture AS l USING archived_reads AS r WHERE %2 AND NOT EXISTS "
                            "(SELECT 1 FROM %1.audit AS a WHERE %3)")
                 .arg(main, SameRead(QStringLiteral("l"), QStringLiteral("r")),
                      SameRead(QStringLiteral("a"), QStringLiteral("l")))) ||
        !run(QStringLiteral("COMMIT"))) {
        return ArchiveResult::kFailed;
    }
    return removed;
}

std::unique_ptr<AuditRecordset> CAuditDatabase::OpenServerQuery(const QString& sql,
                                                                const std::vector<QVariant>& params) {
    pg_conn* const connection = ServerConnection(m_db);
    if (connection == nullptr) {
        SetError(DatabaseErrorKind::Engine, "OpenQuery: the database is not open (database " + m_path + ")");
        return nullptr;
    }
    {
        // Made on the connection's own thread, used by Interrupt from any.
        std::lock_guard lock(m_handleMutex);
        if (m_serverCancel == nullptr) {
            m_serverCancel = ServerCancel(connection);
        }
    }
    auto recordset = std::make_unique<AuditRecordset>(std::make_unique<ServerRows>(connection, sql, params));
    if (recordset->HasFailed()) {
        SetServerError(recordset->GetError(), false);
        return nullptr;
    }
    return recordset;
}
