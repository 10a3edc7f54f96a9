#pragma once
// What the benchmarks of the reports share: the generated database of a year of operations, the
// times of one side over its runs, and a report's query with its values written in for a shell.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/reports/ReportSql.h"
#include "morvello/reports/ResultFile.h"

namespace bench {

using namespace morvello;

constexpr int kMachines = 200;
constexpr int kLocations = 10;
constexpr int kKeys = 5000;

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The times of one side over the runs: the median, and the spread as the largest less the
// smallest time in percent of the median.
struct Times {
    std::vector<double> runs;

    double Median() const {
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double Spread() const {
        if (runs.empty() || Median() <= 0) {
            return 0;
        }
        const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
        return (*high - *low) / Median() * 100.0;
    }
};

// The largest ratio of one turn's times.
inline double WorstRatio(const Times& ours, const Times& theirs) {
    double worst = 0;
    for (size_t i = 0; i < ours.runs.size() && i < theirs.runs.size(); ++i) {
        worst = std::max(worst, ours.runs[i] / theirs.runs[i]);
    }
    return worst;
}

// The rows a database generated into folder holds, as noted beside it; 0 when none is noted.
inline long long GeneratedRows(const std::string& marker) {
    std::ifstream in(marker);
    long long rows = 0;
    return in >> rows ? rows : 0;
}

inline bool Generate(const std::string& path, long long rows) {
    {
        CAuditDatabase db(path);
        if (!db.CreateIfMissing()) {
            return false;
        }
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            return false;
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO Locazioni VALUES (?, ?, 'bench', 0, 2147483647)"));
        for (int m = 0; m < kMachines; ++m) {
            q.addBindValue(QString::asprintf("L%02d", m % kLocations));
            q.addBindValue(QString::asprintf("M%03d", m));
            ok = ok && q.exec();
        }
        q.prepare(
            QStringLiteral("INSERT INTO Audit VALUES (?, 'X', ?, '080101', '1200', ?, ?, ?, ?, ?, ?, ?)"));
        const long long start = 1199145600LL; // 2008-01-01 on the device clock
        const long long span = 366LL * 86400;
        // Types: mostly sales, some loads, refunds and others.
        const int types[] = {1, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1};
        std::vector<int> keyValue(kKeys + 1, 10000);
        unsigned seed = 12345;
        for (long long i = 0; i < rows && ok; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int type = types[(seed >> 8) % 16];
            const int user =
                type == 1 && (seed >> 4) % 3 == 0 ? 0 : static_cast<int>((seed >> 12) % kKeys) + 1;
            const int value = 50 + static_cast<int>((seed >> 3) % 150);
            int& key = keyValue[user];
            key += type == 6 || type == 7 || type == 8 || type == 10 ? value : -value;
            if ((seed >> 20) % 97 == 0) {
                key += 5; // an anomaly now and then
            }
            q.addBindValue(QString::asprintf("M%03d", static_cast<int>((seed >> 16) % kMachines)));
            q.addBindValue(static_cast<int>(i / 1000));
            q.addBindValue(start + i * span / rows);
            q.addBindValue(type);
            q.addBindValue(value);
            q.addBindValue(static_cast<int>((seed >> 7) % 100));
            q.addBindValue(user);
            q.addBindValue(user == 0 ? 0 : key);
            q.addBindValue(i);
            ok = q.exec();
            if (!ok) {
                std::fprintf(stderr, "%s\n", q.lastError().text().toStdString().c_str());
            }
        }
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

// The query with its values written in, for the shell.
inline std::string Literal(const ReportSql& sql) {
    QString text;
    size_t p = 0;
    for (QChar c : sql.text) {
        if (c == QLatin1Char('?') && p < sql.params.size()) {
            const QVariant& v = sql.params[p++];
            if (v.typeId() == QMetaType::QString) {
                text += QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
                        QLatin1Char('\'');
            } else {
                text += v.toString();
            }
        } else {
            text += c;
        }
    }
    return text.toStdString();
}

// Runs a list report, counting the lines it makes as they come.
inline size_t Count(bool (*run)(CAuditDatabase&, const CriteriaBlock&, const ReportLineSink&),
                    CAuditDatabase& db, const CriteriaBlock& criteria) {
    size_t lines = 0;
    run(db, criteria, [&lines](ResultLine&&) { ++lines; });
    return lines;
}

} // namespace bench
