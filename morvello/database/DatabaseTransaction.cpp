/*
 * Begins a write transaction in the constructor and ends it in Commit or Rollback, with the
 * destructor rolling back whatever is still open. m_begun carries the state between them, so a
 * caller checks Begun before writing.
 */
#include "morvello/database/DatabaseTransaction.h"

#include <QSqlError>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/FileFailureWatch.h"

DatabaseTransaction::DatabaseTransaction(CAuditDatabase& database, const char* context)
    : m_database(database), m_context(context) {
    const bool server = m_database.IsServer();
    if (!server) {
        m_database.PrepareWrite();
    }
    // A failure to write a file is told of the file it concerns, noted from here on.
    FileFailureWatch::Clear();
    QSqlQuery query(m_database.m_db);
    // On SQLite, IMMEDIATE asks for the write lock here, so a locked database fails at the start
    // and not at a later write.
    m_begun = query.exec(server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    m_database.EndLockWait();
    if (!m_begun) {
        m_database.SetEngineError(query.lastError(), m_context);
    }
}

DatabaseTransaction::~DatabaseTransaction() {
    Rollback();
}

bool DatabaseTransaction::Commit() {
    if (!m_begun) {
        return false;
    }
    QSqlQuery query(m_database.m_db);
    const bool committed = query.exec(QStringLiteral("COMMIT"));
    m_database.EndLockWait();
    if (!committed) {
        m_database.SetEngineError(query.lastError(), m_context);
        // A COMMIT refused as busy leaves SQLite's transaction open, so it is ended here.
        Rollback();
        return false;
    }
    m_begun = false;
    return true;
}

void DatabaseTransaction::Rollback() {
    if (m_begun) {
        QSqlQuery(m_database.m_db).exec(QStringLiteral("ROLLBACK"));
        m_begun = false;
    }
}
