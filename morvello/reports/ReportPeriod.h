#pragma once
// Times of the report criteria. The criteria keep calendar time values of local dates; the
// database keeps operation times as device-clock seconds since 1970 (the clock's own date and
// time, no time zone), so a period is compared in wall-clock seconds.
#include <ctime>

namespace morvello {

// The local calendar date and time of t, counted as seconds since 1970-01-01 00:00.
long long WallClockSeconds(std::time_t t);

// The time values of 00:00:00 and 23:59:59 local time of a date (daylight saving decided by the
// platform).
std::time_t LocalDayStartTime(int year, int month, int day);
std::time_t LocalDayEndTime(int year, int month, int day);

// The local date of a time value.
void LocalDate(std::time_t t, int& year, int& month, int& day);

} // namespace morvello
