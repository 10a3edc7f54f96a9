#pragma once
// The rows of a query on a PostgreSQL server, taken one by one as the server sends them, so that a
// report of millions of rows holds one row at a time. The query runs whole, as one statement: the
// server plans it for every row and may share its work among parallel workers (which it never does
// for a cursor), and it goes on making rows while the program reads those sent. Behind an
// AuditRecordset of a server database. The connection serves no other statement until the rows
// have all been read or the object goes.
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
    // A query whose rows have not all been read is cancelled, and what the server still sends is
    // read and dropped: the connection is ready for the next statement.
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
    // Takes the server's next result: a row, or the end of the rows (or the failure) and then
    // what follows it.
    void Receive();
    void Fail(pg_result* result);
    // Reads and drops what the server sends until the statement has ended.
    void Drain();

    pg_conn* m_connection;
    bool m_running = false; // the statement has not ended: its results are still to be read
    bool m_failed = false;
    bool m_atEnd = true;
    QSqlError m_error;
    // The row stood on (at the end: the result that ended the rows, with the fields' names).
    std::unique_ptr<pg_result, void (*)(pg_result*)> m_row;
    int m_fields = 0;
    std::vector<bool> m_numeric;
};
