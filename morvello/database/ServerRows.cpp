#include "morvello/database/ServerRows.h"

#include <atomic>
#include <charconv>
#include <libpq-fe.h>

namespace {

// Rows fetched at a time: a few megabytes of a report's rows.
constexpr int kBlockRows = 20000;
std::atomic<unsigned> g_cursorCounter{0};

void ClearResult(pg_result* result) {
    PQclear(result);
}

bool IsNumericType(Oid type) {
    // int8, int2, int4, oid, float4, float8, numeric, bool
    return type == 20 || type == 21 || type == 23 || type == 26 || type == 700 || type == 701 || type == 1700;
}

} // namespace

void InterruptServer(pg_cancel* cancel) {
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
    : m_connection(connection), m_block(nullptr, ClearResult) {
    if (m_connection == nullptr || PQstatus(m_connection) != CONNECTION_OK) {
        m_failed = true;
        m_error = QSqlError(QStringLiteral("No connection to the server"),
                            m_connection ? QString::fromUtf8(PQerrorMessage(m_connection)) : QString(),
                            QSqlError::ConnectionError);
        return;
    }
    // A cursor lives in a transaction: one of its own when the connection has none.
    if (PQtransactionStatus(m_connection) == PQTRANS_IDLE) {
        if (!Exec("BEGIN")) {
            return;
        }
        m_began = true;
    }
    // The plan of every row (a sort, say), as for the query run whole, not of the first rows.
    if (!Exec("SET LOCAL cursor_tuple_fraction = 1")) {
        return;
    }
    m_cursor = "morvello_rows_" + std::to_string(g_cursorCounter.fetch_add(1));
    const QByteArray text =
        QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR ").arg(QString::fromStdString(m_cursor)).toUtf8() +
        NumberedPlaceholders(sql).toUtf8();
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    values.reserve(params.size());
    for (const QVariant& value : params) {
        if (value.isNull()) {
            values.emplace_back();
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
        pointers.push_back(values.back().constData());
    }
    PGresult* declared = PQexecParams(m_connection, text.constData(), static_cast<int>(pointers.size()),
                                      nullptr, pointers.data(), nullptr, nullptr, 0);
    if (PQresultStatus(declared) != PGRES_COMMAND_OK) {
        Fail(declared);
        return;
    }
    PQclear(declared);
    m_open = true;
    m_atEnd = false;
    if (Fetch()) {
        m_atEnd = m_rows == 0;
    }
}

ServerRows::~ServerRows() {
    m_block.reset();
    if (m_connection == nullptr || PQstatus(m_connection) != CONNECTION_OK) {
        return;
    }
    if (m_began) {
        // The transaction ends, and with it the cursor (a failed one is rolled back).
        PQclear(PQexec(m_connection,
                       PQtransactionStatus(m_connection) == PQTRANS_INERROR ? "ROLLBACK" : "COMMIT"));
    } else if (m_open && PQtransactionStatus(m_connection) == PQTRANS_INTRANS) {
        PQclear(PQexec(m_connection, ("CLOSE " + m_cursor).c_str()));
    }
}

bool ServerRows::Exec(const char* sql) {
    PGresult* result = PQexec(m_connection, sql);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        Fail(result);
        return false;
    }
    PQclear(result);
    return true;
}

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

bool ServerRows::Fetch() {
    m_block.reset();
    m_row = 0;
    m_rows = 0;
    if (m_lastBlock) {
        return true;
    }
    const std::string fetch = "FETCH FORWARD " + std::to_string(kBlockRows) + " FROM " + m_cursor;
    PGresult* result = PQexec(m_connection, fetch.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        Fail(result);
        return false;
    }
    m_block.reset(result);
    m_rows = PQntuples(result);
    m_lastBlock = m_rows < kBlockRows;
    if (m_fields == 0) {
        m_fields = PQnfields(result);
        m_numeric.resize(static_cast<size_t>(m_fields));
        for (int i = 0; i < m_fields; ++i) {
            m_numeric[static_cast<size_t>(i)] = IsNumericType(PQftype(result, i));
        }
    }
    return true;
}

bool ServerRows::Next() {
    if (m_atEnd) {
        return false;
    }
    if (++m_row < m_rows) {
        return true;
    }
    if (!Fetch() || m_rows == 0) {
        m_atEnd = true;
        return false;
    }
    return true;
}

QString ServerRows::FieldName(int field) const {
    return m_block ? QString::fromUtf8(PQfname(m_block.get(), field)) : QString();
}

bool ServerRows::IsNull(int field) const {
    return !m_block || PQgetisnull(m_block.get(), m_row, field) != 0;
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
    std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    return value;
}

std::string_view ServerRows::Bytes(int field) const {
    if (!m_block) {
        return {};
    }
    return {PQgetvalue(m_block.get(), m_row, field),
            static_cast<size_t>(PQgetlength(m_block.get(), m_row, field))};
}

QVariant ServerRows::Value(int field) const {
    if (IsNull(field)) {
        return QVariant(QMetaType::fromType<QString>());
    }
    const std::string_view bytes = Bytes(field);
    if (IsNumber(field)) {
        if (bytes.find_first_of(".eE") == std::string_view::npos && bytes != "NaN") {
            return QVariant(static_cast<qlonglong>(Integer(field)));
        }
        return QVariant(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toDouble());
    }
    return QVariant(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}
