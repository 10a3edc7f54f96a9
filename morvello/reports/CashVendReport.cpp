/*
 * Reports the type 1 operations of a period, giving one result line for each row that passes the
 * location filter. CashVendSql builds the query, the sink version of the run hands lines out while
 * the rows are read, and the vector version collects them through that same path.
 */
#include "morvello/reports/CashVendReport.h"

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"

namespace morvello {

ReportSql CashVendSql(const CriteriaBlock& criteria, const ReportBounds& bounds) {
    ReportSql sql;
    sql.text = QStringLiteral("SELECT \"Ora Operazione\", \"Valore\", \"Macchina\", \"Indice\" FROM Audit "
                              "WHERE \"Tipo\" = 1 AND \"Ora Operazione\" BETWEEN ? AND ?");
    sql.params = {bounds.lower, bounds.upper};
    // Appended after the two time bounds are in params, so that any value it binds follows theirs,
    // as its condition follows theirs in the text.
    AppendMachineOrLocation(sql, criteria, false);
    sql.text += QStringLiteral(" ORDER BY \"Ora Operazione\", \"Indice\"");
    return sql;
}

bool RunCashVendReport(CAuditDatabase& database, const CriteriaBlock& criteria, const ReportLineSink& sink) {
    // 0 and 3 are the positions of the time and the index, the ORDER BY columns, in the SELECT
    // list; they change together with the column numbers read below.
    const bool ok = ReadReportRows(database, CashVendSql(criteria, BoundsOf(criteria)), {0, 3}, criteria,
                                   [&](const AuditRecordset& rs, const LocationFilter& filter) {
                                       const int time = static_cast<int>(rs.GetLong(0));
                                       const int value = static_cast<int>(rs.GetLong(1));
                                       std::string machine = rs.GetText(2);
                                       const int index = static_cast<int>(rs.GetLong(3));
                                       if (!filter.IsMachineInLocation(machine, time)) {
                                           return;
                                       }
                                       // The line's field order differs from the SELECT list: the
                                       // machine comes before the value.
                                       sink(MakeLine(Dec(time), std::move(machine), Dec(value), Dec(index)));
                                   });
    return ok;
}

std::optional<std::vector<ResultLine>> RunCashVendReport(CAuditDatabase& database,
                                                         const CriteriaBlock& criteria) {
    std::vector<ResultLine> lines;
    if (!RunCashVendReport(database, criteria,
                           [&lines](ResultLine&& line) { lines.push_back(std::move(line)); })) {
        // A failed read gives no partial list, and an empty vector means that no row matched.
        return std::nullopt;
    }
    return lines;
}

} // namespace morvello
