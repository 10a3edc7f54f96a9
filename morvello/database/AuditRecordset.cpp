/*
 * Gives one way of reading rows from three sources: a live SQLite statement, rows fetched from a
 * server, or one row of an AuditRowCopy. The getters ask the server first, then the copy, and
 * otherwise the statement. The first two sources stand on their first row after construction and
 * move with MoveNext, while ShowCopiedRow selects a copied row directly. A failed read ends the
 * rows just as the last row does, so m_failed tells the two apart.
 */
#include "morvello/database/AuditRecordset.h"

#include <sqlite3.h>

#include "morvello/database/RecordValue.h"
#include "morvello/database/ServerRows.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/Cp1252.h"

// Takes over the statement, which the destructor finalizes. The first row is fetched here, and
// m_eof is cleared beforehand because Step only ever sets it. m_empty is taken once from that
// first step, so it still tells whether there were rows after MoveNext has reached the end.
AuditRecordset::AuditRecordset(sqlite3_stmt* statement) : m_statement(statement) {
    m_fieldCount = sqlite3_column_count(m_statement);
    m_eof = false;
    Step();
    m_empty = m_eof;
}

AuditRecordset::AuditRecordset(std::unique_ptr<ServerRows> rows) : m_server(std::move(rows)) {
    m_failed = m_server->Failed();
    m_error = m_server->Error();
    m_fieldCount = m_server->FieldCount();
    m_eof = m_server->AtEnd();
    m_empty = m_eof;
}

AuditRecordset::AuditRecordset() = default;

AuditRecordset::~AuditRecordset() {
    // SQLite ignores a null pointer here, so a recordset without a statement needs no test.
    sqlite3_finalize(m_statement);
}

// The column names are copied once for all rows, so a lookup by name works without the statement.
AuditRowCopy::AuditRowCopy(sqlite3_stmt* statement) : m_fields(sqlite3_column_count(statement)) {
    for (int field = 0; field < m_fields; ++field) {
        m_names.push_back(QString::fromUtf8(sqlite3_column_name(statement, field)));
    }
}

// Adds the statement's current row; the caller does the stepping. Cells are stored row after row,
// while the bytes of texts and blobs share one string.
void AuditRowCopy::Append(sqlite3_stmt* statement) {
    for (int position = 0; position < m_fields; ++position) {
        Field& field = m_cells.emplace_back();
        // The type is read before any value, because SQLite leaves it undefined once a column
        // access has converted the value.
        field.type = sqlite3_column_type(statement, position);
        switch (field.type) {
        case SQLITE_INTEGER:
            field.integer = sqlite3_column_int64(statement, position);
            break;
        case SQLITE_FLOAT:
            field.real = sqlite3_column_double(statement, position);
            break;
        case SQLITE_NULL:
            break;
        default: {
            const char* bytes = field.type == SQLITE_BLOB
                                    ? static_cast<const char*>(sqlite3_column_blob(statement, position))
                                    : reinterpret_cast<const char*>(sqlite3_column_text(statement, position));
            // SQLite returns a null pointer for a blob of length zero; the flag keeps that apart
            // from a text that is merely empty.
            field.noBytes = bytes == nullptr;
            // An offset stays valid when m_bytes grows and moves, which a pointer would not. With
            // "abc" and "de" as the first two texts, the cells hold offsets 0 and 3 with lengths 3
            // and 2.
            field.offset = m_bytes.size();
            // The length is asked for after the text or blob call, so that it belongs to the form
            // of the value just fetched.
            field.length =
                bytes == nullptr ? 0 : static_cast<std::size_t>(sqlite3_column_bytes(statement, position));
            m_bytes.append(bytes == nullptr ? "" : bytes, field.length);
            break;
        }
        }
    }
}

// Texts, blobs and nulls give 0; a text of digits is not parsed.
double AuditRowCopy::Number(std::size_t row, int field) const {
    const Field& f = Cell(row, field);
    return f.type == SQLITE_INTEGER ? static_cast<double>(f.integer) : f.type == SQLITE_FLOAT ? f.real : 0.0;
}

// The view points into m_bytes, so a later Append can invalidate it.
std::string_view AuditRowCopy::Bytes(std::size_t row, int field) const {
    const Field& f = Cell(row, field);
    return std::string_view(m_bytes).substr(f.offset, f.length);
}

// Only the address of the copy is kept, so it must outlive its use here. Calling this again with
// another row is how a caller moves through a copy.
void AuditRecordset::ShowCopiedRow(const AuditRowCopy& rows, std::size_t row) {
    m_copy = &rows;
    m_copyRow = row;
    m_fieldCount = rows.FieldCount();
    m_eof = false;
    m_empty = false;
}

// Both the end and an error set m_eof, so a loop over the rows stops in either case. The error
// text is fetched at once, before another call on the same connection can replace it.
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
    // Stepping a finished SQLite statement again would restart it from its first row.
    if (m_eof) {
        return;
    }
    if (m_server) {
        // The state is copied again because a failure may show up only while fetching a later row.
        if (!m_server->Next()) {
            m_eof = true;
            m_failed = m_server->Failed();
            m_error = m_server->Error();
        }
        return;
    }
    Step();
}

int AuditRecordset::GetFieldCount() const {
    return m_fieldCount;
}

// A database null comes back from SQLite rows as a valid variant holding a null QString, whereas a
// missing field gives an invalid variant.
QVariant AuditRecordset::GetFieldValue(int position) const {
    if (!HasField(position)) {
        return {};
    }
    if (m_server) {
        return m_server->Value(position);
    }
    if (m_copy != nullptr) {
        const AuditRowCopy::Field& f = m_copy->Cell(m_copyRow, position);
        const std::string_view bytes = m_copy->Bytes(m_copyRow, position);
        switch (f.type) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(f.integer));
        case SQLITE_FLOAT:
            return QVariant(f.real);
        case SQLITE_NULL:
            return QVariant(QMetaType::fromType<QString>());
        case SQLITE_BLOB:
            // A null pointer makes a null QByteArray, as the live statement does below for the
            // same value, so both sources give equal results.
            return QVariant(
                QByteArray(f.noBytes ? nullptr : bytes.data(), static_cast<qsizetype>(bytes.size())));
        default:
            return QVariant(
                QString::fromUtf8(f.noBytes ? nullptr : bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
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
    // Names are compared without regard to case, and the first match wins when two columns share a
    // name. An unknown name gives an invalid variant, the same as a call past the end.
    for (int position = 0; position < m_fieldCount; ++position) {
        if (column.compare(m_server ? m_server->FieldName(position)
                           : m_copy != nullptr
                               ? m_copy->m_names[static_cast<std::size_t>(position)]
                               : QString::fromUtf8(sqlite3_column_name(m_statement, position)),
                           Qt::CaseInsensitive) == 0) {
            return GetFieldValue(position);
        }
    }
    return {};
}

// SQLite values count only when stored as integers: a real 2.5 and a text "12" both give 0, so 0
// can also mean null or a missing field.
long AuditRecordset::GetLong(int position) const {
    if (m_server) {
        return HasField(position) && !m_server->IsNull(position) && m_server->IsNumber(position)
                   ? static_cast<long>(m_server->Integer(position))
                   : 0;
    }
    if (m_copy != nullptr) {
        if (!HasField(position)) {
            return 0;
        }
        const AuditRowCopy::Field& f = m_copy->Cell(m_copyRow, position);
        return f.type == SQLITE_INTEGER ? static_cast<long>(f.integer) : 0;
    }
    if (!HasField(position) || sqlite3_column_type(m_statement, position) != SQLITE_INTEGER) {
        return 0;
    }
    return static_cast<long>(sqlite3_column_int64(m_statement, position));
}

// A missing field and a null both give the word NULL, which a caller cannot tell from a text of
// those four letters. Reals are written with an exponent, 0.5 as "5.000000e-01". Texts are
// converted to code page 1252, while blobs keep their bytes unchanged.
std::string AuditRecordset::GetText(int position) const {
    if (!HasField(position)) {
        return "NULL";
    }
    if (m_server) {
        if (m_server->IsNull(position)) {
            return "NULL";
        }
        const std::string_view bytes = m_server->Bytes(position);
        if (!m_server->IsNumber(position)) {
            // ASCII bytes are the same in UTF-8 and code page 1252, so only a text with a byte
            // from 0x80 up needs converting; the first such byte sends the whole text through the
            // conversion.
            for (char c : bytes) {
                if (static_cast<unsigned char>(c) >= 0x80) {
                    return platform::Utf8ToCp1252(bytes);
                }
            }
        }
        return std::string(bytes);
    }
    if (m_copy != nullptr) {
        const AuditRowCopy::Field& f = m_copy->Cell(m_copyRow, position);
        const std::string_view bytes = m_copy->Bytes(m_copyRow, position);
        switch (f.type) {
        case SQLITE_INTEGER:
            return std::to_string(f.integer);
        case SQLITE_FLOAT:
            return platform::FormatC("%e", f.real);
        case SQLITE_NULL:
            return "NULL";
        case SQLITE_BLOB:
            return std::string(bytes);
        default:
            for (char c : bytes) {
                if (static_cast<unsigned char>(c) >= 0x80) {
                    return platform::Utf8ToCp1252(bytes);
                }
            }
            return std::string(bytes);
        }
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
        // Tested before the view is built, since a string_view must not be made from a null
        // pointer with a length.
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
