/*
 * Lists the operations of one credit key in the period and computes running figures over them. The
 * query selects and sorts the rows, and the callback drops those outside the location and sends
 * the rest to a sink or, through the second overload, into a vector. LastKeyFigures is fed
 * separately, one listed operation at a time and in the listed order, because each step is
 * compared with the one before.
 */
#include "morvello/reports/LastKeyOperationReport.h"

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/OperationType.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"

namespace morvello {

ReportSql LastKeyOperationSql(const CriteriaBlock& criteria, const ReportBounds& bounds) {
    ReportSql sql;
    sql.text =
        QStringLiteral("SELECT \"Ora Operazione\", \"Tipo\", \"Valore\", \"Valore chiave\", \"Macchina\", "
                       "\"Indice\" FROM Audit WHERE \"Utente\" = ? AND \"Ora Operazione\" BETWEEN ? AND ?");
    // The values follow the order of the question marks. This assignment replaces the whole list,
    // so it must come before the location condition is appended.
    sql.params = {CodeValue(criteria.userCode), bounds.lower, bounds.upper};
    if (criteria.useLocation == 1) {
        AppendLocationMachines(sql, criteria.location);
    }
    sql.text += QStringLiteral(" ORDER BY \"Ora Operazione\", \"Indice\"");
    return sql;
}

bool RunLastKeyOperationReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                               const ReportLineSink& sink) {
    const bool ok = ReadReportRows(
        database, LastKeyOperationSql(criteria, BoundsOf(criteria)), {0, 5}, criteria,
        [&](const AuditRecordset& rs, const LocationFilter& filter) {
            const int time = static_cast<int>(rs.GetLong(0));
            const int type = static_cast<int>(rs.GetLong(1));
            const int value = static_cast<int>(rs.GetLong(2));
            int keyValue = static_cast<int>(rs.GetLong(3));
            std::string machine = rs.GetText(4);
            const int index = static_cast<int>(rs.GetLong(5));
            if (type == 10) {
                keyValue = -keyValue;
            }
            // Tested before the machine text is moved into the result line.
            if (!filter.IsMachineInLocation(machine, time)) {
                return;
            }
            sink(MakeLine(Dec(time), std::move(machine), Dec(type), Dec(value), Dec(keyValue), Dec(index)));
        });
    return ok;
}

std::optional<std::vector<ResultLine>> RunLastKeyOperationReport(CAuditDatabase& database,
                                                                 const CriteriaBlock& criteria) {
    std::vector<ResultLine> lines;
    if (!RunLastKeyOperationReport(database, criteria,
                                   [&lines](ResultLine&& line) { lines.push_back(std::move(line)); })) {
        return std::nullopt;
    }
    return lines;
}

// Works back to the credit before the operation and compares it with the credit the previous row
// left. Example: the last row left 500, then a non-credit operation of 100 leaves 350; before is
// 450, so the difference is 50 and balance grows by 50. A first row has nothing to compare with
// and gives 0.
int LastKeyFigures::Add(int type, int value, int keyValue) {
    const int before = IsCreditOperationType(type) ? keyValue - value : keyValue + value;
    const int difference = m_hasPrevious && before != m_lastKeyValue ? m_lastKeyValue - before : 0;
    // Qualified because this Add hides the one of the base class; without the qualifier the call
    // would not reach it.
    KeyOperationTally::Add(type, value);
    if (rows == 0) {
        initialCredit = before;
    }
    ++rows;
    m_lastKeyValue = keyValue;
    m_hasPrevious = true;
    finalCredit = keyValue;
    // Differences are summed with their sign, so a later opposite one can bring balance back to 0
    // although rows were marked.
    balance += difference;
    return difference;
}

} // namespace morvello
