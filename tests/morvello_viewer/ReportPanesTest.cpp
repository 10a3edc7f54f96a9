// The criteria panes and the data pane base, with a report that exists only here: the
// operations of the period, one row each.
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "ViewerTestSupport.h"
#include "morvello/database/AuditRecordset.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/RecordValue.h"
#include "morvello/database/ReportProfiles.h"
#include "morvello/database/dialogs/CImportDlg.h"
#include "morvello/reports/LocationFilter.h"
#include "morvello/reports/ReportPeriod.h"
#include "morvello/reports/ReportSql.h"
#include "morvello/reports/panes/CCriteriaAdvancedDlg.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataConsProductDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/reports/panes/CDataProdRotIxDlg.h"
#include "morvello/reports/panes/ListReportPane.h"
#include "morvello/reports/panes/ReportPanes.h"
#include "morvello/viewer/CButtonDlg.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMainFrame.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "morvello/viewer/MorvelloCommands.h"
#include "morvello/viewer/dialogs/CSetupLocationDlg.h"
#include "platform/core/IniFile.h"
#include "platform/ui/StdCommands.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello_dialogs/DialogTestSupport.h"

namespace fs = std::filesystem;
using namespace morvello;
using namespace viewertest;

namespace {

// Machine, user code, operation time and Indice of every operation of the period.
class OperationsReport : public ListReportPane {
public:
    static constexpr int kReport = 6;
    explicit OperationsReport(ReportWindow& window) : ListReportPane(window, kReport, {}) {}
    mutable int runs = 0;

protected:
    Computation Compute() const override {
        ++runs;
        return [criteria = Criteria()](CAuditDatabase& db) -> std::optional<std::vector<ResultLine>> {
            const ReportBounds bounds = BoundsOf(criteria);
            const ReportSql sql{
                QStringLiteral("SELECT * FROM Audit WHERE \"Tipo\" <> 0 AND \"Ora Operazione\" "
                               "BETWEEN ? AND ? ORDER BY \"Indice\""),
                {bounds.lower, bounds.upper}};
            std::vector<ResultLine> lines;
            const bool ok = ReadReportRows(
                db, sql, criteria, [&](const AuditRecordset& rs, const LocationFilter& filter) {
                    const std::string machine = VariantToText(rs.GetFieldValue(QStringLiteral("Macchina")));
                    const long time = VariantToLong(rs.GetFieldValue(QStringLiteral("Ora Operazione")));
                    if (filter.IsMachineInLocation(machine, time)) {
                        lines.push_back({machine, VariantToText(rs.GetFieldValue(QStringLiteral("Utente"))),
                                         std::to_string(time),
                                         VariantToText(rs.GetFieldValue(QStringLiteral("Indice")))});
                    }
                });
            if (!ok) {
                return std::nullopt;
            }
            return lines;
        };
    }
    class RowTally : public Tally {
    public:
        using Tally::Tally;
        void AddLine(const ResultLine& line) override {
            ReportRow row;
            for (const std::string& field : line) {
                row.texts << QString::fromStdString(field);
                row.keys.keys.push_back(std::atoi(field.c_str()));
            }
            AddListRow(row.texts, row.keys.keys, std::atoi(line[3].c_str()));
        }
    };
    std::unique_ptr<Tally> NewTally() const override { return std::make_unique<RowTally>(ColumnCount()); }
    int FieldCount() const override { return 4; }
    std::vector<ReportColumn> Columns() const override {
        return {{80, ColumnAlign::Right, 80},
                {28, ColumnAlign::Right, 80},
                {29, ColumnAlign::Left, 120},
                {35, ColumnAlign::Right, 60}};
    }
};

QStringList Column(CDataDlg& pane, int column) {
    QStringList texts;
    for (int r = 0; r < pane.Rows().RowCount(); ++r) {
        texts << pane.Rows().Row(r).texts.value(column);
    }
    return texts;
}

void SetPeriod(CCriteriaDlg& pane, QDate from, QDate to) {
    pane.Item<QDateEdit>(CCriteriaDlg::IDC_FROM)->setDate(from);
    pane.Item<QDateEdit>(CCriteriaDlg::IDC_TO)->setDate(to);
}

// The fixture's operations of 15/03/2008 (device clock) span times 100 to a000 hexadecimal.
const QDate kFixtureDay(1998, 1, 1);

class ReportPanes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_p.Start());
        m_frame = m_p.Open("W");
        ASSERT_NE(m_frame, nullptr);
    }
    CMorvelloDoc& doc() { return m_p.doc(); }
    CCriteriaDlg& Show(int report) {
        m_frame->ShowReport(FindReport(report)->button, false);
        WaitForLists(*doc().m_criteriaPane);
        return *doc().m_criteriaPane;
    }

    // Imports, through the import window, a file of one read holding one operation of user code 555.
    void ImportOneRead() {
        const std::string file = m_work / "new.txt";
        WriteFile(file,
                  "DXS*TVX0000009*VA*V0/6*1\r\nID1*101*TVX RV330S*0*7*V2.10**6*0\r\nEA3*40*080320*0900\r\n"
                  "MR5*1\r\n000100002000150012000555001850\r\nDXE*1*1\r\n");
        WhenModal([&](QWidget* w) {
            auto* dlg = dynamic_cast<CImportDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->CheckRadioButton(CImportDlg::IDC_FILES, CImportDlg::IDC_DIRECTORY, CImportDlg::IDC_FILES);
            dlg->SendCommand(CImportDlg::IDC_FILES);
            m_p.files().QueueAnswer(QString::fromStdString(file));
            dlg->SendCommand(CImportDlg::IDC_SELECT);
            dlg->SendCommand(platform::ui::IDOK);
            EXPECT_EQ(dlg->GetTotal(), 1);
            dlg->SendCommand(platform::ui::IDCANCEL);
        });
        EXPECT_TRUE(m_p.frame().ExecuteCommand(cmd::kImport));
    }

    WorkFolder m_work;
    Program m_p{m_work.Path()};
    CChildFrame* m_frame = nullptr;
};

} // namespace

TEST_F(ReportPanes, CriteriaPanesRefuseBadRangesWithTheirMessages) {
    InsertAuditRow(m_work.Database(), {"101", "7", 12, "080315", "1410", 900000000, 1, 10, 1, 12, 100, 90});
    InsertAuditRow(m_work.Database(), {"101", "7", 12, "080315", "1410", 900000001, 1, 10, 1, 9, 100, 91});
    struct Case {
        const char* name;
        int report;
        std::function<void(CCriteriaDlg&)> set;
        int message;
    } const cases[] = {
        {"user codes 12 to 9", 1,
         [](CCriteriaDlg& c) {
             c.CheckDlgButton(CCriteriaDlg::IDC_USE_USERCODES, 1);
             c.Item<QComboBox>(CCriteriaDlg::IDC_FIRST_CODE)->setCurrentText("12");
             c.Item<QComboBox>(CCriteriaDlg::IDC_LAST_CODE)->setCurrentText("9");
         },
         323},
        {"period ends before it starts", 6,
         [](CCriteriaDlg& c) { SetPeriod(c, QDate(2008, 3, 15), QDate(2008, 3, 14)); }, 53},
        {"operation type on, none chosen", 7,
         [](CCriteriaDlg& c) {
             c.CheckDlgButton(CCriteriaDlg::IDC_USE_OPERTYPE, 1);
             c.Item<QComboBox>(CCriteriaDlg::IDC_OPERTYPE)->setCurrentIndex(-1);
         },
         322},
        {"location on, none offered", 2,
         [](CCriteriaDlg& c) {
             c.CheckDlgButton(CCriteriaDlg::IDC_USE_LOCATION, 1);
             c.Item<QComboBox>(CCriteriaDlg::IDC_LOCATION)->clear();
         },
         82},
        {"machine on, none offered", 3,
         [](CCriteriaDlg& c) {
             c.CheckDlgButton(CCriteriaDlg::IDC_USE_MACHINE, 1);
             c.Item<QComboBox>(CCriteriaDlg::IDC_MACHINE)->clear();
         },
         90},
        {"no user code", 2, [](CCriteriaDlg& c) { c.Item<QComboBox>(CCriteriaDlg::IDC_USERCODE)->clear(); },
         81},
    };
    for (const Case& c : cases) {
        CCriteriaDlg& pane = Show(c.report);
        const int shown = m_p.boxes().Count();
        c.set(pane);
        const CriteriaBlock before = doc().m_dataPane->Criteria();
        EXPECT_FALSE(pane.OnRun()) << c.name;
        ASSERT_EQ(m_p.boxes().Count(), shown + 1) << c.name;
        EXPECT_EQ(m_p.boxes().Last().text, Message(kEnglish, c.message)) << c.name;
        EXPECT_EQ(doc().m_dataPane->Criteria(), before) << c.name;
        m_frame->ShowReport(FindReport(c.report == 4 ? 1 : 4)->button, false);
    }
    // An empty database offers no location: the residual credit is refused.
    ASSERT_NE(m_p.app().OpenWindow("Empty", false, m_work / "Empty.mdb"), nullptr);
    m_p.doc(1).m_buttonPane->SendCommand(1000);
    WaitForLists(*m_p.doc(1).m_criteriaPane);
    EXPECT_EQ(m_p.doc(1).m_criteriaPane->Item<QComboBox>(CCriteriaDlg::IDC_LOCATION)->count(), 0);
    EXPECT_FALSE(m_p.doc(1).m_criteriaPane->OnRun());
    EXPECT_EQ(m_p.boxes().Last().text, Message(kEnglish, 82));
}

TEST_F(ReportPanes, PeriodCoversTheChosenDaysInLocalTime) {
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        CCriteriaDlg& pane = Show(6);
        SetPeriod(pane, QDate(2008, 3, 15), QDate(2008, 3, 15));
        ASSERT_TRUE(pane.OnRun()) << zone;
        const CriteriaBlock& block = doc().m_dataPane->Criteria();
        EXPECT_EQ(block.time1, LocalDayStartTime(2008, 3, 15)) << zone;
        EXPECT_EQ(block.time2, LocalDayEndTime(2008, 3, 15)) << zone;
        EXPECT_EQ(WallClockSeconds(block.time1), 1205539200LL) << zone;
        EXPECT_EQ(doc().m_dataPane->State().load, 1);
        // The run stored the block in the window profile.
        FlushWindowProfiles();
        EXPECT_EQ(platform::GetPrivateProfileInt("Criteria_6", "Time2", 0, m_work / "Init/W.ini"),
                  block.time2);
        // Shown again from the block, the pickers hold the same days.
        m_frame->ShowReport(1003, false);
        CCriteriaDlg& again = Show(6);
        EXPECT_EQ(again.Item<QDateEdit>(CCriteriaDlg::IDC_FROM)->date(), QDate(2008, 3, 15)) << zone;
        m_frame->ShowReport(1003, false);
    }
}

TEST_F(ReportPanes, StoredEntriesNoLongerOfferedHideTheCriteria) {
    // Report n: profile keys, and whether ShowCriteria succeeds.
    struct Case {
        const char* name;
        int report;
        const char* keys;
        bool shown;
    } const cases[] = {
        {"cash sales: vanished machine with the criterion off", 6, "UseMachine=0\r\nMachine=999\r\n", true},
        {"cash sales: vanished machine with the criterion on", 6, "UseMachine=1\r\nMachine=999\r\n", false},
        {"cash sales: vanished location with the criterion off", 6,
         "UseLocation=0\r\nLocation=GONE\r\nMachine=101\r\n", true},
        {"cash sales: vanished location with the criterion on", 6,
         "UseLocation=1\r\nLocation=GONE\r\nMachine=101\r\n", false},
        {"product rotation: machine off, not placed there", 3,
         "Location=CENTRO\r\nUseMachine=0\r\nMachine=102\r\n", true},
        {"product rotation: machine on, not placed there", 3,
         "Location=CENTRO\r\nUseMachine=1\r\nMachine=102\r\n", false},
        {"product consumption: machine off, not placed there", 5,
         "Location=STAZIONE\r\nUseMachine=0\r\nMachine=101\r\n", true},
        {"advanced: vanished machine with the criterion off", 7, "UseMachine=0\r\nMachine=999\r\n", true},
        {"advanced: vanished machine with the criterion on", 7, "UseMachine=1\r\nMachine=999\r\n", false},
        {"residual: vanished location", 1, "UseLocation=1\r\nLocation=GONE\r\n", false},
        {"residual: known location", 1, "UseLocation=1\r\nLocation=STAZIONE\r\n", true},
        {"key credit check: vanished location, criterion off", 4, "UseLocation=0\r\nLocation=GONE\r\n", true},
        {"last operations: vanished user code", 2, "UseUserCode=1\r\nUserCode=999\r\n", false},
        {"product rotation: known location and machine", 3, "Location=CENTRO\r\nMachine=101\r\n", true},
    };
    for (const Case& c : cases) {
        const std::string section = "Criteria_" + std::to_string(c.report);
        // The window writes its profile behind it: written, before the test writes its own.
        FlushWindowProfiles();
        WriteFile(m_work / "Init/W.ini", "[DB]\r\nDefault=1\r\n[" + section + "]\r\n" + c.keys);
        Show(c.report);
        EXPECT_EQ(!doc().m_dataPane->CriteriaHidden(), c.shown) << c.name;
        m_frame->ShowReport(FindReport(c.report == 4 ? 1 : 4)->button, false);
    }
}

// A list whose stored criteria are not shown, or could not be computed, is not headed by them:
// the heading says why the list is empty (also while the box tells the database's failure), and
// a run gives the heading of its criteria.
TEST_F(ReportPanes, AnEmptyListIsHeadedByWhyNothingIsShown) {
    const auto heading = [this] { return dynamic_cast<ListReportPane&>(*doc().m_dataPane).TitleText(); };
    const struct {
        int report;
        const char* keys;
        int message;
    } cases[] = {
        {2, "UseLocation=1\r\nLocation=CENTRO\r\n", ReportHeadingMessage::kChooseUserCode},
        {2, "UseUserCode=1\r\nUserCode=999\r\n", ReportHeadingMessage::kChooseCriteria},
        {4, "BadCreditGrow=1\r\nUseLocation=1\r\nLocation=GONE\r\n", ReportHeadingMessage::kChooseCriteria},
    };
    for (const auto& c : cases) {
        FlushWindowProfiles();
        WriteFile(m_work / "Init/W.ini",
                  "[DB]\r\nDefault=1\r\n[Criteria_" + std::to_string(c.report) + "]\r\n" + c.keys);
        CCriteriaDlg& criteria = Show(c.report);
        EXPECT_EQ(heading(), Message(kEnglish, c.message)) << c.keys;
        ASSERT_TRUE(criteria.OnRun());
        WaitForRun(*doc().m_dataPane);
        EXPECT_TRUE(heading().startsWith(Message(kEnglish, c.report == 2 ? 36 : 91)))
            << heading().toStdString();
        Show(1);
    }

    // A database that cannot be read: the box tells why, the heading that nothing was computed.
    FlushWindowProfiles();
    WriteFile(m_work / "Init/W.ini",
              "[DB]\r\nDefault=1\r\n[Criteria_4]\r\nBadCreditGrow=1\r\nUseLocation=1\r\nLocation=CENTRO\r\n");
    for (const char* file : {"AuditEstesa.mdb-wal", "AuditEstesa.mdb-shm"}) {
        fs::remove(m_work / file);
    }
    WriteFile(m_work.Database(), std::string(4096, 'x'));
    QStringList headings;
    m_p.boxes().WhileShown([&](const QString&) { headings << heading(); });
    m_p.boxes().Clear();
    Show(4);
    ASSERT_EQ(m_p.boxes().Count(), 1);
    headings << heading();
    m_p.boxes().WhileShown(nullptr);
    EXPECT_EQ(headings, QStringList(2, Message(kEnglish, ReportHeadingMessage::kDatabaseUnreadable)));
}

TEST_F(ReportPanes, AReportChosenAgainShowsItsStoredResultOnceItsListsAreIn) {
    CCriteriaDlg& first = Show(6);
    SetPeriod(first, kFixtureDay, kFixtureDay);
    ASSERT_TRUE(first.OnRun());
    WaitForRun(*doc().m_dataPane);
    const int rows = doc().m_dataPane->Rows().RowCount();
    ASSERT_GT(rows, 0);
    Show(4);

    // Chosen again: the machines of the operations are read on a worker. Meanwhile the criteria
    // pane takes no choice (its controls disabled but the run button), and the data pane waits
    // with an empty list.
    m_frame->ShowReport(FindReport(6)->button, false);
    CCriteriaDlg& criteria = *doc().m_criteriaPane;
    CDataDlg& pane = *doc().m_dataPane;
    EXPECT_TRUE(criteria.ReadingLists());
    for (const int id : {CCriteriaDlg::IDC_FROM, CCriteriaDlg::IDC_USE_MACHINE, CCriteriaDlg::IDC_MACHINE}) {
        EXPECT_FALSE(criteria.IsItemEnabled(id)) << id;
    }
    EXPECT_TRUE(criteria.IsItemEnabled(CCriteriaDlg::IDC_RUN));
    EXPECT_TRUE(pane.IsRunning());
    EXPECT_FALSE(pane.IsLoaded());
    EXPECT_EQ(pane.Rows().RowCount(), 0);
    EXPECT_EQ(criteria.Item<QComboBox>(CCriteriaDlg::IDC_MACHINE)->count(), 0);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    const int boxes = m_p.boxes().Count();

    // The lists in: the stored criteria show, and with them the stored result; each control is
    // as the pane's rules leave it.
    WaitForRun(pane);
    EXPECT_TRUE(criteria.isEnabled());
    EXPECT_TRUE(criteria.IsItemEnabled(CCriteriaDlg::IDC_FROM));
    EXPECT_EQ(criteria.IsItemEnabled(CCriteriaDlg::IDC_MACHINE),
              criteria.IsDlgButtonChecked(CCriteriaDlg::IDC_USE_MACHINE) == 1);
    EXPECT_EQ(criteria.Item<QComboBox>(CCriteriaDlg::IDC_MACHINE)->count(), 2);
    EXPECT_EQ(criteria.Item<QDateEdit>(CCriteriaDlg::IDC_FROM)->date(), kFixtureDay);
    EXPECT_FALSE(pane.CriteriaHidden());
    EXPECT_TRUE(pane.IsLoaded());
    EXPECT_EQ(pane.Rows().RowCount(), rows);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_p.boxes().Count(), boxes);
}

// "Elabora" pressed while the criteria pane still reads its lists (the first seconds of a
// window on a large database) is not dropped: the window says it waits, and the report runs once
// the lists are in, with the criteria the pane shows then.
TEST_F(ReportPanes, RunPressedBeforeTheListsAreInRunsOnceTheyAre) {
    for (const int report : {7, 4}) {
        m_frame->ShowReport(FindReport(report)->button, false);
        CCriteriaDlg& criteria = *doc().m_criteriaPane;
        CDataDlg& pane = *doc().m_dataPane;
        ASSERT_TRUE(criteria.ReadingLists()) << report;
        auto* run = criteria.Item<QPushButton>(CCriteriaDlg::IDC_RUN);
        ASSERT_NE(run, nullptr);
        run->click();
        EXPECT_FALSE(run->isEnabled()) << report;
        EXPECT_EQ(m_p.frame().StatusText(), pane.RunStatusText()) << report;
        run->click(); // once is enough
        if (report == 7) {
            criteria.resize(criteria.sizeHint());
            dialogtest::Screenshot(&criteria, QStringLiteral("morvello_criteria_run_waits"));
        }
        WaitForRun(pane);
        EXPECT_FALSE(criteria.ReadingLists()) << report;
        EXPECT_TRUE(run->isEnabled()) << report;
        EXPECT_EQ(pane.State().load, 1) << report;
        EXPECT_TRUE(pane.IsLoaded()) << report;
        EXPECT_EQ(pane.State().dbModified, 0) << report;
        EXPECT_TRUE(fs::exists(m_work / ("Init/W_" + std::to_string(report) + ".txt"))) << report;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << report;
        EXPECT_EQ(m_p.frame().StatusText(), m_p.frame().Msg(163)) << report;
    }
}

TEST_F(ReportPanes, DataPaneRunsSortsAndKeepsItsResultFile) {
    CCriteriaDlg& criteria = Show(6);
    auto* pane = new OperationsReport(doc());
    pane->SetCriteriaPane(&criteria);
    pane->SetReport(false);
    // Not run yet: report 6 waits for the user.
    EXPECT_EQ(pane->runs, 0);
    EXPECT_FALSE(pane->IsLoaded());
    pane->Criteria().time1 = static_cast<int>(LocalDayStartTime(1998, 1, 1));
    pane->Criteria().time2 = static_cast<int>(LocalDayEndTime(1998, 1, 1));
    // Entries the criteria pane offers, so that it can show them when the report opens again.
    pane->Criteria().location = "CENTRO";
    pane->Criteria().machine = "101";
    pane->SetLoad(1);
    pane->Run();
    WaitForRun(*pane);
    EXPECT_EQ(Column(*pane, 0), QStringList({"101", "101", "101", "102", "102"}));
    EXPECT_EQ(pane->Rows().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), Message(kEnglish, 29));
    const std::string result = ReadFile(m_work / "Init/W_6.txt");
    EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 5) << result;
    EXPECT_EQ(result.substr(0, result.find('\n')), "101\t345\t" + std::to_string(883612800 + 0x100) + "\t0");
    // A click sorts ascending, a second click on the same column descending; equal keys keep
    // the order of their Indice, reversed when descending.
    pane->OnColumnClick(1);
    EXPECT_EQ(Column(*pane, 3), QStringList({"3", "4", "0", "1", "2"}));
    pane->OnColumnClick(1);
    EXPECT_EQ(Column(*pane, 3), QStringList({"2", "1", "0", "4", "3"}));
    EXPECT_EQ(pane->List()->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(pane->List()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The order is kept as it is chosen, not only when the pane closes: a killed program keeps it.
    FlushWindowProfiles();
    EXPECT_EQ(platform::GetPrivateProfileInt("Data_6", "OrderMode", 0, m_work / "Init/W.ini"), -1);
    EXPECT_EQ(platform::GetPrivateProfileInt("Data_6", "OrderBy", 0, m_work / "Init/W.ini"), 1);
    delete pane;

    // Opened again, the pane shows the result file without a query, in the stored order.
    WriteFile(m_work / "Init/W_6.txt", result.substr(0, result.find('\n') + 1) + "short\tline\n");
    auto* again = new OperationsReport(doc());
    again->SetCriteriaPane(&criteria);
    again->SetReport(false);
    WaitForRun(*again);
    EXPECT_EQ(again->runs, 0);
    EXPECT_TRUE(again->IsLoaded());
    EXPECT_EQ(Column(*again, 3), QStringList({"0"}));
    // After an import the next opening runs the query again.
    m_p.app().MarkReportsModified();
    delete again;
    auto* third = new OperationsReport(doc());
    third->SetCriteriaPane(&criteria);
    third->SetReport(false);
    WaitForRun(*third);
    EXPECT_EQ(third->runs, 1);
    EXPECT_EQ(third->Rows().RowCount(), 5);
    FlushWindowProfiles();
    EXPECT_EQ(platform::GetPrivateProfileInt("Data_6", "DBModified", 1, m_work / "Init/W.ini"), 0);
    delete third;
}

TEST_F(ReportPanes, LocationCriterionKeepsOnlyTheMachinesPlacedThere) {
    CCriteriaDlg& criteria = Show(6);
    auto* pane = new OperationsReport(doc());
    pane->SetCriteriaPane(&criteria);
    pane->Criteria().time1 = static_cast<int>(LocalDayStartTime(1998, 1, 1));
    pane->Criteria().time2 = static_cast<int>(LocalDayEndTime(1998, 1, 1));
    pane->Criteria().useLocation = 1;
    pane->Criteria().location = "STAZIONE";
    pane->Run();
    WaitForRun(*pane);
    EXPECT_EQ(Column(*pane, 0), QStringList({"102", "102"}));
    delete pane;
}

TEST_F(ReportPanes, PrintsThroughThePrintPathOnePageUntilTheFirstPageIsFull) {
    Show(6);
    CDataDlg& pane = *doc().m_dataPane;
    auto addRows = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ReportRow row;
            row.texts << "15/03/2008 14:10:00"
                      << "101"
                      << "1.00";
            row.keys.sequence = pane.Rows().RowCount();
            row.keys.keys = {0, 101, 100};
            pane.Rows().AddRow(row);
        }
        pane.Rows().Flush();
    };
    ASSERT_EQ(pane.Print(false), 1);
    const int firstPageRows = pane.Pages().firstPageRows;
    ASSERT_GT(firstPageRows, 10);
    addRows(firstPageRows);
    EXPECT_EQ(pane.Print(false), 1);
    EXPECT_EQ(PdfPages(m_p.pdf().LastJob().path), 1);
    addRows(1);
    EXPECT_EQ(pane.Print(false), 2);
    EXPECT_EQ(PdfPages(m_p.pdf().LastJob().path), 2);
    // Every page has the database and the date at the top, the program and the page count at
    // the bottom; page 1 has the report's title and the column titles.
    const std::string text = PdfText(m_p.pdf().LastJob().path);
    for (const QString& part :
         {QStringLiteral("AuditEstesa.mdb"), Message(kEnglish, 311).toUpper(), Message(kEnglish, 282),
          Message(kEnglish, 29), QStringLiteral("Morvello 1.07"), QStringLiteral("Page 1 of 2"),
          QStringLiteral("Page 2 of 2")}) {
        EXPECT_NE(text.find(part.toStdString()), std::string::npos) << part.toStdString() << " in\n" << text;
    }
    // The menu command prints the active window's data pane.
    EXPECT_TRUE(m_p.frame().ExecuteCommand(platform::ui::StdCommand::FilePrint));
    EXPECT_EQ(m_p.pdf().LastJob().pages, 2);
    EXPECT_FALSE(m_p.pdf().LastJob().preview);
    // The preview draws the same pages.
    EXPECT_TRUE(m_p.frame().ExecuteCommand(platform::ui::StdCommand::FilePrintPreview));
    EXPECT_TRUE(m_p.pdf().LastJob().preview);
    EXPECT_EQ(m_p.pdf().LastJob().pages, 2);
    EXPECT_NE(PdfText(m_p.pdf().LastJob().path).find("Page 2 of 2"), std::string::npos);
}

TEST_F(ReportPanes, ImportOffersNewUserCodesAtOnceAndMarksEveryReport) {
    CCriteriaDlg& residual = Show(1);
    auto* codes = residual.Item<QComboBox>(CCriteriaDlg::IDC_FIRST_CODE);
    EXPECT_EQ(codes->findText("555"), -1);
    ImportOneRead();
    WaitForLists(residual);
    EXPECT_NE(codes->findText("555"), -1);
    EXPECT_EQ(doc().m_dataPane->State().dbModified, 1);
    FlushWindowProfiles();
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(platform::GetPrivateProfileInt("Data_" + std::to_string(n), "DBModified", 0,
                                                 m_work / "Init/W.ini"),
                  1)
            << n;
    }
    // Leaving the report keeps the mark for its next opening.
    m_frame->ShowReport(1003, false);
    FlushWindowProfiles();
    EXPECT_EQ(platform::GetPrivateProfileInt("Data_1", "DBModified", 0, m_work / "Init/W.ini"), 1);
}

// After an import the report shown on the main database runs again by itself, as after an
// archive: the new operation is in it at once; a window on a history database is left as it was.
TEST_F(ReportPanes, TheReportShownRunsAgainAfterAnImport) {
    const std::string history = m_work / "Storico.mdb";
    fs::copy_file(m_work.Database(), history);
    ASSERT_NE(m_p.app().OpenWindow("H", false, history), nullptr);
    std::vector<CMorvelloDoc*> docs = {&m_p.doc(0), &m_p.doc(1)};
    std::vector<int> before;
    for (CMorvelloDoc* d : docs) {
        d->m_frame->ShowReport(FindReport(7)->button, false);
        WaitForLists(*d->m_criteriaPane);
        SetPeriod(*d->m_criteriaPane, kFixtureDay, kFixtureDay);
        ASSERT_TRUE(d->m_criteriaPane->OnRun());
        WaitForRun(*d->m_dataPane);
        before.push_back(d->m_dataPane->Rows().RowCount());
        ASSERT_GT(before.back(), 0);
    }
    ImportOneRead();
    for (CMorvelloDoc* d : docs) {
        WaitForLists(*d->m_criteriaPane);
        WaitForRun(*d->m_dataPane);
    }
    EXPECT_TRUE(docs[0]->m_dataPane->IsLoaded());
    EXPECT_EQ(docs[0]->m_dataPane->Rows().RowCount(), before[0] + 1);
    EXPECT_EQ(docs[0]->m_dataPane->State().dbModified, 0);
    // The history window keeps its result, marked for its next run.
    EXPECT_EQ(docs[1]->m_dataPane->Rows().RowCount(), before[1]);
    EXPECT_EQ(docs[1]->m_dataPane->State().dbModified, 1);
}

TEST_F(ReportPanes, ALocationNamedWithQuotesFillsItsMachines) {
    CLocationList list;
    list.AddMachine("Piazza \"Verdi\" l'angolo", "102", "x", 0, 2147483647u);
    CAuditDatabase db(m_work.Database());
    ASSERT_TRUE(list.Save(db));
    CCriteriaDlg& pane = Show(3);
    auto* locations = pane.Item<QComboBox>(CCriteriaDlg::IDC_LOCATION);
    ASSERT_EQ(locations->count(), 1);
    locations->setCurrentIndex(0);
    pane.FillMachines(nullptr, "Piazza \"Verdi\" l'angolo");
    auto* machines = pane.Item<QComboBox>(CCriteriaDlg::IDC_MACHINE);
    ASSERT_EQ(machines->count(), 1);
    EXPECT_EQ(machines->itemText(0), "102");
}

TEST_F(ReportPanes, LocationChangesRefreshTheOpenReports) {
    FlushWindowProfiles();
    WriteFile(m_work / "Init/W.ini",
              "[DB]\r\nDefault=1\r\n[Criteria_1]\r\nUseLocation=1\r\nLocation=STAZIONE\r\n"
              "[Data_1]\r\nDBModified=1\r\n"); // the report runs as it opens
    Show(1);
    WaitForRun(*doc().m_dataPane);
    ASSERT_FALSE(doc().m_dataPane->CriteriaHidden());
    ASSERT_TRUE(doc().m_dataPane->IsLoaded());
    WhenModal([&](QWidget* w) {
        auto* dlg = dynamic_cast<CSetupLocationDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->Locations()->setCurrentIndex(dlg->Locations()->findText("STAZIONE"));
        m_p.boxes().QueueAnswer(platform::ui::IDYES);
        dlg->SendCommand(CSetupLocationDlg::IDC_REMOVE_LOCATION);
        dlg->SendCommand(platform::ui::IDOK);
    });
    EXPECT_TRUE(m_p.frame().ExecuteCommand(cmd::kLocationCodes));
    WaitForRun(*doc().m_dataPane);
    // The report's location is gone: the pane offers what is left and shows no results.
    auto* locations = doc().m_criteriaPane->Item<QComboBox>(CCriteriaDlg::IDC_LOCATION);
    EXPECT_EQ(locations->findText("STAZIONE"), -1);
    EXPECT_EQ(locations->count(), 1);
    EXPECT_FALSE(doc().m_dataPane->IsLoaded());
    EXPECT_EQ(doc().m_dataPane->Criteria().location, "");
}

// After a report switch the data pane is the active pane, and its list and summary boxes show
// their whole texts in both languages, also where the screen's fonts are larger (a display
// of more dots per inch).
TEST(ReportPanesShown, DataPaneIsActiveAndShowsWholeTexts) {
    for (int language : {kItalian, kEnglish}) {
        WorkFolder work;
        WriteFile(work / "Morvelo.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n");
        Program p(work.Path());
        ASSERT_TRUE(p.Start());
        p.frame().show();
        CChildFrame* frame = p.Open("W");
        ASSERT_NE(frame, nullptr);
        QApplication::setActiveWindow(&p.frame());
        frame->ShowReport(1006, false);
        CCriteriaDlg& criteria = *p.doc().m_criteriaPane;
        WaitForLists(criteria);
        CDataDlg& pane = *p.doc().m_dataPane;
        EXPECT_EQ(p.frame().focusWidget(), pane.List()) << language;
        // Every location is offered: filling the list (which selects a location and fills its
        // machines) takes every row of the query.
        EXPECT_EQ(criteria.Item<QComboBox>(CCriteriaDlg::IDC_LOCATION)->count(), 2);
        EXPECT_EQ(p.boxes().Count(), 0);
        auto* total = pane.Item<QLineEdit>(1141);
        ASSERT_NE(total, nullptr);
        for (QWidget* w : {static_cast<QWidget*>(pane.List()), static_cast<QWidget*>(total)}) {
            QFont font = w->font();
            font.setPixelSize(QFontInfo(font).pixelSize() * 3 / 2);
            w->setFont(font);
        }
        criteria.Item<QDateEdit>(CCriteriaDlg::IDC_FROM)->setDate(QDate(1997, 12, 31));
        criteria.Item<QDateEdit>(CCriteriaDlg::IDC_TO)->setDate(QDate(1998, 1, 2));
        criteria.SendCommand(CCriteriaDlg::IDC_RUN);
        WaitForRun(pane);
        ASSERT_GT(pane.Rows().RowCount(), 0);
        const QFontMetrics cells(pane.List()->font());
        for (int c = 0; c < pane.Rows().columnCount(); ++c) {
            for (int r = 0; r < pane.Rows().RowCount(); ++r) {
                const QString text = pane.Rows().Row(r).texts.value(c);
                EXPECT_LT(cells.horizontalAdvance(text), pane.List()->columnWidth(c) - 6)
                    << language << ": " << text.toStdString();
            }
        }
        // Mixed types: no total can be given, and the box says so whole.
        EXPECT_EQ(total->text(), Message(language, 332));
        EXPECT_LT(total->fontMetrics().horizontalAdvance(total->text()), total->width() - 6) << language;
    }
}

namespace {

// What a data pane shows: its rows, its summary boxes and title, and a chart's values.
QStringList ShownResult(CDataDlg& pane) {
    QStringList shown;
    for (int r = 0; r < pane.Rows().RowCount(); ++r) {
        shown << pane.Rows().Row(r).texts.join(QLatin1Char('|'));
    }
    for (const QLineEdit* box : pane.findChildren<QLineEdit*>()) {
        shown << QStringLiteral("box %1: %2").arg(box->objectName(), box->text());
    }
    if (auto* list = dynamic_cast<ListReportPane*>(&pane)) {
        shown << list->TitleText();
    }
    auto values = [&shown](const auto& all) {
        for (double v : all) {
            shown << QString::number(v);
        }
    };
    if (auto* chart = dynamic_cast<CDataConsProductDlg*>(&pane)) {
        values(chart->Values());
    }
    if (auto* chart = dynamic_cast<CDataProdRotIxDlg*>(&pane)) {
        values(chart->Values());
    }
    return shown;
}

} // namespace

// Each report run from its criteria pane as it opens (only the period chosen) comes back whole,
// totals and all, when it is chosen again and after a restart: on a database whose first
// location does not hold the first machine, and on a database without locations, where the
// reports that need a location refuse to run.
TEST(StoredResults, EveryReportComesBackWholeAfterASwitchAndARestart) {
    for (const bool locations : {true, false}) {
        WorkFolder work;
        {
            CAuditDatabase db(work.Database());
            CLocationList list;
            if (locations) {
                ASSERT_TRUE(list.Load(db));
                list.AddMachine("ALFA", "102", "Door", 0, 2147483647u);
            }
            ASSERT_TRUE(list.Save(db));
        }
        std::map<int, QStringList> results;
        {
            Program p(work.Path());
            ASSERT_TRUE(p.Start());
            CChildFrame* frame = p.Open("W");
            ASSERT_NE(frame, nullptr);
            for (int report = 1; report <= 7; ++report) {
                const std::string name =
                    (locations ? "with locations, report " : "without locations, report ") +
                    std::to_string(report);
                frame->ShowReport(FindReport(report)->button, false);
                CCriteriaDlg& criteria = *p.doc().m_criteriaPane;
                WaitForLists(criteria);
                WaitForRun(*p.doc().m_dataPane);
                if (report != 4) {
                    SetPeriod(criteria, kFixtureDay.addDays(-1), kFixtureDay.addDays(1));
                }
                const int boxes = p.boxes().Count();
                const bool needsLocation = report == 1 || report == 3 || report == 5;
                if (!locations && needsLocation) {
                    EXPECT_FALSE(criteria.OnRun()) << name;
                    ASSERT_EQ(p.boxes().Count(), boxes + 1) << name;
                    EXPECT_EQ(p.boxes().Last().text, Message(kEnglish, 82)) << name;
                    continue;
                }
                ASSERT_TRUE(criteria.OnRun()) << name;
                WaitForRun(*p.doc().m_dataPane);
                EXPECT_EQ(p.boxes().Count(), boxes) << name;
                ASSERT_TRUE(p.doc().m_dataPane->IsLoaded()) << name;
                results[report] = ShownResult(*p.doc().m_dataPane);

                frame->ShowReport(FindReport(report == 4 ? 1 : 4)->button, false);
                WaitForLists(*p.doc().m_criteriaPane);
                WaitForRun(*p.doc().m_dataPane);
                frame->ShowReport(FindReport(report)->button, false);
                WaitForLists(*p.doc().m_criteriaPane);
                WaitForRun(*p.doc().m_dataPane);
                EXPECT_FALSE(p.doc().m_dataPane->CriteriaHidden()) << name;
                EXPECT_TRUE(p.doc().m_dataPane->IsLoaded()) << name;
                EXPECT_EQ(ShownResult(*p.doc().m_dataPane).join('\n').toStdString(),
                          results[report].join('\n').toStdString())
                    << name << ", chosen again";
            }
        }
        EXPECT_GT(results[6].size(), 3) << "cash sales list rows";
        Program again(work.Path());
        ASSERT_TRUE(again.Start());
        CChildFrame* frame = again.Open("W");
        ASSERT_NE(frame, nullptr);
        for (const auto& [report, shown] : results) {
            frame->ShowReport(FindReport(report)->button, false);
            WaitForLists(*again.doc().m_criteriaPane);
            WaitForRun(*again.doc().m_dataPane);
            EXPECT_TRUE(again.doc().m_dataPane->IsLoaded()) << locations << ": report " << report;
            EXPECT_EQ(ShownResult(*again.doc().m_dataPane).join('\n').toStdString(),
                      shown.join('\n').toStdString())
                << locations << ": report " << report << " after a restart";
        }
    }
}

// On a full disk, where neither a report's result nor the window's profile can be stored, each
// report computed shows on whole at its next redraw: in the language chosen again (what a changed
// preference does) and when it is chosen again after another report, not the result an earlier
// run stored.
TEST(StoredResults, AReportComputedOnAFullDiskShowsOnAtItsRedraws) {
    WorkFolder work;
    testsupport::ScratchFolder scratch{"morvello-full"};
    const std::string base = scratch.File("disk");
    SmallDisk disk(base);
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a file system cannot be mounted here (not root)";
    }
    fs::copy(work.Path(), base, fs::copy_options::recursive);
    Program p(base);
    ASSERT_TRUE(p.Start());
    CChildFrame* frame = p.Open("Pieno");
    ASSERT_NE(frame, nullptr);
    // Each report's result stored, of a day without operations.
    for (int report = 1; report <= 7; ++report) {
        frame->ShowReport(FindReport(report)->button, false);
        CCriteriaDlg& criteria = *p.doc().m_criteriaPane;
        WaitForLists(criteria);
        WaitForRun(*p.doc().m_dataPane);
        if (report != 4) {
            SetPeriod(criteria, kFixtureDay.addDays(10), kFixtureDay.addDays(10));
        }
        ASSERT_TRUE(criteria.OnRun()) << report;
        WaitForRun(*p.doc().m_dataPane);
    }
    FlushWindowProfiles();
    ASSERT_EQ(p.boxes().Count(), 0);
    disk.Fill();
    for (int report = 1; report <= 7; ++report) {
        const std::string name = "report " + std::to_string(report);
        frame->ShowReport(FindReport(report == 4 ? 1 : 4)->button, false);
        WaitForLists(*p.doc().m_criteriaPane);
        WaitForRun(*p.doc().m_dataPane);
        frame->ShowReport(FindReport(report)->button, false);
        CCriteriaDlg& criteria = *p.doc().m_criteriaPane;
        WaitForLists(criteria);
        WaitForRun(*p.doc().m_dataPane);
        if (report != 4) {
            SetPeriod(criteria, kFixtureDay.addDays(-1), kFixtureDay.addDays(1));
        }
        ASSERT_TRUE(criteria.OnRun()) << name;
        WaitForRun(*p.doc().m_dataPane);
        FlushWindowProfiles();
        ASSERT_TRUE(p.doc().m_dataPane->IsLoaded()) << name;
        const QStringList shown = ShownResult(*p.doc().m_dataPane);
        if (report != 4) { // the fixture holds no key credit anomaly
            ASSERT_GT(shown.size(), 1) << name;
        }

        p.doc().m_dataPane->UpdateTexts();
        WaitForRun(*p.doc().m_dataPane);
        EXPECT_EQ(ShownResult(*p.doc().m_dataPane).join('\n').toStdString(), shown.join('\n').toStdString())
            << name << ", drawn again";

        frame->ShowReport(FindReport(report == 4 ? 1 : 4)->button, false);
        WaitForLists(*p.doc().m_criteriaPane);
        WaitForRun(*p.doc().m_dataPane);
        frame->ShowReport(FindReport(report)->button, false);
        WaitForLists(*p.doc().m_criteriaPane);
        WaitForRun(*p.doc().m_dataPane);
        EXPECT_TRUE(p.doc().m_dataPane->IsLoaded()) << name;
        EXPECT_EQ(ShownResult(*p.doc().m_dataPane).join('\n').toStdString(), shown.join('\n').toStdString())
            << name << ", chosen again";
    }
    // Each file that could not be written was told, and nothing else.
    for (const auto& box : p.boxes().Boxes()) {
        EXPECT_TRUE(box.text.startsWith(Message(kEnglish, 179).section(QLatin1Char('%'), 0, 0)))
            << box.text.toStdString();
    }
    p.Quit();
    disk.Free();
}
