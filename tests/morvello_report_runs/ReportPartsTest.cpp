// A large table is read in parts side by side: every report gives the same rows, in the same
// order, as when the table is read in one, on a database with nulls and non-integer values in the
// columns the rows are ordered by, rows equal in every ordered column, machines at a location for
// part of the period.
#include <gtest/gtest.h>

#include <array>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/reports/AdvancedSearchReport.h"
#include "morvello/reports/CashVendReport.h"
#include "morvello/reports/ConsProductReport.h"
#include "morvello/reports/KeyCreditCheckReport.h"
#include "morvello/reports/LastKeyOperationReport.h"
#include "morvello/reports/ProdRotIxReport.h"
#include "morvello/reports/ReportSql.h"
#include "morvello/reports/ResidueKeyReport.h"
#include "tests/morvello/TestDatabase.h"

using namespace morvello;

namespace {

constexpr int kRows = 4000;

void Seed(const std::string& path) {
    CAuditDatabase db(path);
    ASSERT_TRUE(db.CreateIfMissing());
    CLocationList list;
    list.AddMachine("North", "M0", "d", 0, 2147483647u);
    list.AddMachine("North", "M1", "d", 0, 1000 + 2000 * 30);
    list.AddMachine("North", "m2", "d", 1000 + 1000 * 30, 2147483647u);
    list.AddMachine("South", "M3", "d", 0, 2147483647u);
    ASSERT_TRUE(list.Save(db));
    // Six rows at a time of one time and one Indice, wherever the table is cut into parts; a null
    // time, user, type or Indice now and then, a key value or an Indice that is no integer, and
    // an Indice that goes down at the end of the table; machines in either letter case.
    ExecSql(path,
            QStringLiteral(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                "INSERT INTO Audit SELECT CASE x % 7 WHEN 6 THEN 'M2' ELSE 'M' || (x % 5) END, 'L', 1, "
                "'080101', '1200', CASE WHEN x % 37 = 0 THEN NULL ELSE 1000 + (x / 6) * 30 END, "
                "CASE WHEN x % 41 = 0 THEN NULL ELSE (x * 5) % 12 END, 10 + (x * 13) % 90, (x * 3) % 11, "
                "CASE WHEN x % 31 = 0 THEN NULL ELSE (x * 7) % 9 END, "
                "CASE WHEN x % 53 = 0 THEN 100.5 ELSE 1000 + (x * 17) % 500 END, "
                "CASE WHEN x % 59 = 0 THEN NULL WHEN x % 67 = 0 THEN 2.5 "
                "WHEN x > 3000 THEN (%1 - x) / 6 ELSE x / 6 END FROM n")
                .arg(kRows));
}

struct Outcome {
    std::array<std::optional<std::vector<ResultLine>>, 5> lists;
    std::optional<RotationValues> rotation;
    std::optional<ConsumptionValues> consumption;
    bool operator==(const Outcome&) const = default;
};

Outcome RunAll(const std::string& path, const CriteriaBlock& criteria) {
    CAuditDatabase db(path);
    std::array<double, kSelections> lives;
    lives.fill(0.01);
    CriteriaBlock user = criteria;
    user.userCode = "4";
    Outcome o;
    o.lists = {RunAdvancedSearchReport(db, criteria), RunCashVendReport(db, criteria),
               RunKeyCreditCheckReport(db, criteria), RunLastKeyOperationReport(db, user),
               RunResidueKeyReport(db, criteria)};
    o.rotation = RunProdRotIxReport(db, criteria, lives);
    o.consumption = RunConsProductReport(db, criteria);
    return o;
}

} // namespace

TEST(ReportParts, ATableReadInPartsGivesTheRowsOfATableReadInOne) {
    ScratchFolder dir("morvello-report-parts");
    const std::string path = dir.File("AuditEstesa.mdb");
    ASSERT_NO_FATAL_FAILURE(Seed(path));
    CriteriaBlock all = DefaultCriteria(0);
    all.time1 = 0;
    all.time2 = 2147483647;
    CriteriaBlock north = all;
    north.useLocation = 1;
    north.location = "North";
    CriteriaBlock machine = all;
    machine.useMachine = 1;
    machine.machine = "M1";
    CriteriaBlock strict = north;
    strict.badCreditGrow = 0;
    strict.period = 1;
    for (const CriteriaBlock& criteria : {all, north, machine, strict}) {
        SetReportPartRows(0);
        const Outcome whole = RunAll(path, criteria);
        SetReportPartRows(kRows / 5);
        const Outcome parted = RunAll(path, criteria);
        SetReportPartRows(0);
        for (size_t i = 0; i < whole.lists.size(); ++i) {
            ASSERT_TRUE(whole.lists[i].has_value()) << i;
            // The residual credit lists a location's keys only.
            EXPECT_GE(whole.lists[i]->size(), i == 4 && criteria.useLocation == 0 ? 0u : 2u) << i;
            EXPECT_EQ(whole.lists[i], parted.lists[i]) << "list report " << i << " at " << criteria.location;
        }
        ASSERT_TRUE(whole.rotation && whole.consumption);
        EXPECT_EQ(whole.rotation, parted.rotation) << criteria.location;
        EXPECT_EQ(whole.consumption, parted.consumption) << criteria.location;
    }
}
