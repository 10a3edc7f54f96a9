#pragma once
// A forward-only result of a query on the audit database: positioned on its first row when it
// has one. Owned by the caller of CAuditDatabase::OpenQuery and ended with CloseQuery, before
// the database closes.
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

class AuditRecordset {
public:
    explicit AuditRecordset(QSqlQuery query);

    // True when the query returned no row (at once before the first and after the last row).
    bool IsEmpty() const { return m_empty; }
    // True once the reader has moved past the last row.
    bool IsEOF() const { return m_eof; }
    void MoveNext();
    // True when the engine failed while moving to a row (a damaged file): the rows read so far
    // are not the whole result.
    bool HasFailed() const { return m_failed; }
    QSqlError GetError() const { return m_query.lastError(); }

    int GetFieldCount() const;
    // The value of a field of the current row, by position (from 0) or by column name; an
    // invalid value past the end or for an unknown field.
    QVariant GetFieldValue(int position) const;
    QVariant GetFieldValue(const QString& column) const;

private:
    QSqlQuery m_query;
    int m_fieldCount = 0;
    bool m_empty = true;
    bool m_eof = true;
    bool m_failed = false;
};
