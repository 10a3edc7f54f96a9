#pragma once
// A forward-only result of a query on the audit database: positioned on its first row when it
// has one. Owned by the caller of CAuditDatabase::OpenQuery and ended with CloseQuery, before
// the database closes. The rows are read straight from the engine's statement: a field is
// converted only when asked for, and GetLong/GetText read one without a QVariant.
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <string>

struct sqlite3_stmt;

class AuditRecordset {
public:
    // Takes over a prepared statement with its values bound and moves to the first row; a
    // failure there shows in HasFailed.
    explicit AuditRecordset(sqlite3_stmt* statement);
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
    // The engine's statement, standing on the current row.
    sqlite3_stmt* Statement() const { return m_statement; }

private:
    void Step();
    bool HasField(int position) const { return !m_eof && position >= 0 && position < m_fieldCount; }

    sqlite3_stmt* m_statement;
    QSqlError m_error;
    int m_fieldCount = 0;
    bool m_empty = true;
    bool m_eof = true;
    bool m_failed = false;
};
