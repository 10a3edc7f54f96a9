// The list reports' data panes: a run lists its rows and writes them to the result file; a new
// pane (a restart) shows the same rows from the file; printing gives the report's pages.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "auditshared/MessageTable.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/ReportProfiles.h"
#include "morvello/reports/ReportColumns.h"
#include "morvello/reports/ReportPeriod.h"
#include "morvello/reports/panes/CDataAdvancedDlg.h"
#include "morvello/reports/panes/CDataConsProductDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/reports/panes/CDataProdRotIxDlg.h"
#include "morvello/reports/panes/ListReportPane.h"
#include "morvello/reports/panes/ReportPanes.h"
#include "morvello/reports/panes/ReportWindow.h"
#include "platform/core/BackgroundDestruction.h"
#include "platform/core/IniFile.h"
#include "platform/core/TextFile.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello_report_runs/ReportSeed.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/WindowTestSupport.h"

using namespace morvello;

namespace {

// While set, every fsync of this program waits a moment first: a profile written behind the
// window is still on its way when the test looks at the disk.
std::atomic<bool> g_slowDisk{false};

} // namespace

extern "C" int fsync(int fd) {
    static const auto engine = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    if (g_slowDisk) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return engine(fd);
}

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_morvello_report_panes"));

class TestWindow : public ReportWindow {
public:
    explicit TestWindow(const std::string& base)
        : m_base(base), m_db(base + "/AuditEstesa.mdb"), m_printer(QString::fromStdString(base)) {}
    CAuditDatabase& Database() override { return m_db; }
    bool IsMainDatabase() const override { return true; }
    std::string BaseFolder() const override { return m_base; }
    std::string WindowName() const override { return "Sales"; }
    platform::ui::TextLookup Texts() const override {
        if (table) {
            return [this](int n) { return platform::ui::FromCp1252(table->GetMessage(n)); };
        }
        return [](int n) { return QStringLiteral("m%1").arg(n); };
    }
    // The program's own texts of a language (language files installed under <base>/data).
    void UseLanguage(int language) {
        const std::filesystem::path data = std::filesystem::path(m_base) / "data";
        std::filesystem::create_directories(data);
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(SUITE_DATA_DIR) + "/morvello")) {
            if (entry.is_regular_file()) {
                std::filesystem::copy_file(entry.path(), data / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
        table = std::make_unique<MessageTable>(m_base, kMorvelloLanguageIndex, kMorvelloMessageCount);
        ASSERT_TRUE(table->LoadMessages(language));
    }
    std::unique_ptr<MessageTable> table;
    platform::ui::MessageBoxes& Boxes() override { return m_boxes; }
    platform::ui::PrintService& Printer() override { return m_printer; }
    bool ToolTips() const override { return false; }
    int Decimals() const override { return 2; }
    QFont TitleFont() const override { return {}; }
    bool EditProductLife(QWidget*) override { return false; }
    void ShowReport(int button, bool force) override { shown.push_back({button, force}); }
    void SetStatusText(const QString& text) override { status = text; }
    double ExpectedLife(int product) const override {
        return product == 5 || product == 7 ? 2.0 : product == 0 ? 0.0 : 1.0;
    }

    std::vector<std::pair<int, bool>> shown;
    QString status;
    platform::ui::ScriptedMessageBoxes& Shown() { return m_boxes; }
    platform::ui::PdfPrintService& Pdf() { return m_printer; }

private:
    std::string m_base;
    CAuditDatabase m_db;
    platform::ui::ScriptedMessageBoxes m_boxes;
    platform::ui::PdfPrintService m_printer;
};

// Lets the event loop run until the pane's report run (on its worker thread) has ended.
void Settle(CDataDlg& pane) {
    QElapsedTimer timer;
    timer.start();
    while (pane.IsRunning() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_FALSE(pane.IsRunning()) << "the report run did not end";
}

void RunNow(CDataDlg& pane) {
    pane.Run();
    Settle(pane);
}

QStringList RowTexts(CDataDlg& pane) {
    QStringList rows;
    for (int r = 0; r < pane.Rows().RowCount(); ++r) {
        rows << pane.Rows().Row(r).texts.join(QLatin1Char('|'));
    }
    return rows;
}

// Keeps a picture of the pane and its last printout in <build>/screenshots.
void KeepScreenshot(CDataDlg& pane, platform::ui::PdfPrintService& printer, const QString& name) {
    const QString folder = platform::ui::ScreenshotFolder(QStringLiteral(SUITE_BIN_DIR));
    pane.resize(900, 520);
    platform::ui::SaveScreenshot(&pane, folder, name);
    pane.Print(false);
    const QString pdf = folder + QLatin1Char('/') + name + QStringLiteral(".pdf");
    QFile::remove(pdf);
    QFile::copy(printer.LastJob().path, pdf);
}

class ReportPane : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir.File("Init"));
        SeedReportDatabase(m_dir.File("AuditEstesa.mdb"));
    }
    std::unique_ptr<CDataDlg> Pane(int report) {
        return std::unique_ptr<CDataDlg>(CreateDataPane(report, m_window));
    }
    ScratchFolder m_dir{"morvello-report-panes"};
    TestWindow m_window{m_dir.Path()};
};

} // namespace

TEST_F(ReportPane, RunWritesTheResultFileAndARestartShowsTheSameRows) {
    ScopedTimeZone tz("Europe/Rome");
    struct Case {
        int report;
        void (*set)(CriteriaBlock&);
        std::string file;
        int rows;
    } const cases[] = {
        {1,
         [](CriteriaBlock& c) {
             c.useLocation = 1;
             c.location = "North";
         },
         "7\t1205582400\t500\t500\t2\t150\t0\t200\t0\t3\n9\t1205571600\t40\t70\t-1\t-30\t0\t0\t0\t4\n"
         "12\t1205589600\t-120\t50\t1\t10\t0\t20\t0\t7\n",
         3},
        {2,
         [](CriteriaBlock& c) {
             c.useUserCode = 1;
             c.userCode = "7";
             c.selIndex = 3;
         },
         "1205575200\t101\t1\t100\t400\t1\n1205578800\t101\t7\t200\t600\t2\n1205582400\t101\t1\t50\t500\t3\n",
         3},
        {4, [](CriteriaBlock& c) { c.badCreditGrow = 1; }, "1205589600\t12\t2\t10\t-100\t50\t7\n", 1},
        {6,
         [](CriteriaBlock& c) {
             c.useMachine = 1;
             c.machine = "102";
         },
         "1205568000\t102\t10\t5\n", 1},
        {7,
         [](CriteriaBlock& c) {
             c.useOperType = 1;
             c.operType = 2;
         },
         "1205589600\t12\t102\t2\t0\t10\t50\t7\n", 1},
    };
    for (const Case& k : cases) {
        QStringList shown;
        {
            auto pane = Pane(k.report);
            pane->SetReport(false);
            Settle(*pane);
            CriteriaBlock c = PeriodCriteria(15, 15);
            k.set(c);
            pane->Criteria() = c;
            pane->SetLoad(1);
            RunNow(*pane);
            EXPECT_EQ(m_dir.Read("Init/Sales_" + std::to_string(k.report) + ".txt"), k.file) << k.report;
            KeepScreenshot(*pane, m_window.Pdf(), QStringLiteral("morvello_report_%1").arg(k.report));
            ASSERT_EQ(pane->Rows().RowCount(), k.rows) << k.report;
            shown = RowTexts(*pane);
        }
        auto again = Pane(k.report);
        again->SetReport(false);
        Settle(*again);
        EXPECT_TRUE(again->IsLoaded()) << k.report;
        EXPECT_EQ(RowTexts(*again), shown) << k.report;
    }
}

TEST_F(ReportPane, LastOperationsMarksFiguresAndSelection) {
    auto pane = Pane(2);
    pane->SetReport(false);
    Settle(*pane);
    CriteriaBlock c = PeriodCriteria(15, 15);
    c.useUserCode = 1;
    c.userCode = "7";
    c.selIndex = 3;
    pane->Criteria() = c;
    RunNow(*pane);
    ASSERT_EQ(pane->Rows().RowCount(), 3);
    EXPECT_EQ(RowTexts(*pane).join(QLatin1Char('\n')),
              QStringLiteral("15/03/2008 10:00:00|101|m37|1.00|4.00|\n"
                             "15/03/2008 11:00:00|101|m43|2.00|6.00|\n"
                             "15/03/2008 12:00:00|101|m37|0.50|5.00|+0.50"));
    EXPECT_EQ(pane->Rows().Row(2).image, 1);
    EXPECT_EQ(pane->Rows().Row(0).image, 0);
    auto* list = static_cast<ListReportPane*>(pane.get());
    EXPECT_EQ(list->BoxText(1128), QStringLiteral("5.00")); // initial credit
    EXPECT_EQ(list->BoxText(1129), QStringLiteral("5.00")); // final credit
    EXPECT_EQ(list->BoxText(1130), QStringLiteral("+0.50"));
    EXPECT_EQ(list->TitleText(), QStringLiteral("m36 7"));
    EXPECT_EQ(pane->List()->currentIndex().row(), 2);
}

TEST_F(ReportPane, AdvancedSearchTotalOnlyForOneOperationType) {
    auto pane = Pane(7);
    pane->SetReport(false);
    Settle(*pane);
    pane->Criteria() = PeriodCriteria(15, 15);
    RunNow(*pane);
    auto* list = static_cast<ListReportPane*>(pane.get());
    EXPECT_EQ(list->BoxText(1140), QStringLiteral("11"));
    EXPECT_EQ(list->BoxText(1141), QStringLiteral("m332"));
}

TEST_F(ReportPane, DoubleClickPreparesTheLastOperationsOfTheKey) {
    ScopedTimeZone tz("Europe/Rome");
    auto pane = Pane(1);
    pane->SetReport(false);
    Settle(*pane);
    CriteriaBlock c = PeriodCriteria(15, 15);
    c.useLocation = 1;
    c.location = "North";
    pane->Criteria() = c;
    RunNow(*pane);
    ASSERT_EQ(pane->Rows().RowCount(), 3);
    emit pane->List()->doubleClicked(pane->Rows().index(0, 0));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_window.shown.size(), 1u);
    EXPECT_EQ(m_window.shown[0], std::make_pair(1001, true));
    CriteriaBlock two;
    DataState state;
    LoadReportProfile(WindowProfilePath(m_dir.Path(), "Sales"), 2, 0, two, state);
    const int t = static_cast<int>(LocalDayStartTime(2008, 3, 15));
    EXPECT_EQ(two.useUserCode, 1);
    EXPECT_EQ(two.userCode, "7");
    EXPECT_EQ(two.useLocation, 1);
    EXPECT_EQ(two.location, "North");
    EXPECT_EQ(two.time1, t - 2592000);
    EXPECT_EQ(two.time2, t + 2592000);
    EXPECT_EQ(two.selIndex, 3);
}

TEST_F(ReportPane, PrintsThePagesOfItsRows) {
    auto pane = Pane(7);
    pane->SetReport(false);
    Settle(*pane);
    pane->Criteria() = PeriodCriteria(15, 15);
    RunNow(*pane);
    pane->Print(false);
    ASSERT_EQ(m_window.Pdf().Jobs().size(), 1u);
    EXPECT_EQ(m_window.Pdf().LastJob().pages, 1);
    EXPECT_EQ(pane->Pages().pages, 1);
    EXPECT_GT(std::filesystem::file_size(m_window.Pdf().LastJob().path.toStdString()), 0u);
}

// The printed table has its own column titles (the key credit check prints "previous" under
// message 281), and a marked row of the last operations prints with a "*" before its time.
TEST_F(ReportPane, PrintedTablesHaveTheirOwnColumnsAndMarks) {
    struct Case {
        int report;
        std::vector<std::string> inOrder;
    };
    const Case cases[] = {
        {4, {"m29", "m28", "m34", "m35", "m281", "m30"}},
        {2, {"m29", "m80", "m34", "m35", "m30", "m354", "15/03/2008 11:00:00", "*", "15/03/2008 12:00:00"}},
    };
    for (const Case& k : cases) {
        auto pane = Pane(k.report);
        pane->SetReport(false);
        Settle(*pane);
        CriteriaBlock c = PeriodCriteria(15, 15);
        c.useUserCode = 1;
        c.userCode = "7";
        c.lastUserCode = "7";
        c.badCreditGrow = 0;
        pane->Criteria() = c;
        RunNow(*pane);
        pane->Print(false);
        const std::string text = testsupport::PdfText(m_window.Pdf().LastJob().path);
        EXPECT_TRUE(testsupport::InOrder(text, k.inOrder)) << k.report << "\n" << text;
        EXPECT_EQ(text.find("m54"), std::string::npos) << k.report;
    }
}

TEST_F(ReportPane, ConsumptionChartRunReloadAndPrint) {
    ScopedTimeZone tz("Asia/Tokyo");
    {
        auto pane = Pane(5);
        pane->SetReport(false);
        Settle(*pane);
        EXPECT_FALSE(pane->IsLoaded()) << "not run by the user yet";
        CriteriaBlock c = PeriodCriteria(15, 15);
        c.useLocation = 1;
        c.location = "North";
        pane->Criteria() = c;
        pane->SetLoad(1);
        RunNow(*pane);
        auto* cons = static_cast<CDataConsProductDlg*>(pane.get());
        const QImage chart = cons->ChartImage();
        ASSERT_EQ(chart.size(), QSize(750, 380));
        // Bar 10 (10-11) of 24 is green near its foot, fading to white.
        const QColor bar = chart.pixelColor(static_cast<int>(60 + 10.5 * 630 / 24), 300);
        EXPECT_GT(bar.green(), bar.red()) << bar.name().toStdString();
        pane->Print(false);
        EXPECT_EQ(m_window.Pdf().LastJob().pages, 1);
        KeepScreenshot(*pane, m_window.Pdf(), QStringLiteral("morvello_report_5"));
    }
    const std::string file = m_dir.Read("Init/Sales_5.txt");
    for (const char* line : {"Value00=1", "Value10=1", "Value12=1", "Value14=1", "Value23=1", "Value01=0"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line;
    }
    auto again = Pane(5);
    again->SetReport(false);
    Settle(*again);
    ConsumptionValues expected{};
    expected[0] = expected[10] = expected[12] = expected[14] = expected[23] = 1;
    EXPECT_EQ(static_cast<CDataConsProductDlg*>(again.get())->Values(), expected);
}

TEST_F(ReportPane, RotationChartPagesColoursReloadAndPrint) {
    ScopedTimeZone tz("Europe/Rome");
    {
        auto pane = Pane(3);
        pane->SetReport(false);
        Settle(*pane);
        CriteriaBlock c = PeriodCriteria(15, 15);
        c.useLocation = 1;
        c.location = "North";
        pane->Criteria() = c;
        pane->SetLoad(1);
        RunNow(*pane);
        auto* rot = static_cast<CDataProdRotIxDlg*>(pane.get());
        EXPECT_DOUBLE_EQ(rot->Values()[5], 1.5);
        EXPECT_DOUBLE_EQ(rot->Values()[7], 0.5);
        EXPECT_DOUBLE_EQ(rot->Values()[0], 0.0) << "life 0";
        const QImage chart = rot->ChartImage();
        ASSERT_EQ(chart.size(), QSize(515, 380));
        auto foot = [&](int i) { return chart.pixelColor(static_cast<int>(60 + (i + 0.5) * 39.5), 316); };
        EXPECT_EQ(foot(5), QColor(0x00, 0xFF, 0x00));
        EXPECT_EQ(foot(7), QColor(0xFF, 0x00, 0x00));
        // Page buttons: on page 1 the first two are disabled.
        EXPECT_FALSE(rot->IsItemEnabled(CDataProdRotIxDlg::IDC_FIRST));
        EXPECT_TRUE(rot->IsItemEnabled(CDataProdRotIxDlg::IDC_NEXT));
        rot->RunCommand(CDataProdRotIxDlg::IDC_LAST);
        EXPECT_EQ(rot->Page(), 10);
        EXPECT_FALSE(rot->IsItemEnabled(CDataProdRotIxDlg::IDC_NEXT));
        rot->RunCommand(CDataProdRotIxDlg::IDC_NEXT);
        EXPECT_EQ(rot->Page(), 10);
        rot->RunCommand(CDataProdRotIxDlg::IDC_PREVIOUS);
        EXPECT_EQ(rot->Page(), 9);
        pane->Print(false);
        EXPECT_EQ(m_window.Pdf().LastJob().pages, 3);
        KeepScreenshot(*pane, m_window.Pdf(), QStringLiteral("morvello_report_3"));
    }
    // Reopened without a database change: the page last viewed and the same values.
    auto again = Pane(3);
    again->SetReport(false);
    Settle(*again);
    auto* rot = static_cast<CDataProdRotIxDlg*>(again.get());
    EXPECT_EQ(rot->Page(), 9);
    EXPECT_DOUBLE_EQ(rot->Values()[5], 1.5);
}

TEST_F(ReportPane, EveryReportInBothLanguages) {
    ScopedTimeZone tz("Europe/Rome");
    for (int language : {0, 1}) {
        m_window.UseLanguage(language);
        for (int report = 1; report <= 7; ++report) {
            auto pane = Pane(report);
            pane->SetReport(false);
            Settle(*pane);
            CriteriaBlock c = PeriodCriteria(14, 16);
            c.useLocation = 1;
            c.location = "North";
            c.useUserCode = report == 2 ? 1 : 0;
            c.userCode = "7";
            c.lastUserCode = "7";
            c.badCreditGrow = 0;
            pane->Criteria() = c;
            pane->SetLoad(1);
            RunNow(*pane);
            EXPECT_TRUE(pane->IsLoaded()) << report;
            KeepScreenshot(
                *pane, m_window.Pdf(),
                QStringLiteral("morvello_report_%1_%2").arg(report).arg(language == 0 ? "it" : "en"));
        }
    }
}

// A run that fails at the database says why, and keeps the stored result and the "database
// changed" mark: the rows stored before it show again, and the next opening runs again.
TEST_F(ReportPane, AFailedRunSaysWhyAndKeepsTheStoredResultAndTheMark) {
    const std::string profile = m_dir.File("Init/Sales.ini");
    struct Case {
        const char* name;
        int report;
        std::function<void(const std::string& database)> spoil;
        const char* reason; // part of the reason told (this window's texts are "m" and their numbers)
    } const cases[] = {
        {"not a database", 7,
         [](const std::string& database) {
             ASSERT_TRUE(platform::WriteFileAtomic(database, std::string(4096, 'x')));
         },
         "m24"},
        {"chart on a file that is not a database", 5,
         [](const std::string& database) {
             ASSERT_TRUE(platform::WriteFileAtomic(database, std::string(4096, 'x')));
         },
         "m24"},
        {"older three-column Locazioni", 1,
         [](const std::string& database) {
             CAuditDatabase db(database);
             ASSERT_TRUE(db.Open());
             db.OpenQuery(QStringLiteral("DROP TABLE Locazioni"));
             db.OpenQuery(QStringLiteral("CREATE TABLE Locazioni (\"Locazione\" TEXT, \"Macchina\" TEXT, "
                                         "\"Descrizione\" TEXT)"));
             db.OpenQuery(QStringLiteral("INSERT INTO Locazioni VALUES ('North', '101', 'x')"));
             db.Close();
         },
         "Data Inizio"},
    };
    for (const Case& k : cases) {
        for (const char* file : {"AuditEstesa.mdb", "AuditEstesa.mdb-wal", "AuditEstesa.mdb-shm"}) {
            std::filesystem::remove(m_dir.File(file));
        }
        SeedReportDatabase(m_dir.File("AuditEstesa.mdb"));
        m_window.Shown().Clear();
        const std::string result = "Init/Sales_" + std::to_string(k.report) + ".txt";
        auto pane = Pane(k.report);
        pane->SetReport(false);
        Settle(*pane);
        CriteriaBlock c = PeriodCriteria(14, 16);
        c.useLocation = 1;
        c.location = "North";
        pane->Criteria() = c;
        pane->SetLoad(1);
        RunNow(*pane);
        ASSERT_EQ(m_window.Shown().Count(), 0)
            << k.name << ": " << m_window.Shown().Last().text.toStdString();
        const std::string stored = m_dir.Read(result);
        const QStringList rows = RowTexts(*pane);
        ASSERT_GT(stored.size(), 0u) << k.name;
        // An import marks the report (in the file: the pane's own saves written first).
        FlushWindowProfiles();
        platform::WritePrivateProfileString(("Data_" + std::to_string(k.report)).c_str(), "DBModified", "1",
                                            profile);
        pane->SetDbModified(1);
        k.spoil(m_dir.File("AuditEstesa.mdb"));
        RunNow(*pane);
        ASSERT_EQ(m_window.Shown().Count(), 1) << k.name;
        EXPECT_NE(m_window.Shown().Last().text.toStdString().find(k.reason), std::string::npos)
            << k.name << ": " << m_window.Shown().Last().text.toStdString();
        EXPECT_EQ(m_dir.Read(result), stored) << k.name;
        EXPECT_EQ(RowTexts(*pane), rows) << k.name;
        EXPECT_EQ(pane->State().dbModified, 1) << k.name;
        pane.reset();
        FlushWindowProfiles();
        EXPECT_EQ(
            platform::GetPrivateProfileInt("Data_" + std::to_string(k.report), "DBModified", 0, profile), 1)
            << k.name;
    }
}

namespace {

struct PdfWord {
    int page = 0;
    QString text;
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
};

// The words of a PDF with their pages and heights (points from the top of the page).
std::vector<PdfWord> PdfWords(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<PdfWord> words;
    int page = 0;
    static const QRegularExpression word(QString::fromLatin1(
        R"re(<word xMin="([^"]*)" yMin="([^"]*)" xMax="([^"]*)" yMax="([^"]*)">([^<]*)</word>)re"));
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("<page "))) {
            ++page;
        }
        const QRegularExpressionMatch m = word.match(line);
        if (m.hasMatch()) {
            words.push_back({page, m.captured(5), m.captured(2).toDouble(), m.captured(4).toDouble(),
                             m.captured(1).toDouble(), m.captured(3).toDouble()});
        }
    }
    return words;
}

} // namespace

// Every list report printed over several pages shows every row once, and no row's box meets the
// footer's: a row is 7/36 inch high about its text, the footer's box 1/6 inch about its text.
TEST_F(ReportPane, PrintedListsKeepEveryRowAboveTheFooter) {
    constexpr int kRows = 150;
    constexpr double kRowHalf = 7.0 / 36 * 72 / 2;
    constexpr double kFooterHalf = 72.0 / 6 / 2;
    for (int report : {1, 2, 4, 6, 7}) {
        auto pane = Pane(report);
        pane->SetReport(false);
        Settle(*pane);
        CriteriaBlock c = PeriodCriteria(15, 15);
        c.useLocation = 1;
        c.location = "North";
        c.useUserCode = 1;
        c.userCode = "7";
        c.lastUserCode = "9";
        pane->Criteria() = c;
        const int columns = pane->Rows().columnCount();
        for (int i = 0; i < kRows; ++i) {
            ReportRow row;
            row.texts << QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0'));
            for (int col = 1; col < columns; ++col) {
                row.texts << QStringLiteral("%1").arg(col);
            }
            row.keys.sequence = i;
            row.keys.keys.assign(columns, 0);
            pane->Rows().AddRow(row);
        }
        pane->Rows().Flush();
        const int pages = pane->Print(false);
        ASSERT_GE(pages, 3) << report;
        const std::vector<PdfWord> words = PdfWords(m_window.Pdf().LastJob().path);
        std::map<QString, int> seen;
        std::map<int, double> footerMiddle; // the footer's text ("Page n of m") by page
        for (const PdfWord& w : words) {
            if (w.text == QStringLiteral("m0")) {
                footerMiddle[w.page] = (w.top + w.bottom) / 2;
            }
        }
        ASSERT_EQ(static_cast<int>(footerMiddle.size()), pages) << report;
        for (const PdfWord& w : words) {
            if (!w.text.startsWith(QLatin1Char('R')) || w.text.size() != 5) {
                continue;
            }
            ++seen[w.text];
            const double rowBottom = (w.top + w.bottom) / 2 + kRowHalf;
            EXPECT_LT(rowBottom, footerMiddle[w.page] - kFooterHalf)
                << "report " << report << " row " << w.text.toStdString() << " on page " << w.page;
        }
        EXPECT_EQ(static_cast<int>(seen.size()), kRows) << report;
        for (const auto& [text, count] : seen) {
            EXPECT_EQ(count, 1) << report << " " << text.toStdString();
        }
    }
}

// The key credit check's printout is titled with the mode that was run, as the pane is.
TEST_F(ReportPane, KeyCreditCheckPrintoutNamesTheModeThatWasRun) {
    for (const auto& [grow, title] : {std::pair{1, "M91"}, std::pair{0, "M200"}}) {
        auto pane = Pane(4);
        pane->SetReport(false);
        Settle(*pane);
        pane->Criteria().badCreditGrow = grow;
        RunNow(*pane);
        EXPECT_TRUE(static_cast<ListReportPane*>(pane.get())
                        ->TitleText()
                        .startsWith(QString::fromLatin1(title).toLower()));
        ASSERT_EQ(pane->Print(false), 1);
        QStringList printed;
        for (const PdfWord& w : PdfWords(m_window.Pdf().LastJob().path)) {
            printed << w.text;
        }
        EXPECT_TRUE(printed.contains(QString::fromLatin1(title)))
            << grow << ": " << printed.join(' ').toStdString();
        EXPECT_FALSE(printed.contains(QStringLiteral("M22"))) << grow;
    }
}

// A printed criteria value wider than its cell is drawn smaller and whole: the advanced search's
// "Tipi diversi" beside its total, in a cell of 8 % of the width.
TEST_F(ReportPane, PrintedCriteriaValuesFitTheirCells) {
    m_window.UseLanguage(0);
    auto pane = Pane(7);
    pane->SetReport(false);
    Settle(*pane);
    pane->Criteria() = PeriodCriteria(15, 15);
    RunNow(*pane);
    ASSERT_EQ(pane->Print(false), 1);
    const std::vector<PdfWord> words = PdfWords(m_window.Pdf().LastJob().path);
    double left = 0;
    double right = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i].text == QStringLiteral("Tipi") && words[i + 1].text == QStringLiteral("diversi")) {
            left = words[i].left;
            right = words[i + 1].right;
        }
    }
    ASSERT_GT(right, 0.0);
    // The page is 595 points wide; the cells share it less 1/3 inch.
    EXPECT_LE(right - left, (595.0 - 24.0) * 0.08);
}

namespace {

// The advanced search pane, telling which threads read its result file's lines; a reader other
// than the GUI thread holds the first line until the GUI thread has answered an event.
class WatchedAdvancedSearch : public CDataAdvancedDlg {
public:
    using CDataAdvancedDlg::CDataAdvancedDlg;

    std::shared_future<void> answered;
    std::set<QThread*> Readers() {
        std::lock_guard lock(m_seen->mutex);
        return m_seen->readers;
    }

protected:
    struct Seen {
        std::mutex mutex;
        std::set<QThread*> readers;
    };
    class WatchedTally : public RowTally {
    public:
        WatchedTally(int columns, std::shared_ptr<Seen> seen, std::shared_future<void> answered)
            : RowTally(columns), m_seen(std::move(seen)), m_answered(std::move(answered)) {}
        void AddLine(const ResultLine& line) override {
            {
                std::lock_guard lock(m_seen->mutex);
                m_seen->readers.insert(QThread::currentThread());
            }
            if (m_answered.valid() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
                // The wait only ends a hang.
                m_answered.wait_for(std::chrono::seconds(60));
            }
            RowTally::AddLine(line);
        }

    private:
        std::shared_ptr<Seen> m_seen;
        std::shared_future<void> m_answered;
    };
    std::unique_ptr<Tally> NewTally() const override {
        return std::make_unique<WatchedTally>(ColumnCount(), m_seen, answered);
    }

private:
    std::shared_ptr<Seen> m_seen = std::make_shared<Seen>();
};

} // namespace

// Switching to a report shows its stored result through a worker thread, with the wait cursor and
// the status text of a run: the window answers meanwhile, and the summary shows only what the
// list shows.
TEST_F(ReportPane, AStoredResultLoadsOnAWorkerWhileTheWindowAnswers) {
    {
        auto first = Pane(7);
        first->SetReport(false);
        Settle(*first);
        first->Criteria() = PeriodCriteria(15, 15);
        first->SetLoad(1);
        RunNow(*first);
        ASSERT_EQ(first->Rows().RowCount(), 11);
    }
    WatchedAdvancedSearch pane(m_window);
    std::promise<void> answer;
    pane.answered = answer.get_future().share();
    pane.SetReport(false);
    struct Seen {
        bool answered = false;
        bool loading = false;
        int rows = -1;
        QString count = QStringLiteral("?");
        QString status;
        Qt::CursorShape cursor = Qt::ArrowCursor;
    } seen;
    QMetaObject::invokeMethod(
        &pane,
        [&] {
            seen.answered = true;
            seen.loading = pane.IsRunning() && !pane.IsLoaded();
            seen.rows = pane.Rows().RowCount();
            seen.count = pane.BoxText(1140);
            seen.status = m_window.status;
            if (const QCursor* cursor = QGuiApplication::overrideCursor()) {
                seen.cursor = cursor->shape();
            }
            answer.set_value();
        },
        Qt::QueuedConnection);
    Settle(pane);
    ASSERT_TRUE(seen.answered);
    EXPECT_TRUE(seen.loading) << "the event was answered only after the load";
    EXPECT_EQ(seen.rows, 0);
    EXPECT_EQ(seen.count, QString());
    EXPECT_EQ(seen.status, QStringLiteral("m26 - m313..."));
    EXPECT_EQ(seen.cursor, Qt::WaitCursor);
    const std::set<QThread*> readers = pane.Readers();
    EXPECT_FALSE(readers.empty());
    EXPECT_EQ(readers.count(QCoreApplication::instance()->thread()), 0u) << "the GUI thread read the file";
    EXPECT_TRUE(pane.IsLoaded());
    EXPECT_EQ(pane.Rows().RowCount(), 11);
    EXPECT_EQ(pane.BoxText(1140), QStringLiteral("11"));
    EXPECT_EQ(m_window.status, QString());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

namespace {

// The advanced search on lines of the test's own: each run makes one line, numbered by the run; a
// run started with holdNext set holds after its line until the test lets it go, then makes another.
class HeldAdvancedSearch : public CDataAdvancedDlg {
public:
    using CDataAdvancedDlg::CDataAdvancedDlg;

    struct Gate {
        std::atomic<bool> holdNext{false};
        std::atomic<int> runs{0};
        std::atomic<bool> held{false};
        std::atomic<bool> stopReturned{false};
        std::atomic<bool> stopReturnedFirst{false}; // the stop had returned when the run was let go
        std::promise<void> letGo;
        std::shared_future<void> letGoSeen = letGo.get_future().share();
    };
    const std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    static ResultLine Line(int run, int number) {
        const std::string sequence = std::to_string(run * 10 + number);
        return {"1000", "M1", "U1", "1", "0", "5", "0", sequence};
    }

protected:
    LineComputation ComputeLines() const override {
        const bool hold = gate->holdNext.exchange(false);
        const int run = ++gate->runs;
        return [gate = gate, hold, run](CAuditDatabase& /*database*/, const ReportLineSink& sink) {
            sink(Line(run, 1));
            if (hold) {
                gate->held = true;
                // The wait only ends a hang.
                gate->letGoSeen.wait_for(std::chrono::seconds(60));
                gate->stopReturnedFirst = gate->stopReturned.load();
                sink(Line(run, 2));
            }
            return true;
        };
    }
};

} // namespace

// A run stopped by another run, or by its pane going (another report chosen), is let go at once:
// the window's thread does not wait for its worker, and nothing the stopped run makes reaches the
// pane, nor the later run's rows.
TEST_F(ReportPane, AStoppedRunIsLetGoAtOnceAndReachesNoLaterRun) {
    for (const bool paneGoes : {false, true}) {
        SCOPED_TRACE(paneGoes ? "the pane goes" : "another run");
        auto pane = std::make_unique<HeldAdvancedSearch>(m_window);
        pane->SetReport(false);
        Settle(*pane);
        const std::shared_ptr<HeldAdvancedSearch::Gate> gate = pane->gate;
        gate->holdNext = true;
        pane->Run();
        QElapsedTimer timer;
        timer.start();
        while (!gate->held && timer.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_TRUE(gate->held);
        if (paneGoes) {
            pane.reset();
        } else {
            pane->Run();
        }
        gate->stopReturned = true;
        gate->letGo.set_value();
        if (!paneGoes) {
            Settle(*pane);
        }
        // The stopped run's worker has ended, and whatever it handed over has been delivered.
        platform::WaitForBackgroundDestruction();
        QCoreApplication::processEvents();
        EXPECT_TRUE(gate->stopReturnedFirst) << "the stop waited for the stopped run's worker";
        if (!paneGoes) {
            ASSERT_EQ(pane->Rows().RowCount(), 1);
            EXPECT_EQ(pane->Rows().Sequence(0), gate->runs * 10 + 1);
            EXPECT_EQ(pane->BoxText(1140), QStringLiteral("1"));
            EXPECT_TRUE(pane->IsLoaded());
        }
    }
}

// While a run is under way the list is empty, and so are the count and the total beside it.
TEST_F(ReportPane, TheSummaryIsEmptyWhileARunIsUnderWay) {
    auto pane = Pane(7);
    pane->SetReport(false);
    Settle(*pane);
    CriteriaBlock c = PeriodCriteria(15, 15);
    c.useOperType = 1;
    c.operType = 1;
    pane->Criteria() = c;
    RunNow(*pane);
    auto* list = static_cast<ListReportPane*>(pane.get());
    const QString count = list->BoxText(1140);
    const QString total = list->BoxText(1141);
    ASSERT_NE(count, QStringLiteral("0"));
    ASSERT_FALSE(total.isEmpty());
    pane->Run();
    ASSERT_TRUE(pane->IsRunning());
    EXPECT_EQ(pane->Rows().RowCount(), 0);
    EXPECT_EQ(list->BoxText(1140), QString());
    EXPECT_EQ(list->BoxText(1141), QString());
    Settle(*pane);
    EXPECT_EQ(list->BoxText(1140), count);
    EXPECT_EQ(list->BoxText(1141), total);
}

// A list report's row costs at most 300 bytes however many rows there are: a stored result of
// many rows, loaded into each list report's pane, shows its rows and its first and last cells as
// they were written.
TEST_F(ReportPane, AListedRowCostsAtMost300Bytes) {
    ScopedTimeZone tz("Europe/Rome");
    constexpr int kRows = 20000;
    struct Case {
        int report;
        // A line of the result file of row i.
        std::function<std::string(int i)> line;
        QStringList firstRow;
    } const cases[] = {
        {1,
         [](int i) {
             return std::to_string(100000 + i) + "\t" + std::to_string(1205582400 + i) +
                    "\t500\t-500\t2\t150\t0\t200\t0\t" + std::to_string(i);
         },
         {"100000", "15/03/2008 12:00:00", "5.00", "-5.00", "2", "1.50", "0.00", "2.00", "0.00"}},
        {2,
         [](int i) { return std::to_string(1205582400 + i) + "\tM101\t1\t50\t450\t" + std::to_string(i); },
         {"15/03/2008 12:00:00", "M101", "m37", "0.50", "4.50", ""}},
        {4,
         [](int i) {
             return std::to_string(1205582400 + i) + "\t101\t6\t50\t400\t450\t" + std::to_string(i);
         },
         {"15/03/2008 12:00:00", "101", "m42", "0.50", "4.00", "4.50"}},
        {6,
         [](int i) { return std::to_string(1205582400 + i) + "\tM101\t120\t" + std::to_string(i); },
         {"15/03/2008 12:00:00", "M101", "1.20"}},
        {7,
         [](int i) {
             return std::to_string(1205582400 + i) + "\t" + std::to_string(10000 + i % 5000) +
                    "\tM101\t1\t12\t120\t3000\t" + std::to_string(i);
         },
         {"15/03/2008 12:00:00", "10000", "M101", "m37", "12", "1.20", "30.00"}},
    };
    for (const Case& k : cases) {
        std::string file;
        for (int i = 0; i < kRows; ++i) {
            file += k.line(i) + "\n";
        }
        m_dir.Write("Init/Sales_" + std::to_string(k.report) + ".txt", file);
        auto pane = Pane(k.report);
        pane->SetReport(false);
        Settle(*pane);
        pane->Reload();
        Settle(*pane);
        ASSERT_EQ(pane->Rows().RowCount(), kRows) << k.report;
        EXPECT_LE(pane->Rows().Store().ByteCount(), 300u * kRows) << k.report;
        pane->OnColumnClick(pane->State().orderBy); // descending, then ascending again
        pane->OnColumnClick(pane->State().orderBy);
        EXPECT_EQ(pane->Rows().Row(0).texts, k.firstRow) << k.report;
    }
}

// Long column titles of a language are printed smaller, whole inside their columns, and the
// texts of the criteria box keep clear of its left border (1/6 inch, 12 points from the edge).
TEST_F(ReportPane, PrintedTitlesAndCriteriaStayInsideTheirBoxes) {
    for (int language : {0, 1}) {
        m_window.UseLanguage(language);
        const platform::ui::TextLookup text = m_window.Texts();
        for (int report : {1, 2, 4, 6, 7}) {
            auto pane = Pane(report);
            pane->SetReport(false);
            Settle(*pane);
            pane->Criteria() = PeriodCriteria(15, 15);
            ASSERT_EQ(pane->Print(false), 1) << report;
            // The words of the page in lines (a smaller text stays centred on its line), each
            // from the left.
            std::vector<PdfWord> words = PdfWords(m_window.Pdf().LastJob().path);
            std::sort(words.begin(), words.end(),
                      [](const PdfWord& a, const PdfWord& b) { return a.top + a.bottom < b.top + b.bottom; });
            std::vector<std::vector<PdfWord>> lines;
            double lineMiddle = -100;
            for (const PdfWord& w : words) {
                if ((w.top + w.bottom) / 2 - lineMiddle > 3) {
                    lines.emplace_back();
                    lineMiddle = (w.top + w.bottom) / 2;
                }
                lines.back().push_back(w);
            }
            for (auto& line : lines) {
                std::sort(line.begin(), line.end(),
                          [](const PdfWord& a, const PdfWord& b) { return a.left < b.left; });
            }
            // The titles' words one after another on one line; the criteria box lies between the
            // subtitle and that line.
            const auto columns = ReportPrintColumns(report);
            std::vector<std::pair<size_t, QString>> titleWords; // column, word
            for (size_t c = 0; c < columns.size(); ++c) {
                for (const QString& w : text(columns[c].titleMsg).split(' ', Qt::SkipEmptyParts)) {
                    titleWords.emplace_back(c, w);
                }
            }
            size_t subtitle = lines.size();
            size_t header = lines.size();
            size_t start = 0;
            for (size_t l = 0; l < lines.size() && header == lines.size(); ++l) {
                QStringList texts;
                for (const PdfWord& w : lines[l]) {
                    texts << w.text;
                }
                if (texts.join(' ') == text(282)) {
                    subtitle = l;
                }
                for (size_t at = 0; at + titleWords.size() <= lines[l].size() && header == lines.size();
                     ++at) {
                    bool all = true;
                    for (size_t i = 0; i < titleWords.size() && all; ++i) {
                        all = lines[l][at + i].text == titleWords[i].second;
                    }
                    if (all) {
                        header = l;
                        start = at;
                    }
                }
            }
            ASSERT_LT(header, lines.size()) << "report " << report << ", language " << language;
            ASSERT_LT(subtitle + 1, header) << report;
            for (size_t l = subtitle + 1; l < header; ++l) {
                EXPECT_GE(lines[l].front().left, 14.0)
                    << report << " " << lines[l].front().text.toStdString();
            }
            // Columns in points (1/600 inch the printer's unit): from 1/6 inch, the page's width
            // less 1/3 inch shared by their fractions.
            const double unit = 72.0 / 600.0;
            const double width = std::floor(210.0 / 25.4 * 600.0 + 0.5) - 200;
            std::vector<double> lefts;
            double left = 100;
            for (const PrintColumn& c : columns) {
                lefts.push_back(left * unit);
                left += std::floor(width * c.fraction + 0.5);
            }
            lefts.push_back(left * unit);
            for (size_t i = 0; i < titleWords.size(); ++i) {
                const PdfWord& w = lines[header][start + i];
                const size_t c = titleWords[i].first;
                EXPECT_GE(w.left, lefts[c] - 0.5) << report << " " << w.text.toStdString();
                EXPECT_LE(w.right, lefts[c + 1] + 0.5) << report << " " << w.text.toStdString();
            }
        }
    }
}

// A long list sorts on a worker: until the sort ends the rows show as they were, sorts asked for
// meanwhile follow in turn, and the end order is that of the same sorts made at once. Rows
// replaced or cleared meanwhile drop the sorts asked for on the rows before.
TEST_F(ReportPane, ALongListSortsOnAWorkerInTheOrderOfASortMadeAtOnce) {
    const int rows = ReportRowModel::kBackgroundSortRows + 1000;
    auto fill = [rows](auto&& add, int salt) {
        for (int i = 0; i < rows; ++i) {
            // Equal values and equal sequences among the rows, in no order.
            const std::array<StoredCell, 2> cells{StoredCell((i * 7919 + salt) % 13), StoredCell(-(i % 5))};
            add(std::span<const StoredCell>(cells), static_cast<int>((i * 104729LL + salt) % (rows / 2)), 0);
        }
    };
    auto sequences = [](const auto& store) {
        std::vector<int> order;
        for (int r = 0; r < store.RowCount(); ++r) {
            order.push_back(store.Sequence(r));
        }
        return order;
    };
    const std::vector<ReportColumn> columns{{1, ColumnAlign::Left, 50}, {2, ColumnAlign::Left, 50}};
    ReportRowModel model;
    model.SetColumns(columns, {});
    fill([&](auto cells, int sequence, int image) { model.AddRow(cells, sequence, image); }, 0);
    model.Flush();
    ReportRowStore expected(2);
    fill([&](auto cells, int sequence, int image) { expected.Add(cells, sequence, image); }, 0);
    const std::vector<int> before = sequences(model.Store());

    std::vector<int> shown;
    const std::vector<std::pair<int, int>> sorts{{0, 0}, {0, -1}, {1, 0}, {1, -1}};
    for (size_t n = 0; n < sorts.size(); ++n) {
        model.SortInBackground(sorts[n].first, sorts[n].second,
                               [&shown, n] { shown.push_back(static_cast<int>(n)); });
        expected.Sort(sorts[n].first, sorts[n].second);
    }
    EXPECT_TRUE(model.IsSorting());
    EXPECT_EQ(sequences(model.Store()), before);
    QElapsedTimer timer;
    timer.start();
    while (model.IsSorting() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_FALSE(model.IsSorting());
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(sequences(model.Store()), sequences(expected));
    EXPECT_EQ(model.rowCount(), rows);

    // Other rows come while a sort of those before is under way: they show as they came, and
    // sort from there.
    model.SortInBackground(0, 0, [&shown] { shown.push_back(10); });
    ReportRowStore other(2);
    fill([&](auto cells, int sequence, int image) { other.Add(cells, sequence, image); }, 3);
    ReportRowStore otherExpected = other;
    model.TakeSortedRows(std::move(other), 1, 0);
    EXPECT_FALSE(model.IsSorting());
    EXPECT_EQ(sequences(model.Store()), sequences(otherExpected));
    model.SortInBackground(1, -1, [&shown] { shown.push_back(11); });
    otherExpected.Sort(1, -1);
    model.FinishSorts();
    EXPECT_EQ(sequences(model.Store()), sequences(otherExpected));
    // Cleared meanwhile: no rows, and no sort shows.
    model.SortInBackground(0, -1, [&shown] { shown.push_back(12); });
    model.Clear();
    model.FinishSorts();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 11}));
}

// Millions of rows shown at once reach the table a part at a time, one part each turn of the
// event loop, in their order; rows cleared meanwhile stop the parts still to come.
TEST_F(ReportPane, ManyRowsReachTheTableAPartAtATime) {
    const int rows = 2 * ReportRowModel::kListedAtOnce + 5;
    ReportRowModel model;
    model.SetColumns({{1, ColumnAlign::Left, 50}}, {});
    QTableView table;
    table.setModel(&model);
    std::vector<int> parts;
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted,
        [&parts](const QModelIndex&, int first, int last) { parts.push_back(last - first + 1); });
    ReportRowStore store(1);
    for (int i = 0; i < rows; ++i) {
        const std::array<StoredCell, 1> cells{StoredCell(rows - i)};
        store.Add(cells, i, 0);
    }
    const auto show = [&] { model.TakeSortedRows(ReportRowStore(store), -1, 0); };
    show();
    EXPECT_EQ(model.RowCount(), rows);
    EXPECT_EQ(model.rowCount(), ReportRowModel::kListedAtOnce);
    EXPECT_TRUE(model.IsListing());
    QElapsedTimer timer;
    timer.start();
    while (model.IsListing() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(model.rowCount(), rows);
    EXPECT_EQ(table.verticalHeader()->count(), rows);
    EXPECT_EQ(parts, (std::vector<int>{ReportRowModel::kListedAtOnce, ReportRowModel::kListedAtOnce, 5}));
    EXPECT_EQ(model.index(rows - 1, 0).data().toString(), QStringLiteral("1"));

    model.Clear();
    show();
    model.Clear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.IsListing());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(table.verticalHeader()->count(), 0);
}

// However slow the disk, a pane's profile written behind the window is on it when the window
// goes (nothing writes into the window's folder afterwards: a test's folder removed at its end
// stays removed), and the import's mark is on it when the marking returns, over a save of the
// same profile not yet written.
TEST(ReportProfileWrites, ReachTheDiskBeforeTheWindowGoesAndTheMarkWithTheImport) {
    ScratchFolder dir("morvello-report-panes");
    std::filesystem::create_directories(dir.File("Init"));
    SeedReportDatabase(dir.File("AuditEstesa.mdb"));
    const std::string profile = dir.File("Init/Sales.ini");
    {
        TestWindow window(dir.Path());
        std::unique_ptr<CDataDlg> pane(CreateDataPane(6, window));
        pane->SetReport(false);
        Settle(*pane);
        pane->Criteria().machine = "M42";
        g_slowDisk = true;
        pane.reset(); // saves its profile as it goes
    }
    EXPECT_EQ(platform::IniFile(profile).GetString("Criteria_6", "Machine", ""), "M42");

    platform::IniFile saved = LoadWindowProfile(profile);
    saved.Set("Criteria_6", "Machine", "M43");
    SaveWindowProfile(profile, saved);
    EXPECT_TRUE(MarkReportsModified(dir.Path()));
    const platform::IniFile onDisk(profile);
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(onDisk.GetInt("Data_" + std::to_string(n), "DBModified", 0), 1) << n;
    }
    EXPECT_EQ(onDisk.GetString("Criteria_6", "Machine", ""), "M43");
    g_slowDisk = false;
    FlushWindowProfiles();
    EXPECT_EQ(platform::IniFile(profile).GetString("Criteria_6", "Machine", ""), "M43");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("Init"))) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Sales.ini"});
}
