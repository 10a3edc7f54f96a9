// Makes a database of a million operations, opens a report window on it offscreen and runs the
// advanced search over every operation RUNS times. While each run lists its rows on the worker, a
// 5 ms timer ticks on the window's thread: the longest gap between two ticks is how long the
// window stopped answering.
// Usage: bench_viewer [RUNS]
// The last line sums it up: bench_viewer ROWS rows longest stall MS ms, run SECONDS s.
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/PaneStall.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/viewer/CChildFrame.h"
#include "morvello/viewer/CMorvelloApp.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/TextFile.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tests/morvello/LargeDatabase.h"
#include "tools/CommandLine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAdvancedSearchButton = 1006;

bool MakeDatabase(const std::string& path) {
    {
        CAuditDatabase db(path);
        if (!db.CreateIfMissing())
            return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-viewer");
        db.setDatabaseName(QString::fromStdString(path));
        QSqlQuery query(db);
        ok = db.open() && query.exec(LargeDatabaseInsertSql());
        if (!ok)
            std::fprintf(stderr, "%s\n", query.lastError().text().toUtf8().constData());
    }
    QSqlDatabase::removeDatabase("bench-viewer");
    return ok;
}

struct Run {
    qint64 longestStallMs = 0;
    qint64 runMs = 0;
    int rows = 0;
};

// Runs the report and the event loop until the run has ended.
Run TimeRun(morvello::CCriteriaDlg& criteria, morvello::CDataDlg& pane) {
    Run run;
    QElapsedTimer clock;
    clock.start();
    criteria.SendCommand(morvello::CCriteriaDlg::IDC_RUN);
    run.longestStallMs = bench::LongestStall(pane);
    run.runMs = clock.elapsed();
    run.rows = pane.Rows().RowCount();
    return run;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App commandLine{
        "Makes a database of a million operations in a temporary folder (removed at the end), opens "
        "a report window on it offscreen and runs the advanced search over every operation RUNS "
        "times, ticking a 5 ms timer on the window's thread meanwhile. Prints each run's longest "
        "gap between two ticks (how long the window stopped answering) and its time; the last line "
        "sums it up: bench_viewer ROWS rows longest stall MS ms, run SECONDS s (the worst stall and "
        "the best time).\n"
        "Exit status: 0 when every run listed every row, 1 otherwise, 2 for a wrong command line.",
        "bench_viewer"};
    int runs = 3;
    commandLine.add_option("RUNS", runs, "runs of the report")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    if (const int status = tools::ParseCommandLine(commandLine, argc, argv); status >= 0)
        return status;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    platform::UseCNumericLocale();

    std::string templ = (fs::temp_directory_path() / "bench-viewer-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string base = templ;
    fs::create_directories(base + "/data");
    fs::create_directories(base + "/Init");
    for (const char* name : {"Morvello.lng", "morvello_en.msg", "morvello_it.msg"})
        fs::copy_file(std::string(SUITE_DATA_DIR) + "/morvello/" + name, base + "/data/" + name);
    platform::WriteFileAtomic(base + "/Morvelo.ini", "[Config]\r\nLanguage=1\r\n");
    int status = 1;
    if (!MakeDatabase(base + "/AuditEstesa.mdb")) {
        std::fprintf(stderr, "making the database failed\n");
    } else {
        platform::ui::ScriptedMessageBoxes boxes;
        platform::ui::ScriptedFileDialogs files;
        platform::ui::PdfPrintService pdf(QString::fromStdString(base + "/pdf"));
        morvello::CMorvelloApp app(base, morvello::CMorvelloApp::Services{&boxes, &files, &pdf});
        morvello::CChildFrame* frame = app.InitInstance() ? app.OpenWindow("W", true, {}) : nullptr;
        if (frame) {
            frame->ShowReport(kAdvancedSearchButton, false);
            morvello::CMorvelloDoc& doc = *app.Documents().at(0);
            morvello::CCriteriaDlg& criteria = *doc.m_criteriaPane;
            criteria.Item<QDateEdit>(morvello::CCriteriaDlg::IDC_FROM)->setDate(QDate(2026, 5, 31));
            criteria.Item<QDateEdit>(morvello::CCriteriaDlg::IDC_TO)->setDate(QDate(2026, 7, 1));
            qint64 worstStall = 0;
            qint64 bestRun = -1;
            status = 0;
            for (int n = 0; n < runs; ++n) {
                const Run run = TimeRun(criteria, *doc.m_dataPane);
                std::printf("run %d: %d rows, longest stall %lld ms, run %.2f s\n", n + 1, run.rows,
                            static_cast<long long>(run.longestStallMs), run.runMs / 1000.0);
                worstStall = std::max(worstStall, run.longestStallMs);
                bestRun = bestRun < 0 ? run.runMs : std::min(bestRun, run.runMs);
                if (run.rows != kLargeDatabaseRows)
                    status = 1;
            }
            std::printf("bench_viewer %d rows longest stall %lld ms, run %.2f s\n", kLargeDatabaseRows,
                        static_cast<long long>(worstStall), bestRun / 1000.0);
            app.ExitInstance();
        } else {
            std::fprintf(stderr, "the report window did not open\n");
        }
    }
    fs::remove_all(base);
    return status;
}
