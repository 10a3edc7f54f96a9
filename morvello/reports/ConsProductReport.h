#pragma once
// Product consumption (report 5): the sales of the location's machines, or of one machine, in
// the period, counted per hour of the device clock's day (24 bars) or per day of its week (7
// bars, Sunday first).
#include <array>
#include <optional>
#include <string>

#include "morvello/reports/ReportSql.h"

namespace morvello {

constexpr int kHourBars = 24;
constexpr int kWeekdayBars = 7;
using ConsumptionValues = std::array<double, kHourBars>;

// 24 bars for Period 0, 7 for any other value.
int ConsumptionBarCount(int period);

// The hour (0 to 23) and the day of the week (0 Sunday to 6) of a device-clock time, taken as
// it stands (no time zone).
int DeviceHour(long long seconds);
int DeviceWeekday(long long seconds);

// The operations in the period (with UseProduct of that selection) at the machine, or else at
// the location's machines.
ReportSql ConsProductSql(const CriteriaBlock& criteria, const ReportBounds& bounds);

// The bar values of a run (sales types 1 to 4); nothing when the database failed.
std::optional<ConsumptionValues> RunConsProductReport(CAuditDatabase& database,
                                                      const CriteriaBlock& criteria);

// Section "Value" of the result file: keys Value00 to Value23, all written. The counts are
// written as whole numbers (any count reads back exactly). False when it cannot be written.
bool WriteConsumptionValues(const std::string& path, const ConsumptionValues& values);
// Reads the first count values; missing keys or file give 0.
ConsumptionValues ReadConsumptionValues(const std::string& path, int count);

} // namespace morvello
