#pragma once
// The dates of location assignments as the location dialog shows and enters them: "%d/%m/%Y"
// text of local dates, a period from 00:00:00 of its first day to 23:59:59 of its last.
#include <cstdint>
#include <string>
#include <string_view>

namespace morvello {

// Reads "day/month/year" (three integers separated by '/'); true when it reads and the year is
// from 2000 to 2037. Day and month are not range-checked.
bool ParseLocationDate(std::string_view text, int& day, int& month, int& year);

// Local time values of 00:00:00 and 23:59:59 of the date; an overflowing day or month carries
// into the next month or year (31/02/2005 is 3 March 2005).
std::uint32_t LocalDayStart(int day, int month, int year);
std::uint32_t LocalDayEnd(int day, int month, int year);

// "%d/%m/%Y" of the local date of a time value.
std::string FormatLocalDate(std::uint32_t time);

enum class MachineCodeCheck { Ok, Empty, NotDigits };
// A machine code must be made of the digits 0 to 9 only.
MachineCodeCheck CheckMachineCode(std::string_view code);

} // namespace morvello
