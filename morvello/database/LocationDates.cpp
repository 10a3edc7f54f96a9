/*
 * Converts between day/month/year text and 32-bit time values in the local time zone, and checks
 * machine codes. Both day limits go through LocalTime, so they share its carrying of overflowing
 * dates and its 0 for failure.
 */
#include "morvello/database/LocationDates.h"

#include <cstdio>
#include <ctime>

namespace morvello {

namespace {

std::uint32_t LocalTime(int day, int month, int year, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_mday = day;
    parts.tm_mon = month - 1;
    parts.tm_year = year - 1900;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value has mktime work out whether summer time holds on that date.
    parts.tm_isdst = -1;
    const std::time_t t = std::mktime(&parts);
    // mktime's failure value of -1, like a time before 1970, becomes 0.
    return t < 0 ? 0u : static_cast<std::uint32_t>(t);
}

} // namespace

bool ParseLocationDate(std::string_view text, int& day, int& month, int& year) {
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%d/%d/%d", &day, &month, &year) != 3) {
        return false;
    }
    // The three outputs are already overwritten when the year is refused.
    return year >= 2000 && year <= 2037;
}

std::uint32_t LocalDayStart(int day, int month, int year) {
    return LocalTime(day, month, year, 0, 0, 0);
}

std::uint32_t LocalDayEnd(int day, int month, int year) {
    return LocalTime(day, month, year, 23, 59, 59);
}

std::string FormatLocalDate(std::uint32_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm parts{};
    char text[32] = "";
    if (::localtime_r(&t, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%d/%m/%Y", &parts);
    }
    return text;
}

MachineCodeCheck CheckMachineCode(std::string_view code) {
    if (code.empty()) {
        return MachineCodeCheck::Empty;
    }
    for (char c : code) {
        if (c < '0' || c > '9') {
            return MachineCodeCheck::NotDigits;
        }
    }
    return MachineCodeCheck::Ok;
}

} // namespace morvello
