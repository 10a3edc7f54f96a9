#include "morvello/database/AuditRecordset.h"

#include <QSqlRecord>

AuditRecordset::AuditRecordset(QSqlQuery query) : m_query(std::move(query)) {
    // The field count once: the query's record is built anew at every call.
    m_fieldCount = m_query.record().count();
    m_eof = !m_query.next();
    m_empty = m_eof;
}

void AuditRecordset::MoveNext() {
    if (!m_eof) {
        m_eof = !m_query.next();
        m_failed = m_eof && m_query.lastError().isValid();
    }
}

int AuditRecordset::GetFieldCount() const {
    return m_fieldCount;
}

QVariant AuditRecordset::GetFieldValue(int position) const {
    if (m_eof || position < 0 || position >= m_fieldCount) {
        return {};
    }
    return m_query.value(position);
}

QVariant AuditRecordset::GetFieldValue(const QString& column) const {
    if (m_eof) {
        return {};
    }
    const int position = m_query.record().indexOf(column);
    return position < 0 ? QVariant() : m_query.value(position);
}
