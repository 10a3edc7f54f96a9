/*
 * Walks the operations of the credit keys in key, time and index order and reports those whose
 * credit does not fit the operation before. The query supplies the order, the row callback carries
 * the previous key value from row to row, and IsAnomalousCredit decides on each row. Lines go to a
 * sink as they are found; the second overload collects them in a vector. The walk depends on the
 * sort order, since a key's rows must arrive together and oldest first.
 */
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

} // namespace

// NULL stands in for the machine when no location is asked for, so the column positions read by
// the callback stay the same. The location condition extends the WHERE clause and therefore has to
// be added before ORDER BY.
ReportSql KeyCreditCheckSql(const CriteriaBlock& criteria) {
    ReportSql sql;
    // The machine is only needed by the location filter.
    sql.text =
        QStringLiteral("SELECT \"Utente\", %1, \"Valore chiave\", \"Valore\", \"Tipo\", \"Ora Operazione\", "
                       "\"Indice\" FROM Audit WHERE \"Utente\" <> 0")
            .arg(criteria.useLocation == 1 ? QStringLiteral("\"Macchina\"") : QStringLiteral("NULL"));
    if (criteria.useLocation == 1) {
        AppendLocationMachines(sql, criteria.location);
    }
    sql.text += QStringLiteral(" ORDER BY \"Utente\", \"Ora Operazione\", \"Indice\"");
    return sql;
}

// Example with previous 500 and a non-credit operation of value 100: the expected credit is 400. A
// key value of 450 is reported in the exact mode, but not with badCreditGrow 1, because it did not
// rise above 500.
bool IsAnomalousCredit(int badCreditGrow, bool hasPrevious, int previous, int type, int value, int keyValue) {
    if (!hasPrevious) {
        return false;
    }
    const bool credit = IsCreditOperationType(type);
    if (badCreditGrow == 1) {
        return keyValue > previous && !credit;
    }
    // Widened to long long so that adding or subtracting two large int values cannot overflow.
    const long long expected =
        credit ? static_cast<long long>(previous) + value : static_cast<long long>(previous) - value;
    return keyValue != expected;
}

bool RunKeyCreditCheckReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                             const ReportLineSink& sink) {
    std::string user;
    QVariant userValue;
    bool first = true;
    bool hasPrevious = false;
    int previous = kNoPrevious;
    // The positions 0, 5 and 6 are those of the ORDER BY columns in the SELECT list; keep them in
    // step with the query.
    const bool ok = ReadReportRows(
        database, KeyCreditCheckSql(criteria), {0, 5, 6}, criteria,
        [&](const AuditRecordset& rs, const LocationFilter& filter) {
            QVariant rowUser = rs.GetFieldValue(0);
            // A new key starts without a previous value, so credits of two keys are never
            // compared. The first flag forces this branch on the first row, while userValue is
            // still unset. The text is made before the move, which gives up rowUser.
            if (first || rowUser != userValue) {
                user = FieldText(rowUser);
                userValue = std::move(rowUser);
                first = false;
                hasPrevious = false;
                previous = kNoPrevious;
            }
            const std::string machine = filter.IsOpen() ? rs.GetText(1) : std::string();
            int keyValue = static_cast<int>(rs.GetLong(2));
            const int value = static_cast<int>(rs.GetLong(3));
            const int type = static_cast<int>(rs.GetLong(4));
            const int time = static_cast<int>(rs.GetLong(5));
            const int index = static_cast<int>(rs.GetLong(6));
            // The sign is turned before the comparison, so the negated value is also what the next
            // row sees as previous: a stored 250 counts as -250.
            if (type == 10) {
                keyValue = -keyValue;
            }
            // A row left out here does not update previous, so the next kept row of the key is
            // compared with the last kept one.
            if (!filter.IsMachineInLocation(machine, time)) {
                return;
            }
            if (IsAnomalousCredit(criteria.badCreditGrow, hasPrevious, previous, type, value, keyValue)) {
                sink(MakeLine(Dec(time), user, Dec(type), Dec(value), Dec(previous), Dec(keyValue),
                              Dec(index)));
            }
            previous = keyValue;
            hasPrevious = true;
        });
    return ok;
}

// Lines collected before a database failure are dropped, so a caller never gets a partial list.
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
