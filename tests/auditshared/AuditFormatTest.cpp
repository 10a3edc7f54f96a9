/*
 * Pins down how audit values become display text and how audit text becomes numbers, dates and day
 * counts, by comparing results with expected values. One table of int cases feeds three tests: the
 * int formatter, the 64-bit formatter, and the int formatter again under a locale with a decimal
 * comma, so a new row must hold for all three. The date fault cases run through the check, the
 * display text, the fault text and the time conversion, which must agree on what counts as a date.
 * The only changing state the tests share is the process's C locale, which one test switches and
 * puts back.
 */
#include "auditshared/AuditFormat.h"
#include "auditshared/AuditConvert.h"

#include <clocale>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

struct NumberCase {
    int value;
    int decimals;
    char decimalChar;
    char thousandsChar;
    bool signedFlag;
    const char* text;
};

// A '\0' as thousandsChar means no grouping, while a '\0' as decimalChar falls back to a point.
// The value counts units of the last decimal, so 1234567 with 2 decimals is 12345.67, and 5 with 2
// decimals needs zeros in front to give 0,05. With signedFlag set, zero gets a plus too. The
// smallest int is written as -2147483647 - 1 because the minus would otherwise apply to
// 2147483648, which does not fit a 32-bit int.
const NumberCase kNumbers[] = {
    {1234567, 2, ',', '.', false, "12.345,67"},
    {-123456, 0, ',', '.', false, "-123.456"},
    {5, 2, ',', '.', true, "+0,05"},
    {1000, 0, ',', '\0', false, "1000"},
    {0, 2, '.', '\0', false, "0.00"},
    {0, 2, ',', '\0', false, "0,00"},
    {0, 2, '\0', '\0', false, "0.00"},
    {999, 0, ',', '.', false, "999"},
    {1000, 0, ',', '.', false, "1.000"},
    {-1000, 0, ',', '.', false, "-1.000"},
    {-100, 0, ',', '.', false, "-100"}, // never a separator right after the sign
    {100, 0, ',', '.', true, "+100"},
    {123, 0, ',', '.', true, "+123"},
    {123456, 0, '.', ',', true, "+123,456"},
    {-5, 2, '.', ',', false, "-0.05"},
    {-123456789, 3, ',', '.', false, "-123.456,789"},
    {2147483647, 2, '.', '\'', false, "21'474'836.47"},
    {-2147483647 - 1, 0, '.', ' ', false, "-2 147 483 648"},
    {0, 0, '.', '.', true, "+0"},
    {7, -3, '.', ',', false, "7"}, // negative decimals: the value as it is
    {5, 10, '.', ',', false, "0.0000000005"},
    {-2147483647 - 1, 12, ',', '.', true, "-0,002147483648"},
};

// More decimals than any amount needs still give the value: 123 with 50 decimals is 123e-50.
TEST(AuditFormat, ManyDecimalsKeepTheValue) {
    // 123 fills the last three of the 50 decimals, which leaves 47 zeros after the point.
    EXPECT_EQ(FormatAuditNumber(123, 50, '.', ',', false), "0." + std::string(47, '0') + "123");
    EXPECT_EQ(FormatFixed(2147483647, 10), "0.2147483647");
    // The tolerance is about ten rounding steps of a double near 5e-10, so it absorbs the error of
    // scaling but not a wrong power of ten.
    EXPECT_NEAR(ScaleFixed(5, 10), 5e-10, 1e-24);
    // Beyond what the callers' 128-character buffers can show the count is bounded.
    const std::string most = FormatAuditNumber(1, 2147483647, '.', '\0', true);
    // 127 characters and the terminating NUL just fill such a buffer.
    EXPECT_LE(most.size(), 127u);
    EXPECT_EQ(most.substr(0, 4), "+0.0");
}

TEST(AuditFormat, FormatAuditNumber) {
    for (const NumberCase& c : kNumbers)
        EXPECT_EQ(FormatAuditNumber(c.value, c.decimals, c.decimalChar, c.thousandsChar, c.signedFlag),
                  c.text)
            << c.value << " " << c.decimals;
}

// 64-bit values: the same text as FormatAuditNumber within the int range, the exact digits past it.
TEST(AuditFormat, FormatAuditNumber64) {
    // Running the int table through the 64-bit formatter keeps the two in step: a rule changed in
    // just one of them fails here or in the test above.
    for (const NumberCase& c : kNumbers)
        EXPECT_EQ(FormatAuditNumber64(c.value, c.decimals, c.decimalChar, c.thousandsChar, c.signedFlag),
                  c.text)
            << c.value << " " << c.decimals;
    struct Case {
        int64_t value;
        int decimals;
        char decimalChar, thousandsChar;
        bool signedFlag;
        const char* text;
    };
    // 2147483648 and -2147483649 are the first values past either end of an int. INT64_MIN has no
    // positive counterpart in 64 bits, so a formatter that simply negated it would overflow. In
    // the row with 15 decimals the value has 13 digits, so two zeros go between the decimal mark
    // and the digits.
    const Case cases[] = {
        {3000000000, 2, ',', '.', false, "30.000.000,00"},
        {2147483648, 0, ',', '.', false, "2.147.483.648"},
        {-2147483649, 0, ',', '.', false, "-2.147.483.649"},
        {-28890000000, 2, ',', '.', false, "-288.900.000,00"},
        {28890000005, 2, '\0', '\0', true, "+288900000.05"},
        {2147483648, 12, '.', ',', false, "0.002147483648"},
        {-2147483648000, 15, ',', '.', false, "-0,002147483648000"},
        {INT64_MAX, 0, '.', ',', true, "+9,223,372,036,854,775,807"},
        {INT64_MIN, 3, ',', '.', false, "-9.223.372.036.854.775,808"},
        {INT64_MIN, 0, '.', '\0', false, "-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatAuditNumber64(c.value, c.decimals, c.decimalChar, c.thousandsChar, c.signedFlag),
                  c.text)
            << c.value << " " << c.decimals;
}

TEST(AuditFormat, FixedFormatsKeepThePoint) {
    // These forms take no separator characters: the decimal mark is a point and thousands are not
    // grouped.
    EXPECT_EQ(FormatFixed(1234567, 2), "12345.67");
    EXPECT_EQ(FormatFixed(-5, 3), "-0.005");
    EXPECT_EQ(FormatFixed(42, 0), "42");
    EXPECT_EQ(FormatFixedSigned(42, 0), "+42");
    EXPECT_EQ(FormatFixedSigned(0, 2), "+0.00");
    EXPECT_EQ(FormatFixedSigned(-150, 2), "-1.50");
    // The expected value is built by multiplying by 0.1 twice, which need not be exactly 2.5;
    // EXPECT_DOUBLE_EQ accepts a difference of up to 4 units in the last place.
    EXPECT_DOUBLE_EQ(ScaleFixed(250, 2), 250 * 0.1 * 0.1);
    EXPECT_DOUBLE_EQ(ScaleFixed(250, 0), 250.0);
}

TEST(AuditFormat, NumbersIgnoreTheProcessLocale) {
    // The same locale is spelled differently from system to system, so both spellings are tried.
    // These locales write a decimal comma, which shows up any formatting or parsing that follows
    // the locale.
    const char* locales[] = {"it_IT.utf8", "it_IT.UTF-8", "de_DE.utf8", "de_DE.UTF-8"};
    // A null locale name only asks for the current setting. The answer is copied because later
    // setlocale calls may overwrite the returned string.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    for (const char* name : locales)
        if (std::setlocale(LC_ALL, name) != nullptr) {
            switched = true;
            break;
        }
    // Nothing needs restoring before the skip, since a setlocale call that fails leaves the locale
    // as it was.
    if (!switched)
        GTEST_SKIP() << "no Italian or German locale installed";
    for (const NumberCase& c : kNumbers)
        EXPECT_EQ(FormatAuditNumber(c.value, c.decimals, c.decimalChar, c.thousandsChar, c.signedFlag),
                  c.text);
    EXPECT_EQ(FormatFixed(1234567, 2), "12345.67");
    // The C library's atof would stop at the point under a decimal comma and return 6.
    EXPECT_DOUBLE_EQ(auditshared::AuditAtof("6.1"), 6.1);
    // Without this, tests that run later in the same process would inherit the comma. The checks
    // above are EXPECT, not ASSERT, so a failed one still gets here.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(AuditFormat, Conversions) {
    using namespace auditshared;
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit. Text without a number gives 0, and numbers beyond an int stop at its nearest end.
    EXPECT_EQ(AuditAtoi("  -42abc"), -42);
    EXPECT_EQ(AuditAtoi("+7"), 7);
    EXPECT_EQ(AuditAtoi("abc"), 0);
    EXPECT_EQ(AuditAtoi(""), 0);
    EXPECT_EQ(AuditAtoi("99999999999999999999"), 2147483647);
    EXPECT_EQ(AuditAtoi("-99999999999999999999"), -2147483647 - 1);
    // In 64 bits: told when the number does not fit them, and then saturated.
    const struct {
        const char* text;
        int64_t value;
        bool fits;
    } wide[] = {{"3000000000", 3000000000, true},
                {" -28890000000*", -28890000000, true},
                {"+42x", 42, true},
                {"", 0, true},
                {"x1", 0, true},
                {"9223372036854775807", INT64_MAX, true},
                {"-9223372036854775808", INT64_MIN, true},
                {"9223372036854775808", INT64_MAX, false},
                {"-9223372036854775809", INT64_MIN, false},
                {"000000000000000000000000000042", 42, true},
                {"123456789012345678901234567890", INT64_MAX, false}};
    for (const auto& c : wide) {
        // Starting from the opposite of the expected flag makes the case fail if the function
        // leaves the flag unset. Text without digits counts as fitting, and leading zeros do not
        // count against the range, so the length of the text alone cannot decide it.
        bool fits = !c.fits;
        EXPECT_EQ(AuditAtoi64(c.text, fits), c.value) << c.text;
        EXPECT_EQ(fits, c.fits) << c.text;
    }
    // Unlike AuditAtoi, this tells text without a number (nullopt) from a real 0.
    EXPECT_EQ(AuditScanInt(" 004"), 4);
    EXPECT_EQ(AuditScanInt("-"), std::nullopt);
    EXPECT_EQ(AuditScanInt("x1"), std::nullopt);
    EXPECT_DOUBLE_EQ(AuditAtof("6.0"), 6.0);
    EXPECT_DOUBLE_EQ(AuditAtof(" 6.2xyz"), 6.2);
    EXPECT_DOUBLE_EQ(AuditAtof("-1.5"), -1.5);
    EXPECT_DOUBLE_EQ(AuditAtof("abc"), 0.0);
    EXPECT_DOUBLE_EQ(AuditAtof(""), 0.0);
}

TEST(AuditFormat, DateAndTimeTexts) {
    // YYMMDD turns into DD/MM/YY once the blanks around it are dropped. A date that can't be used
    // leaves a "-" before the time, whereas a time that can't be used is simply left out.
    EXPECT_EQ(FormatAuditDateTime(" 051231 ", "2359"), "31/12/05 23:59");
    EXPECT_EQ(FormatAuditDateTime("5123", "2359"), "- 23:59");
    EXPECT_EQ(FormatAuditDateTime("051231", "235"), "31/12/05");
    EXPECT_EQ(FormatAuditDateTime("", ""), "-");
    // Newer machines: the date with its century, the time with its seconds.
    EXPECT_EQ(FormatAuditDateTime("20250709", "150849"), "09/07/25 15:08");
    EXPECT_EQ(FormatAuditDateTime(" 20180612 ", ""), "12/06/18");
    EXPECT_EQ(FormatAuditDateTime("051231", " 235959"), "31/12/05 23:59");
    EXPECT_EQ(FormatAuditDateTime("2025070A", "15084x"), "-"); // not digits: neither form
    EXPECT_EQ(FormatAuditDateTime("2025070", "15084"), "-");
}

// A date that is no date (no such month or day, neither 6 nor 8 digits) shows as no date; the
// fault says why. Years below 90 are 20YY, which decides February 29.
TEST(AuditFormat, DatesThatAreNoDates) {
    // The month is judged before the day: 000000 and 20261399 are wrong in both and report the
    // month. An empty date is no fault, though it still shows as "-". 000229 passes because 2000
    // is a leap year.
    const struct {
        const char* date;
        AuditDateFault fault;
        const char* shown; // with the time 0930
    } cases[] = {
        {"261130", AuditDateFault::None, "30/11/26 09:30"},
        {" 20261130 ", AuditDateFault::None, "30/11/26 09:30"},
        {"240229", AuditDateFault::None, "29/02/24 09:30"},
        {"000229", AuditDateFault::None, "29/02/00 09:30"},
        {"", AuditDateFault::None, "- 09:30"},
        {"20261399", AuditDateFault::Month, "- 09:30"},
        {"261399", AuditDateFault::Month, "- 09:30"},
        {"260015", AuditDateFault::Month, "- 09:30"},
        {"000000", AuditDateFault::Month, "- 09:30"},
        {"261131", AuditDateFault::Day, "- 09:30"},
        {"261100", AuditDateFault::Day, "- 09:30"},
        {"250229", AuditDateFault::Day, "- 09:30"},
        {"990229", AuditDateFault::Day, "- 09:30"},   // 1999
        {"19000229", AuditDateFault::Day, "- 09:30"}, // not a leap year
        {"2026139", AuditDateFault::NotDigits, "- 09:30"},
        {"26113", AuditDateFault::NotDigits, "- 09:30"},
        {"26AB01", AuditDateFault::NotDigits, "- 09:30"},
        {"2026-11-30", AuditDateFault::NotDigits, "- 09:30"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckAuditDate(c.date), c.fault) << c.date;
        EXPECT_EQ(FormatAuditDateTime(c.date, "0930"), c.shown) << c.date;
        EXPECT_EQ(AuditDateFaultText(c.fault, c.date).empty(), c.fault == AuditDateFault::None) << c.date;
        // Rows without a fault are left out because the empty date is among them, and it names no
        // day to convert.
        if (c.fault != AuditDateFault::None) {
            EXPECT_EQ(AuditDateTimeToTime(c.date, "0930"), -1) << c.date;
        }
    }
    // The message quotes the date without its surrounding blanks.
    EXPECT_EQ(AuditDateFaultText(AuditDateFault::Month, " 20261399"),
              "\"20261399\" is no date: there is no month 13");
    EXPECT_EQ(AuditDateFaultText(AuditDateFault::Day, "261131"),
              "\"261131\" is no date: its month has no day 31");
    EXPECT_EQ(AuditDateFaultText(AuditDateFault::NotDigits, "2026139"),
              "\"2026139\" is no date: it is not 6 or 8 digits (YYMMDD or CCYYMMDD)");
}

TEST(AuditFormat, NewerDatesInTheShortForm) {
    // Eight digits lose their century, so 20250709 becomes 250709, and below six digits of time
    // lose their seconds. The blanks go only when the text is really shortened.
    EXPECT_EQ(ShortAuditDate("20250709"), "250709");
    EXPECT_EQ(ShortAuditDate(" 19991231 "), "991231");
    EXPECT_EQ(ShortAuditDate("250709"), "250709");
    EXPECT_EQ(ShortAuditDate(" 2025x709"), " 2025x709"); // any other text as it stands
    EXPECT_EQ(ShortAuditTime("150849"), "1508");
    EXPECT_EQ(ShortAuditTime("1508"), "1508");
    EXPECT_EQ(ShortAuditTime("15084"), "15084");
}

TEST(AuditFormat, DateAndTimeValues) {
    // The tests run with TZ=UTC, so local time is UTC.
    EXPECT_EQ(AuditDateTimeToTime("991231", "2359"), 946684740);    // 1999-12-31 23:59
    // This value is past 2147483647, so the result must be wider than 32 bits.
    EXPECT_EQ(AuditDateTimeToTime("700101", "0000"), 3155760000);   // 2070-01-01
    EXPECT_EQ(AuditDateTimeToTime(" 051231", "2359 "), 1136073540); // 2005-12-31 23:59
    // 89 is the last two-digit year read as 20YY; 90 on the next line already means 1990.
    EXPECT_EQ(AuditDateTimeToTime("890101", "0000"), 3755376000);   // 2089-01-01
    EXPECT_EQ(AuditDateTimeToTime("900101", "0000"), 631152000);    // 1990-01-01
    EXPECT_EQ(AuditDateTimeToTime("000000", "1200"), -1);
    EXPECT_EQ(AuditDateTimeToTime("05123", "1200"), -1);
    EXPECT_EQ(AuditDateTimeToTime("051231", "120"), -1);
    EXPECT_EQ(AuditDateTimeToTime("051331", "1200"), -1); // month 13
    EXPECT_EQ(AuditDateTimeToTime("050230", "1200"), -1); // 30 February
    EXPECT_EQ(AuditDateTimeToTime("051231", "2460"), -1);
    EXPECT_EQ(AuditDateTimeToTime("05x231", "1200"), -1);
    // Eight-digit dates keep their century; six-digit times their seconds.
    EXPECT_EQ(AuditDateTimeToTime("20250709", "150849"), 1752073729); // 2025-07-09 15:08:49
    // With its century written out, 1989 stays 1989, while the six-digit 890101 above lands in
    // 2089.
    EXPECT_EQ(AuditDateTimeToTime("19891231", "2359"), 631151940);    // 1989-12-31 23:59
    EXPECT_EQ(AuditDateTimeToTime("20890101", "000000"), 3755376000);
    // Seconds end at 59, so a leap second is refused as well.
    EXPECT_EQ(AuditDateTimeToTime("991231", "235960"), -1);
    EXPECT_EQ(AuditDateTimeToTime("20250229", "1200"), -1);
    EXPECT_EQ(AuditDateTimeToTime("00000000", "1200"), -1);
    EXPECT_EQ(AuditDateTimeToTime("20250709", "15084"), -1);
}

TEST(AuditFormat, DayCounts) {
    EXPECT_EQ(DaysSince1970(1970, 1, 1), 0);
    // Two years of 365 days, then 31 for January and 29 for the leap February: 730 + 60 = 790.
    EXPECT_EQ(DaysSince1970(1972, 3, 1), 790);
    // 30 * 365 = 10950, plus 7 leap days from 1972 to 1996, plus 60 days for January and February
    // 2000.
    EXPECT_EQ(DaysSince1970(2000, 3, 1), 11017);
    EXPECT_EQ(DaysSince1970(1969, 1, 1), 0);     // a year before 1970 adds no year days
    EXPECT_EQ(DaysSince1970(1970, 200, 1), 365); // months past 12 add nothing more
    // 1900 divides by 100 but not by 400, so it is no leap year; 2000 divides by 400 and is one.
    EXPECT_EQ(DaysInMonth(2, 1900), 28);
    EXPECT_EQ(DaysInMonth(2, 2000), 29);
    EXPECT_EQ(DaysInMonth(2, 2024), 29);
    // A month outside 1 to 12 has 0 days, which lets callers pass one without checking it first.
    EXPECT_EQ(DaysInMonth(0, 2024), 0);
    EXPECT_EQ(DaysInMonth(13, 2024), 0);
    // The later moment comes first, each as year, month, day, hour, minute, second. Swapping the
    // two turns the sign, as the -30 below shows.
    EXPECT_EQ(SecondsBetween(1970, 1, 2, 1, 1, 1, 1970, 1, 1, 0, 0, 0), 86400 + 3600 + 60 + 1);
    EXPECT_EQ(SecondsBetween(2000, 3, 1, 0, 0, 0, 1970, 1, 1, 0, 0, 0), 11017LL * 86400);
    EXPECT_EQ(SecondsBetween(1970, 1, 1, 0, 0, 0, 1970, 1, 1, 0, 0, 30), -30);
}

TEST(AuditFormat, DeviceModelNames) {
    // Letter case is ignored, but the whole text must match: a longer code has its own name, and a
    // trailing blank prevents a match. Text that matches nothing comes back unchanged, so a name
    // that is already translated stays as it is.
    EXPECT_EQ(GetDeviceModelName("tvx rv330s"), "KALVO");
    EXPECT_EQ(GetDeviceModelName("TVX SB310b"), "ZUNA BDV/MDB");
    EXPECT_EQ(GetDeviceModelName("TVX SB310B"), "ZUNA BDV/MDB");
    EXPECT_EQ(GetDeviceModelName("TVX RV330PN"), "KALVO PRENOTAZIONI");
    EXPECT_EQ(GetDeviceModelName("KALVO"), "KALVO");
    EXPECT_EQ(GetDeviceModelName("TVX RV330S "), "TVX RV330S ");
    EXPECT_EQ(GetDeviceModelName(""), "");
}

} // namespace
