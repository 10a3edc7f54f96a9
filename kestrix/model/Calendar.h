#pragma once
// Days and seconds counted from 1970-01-01 on the local clock.
#include <cstdint>

namespace kestrix {

// Days of the month (1..12), February of a leap year 29; 0 for another month.
int DaysInMonth(int month, int year);
// Days from 1970-01-01 to the date; years before 1970 count as 1970.
uint32_t DaysSince1970(uint16_t year, uint8_t month, uint8_t day);
// The current local date and time as seconds from 1970-01-01.
uint32_t SecondsNow();
// Seconds elapsed since the start of the given day.
uint32_t SecondsSince(uint16_t year, uint8_t month, uint8_t day);
// The seconds count of the first moment minus that of the second.
int32_t SecondsBetween(uint16_t year1, uint8_t month1, uint8_t day1, uint8_t hour1, uint8_t minute1,
                       uint8_t second1, uint16_t year2, uint8_t month2, uint8_t day2, uint8_t hour2,
                       uint8_t minute2, uint8_t second2);

} // namespace kestrix
