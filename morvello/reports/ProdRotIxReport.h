#pragma once
// Product rotation index (report 3): for each selection 0 to 99, the sales per day at the
// location, or at one machine, over the product's expected life. An index of 1 or more is
// good (green), below 1 poor (red).
#include <array>
#include <ctime>
#include <optional>
#include <string>

#include "morvello/reports/ReportSql.h"

namespace morvello {

constexpr int kSelections = 100;
constexpr int kRotationPages = 10;
constexpr int kBarsPerPage = 10;
using RotationValues = std::array<double, kSelections>;

// The calendar days of the period: from the local date of time1 to that of time2, both
// counted (at least 1), so a day of 23 or 25 hours counts as one day.
int PeriodDays(std::time_t time1, std::time_t time2);

// The index of count sales over days with an expected life in products per day (kept with two
// decimals): cut, not rounded, to two decimals. A life of 0 (or below) gives 0.
double RotationIndex(long long count, int days, double expectedLife);
bool IsGoodRotation(double index);

// The sales (types 1 to 4) of the selections 0 to 99 in the period at the machine, or else at
// the location's machines, with their machine and time for the location filter.
ReportSql ProdRotIxSql(const CriteriaBlock& criteria, const ReportBounds& bounds);

// The indexes of a run; nothing when the database failed.
std::optional<RotationValues> RunProdRotIxReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                                                 const std::array<double, kSelections>& expectedLife);

// Section "Value" (Value00 to Value99, "%g") and section "Page" (PageNo) of the result file.
bool WriteRotationValues(const std::string& path, const RotationValues& values);
RotationValues ReadRotationValues(const std::string& path);
bool WriteRotationPage(const std::string& path, int page);
// The page last shown; 1 when missing or outside 1 to 10.
int ReadRotationPage(const std::string& path);

} // namespace morvello
