#pragma once
// Residual key credit (report 1): per credit key that operated at the location in the period,
// its credit before the first and after the last operation there, its sales and its sold and
// loaded totals.
#include <optional>
#include <vector>

#include "morvello/reports/ReportSql.h"
#include "morvello/reports/ResultFile.h"

namespace morvello {

// Result line fields: user code, last time, initial credit, residual credit, sales, sold, sold
// with free credit, loaded, loaded with free credit, last index.
constexpr int kResidueKeyFields = 10;

// Every operation of the keys in range (user code 0 only when a range includes it), in the
// period, at the machines Locazioni lists for the location; by key, time and index.
ReportSql ResidueKeySql(const CriteriaBlock& criteria, const ReportBounds& bounds);

// The rows of the report; nothing when the database failed.
std::optional<std::vector<ResultLine>> RunResidueKeyReport(CAuditDatabase& database,
                                                           const CriteriaBlock& criteria);
// The same rows given one by one as they are made; false when the database failed.
bool RunResidueKeyReport(CAuditDatabase& database, const CriteriaBlock& criteria, const ReportLineSink& sink);

} // namespace morvello
