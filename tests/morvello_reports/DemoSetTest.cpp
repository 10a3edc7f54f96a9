// The demo set shipped for a new user: the files the generator writes, and what they import.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/reports/AdvancedSearchReport.h"
#include "morvello/reports/CashVendReport.h"
#include "morvello/reports/ConsProductReport.h"
#include "morvello/reports/KeyCreditCheckReport.h"
#include "morvello/reports/LastKeyOperationReport.h"
#include "morvello/reports/ProdRotIxReport.h"
#include "morvello/reports/ResidueKeyReport.h"
#include "tests/morvello/TestDatabase.h"
#include "tools/morvellodemo/DemoAudit.h"

namespace fs = std::filesystem;

TEST(DemoSet, ShippedFilesAreTheGeneratorsAndImportWithTheirLocations) {
    ScratchFolder dir("morvello-demo");
    ASSERT_TRUE(morvellodemo::WriteDemoAudit(dir.Path()));
    const std::string shipped = std::string(SUITE_DATA_DIR) + "/morvello-demo";
    int files = 0;
    CAuditDatabase db(dir.File("AuditEstesa.mdb"));
    ASSERT_TRUE(db.CreateIfMissing());
    for (const auto& entry : fs::directory_iterator(shipped)) {
        ++files;
        EXPECT_EQ(ReadFile(entry.path().string()), ReadFile(dir.File(entry.path().filename().string())))
            << entry.path() << " differs from what build/bin/morvellodemo writes";
        int rows = 0;
        EXPECT_EQ(db.ImportAuditFile(entry.path().string(), rows), 0) << entry.path();
        EXPECT_GT(rows, 300) << entry.path();
    }
    EXPECT_EQ(files, 6);
    const auto perMachine =
        QueryRows(db.GetPath(), "SELECT \"Macchina\", COUNT(DISTINCT \"Data Lettura\"), "
                                "COUNT(DISTINCT \"Utente\") FROM Audit GROUP BY \"Macchina\"");
    ASSERT_EQ(perMachine.size(), 6u);
    for (const auto& row : perMachine) {
        EXPECT_EQ(row[1], "30") << row[0]; // a read a day for a month
        // The keys of the machine's location (six or more), and 0 for cash.
        EXPECT_GE(std::stoi(row[2]), 7) << row[0];
    }
    // Every operation but the clock records lies in the demo month (device clock).
    const auto range =
        QueryRows(db.GetPath(), "SELECT MIN(\"Ora Operazione\"), MAX(\"Ora Operazione\") FROM Audit "
                                "WHERE \"Tipo\" <> 0");
    EXPECT_GE(std::stoll(range[0][0]), 1793491200LL); // 01/11/2026 00:00
    EXPECT_LT(std::stoll(range[0][1]), 1796083200LL); // 01/12/2026 00:00
    CLocationList list;
    morvellodemo::DemoLocations(list);
    std::string machine, a, b;
    EXPECT_TRUE(list.FindOverlap(machine, a, b)) << machine << " " << a << " " << b;
    EXPECT_TRUE(list.Save(db));

    // Every report finds something in the demo month at the first location, as a new user who
    // runs them from the viewer sees.
    using namespace morvello;
    CriteriaBlock c;
    c.time1 = 1793491200; // 01/11/2026
    c.time2 = 1796083199; // 30/11/2026
    c.useLocation = 1;
    c.location = "CENTRO";
    const auto residual = RunResidueKeyReport(db, c);
    ASSERT_TRUE(residual.has_value());
    ASSERT_FALSE(residual->empty());
    CriteriaBlock one = c;
    one.useUserCode = 1;
    one.userCode = (*residual)[0][0];
    one.lastUserCode = one.userCode;
    const auto last = RunLastKeyOperationReport(db, one);
    ASSERT_TRUE(last.has_value());
    EXPECT_FALSE(last->empty()) << one.userCode;
    CriteriaBlock anyCredit = c;
    anyCredit.badCreditGrow = 0;
    EXPECT_TRUE(RunKeyCreditCheckReport(db, anyCredit).has_value());
    const auto cash = RunCashVendReport(db, c);
    ASSERT_TRUE(cash.has_value());
    EXPECT_FALSE(cash->empty());
    const auto advanced = RunAdvancedSearchReport(db, c);
    ASSERT_TRUE(advanced.has_value());
    EXPECT_FALSE(advanced->empty());
    const auto bars = RunConsProductReport(db, c);
    ASSERT_TRUE(bars.has_value());
    double sold = 0;
    for (double v : *bars) {
        sold += v;
    }
    EXPECT_GT(sold, 0);
    std::array<double, kSelections> life;
    life.fill(1.0);
    const auto rotation = RunProdRotIxReport(db, c, life);
    ASSERT_TRUE(rotation.has_value());
    EXPECT_GT(*std::max_element(rotation->begin(), rotation->end()), 0.0);
}

// Each key's credit runs on from operation to operation across the machines of its location:
// the key credit check finds only the set's few deliberate anomalies, at every location and over
// all of them.
TEST(DemoSet, KeyCreditCheckFindsOnlyTheDeliberateAnomalies) {
    ScratchFolder dir("morvello-demo-anomalies");
    CAuditDatabase db(dir.File("AuditEstesa.mdb"));
    ASSERT_TRUE(db.CreateIfMissing());
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/morvello-demo")) {
        int rows = 0;
        ASSERT_EQ(db.ImportAuditFile(entry.path().string(), rows), 0) << entry.path();
    }
    CLocationList list;
    morvellodemo::DemoLocations(list);
    ASSERT_TRUE(list.Save(db));
    using namespace morvello;
    struct Case {
        const char* location; // "": all
        int grow;
        size_t anomalies;
    } const cases[] = {{"", 1, 2},         {"", 0, 5},         {"CENTRO", 1, 1},  {"CENTRO", 0, 2},
                       {"STAZIONE", 0, 2}, {"OSPEDALE", 0, 1}, {"OSPEDALE", 1, 1}};
    for (const Case& k : cases) {
        CriteriaBlock c;
        c.useLocation = k.location[0] != '\0' ? 1 : 0;
        c.location = k.location;
        c.badCreditGrow = k.grow;
        const auto rows = RunKeyCreditCheckReport(db, c);
        ASSERT_TRUE(rows.has_value());
        EXPECT_EQ(rows->size(), k.anomalies) << k.location << " " << k.grow;
    }
}
