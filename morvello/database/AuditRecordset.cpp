#include "morvello/database/AuditRecordset.h"

#include <sqlite3.h>

#include "morvello/database/RecordValue.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"

AuditRecordset::AuditRecordset(sqlite3_stmt* statement) : m_statement(statement) {
    m_fieldCount = sqlite3_column_count(m_statement);
    m_eof = false;
    Step();
    m_empty = m_eof;
}

AuditRecordset::~AuditRecordset() {
    sqlite3_finalize(m_statement);
}

void AuditRecordset::Step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) {
        return;
    }
    m_eof = true;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_error = QSqlError(QStringLiteral("Unable to fetch row"),
                            QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(m_statement))),
                            QSqlError::ConnectionError, QString::number(rc));
    }
}

void AuditRecordset::MoveNext() {
    if (!m_eof) {
        Step();
    }
}

int AuditRecordset::GetFieldCount() const {
    return m_fieldCount;
}

QVariant AuditRecordset::GetFieldValue(int position) const {
    if (!HasField(position)) {
        return {};
    }
    switch (sqlite3_column_type(m_statement, position)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_statement, position)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, position));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, position)),
                                   sqlite3_column_bytes(m_statement, position)));
    default:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, position)),
                              sqlite3_column_bytes(m_statement, position)));
    }
}

QVariant AuditRecordset::GetFieldValue(const QString& column) const {
    if (m_eof) {
        return {};
    }
    for (int position = 0; position < m_fieldCount; ++position) {
        if (column.compare(QString::fromUtf8(sqlite3_column_name(m_statement, position)),
                           Qt::CaseInsensitive) == 0) {
            return GetFieldValue(position);
        }
    }
    return {};
}

long AuditRecordset::GetLong(int position) const {
    if (!HasField(position) || sqlite3_column_type(m_statement, position) != SQLITE_INTEGER) {
        return 0;
    }
    return static_cast<long>(sqlite3_column_int64(m_statement, position));
}

std::string AuditRecordset::GetText(int position) const {
    if (!HasField(position)) {
        return "NULL";
    }
    switch (sqlite3_column_type(m_statement, position)) {
    case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(m_statement, position));
    case SQLITE_FLOAT:
        return platform::FormatC("%e", sqlite3_column_double(m_statement, position));
    case SQLITE_NULL:
        return "NULL";
    case SQLITE_BLOB: {
        const char* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, position));
        return bytes == nullptr
                   ? std::string()
                   : std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(m_statement, position)));
    }
    default: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, position));
        if (text == nullptr) {
            return std::string();
        }
        const std::string_view utf8(text, static_cast<size_t>(sqlite3_column_bytes(m_statement, position)));
        for (char c : utf8) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return platform::Utf8ToCp1252(utf8);
            }
        }
        return std::string(utf8);
    }
    }
}
