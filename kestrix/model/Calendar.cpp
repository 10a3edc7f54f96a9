/*
 * Turns calendar dates and times into plain counts of days and seconds, so that moments can be
 * subtracted. Everything rests on DaysSince1970, which adds up whole years, then whole months,
 * then days; the seconds functions multiply that by 86400 and add the time of day. The current
 * time goes through the same sum from its local fields, so both sides of a difference are local
 * clock readings.
 */
#include "kestrix/model/Calendar.h"

#include <ctime>

namespace kestrix {

namespace {
constexpr int DaysInMonthTable[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t Seconds(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
    return DaysSince1970(year, month, day) * 86400u + hour * 3600u + minute * 60u + second;
}
} // namespace

int DaysInMonth(int month, int year) {
    if (month < 1 || month > 12)
        return 0;
    return DaysInMonthTable[month] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// 1972-03-01 gives 0 days, plus 365 + 365 for the years, plus 31 + 29 for the months: 790.
uint32_t DaysSince1970(uint16_t year, uint8_t month, uint8_t day) {
    if (year < 1970)
        year = 1970;
    // Day 1 adds nothing, and day 0 counts as day 1 instead of wrapping below zero.
    uint32_t days = day > 0 ? day - 1u : 0u;
    for (int y = 1970; y < year; ++y)
        days += IsLeapYear(y) ? 366 : 365;
    for (int m = 1; m < month && m <= 12; ++m)
        days += static_cast<uint32_t>(DaysInMonth(m, year));
    return days;
}

uint32_t SecondsNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return Seconds(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                   static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
                   static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec));
}

uint32_t SecondsSince(uint16_t year, uint8_t month, uint8_t day) {
    return SecondsNow() - DaysSince1970(year, month, day) * 86400u;
}

int32_t SecondsBetween(uint16_t year1, uint8_t month1, uint8_t day1, uint8_t hour1, uint8_t minute1,
                       uint8_t second1, uint16_t year2, uint8_t month2, uint8_t day2, uint8_t hour2,
                       uint8_t minute2, uint8_t second2) {
    const uint32_t first = Seconds(year1, month1, day1, hour1, minute1, second1);
    const uint32_t second = Seconds(year2, month2, day2, hour2, minute2, second2);
    // The unsigned difference wraps and the cast restores its sign: 0 - 60 becomes -60.
    return static_cast<int32_t>(first - second);
}

} // namespace kestrix
