// The printed totals report: pages for the operations and one for the totals, the header and the
// numbered footer on each, the print code on the last page only, and the deletion of the log once
// that code is typed back.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>

#include "TotalsSupport.h"
#include "kestrix/shell/dialogs/CDeleteReportDlg.h"
#include "kestrix/shell/dialogs/CPasswordDlg.h"
#include "platform/ui/PrintService.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/StdCommands.h"
#include "tests/support/WindowTestSupport.h"

namespace fs = std::filesystem;
using namespace kestrix::shell;
using namespace totalstest;
using namespace platform::msgbox;
using testsupport::InOrder;
using testsupport::PdfPages;
using testsupport::PdfText;

namespace {

// Printing whose print dialog is always cancelled.
class CancelledPrint : public platform::ui::PrintService {
public:
    // Zero printed pages stands for a cancelled dialog, and the printable is left untouched, so
    // none of its page callbacks run.
    int Print(QWidget*, platform::ui::Printable&) override { return 0; }
    int Preview(QWidget*, platform::ui::Printable&, const std::function<void()>& = {}) override { return 0; }
    bool PrintSetup(QWidget*) override { return false; }
};

// Printing into PDF files where the Print button of every preview is pressed.
class PrintFromPreview : public platform::ui::PdfPrintService {
public:
    using PdfPrintService::PdfPrintService;
    // The base class records the preview first and the callback prints afterwards, so the preview
    // is job 0 and the print is job 1.
    int Preview(QWidget* parent, platform::ui::Printable& printable,
                const std::function<void()>& print = {}) override {
        const int pages = PdfPrintService::Preview(parent, printable, print);
        // A caller may pass no callback, and calling an empty std::function would throw. The
        // result stays the preview's page count either way.
        if (print)
            print();
        return pages;
    }
};

// Builds a log of n lines with user codes 1 to n and an amount of 100 each, so the expected report
// total is n * 100. With n = 0 the log is an empty string.
std::string Operations(int n) {
    std::string log;
    for (int i = 0; i < n; ++i)
        log += LogLine("14/12/26 09:00:00", 1, std::to_string(i + 1), 0, 100);
    return log;
}

// The print code on the last page of a report.
int PrintCodeIn(const std::string& text) {
    // The code is read from the text of the PDF, as a person would read it from the paper. The
    // first match is taken.
    const auto match = QRegularExpression("Print code: (\\d+)").match(QString::fromStdString(text));
    // Zero is a valid code, so a missing one is reported as -1.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The output folder belongs to the fixture, so the PDFs kept by several PrintReport calls can be
// compared after each program and its work folder are gone.
class TotalsReport : public ::testing::Test {
protected:
    // Prints the report of a log of n operations, keeping the log; the printed file.
    QString PrintReport(int n) {
        // Declared before the program, so the folder is destroyed after it.
        WorkFolder work;
        work.Write("Data/Report.txt", Operations(n));
        TotalsProgram program(work);
        EXPECT_TRUE(program.Start());
        CKvTotDlg* view = program.OpenTotals();
        // The handler has to be in place before the command is sent, because the command itself
        // brings up the deletion offer. No totals password is set here, so that offer is expected
        // as the first dialog.
        testsupport::WhenModal([](QWidget* w) {
            ASSERT_NE(qobject_cast<CDeleteReportDlg*>(w), nullptr);
            qobject_cast<CDeleteReportDlg*>(w)->EndDialog(IDCANCEL);
        });
        view->SendCommand(CKvTotDlg::IDC_PRINT_REPORT);
        EXPECT_TRUE(fs::exists(work.File("Data/Report.txt")));
        // The name carries n, so each call within a test needs a different n: copy_file throws
        // when the target already exists.
        const QString kept = QString::fromStdString(m_out.File("report-" + std::to_string(n) + ".pdf"));
        fs::copy_file(program.pdf().LastJob().path.toStdString(), kept.toStdString());
        // Kept for the caller, which works out from it how many rows fit on a page.
        m_drawHeight = program.pdf().LastJob().info.drawRect.height();
        return kept;
    }
    testsupport::ScratchFolder m_out{"kestrix-totals-out"};
    int m_drawHeight = 0;
};

TEST_F(TotalsReport, PagesForNoneAFullPageAndOneMore) {
    // An empty log still gives a report: no operations page, just the totals page, numbered 1 of
    // 1.
    const QString empty = PrintReport(0);
    ASSERT_EQ(PdfPages(empty), 1);
    const std::string only = PdfText(empty, 1);
    EXPECT_TRUE(InOrder(only, {"KESTRIX - OPERATIONS REPORT", "Programmed", "Added", "Deleted", "NCU report",
                               "NCU totals", "Euro report", "Euro totals", "Print code: ", "Page 1 of 1"}));
    // The lower bound also catches the -1 of PrintCodeIn. Together the two checks hold the code to
    // 0 to 32767.
    EXPECT_GE(PrintCodeIn(only), 0);
    EXPECT_LT(PrintCodeIn(only), 32768);

    // An A4 page at 600 dpi holds this many rows.
    const int rows = (m_drawHeight - 750) / 110;
    // Guards the calculation: an unset height of 0 would give -6 rows and make the page checks
    // below meaningless.
    ASSERT_GT(rows, 40);
    // Exactly one full page of operations plus the totals page. One row more has to open a second
    // operations page, which makes three.
    const QString full = PrintReport(rows);
    EXPECT_EQ(PdfPages(full), 2);
    const QString more = PrintReport(rows + 1);
    ASSERT_EQ(PdfPages(more), 3);

    const std::string first = PdfText(more, 1);
    EXPECT_TRUE(InOrder(first, {"KESTRIX - OPERATIONS REPORT", "Date", "Type", "User code", "Operation",
                                "Amount", "14/12/26 09:00:00", "USER KEY TYPE 1", "00001", "Programmed",
                                "100", "00002", "Page 1 of 3"}));
    EXPECT_EQ(first.find("Print code"), std::string::npos);
    const std::string second = PdfText(more, 2);
    // The row that did not fit opens page 2 under a repeated column header. With 56 rows a page it
    // would be 00057.
    EXPECT_TRUE(InOrder(second, {"Date", QString::asprintf("%05d", rows + 1).toStdString(), "Page 2 of 3"}));
    // The last row of page 1 must not be printed again on page 2.
    EXPECT_EQ(second.find(QString::asprintf("%05d", rows).toStdString()), std::string::npos);
    EXPECT_EQ(second.find("Print code"), std::string::npos);
    // The summary: the report total of the listed operations, and the code at the left of the footer.
    const std::string last = PdfText(more, 3);
    // All operations are of the programmed kind at 100 each, so the total has to stand between the
    // report heading and the totals heading: 57 operations would give 5700.
    EXPECT_TRUE(InOrder(last, {"Programmed", "NCU report", std::to_string((rows + 1) * 100), "NCU totals",
                               "Print code: ", "Page 3 of 3"}));
    const size_t footer = last.find("Print code: ");
    ASSERT_NE(footer, std::string::npos);
    // The first line break after the code must come right behind the page number. A break between
    // the two would be found earlier and fail the comparison.
    EXPECT_EQ(last.find('\n', footer), last.find("Page 3 of 3") + std::string("Page 3 of 3").size())
        << "code and page number share the footer line";
}

TEST_F(TotalsReport, TypingThePrintCodeBackDeletesTheLog) {
    WorkFolder work;
    work.Write("Data/Report.txt", Operations(3));
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    program.app().Settings().totalsPassword = "tot";
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);

    // A wrong code is refused and the dialog stays; keeping the report keeps the log.
    const auto printAndType = [&](std::function<void(CDeleteReportDlg&, int code)> answer) {
        testsupport::WhenModal([&, answer](QWidget* w) {
            auto* password = qobject_cast<CPasswordDlg*>(w);
            ASSERT_NE(password, nullptr);
            password->SetDlgItemText(CPasswordDlg::IDC_EDIT, "tot");
            // Set before OK is pressed on the password, so that it is waiting when printing ends
            // and the deletion offer opens.
            testsupport::WhenModal([&, answer](QWidget* d) {
                auto* confirm = qobject_cast<CDeleteReportDlg*>(d);
                ASSERT_NE(confirm, nullptr);
                answer(*confirm, PrintCodeIn(PdfText(program.pdf().LastJob().path)));
            });
            password->RunCommand(IDOK);
        });
        program.frame().ExecuteCommand(platform::ui::StdCommand::FilePrint);
    };
    printAndType([&](CDeleteReportDlg& confirm, int code) {
        // Adding one modulo 32768 gives a code that is in range yet differs from the right one: 41
        // becomes 42, and 32767 wraps to 0.
        confirm.SetDlgItemText(CDeleteReportDlg::IDC_CODE, QString::number((code + 1) % 32768));
        confirm.RunCommand(IDOK);
        EXPECT_TRUE(confirm.isVisible());
        // Closes the dialog that the wrong code left open, so that the Print command can return.
        confirm.RunCommand(IDCANCEL);
    });
    ASSERT_EQ(program.boxes().Count(), 1);
    EXPECT_EQ(program.boxes().Last().text, "Wrong print code");
    EXPECT_TRUE(fs::exists(work.File("Data/Report.txt")));
    EXPECT_EQ(view->List()->topLevelItemCount(), 3);

    // Each job has its own code: the one typed is the one of the last print.
    printAndType([&](CDeleteReportDlg& confirm, int code) {
        // A code that was not found would otherwise be typed as -1.
        ASSERT_GE(code, 0);
        confirm.SetDlgItemText(CDeleteReportDlg::IDC_CODE, QString::number(code));
        confirm.RunCommand(IDOK);
    });
    EXPECT_EQ(program.pdf().Jobs().size(), 2u);
    EXPECT_FALSE(fs::exists(work.File("Data/Report.txt")));
    EXPECT_EQ(view->List()->topLevelItemCount(), 0);
    // The deletion also clears the report figures shown in the view, not just the file and the
    // list.
    EXPECT_EQ(view->GetDlgItemText(CKvTotDlg::IDC_REPORT_NCU_PROGRAMMED), "0");
    // Still the one message from the wrong code: the right one deletes without a further box.
    EXPECT_EQ(program.boxes().Count(), 1);
}

TEST_F(TotalsReport, CancelledPrintOrPreviewOffersNoDeletion) {
    WorkFolder work;
    work.Write("Data/Report.txt", Operations(2));
    // Any dialog that opens is counted and closed.
    int dialogs = 0;
    // The zero timer fires at the next turn of an event loop. That is the dialog's own loop if one
    // opens, or the processEvents call after the command if none does.
    const auto countDialogs = [&dialogs] {
        QTimer::singleShot(0, [&dialogs] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++dialogs;
                modal->close();
            }
        });
    };
    {
        // The program is given a pointer to this service, so the service is declared first and
        // outlives it. The inner block ends this program before a second one opens the same
        // folder.
        CancelledPrint cancelled;
        TotalsProgram program(work, &cancelled);
        ASSERT_TRUE(program.Start());
        CKvTotDlg* view = program.OpenTotals();
        ASSERT_NE(view, nullptr);
        countDialogs();
        view->SendCommand(CKvTotDlg::IDC_PRINT_REPORT);
        // Without this the timer might not have run yet, and a count of 0 would prove nothing.
        QApplication::processEvents();
        EXPECT_EQ(dialogs, 0);
        EXPECT_TRUE(fs::exists(work.File("Data/Report.txt")));
    }
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(program.frame().QueryCommand(platform::ui::StdCommand::FilePrintPreview).enabled);
    countDialogs();
    program.frame().ExecuteCommand(platform::ui::StdCommand::FilePrintPreview);
    QApplication::processEvents();
    EXPECT_EQ(dialogs, 0);
    // A preview is recorded as a job too, marked as such. Two operations fit on one page, so with
    // the totals page it has 2 pages.
    ASSERT_EQ(program.pdf().Jobs().size(), 1u);
    EXPECT_TRUE(program.pdf().LastJob().preview);
    EXPECT_EQ(program.pdf().LastJob().pages, 2);
    EXPECT_TRUE(fs::exists(work.File("Data/Report.txt")));

    // A print after the preview starts again from its first page.
    testsupport::WhenModal([](QWidget* w) { qobject_cast<CDeleteReportDlg*>(w)->EndDialog(IDCANCEL); });
    view->SendCommand(CKvTotDlg::IDC_PRINT_REPORT);
    ASSERT_EQ(program.pdf().Jobs().size(), 2u);
    EXPECT_EQ(program.pdf().LastJob().pages, 2);
    // The preview has already gone through the whole log. If the print carried on from there, rows
    // 00001 and 00002 would be missing from page 1.
    EXPECT_TRUE(InOrder(PdfText(program.pdf().LastJob().path, 1), {"00001", "00002", "Page 1 of 2"}));
    EXPECT_TRUE(fs::exists(work.File("Data/Report.txt")));
}

// The preview's Print button prints as the Print command does: the password first, then the
// report, then the offer to delete the log for the code printed on it.
TEST_F(TotalsReport, PrintFromThePreviewAsksThePasswordAndOffersTheDeletion) {
    // One way through the preview's Print button: which dialogs are answered, and what must be
    // left afterwards.
    struct Case {
        const char* name;
        bool typePassword;
        bool typeCode;
        size_t jobs; // the preview's and the print's
        bool logKept;
    };
    const Case cases[] = {
        {"password and code typed", true, true, 2, false},
        {"report kept", true, false, 2, true},
        {"password cancelled", false, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        work.Write("Data/Report.txt", Operations(3));
        // Lives between the folder it writes into and the program that uses it, so it is destroyed
        // after the program and before the folder.
        PrintFromPreview printer(QString::fromStdString(work.File("prints")));
        TotalsProgram program(work, &printer);
        ASSERT_TRUE(program.Start());
        program.app().Settings().totalsPassword = "tot";
        CKvTotDlg* view = program.OpenTotals();
        ASSERT_NE(view, nullptr);
        bool offered = false;
        // One handler covers the whole chain, since the overridden Preview calls the print
        // callback before the preview command returns.
        testsupport::WhenModal([&](QWidget* w) {
            auto* password = qobject_cast<CPasswordDlg*>(w);
            ASSERT_NE(password, nullptr);
            // Cancelling stops before anything is printed, so the preview stays the single job.
            // The handler returns without waiting for a deletion offer.
            if (!c.typePassword) {
                password->EndDialog(IDCANCEL);
                return;
            }
            password->SetDlgItemText(CPasswordDlg::IDC_EDIT, "tot");
            testsupport::WhenModal([&](QWidget* d) {
                auto* confirm = qobject_cast<CDeleteReportDlg*>(d);
                ASSERT_NE(confirm, nullptr);
                offered = true;
                // The last job must already be the print when the offer appears, because the code
                // typed below is read from that job and not from the preview.
                ASSERT_FALSE(printer.LastJob().preview);
                if (!c.typeCode) {
                    confirm->RunCommand(IDCANCEL);
                    return;
                }
                confirm->SetDlgItemText(CDeleteReportDlg::IDC_CODE,
                                        QString::number(PrintCodeIn(PdfText(printer.LastJob().path))));
                confirm->RunCommand(IDOK);
            });
            password->RunCommand(IDOK);
        });
        program.frame().ExecuteCommand(platform::ui::StdCommand::FilePrintPreview);
        ASSERT_EQ(printer.Jobs().size(), c.jobs);
        EXPECT_TRUE(printer.Jobs()[0].preview);
        // The offer has to follow an accepted password and must not appear after a cancelled one.
        EXPECT_EQ(offered, c.typePassword);
        EXPECT_EQ(fs::exists(work.File("Data/Report.txt")), c.logKept);
        EXPECT_EQ(view->List()->topLevelItemCount(), c.logKept ? 3 : 0);
        // Neither a right code, a kept report nor a cancelled password brings up a message box.
        EXPECT_EQ(program.boxes().Count(), 0);
    }
}

// A page too low for a single row still takes one row a page, so that the report can be counted
// and drawn.
TEST_F(TotalsReport, LowPagesHoldOneRowEach) {
    WorkFolder work;
    work.Write("Data/Report.txt", Operations(3));
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    CKvTotDlg* view = program.OpenTotals();
    ASSERT_NE(view, nullptr);
    // By the row formula 859 gives 109 / 110 = 0 rows, one unit short of a first row, while 200
    // and 0 give -5 and -6. All three have to be raised to one row.
    for (int height : {859, 200, 0}) {
        // A QImage of height 0 is null and cannot be painted on, so the image gets at least one
        // line while drawRect keeps the height under test.
        QImage page(1000, std::max(height, 1), QImage::Format_RGB32);
        QPainter painter(&page);
        platform::ui::PrintInfo info;
        info.drawRect = QRect(0, 0, 1000, height);
        view->OnBeginPrinting(painter, info);
        // Three operations at one a page, plus the totals page.
        EXPECT_EQ(info.maxPage, 4) << height;
        // Goes one page past the end on purpose. OnPrepareDC has to clear continuePrinting for
        // page 5, which leaves currentPage at 5; if it did not, the loop would run out at 6.
        for (info.currentPage = 1; info.currentPage <= 5; ++info.currentPage) {
            view->OnPrepareDC(painter, info);
            if (!info.continuePrinting)
                break;
            view->OnPrint(painter, info);
        }
        EXPECT_EQ(info.currentPage, 5) << height;
        // Closes the job before the same view begins the next one with another height.
        view->OnEndPrinting(painter, info);
    }
}

// Pictures of the first and the last page, in both languages, for a person to look at.
TEST_F(TotalsReport, Screenshots) {
    const QString folder = platform::ui::ScreenshotFolder(SUITE_BIN_DIR);
    for (const auto& [language, tag] : {std::pair{0, "ita"}, std::pair{1, "eng"}}) {
        WorkFolder work;
        // Written before the program starts, so that it comes up in the chosen language.
        work.Write("Kestrix.ini", "[Config]\r\nDPP=2\r\nLanguage=" + std::to_string(language) + "\r\n");
        work.Write("Data/Report.txt", LogLine("14/12/26 10:00:00", 1, "42", 0, 1234) +
                                          LogLine("14/12/26 10:01:00", 6, "", 1, 7) +
                                          LogLine("14/12/26 10:03:00", 3, "9", 2, 250));
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        program.app().Settings().totals = {15000, 2500, 700, 1200, 300, 0, 12, 3};
        CKvTotDlg* view = program.OpenTotals();
        ASSERT_NE(view, nullptr);
        // The totals were put straight into the settings, so the view has to be told to show them.
        view->ShowTotals();
        // An A4 page at 600 dpi, drawn as the printer would and scaled down to look at.
        QImage page(4960, 7016, QImage::Format_RGB32);
        platform::ui::PrintInfo info;
        info.drawRect = page.rect();
        // Each page is a job of its own with a begin and an end. Page 2 is thus drawn without page
        // 1 before it, from currentPage alone.
        for (int number : {1, 2}) {
            // A new QImage holds undefined pixels, and on the second pass it still holds page 1.
            page.fill(Qt::white);
            QPainter painter(&page);
            view->OnBeginPrinting(painter, info);
            ASSERT_EQ(info.maxPage, 2);
            info.currentPage = number;
            view->OnPrint(painter, info);
            view->OnEndPrinting(painter, info);
            // Painting must be finished before the image is read for scaling and saving.
            painter.end();
            QDir().mkpath(folder);
            const QString name =
                QStringLiteral("%1/kestrix_totals_report%2_%3.png").arg(folder).arg(number).arg(tag);
            // 1240 is a quarter of the 4960 width, so the picture comes out at 1240 by 1754.
            EXPECT_TRUE(page.scaledToWidth(1240, Qt::SmoothTransformation).save(name)) << name.toStdString();
        }
    }
}

} // namespace
