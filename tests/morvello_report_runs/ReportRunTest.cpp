// The reports' rows on a small seeded database, against rows worked out by hand from the rules
// of each report (see ReportSeed.h for the rows).
#include <gtest/gtest.h>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/reports/AdvancedSearchReport.h"
#include "morvello/reports/CashVendReport.h"
#include "morvello/reports/ConsProductReport.h"
#include "morvello/reports/KeyCreditCheckReport.h"
#include "morvello/reports/LastKeyOperationReport.h"
#include "morvello/reports/ProdRotIxReport.h"
#include "morvello/reports/ReportPeriod.h"
#include "morvello/reports/ResidueKeyReport.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello_report_runs/ReportSeed.h"

using namespace morvello;
using Lines = std::vector<ResultLine>;

namespace {

std::string T(long long offset) {
    return std::to_string(kDayD + offset);
}

class ReportRun : public ::testing::Test {
protected:
    void SetUp() override { SeedReportDatabase(m_path); }
    ScratchFolder m_dir{"morvello-report-runs"};
    std::string m_path = m_dir.File("AuditEstesa.mdb");
    CAuditDatabase m_db{m_path};
};

} // namespace

TEST_F(ReportRun, ResidualKeyCreditPerKeyInEveryZone) {
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        CriteriaBlock c = PeriodCriteria(15, 15);
        c.useLocation = 1;
        c.location = "North";
        // Key 7: sale 100 leaving 400, load 200 leaving 600: initial 500; then a sale of 50.
        // Key 9: one refund (type 6): sales -1, sold -30. Key 12: its sale at 102 before 102 came
        // to North is dropped; the type-10 key value 100 counts as -100 (initial -100 - 20).
        const Lines all = {
            {"7", T(12 * 3600), "500", "500", "2", "150", "0", "200", "0", "3"},
            {"9", T(9 * 3600), "40", "70", "-1", "-30", "0", "0", "0", "4"},
            {"12", T(14 * 3600), "-120", "50", "1", "10", "0", "20", "0", "7"},
        };
        EXPECT_EQ(RunResidueKeyReport(m_db, c), all) << zone;
        // A range that includes user code 0 lists it; the range bounds are inclusive.
        c.useUserCode = 1;
        c.userCode = "0";
        c.lastUserCode = "7";
        const Lines withZero = {
            {"0", T(86399), "60", "0", "2", "135", "0", "0", "0", "11"},
            all[0],
        };
        EXPECT_EQ(RunResidueKeyReport(m_db, c), withZero) << zone;
        c.userCode = "9";
        c.lastUserCode = "12";
        EXPECT_EQ(RunResidueKeyReport(m_db, c), (Lines{all[1], all[2]})) << zone;
        // The next day at North: no key operated there.
        CriteriaBlock next = PeriodCriteria(16, 16);
        next.useLocation = 1;
        next.location = "North";
        EXPECT_EQ(RunResidueKeyReport(m_db, next), Lines{}) << zone;
    }
}

TEST_F(ReportRun, KeyCreditCheckBothModesWithAndWithoutLocation) {
    struct Case {
        int badCreditGrow;
        const char* location;
        Lines lines;
    } const cases[] = {
        // Only credit that grew without a credit operation: key 12's sale from -100 to 50. The
        // load of key 7 and every key's first operation are not listed.
        {1, "", {{T(14 * 3600), "12", "2", "10", "-100", "50", "7"}}},
        // Strict: key 7's sale of 50 from 600 to 500 (expected 550); key 12's type-10 load of 20
        // from 300 to -100 and its sale; key 20 follows its values (1000 - 120 = 880).
        {0,
         "",
         {{T(12 * 3600), "7", "1", "50", "600", "500", "3"},
          {T(13 * 3600), "12", "10", "20", "300", "-100", "6"},
          {T(14 * 3600), "12", "2", "10", "-100", "50", "7"}}},
        // At North key 12's first sale (102 not yet there) is skipped, so the type-10 operation
        // is the key's first.
        {0,
         "North",
         {{T(12 * 3600), "7", "1", "50", "600", "500", "3"},
          {T(14 * 3600), "12", "2", "10", "-100", "50", "7"}}},
    };
    for (const Case& k : cases) {
        CriteriaBlock c = DefaultCriteria(0);
        c.badCreditGrow = k.badCreditGrow;
        c.useLocation = *k.location ? 1 : 0;
        c.location = k.location;
        EXPECT_EQ(RunKeyCreditCheckReport(m_db, c), k.lines) << k.badCreditGrow << " " << k.location;
    }
}

TEST(KeyCredit, AnomalyRules) {
    struct Case {
        int mode;
        bool hasPrevious;
        int previous, type, value, key;
        bool listed;
    } const cases[] = {
        {1, true, 300, 1, 50, 350, true},  // a sale after which the credit rose
        {1, true, 300, 7, 50, 350, false}, // a load
        {1, false, 0, 1, 50, 350, false},  // a key's first operation
        {0, true, 300, 1, 50, 260, true},  // expected 250
        {0, true, 300, 1, 50, 250, false}, {0, true, 300, 8, 50, 350, false}, // credit: expected 350
        {0, false, 0, 1, 50, 7, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(IsAnomalousCredit(k.mode, k.hasPrevious, k.previous, k.type, k.value, k.key), k.listed)
            << k.mode << " " << k.previous << " " << k.type << " " << k.key;
    }
}

TEST_F(ReportRun, LastOperationsOfOneKeyWithMarksAndFigures) {
    ScopedTimeZone tz("Europe/Rome");
    CriteriaBlock c = PeriodCriteria(15, 15);
    c.useUserCode = 1;
    c.userCode = "7";
    const Lines lines = {
        {T(10 * 3600), "101", "1", "100", "400", "1"},
        {T(11 * 3600), "101", "7", "200", "600", "2"},
        {T(12 * 3600), "101", "1", "50", "500", "3"},
    };
    ASSERT_EQ(RunLastKeyOperationReport(m_db, c), lines);
    LastKeyFigures f;
    std::vector<int> differences;
    for (const ResultLine& l : lines) {
        differences.push_back(f.Add(std::stoi(l[2]), std::stoi(l[3]), std::stoi(l[4])));
    }
    EXPECT_EQ(differences, (std::vector<int>{0, 0, 50}));
    EXPECT_EQ(f.initialCredit, 500);
    EXPECT_EQ(f.finalCredit, 500);
    EXPECT_EQ(f.sales, 2);
    EXPECT_EQ(f.sold, 150);
    EXPECT_EQ(f.loaded, 200);
    EXPECT_EQ(f.balance, 50);
    // Key 12 with the location: its sale at 102 before 102 came to North is not listed; the
    // type-10 key value is negated in the line.
    c.userCode = "12";
    c.useLocation = 1;
    c.location = "North";
    EXPECT_EQ(RunLastKeyOperationReport(m_db, c), (Lines{{T(13 * 3600), "102", "10", "20", "-100", "6"},
                                                         {T(14 * 3600), "102", "2", "10", "50", "7"}}));
}

TEST(LastKeyFigures, RefundAndAKeyValueOfMinusOne) {
    LastKeyFigures f;
    // A refund (type 6) changes only the sales and the sold total.
    EXPECT_EQ(f.Add(6, 30, 70), 0);
    EXPECT_EQ(f.sales, -1);
    EXPECT_EQ(f.sold, -30);
    EXPECT_EQ(f.soldFree + f.loaded + f.loadedFree, 0);
    EXPECT_EQ(f.initialCredit, 40);
    // A type-10 key value 1 is -1 after the negation: the next row still has a previous one.
    EXPECT_EQ(f.Add(10, 5, -1), 70 - (-6));
    EXPECT_EQ(f.Add(1, 10, 80), -1 - 90);
    EXPECT_EQ(f.balance, 76 - 91);
    EXPECT_EQ(f.finalCredit, 80);
}

TEST_F(ReportRun, AdvancedSearchCombinations) {
    ScopedTimeZone tz("America/New_York");
    struct Case {
        const char* name;
        void (*set)(CriteriaBlock&);
        Lines lines;
    } const cases[] = {
        // The machine is selected; the location filter still drops its operation made before
        // it came to the location. The type-10 key value is negated.
        {"machine and location",
         [](CriteriaBlock& c) {
             c.useMachine = 1;
             c.machine = "102";
             c.useLocation = 1;
             c.location = "North";
         },
         {{T(13 * 3600), "12", "102", "10", "0", "20", "-100", "6"},
          {T(14 * 3600), "12", "102", "2", "0", "10", "50", "7"}}},
        {"user range and type",
         [](CriteriaBlock& c) {
             c.useUserCode = 1;
             c.userCode = "9";
             c.lastUserCode = "12";
             c.useOperType = 1;
             c.operType = 2;
         },
         {{T(14 * 3600), "12", "102", "2", "0", "10", "50", "7"}}},
        {"product",
         [](CriteriaBlock& c) {
             c.useProduct = 1;
             c.product = "05";
         },
         {{T(10 * 3600), "7", "101", "1", "5", "100", "400", "1"},
          {T(10 * 3600 + 1800), "0", "101", "5", "5", "15", "0", "13"},
          {T(12 * 3600), "7", "101", "1", "5", "50", "500", "3"},
          {T(86399), "0", "101", "1", "5", "60", "0", "11"}}},
    };
    for (const Case& k : cases) {
        CriteriaBlock c = PeriodCriteria(15, 15);
        k.set(c);
        EXPECT_EQ(RunAdvancedSearchReport(m_db, c), k.lines) << k.name;
    }
    // Without criteria: every operation of the day, the first at 00:00:00, the last at 23:59:59.
    const auto all = RunAdvancedSearchReport(m_db, PeriodCriteria(15, 15));
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 11u);
    EXPECT_EQ(all->front()[7], "12");
    EXPECT_EQ(all->back()[7], "11");
}

TEST_F(ReportRun, CashSales) {
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        const Lines all = {{T(0), "101", "60", "12"},
                           {T(8 * 3600), "102", "10", "5"},
                           {T(10 * 3600), "101", "100", "1"},
                           {T(12 * 3600), "101", "50", "3"},
                           {T(86399), "101", "60", "11"}};
        EXPECT_EQ(RunCashVendReport(m_db, PeriodCriteria(15, 15)), all) << zone;
        CriteriaBlock c = PeriodCriteria(15, 15);
        c.useLocation = 1;
        c.location = "North";
        EXPECT_EQ(RunCashVendReport(m_db, c), (Lines{all[0], all[2], all[3], all[4]})) << zone;
        c.location = "South";
        EXPECT_EQ(RunCashVendReport(m_db, c), Lines{}) << zone;
        c = PeriodCriteria(14, 16);
        c.useMachine = 1;
        c.machine = "201";
        EXPECT_EQ(RunCashVendReport(m_db, c), (Lines{{T(86400 + 7200), "201", "120", "9"}})) << zone;
    }
}

TEST(Consumption, HourAndWeekdayOfTheDeviceClock) {
    struct Case {
        long long t;
        int hour, weekday;
    } const cases[] = {
        {0, 0, 4},     {86399, 23, 4},         {86400, 0, 5},
        {kDayD, 0, 6}, {kDayD + 86399, 23, 6}, {kDayD + 86400 + 7200, 2, 0},
        {-1, 23, 3},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(DeviceHour(k.t), k.hour) << k.t;
        EXPECT_EQ(DeviceWeekday(k.t), k.weekday) << k.t;
    }
    EXPECT_EQ(ConsumptionBarCount(0), 24);
    EXPECT_EQ(ConsumptionBarCount(1), 7);
}

TEST_F(ReportRun, ConsumptionHourlyAndWeeklyInTwoZones) {
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/New_York"}) {
        ScopedTimeZone tz(zone);
        CriteriaBlock c = PeriodCriteria(15, 15);
        c.useLocation = 1;
        c.location = "North";
        // Sales at 00:00:00, 10:00, 12:00, 14:00 (102, now at North) and 23:59:59; the sale at 102
        // before it came to North, the refund, loads, the clock record and type 5 do not count.
        ConsumptionValues hourly{};
        hourly[0] = hourly[10] = hourly[12] = hourly[14] = hourly[23] = 1;
        EXPECT_EQ(RunConsProductReport(m_db, c), hourly) << zone;
        c.useProduct = 1;
        c.product = "05";
        ConsumptionValues product{};
        product[10] = product[12] = product[23] = 1;
        EXPECT_EQ(RunConsProductReport(m_db, c), product) << zone;
        // Weekly at South: Friday 14/03 (type 3) and Sunday 16/03.
        CriteriaBlock w = PeriodCriteria(14, 16);
        w.useLocation = 1;
        w.location = "South";
        w.period = 1;
        ConsumptionValues weekly{};
        weekly[5] = weekly[0] = 1;
        EXPECT_EQ(RunConsProductReport(m_db, w), weekly) << zone;
    }
}

TEST(Consumption, ResultValuesReadBackExactly) {
    ScratchFolder dir("morvello-cons");
    const std::string path = dir.File("W_5.txt");
    ConsumptionValues v{};
    v[0] = 3;
    v[6] = 1234567; // more than six digits
    v[23] = 9;
    ASSERT_TRUE(WriteConsumptionValues(path, v));
    EXPECT_EQ(ReadConsumptionValues(path, 24), v);
    ConsumptionValues seven{};
    seven[0] = 3;
    seven[6] = 1234567;
    EXPECT_EQ(ReadConsumptionValues(path, 7), seven);
    EXPECT_EQ(ReadConsumptionValues(dir.File("missing.txt"), 24), ConsumptionValues{});
    // Written by another program with "%g".
    WriteFile(path, "[Value]\r\nValue01=1.23457e+06\r\nValue02=17\r\n");
    EXPECT_EQ(ReadConsumptionValues(path, 7)[1], 1234570);
    EXPECT_EQ(ReadConsumptionValues(path, 7)[2], 17);
}

TEST(Rotation, IndexIsCutToTwoDecimals) {
    struct Case {
        long long count;
        int days;
        double life;
        double index;
    } const cases[] = {
        {30, 10, 2.0, 1.5},
        {20, 10, 2.0, 1.0},
        {20, 10, 4.0, 0.5},
        {1, 3, 1.0, 0.33},
        {999, 10, 100.0, 0.99},
        // Lives not exact in binary still give exact ratios.
        {11, 10, 1.1, 1.0},
        {3, 10, 0.3, 1.0},
        {6, 10, 0.6, 1.0},
        // A life of 0 gives 0 (no failure).
        {5, 1, 0.0, 0.0},
        {0, 1, 1.0, 0.0},
    };
    for (const Case& k : cases) {
        EXPECT_DOUBLE_EQ(RotationIndex(k.count, k.days, k.life), k.index)
            << k.count << "/" << k.days << "/" << k.life;
    }
    EXPECT_TRUE(IsGoodRotation(1.0));
    EXPECT_FALSE(IsGoodRotation(0.99));
}

TEST(Rotation, PeriodDaysAreCalendarDays) {
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        EXPECT_EQ(PeriodDays(LocalDayStartTime(2008, 3, 15), LocalDayEndTime(2008, 3, 15)), 1) << zone;
        EXPECT_EQ(PeriodDays(LocalDayStartTime(2008, 3, 1), LocalDayEndTime(2008, 3, 10)), 10) << zone;
        // Over the change to and back from daylight saving time.
        EXPECT_EQ(PeriodDays(LocalDayStartTime(2008, 3, 29), LocalDayEndTime(2008, 3, 31)), 3) << zone;
        EXPECT_EQ(PeriodDays(LocalDayStartTime(2008, 10, 25), LocalDayEndTime(2008, 10, 27)), 3) << zone;
        EXPECT_EQ(PeriodDays(LocalDayStartTime(2008, 11, 1), LocalDayEndTime(2008, 11, 3)), 3) << zone;
    }
}

TEST_F(ReportRun, RotationIndexesAndResultFile) {
    ScopedTimeZone tz("Europe/Rome");
    std::array<double, kSelections> lives;
    lives.fill(1.0);
    lives[5] = 2.0;
    lives[0] = 0.0;
    CriteriaBlock c = PeriodCriteria(15, 15);
    c.useLocation = 1;
    c.location = "North";
    const auto values = RunProdRotIxReport(m_db, c, lives);
    ASSERT_TRUE(values);
    RotationValues expected{};
    expected[5] = 1.5; // three sales in one day, life 2
    expected[7] = 1.0;
    expected[0] = 0.0; // one sale (102, now at North), life 0
    EXPECT_EQ(*values, expected);
    // One machine: selection 3 was sold at 102 before it came to North.
    c.useMachine = 1;
    c.machine = "102";
    c.useLocation = 0;
    lives[0] = 0.5;
    RotationValues machine{};
    machine[3] = 1.0;
    machine[0] = 2.0;
    EXPECT_EQ(RunProdRotIxReport(m_db, c, lives), machine);

    const std::string path = m_dir.File("W_3.txt");
    ASSERT_TRUE(WriteRotationValues(path, expected));
    ASSERT_TRUE(WriteRotationPage(path, 4));
    EXPECT_EQ(ReadRotationValues(path), expected);
    EXPECT_EQ(ReadRotationPage(path), 4);
    EXPECT_NE(ReadFile(path).find("Value05=1.5"), std::string::npos);
    ASSERT_TRUE(WriteRotationPage(path, 11));
    EXPECT_EQ(ReadRotationPage(path), 1);
    EXPECT_EQ(ReadRotationPage(m_dir.File("missing.txt")), 1);
    EXPECT_EQ(ReadRotationValues(m_dir.File("missing.txt")), RotationValues{});
}

TEST(ReportSql, ValuesAreBoundNeverWritten) {
    CriteriaBlock c = DefaultCriteria(0);
    c.useLocation = 1;
    c.location = "O'Brien \"B\"; DROP TABLE Audit";
    c.useMachine = 1;
    c.machine = "1' OR '1'='1";
    c.useUserCode = 1;
    c.userCode = "12";
    c.lastUserCode = "15x";
    c.useProduct = 1;
    c.product = "07";
    c.useOperType = 1;
    c.operType = 3;
    const ReportBounds b{100, 200};
    for (const ReportSql& sql :
         {ResidueKeySql(c, b), KeyCreditCheckSql(c), LastKeyOperationSql(c, b), AdvancedSearchSql(c, b),
          CashVendSql(c, b), ConsProductSql(c, b), ProdRotIxSql(c, b)}) {
        EXPECT_FALSE(sql.text.contains(QStringLiteral("O'Brien"))) << sql.text.toStdString();
        EXPECT_FALSE(sql.text.contains(QStringLiteral("OR '1'"))) << sql.text.toStdString();
        EXPECT_EQ(sql.text.count(QLatin1Char('?')), static_cast<qsizetype>(sql.params.size()))
            << sql.text.toStdString();
    }
    // Codes are bound as numbers, so they compare with the integer column as numbers.
    const ReportSql advanced = AdvancedSearchSql(c, b);
    EXPECT_EQ(advanced.params,
              (std::vector<QVariant>{100LL, 200LL, QStringLiteral("1' OR '1'='1"), 12, 15, 7, 3}));
}
