// The demo set shipped for a new user: the files the generator writes, and what they import.
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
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
        EXPECT_GT(std::stoi(row[2]), 10) << row[0];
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
}
