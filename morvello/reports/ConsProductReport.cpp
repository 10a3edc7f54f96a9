/*
 * Counts the operations of types 1 to 4 by hour of the day or by weekday, and stores the counts in
 * an ini file. The run picks a bar for each row from its time, counts every part on its own and
 * adds the parts up once the read has succeeded. Writing and reading share the section name and
 * ValueKey, so a change to the keys must serve both.
 */
#include "morvello/reports/ConsProductReport.h"

#include <cstdio>
#include <cstdlib>

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"
#include "platform/core/IniFile.h"

namespace morvello {

namespace {

constexpr long long kDay = 86400;

// Rounds down where C++ division rounds towards zero: -1 divided by 86400 gives -1 and not 0, so a
// time before 1970 falls in the day it belongs to.
long long FloorDiv(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::string ValueKey(int i) {
    char key[16];
    std::snprintf(key, sizeof key, "Value%02d", i);
    return key;
}

} // namespace

int ConsumptionBarCount(int period) {
    return period == 0 ? kHourBars : kWeekdayBars;
}

int DeviceHour(long long seconds) {
    // The seconds into the day divided by 3600, so 0 to 23: 90000 is 3600 seconds into its day and
    // gives 1, and -1 gives 23.
    return static_cast<int>((seconds - FloorDiv(seconds, kDay) * kDay) / 3600);
}

int DeviceWeekday(long long seconds) {
    // 1 January 1970 was a Thursday.
    const long long day = FloorDiv(seconds, kDay);
    // Sunday is 0, so day 0 gives 4. The second remainder keeps days before 1970 in range: day -5
    // gives -1, then 6, a Saturday.
    return static_cast<int>(((day + 4) % 7 + 7) % 7);
}

ReportSql ConsProductSql(const CriteriaBlock& criteria, const ReportBounds& bounds) {
    ReportSql sql;
    sql.text = QStringLiteral("SELECT \"Macchina\", \"Ora Operazione\", \"Tipo\" FROM Audit "
                              "WHERE \"Ora Operazione\" BETWEEN ? AND ?");
    sql.params = {bounds.lower, bounds.upper};
    if (criteria.useProduct == 1) {
        sql.text += QStringLiteral(" AND \"Selezione\" = ?");
        sql.params.emplace_back(CodeValue(criteria.product));
    }
    AppendMachineOrLocation(sql, criteria, true);
    return sql;
}

std::optional<ConsumptionValues> RunConsProductReport(CAuditDatabase& database,
                                                      const CriteriaBlock& criteria) {
    const bool hourly = ConsumptionBarCount(criteria.period) == kHourBars;
    // Counted in parts side by side, each part on its own counts.
    std::array<std::array<long long, kHourBars>, kMaxReportParts> partCounts{};
    const bool ok =
        ReadReportRowsInParts(database, ConsProductSql(criteria, BoundsOf(criteria)), criteria,
                              [&](int part, const AuditRecordset& rs, const LocationFilter& filter) {
                                  const long long time = rs.GetLong(1);
                                  // The machine's text is read only when the filter is open;
                                  // otherwise the row counts without it.
                                  if (filter.IsOpen() && !filter.IsMachineInLocation(rs.GetText(0), time)) {
                                      return;
                                  }
                                  const long type = rs.GetLong(2);
                                  if (type >= 1 && type <= 4) {
                                      // A weekday run uses only the first seven entries; the
                                      // others stay 0.
                                      ++partCounts[part][hourly ? DeviceHour(time) : DeviceWeekday(time)];
                                  }
                              });
    if (!ok) {
        return std::nullopt;
    }
    ConsumptionValues values{};
    for (const auto& part : partCounts) {
        for (int i = 0; i < kHourBars; ++i) {
            values[i] += static_cast<double>(part[i]);
        }
    }
    return values;
}

bool WriteConsumptionValues(const std::string& path, const ConsumptionValues& values) {
    platform::IniFile ini(path);
    // Every entry is written, even after a weekday run, so the zeros replace what an earlier
    // hourly run left under the later keys.
    for (int i = 0; i < kHourBars; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f", values[i]);
        ini.Set("Value", ValueKey(i), text);
    }
    return ini.Save();
}

ConsumptionValues ReadConsumptionValues(const std::string& path, int count) {
    ConsumptionValues values{};
    const platform::IniFile ini(path);
    // A count above kHourBars is cut to the array's size. Entries from count on stay 0, and a
    // missing key reads as 0.
    for (int i = 0; i < count && i < kHourBars; ++i) {
        values[i] = std::atof(ini.GetString("Value", ValueKey(i), "0", 32).c_str());
    }
    return values;
}

} // namespace morvello
