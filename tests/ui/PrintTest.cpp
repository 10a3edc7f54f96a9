/*
 * Prints through the page loop, the print services and the grid printer, and checks what comes
 * out. A recording Printable is told how many pages to give before a job starts; the loop then
 * calls it to prepare, to begin, for each page and to end, and the tests read its list of calls,
 * metrics and preview flag afterwards. Where a PDF is written, it goes to a temporary folder that
 * disappears with the test, and its page count and text are read back from the file.
 */
#include "platform/ui/GridCtrl.h"
#include "platform/ui/GridPrinter.h"
#include "platform/ui/PageLoop.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/Printable.h"
#include "platform/ui/QtPrintService.h"
#include "tests/support/WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Pages count from 1 here: page 2 is the one that shows "Page 2".
QString PdfText(const QString& path, int page = 0) {
    return QString::fromStdString(testsupport::PdfText(path, page));
}

using testsupport::PdfPages;

// Records the calls of the page loop and prints "Page n" on every page.
class Recorder : public Printable {
public:
    int pages = 0; // 0: stop by OnPrepareDC after stopAfter pages
    int stopAfter = 0;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QStringList calls;
    PrintMetrics metrics;
    bool preview = false;

    bool OnPreparePrinting(PrintInfo& info) override {
        calls << "prepare";
        info.SetMaxPage(pages);
        info.orientation = orientation;
        return true;
    }
    void OnBeginPrinting(QPainter&, PrintInfo& info) override {
        calls << "begin";
        // Copied, so that a test can still read the metrics when the job is over.
        metrics = info.metrics;
    }
    void OnPrepareDC(QPainter&, PrintInfo& info) override {
        // With stopAfter 2 the loop still asks for page 3, is told to stop here before OnPrint,
        // and so ends with 2 pages printed.
        if (info.maxPage == 0 && info.currentPage > stopAfter)
            info.continuePrinting = false;
    }
    void OnPrint(QPainter& painter, PrintInfo& info) override {
        calls << QString("page %1").arg(info.currentPage);
        preview = info.preview;
        QFont font("Liberation Sans");
        // A sixth of an inch at every resolution: 100 pixels at 600 dpi, 12 at 72.
        font.setPixelSize(info.metrics.dpiY / 6);
        painter.setFont(font);
        painter.drawText(info.drawRect.adjusted(100, 100, -100, -100), Qt::AlignLeft | Qt::AlignTop,
                         QString("Page %1").arg(info.currentPage));
    }
    void OnEndPrinting(QPainter&, PrintInfo&) override { calls << "end"; }
};

} // namespace

TEST(Printing, OnePageLoopForAKnownAndAnOpenPageCount) {
    QTemporaryDir dir;
    Recorder known;
    known.pages = 3;
    const QString path = dir.filePath("known.pdf");
    EXPECT_EQ(PrintToPdf(known, path), 3);
    EXPECT_EQ(known.calls, QStringList({"prepare", "begin", "page 1", "page 2", "page 3", "end"}));
    EXPECT_EQ(PdfPages(path), 3);
    EXPECT_TRUE(PdfText(path, 2).contains("Page 2"));
    EXPECT_FALSE(PdfText(path, 2).contains("Page 3"));

    Recorder open;
    open.stopAfter = 2;
    EXPECT_EQ(PrintToPdf(open, dir.filePath("open.pdf")), 2);
    EXPECT_EQ(PdfPages(dir.filePath("open.pdf")), 2);

    // A file that cannot be created gives -1, which no page count can be mistaken for.
    EXPECT_EQ(PrintToPdf(known, "/nonexistent-folder/x.pdf"), -1);
}

TEST(Printing, MetricsAreTheDevicesResolutionAndPrintableArea) {
    QTemporaryDir dir;
    // A4 as a PDF page is 595 x 842 points: 4958.3 x 7016.7 pixels at 600 dpi.
    struct Case {
        QPageLayout::Orientation orientation;
        int resolution;
        int width;
        int height;
    };
    // The sizes are whole pixels, so the checks below allow one pixel either way for rounding.
    for (const Case& c :
         {Case{QPageLayout::Portrait, 72, 595, 842}, Case{QPageLayout::Landscape, 72, 842, 595},
          Case{QPageLayout::Portrait, 600, 4958, 7017}}) {
        SCOPED_TRACE(c.resolution);
        Recorder recorder;
        recorder.pages = 1;
        recorder.orientation = c.orientation;
        // The metrics are filled in only when printing begins; after a failed job, comparing them
        // would tell nothing.
        ASSERT_EQ(PrintToPdf(recorder, dir.filePath("m.pdf"), nullptr, c.resolution), 1);
        EXPECT_EQ(recorder.metrics.dpiX, c.resolution);
        EXPECT_EQ(recorder.metrics.dpiY, c.resolution);
        EXPECT_NEAR(recorder.metrics.printableWidth, c.width, 1);
        EXPECT_NEAR(recorder.metrics.printableHeight, c.height, 1);
    }
}

TEST(Printing, PdfServiceRecordsJobsAndPreviewFlag) {
    QTemporaryDir dir;
    PdfPrintService service(dir.filePath("jobs"));
    Recorder recorder;
    recorder.pages = 2;
    EXPECT_EQ(service.Print(nullptr, recorder), 2);
    // Each page printed overwrites the flag, so it is checked before the same recorder goes into
    // the preview.
    EXPECT_FALSE(recorder.preview);
    EXPECT_EQ(service.Preview(nullptr, recorder), 2);
    EXPECT_TRUE(recorder.preview);
    ASSERT_EQ(service.Jobs().size(), 2u);
    // Print and preview each count as a job, so the preview wrote the second file.
    EXPECT_TRUE(service.LastJob().path.endsWith("print-2.pdf"));
    EXPECT_EQ(PdfPages(service.LastJob().path), 2);
}

// Given the window's print command, the preview's Print button closes the preview and runs the
// command, which prints the window's own way.
TEST(Printing, PreviewPrintButtonRunsTheWindowsPrintCommandOnceThePreviewIsClosed) {
    QtPrintService service;
    Recorder recorder;
    recorder.pages = 2;
    bool pressed = false;
    // Set up before Preview is called, because pressed is read as soon as that returns.
    testsupport::WhenModal([&pressed](QWidget* w) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(w);
        // A failure here leaves only the lambda; pressed then stays false and ends the test below.
        ASSERT_NE(preview, nullptr);
        // The button is found by its text in the dialog's own translation, so the search also
        // works when Qt runs in another language.
        for (QAction* action : preview->findChildren<QAction*>())
            if (action->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print")) {
                pressed = true;
                action->trigger();
            }
    });
    int commands = 0;
    QWidget* modalAtCommand = nullptr;
    service.Preview(nullptr, recorder, [&] {
        ++commands;
        // A null widget here means that the preview was already closed when the command ran.
        modalAtCommand = QApplication::activeModalWidget();
    });
    ASSERT_TRUE(pressed);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(modalAtCommand, nullptr);
    // The one call comes from the preview. The command given here prints nothing, so a second one
    // would mean that the service had printed by itself as well.
    EXPECT_EQ(recorder.calls.count("prepare"), 1);
}

TEST(Printing, GridPrintsOnPagesWithItsFixedRowsRepeatedAndHiddenColumnsLeftOut) {
    GridCtrl grid;
    grid.SetDefaultRowHeight(20);
    grid.SetColumnCount(3);
    // Two fixed rows and 120 rows of data.
    grid.SetRowCount(122);
    grid.SetFixedRowCount(2);
    for (int c = 0; c < 3; ++c)
        grid.SetColumnWidth(c, 100);
    // Width 0 hides the column; its "secret" texts must not reach the paper.
    grid.SetColumnWidth(1, 0);
    grid.SetItemText(0, 0, "Name");
    grid.SetItemText(0, 2, "Amount");
    grid.SetItemText(1, 0, "Total");
    for (int r = 2; r < 122; ++r) {
        // Row 2 becomes "r001" and row 121 "r120". Padded to three digits, no label is part of
        // another, as "r5" would be of "r50".
        grid.SetItemText(r, 0, QString("r%1").arg(r - 1, 3, 10, QChar('0')));
        grid.SetItemText(r, 1, "secret");
        grid.SetItemText(r, 2, QString::number(r * 10));
    }
    // 200 px of columns at 600 dpi: scale 600/96 = 6.25, rows of 125 px; A4 is 7017 px high,
    // less 2 x 240 margin and 250 for the fixed rows leaves 6287: 50 rows a page. 120 rows
    // make 3 pages: 50, 50, 20.
    GridPrinter printer(grid);
    QTemporaryDir dir;
    const QString path = dir.filePath("grid.pdf");
    ASSERT_EQ(PrintToPdf(printer, path), 3);
    ASSERT_EQ(PdfPages(path), 3);
    const QString page1 = PdfText(path, 1);
    const QString page2 = PdfText(path, 2);
    const QString page3 = PdfText(path, 3);
    for (const QString& page : {page1, page2, page3}) {
        EXPECT_TRUE(page.contains("Name"));
        EXPECT_TRUE(page.contains("Total"));
        EXPECT_FALSE(page.contains("secret"));
    }
    // The first and last row of the pages are looked for, so a row lost, repeated or moved at a
    // page break shows.
    EXPECT_TRUE(page1.contains("r001"));
    EXPECT_TRUE(page1.contains("r050"));
    EXPECT_FALSE(page1.contains("r051"));
    EXPECT_TRUE(page2.contains("r051"));
    EXPECT_TRUE(page2.contains("r100"));
    EXPECT_TRUE(page3.contains("r101"));
    EXPECT_TRUE(page3.contains("r120"));
    // Rows print in the grid's order.
    EXPECT_LT(page1.indexOf("r001"), page1.indexOf("r002"));
}
