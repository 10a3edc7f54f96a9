/*
 * Folds the audit operations of each user code into one result line. ResidueKeySql builds a query
 * sorted by user, time and index, and the row callback depends on that order: it gathers the
 * consecutive rows of a user in one KeyFigures and gives its line to the sink when the user
 * changes. The overload that returns a vector only collects what the sink overload gives.
 */
#include "morvello/reports/ResidueKeyReport.h"

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/OperationType.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"

namespace morvello {

namespace {

// The running figures of one user code; the sales and loading totals come from the tally it
// extends. kept stays false until a row has passed the location filter.
struct KeyFigures : KeyOperationTally {
    std::string user;
    int lastTime = 0;
    int initial = 0;
    int residual = 0;
    int lastIndex = 0;
    bool kept = false;

    void Add(int time, int type, int value, int key, int index) {
        // Only the first row fixes the credit before it, by undoing that operation. With a key
        // value of 500 and a value of 200, a credit operation gives 500 - 200 = 300, another type
        // 500 + 200 = 700.
        if (!kept) {
            initial = IsCreditOperationType(type) ? key - value : key + value;
            kept = true;
        }
        // Overwritten by each row, so the last row given decides them; rows out of time order
        // would leave a wrong residual.
        lastTime = time;
        residual = key;
        lastIndex = index;
        KeyOperationTally::Add(type, value);
    }

    ResultLine Line() const {
        // The order must stay that of the ten fields described at kResidueKeyFields.
        return {user,      Dec(lastTime), Dec(initial), Dec(residual),   Dec(sales),
                Dec(sold), Dec(soldFree), Dec(loaded),  Dec(loadedFree), Dec(lastIndex)};
    }
};

} // namespace

ReportSql ResidueKeySql(const CriteriaBlock& criteria, const ReportBounds& bounds) {
    ReportSql sql;
    sql.text =
        QStringLiteral("SELECT \"Utente\", \"Macchina\", \"Ora Operazione\", \"Valore chiave\", \"Valore\", "
                       "\"Tipo\", \"Indice\" FROM Audit WHERE ");
    if (criteria.useUserCode == 1) {
        sql.text += QStringLiteral("\"Utente\" BETWEEN ? AND ?");
        // The codes are bound as integers, and before the period because their marks come first in
        // the text.
        sql.params = {CodeValue(criteria.userCode), CodeValue(criteria.lastUserCode)};
    } else {
        sql.text += QStringLiteral("\"Utente\" <> 0");
    }
    sql.text += QStringLiteral(" AND \"Ora Operazione\" BETWEEN ? AND ?");
    sql.params.emplace_back(bounds.lower);
    sql.params.emplace_back(bounds.upper);
    AppendLocationMachines(sql, criteria.location);
    sql.text += QStringLiteral(" ORDER BY \"Utente\", \"Ora Operazione\", \"Indice\"");
    return sql;
}

bool RunResidueKeyReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                         const ReportLineSink& sink) {
    KeyFigures key;
    bool first = true;
    // 0, 2 and 6 are the places of Utente, Ora Operazione and Indice in the SELECT list; a change
    // to that list or to the ORDER BY must be made here too.
    const bool ok = ReadReportRows(database, ResidueKeySql(criteria, BoundsOf(criteria)), {0, 2, 6}, criteria,
                                   [&](const AuditRecordset& rs, const LocationFilter& filter) {
                                       std::string user = rs.GetText(0);
                                       if (first || user != key.user) {
                                           // A user whose rows were all outside the location has
                                           // nothing kept and gets no line.
                                           if (key.kept) {
                                               sink(key.Line());
                                           }
                                           key = KeyFigures{};
                                           key.user = std::move(user);
                                           first = false;
                                       }
                                       const std::string machine =
                                           filter.IsOpen() ? rs.GetText(1) : std::string();
                                       const int time = static_cast<int>(rs.GetLong(2));
                                       int keyValue = static_cast<int>(rs.GetLong(3));
                                       const int value = static_cast<int>(rs.GetLong(4));
                                       const int type = static_cast<int>(rs.GetLong(5));
                                       const int index = static_cast<int>(rs.GetLong(6));
                                       // The sign is turned before the row is added, so a stored
                                       // 150 enters both the initial and the residual credit as
                                       // -150.
                                       if (type == 10) {
                                           keyValue = -keyValue;
                                       }
                                       if (!filter.IsMachineInLocation(machine, time)) {
                                           return;
                                       }
                                       key.Add(time, type, value, keyValue, index);
                                   });
    // No further row follows the last user to trigger its line. This also runs after a failed
    // read, when the line covers just the rows given until then.
    if (key.kept) {
        sink(key.Line());
    }
    return ok;
}

std::optional<std::vector<ResultLine>> RunResidueKeyReport(CAuditDatabase& database,
                                                           const CriteriaBlock& criteria) {
    std::vector<ResultLine> lines;
    // A failure discards the lines already collected, while a caller with its own sink has
    // received them.
    if (!RunResidueKeyReport(database, criteria,
                             [&lines](ResultLine&& line) { lines.push_back(std::move(line)); })) {
        return std::nullopt;
    }
    return lines;
}

} // namespace morvello
