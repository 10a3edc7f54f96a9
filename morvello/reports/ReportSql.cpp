#include "morvello/reports/ReportSql.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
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

    // Runs each part's query on a thread of its own, which copies its rows in blocks as the
    // engine gives them; take(part, rows) is called on the calling thread with each block of
    // each part in turn of its need: next(part) asks for a part's next block (nothing at its end).
    class Stream {
    public:
        explicit Stream(Parts& parts) : m_parts(parts), m_queues(parts.m_statements.size()) {
            for (size_t i = 0; i < m_queues.size(); ++i) {
                m_threads.emplace_back([this, i] { Copy(i); });
            }
        }
        ~Stream() {
            {
                std::lock_guard lock(m_mutex);
                m_stop = true;
            }
            m_changed.notify_all();
            for (std::thread& thread : m_threads) {
                thread.join();
            }
        }
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        // The part's next block of rows; null once its rows have all been given.
        std::unique_ptr<AuditRowCopy> Next(size_t part) {
            std::unique_lock lock(m_mutex);
            Queue& queue = m_queues[part];
            m_changed.wait(lock, [&] { return !queue.blocks.empty() || queue.ended; });
            if (queue.blocks.empty()) {
                return nullptr;
            }
            std::unique_ptr<AuditRowCopy> block = std::move(queue.blocks.front());
            queue.blocks.pop_front();
            m_changed.notify_all();
            return block;
        }

    private:
        // Blocks of a quarter of a megabyte (32 bytes a field): every part keeps a few waiting
        // while the rows of a million-row report are being listed.
        static constexpr size_t kBlockRows = 1024;
        static constexpr size_t kBlocksAhead = 4;
        struct Queue {
            std::deque<std::unique_ptr<AuditRowCopy>> blocks;
            bool ended = false;
        };

        void Copy(size_t part) {
            m_parts.rows[part] = std::make_unique<AuditRecordset>(m_parts.m_statements[part]);
            sqlite3_stmt* statement = m_parts.m_statements[part];
            m_parts.m_statements[part] = nullptr; // the recordset finalizes it
            AuditRecordset& rs = *m_parts.rows[part];
            bool stopped = false;
            while (!rs.IsEOF() && !stopped) {
                auto block = std::make_unique<AuditRowCopy>(statement);
                block->Reserve(kBlockRows);
                for (; !rs.IsEOF() && block->Size() < kBlockRows; rs.MoveNext()) {
                    block->Append(statement);
                }
                std::unique_lock lock(m_mutex);
                Queue& queue = m_queues[part];
                m_changed.wait(lock, [&] { return queue.blocks.size() < kBlocksAhead || m_stop; });
                stopped = m_stop;
                queue.blocks.push_back(std::move(block));
                m_changed.notify_all();
            }
            std::lock_guard lock(m_mutex);
            m_queues[part].ended = true;
            m_changed.notify_all();
        }

        Parts& m_parts;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::vector<Queue> m_queues;
        bool m_stop = false;
        std::vector<std::thread> m_threads;
    };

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

// The database open for a report's rows: sorting in files, and the location filter of the
// criteria read (false when it cannot be; the caller closes the database).
bool PrepareForRows(CAuditDatabase& database, const CriteriaBlock& criteria, LocationFilter& filter) {
    if (!database.IsServer()) {
        database.UseFileSorting();
    }
    return criteria.useLocation != 1 || filter.Open(database, criteria.location);
}

// The rows of the query read in one piece on this thread, each handed to row: false when the
// query fails (the last error says why).
bool ReadInOnePiece(CAuditDatabase& database, const ReportSql& sql,
                    const std::function<void(const AuditRecordset&)>& row) {
    auto rs = database.OpenQuery(sql.text, sql.params);
    if (!rs) {
        return false;
    }
    for (; !rs->IsEOF(); rs->MoveNext()) {
        row(*rs);
    }
    const bool ok = !rs->HasFailed();
    database.CloseQuery(rs);
    return ok;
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
    LocationFilter filter;
    bool ok = PrepareForRows(database, criteria, filter);
    // A server sorts and reads the rows of a query with processes of its own: one query.
    if (ok && !orderColumns.empty() && !database.IsServer()) {
        Parts parts(database, sql);
        ok = !parts.Failed();
        if (ok && parts.InParts()) {
            // Each part sorts its rows on its own thread (the engine sorts them all before it gives
            // the first) and copies them in blocks as the engine merges its sorted runs; the
            // parts' rows are merged here.
            const size_t count = parts.rows.size();
            std::vector<std::unique_ptr<AuditRowCopy>> blocks(count);
            std::vector<size_t> at(count, 0);
            AuditRecordset shown;
            {
                Parts::Stream stream(parts);
                for (size_t i = 0; i < count; ++i) {
                    blocks[i] = stream.Next(i);
                }
                const auto less = [&](size_t a, size_t b) {
                    const AuditRowCopy& ra = *blocks[a];
                    const AuditRowCopy& rb = *blocks[b];
                    for (const int column : orderColumns) {
                        const int ta = ra.Type(at[a], column);
                        const int tb = rb.Type(at[b], column);
                        const int ca = ta == SQLITE_NULL   ? 0
                                       : ta == SQLITE_TEXT ? 2
                                       : ta == SQLITE_BLOB ? 3
                                                           : 1;
                        const int cb = tb == SQLITE_NULL   ? 0
                                       : tb == SQLITE_TEXT ? 2
                                       : tb == SQLITE_BLOB ? 3
                                                           : 1;
                        if (ca != cb) {
                            return ca < cb;
                        }
                        if (ca == 1) {
                            const double na = ra.Number(at[a], column);
                            const double nb = rb.Number(at[b], column);
                            if (na != nb) {
                                return na < nb;
                            }
                        } else if (ca > 1) {
                            const int bytes = ra.Bytes(at[a], column).compare(rb.Bytes(at[b], column));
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
                        if (blocks[i] && (next == count || less(i, next))) {
                            next = i;
                        }
                    }
                    if (next == count) {
                        break;
                    }
                    shown.ShowCopiedRow(*blocks[next], at[next]);
                    row(shown, filter);
                    if (++at[next] == blocks[next]->Size()) {
                        blocks[next] = stream.Next(next);
                        at[next] = 0;
                    }
                }
            }
            ok = parts.Close();
            filter.Close();
            database.Close();
            return ok;
        }
    }
    if (ok) {
        ok = ReadInOnePiece(database, sql, [&](const AuditRecordset& rs) { row(rs, filter); });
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
    LocationFilter filter;
    bool ok = PrepareForRows(database, criteria, filter);
    if (ok && database.IsServer()) {
        ok = ReadInOnePiece(database, sql, [&](const AuditRecordset& rs) { row(0, rs, filter); });
    } else if (ok) {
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
            ok = ReadInOnePiece(database, sql, [&](const AuditRecordset& rs) { row(0, rs, filter); });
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
