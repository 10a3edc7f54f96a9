// The details pane in the running program (offscreen): its tabs against the read's sections,
// the extended-audit sort kept in the document, the exports, and every printout as PDF.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <tuple>
#include <unistd.h>

#include "DetailsTestSupport.h"
#include "platform/core/TextFile.h"
#include "platform/ui/GridCtrl.h"
#include "platform/ui/PageLoop.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/Printable.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "platform/ui/StdCommands.h"
#include "platform/ui/UiText.h"
#include "tarsino/CChildFrame.h"
#include "tarsino/CDetailsPage.h"
#include "tarsino/CMainFrame.h"
#include "tarsino/CReadPage.h"
#include "tarsino/CTarsinoApp.h"
#include "tarsino/CTarsinoDoc.h"
#include "tarsino/TarsinoCommands.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WindowTestSupport.h"
#include "tests/tarsino/CutTexts.h"

namespace fs = std::filesystem;
using namespace tarsino;
namespace StdCommand = platform::ui::StdCommand;
using details_test::Fixture;
using platform::ui::GridCtrl;
using testsupport::InOrder;
using testsupport::PdfPages;
using testsupport::PdfText;
using testsupport::RunTool;

namespace {

// The variable is there to run the registration before main; GoogleTest takes ownership of the
// environment and sets it up ahead of the first test.
const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(
    new testsupport::QtApplicationEnvironment("test_tarsino_details", /*cNumericLocale=*/true));

// A working folder with the test language and the fixture audit file.
class DetailsPane : public ::testing::Test {
protected:
    // The folder is filled before the program starts, since InitInstance works from it. If the
    // ASSERT fails, GoogleTest skips the test body but still runs TearDown.
    void SetUp() override {
        m_base = m_scratch.Path();
        // copy_file doesn't create parent folders, so Audit has to exist before details.dex is
        // copied into it.
        fs::create_directories(m_base + "/Audit");
        fs::copy(Fixture("lang"), m_base, fs::copy_options::recursive);
        fs::copy_file(Fixture("details.dex"), m_base + "/Audit/details.dex");
        m_pdf = std::make_unique<platform::ui::PdfPrintService>(QString::fromStdString(m_base + "/pdf"));
        fs::create_directories(m_base + "/pdf");
        // The program gets plain pointers to the scripted message boxes, file dialogs and PDF
        // service. The fixture owns them and must keep them alive until m_app is gone.
        m_app = std::make_unique<CTarsinoApp>(m_base, CTarsinoApp::Services{&m_boxes, &m_files, m_pdf.get()});
        ASSERT_TRUE(m_app->InitInstance());
        Open("details.dex");
    }
    void TearDown() override {
        // The program may be absent when SetUp stopped early, or have no main window, so both are
        // asked before the window is closed. Closing comes before the reset because the window
        // belongs to the running program.
        if (m_app && m_app->MainFrame())
            m_app->MainFrame()->close();
        m_app.reset();
    }
    // The tests work on the first document throughout; at() throws if no document is open.
    CTarsinoDoc& Doc() { return *m_app->Documents().at(0); }
    CDetailsPage& Pane() { return *Doc().m_detailsPage; }
    CReadPage& Reads() { return *Doc().m_readPage; }
    GridCtrl& Grid(int id = CDetailsPage::IDC_GRID) { return *Pane().Grid(id); }
    std::string Path(const std::string& name) const { return m_base + "/Audit/" + name; }
    // Goes through the read page of the first document, so a file opened later is shown in the
    // same pane and Doc() stays valid for it.
    void Open(const std::string& name) { Reads().OpenFile(Path(name)); }
    void Select(int read) { Reads().SelectRead(read, true); }
    void Tab(int tab) { Pane().Tabs()->setCurrentIndex(tab); }
    // Without an id the cell comes from the main grid, which the tabs share; the side grids and
    // the header must be named.
    QString Cell(int row, int column, int id = CDetailsPage::IDC_GRID) {
        return Grid(id).GetItemText(row, column);
    }
    QStringList Row(int row, int id = CDetailsPage::IDC_GRID) {
        QStringList texts;
        for (int c = 0; c < Grid(id).GetColumnCount(); ++c)
            texts << Grid(id).GetItemText(row, c);
        return texts;
    }
    // Writes an audit file of reads built from lines.
    void WriteAudit(const std::string& name, const std::vector<std::vector<std::string>>& reads) {
        // Reads are written one after another with nothing between them, so each list has to bring
        // its own DXE line to end its read.
        std::string text;
        for (const auto& read : reads) {
            for (const auto& line : read)
                text += line + "\n";
        }
        // In a helper a failed ASSERT leaves only the helper; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(platform::WriteFileAtomic(Path(name), text));
    }
    // Prints with the pane's command and returns the PDF.
    QString PrintPdf(int command) {
        // The count taken before the command shows that it made exactly one job, whatever the test
        // printed earlier.
        const size_t before = m_pdf->Jobs().size();
        m_app->MainFrame()->ExecuteCommand(command);
        // EXPECT is needed here because ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(m_pdf->Jobs().size(), before + 1);
        return m_pdf->Jobs().empty() ? QString() : m_pdf->LastJob().path;
    }
    // The button prints what the current tab shows, such as the balance, the extended audit or the
    // raw lines, while the FilePrint command prints the whole read report.
    QString PrintButtonPdf() {
        const size_t before = m_pdf->Jobs().size();
        Pane().PrintButton()->click();
        EXPECT_EQ(m_pdf->Jobs().size(), before + 1);
        return m_pdf->Jobs().empty() ? QString() : m_pdf->LastJob().path;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlasts everything
    // that writes into it.
    testsupport::ScratchFolder m_scratch{"tarsino-details"};
    std::string m_base;
    platform::ui::ScriptedMessageBoxes m_boxes;
    platform::ui::ScriptedFileDialogs m_files;
    std::unique_ptr<platform::ui::PdfPrintService> m_pdf;
    // Declared last and so destroyed first, ahead of the services it points to.
    std::unique_ptr<CTarsinoApp> m_app;
};

// Gives whole grid rows a short form, so that one comparison covers the number of columns as well
// as each text.
QStringList Qs(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* t : texts)
        list << QString::fromUtf8(t);
    return list;
}

// The first MR5 field is a hexadecimal count of seconds from 01/01/1998 00:00:00. Record k stands
// at 1000 + k: the first is 00:16:40 and record 150, at 1150 seconds, is 00:19:10. Each record
// thus has its own time, and sorting by time has one possible result.
std::vector<std::string> Mr5Records(int count) {
    std::vector<std::string> lines{"ID1*LONG", "ID4*2"};
    for (int k = 0; k < count; ++k)
        lines.push_back(platform::FormatC("MR5*%08X*3*000100*%03d*000001*000010", 1000 + k, k % 1000));
    lines.push_back("DXE*1*1");
    return lines;
}

// The count includes the ID1 and DXE lines, so Lines(80) has 78 CA11 records. Each CA11 carries
// its own line number within the read, which lets the page tests tell where a page begins.
std::vector<std::string> Lines(int count) {
    std::vector<std::string> lines{"ID1*RAW"};
    for (int k = 2; k < count; ++k)
        lines.push_back(platform::FormatC("CA11*%d*1*1*1", k));
    lines.push_back("DXE*1*1");
    return lines;
}

} // namespace

TEST_F(DetailsPane, HeaderAndTabsShowTheReadSections) {
    // The first read is shown when the file opens.
    EXPECT_EQ(Pane().GetDlgItemText(CDetailsPage::IDC_TITLE), "m21 1");
    EXPECT_EQ(Row(0, CDetailsPage::IDC_HEADER).first(), "m34");
    // A header row holds three pairs of label and value side by side, so values stand in columns
    // 1, 3 and 5.
    EXPECT_EQ(Row(1, CDetailsPage::IDC_HEADER), Qs({"m22", "ZUNA EXE/MDB", "m27", "42", "m32", "3"}));
    EXPECT_EQ(Row(3, CDetailsPage::IDC_HEADER), Qs({"m24", "SN123", "m29", "01/12/13 09:30", "m273", "2"}));
    EXPECT_EQ(Row(5, CDetailsPage::IDC_HEADER), Qs({"m26", "LOC7", "m31", "---", "m165", "-54,90"}));

    // Products: price list 8 adds a pair of columns.
    Tab(0);
    // 15 columns are the id and seven pairs: the product's own, lists 1 to 5 and list 8. 12 rows
    // are two headings and ten products.
    ASSERT_EQ(Grid().GetColumnCount(), 15);
    ASSERT_EQ(Grid().GetRowCount(), 12);
    // A group heading fills the first cell of its pair and leaves the second empty.
    EXPECT_EQ(Row(0), Qs({"", "m72", "", "m183 1", "", "m183 2", "", "m183 3", "", "m183 4", "", "m183 5", "",
                          "m277", ""}));
    EXPECT_EQ(Row(1), Qs({"", "m190", "m191", "m73", "m76", "m73", "m76", "m73", "m76", "m73", "m76", "m73",
                          "m76", "m73", "m76"}));
    EXPECT_EQ(Row(2), Qs({"1", "1,20", "3", "1,20", "7", "1,10", "3", "---", "---", "---", "---", "---",
                          "---", "1,00", "2"}));
    // The format holds other flags as well, so the alignment bit is masked out before it is
    // compared.
    EXPECT_EQ(Grid().GetItemFormat(2, 1) & Qt::AlignRight, Qt::AlignRight);

    Tab(1);
    ASSERT_EQ(Grid().GetRowCount(), 12);
    EXPECT_EQ(Row(0), Qs({"", "m74", "", "m75", ""}));
    EXPECT_EQ(Row(2), Qs({"m78", "6", "80,00", "10", "120,00"}));
    EXPECT_EQ(Row(6), Qs({"m82", "", "3,00", "", "4,00"}));
    // The rule of dashes takes a row of its own, which moves the totals to row 8.
    EXPECT_EQ(Cell(7, 1), "-----------------------");
    EXPECT_EQ(Row(8), Qs({"m83", "7", "93,00", "12", "137,80"}));
    EXPECT_EQ(Row(9), Qs({"", "", "", "", ""}));
    EXPECT_EQ(Row(11), Qs({"m85", "2", "2,00", "3", "3,00"}));

    Tab(2);
    EXPECT_EQ(Row(2), Qs({"1", "0,50", "10", "2", "3"}));
    // Line n stands in row n + 1 below the two headings, and all 30 are listed: one without data
    // keeps its row, filled with dashes.
    EXPECT_EQ(Row(31), Qs({"30", "---", "---", "---", "---"}));
    EXPECT_EQ(Row(2, CDetailsPage::IDC_GRID3), Qs({"1", "5,00", "4"}));
    EXPECT_EQ(Row(1, CDetailsPage::IDC_GRID2), Qs({"m91", "15,00"}));
    EXPECT_EQ(Row(6, CDetailsPage::IDC_GRID2), Qs({"m95", "8,00"}));
    EXPECT_EQ(Row(2, CDetailsPage::IDC_GRID4), Qs({"m101", "42,00", "22,00"}));
    EXPECT_EQ(Row(5, CDetailsPage::IDC_GRID4), Qs({"m83", "50,00", "25,00"}));
    // This tab uses all four grids at once; the other tabs leave some of them hidden.
    for (int id :
         {CDetailsPage::IDC_GRID, CDetailsPage::IDC_GRID2, CDetailsPage::IDC_GRID3, CDetailsPage::IDC_GRID4})
        EXPECT_TRUE(Pane().IsItemVisible(id)) << id;

    Tab(3);
    EXPECT_EQ(Row(2), Qs({"m104", "2,00", "3,00"}));
    EXPECT_EQ(Row(4), Qs({"m106", "1,00", ""}));

    Tab(4);
    EXPECT_EQ(Row(3), Qs({"m113", "8,00", "+"}));
    EXPECT_EQ(Row(13), Qs({"m122", "1,00", "-"}));
    // The balance is split here into amount and sign, while the header shows the same figure as
    // -54,90 in one cell.
    EXPECT_EQ(Row(15), Qs({"m40", "54,90", "-"}));
    EXPECT_TRUE(Pane().IsItemVisible(CDetailsPage::IDC_GRID2));
    EXPECT_EQ(Row(3, CDetailsPage::IDC_GRID2), Qs({"m274", "2", "3", "2,50"}));
    // Three events: four rows of 16 pixels (in the dialog font's scale) and 4 more.
    EXPECT_EQ(Pane().ItemRect(CDetailsPage::IDC_GRID2).height(),
              4 * Grid(CDetailsPage::IDC_GRID2).GetRowHeight(0) + 4);
    EXPECT_TRUE(Pane().PrintButton()->isVisible());

    Tab(6);
    // The raw lines have no heading row, so 40 rows are 40 lines and cell 0,0 is already the first
    // one.
    EXPECT_EQ(Grid().GetRowCount(), 40);
    EXPECT_EQ(Cell(0, 0), "DXS*TEST*VA*V0/6*1");
    // The tab is recorded in the document's state, from which it can be restored at the next
    // start.
    EXPECT_EQ(Doc().m_state.selTabIx, 6);

    // Another read keeps the tab; the old-format read with 100 products and price list 9.
    Select(1);
    EXPECT_EQ(Pane().GetDlgItemText(CDetailsPage::IDC_TITLE), "m21 2");
    // The 13 rows are the second read's raw lines: tab 6 stayed selected and was filled again.
    EXPECT_EQ(Grid().GetRowCount(), 13);
    Tab(0);
    // A hundred products below two heading rows.
    EXPECT_EQ(Grid().GetRowCount(), 102);
    EXPECT_EQ(Cell(0, 13), "m278");
    EXPECT_EQ(Cell(2, 13), "150");
    EXPECT_GT(Pane().ItemRect(CDetailsPage::IDC_GRID).height(),
              Pane().ItemRect(CDetailsPage::IDC_HEADER).height());
    Tab(2);
    EXPECT_EQ(Row(1, CDetailsPage::IDC_GRID2), Qs({"m267", "5,0"}));
    // For this read the header gives 14,5 and the balance grid 10,5: the grid takes the deposit's
    // 4,0 off as one of its rows.
    Tab(4);
    // The pane sums its own rows, the deposit included.
    EXPECT_EQ(Row(15), Qs({"m40", "10,5", "+"}));
    EXPECT_EQ(Row(2, CDetailsPage::IDC_GRID2), Qs({"ekz_deposito", "1", "1", "4,0"}));

    // A read with no events has no events grid; one without lines shows "no data".
    Select(2);
    EXPECT_FALSE(Pane().IsItemVisible(CDetailsPage::IDC_GRID2));
    Tab(5);
    EXPECT_TRUE(Pane().IsItemVisible(CDetailsPage::IDC_NODATA));
    // Two different texts tell the cases apart: m17 when the read has no such records, and m20
    // below when no read is shown at all.
    EXPECT_EQ(Pane().GetDlgItemText(CDetailsPage::IDC_NODATA), "m17");
    EXPECT_FALSE(Pane().PrintButton()->isEnabled());
    // From here on there is no read: the title falls back to m35 and printing is switched off in
    // the menu too.
    Pane().ClearRead();
    Tab(1);
    EXPECT_EQ(Pane().GetDlgItemText(CDetailsPage::IDC_NODATA), "m20");
    EXPECT_FALSE(Pane().IsItemVisible(CDetailsPage::IDC_GRID));
    EXPECT_EQ(Pane().GetDlgItemText(CDetailsPage::IDC_TITLE), "m35");
    EXPECT_FALSE(m_app->MainFrame()->QueryCommand(StdCommand::FilePrint).enabled);
}

// Figures of every size, negative ones among them, show whole in every grid of every tab and in
// the identification: a column too narrow for its texts is widened, and the others give up what
// they can spare. Rules of dashes may be cut; figures may not.
TEST_F(DetailsPane, LargeFiguresShowWholeOnEveryTab) {
    // The count lies above 2147483647, the largest signed 32-bit number, so it also shows that
    // counts are not cut to that range.
    const std::string big = "999999999999", count = "3000000000", negative = "-99999999999";
    // The same extreme figures go into nearly every amount and count field, so that all columns of
    // a grid compete for width at once. LA1*8 is there to bring in the extra price pair, which
    // makes the products grid its widest.
    WriteAudit("large.dex", {{"ID1*LARGE*" + big + "*1*1*" + big,
                              "ID4*2",
                              "EA3*" + count + "*20261399*0930*0*261399*1000",
                              "PA1*1*" + big,
                              "PA2*1*1*" + count,
                              "LA1*0*1*" + big + "*" + count,
                              "LA1*8*1*" + big + "*" + count,
                              "CA2*" + big + "*" + count + "*" + big + "*" + count,
                              "DA2*" + big + "*" + count + "*" + big + "*" + count,
                              "CA3*" + big + "*" + negative + "*" + big + "*" + big + "*" + big + "*" + big +
                                  "*" + big + "*" + big,
                              "CA4*" + big + "*" + negative + "*" + big + "*" + big,
                              "CA5*" + count + "*" + count,
                              "CA7*" + big + "*" + big + "*" + count + "*" + count,
                              "CA8*" + big + "*" + big,
                              "CA10*" + negative + "*" + big,
                              "CA11*" + big + "*" + count + "*" + count + "*" + count,
                              "CA14*" + big + "*" + count,
                              "DA3*" + big + "*" + big + "*" + big,
                              "DA4*" + big + "*" + negative + "*" + big,
                              "DA10*" + big + "*" + big + "*" + big,
                              "EA2*004*" + count + "*" + count + "*" + big,
                              "VA2*" + big + "*" + count + "*" + big + "*" + count,
                              "MR5*0000003C*10*" + big + "*" + count + "*" + count + "*" + big,
                              "DXE*1*1"}});
    Open("large.dex");
    Select(0);
    // OfGrid lists the texts that don't fit their cells. Joining them and comparing with an empty
    // string makes a failure print the cut texts themselves.
    EXPECT_EQ(tarsino_test::CutTexts::OfGrid(Grid(CDetailsPage::IDC_HEADER)).join(" | ").toStdString(), "");
    for (int tab = 0; tab < 7; ++tab) {
        Tab(tab);
        // Which side grids are in use depends on the tab, so each is asked for its visibility
        // first and hidden ones are passed over.
        for (int id : {CDetailsPage::IDC_GRID, CDetailsPage::IDC_GRID2, CDetailsPage::IDC_GRID3,
                       CDetailsPage::IDC_GRID4})
            if (Pane().IsItemVisible(id)) {
                EXPECT_EQ(tarsino_test::CutTexts::OfGrid(Grid(id)).join(" | ").toStdString(), "")
                    << "tab " << tab << ", grid " << id;
            }
    }
    Tab(0);
    EXPECT_EQ(Cell(2, 1), "9.999.999.999,99");
    EXPECT_EQ(Cell(2, 2), "3.000.000.000");
}

TEST_F(DetailsPane, ExtendedAuditSortsByItemDataAndKeepsTheChoice) {
    Tab(5);
    EXPECT_EQ(Pane().GetDlgItemText(CDetailsPage::IDC_STATUS), "m18 4");
    // One heading row and the four records announced in the status line.
    ASSERT_EQ(Grid().GetRowCount(), 5);
    // Default order of a new window: column 0 descending.
    EXPECT_EQ(Row(1), Qs({"02/01/1998 00:00:00", "m276", "150", "001", "000001", "0,50"}));
    EXPECT_EQ(Row(4), Qs({"01/01/1998 00:00:00", "m5", "", "", "", ""}));
    // A click on the type header sorts by the type codes (1, 10, 12 as numbers, 0 first).
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().GetCellRect(0, 1).center());
    EXPECT_EQ(Doc().m_state.detailsOrderBy, 1);
    // Mode 1 is ascending: the first click on another column starts from its lowest value.
    EXPECT_EQ(Doc().m_state.detailsOrderMode, 1);
    QStringList types;
    for (int r = 1; r < 5; ++r)
        types << Cell(r, 1);
    // Sorted by their captions the rows would come as m15, m16, m276, m5. This order can only come
    // from the codes kept behind the cells.
    EXPECT_EQ(types, Qs({"m5", "m16", "m15", "m276"}));
    // The next read is shown in the same order.
    Select(1);
    EXPECT_EQ(Pane().GetDlgItemText(CDetailsPage::IDC_STATUS), "m18 2");
    EXPECT_EQ(Cell(1, 1), "m8");
    EXPECT_EQ(Cell(2, 1), "m15");
    EXPECT_EQ(Cell(2, 5), "-2,0");
    // The cell keeps the plain amount, -20, behind the text -2,0, so rows sort by value and not by
    // the separators or the minus sign in the text.
    EXPECT_EQ(Grid().GetItemData(2, 5), -20);
}

TEST_F(DetailsPane, TabAndSortAreKeptWithTheWindowAndNumbersFollowTheSettings) {
    Select(1);
    Tab(5);
    // The first click on the amount heading sorts ascending, which puts the negative amount in row
    // 1, where the checks below look for it.
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().GetCellRect(0, 5).center());
    ASSERT_EQ(Doc().m_state.detailsOrderBy, 5);
    // New separators: the pane shows its numbers again with them.
    m_app->MutableConfig().decChar = '.';
    m_app->MutableConfig().sepChar = ' ';
    // The settings were changed behind the pane's back, so it has to be told to build its texts
    // again. Sort order and tab must survive that.
    Pane().RefreshTexts();
    EXPECT_EQ(Cell(1, 5), "-2.0");
    EXPECT_EQ(Cell(1, 2), "5.0");
    EXPECT_EQ(Grid(CDetailsPage::IDC_HEADER).GetItemText(5, 5), "+14.5");
    EXPECT_EQ(Grid(CDetailsPage::IDC_HEADER).GetItemText(3, 4), "m273");
    EXPECT_EQ(Grid(CDetailsPage::IDC_HEADER).GetItemText(4, 4), "m266");
    EXPECT_EQ(Pane().Tabs()->tabText(5), "m70");

    // The next start reopens the window on the same read, tab and order.
    m_app->SaveSettings();
    m_app->MainFrame()->close();
    m_app.reset();
    m_app = std::make_unique<CTarsinoApp>(m_base, CTarsinoApp::Services{&m_boxes, &m_files, m_pdf.get()});
    ASSERT_TRUE(m_app->InitInstance());
    // The pane's own record of the tab and the tab bar are checked separately, as a restored
    // number alone wouldn't move the bar.
    EXPECT_EQ(Pane().SelectedTab(), 5);
    EXPECT_EQ(Pane().Tabs()->currentIndex(), 5);
    EXPECT_EQ(Pane().GetDlgItemText(CDetailsPage::IDC_TITLE), "m21 2");
    EXPECT_EQ(Grid().GetSortColumn(), 5);
    EXPECT_TRUE(Grid().GetSortAscending());
    EXPECT_EQ(Cell(1, 5), "-2.0"); // the separators were saved too
    // Preview goes through the same pages.
    m_app->MainFrame()->ExecuteCommand(StdCommand::FilePrintPreview);
    ASSERT_FALSE(m_pdf->Jobs().empty());
    EXPECT_TRUE(m_pdf->LastJob().preview);
    // The count of 2 is the same as for the real printout of this read with its 100 products.
    EXPECT_EQ(m_pdf->LastJob().pages, 2);
}

TEST_F(DetailsPane, ExportsWriteTheFilesAndReportFailures) {
    const std::string target = m_base + "/out.txt";
    // The answer must be queued before the command runs, because the scripted dialog replies at
    // once and nobody is there to type a path.
    m_files.QueueAnswer(QString::fromStdString(target));
    m_app->MainFrame()->ExecuteCommand(cmd::kExportRead);
    EXPECT_EQ(m_files.LastOptions().initialName, "EXPORT_details_001.txt");
    EXPECT_EQ(m_files.LastOptions().filter, "m289|*.txt||");
    // Compared as raw bytes, so the line ends of the written file count too.
    EXPECT_EQ(platform::ReadFileBytes(target),
              platform::ReadFileBytes(Fixture("EXPORT_details_001.golden.txt")));
    // Exactly one message, m194, follows a successful export.
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "m194");

    Select(1);
    // The same target is used again, so this export must replace the first file's text completely.
    m_files.QueueAnswer(QString::fromStdString(target));
    m_app->MainFrame()->ExecuteCommand(cmd::kExportExtendedAudit);
    EXPECT_EQ(m_files.LastOptions().initialName, "EXTENDEDAUDIT_details_002.txt");
    EXPECT_EQ(platform::ReadFileBytes(target),
              platform::ReadFileBytes(Fixture("EXTENDEDAUDIT_details_002.golden.txt")));

    // A folder that does not exist: message 193 with the path, nothing written.
    const std::string bad = m_base + "/missing/out.txt";
    m_files.QueueAnswer(QString::fromStdString(bad));
    m_app->MainFrame()->ExecuteCommand(cmd::kExportRead);
    EXPECT_EQ(m_boxes.Last().text, QString::fromStdString("m193 " + bad));
    EXPECT_FALSE(fs::exists(bad));
    // Cancel writes nothing and says nothing.
    const int boxes = m_boxes.Count();
    // An empty answer plays the part of a dialog closed with Cancel.
    m_files.QueueAnswer(std::nullopt);
    m_app->MainFrame()->ExecuteCommand(cmd::kExportRead);
    EXPECT_EQ(m_boxes.Count(), boxes);
    // Without MR5 records the extended-audit export is not offered.
    Select(2);
    EXPECT_FALSE(m_app->MainFrame()->QueryCommand(cmd::kExportExtendedAudit).enabled);
}

TEST_F(DetailsPane, ReadReportPagesFollowProductsBalanceAndIdTable) {
    // 10 products with a balance: the report and a balance page.
    QString pdf = PrintPdf(StdCommand::FilePrint);
    EXPECT_EQ(PdfPages(pdf), 2);
    std::string page1 = PdfText(pdf, 1);
    EXPECT_TRUE(InOrder(page1, {"m164", "m0 1.04", "m169", "m22",  "ZUNA EXE/MDB", "m27",  "42",
                                "m168", "m86",     "m89",  "m90",  "m170",         "m72",  "m183 1",
                                "m277", "m171",    "m173", "m274", "m178",         "m174", "m163 1/2"}));
    // The balance heading is absent from page 1 because the balance has a page of its own here.
    // The next check keeps out m187, which belongs to the Id table.
    EXPECT_EQ(page1.find("m172"), std::string::npos);
    EXPECT_EQ(page1.find("m187"), std::string::npos);
    std::string page2 = PdfText(pdf, 2);
    EXPECT_TRUE(InOrder(page2, {"m172", "m111", "30,00", "m117", "93,00", "m40", "54,90", "m163 2/2"}));
    // The identification is printed once, on page 1, and not repeated on the balance page.
    EXPECT_EQ(page2.find("m169"), std::string::npos);

    // The Id table: two pages even with balance 0, identifiers instead of values.
    Select(2);
    pdf = PrintPdf(StdCommand::FilePrint);
    // With a balance of 0 the report drops its balance page, while the Id table just below keeps
    // both pages for the same read.
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(InOrder(PdfText(pdf), {"m169", "BARE", "m171", "m173", "---", "m178"}));
    pdf = PrintPdf(cmd::kPrintIdTable);
    EXPECT_EQ(PdfPages(pdf), 2);
    // No revision: the header line has no " - TOLV " part.
    EXPECT_TRUE(InOrder(PdfText(pdf, 1), {"m164", "m269", "m0 1.04", "ID101"}));
    EXPECT_EQ(PdfText(pdf, 1).find("TOLV"), std::string::npos);
    // The old-format read's header line.
    Select(1);
    pdf = PrintPdf(cmd::kPrintIdTable);
    // The old format has its own heading, m270 in place of m269, and its own formula: CA1002 is
    // added and CA404 taken off, where the newer read further down has only CA307-CA403.
    EXPECT_TRUE(
        InOrder(PdfText(pdf, 1), {"m164", "m270", "m0 1.04", "CA303", "(1) m189 CA307+CA1002-CA403-CA404"}));
    Select(0);
    pdf = PrintPdf(cmd::kPrintIdTable);
    EXPECT_EQ(PdfPages(pdf), 2);
    page1 = PdfText(pdf, 1);
    // Identifiers stand where the report has values, and numbered notes below the tables explain
    // the cells whose value is worked out from several fields.
    EXPECT_TRUE(InOrder(page1, {"m269 6.1 - TOLV 2", "ID102", "EA301", "CA501", "EA302 EA303", "MA502-0",
                                "CA1101-01", "PA102-01", "LA103-0-01", "(2)", "VA103 (3)",
                                "(1) m189 CA307-CA403", "(4) CA202+DA202"}));
    // The events table pads to ten rows with the identifiers of the missing lines.
    EXPECT_TRUE(InOrder(page1, {"EA201-01", "EA204-01", "EA201-04", "EA204-10"}));
    // The machine's name is a value of the read and so must not appear in a table of identifiers.
    EXPECT_EQ(page1.find("ZUNA"), std::string::npos);
    EXPECT_TRUE(InOrder(PdfText(pdf, 2), {"m172", "CA303-CA1001", "EA204-004 Addizionale CASH", "m187"}));

    // 100 products: the half tables on page 2; the balance on page 1 as it is not 0.
    Select(1);
    pdf = PrintPdf(StdCommand::FilePrint);
    EXPECT_EQ(PdfPages(pdf), 2);
    page1 = PdfText(pdf, 1);
    // With the products moved to page 2 there is room for the balance on page 1, so this read
    // needs no third page.
    EXPECT_TRUE(InOrder(page1, {"m169", "VELDRO", "m168", "m267", "m171", "m173", "m172", "14,5", "m178"}));
    EXPECT_EQ(page1.find("m170"), std::string::npos);
    page2 = PdfText(pdf, 2);
    // The headings come twice because two half tables stand side by side, each with its own lists
    // 1 and 2.
    EXPECT_TRUE(InOrder(page2, {"m170", "m183 1", "m183 2", "m183 1", "m183 2"}));
    // A hundred products are split evenly, so 50 closes the first half and 100 the second.
    EXPECT_NE(page2.find("50"), std::string::npos);
    EXPECT_NE(page2.find("100"), std::string::npos);
    // The half tables leave out list 3 and the extra list 9, although the grid on screen shows
    // them.
    EXPECT_EQ(page2.find("m183 3"), std::string::npos);
    EXPECT_EQ(page2.find("m278"), std::string::npos);
}

TEST_F(DetailsPane, PrintButtonModes) {
    // Balance page: identification and balance on one page.
    Tab(4);
    QString pdf = PrintButtonPdf();
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(InOrder(PdfText(pdf), {"m169", "SN123", "m172", "m111", "m40", "54,90", "m163 1/1"}));
    // The button's choice of printout doesn't stay behind: once its job is done the mode reads 0.
    EXPECT_EQ(Pane().PrintMode(), 0);

    // Extended audit: 70 records on page 1, 80 on the next ones, in the grid's order.
    WriteAudit("long.dex", {Mr5Records(151), Mr5Records(75), Mr5Records(150)});
    Open("long.dex");
    Tab(5);
    const std::pair<int, int> cases[] = {{0, 3}, {1, 2}, {2, 2}};
    for (const auto& [read, pages] : cases) {
        Select(read);
        pdf = PrintButtonPdf();
        EXPECT_EQ(PdfPages(pdf), pages) << read;
    }
    Select(0);
    // Printed again because the loop left pdf on the last read, while the checks below want the
    // one with 151 records.
    pdf = PrintButtonPdf();
    const std::string first = PdfText(pdf, 1);
    EXPECT_TRUE(
        InOrder(first, {"m169", "LONG", "m185", "m18 151", "m126", "m128", "m77", "m129", "m130", "m131"}));
    // Descending by time (the window's default order): the last record first.
    EXPECT_TRUE(InOrder(first, {"01/01/1998 00:19:10", "150", "01/01/1998 00:19:09"}));
    const std::string third = PdfText(pdf, 3);
    // Page 3 holds just the 151st record, the oldest in descending order: k = 0, at 1000 seconds,
    // which is 00:16:40. The column headings are repeated there, the identification is not.
    EXPECT_TRUE(InOrder(third, {"m18 151", "m126", "01/01/1998 00:16:40", "m163 3/3"}));
    EXPECT_EQ(third.find("m169"), std::string::npos);

    // Raw lines: 80 on page 1, 82 on later pages.
    WriteAudit("raw.dex", {Lines(80), {""}, Lines(81), {""}, Lines(162)});
    Open("raw.dex");
    Tab(6);
    // 80 lines just fit on page 1, one more opens page 2, and 80 + 82 = 162 fill two pages
    // exactly.
    const std::pair<int, int> raw[] = {{0, 1}, {1, 2}, {2, 2}};
    for (const auto& [read, pages] : raw) {
        Select(read);
        pdf = PrintButtonPdf();
        EXPECT_EQ(PdfPages(pdf), pages) << read;
    }
    const std::string rawText = PdfText(pdf, 2);
    EXPECT_TRUE(InOrder(rawText, {"CA11*81*1*1*1", "CA11*161*1*1*1", "DXE*1*1", "m163 2/2"}));
    EXPECT_EQ(rawText.find("m184"), std::string::npos);
    EXPECT_TRUE(InOrder(PdfText(pdf, 1), {"m184", "ID1*RAW", "CA11*80*1*1*1"}));
}

TEST_F(DetailsPane, LongEventsTableGoesOnOverFurtherPages) {
    // Page 1 of a 10-product report has room for 20 event rows (rows are a 90th of the page: the
    // events rows start 65 rows down and the notes box needs 4 rows above the footer); further
    // pages hold 82. 40 events: page 1, one page of events, the balance page.
    std::vector<std::string> lines{"ID1*EVENTS", "CA3*0*5"};
    for (int k = 1; k <= 40; ++k)
        lines.push_back(platform::FormatC("EA2*X%02d*%d*1*0", k, k));
    lines.push_back("DXE*1*1");
    std::vector<std::string> many = lines;
    // The new records go in before the last line, because DXE must still end the read. 40 + 90
    // make the 130 events.
    many.insert(many.end() - 1, 90, "EA2*Y*1*1*0");
    WriteAudit("events.dex", {lines, many});
    Open("events.dex");
    QString pdf = PrintPdf(StdCommand::FilePrint);
    ASSERT_EQ(PdfPages(pdf), 3);
    const std::string page1 = PdfText(pdf, 1);
    EXPECT_TRUE(InOrder(page1, {"m173", "X01", "X20", "m178", "m163 1/3"}));
    // X20 closes page 1, so X21 may only appear on the next one; together the checks show that no
    // event is lost or printed twice at the break.
    EXPECT_EQ(page1.find("X21"), std::string::npos);
    EXPECT_TRUE(InOrder(PdfText(pdf, 2), {"m173", "m123", "X21", "X40", "m163 2/3"}));
    EXPECT_TRUE(InOrder(PdfText(pdf, 3), {"m172", "m163 3/3"}));
    // 130 events: 20 + 82 + 28.
    Select(1);
    pdf = PrintPdf(StdCommand::FilePrint);
    // Three pages of events and one for the balance.
    EXPECT_EQ(PdfPages(pdf), 4);
    // The printout of all reads holds the same pages.
    pdf = PrintPdf(cmd::kPrintAllReads);
    EXPECT_EQ(PdfPages(pdf), 7);
    // Pages are numbered through the whole printout: what was 2/3 in the report of this read alone
    // is now 2/7.
    EXPECT_TRUE(InOrder(PdfText(pdf, 2), {"X21", "X40", "m163 2/7"}));
}

TEST_F(DetailsPane, AllReadsPrintoutHoldsEachReadReport) {
    // Read 1: report and balance page; read 2: 100 products, two pages; read 3: one page.
    const QString pdf = PrintPdf(cmd::kPrintAllReads);
    // The reads give 2, 2 and 1 pages, as many as when each is printed by itself.
    EXPECT_EQ(PdfPages(pdf), 5);
    EXPECT_TRUE(InOrder(PdfText(pdf, 1), {"m169", "ZUNA EXE/MDB", "m170", "m171", "m178"}));
    EXPECT_TRUE(InOrder(PdfText(pdf, 2), {"m172", "54,90"}));
    EXPECT_TRUE(InOrder(PdfText(pdf, 3), {"m169", "VELDRO", "m172", "14,5"}));
    EXPECT_TRUE(InOrder(PdfText(pdf, 4), {"m170", "m183 1"}));
    EXPECT_TRUE(InOrder(PdfText(pdf, 5), {"m169", "BARE", "m163 5/5"}));
}

namespace {

// One print job of the pane on a printer of the given paper and resolution.
class PanePrintJob : public platform::ui::Printable {
public:
    // Keeps a reference to the pane, which must outlive the job. The number of pages is handed in
    // because the pane prints it in the footer of every page.
    PanePrintJob(CDetailsPage& pane, int pages) : m_pane(pane), m_pages(pages) {}
    void OnBeginPrinting(QPainter&, platform::ui::PrintInfo& info) override {
        // The pane lays its pages out from the printer's resolution and printable size, so it must
        // get them before the first page is drawn.
        m_pane.OnBeginPrinting(info.metrics.dpiX, info.metrics.dpiY,
                               QSize(info.metrics.printableWidth, info.metrics.printableHeight));
    }
    void OnPrint(QPainter& painter, platform::ui::PrintInfo& info) override {
        // The drawing area starts at 0,0, as the painter's origin is the corner of the printable
        // area and not of the sheet.
        m_pane.OnPrint(painter, QRect(0, 0, info.metrics.printableWidth, info.metrics.printableHeight),
                       info.currentPage, m_pages);
    }

private:
    CDetailsPage& m_pane;
    int m_pages;
};

} // namespace

TEST_F(DetailsPane, LayoutFollowsThePrinterResolution) {
    // The same words in the same order on A4 and Letter, at 300 and 1200 dpi; at one paper size
    // every word stands at the same place whatever the resolution.
    const int pages = Pane().PreparePrinting();
    ASSERT_EQ(pages, 2);
    struct Job {
        QPageSize::PageSizeId size;
        int dpi;
    };
    const Job jobs[] = {
        {QPageSize::A4, 300}, {QPageSize::A4, 1200}, {QPageSize::Letter, 300}, {QPageSize::Letter, 1200}};
    // Both lists follow the order of jobs: entries 0 and 1 are A4, entries 2 and 3 are Letter.
    std::vector<std::string> texts, boxes;
    for (const Job& job : jobs) {
        const QString path = QString::fromStdString(m_base + "/pdf/res-" + std::to_string(job.size) + "-" +
                                                    std::to_string(job.dpi) + ".pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setResolution(job.dpi);
        printer.setPageSize(QPageSize(job.size));
        // Margins in millimetres stay the same on paper at each resolution; given in pixels they
        // would shrink to a quarter at 1200 dpi.
        printer.setPageMargins(QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
        PanePrintJob printable(Pane(), pages);
        platform::ui::PrintInfo info;
        info.maxPage = pages;
        info.fromPage = 1;
        info.toPage = pages;
        EXPECT_EQ(platform::ui::RunPageLoop(printer, printable, info), 2);
        EXPECT_EQ(PdfPages(path), 2);
        // With -raw the words come in the order in which they were drawn, so the comparison below
        // also covers the drawing order.
        texts.push_back(RunTool("pdftotext", {"-raw", path, "-"}));
        // With -bbox each word comes with its box in points, a unit that doesn't depend on the
        // printer's resolution.
        std::string bbox = RunTool("pdftotext", {"-bbox", path, "-"});
        boxes.push_back(bbox);
    }
    for (size_t i = 1; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], texts[0]) << i;
    // Word boxes in points: every word of one resolution stands within a few points of the same
    // word at the other (rows are whole printer pixels, so they drift by a fraction of a point).
    auto words = [](const std::string& bbox) {
        std::vector<std::tuple<std::string, double, double>> out;
        size_t at = 0;
        while ((at = bbox.find("<word xMin=\"", at)) != std::string::npos) {
            // 12 is the length of the tag's opening up to the first digit, and stod stops by
            // itself at the closing quote.
            const double x = std::stod(bbox.substr(at + 12));
            const double y = std::stod(bbox.substr(bbox.find("yMin=\"", at) + 6));
            const size_t start = bbox.find('>', at) + 1;
            out.emplace_back(bbox.substr(start, bbox.find('<', start) - start), x, y);
            // The search goes on behind this tag, or the same word would be found for ever.
            at = start;
        }
        return out;
    };
    // Only jobs on the same paper are compared: 0 with 1 and 2 with 3. On another paper size the
    // places differ by right.
    for (size_t pair : {0u, 2u}) {
        const auto a = words(boxes[pair]), b = words(boxes[pair + 1]);
        ASSERT_EQ(a.size(), b.size());
        // Two nearly empty pages would agree as well, so a fair number of words is required first.
        ASSERT_GT(a.size(), 300u);
        for (const auto& [text, x, y] : a) {
            // The same text occurs many times on a page, so any word with equal text near the
            // place will do. Down the page the limit is wider, 10 points against 2: a pixel at 300
            // dpi is 0.24 point, and the rounding of many rows can add up.
            const bool near = std::any_of(b.begin(), b.end(), [&](const auto& w) {
                return std::get<0>(w) == text && std::abs(std::get<1>(w) - x) < 2 &&
                       std::abs(std::get<2>(w) - y) < 10;
            });
            EXPECT_TRUE(near) << text << " at " << x << "," << y;
        }
    }
}

TEST_F(DetailsPane, Screenshots) {
    m_app->MainFrame()->resize(1280, 900);
    m_app->MainFrame()->show();
    Doc().m_frame->showMaximized();
    // Sizes and painting are settled only when the pending events run; without this the picture
    // could show the state before the change.
    QApplication::processEvents();
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    // The names stand in the order of the tabs, so the index in the loop serves both.
    const char* names[] = {"products", "vends", "cash", "cashless", "balance", "extended-audit", "raw-lines"};
    for (int t = 0; t < 7; ++t) {
        Tab(t);
        QApplication::processEvents();
        // An empty path means that no picture was saved.
        EXPECT_FALSE(platform::ui::SaveScreenshot(Doc().m_frame, folder,
                                                  QString("details-tab%1-%2").arg(t).arg(names[t]))
                         .isEmpty());
    }
    Tab(0);
    const QString pdf = PrintPdf(StdCommand::FilePrint);
    RunTool("pdftoppm", {"-png", "-r", "110", "-f", "1", "-l", "2", pdf, folder + "/details-report"});
    // pdftoppm adds the page number and extension to the name it is given, which makes the first
    // page details-report-1.png.
    EXPECT_TRUE(fs::exists((folder + "/details-report-1.png").toStdString()));
    Select(1);
    Tab(0);
    QApplication::processEvents();
    platform::ui::SaveScreenshot(Doc().m_frame, folder, "details-tab0-100-products");
    const QString pdf2 = PrintPdf(cmd::kPrintIdTable);
    RunTool("pdftoppm", {"-png", "-r", "110", "-f", "1", "-l", "2", pdf2, folder + "/details-idtable"});
}

TEST_F(DetailsPane, ScreenshotsInTheProgramsLanguages) {
    // The installed language files: the pane and its report as the user sees them.
    m_app->MainFrame()->close();
    // The program is ended before its language files are replaced, so that the next start reads
    // the installed ones.
    m_app.reset();
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/tarsino"))
        fs::copy_file(entry.path(), m_base + "/data/" + entry.path().filename().string(),
                      fs::copy_options::overwrite_existing);
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    const char* languages[] = {"it", "en"};
    for (int language = 0; language < 2; ++language) {
        // The language is chosen through the settings file and so must be written before
        // InitInstance reads it. 0 goes with \"it\" and 1 with \"en\", in the order of the array.
        ASSERT_TRUE(platform::WriteFileAtomic(m_base + "/Tarsino.ini",
                                              platform::FormatC("[Config]\r\nLanguage=%d\r\n", language)));
        m_app = std::make_unique<CTarsinoApp>(m_base, CTarsinoApp::Services{&m_boxes, &m_files, m_pdf.get()});
        ASSERT_TRUE(m_app->InitInstance());
        Open("details.dex");
        m_app->MainFrame()->resize(1280, 900);
        m_app->MainFrame()->show();
        Doc().m_frame->showMaximized();
        for (int t : {0, 2, 4, 5}) {
            Tab(t);
            QApplication::processEvents();
            platform::ui::SaveScreenshot(Doc().m_frame, folder,
                                         QString("details-%1-tab%2").arg(languages[language]).arg(t));
        }
        // Every heading of every tab is read whole: none is cut by its column.
        for (int t = 0; t < 7; ++t) {
            Tab(t);
            QApplication::processEvents();
            for (int id : {CDetailsPage::IDC_GRID, CDetailsPage::IDC_GRID2, CDetailsPage::IDC_GRID3,
                           CDetailsPage::IDC_GRID4}) {
                const GridCtrl* grid = Pane().Grid(id);
                // A grid can be absent or hidden on a tab, and then its column widths mean
                // nothing.
                if (!grid || !grid->isVisible())
                    continue;
                // Measured with the grid's own font, the one its cells are drawn in.
                const QFontMetrics metrics(grid->font());
                // The fixed rows are the headings. Their texts may have several lines, and each
                // must fit the column by itself with 6 pixels to spare.
                for (int r = 0; r < grid->GetFixedRowCount(); ++r)
                    for (int c = 0; c < grid->GetColumnCount(); ++c)
                        for (const QString& line : grid->GetItemText(r, c).split('\n'))
                            EXPECT_LE(metrics.horizontalAdvance(line) + 6,
                                      grid->GetCellRect(r, c, true).width())
                                << languages[language] << " tab " << t << " grid " << id << ": "
                                << line.toStdString();
            }
        }
        // Differs from the test language's title, which shows that the installed texts were really
        // loaded.
        EXPECT_NE(Pane().GetDlgItemText(CDetailsPage::IDC_TITLE), "m21 1");
        const QString pdf = PrintPdf(StdCommand::FilePrint);
        // The headings of the coins-and-bills block, at the right margin, are printed whole
        // within the page's margins (A4: 595 points, margins of 595 / 47).
        const std::string boxes = RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
        const std::string word = language == 0 ? "inizializzazione" : "initialisation";
        int found = 0;
        for (size_t at = boxes.find(word); at != std::string::npos; at = boxes.find(word, at + 1)) {
            // The word is found inside its element, so the search goes back to the start of the
            // tag to read the right edge from its attributes.
            const size_t open = boxes.rfind("<word", at);
            const size_t xMax = boxes.find("xMax=\"", open);
            ASSERT_NE(xMax, std::string::npos);
            // 595 / 47 is an integer division and gives 12, so the limit is 595 - 12 + 0.5 = 583.5
            // points.
            EXPECT_LE(std::stod(boxes.substr(xMax + 6)), 595.0 - 595 / 47 + 0.5)
                << boxes.substr(open, at - open);
            ++found;
        }
        // The word has to be found at least twice, or the loop above could pass without having
        // checked a heading.
        EXPECT_GE(found, 2) << boxes;
        RunTool("pdftoppm", {"-png", "-r", "110", "-f", "1", "-l", "1", pdf,
                             folder + "/details-" + languages[language] + "-report"});
        m_app->MainFrame()->close();
        m_app.reset();
    }
}

TEST_F(DetailsPane, ProductsOutsideTheTableAreListedOnScreenAndPaper) {
    // Each product has the price 150, shown as 1,50 because of ID4*2, and 7 sales in
    // list-independent PA2. No CA3 line is written, so the balance is 0 and adds no page of its
    // own.
    const auto products = [](const std::vector<std::string>& ids) {
        std::vector<std::string> lines{"ID1*LISTED", "ID4*2"};
        for (const auto& id : ids) {
            lines.push_back("PA1*" + id + "*150");
            lines.push_back("PA2*1*150*7*1050");
        }
        lines.push_back("DXE*1*1");
        return lines;
    };
    std::vector<std::string> many;
    for (int k = 1; k <= 120; ++k)
        many.push_back(platform::FormatC("P%d", k));
    WriteAudit("listed.dex",
               {products({"A1", "A2", "E9"}),
                products({"101", "102", "103", "104", "105", "106", "107", "108", "109", "110", "111"}),
                products(many)});
    Open("listed.dex");
    Tab(0);
    // Up to ten listed products keep the short grid and the table on page 1.
    ASSERT_EQ(Grid().GetRowCount(), 5);
    EXPECT_EQ(Row(4),
              Qs({"E9", "1,50", "7", "---", "---", "---", "---", "---", "---", "---", "---", "---", "---"}));
    // This is the size of the layout, not the number of products: three products give 10 and the
    // eleven of the next read give 100.
    EXPECT_EQ(Pane().ProductCount(), 10);
    QString pdf = PrintPdf(StdCommand::FilePrint);
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_TRUE(InOrder(PdfText(pdf, 1), {"m170", "A1", "A2", "E9", "m171"}));

    // More: the tall grid, and the half tables on a page of their own.
    Select(1);
    // Eleven rows below two headings: the tall layout still lists only the products that the read
    // has.
    ASSERT_EQ(Grid().GetRowCount(), 13);
    EXPECT_EQ(Cell(12, 0), "111");
    EXPECT_EQ(Pane().ProductCount(), 100);
    pdf = PrintPdf(StdCommand::FilePrint);
    EXPECT_EQ(PdfPages(pdf), 2);
    // One product more than ten is enough to move the table off page 1.
    EXPECT_EQ(PdfText(pdf, 1).find("m170"), std::string::npos);
    EXPECT_TRUE(InOrder(PdfText(pdf, 2), {"m170", "101", "111"}));

    // More than a hundred: shared out between the two half tables (side by side: P1 beside P61).
    Select(2);
    ASSERT_EQ(Grid().GetRowCount(), 122);
    pdf = PrintPdf(StdCommand::FilePrint);
    EXPECT_EQ(PdfPages(pdf), 2);
    // 120 products make halves of 60. The text runs along the rows, so P61 follows P1 and P120
    // follows P60.
    EXPECT_TRUE(InOrder(PdfText(pdf, 2), {"m170", "P1", "P61", "P60", "P120", "m163 2/2"}));

    // More than a page holds: 75 rows a half, the rest on a further page, in every printout.
    for (int k = 121; k <= 170; ++k)
        many.push_back(platform::FormatC("P%d", k));
    // The list now has 170 products: 2 x 75 = 150 go on page 2 and the last 20 on page 3.
    WriteAudit("more.dex", {products(many)});
    Open("more.dex");
    pdf = PrintPdf(StdCommand::FilePrint);
    EXPECT_EQ(PdfPages(pdf), 3);
    EXPECT_TRUE(InOrder(PdfText(pdf, 2), {"m170", "P1", "P76", "P75", "P150", "m163 2/3"}));
    EXPECT_TRUE(InOrder(PdfText(pdf, 3), {"m170", "P151", "P170", "m163 3/3"}));
    // P150 is the last row of page 2 and must not be printed again.
    EXPECT_EQ(PdfText(pdf, 3).find("P150"), std::string::npos);
    // The printout of all reads must break the products at the same place as the single report.
    pdf = PrintPdf(cmd::kPrintAllReads);
    EXPECT_EQ(PdfPages(pdf), 3);
    EXPECT_TRUE(InOrder(PdfText(pdf, 3), {"m170", "P151", "P170", "m163 3/3"}));
}

TEST_F(DetailsPane, VendsTotalFromVa1OnScreenAndInTheIdTable) {
    // No CA2 line: the vends total is VA1.3, the balance keeps CA2.3 + DA2.3 as its sales.
    WriteAudit("noca2.dex", {{"ID1*NC001*3M3Aba*0*0*LOC1", "ID4*2", "VA1*6085700*1200*6085700*1200",
                              "DA2*551825*90*551825*90", "CA3*30000*10000*5000", "DXE*1*1"}});
    Open("noca2.dex");
    Tab(1);
    // Only the amount of the first pair comes from VA1, 6085700 with two decimals. The count
    // beside it is the 90 of DA2, not the 1200 of VA1.
    EXPECT_EQ(Row(8), Qs({"m83", "90", "60.857,00", "90", "5.518,25"}));
    Tab(4);
    // The sales of the balance leave VA1 aside: without CA2 just the 551825 of DA2 remains.
    EXPECT_EQ(Row(7), Qs({"m117", "5.518,25", "-"}));
    // 100,00 and 50,00 from CA3 stand against sales of 5.518,25, which leaves 5.368,25 with a
    // minus.
    EXPECT_EQ(Row(15), Qs({"m40", "5.368,25", "-"}));
    EXPECT_EQ(Row(5, CDetailsPage::IDC_HEADER).at(5), "-5.368,25");
    const std::string page1 = PdfText(PrintPdf(cmd::kPrintIdTable), 1);
    // Two notes show the two sources: the vends total refers to VA103, while the balance formula
    // still begins with CA203+DA203.
    EXPECT_TRUE(InOrder(page1, {"(2)", "VA103 (3)", "(3) m189 CA203+DA203-CA701-DA501+CA901"}));
}
