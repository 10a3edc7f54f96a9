/*
 * Turns integers with implied decimals into display text, and checks, shortens, prints and
 * converts the digit texts of audit dates and times. Amounts within the int range are printed
 * through PrintNumber and regrouped afterwards, while larger ones are built from their decimal
 * digits. Date texts are trimmed and tested for length and digits before TwoDigits cuts them at
 * fixed positions; an eight-digit date first gives up its century, so both forms share the same
 * offsets. Day and second counts rest on the same month table and leap-year rule as the date
 * checks. The functions keep no state between calls.
 */
#include "auditshared/AuditFormat.h"

#include "auditshared/AuditConvert.h"
#include "platform/core/StringUtil.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

int ClampDecimals(int decimals) {
    if (decimals < 0)
        return 0;
    return decimals > kMaxAuditDecimals ? kMaxAuditDecimals : decimals;
}

// printf "%d" / "%+d" / "%.*f" / "%+.*f" without the process locale.
std::string PrintNumber(int value, int decimals, bool withSign) {
    // At the highest count of decimals the text is a sign, "0." and 124 digits, 127 characters, so
    // the conversions below cannot run out of room and their error code needs no test.
    char buffer[160];
    char* p = buffer;
    decimals = ClampDecimals(decimals);
    std::to_chars_result result{};
    if (decimals == 0) {
        if (withSign && value >= 0)
            *p++ = '+';
        result = std::to_chars(p, buffer + sizeof buffer, value);
    } else {
        const double scaled = ScaleFixed(value, decimals);
        // to_chars writes a minus itself but never a plus, so only the plus is added here. Zero
        // counts as positive and gets one too.
        if (withSign && !std::signbit(scaled))
            *p++ = '+';
        result = std::to_chars(p, buffer + sizeof buffer, scaled, std::chars_format::fixed, decimals);
    }
    return std::string(buffer, result.ptr);
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int kDaysInMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// True for an empty text as well, so callers test the length too.
bool AllDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The caller must have made sure that both positions exist and hold digits; nothing is checked
// here.
int TwoDigits(std::string_view text, size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

} // namespace

double ScaleFixed(int value, int decimals) {
    double result = value;
    for (int i = 0; i < decimals && i < kMaxAuditDecimals; ++i)
        result *= 0.1;
    return result;
}

std::string FormatAuditNumber(int value, int decimals, char decimalChar, char thousandsChar,
                              bool signedFlag) {
    std::string work = PrintNumber(value, decimals, signedFlag);
    // The position stays valid after the point is replaced, since one character takes the place of
    // one. For 1234567 with 2 decimals, ',' and '.', the text goes from "12345.67" to "12345,67"
    // and then to "12.345,67".
    const size_t point = work.find('.');
    if (decimalChar != '\0' && decimalChar != '.' && point != std::string::npos)
        work[point] = decimalChar;
    if (thousandsChar == '\0')
        return work;

    const size_t integerLength = point == std::string::npos ? work.size() : point;
    std::string out;
    out.reserve(work.size() + integerLength / 3 + 1);
    for (size_t i = 0; i < work.size(); ++i) {
        out += work[i];
        if (i >= integerLength)
            continue;
        const size_t toCome = integerLength - i - 1;
        // The sign counts towards integerLength but is no digit: without this test "-123" would
        // become "-.123" with '.' as separator.
        const bool sign = i == 0 && (work[0] == '+' || work[0] == '-');
        if (toCome > 0 && toCome % 3 == 0 && !sign)
            out += thousandsChar;
    }
    return out;
}

std::string FormatAuditNumber64(int64_t value, int decimals, char decimalChar, char thousandsChar,
                                bool signedFlag) {
    if (value >= INT32_MIN && value <= INT32_MAX)
        return FormatAuditNumber(static_cast<int>(value), decimals, decimalChar, thousandsChar, signedFlag);
    // The digits of the magnitude, with the decimal point put in among them.
    const int d = ClampDecimals(decimals);
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit in
    // int64_t.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    // Leading zeros leave at least one digit before the point: 5000000000 with 12 decimals is
    // padded to 13 digits and gives 0.005000000000.
    if (digits.size() < static_cast<size_t>(d) + 1)
        digits.insert(0, static_cast<size_t>(d) + 1 - digits.size(), '0');
    const size_t integerLength = digits.size() - static_cast<size_t>(d);
    std::string out;
    if (value < 0)
        out += '-';
    else if (signedFlag)
        out += '+';
    for (size_t i = 0; i < integerLength; ++i) {
        out += digits[i];
        const size_t toCome = integerLength - i - 1;
        if (thousandsChar != '\0' && toCome > 0 && toCome % 3 == 0)
            out += thousandsChar;
    }
    if (d > 0) {
        // With '\0' the point stays '.', as in FormatAuditNumber, so both ranges look alike.
        out += decimalChar != '\0' ? decimalChar : '.';
        out.append(digits, integerLength);
    }
    return out;
}

std::string FormatFixed(int value, int decimals) {
    return PrintNumber(value, decimals, false);
}

std::string FormatFixedSigned(int value, int decimals) {
    return PrintNumber(value, decimals, true);
}

std::string_view ShortAuditDate(std::string_view date) {
    const std::string_view trimmed = auditshared::TrimAuditSpace(date);
    // The result is a view into the caller's text and lives no longer than that. "20240315" gives
    // "240315"; a text that does not match comes back untrimmed.
    return trimmed.size() == 8 && AllDigits(trimmed) ? trimmed.substr(2) : date;
}

std::string_view ShortAuditTime(std::string_view time) {
    const std::string_view trimmed = auditshared::TrimAuditSpace(time);
    return trimmed.size() == 6 && AllDigits(trimmed) ? trimmed.substr(0, 4) : time;
}

AuditDateFault CheckAuditDate(std::string_view date) {
    date = auditshared::TrimAuditSpace(date);
    if (date.empty())
        return AuditDateFault::None;
    if ((date.size() != 6 && date.size() != 8) || !AllDigits(date))
        return AuditDateFault::NotDigits;
    int year;
    // The year is needed in full for February 29: "19000229" has a Day fault, while "000229" is
    // read as 2000 and passes. In the short form 89 means 2089 and 90 means 1990.
    if (date.size() == 8) {
        year = TwoDigits(date, 0) * 100 + TwoDigits(date, 2);
        date.remove_prefix(2);
    } else {
        const int yy = TwoDigits(date, 0);
        year = yy < 90 ? 2000 + yy : 1900 + yy;
    }
    const int month = TwoDigits(date, 2);
    const int day = TwoDigits(date, 4);
    if (month < 1 || month > 12)
        return AuditDateFault::Month;
    // The month has been checked by now, so DaysInMonth gives a real length here and not 0.
    if (day < 1 || day > DaysInMonth(month, year))
        return AuditDateFault::Day;
    return AuditDateFault::None;
}

// The fault must be the one CheckAuditDate gave for this same date. Month and day are cut out
// counting from the end, which suits both lengths ("20241301" gives month 13) but relies on the
// text having at least four characters.
std::string AuditDateFaultText(AuditDateFault fault, std::string_view date) {
    const std::string text(auditshared::TrimAuditSpace(date));
    switch (fault) {
    case AuditDateFault::None:
        break;
    case AuditDateFault::NotDigits:
        return "\"" + text + "\" is no date: it is not 6 or 8 digits (YYMMDD or CCYYMMDD)";
    case AuditDateFault::Month:
        return "\"" + text + "\" is no date: there is no month " + text.substr(text.size() - 4, 2);
    case AuditDateFault::Day:
        return "\"" + text + "\" is no date: its month has no day " + text.substr(text.size() - 2);
    }
    return std::string();
}

std::string FormatAuditDateTime(std::string_view date, std::string_view time) {
    // Checked before the century is cut off: "19000229" would shorten to "000229", which reads as
    // a valid day of 2000.
    const bool noDate = CheckAuditDate(date) != AuditDateFault::None;
    date = auditshared::TrimAuditSpace(ShortAuditDate(date));
    time = auditshared::TrimAuditSpace(ShortAuditTime(time));
    std::string out;
    // The length test also catches an empty date, which CheckAuditDate does not count as a fault;
    // it prints as "-".
    if (date.size() == 6 && !noDate) {
        out.append(date.substr(4, 2));
        out += '/';
        out.append(date.substr(2, 2));
        out += '/';
        out.append(date.substr(0, 2));
    } else {
        out.push_back('-');
    }
    // Only the length decides whether a time is shown; its characters are copied as they stand.
    if (time.size() == 4) {
        out += ' ';
        out.append(time.substr(0, 2));
        out += ':';
        out.append(time.substr(2, 2));
    }
    return out;
}

std::optional<AuditDateTime> ParseAuditDateTime(std::string_view date, std::string_view time) {
    date = auditshared::TrimAuditSpace(date);
    time = auditshared::TrimAuditSpace(time);
    // Lengths and digits are settled here, before TwoDigits indexes into the texts.
    if ((date.size() != 6 && date.size() != 8) || (time.size() != 4 && time.size() != 6) ||
        !AllDigits(date) || !AllDigits(time) || auditshared::AuditAtoi(date) == 0)
        return std::nullopt;
    AuditDateTime out{};
    if (date.size() == 8) {
        out.year = TwoDigits(date, 0) * 100 + TwoDigits(date, 2);
        date.remove_prefix(2);
    } else {
        const int yy = TwoDigits(date, 0);
        out.year = yy < 90 ? 2000 + yy : 1900 + yy;
    }
    out.month = TwoDigits(date, 2);
    out.day = TwoDigits(date, 4);
    out.hour = TwoDigits(time, 0);
    out.minute = TwoDigits(time, 2);
    out.second = time.size() == 6 ? TwoDigits(time, 4) : 0;
    // The month is tested before DaysInMonth is asked for its length. Second 60 is refused, so
    // leap seconds are not accepted.
    if (out.month < 1 || out.month > 12 || out.day < 1 || out.day > DaysInMonth(out.month, out.year) ||
        out.hour > 23 || out.minute > 59 || out.second > 59)
        return std::nullopt;
    return out;
}

std::time_t AuditDateTimeToTime(std::string_view date, std::string_view time) {
    const std::optional<AuditDateTime> parsed = ParseAuditDateTime(date, time);
    if (!parsed)
        return -1;
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year = parsed->year - 1900;
    tm.tm_mon = parsed->month - 1;
    tm.tm_mday = parsed->day;
    tm.tm_hour = parsed->hour;
    tm.tm_min = parsed->minute;
    tm.tm_sec = parsed->second;
    // A negative value lets mktime work out from the process's time zone whether daylight saving
    // time applies.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

int DaysInMonth(int month, int year) {
    if (month < 0 || month > 12)
        return 0;
    return kDaysInMonth[month] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

int DaysSince1970(int year, int month, int day) {
    // The narrowing also bounds the year loop, as no year can exceed 65535. For 2000-03-01 the sum
    // is 0 + 10957 days of years + 31 + 29 = 11017.
    const int y = static_cast<uint16_t>(year);
    const int m = static_cast<uint8_t>(month);
    const int d = static_cast<uint8_t>(day);
    int days = d - 1;
    for (int i = 1970; i < y; ++i)
        days += IsLeapYear(i) ? 366 : 365;
    // A month above 12 adds the whole year's days and no more.
    for (int i = 1; i < m && i <= 12; ++i)
        days += DaysInMonth(i, y);
    return days;
}

long long SecondsBetween(int yearA, int monthA, int dayA, int hourA, int minuteA, int secondA, int yearB,
                         int monthB, int dayB, int hourB, int minuteB, int secondB) {
    auto seconds = [](int y, int mo, int d, int h, int mi, int s) {
        // The product is formed in long long because an int of seconds since 1970 would overflow
        // in 2038.
        return static_cast<long long>(DaysSince1970(y, mo, d)) * 86400 + static_cast<uint8_t>(h) * 3600LL +
               static_cast<uint8_t>(mi) * 60LL + static_cast<uint8_t>(s);
    };
    // Negative when A lies before B. From 2000-02-28 23:59:59 to 2000-03-01 00:00:00 it is 86401,
    // with the leap day counted.
    return seconds(yearA, monthA, dayA, hourA, minuteA, secondA) -
           seconds(yearB, monthB, dayB, hourB, minuteB, secondB);
}

// The size is fixed here and in the header's declaration, so a new row means changing both. With
// fewer rows than the size, the remaining entries would hold null pointers, which
// GetDeviceModelName would pass to the comparison.
const DeviceModel DeviceModelTable[32] = {
    {"TVX RV310S", "VELDRO"},
    {"TVX RW310S", "VELDRO CU"},
    {"TVX RX310S", "VELDRO LITE"},
    {"TVX RY310S", "VELDRO PLUS"},
    {"TVX RZ310S", "VELDRO PLUS IRSA"},
    {"TVX SA310S", "VELDRO PLUS MIFARE"},
    {"TVX SB310S", "ZUNA"},
    {"TVX RV320S", "BASKO"},
    {"TVX RV320L", "BASKO LITE"},
    {"TVX SB310E", "ZUNA EXECUTIVE"},
    {"TVX SB310M", "ZUNA MDB"},
    {"TVX SB341", "ZUNA EXE TO MDB"},
    {"TVX SB342", "ZUNA 2P TO MDB"},
    {"TVX RV330S", "KALVO"},
    {"TVX RV3IRSA", "KALVO IRSA"},
    {"TVX RV330M", "KALVO MDB"},
    {"TVX QZV Controller", "QZV CONTROLLER"},
    {"TVX BREXO", "BREXO"},
    {"TVX WK Audit", "WK AUDIT"},
    {"TVX SB310P", "ZUNA EXE/MDB"},
    {"TVX SB310b", "ZUNA BDV/MDB"},
    {"TVX RV330L", "KALVO LITE"},
    {"TVX RV330EC", "KALVO LITE SOLDEX"},
    {"TVX RV330SL", "KALVO STAR LITE"},
    {"TVX RV330SEC", "KALVO SOLDEX"},
    {"TVX RV330CU", "KALVO CU"},
    {"TVX SB310PL", "ZUNA PLUS"},
    {"TVX SB350PL", "ZUNA PLUS INDUTTIVO"},
    {"TVX RV330KC", "KALVO KEY CHARGER"},
    {"TVX RV310KC", "VELDRO KEY CHARGER"},
    {"TVX RV330MM", "KALVO MDB/MDB"},
    {"TVX RV330PN", "KALVO PRENOTAZIONI"},
};

std::string GetDeviceModelName(std::string_view model) {
    // The first match wins, so codes that differ only in case could not be told apart.
    for (const DeviceModel& entry : DeviceModelTable)
        if (platform::EqualsNoCase(model, entry.code))
            return entry.family;
    return std::string(model);
}
