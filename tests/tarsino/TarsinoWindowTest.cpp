// Drives the real program offscreen: the application object with its main frame, windows and
// dialogs, on a working folder made from the fixtures.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <array>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CutTexts.h"
#include "TarsinoTestSupport.h"
#include "platform/core/TextFile.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/QtTranslation.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "platform/ui/StdCommands.h"
#include "platform/ui/UiText.h"
#include "tarsino/CChildFrame.h"
#include "tarsino/CDetailsPage.h"
#include "tarsino/CDirPage.h"
#include "tarsino/CMainFrame.h"
#include "tarsino/CPreferencesDlg.h"
#include "tarsino/CReadPage.h"
#include "tarsino/CShellTreeCtrl.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"
#include "tarsino/TarsinoCommands.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace tarsino;
namespace StdCommand = platform::ui::StdCommand;
using platform::ui::GridCtrl;
using tarsino_test::CutTexts;
using tarsino_test::Fixture;
using tarsino_test::WorkFolder;
using testsupport::InOrder;
using testsupport::PdfPages;
using testsupport::PdfText;
using testsupport::WhenModal;

namespace {

const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_tarsino_windows", /*cNumericLocale=*/true));

// One run of the program on a working folder.
class Program {
public:
    explicit Program(const std::string& base) : m_pdf(QString::fromStdString(base + "/pdf")) {
        // Files load on a worker thread, as in the program: a test that picks one waits for it.
        m_app = std::make_unique<CTarsinoApp>(base, CTarsinoApp::Services{&m_boxes, &m_files, &m_pdf});
    }
    ~Program() { Quit(); }
    bool Start() { return m_app->InitInstance(); }
    void Quit() {
        if (m_app && m_app->MainFrame() && m_app->MainFrame()->isVisible())
            m_app->MainFrame()->close();
        m_app.reset();
    }
    CTarsinoApp& app() { return *m_app; }
    CMainFrame& frame() { return *m_app->MainFrame(); }
    CTarsinoDoc& doc(int i = 0) { return *m_app->Documents().at(i); }
    CReadPage& reads(int i = 0) { return *doc(i).m_readPage; }
    GridCtrl& grid(int i = 0) { return *reads(i).Grid(); }
    platform::ui::ScriptedMessageBoxes& boxes() { return m_boxes; }
    platform::ui::ScriptedFileDialogs& files() { return m_files; }
    platform::ui::PdfPrintService& pdf() { return m_pdf; }

    // Clicks a file or folder in the tree as the user does, and waits for the file to show.
    void Pick(const std::string& path, int window = 0) {
        StartPick(path, window);
        Settle();
    }
    // Clicks it without waiting: a file is then still loading.
    void StartPick(const std::string& path, int window = 0) {
        CShellTreeCtrl* tree = doc(window).m_dirPage->Tree();
        QTreeWidgetItem* item = tree->TunnelToPath(path);
        ASSERT_NE(item, nullptr) << path;
    }
    // Runs the event loop until no window is loading a file (a minute at most).
    void Settle() {
        QElapsedTimer clock;
        clock.start();
        const auto loading = [this] {
            for (CTarsinoDoc* d : m_app->Documents())
                if (d->m_readPage && d->m_readPage->Loading())
                    return true;
            return false;
        };
        while (loading() && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QApplication::processEvents();
        ASSERT_FALSE(loading());
    }
    // Column 0's stored read index of every read row, in grid order.
    std::vector<int> Order(int window = 0) {
        std::vector<int> order;
        for (int r = CReadPage::kFirstReadRow; r < grid(window).GetRowCount(); ++r)
            order.push_back(static_cast<int>(grid(window).GetItemData(r, 0)));
        return order;
    }
    QStringList RowTexts(int row, int window = 0) {
        QStringList texts;
        for (int c = 0; c < grid(window).GetColumnCount(); ++c)
            texts << grid(window).GetItemText(row, c);
        return texts;
    }
    void ClickHeader(int column, int window = 0) {
        GridCtrl& g = grid(window);
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.GetCellRect(0, column).center());
    }

private:
    platform::ui::ScriptedMessageBoxes m_boxes;
    platform::ui::ScriptedFileDialogs m_files;
    platform::ui::PdfPrintService m_pdf;
    std::unique_ptr<CTarsinoApp> m_app;
};

class TarsinoWindows : public ::testing::Test {
protected:
    void SetUp() override { fs::copy(Fixture("Audit"), m_work / "Audit", fs::copy_options::recursive); }
    std::string Audit(const std::string& name) const { return m_work / ("Audit/" + name); }
    WorkFolder m_work{"win"};
};

QStringList Qs(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

const QStringList kTotalsSample =
    Qs({"m83",  "",     "",      "",     "+11,00", "28",    "1.289,56", "3,00",     "10",    "25,00", "1,50",
        "1,00", "4,00", "-6,25", "7,75", "2,50",   "15,00", "1.264,56", "2.120,00", "30,00", "-11,00"});
const QStringList kReadA =
    Qs({"SN100", "12",   "31/12/05 23:59", "30/11/05 12:00", "+21,00", "18",    "45,00",
        "3,00",  "10",   "25,00",          "1,50",           "1,00",   "4,00",  "-6,00",
        "7,50",  "2,50", "15,00",          "30,00",          "120,00", "30,00", "-11,00"});

// The window still shows the file it showed: its reads, the read picked in the details pane,
// nothing told in place of the grid.
::testing::AssertionResult StillShows(Program& p, const std::string& path, int reads, int read) {
    CReadPage& pane = p.reads();
    if (p.doc().m_state.fileName != path)
        return ::testing::AssertionFailure() << "the file " << p.doc().m_state.fileName;
    if (pane.ReadCount() != reads || pane.Loading())
        return ::testing::AssertionFailure() << pane.ReadCount() << " reads";
    if (pane.IsItemVisible(CReadPage::IDC_EMPTY) || !pane.IsItemVisible(CReadPage::IDC_GRID))
        return ::testing::AssertionFailure()
               << "it tells: " << pane.GetDlgItemText(CReadPage::IDC_EMPTY).toStdString();
    if (p.grid().GetRowCount() != CReadPage::kFirstReadRow + reads)
        return ::testing::AssertionFailure() << p.grid().GetRowCount() << " rows";
    if (pane.SelectedRead() != read || p.doc().m_detailsPage->Read() == nullptr ||
        p.doc().m_detailsPage->Read()->GetIndex() != read)
        return ::testing::AssertionFailure() << "not read " << read << " in the details pane";
    return ::testing::AssertionSuccess();
}

// The entries of an open folder that the folder pane shows can be read: each name whole (one
// wider than the pane from the folder's branch on: its start), the pane scrolled sideways no
// further than they and the folder's own name need.
::testing::AssertionResult EntriesInView(const CShellTreeCtrl& tree, const QTreeWidgetItem* folder) {
    if (folder == nullptr || !folder->isExpanded())
        return ::testing::AssertionFailure() << "the folder is not open";
    const int width = tree.viewport()->width();
    const auto rightOf = [&](const QTreeWidgetItem* item) {
        return tree.visualItemRect(item).left() + tree.sizeHintForIndex(tree.indexFromItem(item)).width();
    };
    int needed = rightOf(folder);
    int shown = 0;
    for (int i = 0; i < folder->childCount(); ++i) {
        const QTreeWidgetItem* entry = folder->child(i);
        const QRect rect = tree.visualItemRect(entry);
        if (rect.bottom() < 0 || rect.top() >= tree.viewport()->height())
            continue;
        ++shown;
        const int right = rightOf(entry);
        if (rect.left() < 0)
            return ::testing::AssertionFailure()
                   << entry->text(0).toStdString() << " starts at " << rect.left();
        if (right - rect.left() > width - 2 * tree.indentation())
            continue; // wider than the pane
        if (right > width)
            return ::testing::AssertionFailure() << entry->text(0).toStdString() << " cut: it ends at "
                                                 << right << " in a pane of " << width;
        needed = std::max(needed, right);
    }
    if (shown == 0)
        return ::testing::AssertionFailure() << "no entry in view";
    if (tree.horizontalScrollBar()->value() > 0 && needed < width - 1)
        return ::testing::AssertionFailure() << "scrolled " << tree.horizontalScrollBar()->value()
                                             << " where the names end at " << needed << " of " << width;
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(TarsinoWindows, StartsWithOneMaximisedWindowOnTheAuditFolder) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    ASSERT_EQ(p.app().Documents().size(), 1u);
    EXPECT_EQ(p.doc().m_frame->GetPlacement().position, 1);
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    EXPECT_EQ(CShellTreeCtrl::PathOf(tree->currentItem()), fs::canonical(m_work / "Audit").string());
    EXPECT_EQ(p.reads().ReadCount(), 0);
    EXPECT_EQ(p.doc().m_state.fileName, "");
    EXPECT_EQ(p.frame().Msg(132), "m132");
    EXPECT_EQ(p.boxes().Count(), 0);
    // The about box: program name and version, the second line, the caption.
    WhenModal([](QWidget* w) {
        auto* dlg = dynamic_cast<platform::ui::Dialog*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "m2");
        EXPECT_EQ(dlg->GetDlgItemText(1001), "m0 1.04");
        EXPECT_EQ(dlg->GetDlgItemText(1002), "m1");
        dlg->SendCommand(platform::ui::IDOK);
    });
    EXPECT_TRUE(p.frame().ExecuteCommand(StdCommand::AppAbout));
}

TEST_F(TarsinoWindows, PickedFileShowsEveryReadAndTheTotalsRow) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    EXPECT_EQ(p.reads().ReadCount(), 3);
    EXPECT_EQ(p.doc().m_state.fileName, Audit("sample.txt"));
    ASSERT_EQ(p.grid().GetRowCount(), 5);
    EXPECT_EQ(p.RowTexts(CReadPage::kTotalsRow), kTotalsSample);
    // Sorted by column 0 in the stored direction (descending): SN100, SN075, SN050.
    EXPECT_EQ(p.Order(), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(p.RowTexts(2), kReadA);
    EXPECT_EQ(p.grid().GetItemText(0, 0), "m36");
    EXPECT_EQ(p.grid().GetColumnWidth(5), 0); // normal view
    // The first row is selected and shown in the details pane.
    EXPECT_EQ(p.doc().m_state.selReadNum, 0);
    ASSERT_NE(p.doc().m_detailsPage->Read(), nullptr);
    EXPECT_EQ(p.doc().m_detailsPage->Read()->GetIndex(), 0);
    EXPECT_EQ(p.doc().m_readPage->GetDlgItemText(CReadPage::IDC_READCOUNT), "m41 3");
}

TEST_F(TarsinoWindows, HeaderClicksSortAndTheTotalsRowStaysApart) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    p.ClickHeader(4); // balance ascending: -10,00 (read 2), empty (read 1), +21,00 (read 0)
    EXPECT_EQ(p.Order(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(p.RowTexts(CReadPage::kTotalsRow), kTotalsSample);
    EXPECT_EQ(p.doc().m_state.readOrderBy, 4);
    EXPECT_EQ(p.doc().m_state.readOrderMode, 1);
    p.ClickHeader(4); // descending
    EXPECT_EQ(p.Order(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(p.doc().m_state.readOrderMode, 0);
    // The table behind the export follows the grid.
    std::vector<int> tableOrder;
    for (const auto& row : p.reads().Table().Rows())
        tableOrder.push_back(row.readIndex);
    EXPECT_EQ(tableOrder, p.Order());
    // A click on the totals row leaves the details pane alone.
    const int shown = p.doc().m_detailsPage->Read()->GetIndex();
    QTest::mouseClick(p.grid().viewport(), Qt::LeftButton, {}, p.grid().GetCellRect(1, 0).center());
    EXPECT_EQ(p.doc().m_detailsPage->Read()->GetIndex(), shown);
    // A click on a read row selects it.
    QTest::mouseClick(p.grid().viewport(), Qt::LeftButton, {}, p.grid().GetCellRect(4, 0).center());
    EXPECT_EQ(p.doc().m_state.selReadNum, 2);
    EXPECT_EQ(p.doc().m_detailsPage->Read()->GetIndex(), 2);
}

TEST_F(TarsinoWindows, SummaryViewTogglesColumnsAndKeepsTheRows) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    p.ClickHeader(1);
    const auto order = p.Order();
    const int normalHeader = p.grid().GetRowHeight(0);
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kSummaryData));
    EXPECT_EQ(p.doc().m_state.showAllData, 1);
    EXPECT_TRUE(p.frame().QueryCommand(cmd::kSummaryData).checked);
    EXPECT_EQ(p.grid().GetItemText(0, 5), "m203\nm204");
    EXPECT_EQ(p.grid().GetItemText(0, 11), "m121");
    for (int c = 0; c < 21; ++c)
        EXPECT_GT(p.grid().GetColumnWidth(c), 0) << c;
    EXPECT_EQ(p.grid().GetRowHeight(0), 2 * normalHeader);
    EXPECT_EQ(p.Order(), order);
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kSummaryData));
    EXPECT_FALSE(p.frame().QueryCommand(cmd::kSummaryData).checked);
    EXPECT_EQ(p.grid().GetColumnWidth(12), 0);
    EXPECT_EQ(p.grid().GetItemText(0, 0), "m36");
    EXPECT_EQ(p.Order(), order);
}

// Every command of the menus and the toolbar: when it is enabled (no window; a window showing no
// file, a file without reads, a file whose shown read has no MR5 line, one whose read has), its
// status-bar prompt, and the tool tip of its toolbar button.
TEST_F(TarsinoWindows, MenuCommandsEnabledPromptsAndToolTips) {
    ASSERT_TRUE(platform::WriteFileAtomic(Audit("mr5.txt"),
                                          "ID1*MR\r\nID4*2\r\nEA3*1*051231*2359\r\nMR5*00000a*1*0*1*5*100\r\n"
                                          "DXE*1*1\r\n"));
    enum State { NoWindow, NoFile, NoReads, Reads, ReadWithMr5, kStates };
    struct Row {
        int id;
        int prompt; // message of the status-bar prompt
        int tip;    // message of the toolbar button's tip; 0: no button
        std::array<bool, kStates> enabled;
    };
    constexpr bool y = true, n = false;
    const Row rows[] = {
        {StdCommand::FileNew, 149, 133, {y, y, y, y, y}},
        {StdCommand::FileClose, 150, 0, {n, y, y, y, y}},
        {StdCommand::FilePrint, 151, 151, {n, n, n, y, y}},
        {StdCommand::FilePrintPreview, 152, 0, {n, n, n, y, y}},
        {cmd::kPrintIdTable, 186, 0, {n, n, n, y, y}},
        {cmd::kExportRead, 192, 0, {n, n, n, y, y}},
        {cmd::kExportExtendedAudit, 264, 0, {n, n, n, n, y}},
        {cmd::kPrintAllReads, 180, 0, {n, n, n, y, y}},
        {cmd::kPrintSummaryTable, 236, 0, {n, n, n, y, y}},
        {cmd::kExportSummaryTable, 255, 0, {n, n, n, y, y}},
        {cmd::kSummaryData, 235, 235, {n, y, y, y, y}},
        {cmd::kUpdate, 259, 0, {n, y, y, y, y}},
        {cmd::kPreferences, 154, 44, {y, y, y, y, y}},
        {StdCommand::FilePrintSetup, 153, 0, {y, y, y, y, y}},
        {StdCommand::AppExit, 155, 0, {y, y, y, y, y}},
        {StdCommand::ViewToolBar, 156, 0, {y, y, y, y, y}},
        {StdCommand::ViewStatusBar, 157, 0, {y, y, y, y, y}},
        {StdCommand::WindowCascade, 158, 0, {n, y, y, y, y}},
        {StdCommand::WindowTileHorz, 159, 0, {n, y, y, y, y}},
        {StdCommand::AppAbout, 160, 148, {y, y, y, y, y}},
    };
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    const auto check = [&](State state) {
        SCOPED_TRACE(state);
        p.frame().UpdateCommandUi();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            EXPECT_EQ(p.frame().QueryCommand(row.id).enabled, row.enabled[state]);
            QAction* action = p.frame().Action(row.id);
            EXPECT_EQ(action->isEnabled(), row.enabled[state]);
            EXPECT_EQ(action->statusTip(), QStringLiteral("m%1").arg(row.prompt));
            QWidget* button = p.frame().ToolBar()->widgetForAction(action);
            EXPECT_EQ(button != nullptr, row.tip != 0);
            if (button) {
                EXPECT_EQ(button->toolTip(), QStringLiteral("m%1").arg(row.tip));
            }
        }
    };
    p.Pick(Audit("sample.txt"));
    check(Reads);
    p.Pick(Audit("mr5.txt"));
    check(ReadWithMr5);
    p.Pick(Audit("binary.dat"));
    check(NoReads);
    p.frame().ExecuteCommand(StdCommand::FileNew);
    ASSERT_EQ(p.frame().ActiveChild(), p.doc(1).m_frame);
    check(NoFile);
    p.frame().MdiArea()->closeAllSubWindows();
    QCoreApplication::processEvents();
    check(NoWindow);

    // Pointing at an entry shows its prompt in the status bar; pointing at nothing, the idle one.
    QMenu* file = p.frame().Popup(0);
    ASSERT_NE(file, nullptr);
    file->popup(QPoint(0, 0));
    file->setActiveAction(p.frame().Action(cmd::kPreferences));
    EXPECT_EQ(p.frame().statusBar()->currentMessage(), "m154");
    file->hide();
    p.frame().statusBar()->clearMessage();
    EXPECT_EQ(p.frame().StatusText(), "m161");
}

// The summary-data entry is checked exactly when the active window's reads pane shows the summary
// columns.
TEST_F(TarsinoWindows, SummaryDataCheckFollowsTheActiveWindow) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    p.frame().ExecuteCommand(StdCommand::FileNew);
    p.Pick(Audit("mixed.txt"), 1);
    QAction* summary = p.frame().Action(cmd::kSummaryData);
    const auto checked = [&] {
        p.frame().UpdateCommandUi();
        EXPECT_EQ(summary->isChecked(), p.frame().QueryCommand(cmd::kSummaryData).checked);
        return summary->isChecked();
    };
    EXPECT_FALSE(checked());
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kSummaryData));
    EXPECT_EQ(p.doc(1).m_state.showAllData, 1);
    EXPECT_TRUE(checked());
    EXPECT_GT(p.grid(1).GetColumnWidth(10), 0);
    p.frame().ActivateChild(p.doc(0).m_frame);
    EXPECT_FALSE(checked());
    EXPECT_EQ(p.grid(0).GetColumnWidth(10), 0);
    p.frame().ActivateChild(p.doc(1).m_frame);
    EXPECT_TRUE(checked());
    // The toolbar button is the same entry.
    summary->trigger();
    EXPECT_EQ(p.doc(1).m_state.showAllData, 0);
    EXPECT_FALSE(checked());
}

TEST_F(TarsinoWindows, PrintSetupIsOfferedWithAndWithoutAWindow) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    // With a window open, and after closing every window (the frame's own menu).
    ASSERT_TRUE(p.frame().QueryCommand(StdCommand::FilePrintSetup).enabled);
    ASSERT_TRUE(p.frame().ExecuteCommand(StdCommand::FilePrintSetup));
    EXPECT_EQ(p.pdf().PrintSetupCount(), 1);
    p.frame().MdiArea()->closeAllSubWindows();
    QCoreApplication::processEvents();
    ASSERT_TRUE(p.frame().ChildFrames().empty());
    ASSERT_TRUE(p.frame().QueryCommand(StdCommand::FilePrintSetup).enabled);
    ASSERT_TRUE(p.frame().ExecuteCommand(StdCommand::FilePrintSetup));
    EXPECT_EQ(p.pdf().PrintSetupCount(), 2);
}

TEST_F(TarsinoWindows, ExportsTheSummaryTableAsTheGoldenFile) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    const std::string out = m_work / "out.txt";
    p.files().QueueAnswer(QString::fromStdString(out));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kExportSummaryTable));
    EXPECT_EQ(p.files().LastOptions().initialName, "TABLE_sample.txt");
    // The kind of file is named in the language chosen (message 289).
    EXPECT_EQ(p.files().LastOptions().filter, "m289|*.txt||");
    EXPECT_TRUE(p.files().LastOptions().overwritePrompt);
    EXPECT_EQ(platform::ReadFileBytes(out), platform::ReadFileBytes(Fixture("TABLE_sample.golden.txt")));
    ASSERT_EQ(p.boxes().Count(), 1);
    EXPECT_EQ(p.boxes().Last().text, "m194");

    // A file that cannot be created: message 193 with the path, nothing written.
    const std::string bad = m_work / "missing/out.txt";
    p.files().QueueAnswer(QString::fromStdString(bad));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kExportSummaryTable));
    EXPECT_EQ(p.boxes().Last().text, QString::fromStdString("m193 " + bad));
    EXPECT_FALSE(fs::exists(bad));
    // Cancel writes nothing and shows nothing.
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kExportSummaryTable));
    EXPECT_EQ(p.boxes().Count(), 2);
}

TEST_F(TarsinoWindows, SummaryTablePrintsToPdf) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPrintSummaryTable));
    ASSERT_EQ(p.pdf().Jobs().size(), 1u);
    const QString pdf = p.pdf().LastJob().path;
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_EQ(p.pdf().LastJob().info.orientation, QPageLayout::Landscape);
    EXPECT_TRUE(
        InOrder(PdfText(pdf), {"m164", "m0 1.04", "m238", "m239", "m117", "m240", "m98", "m78", "m79",
                               "SN100", "+21,00", "SN075", "-10,00", "SN050", "m83", "+11,00", "m163 1/1"}));

    // All reads: one page per read, and one more for a 10-product read whose balance is not 0
    // (reads 0 and 2).
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPrintAllReads));
    EXPECT_EQ(p.pdf().LastJob().pages, 5);
    EXPECT_EQ(p.pdf().LastJob().info.orientation, QPageLayout::Portrait);
    EXPECT_TRUE(InOrder(PdfText(p.pdf().LastJob().path), {"m164", "m163 1/5", "m163 5/5"}));
    // With the file name in the footer: the file, message 21 and the read number.
    p.app().MutableConfig().printFileName = 1;
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPrintAllReads));
    EXPECT_TRUE(InOrder(PdfText(p.pdf().LastJob().path),
                        {"sample.txt / m21 1", "m163 1/5", "sample.txt / m21 1", "m163 2/5",
                         "sample.txt / m21 2", "m163 3/5", "sample.txt / m21 3", "m163 5/5"}));
    p.app().MutableConfig().printFileName = 0;

    // 51 reads: the totals row goes alone onto page 2.
    std::string big;
    for (int k = 0; k < 51; ++k)
        big += platform::FormatC("ID1*R%02d\nID4*2\nCA2*0*0*%d*1\nDXE*1*1\n", k, 100 + k);
    ASSERT_TRUE(platform::WriteFileAtomic(Audit("big.txt"), big));
    p.Pick(Audit("big.txt"));
    ASSERT_EQ(p.reads().ReadCount(), 51);
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPrintSummaryTable));
    const QString pdf2 = p.pdf().LastJob().path;
    ASSERT_EQ(PdfPages(pdf2), 2);
    const std::string text = PdfText(pdf2);
    const size_t pageBreak = text.find('\f');
    ASSERT_NE(pageBreak, std::string::npos);
    const std::string page1 = text.substr(0, pageBreak), page2 = text.substr(pageBreak);
    EXPECT_TRUE(InOrder(page1, {"m238", "R50", "R00", "m163 1/2"})); // descending by column 0
    EXPECT_EQ(page1.find("m83"), std::string::npos);
    EXPECT_TRUE(InOrder(page2, {"m239", "m83", "m163 2/2"}));
    EXPECT_EQ(page2.find("m238"), std::string::npos);
    EXPECT_EQ(page2.find("R0"), std::string::npos);
}

// Paths are file-system text, messages Windows-1252: a folder name with an accent reads the same
// in a message box and on paper.
TEST_F(TarsinoWindows, AccentedPathsInMessagesAndFooters) {
    const std::string folder = m_work / "Citt\u00e0";
    fs::create_directories(folder);
    fs::copy_file(Audit("sample.txt"), folder + "/sample.txt");
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(folder + "/sample.txt");
    ASSERT_EQ(p.reads().ReadCount(), 3);
    const std::string bad = folder + "/missing/out.txt";
    p.files().QueueAnswer(QString::fromStdString(bad));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kExportSummaryTable));
    ASSERT_EQ(p.boxes().Count(), 1);
    EXPECT_EQ(p.boxes().Last().text, QString::fromStdString("m193 " + bad));
    p.files().QueueAnswer(QString::fromStdString(bad));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kExportRead));
    EXPECT_EQ(p.boxes().Last().text, QString::fromStdString("m193 " + bad));

    p.app().MutableConfig().printFileName = 1;
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPrintSummaryTable));
    EXPECT_NE(PdfText(p.pdf().LastJob().path).find("Citt\u00e0/sample.txt"), std::string::npos);
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPrintAllReads));
    EXPECT_NE(PdfText(p.pdf().LastJob().path).find("Citt\u00e0/sample.txt / m21 1"), std::string::npos);
}

TEST_F(TarsinoWindows, PreferencesChangeLanguageAndSeparatorsInEveryWindow) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    p.frame().ExecuteCommand(StdCommand::FileNew);
    ASSERT_EQ(p.app().Documents().size(), 2u);
    p.Pick(Audit("mixed.txt"), 1);
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<CPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), "m44");
        auto* combo = dlg->Item<QComboBox>(CPreferencesDlg::IDC_LANGUAGE);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->currentIndex(), 0);
        combo->setCurrentIndex(1);
        dlg->SetDlgItemText(CPreferencesDlg::IDC_DECCHAR, ".");
        dlg->SetDlgItemText(CPreferencesDlg::IDC_SEPCHAR, "");
        dlg->SendCommand(platform::ui::IDOK);
    });
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
    EXPECT_EQ(p.app().Config().language, 1);
    EXPECT_EQ(p.app().Config().decChar, '.');
    EXPECT_EQ(p.app().Config().sepChar, '\0');
    // Both windows follow: texts of the second language, numbers with the new characters.
    EXPECT_EQ(p.grid(0).GetItemText(0, 0), "s36");
    EXPECT_EQ(p.grid(0).GetItemText(1, 0), "s83");
    EXPECT_EQ(p.grid(0).GetItemText(1, 6), "1289.56");
    EXPECT_EQ(p.grid(0).GetItemText(2, 4), "+21.00");
    EXPECT_EQ(p.grid(1).GetItemText(1, 6), "s237");
    EXPECT_EQ(p.grid(1).GetItemText(1, 5), "7");
    EXPECT_EQ(p.doc(1).m_dirPage->GetDlgItemText(CDirPage::IDC_CAPTION), "s43");
    EXPECT_EQ(p.reads(1).GetDlgItemText(CReadPage::IDC_READCOUNT), "s41 3");
    EXPECT_EQ(p.frame().Popup(0)->title(), "s132");

    // Cancel changes nothing.
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<CPreferencesDlg*>(w);
        dlg->SetDlgItemText(CPreferencesDlg::IDC_DECCHAR, ";");
        dlg->SendCommand(platform::ui::IDCANCEL);
    });
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
    EXPECT_EQ(p.app().Config().decChar, '.');
}

// A language whose messages cannot be loaded is reported and not kept, so the next start,
// which ends when the messages do not load, still works.
TEST_F(TarsinoWindows, LanguageThatDoesNotLoadIsNotKept) {
    fs::remove(m_work / "data/second.txt");
    {
        Program p(m_work.Path());
        ASSERT_TRUE(p.Start());
        p.Pick(Audit("sample.txt"));
        WhenModal([](QWidget* w) {
            auto* dlg = qobject_cast<CPreferencesDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->Item<QComboBox>(CPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(1);
            dlg->SetDlgItemText(CPreferencesDlg::IDC_DECCHAR, ".");
            dlg->SendCommand(platform::ui::IDOK);
        });
        ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
        ASSERT_EQ(p.boxes().Count(), 1);
        EXPECT_EQ(p.boxes().Last().text, "ERROR: Cannot load messages file");
        EXPECT_EQ(p.app().Config().language, 0);
        EXPECT_EQ(p.app().Config().decChar, '.'); // the other choices still apply
        EXPECT_EQ(p.grid().GetItemText(0, 0), "m36");
        p.Quit();
    }
    Program again(m_work.Path());
    EXPECT_TRUE(again.Start());
    EXPECT_EQ(again.boxes().Count(), 0);
}

TEST_F(TarsinoWindows, QuitAndRestartRestoreWindowsFromTheSettingsFile) {
    DocumentState first, second;
    {
        Program p(m_work.Path());
        ASSERT_TRUE(p.Start());
        p.Pick(Audit("sample.txt"));
        p.ClickHeader(4);
        QTest::mouseClick(p.grid().viewport(), Qt::LeftButton, {}, p.grid().GetCellRect(3, 0).center());
        p.frame().ExecuteCommand(cmd::kSummaryData);
        p.doc().m_frame->ApplyPlacement(0, QRect(10, 20, 700, 500));
        p.doc().m_frame->OuterSplitter()->setSizes({260, 440});
        p.doc().m_frame->InnerSplitter()->setSizes({170, 300});
        p.frame().ExecuteCommand(StdCommand::FileNew); // a second window showing no file
        p.Quit();
    }
    const auto saved = TarsinoSettings::LoadDocuments(m_work / "Tarsino.ini");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].fileName, Audit("sample.txt"));
    EXPECT_EQ(saved[0].selReadNum, 1); // row 3 after sorting by balance: read 1
    EXPECT_EQ(saved[0].readOrderBy, 4);
    EXPECT_EQ(saved[0].readOrderMode, 1);
    EXPECT_EQ(saved[0].showAllData, 1);
    EXPECT_EQ(saved[0].position, 0);
    EXPECT_EQ(saved[0].rect, (platform::WindowRect{10, 20, 710, 520}));
    EXPECT_EQ(saved[0].dirPageWidth, 260);
    EXPECT_EQ(saved[0].readPageHeight, 170);
    EXPECT_EQ(saved[1].fileName, "");

    Program again(m_work.Path());
    ASSERT_TRUE(again.Start());
    ASSERT_EQ(again.app().Documents().size(), 2u);
    CTarsinoDoc& doc = again.doc(0);
    EXPECT_EQ(doc.m_state.fileName, Audit("sample.txt"));
    EXPECT_EQ(again.reads().ReadCount(), 3);
    EXPECT_EQ(again.Order(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(doc.m_state.selReadNum, 1);
    EXPECT_EQ(doc.m_detailsPage->Read()->GetIndex(), 1);
    EXPECT_EQ(again.grid().GetFocusCell().row, 3);
    EXPECT_GT(again.grid().GetColumnWidth(10), 0); // summary view
    EXPECT_EQ(doc.m_frame->OuterSplitter()->sizes().at(0), 260);
    EXPECT_EQ(doc.m_frame->InnerSplitter()->sizes().at(0), 170);
    EXPECT_EQ(doc.m_frame->GetPlacement().rect, QRect(10, 20, 700, 500));
    EXPECT_EQ(CShellTreeCtrl::PathOf(doc.m_dirPage->Tree()->currentItem()),
              fs::canonical(Audit("sample.txt")).string());
    // Going to the shown file again does not read it a second time (a read would find the
    // read added to the file meanwhile).
    const CAuditRead* before = again.reads().File().GetRead(0);
    ASSERT_TRUE(platform::AppendFile(Audit("sample.txt"), "ID1*SN200\r\nDXE*1*1\r\n"));
    doc.m_dirPage->SelectPath(Audit("sample.txt"));
    EXPECT_EQ(again.reads().File().GetRead(0), before);
    EXPECT_EQ(again.reads().ReadCount(), 3);
    EXPECT_EQ(doc.m_state.selReadNum, 1);
    EXPECT_EQ(again.doc(1).m_state.fileName, "");
    EXPECT_EQ(again.reads(1).ReadCount(), 0);
}

// The settings are written as they change, not only at exit: what the file holds while the
// program runs (what a kill leaves) is the change just made, a window's file, read, sort, place
// and panes and the preferences, and the next start shows it.
// The first screen shows every name of the audit folder whole or, one too long for the folder
// pane, cut in its middle with "…" (its start and end kept) to end at the pane's edge: no entry
// runs on past the pane unseen.
TEST_F(TarsinoWindows, FirstScreenShowsEveryNameWholeOrEndingInAnEllipsis) {
    const std::string longName = "a sample read of the vending machine in the hall of the station, "
                                 "platform two, before its service.txt";
    fs::copy_file(Audit("sample.txt"), Audit(longName));
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    QCoreApplication::processEvents();
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    QTreeWidgetItem* folder = tree->currentItem();
    ASSERT_NE(folder, nullptr);
    ASSERT_TRUE(folder->isExpanded());
    EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);
    const int width = tree->viewport()->width();
    int whole = 0;
    for (int i = 0; i < folder->childCount(); ++i) {
        const QTreeWidgetItem* entry = folder->child(i);
        const QRect rect = tree->visualItemRect(entry);
        if (rect.bottom() < 0 || rect.top() >= tree->viewport()->height())
            continue;
        // The entry's cell, which the name fills whole or cut with "…", ends in the pane.
        EXPECT_LE(rect.right(), width) << entry->text(0).toStdString();
        whole += rect.left() + tree->sizeHintForIndex(tree->indexFromItem(entry)).width() <= width ? 1 : 0;
    }
    EXPECT_GT(whole, 0);
    const QTreeWidgetItem* cut = tree->FindChild(folder, longName);
    ASSERT_NE(cut, nullptr);
    EXPECT_GT(tree->visualItemRect(cut).left() + tree->sizeHintForIndex(tree->indexFromItem(cut)).width(),
              width)
        << "the long name fits: the test shows nothing";
    EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), platform::ui::ScreenshotFolder(SUITE_BIN_DIR),
                                              "tarsino-start-long-name")
                     .isEmpty());
}

TEST_F(TarsinoWindows, SettingsAreKeptAsTheyChangeAndOutliveAKill) {
    const std::string ini = m_work / "Tarsino.ini";
    std::optional<std::string> killed;
    {
        Program p(m_work.Path());
        ASSERT_TRUE(p.Start());
        p.Pick(Audit("sample.txt"));
        p.ClickHeader(4);
        QTest::mouseClick(p.grid().viewport(), Qt::LeftButton, {}, p.grid().GetCellRect(3, 0).center());
        p.doc().m_frame->ApplyPlacement(0, QRect(10, 20, 700, 500));
        p.doc().m_frame->OuterSplitter()->setSizes({260, 440});
        p.app().MutableConfig().defaultAuditDir = m_work / "Audit/sub";
        const auto written = [&] {
            const auto docs = TarsinoSettings::LoadDocuments(ini);
            return docs.size() == 1 && docs[0].fileName == Audit("sample.txt") && docs[0].selReadNum == 1 &&
                   docs[0].readOrderBy == 4 && docs[0].rect == platform::WindowRect{10, 20, 710, 520} &&
                   docs[0].dirPageWidth == 260 &&
                   TarsinoSettings::LoadConfig(ini, m_work.Path()).defaultAuditDir == m_work / "Audit/sub";
        };
        // Only ends a hang: the change is on the disk as soon as the program has looked.
        QElapsedTimer timer;
        timer.start();
        while (!written() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(written()) << platform::ReadFileBytes(ini).value_or("(no file)");
        killed = platform::ReadFileBytes(ini);
        // Nothing changed: the file is not written again.
        fs::remove(ini);
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(100);
        }
        EXPECT_FALSE(fs::exists(ini));
        p.Quit();
    }
    ASSERT_TRUE(killed);
    ASSERT_TRUE(platform::WriteFileAtomic(ini, *killed));
    // A save killed half way left its temporary file: the next start removes it.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string stale = m_work / (".Tarsino.ini.tmp" + std::to_string(gone) + "-Ab12Cd");
    ASSERT_TRUE(platform::WriteFileAtomic(stale, "[Win"));

    Program again(m_work.Path());
    ASSERT_TRUE(again.Start());
    EXPECT_FALSE(fs::exists(stale));
    ASSERT_EQ(again.app().Documents().size(), 1u);
    EXPECT_EQ(again.doc().m_state.fileName, Audit("sample.txt"));
    EXPECT_EQ(again.doc().m_state.selReadNum, 1);
    EXPECT_EQ(again.Order(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(again.doc().m_frame->GetPlacement().rect, QRect(10, 20, 700, 500));
    EXPECT_EQ(again.doc().m_frame->OuterSplitter()->sizes().at(0), 260);
    EXPECT_EQ(again.app().Config().defaultAuditDir, m_work / "Audit/sub");
}

// A read, a tab or the preferences picked are on the disk as soon as they are picked, before the
// window shows them: showing a read of many products (or every read again in another number
// format) keeps the program busy, and the keeping timer would look only after that.
TEST_F(TarsinoWindows, APickIsOnTheDiskBeforeItIsShown) {
    const std::string ini = m_work / "Tarsino.ini";
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    // No event is processed from here on: what is written is written by the pick itself.
    p.grid().SetFocusCell(4, 0);
    ASSERT_NE(p.reads().SelectedRead(), 0);
    auto docs = TarsinoSettings::LoadDocuments(ini);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].fileName, Audit("sample.txt"));
    EXPECT_EQ(docs[0].selReadNum, p.reads().SelectedRead());

    p.doc().m_detailsPage->Tabs()->setCurrentIndex(2);
    docs = TarsinoSettings::LoadDocuments(ini);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].selTabIx, 2);

    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<CPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->SetDlgItemText(CPreferencesDlg::IDC_DECCHAR, ".");
        dlg->SendCommand(platform::ui::IDOK);
    });
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
    EXPECT_EQ(TarsinoSettings::LoadConfig(ini, m_work.Path()).decChar, '.');
}

// A window stored with a path that is not in canonical form (through a folder link, with a
// doubled slash or "..") reopens on its saved read and tab without reading the file again, and
// keeps the name it was stored under.
TEST_F(TarsinoWindows, RestoreThroughALinkOrAnUntidyPathKeepsTheSavedRead) {
    fs::create_directory_symlink(m_work / "Audit", m_work / "link");
    for (const std::string& stored : {m_work / "link/sample.txt", m_work.Path() + "/Audit//sample.txt",
                                      m_work / "link/../Audit/./sample.txt"}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(platform::WriteFileAtomic(m_work / "Tarsino.ini",
                                              "[Document1]\r\nFileName=" + stored +
                                                  "\r\nSelReadNum=1\r\nSelTabIx=2\r\nReadOrderBy=4\r\n"
                                                  "ReadOrderMode=1\r\n"));
        {
            Program p(m_work.Path());
            ASSERT_TRUE(p.Start());
            EXPECT_FALSE(p.reads().Loading()) << "the file is read once";
            // Whatever a late load would do has had its time.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 300)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            CTarsinoDoc& doc = p.doc();
            EXPECT_FALSE(p.reads().Loading());
            EXPECT_EQ(p.Order(), (std::vector<int>{2, 1, 0}));
            EXPECT_EQ(doc.m_state.selReadNum, 1);
            EXPECT_EQ(p.reads().SelectedRead(), 1);
            EXPECT_EQ(doc.m_detailsPage->Read()->GetIndex(), 1);
            EXPECT_EQ(doc.m_detailsPage->SelectedTab(), 2);
            EXPECT_EQ(p.grid().GetFocusCell().row, 3);
            EXPECT_EQ(CShellTreeCtrl::PathOf(doc.m_dirPage->Tree()->currentItem()),
                      fs::canonical(Audit("sample.txt")).string());
            EXPECT_EQ(doc.m_state.fileName, stored);
            p.Quit();
        }
        const auto saved = TarsinoSettings::LoadDocuments(m_work / "Tarsino.ini");
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].fileName, stored);
        EXPECT_EQ(saved[0].selReadNum, 1);
        EXPECT_EQ(saved[0].selTabIx, 2);
    }
}

// A maximised window among several comes back maximised, whichever window it is, and so does a
// maximised main window.
TEST_F(TarsinoWindows, MaximisedWindowAmongSeveralComesBackMaximised) {
    for (int maximised : {0, 1, 2}) {
        SCOPED_TRACE(maximised);
        {
            Program p(m_work.Path());
            ASSERT_TRUE(p.Start());
            p.frame().ExecuteCommand(StdCommand::FileNew);
            p.frame().ExecuteCommand(StdCommand::FileNew);
            ASSERT_EQ(p.app().Documents().size(), 3u);
            for (int i = 0; i < 3; ++i)
                if (i != maximised)
                    p.doc(i).m_frame->ApplyPlacement(0, QRect(10 * i, 10 * i, 600, 400));
            p.frame().ActivateChild(p.doc(maximised).m_frame);
            p.doc(maximised).m_frame->ApplyPlacement(1, QRect());
            p.frame().showMaximized(); // the main window too
            QApplication::processEvents();
            p.Quit();
        }
        const auto saved = TarsinoSettings::LoadDocuments(m_work / "Tarsino.ini");
        ASSERT_EQ(saved.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(saved[i].position, i == maximised ? 1 : 0) << i;

        Program again(m_work.Path());
        ASSERT_TRUE(again.Start());
        QApplication::processEvents();
        ASSERT_EQ(again.app().Documents().size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(again.doc(i).m_frame->GetPlacement().position, i == maximised ? 1 : 0) << i;
        EXPECT_EQ(again.frame().ActiveChild(), again.doc(maximised).m_frame);
        EXPECT_TRUE(again.frame().isMaximized());
        again.Quit();
        fs::remove(m_work / "Tarsino.ini");
    }
}

// The operator clicks the shown file again after it changed on disk: it is read again.
TEST_F(TarsinoWindows, ClickingTheShownFileAgainReadsItAgain) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    ASSERT_EQ(p.reads().ReadCount(), 3);
    ASSERT_TRUE(platform::AppendFile(Audit("sample.txt"), "ID1*SN200\r\nDXE*1*1\r\n"));
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    QTreeWidgetItem* audit = tree->FindItem(fs::canonical(m_work / "Audit").string());
    ASSERT_NE(audit, nullptr);
    tree->setCurrentItem(audit);
    tree->setCurrentItem(tree->FindChild(audit, "sample.txt"));
    p.Settle();
    EXPECT_EQ(p.reads().ReadCount(), 4);
    EXPECT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_READCOUNT), "m41 4");
}

// A named pipe listed in a folder is no audit file: opening it must not wait for a writer.
TEST_F(TarsinoWindows, PickingAPipeShowsNoReadsAndDoesNotHang) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    ASSERT_EQ(::mkfifo(Audit("pipe.txt").c_str(), 0600), 0);
    p.frame().ExecuteCommand(cmd::kUpdate);
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    QTreeWidgetItem* audit = tree->FindItem(fs::canonical(m_work / "Audit").string());
    ASSERT_NE(audit, nullptr);
    QTreeWidgetItem* pipe = tree->FindChild(audit, "pipe.txt");
    ASSERT_NE(pipe, nullptr);
    tree->setCurrentItem(pipe);
    p.Settle();
    EXPECT_EQ(p.reads().ReadCount(), 0);
    EXPECT_TRUE(p.reads().IsItemVisible(CReadPage::IDC_EMPTY));
    EXPECT_EQ(p.doc().m_detailsPage->Read(), nullptr);
}

// A file whose name is not UTF-8 (copied from a Windows machine) opens like any other.
TEST_F(TarsinoWindows, FileNameThatIsNotUtf8Opens) {
    const std::string name = "caf\xe9.txt"; // Windows-1252 bytes
    fs::copy_file(Audit("sample.txt"), Audit(name));
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    QTreeWidgetItem* audit = tree->FindItem(fs::canonical(m_work / "Audit").string());
    ASSERT_NE(audit, nullptr);
    QTreeWidgetItem* item = tree->FindChild(audit, name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(CShellTreeCtrl::PathOf(item), fs::canonical(Audit(name)).string());
    tree->setCurrentItem(item);
    p.Settle();
    EXPECT_EQ(p.reads().ReadCount(), 3);
}

// The first file copied into an empty folder that is selected shows after F5.
TEST_F(TarsinoWindows, UpdateShowsAFileCopiedIntoAnEmptyFolder) {
    fs::create_directories(m_work / "Audit/new");
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("new"));
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    QTreeWidgetItem* folder = tree->currentItem();
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(folder->childCount(), 0);
    fs::copy_file(Audit("sample.txt"), Audit("new/sample.txt"));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kUpdate));
    folder = tree->FindItem(fs::canonical(Audit("new")).string());
    ASSERT_NE(folder, nullptr);
    QTreeWidgetItem* file = tree->FindChild(folder, "sample.txt");
    ASSERT_NE(file, nullptr);
    tree->setCurrentItem(file);
    p.Settle();
    EXPECT_EQ(p.reads().ReadCount(), 3);
}

// Update (F5) reads the folders again and leaves the tree as the user left it: the folders open
// stay open, the selection and the scrolling stay, and what was made since shows, in the
// folder of the selection and in a folder open below it.
TEST_F(TarsinoWindows, UpdateKeepsTheFolderTreeAsItWas) {
    fs::create_directories(m_work / "Audit/sub");
    fs::copy_file(Audit("mixed.txt"), Audit("sub/inner.txt"));
    for (int k = 0; k < 60; ++k) // enough to scroll
        fs::copy_file(Audit("mixed.txt"), Audit("more" + std::to_string(k) + ".txt"));
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    const std::string audit = fs::canonical(m_work / "Audit").string();
    ASSERT_NE(tree->FindItem(audit + "/sub"), nullptr);
    tree->FindItem(audit + "/sub")->setExpanded(true);
    QApplication::processEvents();
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2) << "too few items to scroll";
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();

    fs::copy_file(Audit("mixed.txt"), Audit("made.txt"));
    fs::copy_file(Audit("mixed.txt"), Audit("sub/made.txt"));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kUpdate));
    EXPECT_NE(tree->FindItem(audit + "/made.txt"), nullptr);
    EXPECT_NE(tree->FindItem(audit + "/sub/made.txt"), nullptr);
    ASSERT_NE(tree->FindItem(audit + "/sub"), nullptr);
    EXPECT_TRUE(tree->FindItem(audit + "/sub")->isExpanded());
    EXPECT_EQ(CShellTreeCtrl::PathOf(tree->currentItem()), audit + "/sample.txt");
    p.Settle();
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(p.doc().m_state.fileName, audit + "/sample.txt");
    EXPECT_EQ(p.reads().ReadCount(), 3);
}

// Update reads the file shown again; a file that goes leaves the reads pane empty with the
// reason, not the reads shown before; a folder selected (even one named like an audit file)
// leaves the file shown as it was, without a word.
TEST_F(TarsinoWindows, UpdateReadsTheShownFileAgainAndAnEmptyPaneSaysWhy) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    CReadPage& reads = p.reads();
    // The folder pane highlights no other file than the one the pane tells about: the folder
    // that held the file gone.
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    const std::string folder = fs::canonical(m_work / "Audit").string();
    auto selected = [&] { return CShellTreeCtrl::PathOf(tree->currentItem()); };
    auto showsNoReadsBecause = [&](const char* message) {
        EXPECT_EQ(reads.ReadCount(), 0);
        EXPECT_TRUE(reads.IsItemVisible(CReadPage::IDC_EMPTY));
        EXPECT_FALSE(reads.IsItemVisible(CReadPage::IDC_GRID));
        EXPECT_EQ(reads.GetDlgItemText(CReadPage::IDC_EMPTY), message);
        EXPECT_EQ(p.doc().m_detailsPage->Read(), nullptr);
    };
    p.Pick(Audit("sample.txt"));
    ASSERT_EQ(reads.ReadCount(), 3);
    const QString total = p.RowTexts(CReadPage::kTotalsRow)[5];
    // The read the user picked stays picked.
    const int first = reads.SelectedRead();
    QTest::mouseClick(p.grid().viewport(), Qt::LeftButton, {},
                      p.grid().GetCellRect(CReadPage::kFirstReadRow + 1, 0).center());
    const int picked = reads.SelectedRead();
    ASSERT_GE(picked, 0);
    ASSERT_NE(picked, first);
    ASSERT_TRUE(platform::AppendFile(Audit("sample.txt"), "ID1*SN200\r\nCA2*0*0*0*5\r\nDXE*1*1\r\n"));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kUpdate));
    p.Settle();
    EXPECT_EQ(reads.ReadCount(), 4);
    EXPECT_EQ(reads.GetDlgItemText(CReadPage::IDC_READCOUNT), "m41 4");
    EXPECT_EQ(p.RowTexts(CReadPage::kTotalsRow)[5], QString::number(total.toInt() + 5));
    EXPECT_EQ(reads.SelectedRead(), picked);
    EXPECT_EQ(p.doc().m_state.selReadNum, picked);
    ASSERT_NE(p.doc().m_detailsPage->Read(), nullptr);
    EXPECT_EQ(p.doc().m_detailsPage->Read()->GetIndex(), picked);

    // Removed, then Update.
    fs::remove(Audit("sample.txt"));
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kUpdate));
    p.Settle();
    showsNoReadsBecause("m279 sample.txt");
    EXPECT_EQ(selected(), folder);

    // Removed while shown: the folder's watch tells the pane.
    fs::copy_file(Fixture("Audit/sample.txt"), Audit("again.txt"));
    p.Pick(Audit("again.txt"));
    ASSERT_EQ(reads.ReadCount(), 3);
    fs::remove(Audit("again.txt"));
    QElapsedTimer clock;
    clock.start();
    while ((reads.ReadCount() > 0 || reads.Loading()) && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    p.Settle();
    showsNoReadsBecause("m279 again.txt");
    EXPECT_EQ(selected(), folder);

    // A folder named like an audit file, selected after a file: the file stays shown.
    fs::create_directories(Audit("folder.txt"));
    p.Pick(Audit("mixed.txt"));
    ASSERT_EQ(reads.ReadCount(), 3);
    const int shown = reads.SelectedRead();
    p.Pick(Audit("folder.txt"));
    EXPECT_TRUE(StillShows(p, fs::canonical(Audit("mixed.txt")).string(), 3, shown));
    EXPECT_EQ(selected(), folder + "/folder.txt");
    EXPECT_EQ(p.boxes().Count(), 0);
}

TEST_F(TarsinoWindows, BadInputGivesAMessageAndNoCrash) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    // A binary file: no reads, the empty-file label.
    p.Pick(Audit("binary.dat"));
    EXPECT_EQ(p.reads().ReadCount(), 0);
    EXPECT_TRUE(p.reads().IsItemVisible(CReadPage::IDC_EMPTY));
    EXPECT_FALSE(p.reads().IsItemVisible(CReadPage::IDC_GRID));
    EXPECT_EQ(p.doc().m_detailsPage->Read(), nullptr);
    EXPECT_FALSE(p.frame().QueryCommand(cmd::kPrintSummaryTable).enabled);

    // A file that vanishes after it was listed.
    p.Pick(Audit("sample.txt"));
    ASSERT_EQ(p.reads().ReadCount(), 3);
    const std::string gone = Audit("gone.txt");
    ASSERT_TRUE(platform::WriteFileAtomic(gone, "ID1*X\nDXE*1*1\n"));
    p.frame().ExecuteCommand(cmd::kUpdate);
    fs::remove(gone);
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    QTreeWidgetItem* audit = tree->FindItem(fs::canonical(m_work / "Audit").string());
    ASSERT_NE(audit, nullptr);
    QTreeWidgetItem* item = tree->FindChild(audit, "gone.txt");
    ASSERT_NE(item, nullptr);
    tree->setCurrentItem(item);
    p.Settle();
    EXPECT_EQ(p.reads().ReadCount(), 0);
    EXPECT_TRUE(p.reads().IsItemVisible(CReadPage::IDC_EMPTY));
    EXPECT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_READCOUNT), "m41 0");

    // A folder that cannot be read: a message when it is opened. (With rights that ignore
    // permissions, a folder that vanishes after it was listed takes the same path.)
    const fs::path locked = m_work / "Audit/locked";
    fs::create_directories(locked / "inner");
    fs::permissions(locked, fs::perms::none);
    const bool permissionsIgnored = ::access(locked.c_str(), R_OK) == 0;
    p.frame().ExecuteCommand(cmd::kUpdate);
    if (permissionsIgnored)
        fs::remove_all(locked);
    QTreeWidgetItem* lockedItem = tree->FindChild(audit, "locked");
    ASSERT_NE(lockedItem, nullptr);
    lockedItem->setExpanded(true);
    ASSERT_EQ(p.boxes().Count(), 1);
    EXPECT_TRUE(p.boxes().Last().text.contains("locked"));
    EXPECT_EQ(lockedItem->childCount(), 0);
    if (!permissionsIgnored)
        fs::permissions(locked, fs::perms::owner_all);
}

// A file that cannot be read says why, in the program's language, where the empty-file label
// shows for a file without reads.
TEST_F(TarsinoWindows, AFileThatCannotBeReadSaysWhy) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    ASSERT_EQ(p.reads().ReadCount(), 3);
    const auto label = [&] {
        EXPECT_EQ(p.reads().ReadCount(), 0);
        EXPECT_TRUE(p.reads().IsItemVisible(CReadPage::IDC_EMPTY));
        EXPECT_FALSE(p.reads().IsItemVisible(CReadPage::IDC_GRID));
        EXPECT_EQ(p.doc().m_detailsPage->Read(), nullptr);
        return p.reads().GetDlgItemText(CReadPage::IDC_EMPTY).toStdString();
    };
    ASSERT_TRUE(platform::WriteFileAtomic(Audit("nul.txt"), std::string("ID1*X\n\0DXE*1*1\n", 15)));
    ASSERT_TRUE(platform::WriteFileAtomic(Audit("empty.txt"), ""));
    fs::create_directories(m_work / "Audit/folder.txt");
    const struct {
        std::string path;
        const char* text;
    } cases[] = {
        {Audit("nul.txt"), "m281 nul.txt"},       // an audit with a NUL byte
        {Audit("folder.txt"), "m280 folder.txt"}, // a folder
        {Audit("gone.txt"), "m279 gone.txt"},     // a file gone
        {Audit("empty.txt"), "m233 empty.txt"},   // a file read that holds no read
    };
    for (const auto& c : cases) {
        p.reads().OpenFile(c.path);
        EXPECT_EQ(label(), c.text) << c.path;
    }
    // Picked in the folder pane, and after a change of language.
    p.Pick(Audit("binary.dat"));
    EXPECT_EQ(label(), "m281 binary.dat");
    ASSERT_TRUE(p.app().Messages().LoadMessages(1));
    p.reads().RefreshTexts();
    EXPECT_EQ(label(), "s281 binary.dat");

    // A file without read permission. Rights that ignore permissions (root's) would read it: the
    // pane then reads it with the file rights of nobody, on this thread only.
    const std::string locked = Audit("sample.txt");
    p.reads().OpenFile(locked);
    ASSERT_EQ(p.reads().ReadCount(), 3);
    fs::permissions(locked, fs::perms::none);
    const bool privileged = ::access(locked.c_str(), R_OK) == 0;
    if (privileged)
        ::setfsuid(65534);
    const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    else
        p.reads().OpenFile(locked);
    if (privileged)
        ::setfsuid(0);
    if (fd >= 0)
        GTEST_SKIP() << "permissions do not stop reading here: the no-permission case is not shown";
    EXPECT_EQ(label(), "s287 sample.txt");
}

namespace {

// Texts that do not fit their control, as "id: text".
QStringList ClippedControls(platform::ui::ControlHost& host) {
    QStringList clipped;
    for (int id : host.ControlIds()) {
        QWidget* w = host.GetDlgItem(id);
        if (!w || !w->isVisible() || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w))
            continue;
        if (w->sizeHint().width() > w->width() + 1)
            clipped << QString("%1: %2 (%3 > %4)")
                           .arg(id)
                           .arg(host.GetDlgItemText(id))
                           .arg(w->sizeHint().width())
                           .arg(w->width());
    }
    return clipped;
}

} // namespace

// The identification grid of a details pane shows all its rows and columns without scroll bars.
::testing::AssertionResult HeaderGridWhole(CDetailsPage& pane) {
    GridCtrl* header = pane.Grid(CDetailsPage::IDC_HEADER);
    if (header->verticalScrollBar()->isVisible() || header->horizontalScrollBar()->isVisible())
        return ::testing::AssertionFailure() << "scroll bars on the identification grid";
    if (header->TotalHeight() > header->viewport()->height())
        return ::testing::AssertionFailure()
               << "rows " << header->TotalHeight() << " > " << header->viewport()->height();
    const QRect grid = header->geometry();
    const QRect tabs = pane.GetDlgItem(CDetailsPage::IDC_TAB)->geometry();
    if (grid.bottom() >= tabs.top())
        return ::testing::AssertionFailure() << "the tabs cover the grid's bottom";
    return ::testing::AssertionSuccess();
}

// A window reopened with a sample file (named alike but for their ends) deep in the user's tree,
// in a pane as narrow as it goes and with a large desktop font: each file's name as the tree
// draws it in the room it has tells the files apart.
TEST_F(TarsinoWindows, NamesCutInANarrowPaneStayApart) {
    const std::string base = m_work / "home/operator/suite/work/tarsino";
    fs::create_directories(base + "/data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), base + "/data/" + entry.path().filename().string());
    fs::create_directories(base + "/Audit");
    for (int n = 1001; n <= 1006; ++n)
        fs::copy(Fixture("Audit/sample.txt"), base + "/Audit/audit_" + std::to_string(n) + ".txt");
    {
        Program first(base);
        ASSERT_TRUE(first.Start());
        first.Pick(base + "/Audit/audit_1003.txt");
    }
    // The pane as narrow as it goes at the next start.
    std::string settings = platform::ReadFileBytes(base + "/Tarsino.ini").value_or(std::string());
    const std::size_t width = settings.find("DirPageWidth=");
    ASSERT_NE(width, std::string::npos);
    settings.replace(width, settings.find('\r', width) - width, "DirPageWidth=130");
    ASSERT_TRUE(platform::WriteFileAtomic(base + "/Tarsino.ini", settings));
    Program p(base);
    ASSERT_TRUE(p.Start());
    p.Settle();
    CShellTreeCtrl& tree = *p.doc().m_dirPage->Tree();
    QFont large = tree.font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    tree.setFont(large);
    QApplication::processEvents();
    const QTreeWidgetItem* file = tree.currentItem();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->text(0), "audit_1003.txt");
    const QTreeWidgetItem* folder = file->parent();
    ASSERT_EQ(folder->childCount(), 6);
    QStringList shown;
    bool cut = false;
    for (int i = 0; i < folder->childCount(); ++i) {
        const QTreeWidgetItem* entry = folder->child(i);
        const QRect rect = tree.visualItemRect(entry);
        const int textLeft = rect.left() + tree.iconSize().width() + 8;
        const int room = std::min(rect.right() + 1, tree.viewport()->width()) - textLeft;
        const QString text = tree.fontMetrics().elidedText(entry->text(0), tree.textElideMode(), room);
        cut = cut || text != entry->text(0);
        shown << text;
    }
    EXPECT_TRUE(cut) << "the pane has room for the whole names: " << shown.join(", ").toStdString();
    shown.removeDuplicates();
    EXPECT_EQ(shown.size(), 6) << shown.join(", ").toStdString();
}

// Pictures of Tarsino's first start, as scripts/run prepares it (installed language files, the
// sample folder deep in the user's tree), with a file open, and of the preferences dialog, in
// both languages of the installation, for a person to look at.
TEST_F(TarsinoWindows, ScreenshotsInBothLanguages) {
    const std::string base = m_work / "home/operator/suite/work/tarsino";
    fs::create_directories(base + "/data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), base + "/data/" + entry.path().filename().string());
    fs::copy(Fixture("Audit"), base + "/Audit", fs::copy_options::recursive);
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    for (int language : {0, 1}) {
        const QString tag = language == 0 ? "it" : "en";
        ASSERT_TRUE(platform::WriteFileAtomic(base + "/Tarsino.ini",
                                              "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n"));
        Program p(base);
        ASSERT_TRUE(p.Start());
        EXPECT_EQ(p.frame().size(), QSize(1100, 760));
        QApplication::processEvents();
        CTarsinoDoc& doc = p.doc();
        // The folder pane shows the name of the selected folder, not only its icon.
        CShellTreeCtrl* tree = doc.m_dirPage->Tree();
        ASSERT_NE(tree->currentItem(), nullptr);
        EXPECT_EQ(tree->currentItem()->text(0), "Audit");
        const QRect shown = tree->visualItemRect(tree->currentItem());
        EXPECT_GE(shown.left(), 0);
        EXPECT_LT(shown.left() + 24, tree->viewport()->width());
        // And the names of the files in it, deep in the tree as they are.
        EXPECT_TRUE(EntriesInView(*tree, tree->currentItem()));
        EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), folder, "tarsino-start-" + tag).isEmpty());

        p.Pick(base + "/Audit/sample.txt");
        QApplication::processEvents();
        EXPECT_EQ(tree->currentItem()->text(0), "sample.txt");
        EXPECT_GE(tree->visualItemRect(tree->currentItem()).left(), 0);
        EXPECT_TRUE(HeaderGridWhole(*doc.m_detailsPage));
        EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), folder, "tarsino-main-" + tag).isEmpty());
        for (int tab = 0; tab < 7; ++tab) {
            doc.m_detailsPage->Tabs()->setCurrentIndex(tab);
            QApplication::processEvents();
            EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), folder,
                                                      QString("tarsino-tab%1-%2").arg(tab).arg(tag))
                             .isEmpty());
        }
        doc.m_detailsPage->Tabs()->setCurrentIndex(0);
        p.frame().ExecuteCommand(cmd::kSummaryData);
        QApplication::processEvents();
        EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), folder, "tarsino-summary-" + tag).isEmpty());
        p.frame().ExecuteCommand(cmd::kSummaryData);
        WhenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<CPreferencesDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            QApplication::processEvents();
            EXPECT_TRUE(ClippedControls(*dlg).isEmpty()) << ClippedControls(*dlg).join("; ").toStdString();
            EXPECT_FALSE(platform::ui::SaveScreenshot(dlg, folder, "tarsino-preferences-" + tag).isEmpty());
            dlg->SendCommand(platform::ui::IDCANCEL);
        });
        ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
        if (language == 0) {
            // The printed summary table, kept beside the pictures.
            ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPrintSummaryTable));
            const std::string kept = folder.toStdString() + "/tarsino-summary-table.pdf";
            fs::copy_file(p.pdf().LastJob().path.toStdString(), kept, fs::copy_options::overwrite_existing);
        }
        EXPECT_EQ(p.boxes().Count(), 0);
    }
}

// The texts of every cell of a grid.
QStringList CellTexts(GridCtrl& grid) {
    QStringList texts;
    for (int r = 0; r < grid.GetRowCount(); ++r)
        for (int c = 0; c < grid.GetColumnCount(); ++c)
            texts << grid.GetItemText(r, c);
    return texts;
}

// An audit of a newer machine (dates with their century, times with their seconds, EA4 and EA5
// without a time) shows its dates in the reads and in the details pane; a picture for a person.
TEST_F(TarsinoWindows, NewerMachinesDatesShowInTheWindow) {
    const std::string base = m_work / "home/operator/suite/work/tarsino";
    fs::create_directories(base + "/data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), base + "/data/" + entry.path().filename().string());
    fs::create_directories(base + "/Audit");
    fs::copy_file(std::string(SUITE_FIXTURES_DIR) + "/audit/newer-machine.dex", base + "/Audit/newer.txt");
    Program p(base);
    ASSERT_TRUE(p.Start());
    p.Pick(base + "/Audit/newer.txt");
    ASSERT_EQ(p.reads().ReadCount(), 2);
    EXPECT_EQ(p.RowTexts(CReadPage::kFirstReadRow).mid(0, 4), Qs({"77001234", "0", "09/07/25 15:08", "-"}));
    EXPECT_EQ(p.RowTexts(CReadPage::kFirstReadRow + 1).mid(0, 4),
              Qs({"77001234", "1", "10/07/25 08:15", "09/07/25 15:08"}));
    const QStringList header = CellTexts(*p.doc().m_detailsPage->Grid(CDetailsPage::IDC_HEADER));
    for (const char* date : {"09/07/25 15:08", "12/06/18", "05/02/24"})
        EXPECT_TRUE(header.contains(date)) << date << ": " << header.join(" | ").toStdString();
    QApplication::processEvents();
    EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), platform::ui::ScreenshotFolder(SUITE_BIN_DIR),
                                              "tarsino-newer-machine-it")
                     .isEmpty());
    // A file that holds no read, and one that is not there, named, in the program's language.
    ASSERT_TRUE(platform::WriteFileAtomic(base + "/Audit/empty.txt", ""));
    p.reads().OpenFile(base + "/Audit/empty.txt");
    EXPECT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_EMPTY),
              QString::fromUtf8("Il file empty.txt non contiene letture audit."));
    p.reads().OpenFile(base + "/Audit/gone.txt");
    EXPECT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_EMPTY),
              QString::fromUtf8("Impossibile leggere il file gone.txt: il file non esiste."));
    QApplication::processEvents();
    EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), platform::ui::ScreenshotFolder(SUITE_BIN_DIR),
                                              "tarsino-unreadable-it")
                     .isEmpty());
    EXPECT_EQ(p.boxes().Count(), 0);
}

// In the program's language: a date that is no date says why in the reads list and in the
// details pane; a value past 32 bits shows whole, the totals are summed in 64 bits, and a value
// too large for them is told.
TEST_F(TarsinoWindows, DatesThatAreNoDatesAndLargeValuesInTheWindow) {
    const std::string base = m_work / "installed";
    fs::create_directories(base + "/data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), base + "/data/" + entry.path().filename().string());
    fs::create_directories(base + "/Audit");
    ASSERT_TRUE(platform::WriteFileAtomic(
        base + "/Audit/odd.txt", "ID1*A\r\nID4*2\r\nCA3*3000000000\r\nEA3*1*20261399*0930*0*2026139*1000\r\n"
                                 "DXE*1*1\r\nID1*B\r\nID4*2\r\nCA3*2000000000\r\nEA3*2*261130*0930\r\n"
                                 "DXE*1*1\r\nID1*C\r\nID4*2\r\nCA3*1\r\nCA7*123456789012345678901\r\n"
                                 "EA3*3*261131*1000\r\nDXE*1*1\r\n"));
    Program p(base);
    ASSERT_TRUE(p.Start());
    p.Pick(base + "/Audit/odd.txt");
    ASSERT_EQ(p.reads().ReadCount(), 3);
    auto row = [&](int read) {
        return p.RowTexts(CReadPage::kFirstReadRow + p.reads().Table().RowOfRead(read));
    };
    EXPECT_EQ(row(0)[2], QString::fromUtf8("- 09:30 nessuna data (20261399: non esiste il mese 13)"));
    EXPECT_EQ(row(0)[3], QString::fromUtf8("- 10:00 nessuna data (2026139: non di 6 o 8 cifre)"));
    EXPECT_EQ(row(2)[2], QString::fromUtf8("- 10:00 nessuna data (261131: il mese non ha il giorno 31)"));
    EXPECT_EQ(row(0)[18], "30.000.000,00");
    EXPECT_EQ(row(2)[7], "troppo grande");
    const QStringList totals = p.RowTexts(CReadPage::kTotalsRow);
    EXPECT_EQ(totals[18], "50.000.000,01");
    EXPECT_EQ(totals[7], "troppo grande");
    p.reads().SelectRead(0, true);
    const QStringList header = CellTexts(*p.doc().m_detailsPage->Grid(CDetailsPage::IDC_HEADER));
    EXPECT_TRUE(header.contains(QString::fromUtf8("- 09:30 nessuna data (20261399: non esiste il mese 13)")))
        << header.join(" | ").toStdString();
    EXPECT_EQ(p.boxes().Count(), 0);
}

std::string Joined(const QStringList& texts) {
    return texts.join(" | ").toStdString();
}

// Large figures, negative ones among them, and the reason of a date that is no date show whole
// in every column of both panes and on paper: a column is as wide as its widest text, and a
// printed cell draws a figure smaller rather than cut it.
TEST_F(TarsinoWindows, NoFigureOrDateReasonIsShownCut) {
    const std::string base = m_work / "installed";
    fs::create_directories(base + "/data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), base + "/data/" + entry.path().filename().string());
    fs::create_directories(base + "/Audit");
    ASSERT_TRUE(platform::WriteFileAtomic(base + "/Audit/big.txt",
                                          "ID1*BIG1\r\nID4*2\r\nCA2*0*0*3176342435*3000000000\r\n"
                                          "LA1*0*1*999999999*3000000000\r\nEA3*1*20261399*0930\r\n"
                                          "DXE*1*1\r\nID1*BIG2\r\nID4*2\r\nCA2*0*0*16769803770*1\r\n"
                                          "EA3*2*261130*0930\r\nDXE*1*1\r\n"));
    Program p(base);
    ASSERT_TRUE(p.Start());
    p.Pick(base + "/Audit/big.txt");
    ASSERT_EQ(p.reads().ReadCount(), 2);
    const QStringList totals = p.RowTexts(CReadPage::kTotalsRow);
    ASSERT_EQ(totals[4], "-199.461.462,05");
    ASSERT_EQ(totals[5], "3.000.000.001");
    ASSERT_EQ(totals[6], "199.461.462,05");
    const QStringList first = p.RowTexts(CReadPage::kFirstReadRow + p.reads().Table().RowOfRead(0));
    ASSERT_EQ(first[2], QString::fromUtf8("- 09:30 nessuna data (20261399: non esiste il mese 13)"));
    ASSERT_EQ(first[4], "-31.763.424,35");
    EXPECT_EQ(Joined(CutTexts::OfGrid(p.grid())), "");
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kSummaryData));
    EXPECT_EQ(Joined(CutTexts::OfGrid(p.grid())), "");
    // The identification of each read, whole in the grid's own width, and the products of the
    // first (9.999.999,99 and a count of 3.000.000.000).
    CDetailsPage& details = *p.doc().m_detailsPage;
    for (int read : {0, 1}) {
        p.reads().SelectRead(read, true);
        EXPECT_EQ(Joined(CutTexts::OfGrid(*details.Grid(CDetailsPage::IDC_HEADER))), "") << read;
        QApplication::processEvents();
        EXPECT_TRUE(HeaderGridWhole(details)) << read;
    }
    p.reads().SelectRead(0, true);
    details.SelectTab(0);
    GridCtrl& products = *details.Grid(CDetailsPage::IDC_GRID);
    EXPECT_EQ(products.GetItemText(2, 3), "9.999.999,99");
    EXPECT_EQ(products.GetItemText(2, 4), "3.000.000.000");
    EXPECT_EQ(Joined(CutTexts::OfGrid(products)), "");

    // On paper: the summary table (landscape), every read's report (portrait), the read shown.
    const QSize portrait(4961, 7016), landscape(7016, 4961); // A4 at 600 dpi
    auto print = [](CAuditPage& page, int pages, const QSize& paper) {
        CutTexts device(600, paper);
        page.OnBeginPrinting(600, 600, paper);
        {
            QPainter painter(&device);
            for (int n = 1; n <= pages; ++n)
                page.OnPrint(painter, QRect(QPoint(0, 0), paper), n, pages);
        }
        page.OnEndPrinting();
        return device.Cut();
    };
    EXPECT_EQ(Joined(print(p.reads(), p.reads().PrepareSummaryTable(), landscape)), "");
    EXPECT_EQ(Joined(print(p.reads(), p.reads().PrepareAllReads(), portrait)), "");
    EXPECT_EQ(Joined(print(details, details.PreparePrinting(), portrait)), "");
    EXPECT_EQ(p.boxes().Count(), 0);
}

// Files and folders made in an open folder, and in a subfolder opened below it, show as they
// appear, without Update and without closing the folder; one removed goes. The folders keep
// what is open in them and the selection.
TEST_F(TarsinoWindows, FolderPaneShowsNewFilesAndFoldersAsTheyAppear) {
    fs::create_directories(m_work / "Audit/new");
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("new"));
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    const std::string folder = fs::canonical(Audit("new")).string();
    auto child = [&](const std::string& in, const std::string& name) -> QTreeWidgetItem* {
        QTreeWidgetItem* item = tree->FindItem(in);
        return item ? tree->FindChild(item, name) : nullptr;
    };
    // The program is given a minute to show what is asked.
    auto shows = [&](const std::function<bool()>& shown) {
        QElapsedTimer clock;
        clock.start();
        while (!shown() && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return shown();
    };
    fs::copy_file(Audit("sample.txt"), Audit("new/sample.txt"));
    fs::create_directory(Audit("new/sub"));
    ASSERT_TRUE(shows([&] { return child(folder, "sample.txt") && child(folder, "sub"); }));
    QTreeWidgetItem* item = tree->FindItem(folder);
    ASSERT_EQ(item->childCount(), 2);
    EXPECT_EQ(item->child(0)->text(0), "sub"); // folders first
    EXPECT_EQ(item->child(1)->text(0), "sample.txt");

    child(folder, "sub")->setExpanded(true);
    fs::copy_file(Audit("sample.txt"), Audit("new/sub/deep.txt"));
    fs::create_directory(Audit("new/another"));
    ASSERT_TRUE(shows([&] { return child(folder + "/sub", "deep.txt") && child(folder, "another"); }));
    EXPECT_TRUE(child(folder, "sub")->isExpanded());
    QTreeWidgetItem* deep = child(folder + "/sub", "deep.txt");
    tree->setCurrentItem(deep);
    p.Settle();
    EXPECT_EQ(p.reads().ReadCount(), 3);

    fs::remove(Audit("new/sample.txt"));
    ASSERT_TRUE(shows([&] { return child(folder, "sample.txt") == nullptr; }));
    EXPECT_EQ(tree->currentItem(), deep);
    EXPECT_TRUE(child(folder, "sub")->isExpanded());
    EXPECT_EQ(tree->FindItem(folder)->childCount(), 2); // another, sub
    EXPECT_EQ(p.boxes().Count(), 0);
}

// A folder whose files change several times a second costs the folder pane no more than a few
// readings: its changes are taken in together, the folder read at most once a second, and what
// it holds in the end shows.
TEST_F(TarsinoWindows, FolderPaneReadsABusyFolderOnceASecondAtMost) {
    fs::create_directories(m_work / "Audit/busy");
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("busy"));
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    const std::string folder = fs::canonical(Audit("busy")).string();
    int readings = 0;
    tree->SetFolderUpdatedHandler([&](const std::string& updated) { readings += updated == folder ? 1 : 0; });
    // A file written and one made or removed every 50 ms, for a second and a half (longer when the
    // machine is slow: the bound counts the time it took).
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(platform::WriteFileAtomic(Audit("busy/log.txt"), std::to_string(i)));
        if (i % 2 == 0)
            ASSERT_TRUE(platform::WriteFileAtomic(Audit("busy/part" + std::to_string(i) + ".txt"), "x"));
        else
            fs::remove(Audit("busy/part" + std::to_string(i - 1) + ".txt"));
        QTest::qWait(50);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(Audit("busy/last.txt"), "x"));
    QTreeWidgetItem* item = tree->FindItem(folder);
    ASSERT_NE(item, nullptr);
    const auto names = [&] {
        std::vector<std::string> shown;
        for (int i = 0; i < item->childCount(); ++i)
            shown.push_back(item->child(i)->text(0).toStdString());
        return shown;
    };
    const std::vector<std::string> expected = {"last.txt", "log.txt"};
    while (names() != expected && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(names(), expected);
    EXPECT_GE(readings, 1);
    EXPECT_LE(readings, 2 + clock.elapsed() / 1000) << "in " << clock.elapsed() << " ms";
}

// The selected item's name starts inside the folder pane, with room for a few of its letters.
::testing::AssertionResult NameInView(const CShellTreeCtrl& tree) {
    const QTreeWidgetItem* item = tree.currentItem();
    if (item == nullptr)
        return ::testing::AssertionFailure() << "nothing selected";
    const QRect rect = tree.visualItemRect(item);
    // The item's rectangle holds its icon, then its text.
    const int textStart = rect.left() + tree.style()->pixelMetric(QStyle::PM_SmallIconSize) + 4;
    const int room = tree.fontMetrics().horizontalAdvance(item->text(0).left(3));
    if (rect.left() < 0 || textStart + room > tree.viewport()->width())
        return ::testing::AssertionFailure() << item->text(0).toStdString() << " from " << textStart
                                             << " in a pane of " << tree.viewport()->width();
    return ::testing::AssertionSuccess();
}

// Clicks an item of the folder pane at a spot as the user does, and lets the view do what it
// does once a double click can no longer come (the wait only lets that come; what is checked
// after it holds whether it has come or not), and the file picked load.
void ClickInTree(Program& p, CShellTreeCtrl& tree, const QPoint& at) {
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    p.Settle();
}

// The home folder (the folder pane's first top-level item) set for one test; the one before
// comes back when it ends.
class HomeFolder {
public:
    explicit HomeFolder(const std::string& path)
        : m_had(qEnvironmentVariableIsSet("HOME")), m_before(qgetenv("HOME")) {
        qputenv("HOME", QByteArray::fromStdString(path));
    }
    ~HomeFolder() {
        if (m_had)
            qputenv("HOME", m_before);
        else
            qunsetenv("HOME");
    }

private:
    bool m_had;
    QByteArray m_before;
};

// Deep in the tree the indentation alone is wider than the folder pane at the default window
// size: the pane scrolls sideways to the selected name, at start and when reopened on the file
// picked. A click on a file picks it and leaves the tree where it is.
TEST_F(TarsinoWindows, FolderPaneShowsTheSelectedNameDeepInTheTree) {
    // The tree goes down from the home folder: folders that other programs change (the
    // temporary folder) are not open in it.
    const HomeFolder homeFolder(m_work / "home");
    const std::string base = m_work / "home/operator/projects/vending/machines/fleet/suite/work/tarsino";
    fs::create_directories(base + "/data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), base + "/data/" + entry.path().filename().string());
    fs::copy(Fixture("Audit"), base + "/Audit", fs::copy_options::recursive);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "reopened on the file picked");
        Program p(base);
        ASSERT_TRUE(p.Start());
        ASSERT_EQ(p.frame().size(), QSize(1100, 760));
        QApplication::processEvents();
        CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
        ASSERT_NE(tree->currentItem(), nullptr);
        EXPECT_EQ(tree->currentItem()->text(0), start == 0 ? "Audit" : "sample.txt");
        ASSERT_GT(tree->visualItemRect(tree->currentItem()).left() + tree->horizontalScrollBar()->value(),
                  tree->viewport()->width())
            << "not deep enough to show the fault";
        EXPECT_TRUE(NameInView(*tree));

        QTreeWidgetItem* audit = tree->FindItem(fs::canonical(base + "/Audit").string());
        ASSERT_NE(audit, nullptr);
        for (const char* name : {"mixed.txt", "sample.txt"}) {
            QTreeWidgetItem* file = tree->FindChild(audit, name);
            ASSERT_NE(file, nullptr);
            const QRect rect = tree->visualItemRect(file);
            const QPoint at(std::clamp(rect.left() + 30, 0, tree->viewport()->width() - 1),
                            rect.center().y());
            const int across = tree->horizontalScrollBar()->value(),
                      down = tree->verticalScrollBar()->value();
            ClickInTree(p, *tree, at);
            // The item is known by its path: a folder listing taken again in the meantime (the
            // folder watched) builds new items for the same files.
            const std::string path = CShellTreeCtrl::PathOf(file);
            EXPECT_EQ(CShellTreeCtrl::PathOf(tree->currentItem()), path) << name;
            EXPECT_EQ(p.doc().m_state.fileName, fs::canonical(base + "/Audit/" + name).string());
            EXPECT_EQ(tree->horizontalScrollBar()->value(), across) << name;
            EXPECT_EQ(tree->verticalScrollBar()->value(), down) << name;
        }
        // Scrolled back to the left edge (the outer folders), the tree can still be scrolled
        // as far as the names it went to, also once the pane has been laid out again.
        const int furthest = tree->horizontalScrollBar()->maximum();
        ASSERT_GT(furthest, 0);
        tree->horizontalScrollBar()->setValue(0);
        ASSERT_TRUE(platform::WriteFileAtomic(base + "/Audit/new.txt", "x"));
        QElapsedTimer clock;
        clock.start();
        while (!tree->FindChild(audit, "new.txt") && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        p.doc().m_dirPage->resize(p.doc().m_dirPage->size() + QSize(1, 0));
        QApplication::processEvents();
        EXPECT_GE(tree->horizontalScrollBar()->maximum(), furthest - 1);
        fs::remove(base + "/Audit/new.txt");
    }
}

// A working folder a few folders below the user's home, as scripts/run makes it: the folder pane
// opens with the audit folder's names whole, scrolled sideways no further than they need. A
// click selects the item
// clicked and the tree stays where it is, also on the row the pane shows in part and on a name
// longer than the pane is wide: a second click on the spot finds the same item. A folder clicked
// (the root folder too) does nothing: the file shown stays shown, and nothing is told.
TEST_F(TarsinoWindows, FolderPaneOpensAtItsLeftEdgeAndClicksLandWhereClicked) {
    const std::string home = m_work / "home/operator";
    const std::string base = home + "/suite/work/tarsino";
    for (const char* folder : {"Defaults", "Documents", "Layouts"})
        fs::create_directories(home + "/" + folder);
    fs::create_directories(base + "/data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), base + "/data/" + entry.path().filename().string());
    fs::copy(Fixture("Audit"), base + "/Audit", fs::copy_options::recursive);
    // Files enough to run past the pane's bottom, and a name wider than the pane.
    for (int k = 0; k < 40; ++k)
        fs::copy_file(Fixture("Audit/sample.txt"), base + platform::FormatC("/Audit/read%02d.txt", k));
    const std::string longName = "a-sample-whose-name-is-wider-than-the-folder-pane.txt";
    fs::copy_file(Fixture("Audit/sample.txt"), base + "/Audit/" + longName);
    const HomeFolder homeFolder(home);
    Program p(base);
    ASSERT_TRUE(p.Start());
    ASSERT_EQ(p.frame().size(), QSize(1100, 760));
    QApplication::processEvents();
    CShellTreeCtrl* tree = p.doc().m_dirPage->Tree();
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->text(0), "Audit");
    EXPECT_TRUE(NameInView(*tree));
    EXPECT_TRUE(EntriesInView(*tree, tree->currentItem()));
    EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), platform::ui::ScreenshotFolder(SUITE_BIN_DIR),
                                              "tarsino-folder-pane-start")
                     .isEmpty());

    const std::string audit = fs::canonical(base + "/Audit").string();
    const int width = tree->viewport()->width(), height = tree->viewport()->height();
    auto spotOf = [&](const QTreeWidgetItem* item) {
        const QRect rect = tree->visualItemRect(item);
        return QPoint(std::min(rect.left() + 30, width - 1), rect.center().y());
    };
    QTreeWidgetItem* wide = tree->FindItem(audit + "/" + longName);
    ASSERT_NE(wide, nullptr);
    ASSERT_GT(tree->visualItemRect(wide).left() + tree->sizeHintForIndex(tree->indexFromItem(wide)).width(),
              width)
        << "the name fits: no fault to show";
    // The last row, which the pane shows in part.
    const QPoint bottom(spotOf(tree->itemAt(QPoint(width / 2, height - 2))).x(), height - 2);
    ASSERT_NE(tree->itemAt(bottom), nullptr);
    ASSERT_GT(tree->visualItemRect(tree->itemAt(bottom)).bottom(), height - 1) << "the last row shows whole";
    for (const QPoint& at : {spotOf(wide), bottom, spotOf(tree->FindItem(audit + "/mixed.txt"))}) {
        const std::string path = CShellTreeCtrl::PathOf(tree->itemAt(at));
        ASSERT_FALSE(CShellTreeCtrl::IsFolder(tree->itemAt(at))) << path;
        for (int click = 1; click <= 2; ++click) {
            const int across = tree->horizontalScrollBar()->value(),
                      down = tree->verticalScrollBar()->value();
            ClickInTree(p, *tree, at);
            EXPECT_EQ(CShellTreeCtrl::PathOf(tree->currentItem()), path) << "click " << click;
            EXPECT_EQ(CShellTreeCtrl::PathOf(tree->itemAt(at)), path) << "click " << click;
            EXPECT_EQ(tree->horizontalScrollBar()->value(), across) << path << ", click " << click;
            EXPECT_EQ(tree->verticalScrollBar()->value(), down) << path << ", click " << click;
        }
        EXPECT_EQ(p.doc().m_state.fileName, path);
        EXPECT_GT(p.reads().ReadCount(), 0) << path;
    }

    // Folders: one beside the working folder, and the root folder (whose name is empty). The file
    // shown stays shown, the read picked in it too.
    const std::string shown = p.doc().m_state.fileName;
    const int reads = p.reads().ReadCount();
    QTest::mouseClick(p.grid().viewport(), Qt::LeftButton, {},
                      p.grid().GetCellRect(CReadPage::kFirstReadRow + 1, 0).center());
    const int picked = p.reads().SelectedRead();
    for (const std::string& folder : {home + "/Defaults", std::string("/")}) {
        QTreeWidgetItem* item = tree->FindItem(fs::canonical(folder).string());
        ASSERT_NE(item, nullptr) << folder;
        tree->scrollToItem(item);
        const QPoint at = spotOf(item);
        const int across = tree->horizontalScrollBar()->value(), down = tree->verticalScrollBar()->value();
        ClickInTree(p, *tree, at);
        EXPECT_EQ(tree->currentItem(), item) << folder;
        EXPECT_TRUE(StillShows(p, shown, reads, picked)) << folder;
        EXPECT_EQ(tree->horizontalScrollBar()->value(), across) << folder;
        EXPECT_EQ(tree->verticalScrollBar()->value(), down) << folder;
    }
    EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), platform::ui::ScreenshotFolder(SUITE_BIN_DIR),
                                              "tarsino-folder-clicked")
                     .isEmpty());
    EXPECT_EQ(p.boxes().Count(), 0);
}

// The read count takes the singular for one read where the language file has one.
TEST_F(TarsinoWindows, ReadCountOfOneReadInTheSingular) {
    ASSERT_TRUE(
        platform::WriteFileAtomic(Audit("one.txt"), "DXS*1*VA*V0/6*1\r\nID1*SN9\r\nEA3*4\r\nDXE*1*1\r\n"));
    {
        Program p(m_work.Path()); // the test language: no singular, message 41 for every count
        ASSERT_TRUE(p.Start());
        p.Pick(Audit("one.txt"));
        EXPECT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_READCOUNT), "m41 1");
    }
    fs::remove_all(m_work / "data");
    fs::create_directories(m_work / "data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), m_work / ("data/" + entry.path().filename().string()));
    const std::pair<int, std::vector<const char*>> languages[] = {
        {0, {"0 letture", "1 lettura", "3 letture"}},
        {1, {"0 reads", "1 read", "3 reads"}},
    };
    for (const auto& [language, texts] : languages) {
        ASSERT_TRUE(platform::WriteFileAtomic(m_work / "Tarsino.ini",
                                              "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n"));
        Program p(m_work.Path());
        ASSERT_TRUE(p.Start());
        p.Pick(Audit("binary.dat"));
        EXPECT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_READCOUNT), texts[0]);
        p.Pick(Audit("one.txt"));
        EXPECT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_READCOUNT), texts[1]);
        p.Pick(Audit("sample.txt"));
        EXPECT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_READCOUNT), texts[2]);
    }
}

// Qt's own dialogs speak the language of the message table.
TEST_F(TarsinoWindows, QtDialogsInTheProgramsLanguage) {
    const std::pair<const char*, const char*> names[] = {{"tarsino_it.msg", "it"}, {"tarsino_en.msg", "en"},
                                                         {"Kestr_ita.txt", "ita"}, {"first.txt", ""},
                                                         {"x_IT.msg", ""},         {"a_pt.b.msg", ""}};
    for (const auto& [file, code] : names)
        EXPECT_EQ(platform::ui::QtTranslation::LanguageCodeOf(file), code) << file;

    fs::remove_all(m_work / "data");
    fs::create_directories(m_work / "data");
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy(entry.path(), m_work / ("data/" + entry.path().filename().string()));
    const QString source = QStringLiteral("Cancel");
    {
        ASSERT_TRUE(platform::WriteFileAtomic(m_work / "Tarsino.ini", "[Config]\r\nLanguage=0\r\n"));
        Program p(m_work.Path());
        ASSERT_TRUE(p.Start());
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Annulla");
        // Switching to English takes Qt's texts along.
        WhenModal([](QWidget* w) {
            auto* dlg = qobject_cast<CPreferencesDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            dlg->Item<QComboBox>(CPreferencesDlg::IDC_LANGUAGE)->setCurrentIndex(1);
            dlg->SendCommand(platform::ui::IDOK);
        });
        ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), source);
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), source); // nothing left behind
}

// In a window smaller than its form the details pane keeps the form's size and scrolls; in a
// larger one it takes the whole room.
TEST_F(TarsinoWindows, DetailsPaneScrollsInAWindowSmallerThanItsForm) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("sample.txt"));
    CDetailsPage* details = p.doc().m_detailsPage;
    auto* area = qobject_cast<QScrollArea*>(details->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    p.doc().m_frame->ApplyPlacement(0, QRect(0, 0, 520, 420));
    QApplication::processEvents();
    EXPECT_GE(details->width(), details->minimumWidth());
    EXPECT_GE(details->height(), details->minimumHeight());
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_TRUE(HeaderGridWhole(*details));
    p.doc().m_frame->ApplyPlacement(1, QRect());
    QApplication::processEvents();
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_EQ(details->width(), area->viewport()->width());
    EXPECT_TRUE(HeaderGridWhole(*details));
}

TEST_F(TarsinoWindows, HandWrittenSettingsFile) {
    // Document1 and Document3 without Document2: one window. Position 2 (minimised) reopens
    // normal at its rectangle; a directory pane narrower than its minimum is widened.
    ASSERT_TRUE(platform::WriteFileAtomic(
        m_work / "Tarsino.ini",
        "[Config]\r\nDecChar=.\r\nSepChar=\r\n"
        "[Document1]\r\nFileName=" +
            Audit("sample.txt") +
            "\r\nSelReadNum=2\r\nSelTabIx=0\r\nReadOrderBy=1\r\n"
            "ReadOrderMode=1\r\nSize=20,420,30,630\r\nPosition=2\r\nDirPageWidth=50\r\nReadPageHieght=90\r\n"
            "[Document3]\r\nSelTabIx=0\r\n"));
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    ASSERT_EQ(p.app().Documents().size(), 1u);
    EXPECT_EQ(p.doc().m_frame->GetPlacement().position, 0);
    EXPECT_EQ(p.doc().m_frame->GetPlacement().rect, QRect(QPoint(30, 20), QPoint(629, 419)));
    EXPECT_EQ(p.doc().m_frame->OuterSplitter()->sizes().at(0), 130);
    EXPECT_EQ(p.doc().m_frame->InnerSplitter()->sizes().at(0), 90);
    EXPECT_EQ(p.Order(), (std::vector<int>{1, 2, 0})); // by read number ascending: 5, 7, 12
    EXPECT_EQ(p.doc().m_detailsPage->Read()->GetIndex(), 2);
    EXPECT_EQ(p.grid().GetItemText(2, 6), "1234.56");
}

// A sort column that no grid column has (a settings file edited by hand): the grid and what it
// exports and prints keep one order, and every row keeps its own numbers.
TEST_F(TarsinoWindows, UnknownSortColumnKeepsGridAndTableTogether) {
    ASSERT_TRUE(platform::WriteFileAtomic(m_work / "Tarsino.ini",
                                          "[Document1]\r\nFileName=" + Audit("sample.txt") +
                                              "\r\nSelTabIx=0\r\nReadOrderBy=99\r\nReadOrderMode=0\r\n"));
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    ASSERT_EQ(p.reads().ReadCount(), 3);
    std::vector<int> tableOrder;
    for (const auto& row : p.reads().Table().Rows())
        tableOrder.push_back(row.readIndex);
    EXPECT_EQ(p.Order(), tableOrder);
    p.reads().RefreshNumbers();
    // The balance of each read, found by the read the row belongs to: SN100, SN050, SN075.
    const std::vector<const char*> balances = {"+21,00", "", "-10,00"};
    std::vector<int> seen(balances.size(), 0);
    for (int r = CReadPage::kFirstReadRow; r < p.grid().GetRowCount(); ++r) {
        const auto read = static_cast<size_t>(p.grid().GetItemData(r, 0));
        ASSERT_LT(read, balances.size()) << "row " << r;
        ++seen[read];
        EXPECT_EQ(p.grid().GetItemText(r, 4), balances[read]) << "read " << read;
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1}));
}

TEST_F(TarsinoWindows, MissingLanguageFilesEndTheStart) {
    // A message file that is empty or no text is refused as a missing one is.
    const std::pair<const char*, std::function<void(const WorkFolder&)>> cases[] = {
        {"no data folder", [](const WorkFolder& w) { fs::remove_all(w / "data"); }},
        {"empty message file",
         [](const WorkFolder& w) { ASSERT_TRUE(platform::WriteFileAtomic(w / "data/first.txt", "")); }},
        {"binary message file",
         [](const WorkFolder& w) {
             ASSERT_TRUE(
                 platform::WriteFileAtomic(w / "data/first.txt", std::string("\x89PNG\0\x1b\nm1\n", 10)));
         }},
    };
    for (const auto& [name, spoil] : cases) {
        WorkFolder work("spoilt");
        spoil(work);
        Program p(work.Path());
        EXPECT_FALSE(p.Start()) << name;
        ASSERT_EQ(p.boxes().Count(), 1) << name;
        EXPECT_EQ(p.boxes().Last().text, "ERROR: Cannot load messages file") << name;
        EXPECT_EQ(p.app().MainFrame(), nullptr) << name;
    }
}

TEST_F(TarsinoWindows, LanguageTheIndexDoesNotListStartsInTheDefaultOne) {
    for (const char* language : {"2", "-1", "9999"}) {
        ASSERT_TRUE(platform::WriteFileAtomic(m_work / "Tarsino.ini",
                                              std::string("[Config]\r\nLanguage=") + language + "\r\n"));
        Program p(m_work.Path());
        ASSERT_TRUE(p.Start()) << language;
        EXPECT_EQ(p.boxes().Count(), 0) << language;
        EXPECT_EQ(p.app().Config().language, 0) << language;
        p.Pick(Audit("sample.txt"));
        EXPECT_EQ(p.grid().GetItemText(0, 0), "m36") << language; // the first language's texts
        p.Quit();
        EXPECT_EQ(TarsinoSettings::LoadConfig(m_work / "Tarsino.ini", m_work.Path()).language, 0) << language;
    }
}

TEST_F(TarsinoWindows, PreferencesBrowseForTheAuditFolder) {
    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    const std::string chosen = m_work / "Other";
    p.files().QueueAnswer(QString::fromStdString(chosen));
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<CPreferencesDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->SendCommand(CPreferencesDlg::IDC_BROWSE);
        EXPECT_EQ(dlg->GetDlgItemText(CPreferencesDlg::IDC_AUDITDIR).toStdString(), chosen);
        dlg->CheckDlgButton(CPreferencesDlg::IDC_PRINTFILENAME, 1);
        dlg->SendCommand(platform::ui::IDOK);
    });
    ASSERT_TRUE(p.frame().ExecuteCommand(cmd::kPreferences));
    EXPECT_EQ(p.app().Config().defaultAuditDir, chosen);
    EXPECT_EQ(p.app().Config().printFileName, 1);
    p.Quit();
    const TarsinoConfig saved = TarsinoSettings::LoadConfig(m_work / "Tarsino.ini", m_work.Path());
    EXPECT_EQ(saved.defaultAuditDir, chosen);
    EXPECT_EQ(saved.printFileName, 1);
}

// A large file is read on a worker thread: the window's event loop keeps running while it opens
// or replaces another (no wait between 10 ms timer ticks reaches 100 ms), the pane then shows it
// as a pick that waits would, a file picked while another loads wins, and closing during a load
// is safe.
TEST_F(TarsinoWindows, OpensALargeFileWithoutBlockingTheWindow) {
    const std::string sample = platform::ReadFileBytes(Audit("sample.txt")).value_or("");
    ASSERT_FALSE(sample.empty());
    // About 3 MB and 18 000 reads: a read that waits holds the window for a second or more.
    constexpr int kCopies = 6000;
    std::string text;
    text.reserve(sample.size() * kCopies);
    for (int k = 0; k < kCopies; ++k)
        text += sample;
    const std::string big = Audit("big.txt");
    ASSERT_TRUE(platform::WriteFileAtomic(big, text));
    text = std::string();

    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    // The pick returns before the file is read: the reading goes on off the GUI thread, which
    // answers events meanwhile. A call queued as the pick returns is answered while the file
    // still loads: reading 18 000 reads takes the worker far longer than the GUI thread takes to
    // come back to its event loop, and the file is shown only from there. No time is measured:
    // a machine busy with other work slows both threads alike.
    auto pickWithoutWaiting = [&p](const std::string& path, int* answeredWhileLoading) {
        const std::string before = p.doc().m_state.fileName;
        p.StartPick(path);
        EXPECT_TRUE(p.reads().Loading());
        EXPECT_EQ(p.doc().m_state.fileName, before); // not read yet
        *answeredWhileLoading = 0;
        QTimer::singleShot(0, [&p, answeredWhileLoading] { *answeredWhileLoading += p.reads().Loading(); });
    };
    // Runs the event loop until the load ends.
    auto waitForLoad = [&p] {
        QElapsedTimer clock;
        clock.start();
        QTimer probe;
        probe.setInterval(0);
        QEventLoop loop;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!p.reads().Loading() || clock.elapsed() > 60000)
                loop.quit();
        });
        probe.start();
        loop.exec();
    };

    int answered = 0;
    pickWithoutWaiting(big, &answered);
    waitForLoad();
    ASSERT_FALSE(p.reads().Loading());
    EXPECT_EQ(answered, 1);
    ASSERT_EQ(p.reads().ReadCount(), 3 * kCopies);
    EXPECT_EQ(p.doc().m_state.fileName, big);
    EXPECT_EQ(p.grid().GetRowCount(), 3 * kCopies + 2);
    EXPECT_EQ(p.RowTexts(CReadPage::kFirstReadRow), p.RowTexts(CReadPage::kFirstReadRow + 3));
    EXPECT_NE(p.doc().m_detailsPage->Read(), nullptr);
    EXPECT_EQ(p.doc().m_state.selReadNum, p.Order().front());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A large file replacing another: the rows and reads replaced are freed away from the window.
    const std::string other = Audit("other.txt");
    fs::copy_file(big, other);
    pickWithoutWaiting(other, &answered);
    waitForLoad();
    ASSERT_FALSE(p.reads().Loading());
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(p.reads().ReadCount(), 3 * kCopies);
    EXPECT_EQ(p.doc().m_state.fileName, other);
    EXPECT_NE(p.doc().m_detailsPage->Read(), nullptr);
    p.Pick(big);
    ASSERT_EQ(p.doc().m_state.fileName, big);

    // The same rows as a pick that waits for the file.
    std::vector<QStringList> background;
    for (int r = 0; r < 8; ++r)
        background.push_back(p.RowTexts(r));
    const std::vector<int> order = p.Order();
    p.app().SetBackgroundLoads(false);
    p.Pick(Audit("sample.txt"));
    p.Pick(big);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(p.RowTexts(r), background[r]) << r;
    EXPECT_EQ(p.Order(), order);

    // A file picked while another loads: the later pick is shown.
    p.app().SetBackgroundLoads(true);
    p.Pick(Audit("sample.txt"));
    p.StartPick(big);
    p.StartPick(Audit("sample.txt"));
    waitForLoad();
    QApplication::processEvents();
    EXPECT_FALSE(p.reads().Loading());
    EXPECT_EQ(p.reads().ReadCount(), 3);
    EXPECT_EQ(p.doc().m_state.fileName, Audit("sample.txt"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Closing the program while a file loads.
    p.StartPick(big);
    EXPECT_TRUE(p.reads().Loading());
    p.Quit();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A read whose field is longer than any cell can show (one line of 10 MB): while the file loads
// the window answers and the pane says which file it reads, in place of what it showed before;
// then the field shows cut, with a mark, in the reads grid, the details pane and on paper, each
// time cut to its column or cell where it ends in the mark, the other columns in view and the
// printed text at its size.
TEST_F(TarsinoWindows, AFieldLongerThanAnyCellShowsCutAndTheWindowAnswersMeanwhile) {
    const std::string field(10'000'000, 'A');
    std::string text = "ID1*" + field + "*TVX*0*2*FW1\r\nID4*2\r\nEA3*12*051231*2359\r\nDXE*1*1\r\n";
    // More reads after it, so that the load lasts (as in the large file's test).
    const std::string sample = platform::ReadFileBytes(Audit("sample.txt")).value_or("");
    ASSERT_FALSE(sample.empty());
    for (int k = 0; k < 6000; ++k)
        text += sample;
    ASSERT_TRUE(platform::WriteFileAtomic(Audit("long.txt"), text));
    text = std::string();

    Program p(m_work.Path());
    ASSERT_TRUE(p.Start());
    p.Pick(Audit("binary.dat"));
    ASSERT_EQ(p.reads().GetDlgItemText(CReadPage::IDC_EMPTY), "m281 binary.dat");
    p.StartPick(Audit("long.txt"));
    ASSERT_TRUE(p.reads().Loading());
    auto saysReading = [&p] {
        return p.reads().IsItemVisible(CReadPage::IDC_EMPTY) &&
               !p.reads().IsItemVisible(CReadPage::IDC_GRID) &&
               p.reads().GetDlgItemText(CReadPage::IDC_EMPTY) == "m286 long.txt";
    };
    EXPECT_TRUE(saysReading());
    int answered = 0, reading = 0;
    QTimer::singleShot(0, [&] {
        answered += p.reads().Loading();
        reading += saysReading();
    });
    p.Settle();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(reading, 1);
    ASSERT_EQ(p.reads().ReadCount(), 1 + 3 * 6000);
    EXPECT_FALSE(p.reads().IsItemVisible(CReadPage::IDC_EMPTY));

    const QString cut = QString(1000, u'A') + QChar(0x2026);
    const int row = CReadPage::kFirstReadRow + p.reads().Table().RowOfRead(0);
    EXPECT_EQ(p.grid().GetItemText(row, 0), cut);
    // Cut to its column: the columns of the reads grid stay on screen, the read's number and date
    // among them.
    QApplication::processEvents();
    for (int c = 0; c < 5; ++c)
        EXPECT_LT(p.grid().GetCellRect(CReadPage::kHeaderRow, c).right(), p.grid().viewport()->width()) << c;
    p.reads().SelectRead(0, true);
    CDetailsPage& details = *p.doc().m_detailsPage;
    GridCtrl& header = *details.Grid(CDetailsPage::IDC_HEADER);
    EXPECT_EQ(header.GetItemText(3, 1), cut);
    // The identification grid keeps its header and every column on screen, the read's number
    // and date among them: the field shows cut to its column.
    QApplication::processEvents();
    EXPECT_TRUE(HeaderGridWhole(details));
    EXPECT_EQ(header.GetItemText(1, 3), "12");
    EXPECT_EQ(header.GetItemText(2, 3), "31/12/05 23:59");
    QStringList offScreen;
    for (int r = 0; r < header.GetRowCount(); ++r)
        for (int c = 0; c < header.GetColumnCount(); ++c) {
            const QRect cell = header.GetCellRect(r, c);
            if (cell.left() < 0 || cell.right() >= header.viewport()->width())
                offScreen << QString("%1,%2 (%3 to %4)").arg(r).arg(c).arg(cell.left()).arg(cell.right());
        }
    EXPECT_EQ(Joined(offScreen), "") << "in " << header.viewport()->width();
    // On screen, as on paper, the field ends in the mark where its column cuts it: in the reads
    // grid and in the identification grid, drawn as the window draws them.
    for (GridCtrl* grid : {&p.grid(), &header}) {
        CutTexts screen(grid->logicalDpiY(), grid->size());
        grid->render(&screen);
        QString field;
        for (const CutTexts::Drawn& d : screen.AllDrawn())
            if (d.text.startsWith("AAAA"))
                field = d.text;
        EXPECT_TRUE(field.size() > 10 && field.size() < 1001) << field.size();
        EXPECT_TRUE(field.endsWith(QChar(0x2026))) << field.right(3).toStdString();
        EXPECT_EQ(Joined(screen.Cut()), "");
    }
    EXPECT_FALSE(platform::ui::SaveScreenshot(&p.frame(), platform::ui::ScreenshotFolder(SUITE_BIN_DIR),
                                              "tarsino-long-field")
                     .isEmpty());
    details.SelectTab(6); // the raw lines
    const QString line = details.Grid(CDetailsPage::IDC_GRID)->GetItemText(0, 0);
    EXPECT_EQ(line.size(), 1001);
    EXPECT_TRUE(line.startsWith("ID1*AAAA")) << line.left(10).toStdString();
    EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    // On paper, the read's report and its raw lines: the field (the line) printed at the size of
    // the other values (lines) and cut again to its cell, where it ends in the mark.
    const QSize paper(4961, 7016); // A4 at 600 dpi
    for (int mode : {CDetailsPage::kModeReport, CDetailsPage::kModeRawLines}) {
        CutTexts device(600, paper);
        details.SetPrintMode(mode);
        const int pages = details.PreparePrinting();
        details.OnBeginPrinting(600, 600, paper);
        {
            QPainter painter(&device);
            for (int n = 1; n <= pages; ++n)
                details.OnPrint(painter, QRect(QPoint(0, 0), paper), n, pages);
        }
        details.OnEndPrinting();
        EXPECT_EQ(Joined(device.Cut()), "") << mode;
        auto drawn = [&](const QString& start) {
            for (const CutTexts::Drawn& d : device.AllDrawn())
                if (d.text.startsWith(start))
                    return d;
            return CutTexts::Drawn{};
        };
        const bool report = mode == CDetailsPage::kModeReport;
        const CutTexts::Drawn field = drawn(report ? "AAAA" : "ID1*AAAA"),
                              other = drawn(report ? "TVX" : "ID4*2");
        ASSERT_FALSE(other.text.isEmpty()) << mode;
        EXPECT_TRUE(field.text.size() > 10 && field.text.size() < 1001) << mode << ": " << field.text.size();
        EXPECT_TRUE(field.text.endsWith(QChar(0x2026))) << mode << ": " << field.text.right(3).toStdString();
        EXPECT_EQ(field.font, other.font)
            << mode << ": " << field.font.pointSizeF() << " pt, " << field.font.pixelSize() << " px";
    }
    EXPECT_EQ(p.boxes().Count(), 0);
}
