#include "morvello/reports/KeyCreditCheckReport.h"

#include <climits>

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/OperationType.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"

namespace morvello {

namespace {

// The previous key value of a key's first operation; stored in the result file as it is.
constexpr int kNoPrevious = INT_MAX;

// An integer field as the reports read it (VariantToLong): null and any other kind count as 0.
QString IntegerOrZero(const char* column) {
    return QStringLiteral("CASE typeof(\"%1\") WHEN 'integer' THEN \"%1\" ELSE 0 END").arg(QLatin1String(column));
}

// Without the location filter the engine compares every operation with the previous one of its
// key (LAG over the key's operations by time and index) and returns only the listed ones: the
// millions of unlisted operations never reach the program. The key value of a type-10
// operation counts negated; "Tipo" 6, 7, 8 and 10 are the credit operations
// (IsCreditOperationType).
QString KeyCreditCheckWindowSql(int badCreditGrow) {
    const QString anomaly = badCreditGrow == 1
                                ? QStringLiteral("k > p AND t NOT IN (6, 7, 8, 10)")
                                : QStringLiteral("k <> CASE WHEN t IN (6, 7, 8, 10) THEN p + v ELSE p - v END");
    return QStringLiteral(
               "SELECT u, o, t, v, p, k, i FROM ("
               "SELECT u, o, t, v, k, i, LAG(k) OVER (PARTITION BY u ORDER BY o, i) AS p FROM ("
               "SELECT \"Utente\" AS u, \"Ora Operazione\" AS o, \"Indice\" AS i, t, v, "
               "CASE WHEN t = 10 THEN -kv ELSE kv END AS k FROM ("
               "SELECT \"Utente\", \"Ora Operazione\", \"Indice\", %1 AS t, %2 AS v, %3 AS kv "
               "FROM Audit WHERE \"Utente\" <> 0))) WHERE p IS NOT NULL AND %4 ORDER BY u, o, i")
        .arg(IntegerOrZero("Tipo"), IntegerOrZero("Valore"), IntegerOrZero("Valore chiave"), anomaly);
}

} // namespace

ReportSql KeyCreditCheckSql(const CriteriaBlock& criteria) {
    ReportSql sql;
    if (criteria.useLocation != 1) {
        sql.text = KeyCreditCheckWindowSql(criteria.badCreditGrow);
        return sql;
    }
    // With the location every operation is read: the filter in memory decides which of them
    // follow one another. The machine is only needed by the filter.
    sql.text = QStringLiteral("SELECT \"Utente\", \"Macchina\", \"Valore chiave\", \"Valore\", \"Tipo\", "
                              "\"Ora Operazione\", \"Indice\" FROM Audit WHERE \"Utente\" <> 0");
    AppendLocationMachines(sql, criteria.location);
    sql.text += QStringLiteral(" ORDER BY \"Utente\", \"Ora Operazione\", \"Indice\"");
    return sql;
}

bool IsAnomalousCredit(int badCreditGrow, bool hasPrevious, int previous, int type, int value, int keyValue) {
    if (!hasPrevious) {
        return false;
    }
    const bool credit = IsCreditOperationType(type);
    if (badCreditGrow == 1) {
        return keyValue > previous && !credit;
    }
    const long long expected =
        credit ? static_cast<long long>(previous) + value : static_cast<long long>(previous) - value;
    return keyValue != expected;
}

bool RunKeyCreditCheckReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                             const ReportLineSink& sink) {
    if (criteria.useLocation != 1) {
        // The engine gives the listed operations only: user, time, type, value, previous key
        // value, key value, index.
        return ReadReportRows(database, KeyCreditCheckSql(criteria), criteria,
                              [&](const AuditRecordset& rs, const LocationFilter&) {
                                  sink(ResultLine{Dec(VariantToLong(rs.GetFieldValue(1))),
                                                  FieldText(rs.GetFieldValue(0)),
                                                  Dec(VariantToLong(rs.GetFieldValue(2))),
                                                  Dec(VariantToLong(rs.GetFieldValue(3))),
                                                  Dec(VariantToLong(rs.GetFieldValue(4))),
                                                  Dec(VariantToLong(rs.GetFieldValue(5))),
                                                  Dec(VariantToLong(rs.GetFieldValue(6)))});
                              });
    }
    std::string user;
    QVariant userValue;
    bool first = true;
    bool hasPrevious = false;
    int previous = kNoPrevious;
    const bool ok = ReadReportRows(
        database, KeyCreditCheckSql(criteria), criteria,
        [&](const AuditRecordset& rs, const LocationFilter& filter) {
            QVariant rowUser = rs.GetFieldValue(0);
            if (first || rowUser != userValue) {
                user = FieldText(rowUser);
                userValue = std::move(rowUser);
                first = false;
                hasPrevious = false;
                previous = kNoPrevious;
            }
            const std::string machine = VariantToText(rs.GetFieldValue(1));
            int keyValue = static_cast<int>(VariantToLong(rs.GetFieldValue(2)));
            const int value = static_cast<int>(VariantToLong(rs.GetFieldValue(3)));
            const int type = static_cast<int>(VariantToLong(rs.GetFieldValue(4)));
            const int time = static_cast<int>(VariantToLong(rs.GetFieldValue(5)));
            const int index = static_cast<int>(VariantToLong(rs.GetFieldValue(6)));
            if (type == 10) {
                keyValue = -keyValue;
            }
            if (!filter.IsMachineInLocation(machine, time)) {
                return;
            }
            if (IsAnomalousCredit(criteria.badCreditGrow, hasPrevious, previous, type, value, keyValue)) {
                sink(ResultLine{Dec(time), user, Dec(type), Dec(value), Dec(previous), Dec(keyValue),
                                Dec(index)});
            }
            previous = keyValue;
            hasPrevious = true;
        });
    return ok;
}

std::optional<std::vector<ResultLine>> RunKeyCreditCheckReport(CAuditDatabase& database,
                                                               const CriteriaBlock& criteria) {
    std::vector<ResultLine> lines;
    if (!RunKeyCreditCheckReport(database, criteria,
                                 [&lines](ResultLine&& line) { lines.push_back(std::move(line)); })) {
        return std::nullopt;
    }
    return lines;
}

} // namespace morvello
