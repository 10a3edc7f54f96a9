/*
 * Builds the small database the report tests run on, and the criteria that pick days out of it.
 * The machine assignments are saved through a CLocationList first; the audit rows then go in one
 * at a time by path, not through the CAuditDatabase object. Row times are offsets from kDayD on
 * the device clock, while the criteria carry local times, so the two scales differ by the zone's
 * offset.
 */
#include "tests/morvello_report_runs/ReportSeed.h"

#include <gtest/gtest.h>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/reports/ReportPeriod.h"
#include "tests/morvello/TestDatabase.h"

void SeedReportDatabase(const std::string& path) {
    CAuditDatabase db(path);
    ASSERT_TRUE(db.CreateIfMissing());
    CLocationList list;
    list.AddMachine("North", "101", "d", 0, 2147483647u);
    list.AddMachine("North", "102", "d", kDayD + 12 * 3600, 2147483647u);
    list.AddMachine("South", "201", "d", 0, 2147483647u);
    ASSERT_TRUE(list.Save(db));
    struct Row {
        int index;
        long long time;
        const char* machine;
        int type, value, selection, user, key;
    } const rows[] = {
        {1, kDayD + 10 * 3600, "101", 1, 100, 5, 7, 400},
        {2, kDayD + 11 * 3600, "101", 7, 200, 0, 7, 600},
        {3, kDayD + 12 * 3600, "101", 1, 50, 5, 7, 500},
        {4, kDayD + 9 * 3600, "101", 6, 30, 0, 9, 70},
        {5, kDayD + 8 * 3600, "102", 1, 10, 3, 12, 300},
        {6, kDayD + 13 * 3600, "102", 10, 20, 0, 12, 100},
        {7, kDayD + 14 * 3600, "102", 2, 10, 0, 12, 50},
        {8, kDayD + 15 * 3600, "101", 0, 0, 0, 0, 0},
        {9, kDayD + 86400 + 7200, "201", 1, 120, 42, 20, 880},
        {10, kDayD - 86400 + 3600, "201", 3, 5, 42, 20, 1000},
        {11, kDayD + 86399, "101", 1, 60, 5, 0, 0},
        {12, kDayD, "101", 1, 60, 7, 0, 0},
        {13, kDayD + 10 * 3600 + 1800, "101", 5, 15, 5, 0, 0},
    };
    for (const Row& r : rows) {
        // The four literals are the same for every row, and the index goes last although Row holds
        // it first.
        InsertAuditRow(path, {QString::fromLatin1(r.machine), QStringLiteral("L1"), 1,
                              QStringLiteral("080316"), QStringLiteral("1200"), r.time, r.type, r.value,
                              r.selection, r.user, r.key, r.index});
    }
}

// Both days are included: 15 to 15 runs from 00:00:00 to 23:59:59 of the 15th.
morvello::CriteriaBlock PeriodCriteria(int firstDay, int lastDay) {
    morvello::CriteriaBlock c = morvello::DefaultCriteria(0);
    c.time1 = static_cast<int>(morvello::LocalDayStartTime(2008, 3, firstDay));
    c.time2 = static_cast<int>(morvello::LocalDayEndTime(2008, 3, lastDay));
    return c;
}
