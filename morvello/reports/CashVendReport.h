#pragma once
// Cash sales (report 6): every cash sale (type 1) in the period at the chosen machine or
// location.
#include <optional>
#include <vector>

#include "morvello/reports/ReportSql.h"
#include "morvello/reports/ResultFile.h"

namespace morvello {

// Result line fields: time, machine, value, index.
constexpr int kCashVendFields = 4;

// In time and index order, so that a run's result file is the same from run to run (the list
// sorts the rows afterwards).
ReportSql CashVendSql(const CriteriaBlock& criteria, const ReportBounds& bounds);

std::optional<std::vector<ResultLine>> RunCashVendReport(CAuditDatabase& database,
                                                         const CriteriaBlock& criteria);
// The same rows given one by one as they are made; false when the database failed.
bool RunCashVendReport(CAuditDatabase& database, const CriteriaBlock& criteria, const ReportLineSink& sink);

} // namespace morvello
