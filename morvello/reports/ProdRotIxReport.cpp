/*
 * Counts the sales of each selection in the period and turns the counts into rotation indexes,
 * which are kept in a result file together with the page last shown. A run reads the rows in
 * parts, adds the parts up and divides by the calendar days and the expected life. The write
 * functions open the existing file before changing it, so values and page can be saved
 * independently.
 */
#include "morvello/reports/ProdRotIxReport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "morvello/database/AuditRecordset.h"
#include "morvello/database/RecordValue.h"
#include "morvello/reports/LocationFilter.h"
#include "morvello/reports/ReportPeriod.h"
#include "platform/core/IniFile.h"

namespace morvello {

namespace {

// Two digits at least, so selection 7 gives "Value07"; the writer and the reader must both use
// this key.
std::string ValueKey(int i) {
    char key[16];
    std::snprintf(key, sizeof key, "Value%02d", i);
    return key;
}

// Days since 1970-01-01 of a civil date.
long long DaysFromCivil(int y, int m, int d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the shifted year. For 1970-01-01 the year becomes 1969, era 4, day of era 135080, and 4 *
    // 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

} // namespace

int PeriodDays(std::time_t time1, std::time_t time2) {
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    LocalDate(time1, y1, m1, d1);
    LocalDate(time2, y2, m2, d2);
    // The + 1 counts both end days: 1 to 31 March gives 31, and two times on one day give 1. An
    // end date before the start is raised to 1.
    const long long days = DaysFromCivil(y2, m2, d2) - DaysFromCivil(y1, m1, d1) + 1;
    return days < 1 ? 1 : static_cast<int>(days);
}

double RotationIndex(long long count, int days, double expectedLife) {
    // The life in hundredths, and the index in hundredths, in whole numbers: a life such as
    // 1.10 is not exact in binary, and cutting a product just below 100 would show 0.99.
    const long long lifeHundredths = std::llround(expectedLife * 100.0);
    if (lifeHundredths <= 0 || days <= 0) {
        return 0.0;
    }
    // The factor 10000 is 100 for the life in hundredths times 100 for the result. Example: 50
    // sales in 30 days with a life of 2.00 give 500000 / 6000 = 83, so 0.83; 33 sales with a life
    // of 1.10 give exactly 100, so 1.00.
    const long long hundredths = count * 10000 / (static_cast<long long>(days) * lifeHundredths);
    return static_cast<double>(hundredths) / 100.0;
}

bool IsGoodRotation(double index) {
    // The comparison is exact because RotationIndex yields 1.0 from 100 hundredths; an index cut
    // to 0.99 stays poor.
    return index >= 1.0;
}

ReportSql ProdRotIxSql(const CriteriaBlock& criteria, const ReportBounds& bounds) {
    ReportSql sql;
    sql.text = QStringLiteral("SELECT \"Selezione\", \"Macchina\", \"Ora Operazione\" FROM Audit "
                              "WHERE \"Tipo\" BETWEEN 1 AND 4 AND \"Selezione\" BETWEEN 0 AND 99 "
                              "AND \"Ora Operazione\" BETWEEN ? AND ?");
    sql.params = {bounds.lower, bounds.upper};
    AppendMachineOrLocation(sql, criteria, true);
    return sql;
}

std::optional<RotationValues> RunProdRotIxReport(CAuditDatabase& database, const CriteriaBlock& criteria,
                                                 const std::array<double, kSelections>& expectedLife) {
    // Counted in parts side by side, each part on its own counts.
    std::array<std::array<long long, kSelections>, kMaxReportParts> partCounts{};
    const bool ok = ReadReportRowsInParts(
        database, ProdRotIxSql(criteria, BoundsOf(criteria)), criteria,
        [&](int part, const AuditRecordset& rs, const LocationFilter& filter) {
            const long selection = rs.GetLong(0);
            // The selection indexes an array below, so the range is checked here as well as in the
            // query.
            if (selection < 0 || selection >= kSelections) {
                return;
            }
            // Machine and time are read only when a location filter is open.
            if (!filter.IsOpen() || filter.IsMachineInLocation(rs.GetText(1), rs.GetLong(2))) {
                ++partCounts[part][selection];
            }
        });
    if (!ok) {
        return std::nullopt;
    }
    std::array<long long, kSelections> counts{};
    for (const auto& part : partCounts) {
        for (int s = 0; s < kSelections; ++s) {
            counts[s] += part[s];
        }
    }
    const int days = PeriodDays(criteria.time1, criteria.time2);
    RotationValues values{};
    for (int s = 0; s < kSelections; ++s) {
        values[s] = RotationIndex(counts[s], days, expectedLife[s]);
    }
    return values;
}

bool WriteRotationValues(const std::string& path, const RotationValues& values) {
    platform::IniFile ini(path);
    for (int i = 0; i < kSelections; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", values[i]);
        ini.Set("Value", ValueKey(i), text);
    }
    return ini.Save();
}

RotationValues ReadRotationValues(const std::string& path) {
    RotationValues values{};
    const platform::IniFile ini(path);
    for (int i = 0; i < kSelections; ++i) {
        // A missing key reads as "0", so a missing file gives an index of 0 for each selection.
        values[i] = std::atof(ini.GetString("Value", ValueKey(i), "0", 32).c_str());
    }
    return values;
}

bool WriteRotationPage(const std::string& path, int page) {
    platform::IniFile ini(path);
    ini.SetInt("Page", "PageNo", page);
    return ini.Save();
}

int ReadRotationPage(const std::string& path) {
    const int page = platform::IniFile(path).GetInt("Page", "PageNo", 1);
    // Guards against a page number in the file that has no page to show.
    return page >= 1 && page <= kRotationPages ? page : 1;
}

} // namespace morvello
