#include "tarsino/ReadsTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <map>
#include <numeric>
#include <thread>
#include <vector>

#include "TarsinoTestSupport.h"
#include "auditshared/AuditFormat.h"
#include "auditshared/CAuditFile.h"
#include "platform/core/TextFile.h"
#include "tarsino/AuditValues.h"
#include "tests/support/ScratchFolder.h"

using tarsino::NumberFormat;
using tarsino::ReadsTable;
using tarsino_test::Fixture;
using tarsino_test::kMessages;

namespace {

using Texts = std::array<std::string, ReadsTable::kColumns>;

// The three reads of sample.txt in file order, worked out from the fixture with "," and ".".
const Texts kReadA = {"SN100", "12",   "31/12/05 23:59", "30/11/05 12:00", "+21,00", "18",    "45,00",
                      "3,00",  "10",   "25,00",          "1,50",           "1,00",   "4,00",  "-6,00",
                      "7,50",  "2,50", "15,00",          "30,00",          "120,00", "30,00", "-11,00"};
const Texts kReadB = {
    "SN050", "5",   "02/01/06 08:30", "-",    "",    "7",   "1.234,56", "---",      "---", "---", "---",
    "---",   "---", "0,00",           "0,00", "---", "---", "1.234,56", "2.000,00", "---", "0,00"};
const Texts kReadC = {
    "SN075", "7",   "15/12/05 10:00", "-",    "-10,00", "3",   "10,00", "---", "---", "---", "---",
    "---",   "---", "-0,25",          "0,25", "---",    "---", "0,00",  "---", "---", "0,00"};
const Texts kTotals = {"m83",  "",     "",      "",         "+11,00",   "28",    "1.289,56",
                       "3,00", "10",   "25,00", "1,50",     "1,00",     "4,00",  "-6,25",
                       "7,75", "2,50", "15,00", "1.264,56", "2.120,00", "30,00", "-11,00"};

struct Loaded {
    CAuditFile file;
    ReadsTable table;
};

void Load(Loaded& l, const std::string& name, NumberFormat format = {}) {
    const int count = l.file.Open(Fixture("Audit/" + name));
    ASSERT_GT(count, 0);
    l.table.Fill(l.file, count, format, kMessages);
}

std::vector<int> Order(const ReadsTable& t) {
    std::vector<int> order;
    for (const auto& row : t.Rows())
        order.push_back(row.readIndex);
    return order;
}

} // namespace

TEST(ReadsTable, FillsEveryColumnAndTheTotalsRow) {
    Loaded l;
    Load(l, "sample.txt");
    const auto& rows = l.table.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(l.table.RowTexts(rows[0]), kReadA);
    EXPECT_EQ(l.table.RowTexts(rows[1]), kReadB);
    EXPECT_EQ(l.table.RowTexts(rows[2]), kReadC);
    EXPECT_EQ(l.table.Totals().texts, kTotals);
    EXPECT_TRUE(l.table.SameDecimals());
    // Stored values: read index in column 0, the sort values elsewhere; the totals row keeps
    // the marker in columns 0 to 3 and the sums from column 4 on.
    EXPECT_EQ(rows[1].values[0], 1);
    EXPECT_EQ(rows[0].values[1], 12);
    EXPECT_EQ(rows[0].values[4], 2100);
    EXPECT_EQ(rows[2].values[14], 25); // the first EA2 line keyed 8 ("08") counts
    EXPECT_EQ(rows[1].values[7], 0);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(l.table.Totals().values[c], ReadsTable::kMarker);
    EXPECT_EQ(l.table.Totals().values[4], 1100);
    EXPECT_EQ(l.table.Totals().values[13], -625);
}

TEST(ReadsTable, MixedDecimalsShowTheMixedTextButStillSum) {
    Loaded l;
    Load(l, "mixed.txt");
    EXPECT_FALSE(l.table.SameDecimals());
    const auto& totals = l.table.Totals();
    for (int c : {4, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})
        EXPECT_EQ(totals.texts[c], "m237") << "column " << c;
    EXPECT_EQ(totals.texts[5], "7");
    EXPECT_EQ(totals.texts[8], "5");
    EXPECT_EQ(totals.values[4], -850);
    EXPECT_EQ(l.table.RowTexts(l.table.Rows()[1])[4], "-0,500");
}

TEST(ReadsTable, SortsReadRowsAndKeepsTheTotalsApart) {
    Loaded l;
    Load(l, "sample.txt");
    struct Case {
        int column;
        bool ascending;
        std::vector<int> order;
    };
    const Case cases[] = {
        {0, false, {0, 2, 1}},                       // SN100, SN075, SN050
        {0, true, {1, 2, 0}},  {4, true, {2, 1, 0}}, // -1000, 0, 2100
        {1, false, {0, 2, 1}},                       // 12, 7, 5
        {7, true, {2, 1, 0}}, // missing CA7 sorts as 0; equal rows keep their current order
        {2, true, {2, 0, 1}}, // by date and time, not by text
    };
    for (const Case& c : cases) {
        l.table.Sort(c.column, c.ascending);
        EXPECT_EQ(Order(l.table), c.order) << "column " << c.column;
        EXPECT_EQ(l.table.Totals().texts, kTotals);
    }
    EXPECT_EQ(l.table.RowOfRead(1), 2);
}

// Newer machines write the date with its century and the time with its seconds: the cells show
// the date and time, and sort by them among reads of the older form.
TEST(ReadsTable, NewerMachinesDatesShowAndSortAmongOlderOnes) {
    Loaded newer;
    ASSERT_EQ(newer.file.Open(std::string(SUITE_FIXTURES_DIR) + "/audit/newer-machine.dex"), 2);
    newer.table.Fill(newer.file, 2, NumberFormat{}, kMessages);
    const auto first = newer.table.RowTexts(newer.table.Rows()[0]);
    EXPECT_EQ(first[2], "09/07/25 15:08");
    EXPECT_EQ(first[3], "-"); // EA3 fields 5 and 6 absent
    std::tm written{};        // 2025-07-09 15:08:49 on the machine's clock, taken as local time
    written.tm_year = 125;
    written.tm_mon = 6;
    written.tm_mday = 9;
    written.tm_hour = 15;
    written.tm_min = 8;
    written.tm_sec = 49;
    written.tm_isdst = -1;
    EXPECT_EQ(newer.table.Rows()[0].values[2], std::mktime(&written));
    const auto second = newer.table.RowTexts(newer.table.Rows()[1]);
    EXPECT_EQ(second[2], "10/07/25 08:15");
    EXPECT_EQ(second[3], "09/07/25 15:08");

    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/mixed-forms.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, "ID1*A\nEA3*1*20250710*081530\nDXE*1*1\n"
                                                "ID1*B\nEA3*2*250709*1508\nDXE*1*1\n"
                                                "ID1*C\nEA3*3*20250709*150849\nDXE*1*1\n"));
    Loaded mixed;
    ASSERT_EQ(mixed.file.Open(path), 3);
    mixed.table.Fill(mixed.file, 3, NumberFormat{}, kMessages);
    mixed.table.Sort(2, true);
    EXPECT_EQ(Order(mixed.table), (std::vector<int>{1, 2, 0})); // 15:08:00, 15:08:49, the next day
}

// Values and sums past the 32 bits of a read's counters: the totals are summed in 64 bits, a
// value past 2 147 483 647 shows as it is, and one that does not fit 64 bits (or a sum of such)
// is told in its cell and in the totals, in the grid, the summary table and its export.
TEST(ReadsTable, TotalsInSixtyFourBitsAndValuesTooLargeAreTold) {
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/large.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, "ID1*A\nID4*2\nCA2*0*0*0*2000000000\nCA3*2000000000\nCA7*5\n"
                                                "EA3*1*261130*0900\nDXE*1*1\n"
                                                "ID1*B\nID4*2\nCA2*0*0*0*2000000000\nCA3*3000000000\nCA7*5\n"
                                                "EA3*2*261130*1000\nDXE*1*1\n"
                                                "ID1*C\nID4*2\nCA2*0*0*0*1\nCA3*-1**9223372036854775807\n"
                                                "CA4*-1\nCA7*123456789012345678901234\n"
                                                "EA3*3*261130*1100\nDXE*1*1\n"));
    Loaded l;
    ASSERT_EQ(l.file.Open(path), 3);
    l.table.Fill(l.file, 3, NumberFormat{}, kMessages);
    const auto a = l.table.RowTexts(l.table.Rows()[0]);
    const auto b = l.table.RowTexts(l.table.Rows()[1]);
    const auto c = l.table.RowTexts(l.table.Rows()[2]);
    EXPECT_EQ(a[18], "20.000.000,00");
    EXPECT_EQ(b[18], "30.000.000,00"); // not capped at 21.474.836,47
    EXPECT_EQ(l.table.Rows()[1].values[18], 3000000000);
    EXPECT_EQ(c[18], "-0,01");
    EXPECT_EQ(c[7], "m285");  // 24 digits
    EXPECT_EQ(c[17], "m285"); // CA3.3 - CA4.1 passes the 64 bits
    EXPECT_EQ(b[17], "0,00");
    const auto& totals = l.table.Totals();
    EXPECT_EQ(totals.texts[18], "49.999.999,99"); // in 32 bits the sum wraps below 0
    EXPECT_EQ(totals.values[18], 4999999999);
    EXPECT_EQ(totals.texts[5], "4.000.000.001");
    EXPECT_EQ(totals.texts[7], "m285");
    EXPECT_EQ(totals.texts[17], "m285");
    EXPECT_EQ(totals.texts[6], "0,00");
    const std::string table = l.table.SummaryTableText(kMessages);
    EXPECT_NE(table.find("\t49.999.999,99\t"), std::string::npos);
    EXPECT_NE(table.find("\t30.000.000,00\t"), std::string::npos);

    // Sorting follows the 64-bit values.
    l.table.Sort(18, true);
    EXPECT_EQ(Order(l.table), (std::vector<int>{2, 0, 1}));
    l.table.Sort(18, false);
    EXPECT_EQ(Order(l.table), (std::vector<int>{1, 0, 2}));
    // The texts follow a change of language and of separators.
    l.table.RefreshTexts([](int n) { return "s" + std::to_string(n); });
    l.table.RefreshNumbers(NumberFormat{'.', '\0'});
    EXPECT_EQ(l.table.Totals().texts[7], "s285");
    EXPECT_EQ(l.table.Totals().texts[18], "49999999.99");
    EXPECT_EQ(l.table.RowTexts(l.table.Rows()[2])[7], "s285");
}

// A date that is no date shows as no date with the reason; the row sorts it as a date it cannot
// read (before every other).
TEST(ReadsTable, DatesThatAreNoDatesShowWhy) {
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/dates.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, "ID1*A\nEA3*1*20261399*0930*0*261131*1000\nDXE*1*1\n"
                                                "ID1*B\nEA3*2*2026139*0930*0*26AB01\nDXE*1*1\n"
                                                "ID1*C\nEA3*3*261130*0930\nDXE*1*1\n"));
    Loaded l;
    ASSERT_EQ(l.file.Open(path), 3);
    l.table.Fill(l.file, 3, NumberFormat{}, kMessages);
    const auto a = l.table.RowTexts(l.table.Rows()[0]);
    const auto b = l.table.RowTexts(l.table.Rows()[1]);
    EXPECT_EQ(a[2], "- 09:30 m283 20261399 13");
    EXPECT_EQ(a[3], "- 10:00 m284 261131 31");
    EXPECT_EQ(b[2], "- 09:30 m282 2026139");
    EXPECT_EQ(b[3], "- m282 26AB01");
    EXPECT_EQ(l.table.RowTexts(l.table.Rows()[2])[2], "30/11/26 09:30");
    EXPECT_EQ(l.table.Rows()[0].values[2], -1);
    l.table.Sort(2, false);
    EXPECT_EQ(Order(l.table), (std::vector<int>{2, 0, 1}));
}

TEST(ReadsTable, RefreshNumbersUsesTheStoredValues) {
    Loaded l;
    Load(l, "sample.txt");
    l.table.RefreshNumbers(NumberFormat{'.', '\0'});
    const auto b = l.table.RowTexts(l.table.Rows()[1]);
    EXPECT_EQ(b[4], "");        // a zero balance stays empty
    EXPECT_EQ(b[6], "1234.56"); // no thousands separator
    EXPECT_EQ(b[7], "---");     // a missing field stays missing, not a stored 0
    EXPECT_EQ(b[8], "---");
    EXPECT_EQ(b[13], "0.00"); // a field that is there and 0 takes the new separator
    EXPECT_EQ(l.table.RowTexts(l.table.Rows()[0])[4], "+21.00");
    EXPECT_EQ(l.table.Totals().texts[18], "2120.00");
    EXPECT_EQ(l.table.Totals().texts[0], "m83");
}

TEST(ReadsTable, SummaryTableTextMatchesTheGoldenFile) {
    Loaded l;
    Load(l, "sample.txt");
    l.table.Sort(0, false);
    const auto golden = platform::ReadFileBytes(Fixture("TABLE_sample.golden.txt"));
    ASSERT_TRUE(golden);
    EXPECT_EQ(platform::ToCrLf(l.table.SummaryTableText(kMessages)), *golden);
}

// The cells' numbers are worked out on the integer: they must read as the general rules give them
// for every value, number of decimals, separator and sign.
TEST(ReadsTable, NumbersReadAsTheGeneralRulesGiveThem) {
    std::vector<int32_t> values = {0,      1,      -1,      5,        -5,        9,         10,
                                   99,     100,    999,     1000,     -1000,     12345,     -12345,
                                   100000, 999999, 1000000, -1234567, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (int32_t v = 1; v > 0 && v < INT32_MAX / 7; v = v * 7 + 3) {
        values.push_back(v);
        values.push_back(-v);
    }
    const std::pair<char, char> separators[] = {{',', '.'},  {'.', ','},   {'.', '\0'}, {'\0', '\0'},
                                                {',', '\0'}, {'\0', '\''}, {',', ' '}};
    for (int32_t value : values)
        for (int decimals = -2; decimals <= 12; ++decimals)
            for (auto [dec, sep] : separators)
                for (bool sign : {false, true})
                    ASSERT_EQ(tarsino::av::FormatNumber(value, decimals, dec, sep, sign),
                              FormatAuditNumber(value, decimals, dec, sep, sign))
                        << value << " " << decimals << " '" << dec << "' '" << sep << "' " << sign;
}

TEST(ReadsTable, SummaryPagesAndFileName) {
    // 51 slots on page 1, 53 on each further page, for the reads and the totals row.
    const std::pair<int, int> pages[] = {{0, 1}, {50, 1}, {51, 2}, {103, 2}, {104, 3}, {10000, 189}};
    for (auto [reads, count] : pages)
        EXPECT_EQ(ReadsTable::SummaryPageCount(reads), count) << reads << " reads";
    EXPECT_EQ(ReadsTable::SummaryPageRows(1, 51), std::make_pair(0, 51));
    EXPECT_EQ(ReadsTable::SummaryPageRows(2, 51), std::make_pair(51, 51)); // totals row alone
    EXPECT_EQ(ReadsTable::SummaryPageRows(3, 200), std::make_pair(104, 157));

    EXPECT_EQ(ReadsTable::SummaryFileName("/w/Audit/sample.txt"), "TABLE_sample.txt");
    EXPECT_EQ(ReadsTable::SummaryFileName("noext"), "TABLE_noext.txt");
    EXPECT_EQ(ReadsTable::SummaryFileName("C:\\Audit\\day.1.dat"), "TABLE_day.1.txt");
}

// The clock reads the zone once but must give what mktime gives, also at the changes of offset
// (a gap, a repeated hour), for a day it has seen before, and in zones whose rules come from a
// rule string or a zone file; clocks of two threads that share the days they work out too.
TEST(ReadsTable, LocalClockMatchesMktimeInEveryZone) {
    const char* saved = std::getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    struct Time {
        int year, month, day, hour, minute;
    };
    const Time times[] = {{1990, 1, 1, 0, 0},   {1999, 12, 31, 23, 59}, {2005, 12, 31, 23, 59},
                          {2024, 2, 29, 12, 0}, {2024, 3, 31, 2, 30},   {2024, 10, 27, 2, 30},
                          {2024, 3, 10, 2, 30}, {2024, 11, 3, 1, 30},   {2037, 7, 1, 6, 15},
                          {2041, 3, 31, 2, 0},  {2089, 12, 31, 23, 59}, {2011, 12, 30, 12, 0},
                          {2024, 2, 29, 0, 1},  {2024, 3, 31, 23, 0},   {2024, 3, 10, 12, 0}};
    for (const char* zone : {"UTC0", "KST-9", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                             "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Pacific/Apia"}) {
        ::setenv("TZ", zone, 1);
        const tarsino::LocalClock clock;
        tarsino::LocalDays days;
        const tarsino::LocalClock first(&days), second(&days);
        for (const Time& t : times) {
            std::tm tm{};
            tm.tm_year = t.year - 1900;
            tm.tm_mon = t.month - 1;
            tm.tm_mday = t.day;
            tm.tm_hour = t.hour;
            tm.tm_min = t.minute;
            tm.tm_isdst = -1;
            const std::time_t expected = std::mktime(&tm);
            std::time_t shared = 0;
            std::thread([&] { shared = first.ToTime(t.year, t.month, t.day, t.hour, t.minute); }).join();
            for (std::time_t got : {clock.ToTime(t.year, t.month, t.day, t.hour, t.minute), shared,
                                    second.ToTime(t.year, t.month, t.day, t.hour, t.minute)})
                EXPECT_EQ(got, expected) << zone << " " << t.year << "-" << t.month << "-" << t.day << " "
                                         << t.hour << ":" << t.minute;
        }
    }
    if (saved)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// A longer file with many equal keys: every column sorts by its key, equal rows in file order.
TEST(ReadsTable, SortOfManyReadsIsStableAndFollowsTheKeys) {
    std::string text;
    for (int n = 0; n < 400; ++n)
        text += "ID1*SN" + std::to_string(n % 37) + "\r\nID4*2\r\nCA2*" + std::to_string(n % 11) +
                "*0*0*0\r\nEA3*" + std::to_string(n) + "*0501" + std::to_string(10 + n % 18) +
                "*1200\r\nDXE*1*1\r\n";
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/many.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    CAuditFile file;
    const int count = file.Open(path);
    ASSERT_EQ(count, 400);
    for (int column : {0, 1, 2, 6})
        for (bool ascending : {true, false}) {
            ReadsTable table;
            table.Fill(file, count, {}, kMessages);
            table.Sort(column, ascending);
            const auto& rows = table.Rows();
            ASSERT_EQ(rows.size(), 400u);
            for (size_t k = 1; k < rows.size(); ++k) {
                const auto& a = rows[k - 1];
                const auto& b = rows[k];
                const std::string ta = table.RowTexts(a)[0], tb = table.RowTexts(b)[0];
                const bool equal = column == 0 ? ta == tb : a.values[column] == b.values[column];
                if (equal) {
                    EXPECT_LT(a.readIndex, b.readIndex) << "column " << column << " row " << k;
                    continue;
                }
                const bool before = column == 0 ? ta < tb : a.values[column] < b.values[column];
                EXPECT_EQ(before, ascending) << "column " << column << " row " << k;
            }
        }
}

// A file large enough to be shared out among threads fills as its reads do one by one; a stop
// asked for ends a fill or a sort with the table as it was.
// Machine numbers that share their first bytes, or run longer than 8 bytes, or are not plain
// ASCII still sort byte by byte.
TEST(ReadsTable, SortByMachineNumberFollowsTheBytes) {
    const std::vector<std::string> numbers = {
        "SERIAL-0001-B", "SERIAL-0001-A", "SERIAL-0001",    "SERIAL-00", "SN\xE9", "SN\xE8X", "SN", "A",
        "SERIAL-0001-A", "SERIAL-0",      "SERIAL-0001\xE9"};
    std::string text;
    for (const std::string& number : numbers)
        text += "ID1*" + number + "\r\nID4*2\r\nDXE*1*1\r\n";
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/numbers.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    CAuditFile file;
    const int count = file.Open(path);
    ASSERT_EQ(count, static_cast<int>(numbers.size()));
    for (bool ascending : {true, false}) {
        ReadsTable table;
        ASSERT_TRUE(table.Fill(file, count, {}, kMessages));
        ASSERT_TRUE(table.Sort(0, ascending));
        std::vector<int> expected(numbers.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return ascending ? numbers[a] < numbers[b] : numbers[b] < numbers[a];
        });
        std::vector<int> got;
        for (const auto& row : table.Rows())
            got.push_back(row.readIndex);
        EXPECT_EQ(got, expected) << "ascending " << ascending;
    }
}

// The keys taken on the reader's threads while the rows are made sort as keys made after it:
// machine numbers alike in their first bytes, longer than 8 bytes or not plain ASCII, and
// numbers, in shares down to a read or two.
TEST(ReadsTable, KeysMadeWithTheRowsSortAsKeysMadeAfter) {
    const std::vector<std::string> numbers = {"SERIAL-0001-B",
                                              "SERIAL-0001-A",
                                              "SERIAL-0001",
                                              "SN\xE9",
                                              "SN\xE8X",
                                              "SN",
                                              "A",
                                              "SERIAL-0001\xE9",
                                              ""};
    std::string text;
    for (int n = 0; n < 300; ++n)
        text += "ID1*" + numbers[static_cast<size_t>(n * 7) % numbers.size()] + "\r\nID4*2\r\nCA2*0*0*" +
                std::to_string((n * 37) % 11 - 5) + "\r\nDXE*1*1\r\n";
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/keys.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    for (int column : {0, 6})
        for (bool ascending : {true, false})
            for (size_t threads : {1u, 16u}) {
                SCOPED_TRACE(testing::Message()
                             << "column " << column << " up " << ascending << " threads " << threads);
                CAuditFile file;
                ReadsTable::RowMaker made(column);
                ASSERT_EQ(file.Open(path, {}, {threads, 64}, &made), 300);
                ReadsTable hooked, plain;
                ASSERT_TRUE(hooked.Fill(file, 300, {}, kMessages, nullptr, &made));
                ASSERT_TRUE(plain.Fill(file, 300, {}, kMessages));
                std::vector<int> order;
                ASSERT_TRUE(hooked.Sort(column, ascending, nullptr, &order));
                ASSERT_TRUE(plain.Sort(column, ascending));
                EXPECT_EQ(Order(hooked), Order(plain));
                EXPECT_EQ(order, Order(plain)); // rows counted in file order before the sort
            }
}

// The rows the grid sizes its columns from hold the longest machine number a cell shows whole:
// one cut for its length (shown cut to its column) takes no other's place.
TEST(ReadsTable, WidestRowsHoldTheLongestMachineNumberShownWhole) {
    const std::string whole(300, 'B');
    std::string text;
    for (const std::string& number : {std::string("C"), whole, std::string(1500, 'A')})
        text += "ID1*" + number + "\r\nID4*2\r\nDXE*1*1\r\n";
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/numbers.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    CAuditFile file;
    ASSERT_EQ(file.Open(path), 3);
    ReadsTable table;
    ASSERT_TRUE(table.Fill(file, 3, {}, kMessages));
    bool found = false;
    for (const ReadsTable::Row& row : table.WidestRows())
        found = found || table.RowTexts(row)[0] == whole;
    EXPECT_TRUE(found);
}

TEST(ReadsTable, ALargeFileFillsReadByReadAndStopsWhenAsked) {
    std::string text;
    for (int n = 0; n < 40000; ++n)
        text += "ID1*SN" + std::to_string(n % 97) + "\r\nID4*" + std::to_string(n % 3) + "\r\nCA2*" +
                std::to_string(n % 11) + "*0*" + std::to_string(n % 4000 - 2000) + "*0\r\nEA3*" +
                std::to_string(n) + "*" + std::to_string(100101 + n % 1200) + "*1200\r\nDXE*1*1\r\n";
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/large.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    CAuditFile file;
    const int count = file.Open(path);
    ASSERT_EQ(count, 40000);
    ReadsTable table;
    ASSERT_TRUE(table.Fill(file, count, {}, kMessages));
    ASSERT_EQ(table.Rows().size(), 40000u);
    EXPECT_FALSE(table.SameDecimals());
    for (int k = 0; k < count; ++k) {
        const ReadsTable::Row one = ReadsTable::MakeRow(*file.GetRead(k), k);
        const ReadsTable::Row& row = table.Rows()[k];
        ASSERT_EQ(row.readIndex, k);
        ASSERT_EQ(table.RowTexts(row), ReadsTable::MakeTexts(*file.GetRead(k), one, {}, kMessages))
            << "read " << k;
        ASSERT_EQ(row.values, one.values) << "read " << k;
        ASSERT_EQ(row.missing, one.missing) << "read " << k;
        ASSERT_EQ(row.tooLarge, one.tooLarge) << "read " << k;
    }
    // Rows made on the reader's threads while it parses the file, in shares down to a read or
    // two, are the rows of a fill after it.
    for (size_t threads : {1u, 3u, 16u}) {
        CAuditFile hooked;
        ReadsTable::RowMaker made;
        ASSERT_EQ(hooked.Open(path, {}, {threads, 64}, &made), count);
        ReadsTable fromReader;
        ASSERT_TRUE(fromReader.Fill(hooked, count, {}, kMessages, nullptr, &made));
        ASSERT_EQ(fromReader.Rows().size(), table.Rows().size());
        for (size_t k = 0; k < table.Rows().size(); ++k) {
            const ReadsTable::Row &a = fromReader.Rows()[k], &b = table.Rows()[k];
            ASSERT_EQ(a.readIndex, b.readIndex) << threads << " threads, read " << k;
            ASSERT_EQ(a.values, b.values) << threads << " threads, read " << k;
            ASSERT_EQ(a.missing, b.missing) << threads << " threads, read " << k;
            ASSERT_EQ(a.decimals, b.decimals) << threads << " threads, read " << k;
            ASSERT_EQ(a.machine, b.machine) << threads << " threads, read " << k;
        }
        EXPECT_EQ(fromReader.Totals().values, table.Totals().values);
        EXPECT_EQ(fromReader.Totals().texts, table.Totals().texts);
    }

    // Sorted in shares on a few threads and merged, the rows take a stable sort's order, equal
    // keys (many machine numbers and CA2 values repeat) in file order either way.
    std::vector<std::string> machines;
    for (const auto& row : table.Rows())
        machines.push_back(table.RowTexts(row)[0]);
    for (int column : {0, 6})
        for (bool ascending : {true, false}) {
            std::vector<int> expected(static_cast<size_t>(count));
            std::iota(expected.begin(), expected.end(), 0);
            const auto& rows = table.Rows();
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                const auto& x = rows[static_cast<size_t>(ascending ? a : b)];
                const auto& y = rows[static_cast<size_t>(ascending ? b : a)];
                return column == 0 ? machines[x.readIndex] < machines[y.readIndex]
                                   : x.values[6] < y.values[6];
            });
            ReadsTable sorted;
            ASSERT_TRUE(sorted.Fill(file, count, {}, kMessages));
            ASSERT_TRUE(sorted.Sort(column, ascending));
            EXPECT_EQ(Order(sorted), expected) << "column " << column << (ascending ? " up" : " down");
            // Rows already in order stay so.
            ASSERT_TRUE(sorted.Sort(column, ascending));
            EXPECT_EQ(Order(sorted), expected) << "again, column " << column << (ascending ? " up" : " down");
        }

    std::atomic<bool> stop{true};
    ReadsTable stopped;
    EXPECT_FALSE(stopped.Fill(file, count, {}, kMessages, &stop));
    EXPECT_TRUE(stopped.Rows().empty());
    ASSERT_TRUE(table.Sort(0, true));
    const std::vector<int> order = Order(table);
    EXPECT_FALSE(table.Sort(6, false, &stop));
    EXPECT_EQ(Order(table), order);
    EXPECT_EQ(table.SortColumn(), 0);
    EXPECT_TRUE(table.SortAscending());
}

// A total does not fit where its sum, taken read by read in file order, passes the 64 bits at
// any read, though later reads bring it back: so whatever shares the reader parses the file in,
// the rows made on its threads giving each share's sums, and the same with no share passing them.
TEST(ReadsTable, TotalsPassingTheirBitsOnTheWayDoNotFitInAnySharing) {
    constexpr int kReads = 600;
    const std::string big = "9000000000000000000";
    std::string text;
    for (int n = 0; n < kReads; ++n) {
        // Column 18 (CA3.1) climbs past the largest 64-bit number at read 300 and comes back at
        // read 500; column 19 (CA3.2) falls below the least and comes back; column 16 (DA3.2)
        // takes the same large values in an order that never passes them.
        const std::string up = n == 100 || n == 300 ? big : n == 500 ? "-" + big : "1";
        const std::string down = n == 100 || n == 300 ? "-" + big : n == 500 ? big : "1";
        const std::string level = n == 100 || n == 500 ? big : n == 300 ? "-" + big : "1";
        text += "ID1*SN" + std::to_string(n) + "\r\nID4*2\r\nCA3*" + up + "*" + down + "\r\nDA3*0*" + level +
                "\r\nDXE*1*1\r\n";
    }
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/passing.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    for (size_t threads : {1u, 3u, 16u}) {
        SCOPED_TRACE(threads);
        for (bool hooked : {true, false}) {
            CAuditFile file;
            ReadsTable::RowMaker made;
            ASSERT_EQ(file.Open(path, {}, {threads, 64}, hooked ? &made : nullptr), kReads);
            ReadsTable table;
            ASSERT_TRUE(table.Fill(file, kReads, {}, kMessages, nullptr, hooked ? &made : nullptr));
            const auto& totals = table.Totals();
            EXPECT_EQ(totals.texts[18], "m285") << hooked;
            EXPECT_EQ(totals.texts[19], "m285") << hooked;
            EXPECT_EQ(totals.values[18], 0) << hooked;
            EXPECT_EQ(totals.texts[16], "90.000.000.000.000.005,97") << hooked;
            EXPECT_EQ(totals.values[16], 9000000000000000597) << hooked;
        }
    }
}

// A large table is looked at in shares on several threads for the rows its columns are sized
// from: each column's widest value of each sign and number of decimals comes from its first row,
// as one pass over the rows finds it, though rows alike lie in every share.
TEST(ReadsTable, WidestRowsOfALargeTableAreTheFirstOfTheirWidth) {
    std::string text;
    constexpr int kReads = 40000;
    for (int n = 0; n < kReads; ++n)
        text += "ID1*SN" + std::to_string(n % 89) + "\r\nID4*" + std::to_string(n % 3) + "\r\nCA2*" +
                std::to_string(n % 11) + "*0*" + std::to_string(n % 4000 - 2000) + "*" +
                std::to_string(n % 7) + "\r\nCA7*" + std::to_string((n * 7919) % 5003 - 2500) + "\r\nEA3*" +
                std::to_string(n % 1000) + "*" + std::to_string(100101 + n % 1200) + "*1200\r\nDXE*1*1\r\n";
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/widest.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    CAuditFile file;
    ASSERT_EQ(file.Open(path), kReads);
    ReadsTable table;
    ASSERT_TRUE(table.Fill(file, kReads, {}, kMessages));
    std::vector<int> widest;
    for (const ReadsTable::Row& row : table.WidestRows())
        widest.push_back(row.readIndex);
    // The first row of the largest magnitude of each column, sign and decimals (counts of
    // columns 5 and 8 have none), over all the rows in order.
    std::vector<int> expected;
    const auto& rows = table.Rows();
    for (int c = 1; c < ReadsTable::kColumns; ++c) {
        if (c >= 2 && c <= 3)
            continue;
        std::map<std::pair<int, bool>, std::pair<uint64_t, int>> first;
        for (const ReadsTable::Row& row : rows) {
            if (row.missing & (1u << c))
                continue;
            const int64_t v = row.values[c];
            const uint64_t magnitude = v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            const int decimals = c == 1 || c == 5 || c == 8 ? 0 : row.decimals;
            auto [at, added] = first.try_emplace({decimals, v < 0}, magnitude, row.readIndex);
            if (!added && magnitude > at->second.first)
                at->second = {magnitude, row.readIndex};
        }
        for (const auto& [group, best] : first)
            expected.push_back(best.second);
    }
    for (int index : expected)
        EXPECT_NE(std::find(widest.begin(), widest.end(), index), widest.end()) << "read " << index;
    // The longest machine number: the first "SN" with two digits.
    EXPECT_NE(std::find(widest.begin(), widest.end(), 10), widest.end());
}

// The date and time cells sort by the local time the general rules read from the texts, in
// every form of date and time, those that are none included, whether the rows are made as the
// file is read or after.
TEST(ReadsTable, DateCellsSortByTheTimeTheGeneralRulesRead) {
    const std::pair<std::string, std::string> kCases[] = {
        {"051130", "1200"},   {"891231", "2359"},     {"900101", "0000"},   {"000229", "1200"},
        {"010229", "1200"},   {"20240229", "235959"}, {"21000229", "0000"}, {"20000229", "0000"},
        {"051131", "1200"},   {"051301", "1200"},     {"051200", "1200"},   {"000000", "1200"},
        {"00000000", "1200"}, {"00000101", "0000"},   {" 051130", "1200 "}, {"05113A", "1200"},
        {"0511300", "1200"},  {"051130", "2400"},     {"051130", "1260"},   {"051130", "120060"},
        {"051130", "12005"},  {"19991231", "235959"}, {"051130", ""},       {"", "1200"},
        {"-51130", "1200"},   {"051130", "+200"},     {"991231", "0000"},   {"20251109", "013000"}};
    std::string text;
    for (const auto& [date, time] : kCases)
        text += "ID1*SN1\r\nEA3*1*" + date + "*" + time + "*0*" + date + "*" + time + "\r\nDXE*1*1\r\n";
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/dates.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    const int count = static_cast<int>(std::size(kCases));
    for (bool hooked : {true, false}) {
        CAuditFile file;
        ReadsTable::RowMaker made;
        ASSERT_EQ(file.Open(path, {}, {2, 64}, hooked ? &made : nullptr), count);
        ReadsTable table;
        ASSERT_TRUE(table.Fill(file, count, {}, kMessages, nullptr, hooked ? &made : nullptr));
        for (int k = 0; k < count; ++k) {
            const auto& [date, time] = kCases[k];
            const ReadsTable::Row& row = table.Rows()[static_cast<size_t>(k)];
            const std::time_t expected = AuditDateTimeToTime(date, time);
            EXPECT_EQ(row.values[2], expected) << hooked << " '" << date << "' '" << time << "'";
            EXPECT_EQ(row.values[3], expected) << hooked << " '" << date << "' '" << time << "'";
            EXPECT_EQ(ReadsTable::MakeRow(*file.GetRead(k), k).values[2], expected);
        }
    }
}

// Rows of one number of decimals come in long runs, as in most files: each column's widest
// value of each sign and number of decimals still comes from its first row, in any sharing.
TEST(ReadsTable, WidestRowsInRunsOfOneNumberOfDecimalsAreTheFirstOfTheirWidth) {
    std::string text;
    constexpr int kReads = 9000;
    for (int n = 0; n < kReads; ++n)
        text += "ID1*SN1\r\nID4*" + std::to_string(n / 2000 % 3) + "\r\nCA2*" + std::to_string(n % 11) +
                "*0*" + std::to_string(n % 400 - 200) + "*" + std::to_string(n % 7) + "\r\nDXE*1*1\r\n";
    testsupport::ScratchFolder scratch("tarsino-test");
    const std::string path = scratch.Path() + "/runs.txt";
    ASSERT_TRUE(platform::WriteFileAtomic(path, text));
    for (size_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        CAuditFile file;
        ReadsTable::RowMaker made;
        ASSERT_EQ(file.Open(path, {}, {threads, 4096}, &made), kReads);
        ReadsTable table;
        ASSERT_TRUE(table.Fill(file, kReads, {}, kMessages, nullptr, &made));
        std::vector<int> widest;
        for (const ReadsTable::Row& row : table.WidestRows())
            widest.push_back(row.readIndex);
        // Column 5 (a count) and 6 (an amount): the first of each largest magnitude, by sign and
        // (for the amount) decimals: n % 7 == 6 first at 6; n % 400 == 0 (-200) first at 0,
        // n % 400 == 399 (199) first at 399, and again in each run of decimals.
        const std::vector<int> expected = {0, 6, 399, 2000, 2399, 4000, 4399};
        for (int index : expected)
            EXPECT_NE(std::find(widest.begin(), widest.end(), index), widest.end()) << "read " << index;
    }
}
