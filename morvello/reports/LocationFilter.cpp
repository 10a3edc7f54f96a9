/*
 * Reads a location's machine assignments into memory and tests operations against them by machine
 * and time. Open must succeed before the filter restricts anything; while it is closed every
 * operation passes.
 */
#include "morvello/reports/LocationFilter.h"

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/RecordValue.h"

namespace morvello {

bool LocationFilter::Open(CAuditDatabase& database, const std::string& location) {
    // Drops the earlier location first, so a failed query leaves the filter closed and not half
    // filled.
    Close();
    auto rs = database.OpenQuery(
        QStringLiteral(
            "SELECT \"Macchina\", \"Data Inizio\", \"Data Fine\" FROM Locazioni WHERE \"Locazione\" = ?"),
        {ToDbText(location)});
    if (!rs) {
        return false;
    }
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Assignment a;
        a.machine = VariantToText(rs->GetFieldValue(0));
        a.start = VariantToLong(rs->GetFieldValue(1));
        a.end = VariantToLong(rs->GetFieldValue(2));
        m_assignments.push_back(std::move(a));
    }
    database.CloseQuery(rs);
    // Set even when no row was found: a location without assignments then rejects every operation.
    m_open = true;
    return true;
}

void LocationFilter::Close() {
    m_open = false;
    m_assignments.clear();
}

bool LocationFilter::IsMachineInLocation(const std::string& machine, long long t) const {
    if (!m_open) {
        return true;
    }
    // A machine may have several assignments to the location; one that covers the time is enough.
    for (const Assignment& a : m_assignments) {
        if (a.machine == machine && a.start <= t && a.end >= t) {
            return true;
        }
    }
    return false;
}

} // namespace morvello
