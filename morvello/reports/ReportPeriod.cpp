/*
 * Converts between time values and local calendar fields using the process's time zone, so the
 * same input can give different results elsewhere.
 */
#include "morvello/reports/ReportPeriod.h"

#include "auditshared/AuditFormat.h"

namespace morvello {

namespace {

// mktime normalises out-of-range fields, so 31 April becomes 1 May; it returns -1 on failure.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace

// One hour ahead of UTC, t = 0 reads as 01:00:00 and gives 3600.
long long WallClockSeconds(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return SecondsBetween(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                          1970, 1, 1, 0, 0, 0);
}

std::time_t LocalDayStartTime(int year, int month, int day) {
    return LocalTime(year, month, day, 0, 0, 0);
}

// Not always 86399 seconds after the day's start, since a clock change shortens or lengthens the
// day.
std::time_t LocalDayEndTime(int year, int month, int day) {
    return LocalTime(year, month, day, 23, 59, 59);
}

void LocalDate(std::time_t t, int& year, int& month, int& day) {
    std::tm tm{};
    localtime_r(&t, &tm);
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
}

} // namespace morvello
