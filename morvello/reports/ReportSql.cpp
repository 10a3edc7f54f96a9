#include "morvello/reports/ReportSql.h"

#include <cstdlib>

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"
#include "morvello/reports/ReportPeriod.h"

namespace morvello {

ReportBounds BoundsOf(const CriteriaBlock& criteria) {
    return {WallClockSeconds(criteria.time1), WallClockSeconds(criteria.time2)};
}

int CodeValue(const std::string& text) {
    return std::atoi(text.c_str());
}

void AppendLocationMachines(ReportSql& sql, const std::string& location) {
    sql.text +=
        QStringLiteral(" AND \"Macchina\" IN (SELECT \"Macchina\" FROM Locazioni WHERE \"Locazione\" = ?)");
    sql.params.emplace_back(ToDbText(location));
}

void AppendMachineOrLocation(ReportSql& sql, const CriteriaBlock& criteria, bool locationAlways) {
    if (criteria.useMachine == 1) {
        sql.text += QStringLiteral(" AND \"Macchina\" = ?");
        sql.params.emplace_back(ToDbText(criteria.machine));
    } else if (locationAlways || criteria.useLocation == 1) {
        AppendLocationMachines(sql, criteria.location);
    }
}

bool ReadReportRows(CAuditDatabase& database, const ReportSql& sql, const CriteriaBlock& criteria,
                    const ReportRowReader& row) {
    if (!database.Open()) {
        return false;
    }
    database.UseFileSorting();
    LocationFilter filter;
    bool ok = true;
    if (criteria.useLocation == 1) {
        ok = filter.Open(database, criteria.location);
    }
    if (ok) {
        auto rs = database.OpenQuery(sql.text, sql.params);
        if (rs) {
            for (; !rs->IsEOF(); rs->MoveNext()) {
                row(*rs, filter);
            }
            ok = !rs->HasFailed();
            database.CloseQuery(rs);
        } else {
            ok = false;
        }
    }
    filter.Close();
    database.Close();
    return ok;
}

std::string FieldText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return std::to_string(value.toLongLong());
    default:
        return VariantToText(value);
    }
}

std::string Dec(long long value) {
    return std::to_string(value);
}

} // namespace morvello
