#pragma once
// Audit values as the audit programs show them: fixed-point amounts with a chosen decimal and
// thousands character, dates and times from the short digit texts of audit fields, day and
// second counts from 1970-01-01, and the family names of the maker's device models.
// Numbers are formatted in the "C" locale whatever the process locale is.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Implied decimals beyond this are treated as this many, so that a decimals field from a file
// cannot drive the output size. With this many the longest text, a sign, "0." and 124 digits,
// still fits the 128-character buffers of the callers; every count up to it shows the exact value.
constexpr int kMaxAuditDecimals = 124;

// The value times 0.1, multiplied d times in double precision (d <= 0 gives the value; d is
// capped at kMaxAuditDecimals).
double ScaleFixed(int value, int decimals);

// The amount v with d implied decimals: c replaces the decimal point unless it is '\0' or '.';
// t (unless '\0') separates thousands in the integer part; signedFlag prints a sign always.
std::string FormatAuditNumber(int value, int decimals, char decimalChar, char thousandsChar, bool signedFlag);

// FormatAuditNumber of a 64-bit value: the same text for a value within the int range, and for
// a larger one its exact digits (no rounding through a double).
std::string FormatAuditNumber64(int64_t value, int decimals, char decimalChar, char thousandsChar,
                                bool signedFlag);

// "%.*f" of the scaled value with d decimals, or "%d" when d is 0; the point stays '.'.
std::string FormatFixed(int value, int decimals);
// The same with a sign always printed.
std::string FormatFixedSigned(int value, int decimals);

// Audit dates are YYMMDD texts and times HHMM texts; newer machines write the date with its
// century (CCYYMMDD) and the time with its seconds (HHMMSS).
// The YYMMDD form of a date: the last six digits of a date that is, apart from white space
// around it, eight digits; any other text as it stands.
std::string_view ShortAuditDate(std::string_view date);
// The HHMM form of a time: the first four digits of a time that is, apart from white space
// around it, six digits; any other text as it stands.
std::string_view ShortAuditTime(std::string_view time);

// Why a date text is no date: not 6 or 8 digits, or a month or a day that no calendar has
// (YY below 90 is 20YY, which decides February 29).
enum class AuditDateFault { None, NotDigits, Month, Day };
// The fault of a date in either form, white space around it removed; None for a date that is
// a day of the calendar and for an empty text (no date given).
AuditDateFault CheckAuditDate(std::string_view date);
// The fault in English words with the date's text, for tools and logs ("" for None).
std::string AuditDateFaultText(AuditDateFault fault, std::string_view date);

// "DD/MM/YY HH:MM" from a date and a time in either form (after trimming white space); "-" for
// a date that is no date (CheckAuditDate) or of another length; no time part for a time of
// another length.
std::string FormatAuditDateTime(std::string_view date, std::string_view time);

struct AuditDateTime {
    int year, month, day, hour, minute, second;
};
// The date and time of a date and a time in either form (white space around them removed; YY
// below 90 is 20YY); nullopt when the texts are of other forms, the date is 0, or they are not a
// valid date and time.
std::optional<AuditDateTime> ParseAuditDateTime(std::string_view date, std::string_view time);

// The local time of a date and a time as ParseAuditDateTime reads them; -1 when it reads none.
std::time_t AuditDateTimeToTime(std::string_view date, std::string_view time);

// Days of month m (0 to 12, entry 0 is 0) in year y; 0 for a month outside 0 to 12.
int DaysInMonth(int month, int year);
// Days from 1970-01-01 (day 0) to the date. The year is taken as a 16-bit unsigned number,
// month and day as 8-bit unsigned numbers; a year before 1970 adds no year days.
int DaysSince1970(int year, int month, int day);
// Seconds from date-time B to date-time A (no time zones).
long long SecondsBetween(int yearA, int monthA, int dayA, int hourA, int minuteA, int secondA, int yearB,
                         int monthB, int dayB, int hourB, int minuteB, int secondB);

struct DeviceModel {
    const char* code;
    const char* family;
};
// The 32 model codes of the maker's devices and their family names, in lookup order.
extern const DeviceModel DeviceModelTable[32];

// The family name of the model code (compared ignoring case), or the text itself.
std::string GetDeviceModelName(std::string_view model);
