// The key credit check lists the same operations without a location as with a location that
// holds every machine for all time, on a generated database with broken and unbroken credit
// chains, type-10 operations, nulls, non-integer values and equal times.
#include <gtest/gtest.h>

#include <algorithm>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/reports/KeyCreditCheckReport.h"
#include "tests/morvello/TestDatabase.h"

using namespace morvello;

namespace {

void SeedChains(const std::string& path) {
    CAuditDatabase db(path);
    ASSERT_TRUE(db.CreateIfMissing());
    CLocationList list;
    for (const char* machine : {"M0", "M1", "M2", "M3", "M4"}) {
        list.AddMachine("All", machine, "d", 0, 2147483647u);
    }
    ASSERT_TRUE(list.Save(db));
    // Key values follow their chain (credit types add, the others take off; type 10 stored
    // negated) but for a bump every 17th row; every 8 rows share a time.
    ExecSql(path,
            QStringLiteral(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1500), "
                "r AS (SELECT x, (x * 7) % 11 AS u, 1000 + (x / 8) * 60 AS o, (x * 5) % 12 AS t, "
                "10 + (x * 13) % 90 AS v FROM n), "
                "c AS (SELECT x, u, o, t, v, 10000 + sum(CASE WHEN t IN (6, 7, 8, 10) THEN v ELSE -v END) "
                "OVER (PARTITION BY u ORDER BY o, x) + CASE WHEN x % 17 = 0 THEN 5 ELSE 0 END AS k FROM r) "
                "INSERT INTO Audit SELECT 'M' || (x % 5), 'L', 1, '080101', '1200', "
                "CASE WHEN x % 37 = 0 THEN NULL ELSE o END, CASE WHEN x % 41 = 0 THEN NULL ELSE t END, "
                "CASE WHEN x % 43 = 0 THEN NULL ELSE v END, 0, CASE WHEN x % 31 = 0 THEN NULL ELSE u END, "
                "CASE WHEN x % 29 = 0 THEN NULL WHEN x % 53 = 0 THEN k + 0.5 "
                "WHEN t = 10 THEN -k ELSE k END, x FROM c"));
}

} // namespace

TEST(KeyCreditCheck, NoLocationListsWhatAnEveryMachineLocationLists) {
    ScratchFolder dir("morvello-key-credit-check");
    const std::string path = dir.File("AuditEstesa.mdb");
    SeedChains(path);
    CAuditDatabase db(path);
    for (int mode : {0, 1}) {
        CriteriaBlock c = DefaultCriteria(0);
        c.badCreditGrow = mode;
        const auto whole = RunKeyCreditCheckReport(db, c);
        c.useLocation = 1;
        c.location = "All";
        const auto located = RunKeyCreditCheckReport(db, c);
        ASSERT_TRUE(whole.has_value());
        ASSERT_TRUE(located.has_value());
        EXPECT_EQ(*whole, *located) << mode;
        // Listed and unlisted operations both, and in the strict mode type-10 ones among the
        // listed.
        EXPECT_GT(whole->size(), 20u) << mode;
        EXPECT_LT(whole->size(), 1000u) << mode;
        EXPECT_EQ(std::any_of(whole->begin(), whole->end(), [](const ResultLine& l) { return l[2] == "10"; }),
                  mode == 0);
    }
}
