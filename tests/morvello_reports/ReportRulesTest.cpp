// Sorting, page tables, period bounds and the location filter of the reports.
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/reports/LocationFilter.h"
#include "morvello/reports/PageLayout.h"
#include "morvello/reports/ReportPeriod.h"
#include "morvello/reports/ReportRowStore.h"
#include "morvello/reports/RowSortKeys.h"
#include "tests/morvello/TestDatabase.h"

using namespace morvello;

TEST(Sorting, SameColumnTwiceAscendingThenDescendingTiesBySequence) {
    // Rows: sequence index, keys of columns 0 and 1.
    const std::vector<RowSortKeys> rows = {{10, {5, 2}}, {11, {3, 2}}, {12, {5, 1}}, {13, {-4, 2}}};
    // Sorts a copy and returns the sequence indexes, so each expected list below names the rows in
    // their shown order.
    auto order = [&](int orderBy, int orderMode) {
        std::vector<RowSortKeys> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const RowSortKeys& a, const RowSortKeys& b) {
            return CompareRows(a, b, orderBy, orderMode) < 0;
        });
        std::vector<int> sequence;
        for (const RowSortKeys& r : sorted) {
            sequence.push_back(r.sequence);
        }
        return sequence;
    };
    int orderBy = 1;
    int orderMode = 0;
    // Another column than the current one: the order moves to it and starts ascending. Keys 5, 3,
    // 5, -4 give -4 (13), 3 (11), then the two 5s by sequence, 10 before 12.
    ClickColumn(0, orderBy, orderMode);
    EXPECT_EQ(orderMode, 0);
    EXPECT_EQ(order(orderBy, orderMode), (std::vector<int>{13, 11, 10, 12}));
    ClickColumn(0, orderBy, orderMode);
    EXPECT_EQ(orderMode, -1);
    // Descending turns the ties round too: 12 now comes before 10.
    EXPECT_EQ(order(orderBy, orderMode), (std::vector<int>{12, 10, 11, 13}));
    ClickColumn(1, orderBy, orderMode);
    EXPECT_EQ(orderBy, 1);
    EXPECT_EQ(orderMode, 0);
    // Only row 12 has key 1 here; the other three share key 2 and follow by sequence.
    EXPECT_EQ(order(orderBy, orderMode), (std::vector<int>{12, 10, 11, 13}));
    // A column the row has no key for.
    EXPECT_EQ(CompareRows(rows[0], rows[1], 5, 0), -1);
}

// The compact rows sort as CompareRows orders rows, and give back every text as it was added: a
// few rows, and as many as take the radix sort (keys of the whole range, ties of keys and of
// sequences among them).
TEST(Sorting, TheRowStoreSortsAsCompareRowsAndKeepsItsTexts) {
    for (const int count : {500, static_cast<int>(ReportRowStore::kRadixSortRows) + 3000}) {
        std::vector<RowSortKeys> rows;
        ReportRowStore store(3);
        const std::string longText(300, 'x');
        unsigned seed = 7;
        for (int i = 0; i < count; ++i) {
            // Unsigned arithmetic wraps by definition, so the fixed seed gives the same rows in
            // every run.
            seed = seed * 1103515245u + 12345u;
            // Column 2 mixes both ends of the int range, scattered values in every fifth row and
            // -1 to 1 elsewhere. A comparison by subtraction would overflow between the two
            // extremes.
            const int wide = i == 1       ? INT32_MIN
                             : i == 2     ? INT32_MAX
                             : i % 5 == 0 ? static_cast<int>(seed * 2654435761u)
                                          : i % 3 - 1;
            // Sequences lie in -20 to 19 and column 0 in -4 to 4, 360 pairs in all, so 500 rows
            // must repeat some of them. For those rows only a stable sort gives a definite order.
            RowSortKeys keys{static_cast<int>(seed >> 20) % 40 - 20,
                             {static_cast<int>(seed >> 8) % 9 - 4, 0, wide}};
            rows.push_back(keys);
            // Column 1 has texts in some rows only, one of them long.
            const std::string text = i == 250 ? longText : "T" + std::to_string(i);
            const std::vector<StoredCell> cells =
                i % 4 == 0 ? std::vector<StoredCell>{keys.keys[0], {0, text}, keys.keys[2]}
                           : std::vector<StoredCell>{keys.keys[0], 0, keys.keys[2]};
            store.Add(cells, keys.sequence, i % 3);
        }
        // Each sort starts from the order shown, as a click on a column header does.
        std::vector<int> expected(rows.size());
        // The list holds indexes into rows and is carried from one sort to the next without a
        // reset, as the store keeps its own order; both must start alike for full ties to agree.
        for (size_t i = 0; i < rows.size(); ++i) {
            expected[i] = static_cast<int>(i);
        }
        for (const auto& [orderBy, orderMode] :
             {std::pair{0, 0}, {0, -1}, {2, 0}, {2, -1}, {1, -1}, {1, 0}}) {
            // Column 1 has key 0 in every row, so its two passes order by sequence alone.
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                return CompareRows(rows[a], rows[b], orderBy, orderMode) < 0;
            });
            store.Sort(orderBy, orderMode);
            for (size_t r = 0; r < expected.size(); ++r) {
                const int i = expected[r];
                const int row = static_cast<int>(r);
                ASSERT_EQ(store.Sequence(row), rows[i].sequence)
                    << count << " rows by " << orderBy << " " << orderMode << " row " << r;
                ASSERT_EQ(store.Value(row, 0), rows[i].keys[0]);
                ASSERT_EQ(store.Value(row, 2), rows[i].keys[2]);
                ASSERT_EQ(store.Image(row), i % 3);
                ASSERT_EQ(store.HasText(row, 1), i % 4 == 0);
                if (i % 4 == 0) {
                    ASSERT_EQ(store.Text(row, 1), i == 250 ? longText : "T" + std::to_string(i));
                }
                ASSERT_FALSE(store.HasText(row, 2));
            }
        }
    }
}

TEST(PageTable, FirstPageRowsFitOnePageAndOneMoreRowNeedsASecond) {
    // A4 at 600 dpi without margins: the footer's line half an inch above the bottom.
    const int y = 600;
    // 7016 - 300 = 6716.
    const int footer = 7016 - y / 2;
    const int firstRows = 2000;
    const int rows1 = 500;
    // Even with no rows to print, the table gives the row height and what each page holds, which
    // the checks below build on.
    const PageTable probe = ComputePageTable(footer, y, firstRows, rows1, 0);
    EXPECT_EQ(probe.rowHeight, 116);
    // The last row's lower line stays above the footer's line; one row more would meet it.
    EXPECT_LT(rows1 + probe.rowsPerPage * 116, footer);
    // With 116 a row from 500, 53 rows end at 6648 and 54 would end at 6764, past 6716. From 2000
    // on the first page, 40 rows end at 6640 and 41 at 6756.
    EXPECT_GE(rows1 + (probe.rowsPerPage + 1) * 116, footer);
    EXPECT_LT(firstRows + probe.firstPageRows * 116, footer);
    EXPECT_GE(firstRows + (probe.firstPageRows + 1) * 116, footer);
    EXPECT_EQ(ComputePageTable(footer, y, firstRows, rows1, probe.firstPageRows).pages, 1);
    EXPECT_EQ(ComputePageTable(footer, y, firstRows, rows1, probe.firstPageRows + 1).pages, 2);
    // 40 + 2 * 53 + 1 = 147 rows: two full pages follow the first, and one row is left for a
    // fourth.
    const int rows = probe.firstPageRows + 2 * probe.rowsPerPage + 1;
    const PageTable table = ComputePageTable(footer, y, firstRows, rows1, rows);
    EXPECT_EQ(table.pages, 4);
    int first = 0;
    int end = 0;
    // Pages count from 1, and end is one past the last row: page 3 covers rows 93 up to, not
    // including, 146.
    PageRows(table, 1, rows, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, table.firstPageRows);
    PageRows(table, 3, rows, first, end);
    EXPECT_EQ(first, table.firstPageRows + table.rowsPerPage);
    EXPECT_EQ(end, first + table.rowsPerPage);
    PageRows(table, 4, rows, first, end);
    EXPECT_EQ(end - first, 1);
}

TEST(Period, DayBoundsAndWallClockSecondsInEveryZone) {
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        const std::time_t start = LocalDayStartTime(2008, 3, 15);
        const std::time_t end = LocalDayEndTime(2008, 3, 15);
        // The end is the last second of the day, hence 86399 and not 86400; this also relies on a
        // day without a clock change.
        EXPECT_EQ(end - start, 86399) << zone;
        // The device clock's seconds of 15/03/2008 00:00:00 and 23:59:59, whatever the zone.
        EXPECT_EQ(WallClockSeconds(start), 1205539200LL) << zone;
        EXPECT_EQ(WallClockSeconds(end), 1205539200LL + 86399) << zone;
        int y = 0;
        int m = 0;
        int d = 0;
        // Taken from the day's last second, the date must still be the 15th.
        LocalDate(end, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, 20080315) << zone;
    }
}

TEST(LocationFilter, MachineCountsOnlyWhileAssignedBoundsIncluded) {
    ScratchFolder dir("morvello-filter");
    CAuditDatabase db(dir.File("AuditEstesa.mdb"));
    ASSERT_TRUE(db.CreateIfMissing());
    CLocationList list;
    // Machine 101 leaves A at 2000 and joins the other location at 2001. Since both bounds count,
    // a shared second would put it in two places at once.
    list.AddMachine("A", "101", "d", 1000, 2000);
    list.AddMachine("A", "102", "d", 0, 2147483647u);
    list.AddMachine("O'Brien \"B\"", "101", "d", 2001, 3000);
    ASSERT_TRUE(list.Save(db));
    ASSERT_TRUE(db.Open());
    LocationFilter filter;
    // Before Open the filter lets every machine through, even one that no location lists.
    EXPECT_TRUE(filter.IsMachineInLocation("999", 5)); // no filter open
    ASSERT_TRUE(filter.Open(db, "A"));
    struct Case {
        const char* machine;
        long long t;
        bool in;
    } const cases[] = {
        {"101", 999, false},  {"101", 1000, true}, {"101", 2000, true},
        {"101", 2001, false}, {"102", 0, true},    {"103", 1500, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter.IsMachineInLocation(c.machine, c.t), c.in) << c.machine << " at " << c.t;
    }
    // Opening again switches the filter to another location without a Close between. The name
    // holds both kinds of quote, so the lookup must carry them unchanged.
    ASSERT_TRUE(filter.Open(db, "O'Brien \"B\""));
    EXPECT_TRUE(filter.IsMachineInLocation("101", 2500));
    // At 1500 the machine was still in A, whose assignments no longer count.
    EXPECT_FALSE(filter.IsMachineInLocation("101", 1500));
    filter.Close();
    db.Close();
}
