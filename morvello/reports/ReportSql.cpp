#include "morvello/reports/ReportSql.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <thread>

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"
#include "morvello/reports/ReportPeriod.h"

namespace morvello {

ReportBounds BoundsOf(const CriteriaBlock& criteria) {
    return {WallClockSeconds(criteria.time1), WallClockSeconds(criteria.time2)};
}

int CodeValue(const std::string& text) {
    return std::atoi(text.c_str());
}

void AppendLocationMachines(ReportSql& sql, const std::string& location) {
    sql.text +=
        QStringLiteral(" AND \"Macchina\" IN (SELECT \"Macchina\" FROM Locazioni WHERE \"Locazione\" = ?)");
    sql.params.emplace_back(ToDbText(location));
}

void AppendMachineOrLocation(ReportSql& sql, const CriteriaBlock& criteria, bool locationAlways) {
    if (criteria.useMachine == 1) {
        sql.text += QStringLiteral(" AND \"Macchina\" = ?");
        sql.params.emplace_back(ToDbText(criteria.machine));
    } else if (locationAlways || criteria.useLocation == 1) {
        AppendLocationMachines(sql, criteria.location);
    }
}

namespace {

constexpr long long kDefaultPartRows = 200000;
std::atomic<long long> g_partRows{kDefaultPartRows};

// The largest or smallest row number of table Audit, 0 when it is empty or on failure.
long long RowNumber(CAuditDatabase& database, const char* which) {
    auto rs = database.OpenQuery(QStringLiteral("SELECT %1(rowid) FROM Audit").arg(QLatin1String(which)));
    const long long number = rs && !rs->IsEOF() ? rs->GetLong(0) : 0;
    database.CloseQuery(rs);
    return number;
}

// The query on the parts of the table, and the parts' connections: none when the table is read
// in one, on the database's own connection.
struct Parts {
    std::vector<sqlite3*> readers;
    std::vector<std::unique_ptr<AuditRecordset>> rows;

    Parts(CAuditDatabase& database, const ReportSql& sql) : m_database(database) {
        const long long first = RowNumber(database, "min");
        const long long last = RowNumber(database, "max");
        const long long perPart = std::max(1LL, g_partRows.load());
        const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
        const long long wanted = std::min<long long>({(last - first + 1) / perPart, kMaxReportParts, cores});
        if (wanted < 2 || !database.OpenReaders(static_cast<int>(wanted), readers)) {
            return;
        }

        // The rows by their row numbers, before any ORDER BY.
        ReportSql part = sql;
        const qsizetype order = part.text.lastIndexOf(QStringLiteral(" ORDER BY "));
        part.text.insert(order < 0 ? part.text.size() : order,
                         QStringLiteral(" AND Audit.rowid BETWEEN ? AND ?"));
        const long long span = last - first + 1;
        const auto count = static_cast<long long>(readers.size());
        std::vector<sqlite3_stmt*> statements;
        for (long long i = 0; i < count; ++i) {
            part.params.resize(sql.params.size());
            // The first and the last part reach beyond the rows counted: rows committed since are
            // read too.
            part.params.emplace_back(i == 0 ? std::numeric_limits<qlonglong>::min()
                                            : static_cast<qlonglong>(first + span * i / count));
            part.params.emplace_back(i + 1 == count
                                         ? std::numeric_limits<qlonglong>::max()
                                         : static_cast<qlonglong>(first + span * (i + 1) / count - 1));
            sqlite3_stmt* statement = database.Prepare(readers[i], part.text, part.params);
            if (statement == nullptr) {
                for (sqlite3_stmt* made : statements) {
                    sqlite3_finalize(made);
                }
                database.CloseReaders(readers);
                m_failed = true;
                return;
            }
            statements.push_back(statement);
        }
        rows.resize(statements.size());
        m_statements = std::move(statements);
    }

    ~Parts() {
        rows.clear();
        for (sqlite3_stmt* statement : m_statements) {
            if (statement != nullptr) {
                sqlite3_finalize(statement);
            }
        }
        m_database.CloseReaders(readers);
    }

    bool InParts() const { return !readers.empty(); }
    bool Failed() const { return m_failed; }

    // Runs each part's query on a thread of its own: work(part) after its first row is at hand.
    void Run(const std::function<void(int part)>& work) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < m_statements.size(); ++i) {
            threads.emplace_back([this, i, &work] {
                rows[i] = std::make_unique<AuditRecordset>(m_statements[i]);
                m_statements[i] = nullptr; // the recordset finalizes it
                if (work) {
                    work(static_cast<int>(i));
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    // Ends the parts' queries: false when one failed (the last error says why).
    bool Close() {
        bool ok = true;
        for (std::unique_ptr<AuditRecordset>& part : rows) {
            ok = ok && part && !part->HasFailed();
            m_database.CloseQuery(part);
        }
        rows.clear();
        return ok;
    }

private:
    CAuditDatabase& m_database;
    std::vector<sqlite3_stmt*> m_statements;
    bool m_failed = false;
};

// A key of the row a part stands on: the values of the order's columns, compared as the engine
// orders them (nulls first, then numbers, texts and blobs, texts by their bytes).
struct OrderKey {
    static constexpr int kColumns = 4;
    int classes[kColumns] = {};
    double numbers[kColumns] = {};

    void Read(sqlite3_stmt* statement, const std::vector<int>& columns) {
        for (size_t c = 0; c < columns.size(); ++c) {
            const int type = sqlite3_column_type(statement, columns[c]);
            classes[c] = type == SQLITE_NULL ? 0 : type == SQLITE_TEXT ? 2 : type == SQLITE_BLOB ? 3 : 1;
            numbers[c] = classes[c] == 1 ? sqlite3_column_double(statement, columns[c]) : 0;
        }
    }
};

int CompareBytes(sqlite3_stmt* a, sqlite3_stmt* b, int column) {
    const void* pa = sqlite3_column_blob(a, column);
    const int na = sqlite3_column_bytes(a, column);
    const void* pb = sqlite3_column_blob(b, column);
    const int nb = sqlite3_column_bytes(b, column);
    const int common = std::min(na, nb);
    const int c = common > 0 ? std::memcmp(pa, pb, static_cast<size_t>(common)) : 0;
    return c != 0 ? c : na - nb;
}

} // namespace

void SetReportPartRows(long long rows) {
    g_partRows = rows > 0 ? rows : kDefaultPartRows;
}

bool ReadReportRows(CAuditDatabase& database, const ReportSql& sql, const CriteriaBlock& criteria,
                    const ReportRowReader& row) {
    return ReadReportRows(database, sql, {}, criteria, row);
}

bool ReadReportRows(CAuditDatabase& database, const ReportSql& sql, const std::vector<int>& orderColumns,
                    const CriteriaBlock& criteria, const ReportRowReader& row) {
    if (!database.Open()) {
        return false;
    }
    database.UseFileSorting();
    LocationFilter filter;
    bool ok = true;
    if (criteria.useLocation == 1) {
        ok = filter.Open(database, criteria.location);
    }
    if (ok && !orderColumns.empty() && orderColumns.size() <= OrderKey::kColumns) {
        Parts parts(database, sql);
        ok = !parts.Failed();
        if (ok && parts.InParts()) {
            // Each part sorts its rows on its own thread (the engine sorts them all before it gives
            // the first); the parts' rows are then merged here.
            parts.Run({});
            const size_t count = parts.rows.size();
            std::vector<OrderKey> keys(count);
            std::vector<sqlite3_stmt*> statements(count);
            for (size_t i = 0; i < count; ++i) {
                statements[i] = parts.rows[i]->Statement();
                if (!parts.rows[i]->IsEOF()) {
                    keys[i].Read(statements[i], orderColumns);
                }
            }
            const auto less = [&](size_t a, size_t b) {
                for (size_t c = 0; c < orderColumns.size(); ++c) {
                    if (keys[a].classes[c] != keys[b].classes[c]) {
                        return keys[a].classes[c] < keys[b].classes[c];
                    }
                    if (keys[a].classes[c] == 1) {
                        if (keys[a].numbers[c] != keys[b].numbers[c]) {
                            return keys[a].numbers[c] < keys[b].numbers[c];
                        }
                    } else if (keys[a].classes[c] > 1) {
                        const int bytes = CompareBytes(statements[a], statements[b], orderColumns[c]);
                        if (bytes != 0) {
                            return bytes < 0;
                        }
                    }
                }
                return false; // equal: the earlier part first
            };
            while (true) {
                size_t next = count;
                for (size_t i = 0; i < count; ++i) {
                    if (!parts.rows[i]->IsEOF() && (next == count || less(i, next))) {
                        next = i;
                    }
                }
                if (next == count) {
                    break;
                }
                AuditRecordset& rs = *parts.rows[next];
                row(rs, filter);
                rs.MoveNext();
                if (!rs.IsEOF()) {
                    keys[next].Read(statements[next], orderColumns);
                }
            }
            ok = parts.Close();
            filter.Close();
            database.Close();
            return ok;
        }
    }
    if (ok) {
        auto rs = database.OpenQuery(sql.text, sql.params);
        if (rs) {
            for (; !rs->IsEOF(); rs->MoveNext()) {
                row(*rs, filter);
            }
            ok = !rs->HasFailed();
            database.CloseQuery(rs);
        } else {
            ok = false;
        }
    }
    filter.Close();
    database.Close();
    return ok;
}

bool ReadReportRowsInParts(CAuditDatabase& database, const ReportSql& sql, const CriteriaBlock& criteria,
                           const ReportPartRowReader& row) {
    if (!database.Open()) {
        return false;
    }
    database.UseFileSorting();
    LocationFilter filter;
    bool ok = true;
    if (criteria.useLocation == 1) {
        ok = filter.Open(database, criteria.location);
    }
    if (ok) {
        Parts parts(database, sql);
        ok = !parts.Failed();
        if (ok && parts.InParts()) {
            parts.Run([&](int part) {
                AuditRecordset& rs = *parts.rows[static_cast<size_t>(part)];
                for (; !rs.IsEOF(); rs.MoveNext()) {
                    row(part, rs, filter);
                }
            });
            ok = parts.Close();
        } else if (ok) {
            auto rs = database.OpenQuery(sql.text, sql.params);
            if (rs) {
                for (; !rs->IsEOF(); rs->MoveNext()) {
                    row(0, *rs, filter);
                }
                ok = !rs->HasFailed();
                database.CloseQuery(rs);
            } else {
                ok = false;
            }
        }
    }
    filter.Close();
    database.Close();
    return ok;
}

std::string FieldText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return std::to_string(value.toLongLong());
    default:
        return VariantToText(value);
    }
}

std::string Dec(long long value) {
    return std::to_string(value);
}

} // namespace morvello
