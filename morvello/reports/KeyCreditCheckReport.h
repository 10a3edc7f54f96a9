#pragma once
// Key credit check (report 4): walks every credit key's whole history and lists the operations
// at which the key's stored credit does not follow from the previous operation.
#include <optional>
#include <vector>

#include "morvello/reports/ReportSql.h"
#include "morvello/reports/ResultFile.h"

namespace morvello {

// Result line fields: time, user code, type, value, previous key value, key value, index.
constexpr int kKeyCreditCheckFields = 7;

// Every operation of every key but 0 (with UseLocation only at the location's machines), by
// key, time and index; no period.
ReportSql KeyCreditCheckSql(const CriteriaBlock& criteria);

// Whether an operation is reported. BadCreditGrow 1: the credit grew without a credit
// operation; 0: the credit differs from the previous one plus (credit) or minus the value. The
// first operation of a key (no previous) is never reported.
bool IsAnomalousCredit(int badCreditGrow, bool hasPrevious, int previous, int type, int value, int keyValue);

std::optional<std::vector<ResultLine>> RunKeyCreditCheckReport(CAuditDatabase& database,
                                                               const CriteriaBlock& criteria);
// The same rows given one by one as they are made; false when the database failed.
bool RunKeyCreditCheckReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                             const ReportLineSink& sink);

} // namespace morvello
