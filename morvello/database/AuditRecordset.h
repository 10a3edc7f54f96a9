#pragma once
// A forward-only result of a query on the audit database: positioned on its first row when it
// has one. Owned by the caller of CAuditDatabase::OpenQuery and ended with CloseQuery, before
// the database closes. The rows are read straight from the engine's statement: a field is
// converted only when asked for, and GetLong/GetText read one without a QVariant.
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;
class ServerRows;

// Rows copied out of a statement, field by field as the engine holds them, so that another
// thread can read them while the statement goes on.
class AuditRowCopy {
public:
    // For the rows of statement (its field count and names).
    explicit AuditRowCopy(sqlite3_stmt* statement);
    // Makes room for rows rows in all (their texts grow as they come).
    void Reserve(std::size_t rows) { m_cells.reserve(rows * static_cast<std::size_t>(m_fields)); }
    // Copies the row the statement stands on.
    void Append(sqlite3_stmt* statement);
    std::size_t Size() const {
        return m_fields == 0 ? 0 : m_cells.size() / static_cast<std::size_t>(m_fields);
    }
    int FieldCount() const { return m_fields; }
    // A field of a row: its engine type (SQLITE_INTEGER ...), its number (an integer or a real
    // one as a double) and its bytes (a text's or a blob's).
    int Type(std::size_t row, int field) const { return Cell(row, field).type; }
    double Number(std::size_t row, int field) const;
    std::string_view Bytes(std::size_t row, int field) const;

private:
    friend class AuditRecordset;
    // A field in 32 bytes: blocks of thousands of rows wait for the reader on every part of a
    // report.
    struct Field {
        int type = 0;
        bool noBytes = false; // a blob or text the engine gave without bytes
        union {
            long long integer = 0; // SQLITE_INTEGER
            double real;           // SQLITE_FLOAT
        };
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    const Field& Cell(std::size_t row, int field) const {
        return m_cells[row * static_cast<std::size_t>(m_fields) + static_cast<std::size_t>(field)];
    }
    int m_fields = 0;
    std::vector<QString> m_names;
    std::vector<Field> m_cells;
    std::string m_bytes;
};

class AuditRecordset {
public:
    // Takes over a prepared statement with its values bound and moves to the first row; a
    // failure there shows in HasFailed.
    explicit AuditRecordset(sqlite3_stmt* statement);
    // Takes over the rows of a query on a server database; a failure shows in HasFailed.
    explicit AuditRecordset(std::unique_ptr<ServerRows> rows);
    // A recordset over copied rows, standing on none until ShowCopiedRow.
    AuditRecordset();
    // Stands on a row of copied rows (kept by the caller while the recordset shows it).
    void ShowCopiedRow(const AuditRowCopy& rows, std::size_t row);
    ~AuditRecordset();
    AuditRecordset(const AuditRecordset&) = delete;
    AuditRecordset& operator=(const AuditRecordset&) = delete;

    // True when the query returned no row (at once before the first and after the last row).
    bool IsEmpty() const { return m_empty; }
    // True once the reader has moved past the last row.
    bool IsEOF() const { return m_eof; }
    void MoveNext();
    // True when the engine failed while moving to a row (a damaged file): the rows read so far
    // are not the whole result.
    bool HasFailed() const { return m_failed; }
    QSqlError GetError() const { return m_error; }

    int GetFieldCount() const;
    // The value of a field of the current row, by position (from 0) or by column name; an
    // invalid value past the end or for an unknown field. Integers are qlonglong, texts QString,
    // nulls a null QString.
    QVariant GetFieldValue(int position) const;
    QVariant GetFieldValue(const QString& column) const;
    // The same as VariantToLong and VariantToText of GetFieldValue(position).
    long GetLong(int position) const;
    std::string GetText(int position) const;
    // The engine's statement, standing on the current row (null for a server database's rows).
    sqlite3_stmt* Statement() const { return m_statement; }

private:
    void Step();
    bool HasField(int position) const { return !m_eof && position >= 0 && position < m_fieldCount; }

    sqlite3_stmt* m_statement = nullptr;
    std::unique_ptr<ServerRows> m_server;
    const AuditRowCopy* m_copy = nullptr;
    std::size_t m_copyRow = 0;
    QSqlError m_error;
    int m_fieldCount = 0;
    bool m_empty = true;
    bool m_eof = true;
    bool m_failed = false;
};
