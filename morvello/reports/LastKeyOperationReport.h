#pragma once
// Last operations per key (report 2): every operation of one credit key in the period, in time
// order, followed from operation to operation.
#include <optional>
#include <vector>

#include "morvello/database/OperationType.h"
#include "morvello/reports/ReportSql.h"
#include "morvello/reports/ResultFile.h"

namespace morvello {

// Result line fields: time, machine, type, value, key value, index.
constexpr int kLastKeyOperationFields = 6;

// The operations of the key UserCode in the period (with UseLocation only at the location's
// machines), by time and index.
ReportSql LastKeyOperationSql(const CriteriaBlock& criteria, const ReportBounds& bounds);

std::optional<std::vector<ResultLine>> RunLastKeyOperationReport(CAuditDatabase& database,
                                                                 const CriteriaBlock& criteria);
// The same rows given one by one as they are made; false when the database failed.
bool RunLastKeyOperationReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                               const ReportLineSink& sink);

// The running figures of the listed operations. A row whose value before the operation differs
// from the key value after the previous row is marked, with the difference.
class LastKeyFigures : public KeyOperationTally {
public:
    // Adds one listed operation; returns its difference (0: not marked).
    int Add(int type, int value, int keyValue);

    int rows = 0;
    int initialCredit = 0;
    int finalCredit = 0;
    int balance = 0;

private:
    bool m_hasPrevious = false;
    int m_lastKeyValue = 0;
};

} // namespace morvello
