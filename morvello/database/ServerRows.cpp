/*
 * Sends one statement with its parameters through libpq in single-row mode and hands out the
 * results as they arrive. The constructor takes the first result, Next takes each further one
 * through Receive, and the accessors read the result held in m_row. m_running tells Drain and the
 * destructor whether results are still to be collected; m_atEnd tells that no row is current,
 * after the last row as after a failure, so a caller checks Failed once the rows end.
 */
#include "morvello/database/ServerRows.h"

#include <charconv>
#include <libpq-fe.h>

namespace {

void ClearResult(pg_result* result) {
    PQclear(result);
}

bool IsNumericType(Oid type) {
    // int8, int2, int4, oid, float4, float8, numeric, bool
    return type == 20 || type == 21 || type == 23 || type == 26 || type == 700 || type == 701 || type == 1700;
}

} // namespace

void InterruptServer(pg_cancel* cancel) {
    // PQcancel needs room for its message, which is dropped here: a cancelled statement reports
    // its failure through its own results.
    char words[256];
    PQcancel(cancel, words, sizeof words);
}

void FreeServerCancel(pg_cancel*& cancel) {
    if (cancel != nullptr) {
        PQfreeCancel(cancel);
        cancel = nullptr;
    }
}

pg_cancel* ServerCancel(pg_conn* connection) {
    return connection != nullptr ? PQgetCancel(connection) : nullptr;
}

// Copies the text and numbers each ? outside quotes: "a?" = ? AND b = ? becomes "a?" = $1 AND b =
// $2. A doubled quote inside a literal closes and at once reopens it, so the marks after it still
// count as quoted.
QString ServerRows::NumberedPlaceholders(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 16);
    int number = 0;
    QChar quote;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
            out += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++number);
        } else {
            out += c;
        }
    }
    return out;
}

ServerRows::ServerRows(pg_conn* connection, const QString& sql, const std::vector<QVariant>& params)
    : m_connection(connection), m_row(nullptr, ClearResult) {
    if (m_connection == nullptr || PQstatus(m_connection) != CONNECTION_OK) {
        m_failed = true;
        m_error = QSqlError(QStringLiteral("No connection to the server"),
                            m_connection ? QString::fromUtf8(PQerrorMessage(m_connection)) : QString(),
                            QSqlError::ConnectionError);
        return;
    }
    const QByteArray text = NumberedPlaceholders(sql).toUtf8();
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    values.reserve(params.size());
    for (const QVariant& value : params) {
        if (value.isNull()) {
            values.emplace_back();
            // A null pointer is how libpq is given an SQL NULL; the empty entry in values keeps
            // both lists in step.
            pointers.push_back(nullptr);
            continue;
        }
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Long:
            values.push_back(QByteArray::number(value.toLongLong()));
            break;
        case QMetaType::Bool:
            values.push_back(value.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
            break;
        default:
            values.push_back(value.toString().toUtf8());
        }
        // The pointer is into the array held by values, which must therefore outlive the send
        // below.
        pointers.push_back(values.back().constData());
    }
    // An unnamed statement: planned for the values given, as the query with them written in.
    if (PQsendQueryParams(m_connection, text.constData(), static_cast<int>(pointers.size()), nullptr,
                          pointers.data(), nullptr, nullptr, 0) == 0) {
        Fail(nullptr);
        return;
    }
    m_running = true;
    // libpq accepts this only right after the send, before any result is taken; without it the
    // whole result would be gathered in memory first.
    PQsetSingleRowMode(m_connection);
    // Cleared before Receive, which only ever sets it: a query without rows has it true again when
    // the constructor returns.
    m_atEnd = false;
    Receive();
}

ServerRows::~ServerRows() {
    m_row.reset();
    if (m_running && PQstatus(m_connection) == CONNECTION_OK) {
        // Rows left unread: the server stops making them, and what it has sent is dropped.
        if (pg_cancel* cancel = PQgetCancel(m_connection)) {
            InterruptServer(cancel);
            PQfreeCancel(cancel);
        }
    }
    // Needed after a cancel too: the rows already sent and the cancellation's error still have to
    // be read before the connection takes another statement.
    Drain();
}

void ServerRows::Drain() {
    while (m_running) {
        PGresult* result = PQgetResult(m_connection);
        // A null result marks the end of the statement; stopping at an earlier one would leave the
        // connection busy.
        m_running = result != nullptr;
        PQclear(result);
    }
}

// Takes ownership of the result, which may be null: the message and the SQLSTATE are copied out of
// it before it is cleared at the end. The state becomes the error's native code, by which callers
// can tell one failure from another.
void ServerRows::Fail(pg_result* result) {
    m_failed = true;
    m_atEnd = true;
    QString words =
        QString::fromUtf8(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(m_connection));
    if (words.isEmpty()) {
        words = QString::fromUtf8(PQerrorMessage(m_connection));
    }
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    m_error = QSqlError(QStringLiteral("The server failed"), words.trimmed(),
                        PQstatus(m_connection) == CONNECTION_OK ? QSqlError::StatementError
                                                                : QSqlError::ConnectionError,
                        state != nullptr ? QString::fromLatin1(state) : QString());
    PQclear(result);
}

void ServerRows::Receive() {
    m_row.reset();
    PGresult* result = PQgetResult(m_connection);
    const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
        // The statement failed (a result without rows or a lost connection fails as well).
        if (result == nullptr) {
            m_running = false;
        }
        Fail(result);
        Drain();
        return;
    }
    // The columns are the same for every row, so their types are looked up on the first result
    // alone; even a query without rows brings them.
    if (m_fields == 0) {
        m_fields = PQnfields(result);
        m_numeric.resize(static_cast<size_t>(m_fields));
        for (int i = 0; i < m_fields; ++i) {
            m_numeric[static_cast<size_t>(i)] = IsNumericType(PQftype(result, i));
        }
    }
    // Kept at the end as well, so that FieldName still answers when there are no rows, while
    // IsNull and Bytes go by m_atEnd.
    m_row.reset(result);
    if (status == PGRES_TUPLES_OK) {
        // The end of the rows; the statement ends with the next result (none).
        m_atEnd = true;
        Drain();
    }
}

bool ServerRows::Next() {
    if (m_atEnd) {
        return false;
    }
    Receive();
    // Receive sets m_atEnd on a failure as well, so false alone does not tell a complete reading
    // from a broken one.
    return !m_atEnd;
}

QString ServerRows::FieldName(int field) const {
    return m_row ? QString::fromUtf8(PQfname(m_row.get(), field)) : QString();
}

bool ServerRows::IsNull(int field) const {
    return m_atEnd || !m_row || PQgetisnull(m_row.get(), 0, field) != 0;
}

bool ServerRows::IsNumber(int field) const {
    return field >= 0 && field < m_fields && m_numeric[static_cast<size_t>(field)];
}

long long ServerRows::Integer(int field) const {
    const std::string_view bytes = Bytes(field);
    long long value = 0;
    if (bytes == "t") {
        return 1;
    }
    // Reading stops at the first character that is no digit, so 12.5 gives 12, and text without a
    // leading number leaves 0.
    std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    return value;
}

std::string_view ServerRows::Bytes(int field) const {
    if (m_atEnd || !m_row) {
        return {};
    }
    // The view points into the current result, which the next call of Next frees: a caller that
    // keeps the bytes copies them.
    return {PQgetvalue(m_row.get(), 0, field), static_cast<size_t>(PQgetlength(m_row.get(), 0, field))};
}

QVariant ServerRows::Value(int field) const {
    if (IsNull(field)) {
        return QVariant(QMetaType::fromType<QString>());
    }
    const std::string_view bytes = Bytes(field);
    if (IsNumber(field)) {
        // 42 becomes an integer, 4.50 and 1e+20 become doubles; NaN holds none of the characters
        // looked for and so is tested by itself.
        if (bytes.find_first_of(".eE") == std::string_view::npos && bytes != "NaN") {
            return QVariant(static_cast<qlonglong>(Integer(field)));
        }
        return QVariant(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toDouble());
    }
    return QVariant(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
