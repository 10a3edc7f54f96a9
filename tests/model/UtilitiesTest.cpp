/*
 * Pins down the small helpers for dates, number texts and digits by fixed inputs and results. Two
 * tests change state of the whole process, the time zone and the locale, and put it back at their
 * end so that later tests are not affected. The number texts are kept in one function, which runs
 * under both the current and a comma-using locale and must give the same strings.
 */
#include "kestrix/model/Calendar.h"
#include "kestrix/model/NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace kestrix;

TEST(Calendar, MonthsAndDays) {
    EXPECT_EQ(DaysInMonth(2, 1900), 28);
    EXPECT_EQ(DaysInMonth(2, 2000), 29);
    EXPECT_EQ(DaysInMonth(2, 2024), 29);
    EXPECT_EQ(DaysInMonth(2, 2023), 28);
    EXPECT_EQ(DaysInMonth(12, 2023), 31);
    // A month outside the calendar gives 0 days, and a date before 1970 gives day 0 rather than a
    // negative or wrapped number.
    EXPECT_EQ(DaysInMonth(13, 2023), 0);
    EXPECT_EQ(DaysSince1970(1970, 1, 1), 0u);
    EXPECT_EQ(DaysSince1970(1970, 3, 1), 59u);
    // Thirty years of 365 days make 10950, plus the 7 leap days from 1972 to 1996.
    EXPECT_EQ(DaysSince1970(2000, 1, 1), 10957u);
    EXPECT_EQ(DaysSince1970(1969, 1, 1), 0u);
    EXPECT_EQ(DaysSince1970(2024, 3, 1), 19783u); // 2024-01-01 is day 19723, then 31 + 29
}

TEST(Calendar, SecondsBetweenMoments) {
    // The second moment is subtracted from the first, so the result is negative when the first is
    // earlier.
    EXPECT_EQ(SecondsBetween(2000, 1, 2, 0, 0, 0, 2000, 1, 1, 23, 59, 59), 1);
    EXPECT_EQ(SecondsBetween(2000, 1, 1, 23, 59, 59, 2000, 1, 2, 0, 0, 0), -1);
    EXPECT_EQ(SecondsBetween(1970, 1, 2, 1, 1, 1, 1970, 1, 1, 0, 0, 0), 86400 + 3661);
}

TEST(Calendar, NowIsTheLocalClock) {
    // A zone nine hours from UTC (given by rule, so no zone data is needed): a clock read as
    // UTC would be nine hours out.
    const char* saved = std::getenv("TZ");
    // The text is copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string savedZone = saved ? saved : "";
    ::setenv("TZ", "KST-9", 1);
    ::tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const uint32_t expected =
        DaysSince1970(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                      static_cast<uint8_t>(local.tm_mday)) *
            86400u +
        static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    const uint32_t seconds = SecondsNow();
    // The subtraction is unsigned, so a result even one second too early wraps to a huge number
    // and fails. The two seconds allow for the clock moving on between the two readings.
    EXPECT_LE(seconds - expected, 2u);
    const uint32_t sinceToday =
        SecondsSince(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                     static_cast<uint8_t>(local.tm_mday));
    EXPECT_LT(sinceToday, 86400u + 2u);
    // An unset variable and an empty one are different states, so the earlier state decides
    // between setenv and unsetenv.
    if (saved)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

namespace {

void ExpectNumberTexts() {
    EXPECT_EQ(FormatFixedPoint(1234, 2), "12.34");
    // The whole part is zero here, so the sign has to be written separately or it would be lost.
    EXPECT_EQ(FormatFixedPoint(-5, 2), "-0.05");
    EXPECT_EQ(FormatFixedPoint(42, 0), "42");
    EXPECT_EQ(FormatSigned(1234, 2), "+12.34");
    EXPECT_EQ(FormatSigned(-3, 0), "-3");
    EXPECT_EQ(FormatAmount(1234567, 2, ',', '.', false), "12.345,67");
    EXPECT_EQ(FormatAmount(-1234567, 2, ',', '.', false), "-12.345,67");
    EXPECT_EQ(FormatAmount(123, 0, '\0', '.', true), "+123");
    EXPECT_EQ(FormatAmount(-123, 0, '\0', '.', false), "-123");
    // A null decimal character falls back to a point, as in "+12,345.67" below; with no decimals
    // it is not needed. A null grouping character leaves the digits ungrouped.
    EXPECT_EQ(FormatAmount(-123456, 0, '\0', '.', false), "-123.456");
    EXPECT_EQ(FormatAmount(1234567, 2, '\0', ',', true), "+12,345.67");
    EXPECT_EQ(FormatAmount(1234567, 3, '\0', '\0', false), "1234.567");
    EXPECT_EQ(InsertDecimalPoint("5", 2), "0.05");
    EXPECT_EQ(InsertDecimalPoint("12345", 2), "123.45");
    EXPECT_EQ(InsertDecimalPoint("12345", 0), "12345");
    EXPECT_DOUBLE_EQ(ScaleDown(1234, 2), 12.34);
}

} // namespace

TEST(NumberFormat, FixedPointAndAmounts) {
    ExpectNumberTexts();
}

TEST(NumberFormat, TheSameTextUnderAnotherLocale) {
    // The returned text may be overwritten by later setlocale calls, so it is copied before the
    // loop.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "it_IT.UTF-8", "it_IT.utf8"}) {
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    }
    if (!switched)
        GTEST_SKIP() << "no German or Italian locale installed";
    // Confirms that the comma is really in force; otherwise the check below would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    ExpectNumberTexts();
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Digits, BcdAndHex) {
    EXPECT_EQ(BcdToInt(0x59), 59);
    EXPECT_EQ(BcdToInt(0x00), 0);
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // Letters are valued by their distance from 'A', so 'a' gives 97 - 65 + 10 = 42. IsHexString
    // below accepts both cases, so its answer does not promise a value of 0 to 15 here.
    EXPECT_EQ(HexDigitValue('a'), 42);
    EXPECT_EQ(HexDigitChar(0), '0');
    EXPECT_EQ(HexDigitChar(9), '9');
    EXPECT_EQ(HexDigitChar(10), 'A');
    EXPECT_EQ(HexDigitChar(15), 'F');
    EXPECT_EQ(IsHexString(""), 1);
    EXPECT_EQ(IsHexString("09afAF"), 1);
    EXPECT_EQ(IsHexString("12G4"), 0);
    EXPECT_EQ(IsHexString("12 4"), 0);
    const std::string temp = GetTempFilePath("DdcmpTmp.txt");
    EXPECT_GT(temp.size(), std::string("DdcmpTmp.txt").size());
    // The 13 characters are the 12 of the file name and the slash before it.
    EXPECT_EQ(temp.substr(temp.size() - 13), "/DdcmpTmp.txt");
}
