// bench_reports [ROWS] [FOLDER] [RUNS]: generates a database of ROWS extended-audit rows
// (default 1 000 000: 200 machines in 10 locations, 5000 keys, a year of operations), runs each
// of the seven reports on it and, in the same run, the sqlite3 shell on the same queries (their
// values written in) over the same file, its output thrown away. Each side runs RUNS times
// (default 5), in turns (the shell first in one turn, the report first in the next), and each
// line gives both sides' median, their spread (the largest less the smallest time, in percent of
// the median), the ratio of the medians and the largest ratio of one turn: so a change of a tenth
// shows above the noise of the machine. A FOLDER that holds a database generated with the same
// ROWS is used again (ten million rows take minutes to generate). Last, the report window on the
// database, driven through its buttons as the user does: the advanced search of the whole year is
// chosen, run, then left for another report and chosen again (its stored result shown) RUNS times,
// in turns with the shell printing the same rows, while a 5 ms timer ticks on the window's thread;
// the longest gap between two ticks at each step is how long the window stopped answering (beside
// the longest gap of the idle window, which a loaded machine makes by itself). Beside it, the
// time until the stored rows show, the program's memory and the rows' own bytes, and the time and
// the memory of the sqlite3 shell printing the same rows.
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/PaneStall.h"
#include "bench/ReportBench.h"
#include "bench/ReportWindowBench.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/reports/AdvancedSearchReport.h"
#include "morvello/reports/CashVendReport.h"
#include "morvello/reports/ConsProductReport.h"
#include "morvello/reports/KeyCreditCheckReport.h"
#include "morvello/reports/LastKeyOperationReport.h"
#include "morvello/reports/ProdRotIxReport.h"
#include "morvello/reports/ReportPeriod.h"
#include "morvello/reports/ResidueKeyReport.h"
#include "morvello/reports/ResultFile.h"
#include "morvello/reports/panes/CCriteriaDlg.h"
#include "morvello/reports/panes/CDataDlg.h"
#include "morvello/viewer/CButtonDlg.h"
#include "morvello/viewer/CMorvelloApp.h"
#include "morvello/viewer/CMorvelloDoc.h"
#include "platform/core/BackgroundDestruction.h"
#include "platform/core/TextFile.h"
#include "platform/ui/PdfPrintService.h"
#include "platform/ui/ScriptedFileDialogs.h"
#include "platform/ui/ScriptedMessageBoxes.h"
#include "tools/CommandLine.h"

extern char** environ;

using namespace morvello;

namespace {

using namespace bench;

double Shell(const std::string& path, const std::vector<ReportSql>& queries, const std::string& folder) {
    const std::string script = folder + "/queries.sql";
    if (std::FILE* f = std::fopen(script.c_str(), "w")) {
        for (const ReportSql& q : queries) {
            std::fprintf(f, "%s;\n", Literal(q).c_str());
        }
        std::fclose(f);
    }
    const std::string command = "sqlite3 -batch '" + path + "' < '" + script + "' > /dev/null";
    const double t0 = Now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "sqlite3 failed\n");
    }
    return Now() - t0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Generates a database of ROWS extended-audit rows (200 machines in 10 locations, 5000 keys, a "
        "year of operations), runs each of the seven reports on it and, in the same run, the sqlite3 "
        "shell on the same queries over the same file. Prints one line per report with both times "
        "and their ratio; each side runs RUNS times, in turns, and each line gives both sides' median and "
        "spread, the ratio of the medians and the largest ratio of one turn. A FOLDER holding a "
        "database generated with the same ROWS uses it again. Last, the report window driven through "
        "its buttons: the advanced search of the year chosen, run, then left and chosen again RUNS "
        "times, with the longest time the window stopped answering at each step, the time and memory "
        "of the stored rows shown again beside the shell's printing the same rows.\n"
        "Exit status: 0 when the reports ran, 1 when the database cannot be made, 2 for a wrong "
        "command line.",
        "bench_reports"};
    long long rows = 1000000LL;
    std::string folderArgument;
    int runs = 5;
    app.add_option("ROWS", rows, "rows of the generated database")
        ->check(CLI::Range(1LL, 1000000000LL))
        ->capture_default_str();
    app.add_option(
        "FOLDER", folderArgument,
        "where the database goes (kept); none or an empty one: a temporary folder, removed at the end");
    app.add_option("RUNS", runs, "runs of each side")->check(CLI::Range(1, 1000))->capture_default_str();
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0)
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qapp(argc, argv);
    std::string folder;
    bool removeFolder = false;
    if (!folderArgument.empty()) {
        folder = folderArgument;
    } else {
        std::string templ = (std::filesystem::temp_directory_path() / "bench-reports-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = templ;
        removeFolder = true;
    }
    const std::string path = folder + "/AuditEstesa.mdb";
    const std::string marker = folder + "/AuditEstesa.rows";
    double t0 = Now();
    if (GeneratedRows(marker) == rows && std::filesystem::exists(path)) {
        std::printf("using the %lld rows generated before in %s; median of %d run(s) in turns\n", rows,
                    folder.c_str(), runs);
    } else {
        std::filesystem::remove(marker);
        std::filesystem::remove(path);
        if (!Generate(path, rows)) {
            std::fprintf(stderr, "generating the database failed\n");
            return 1;
        }
        if (!removeFolder) {
            std::ofstream(marker) << rows << "\n";
        }
        std::printf("generated %lld rows in %.2f s; median of %d run(s) in turns\n", rows, Now() - t0, runs);
    }

    CriteriaBlock year = DefaultCriteria(0);
    year.time1 = static_cast<int>(LocalDayStartTime(2008, 1, 1));
    year.time2 = static_cast<int>(LocalDayEndTime(2008, 12, 31));
    CriteriaBlock located = year;
    located.useLocation = 1;
    located.location = "L03";
    const ReportBounds bounds = BoundsOf(year);

    CAuditDatabase db(path);
    std::array<double, kSelections> lives;
    lives.fill(1.0);
    CriteriaBlock key = year;
    key.useUserCode = 1;
    key.userCode = "1234";
    CriteriaBlock check = DefaultCriteria(0);
    check.badCreditGrow = 0;

    struct Bench {
        const char* name;
        std::function<size_t()> run;
        std::vector<ReportSql> queries;
    } const benches[] = {
        {"1 residual key credit",
         [&] { return Count(RunResidueKeyReport, db, located); },
         {ResidueKeySql(located, bounds)}},
        {"2 last operations per key",
         [&] { return Count(RunLastKeyOperationReport, db, key); },
         {LastKeyOperationSql(key, bounds)}},
        {"3 product rotation index",
         [&] { return static_cast<size_t>(RunProdRotIxReport(db, located, lives).has_value()); },
         {ProdRotIxSql(located, bounds)}},
        {"4 key credit check",
         [&] { return Count(RunKeyCreditCheckReport, db, check); },
         {KeyCreditCheckSql(check)}},
        {"5 product consumption",
         [&] { return static_cast<size_t>(RunConsProductReport(db, located).has_value()); },
         {ConsProductSql(located, bounds)}},
        {"6 cash sales", [&] { return Count(RunCashVendReport, db, year); }, {CashVendSql(year, bounds)}},
        {"7 advanced search",
         [&] { return Count(RunAdvancedSearchReport, db, year); },
         {AdvancedSearchSql(year, bounds)}},
    };
    double worst = 0;
    for (const Bench& b : benches) {
        Times shell;
        Times ours;
        size_t out = 0;
        for (int run = 0; run < runs; ++run) {
            // Both read the same file with a warm cache, the shell first in one turn, the report
            // in the next.
            auto report = [&] {
                t0 = Now();
                out = b.run();
                ours.runs.push_back(Now() - t0);
            };
            if (run % 2 == 1) {
                report();
            }
            shell.runs.push_back(Shell(path, b.queries, folder));
            if (run % 2 == 0) {
                report();
            }
        }
        const double turnWorst = WorstRatio(ours, shell);
        worst = std::max(worst, turnWorst);
        std::printf(
            "%-28s %8zu rows out  report %7.3f s (spread %4.1f %%)  sqlite3 %7.3f s (spread %4.1f %%)  "
            "ratio %5.2f (worst turn %5.2f)\n",
            b.name, out, ours.Median(), ours.Spread(), shell.Median(), shell.Spread(),
            ours.Median() / shell.Median(), turnWorst);
        std::fflush(stdout);
    }
    std::printf("bench_reports %lld rows worst turn ratio %.2f\n", rows, worst);
    BenchWindow(folder, path, false, year, runs, {"sqlite3", "-batch", path}, "sqlite3", "bench_reports");
    if (removeFolder) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
