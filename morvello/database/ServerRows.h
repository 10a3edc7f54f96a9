#pragma once
// The rows of a query on a PostgreSQL server, read through a cursor in blocks of rows, so that a
// report of millions of rows holds one block at a time (the rows of the whole query the server
// makes as a plan for all of them, not for the first few). Behind an AuditRecordset of a server
// database.
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <memory>
#include <string>
#include <vector>

struct pg_cancel;
struct pg_conn;
struct pg_result;

// Asks the server to cancel the statement of a connection (from any thread): it fails as cancelled.
void InterruptServer(pg_cancel* cancel);
// Frees the means of cancelling, and forgets it.
void FreeServerCancel(pg_cancel*& cancel);
// The means of cancelling the statements of the connection.
pg_cancel* ServerCancel(pg_conn* connection);

class ServerRows {
public:
    // Runs the query (its values bound in place of the ? marks, texts as QString, numbers as
    // integers) on the connection and stands on its first row; a failure shows in Failed.
    ServerRows(pg_conn* connection, const QString& sql, const std::vector<QVariant>& params);
    // Ends the cursor, and the transaction it began when the connection had none.
    ~ServerRows();
    ServerRows(const ServerRows&) = delete;
    ServerRows& operator=(const ServerRows&) = delete;

    bool Failed() const { return m_failed; }
    const QSqlError& Error() const { return m_error; }
    bool AtEnd() const { return m_atEnd; }
    // Moves to the next row; false at the end (or on failure).
    bool Next();
    int FieldCount() const { return m_fields; }
    QString FieldName(int field) const;
    bool IsNull(int field) const;
    // Integer fields (and the other numbers) are numbers; texts are texts.
    bool IsNumber(int field) const;
    long long Integer(int field) const;
    // A field's bytes (UTF-8 text).
    std::string_view Bytes(int field) const;
    QVariant Value(int field) const;

    // The query's text with PostgreSQL's $1, $2 ... in place of the ? marks (outside quotes).
    static QString NumberedPlaceholders(const QString& sql);

private:
    bool Fetch();
    void Fail(pg_result* result);
    bool Exec(const char* sql);

    pg_conn* m_connection;
    std::string m_cursor;
    bool m_began = false;
    bool m_open = false;
    bool m_failed = false;
    bool m_atEnd = true;
    bool m_lastBlock = false;
    QSqlError m_error;
    std::unique_ptr<pg_result, void (*)(pg_result*)> m_block;
    int m_rows = 0;
    int m_row = 0;
    int m_fields = 0;
    std::vector<bool> m_numeric;
};
