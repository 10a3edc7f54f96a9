#pragma once
// Advanced search (report 7): every operation in the period that matches the chosen machine or
// location, user-code range, selection and operation type.
#include <optional>
#include <vector>

#include "morvello/reports/ReportSql.h"
#include "morvello/reports/ResultFile.h"

namespace morvello {

// Result line fields: time, user code, machine, type, selection, value, key value, index.
constexpr int kAdvancedSearchFields = 8;

ReportSql AdvancedSearchSql(const CriteriaBlock& criteria, const ReportBounds& bounds);

std::optional<std::vector<ResultLine>> RunAdvancedSearchReport(CAuditDatabase& database,
                                                               const CriteriaBlock& criteria);
// The same rows given one by one as they are made; false when the database failed.
bool RunAdvancedSearchReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                             const ReportLineSink& sink);

} // namespace morvello
