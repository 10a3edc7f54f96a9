#pragma once
// One write transaction on an open audit database: begun at construction (taking the write
// lock at once), committed by Commit, rolled back when it ends without a commit.
#include <QSqlQuery>

class CAuditDatabase;

class DatabaseTransaction {
public:
    DatabaseTransaction(CAuditDatabase& database, const char* context);
    ~DatabaseTransaction();
    DatabaseTransaction(const DatabaseTransaction&) = delete;
    DatabaseTransaction& operator=(const DatabaseTransaction&) = delete;

    bool Begun() const { return m_begun; }
    bool Commit();
    void Rollback();

private:
    CAuditDatabase& m_database;
    const char* m_context;
    bool m_begun = false;
};
