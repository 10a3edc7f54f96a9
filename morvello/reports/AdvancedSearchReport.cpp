/*
 * Builds a parameterised query from the search criteria and turns the rows read into result lines
 * for a sink. The conditions are appended one after another, and each adds its values to params at
 * the same step, so the values stay in the order of the question marks. The overload that returns
 * a vector runs the sink version and collects its lines, so both give the same rows.
 */
#include "morvello/reports/AdvancedSearchReport.h"

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"

namespace morvello {

ReportSql AdvancedSearchSql(const CriteriaBlock& criteria, const ReportBounds& bounds) {
    ReportSql sql;
    sql.text = QStringLiteral("SELECT \"Utente\", \"Macchina\", \"Valore chiave\", \"Valore\", \"Tipo\", "
                              "\"Selezione\", \"Ora Operazione\", \"Indice\" FROM Audit "
                              "WHERE \"Ora Operazione\" BETWEEN ? AND ?");
    sql.params = {bounds.lower, bounds.upper};
    AppendMachineOrLocation(sql, criteria, false);
    if (criteria.useUserCode == 1) {
        // BETWEEN includes both ends, so a single user is found by giving the same code as first
        // and last.
        sql.text += QStringLiteral(" AND \"Utente\" BETWEEN ? AND ?");
        sql.params.emplace_back(CodeValue(criteria.userCode));
        sql.params.emplace_back(CodeValue(criteria.lastUserCode));
    }
    if (criteria.useProduct == 1) {
        sql.text += QStringLiteral(" AND \"Selezione\" = ?");
        sql.params.emplace_back(CodeValue(criteria.product));
    }
    if (criteria.useOperType == 1) {
        sql.text += QStringLiteral(" AND \"Tipo\" = ?");
        sql.params.emplace_back(criteria.operType);
    }
    // The index settles the order of operations that share the same time.
    sql.text += QStringLiteral(" ORDER BY \"Ora Operazione\", \"Indice\"");
    return sql;
}

bool RunAdvancedSearchReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                             const ReportLineSink& sink) {
    const bool ok =
        ReadReportRows(database, AdvancedSearchSql(criteria, BoundsOf(criteria)), {6, 7}, criteria,
                       [&](const AuditRecordset& rs, const LocationFilter& filter) {
                           // The column numbers follow the SELECT list in AdvancedSearchSql. A
                           // column moved there must be moved here too, and in the {6, 7} above,
                           // the positions of the two sort columns.
                           std::string user = rs.GetText(0);
                           std::string machine = rs.GetText(1);
                           int keyValue = static_cast<int>(rs.GetLong(2));
                           const int value = static_cast<int>(rs.GetLong(3));
                           const int type = static_cast<int>(rs.GetLong(4));
                           const int selection = static_cast<int>(rs.GetLong(5));
                           const int time = static_cast<int>(rs.GetLong(6));
                           const int index = static_cast<int>(rs.GetLong(7));
                           // A type 10 row is reported with the sign of its key value turned: 250
                           // stored becomes -250 in the line.
                           if (type == 10) {
                               keyValue = -keyValue;
                           }
                           // Tested before the line is made, because the machine's text is moved
                           // into the line below and is no longer usable afterwards.
                           if (!filter.IsMachineInLocation(machine, time)) {
                               return;
                           }
                           sink(MakeLine(Dec(time), std::move(user), std::move(machine), Dec(type),
                                         Dec(selection), Dec(value), Dec(keyValue), Dec(index)));
                       });
    return ok;
}

std::optional<std::vector<ResultLine>> RunAdvancedSearchReport(CAuditDatabase& database,
                                                               const CriteriaBlock& criteria) {
    std::vector<ResultLine> lines;
    if (!RunAdvancedSearchReport(database, criteria,
                                 [&lines](ResultLine&& line) { lines.push_back(std::move(line)); })) {
        // Lines gathered before a failure are dropped, so a caller can tell a failed run (nullopt)
        // from one that matched nothing (an empty vector).
        return std::nullopt;
    }
    return lines;
}

} // namespace morvello
