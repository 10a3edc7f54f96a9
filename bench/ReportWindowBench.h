#pragma once
// The report window of the benchmarks of the reports, driven through its buttons as the user does,
// beside a shell printing the same rows.
#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/PaneStall.h"
#include "bench/ReportBench.h"
#include "morvello/reports/AdvancedSearchReport.h"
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

extern char** environ;

namespace bench {

// A shell (its command line) printing the rows of a query into /dev/null, the query given on its
// standard input: its time and its peak memory (MB).
inline void ShellPrint(const std::vector<std::string>& command, const ReportSql& query,
                       const std::string& folder, double& seconds, double& megabytes) {
    const std::string script = folder + "/print.sql";
    if (std::FILE* f = std::fopen(script.c_str(), "w")) {
        std::fprintf(f, "%s;\n", Literal(query).c_str());
        std::fclose(f);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const double t0 = Now();
    pid_t pid = 0;
    seconds = 0;
    megabytes = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        // The child's own high-water mark, read while it runs: the peak that the system gives for
        // a child at its end counts the memory of the parent it was started from.
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        int code = 0;
        while (::waitpid(pid, &code, WNOHANG) == 0) {
            std::ifstream in(status);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("VmHWM:", 0) == 0) {
                    megabytes = std::max(megabytes, std::atof(line.c_str() + 6) / 1024.0);
                }
            }
            ::usleep(2000);
        }
        seconds = Now() - t0;
    }
    posix_spawn_file_actions_destroy(&actions);
}

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
inline double ProcessMegabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atof(line.c_str() + prefix.size()) / 1024.0;
        }
    }
    return 0;
}

inline constexpr int kKeyCreditCheckButton = 1003;
inline constexpr int kAdvancedSearchButton = 1006;

// Clicks a button of a pane as the user does.
inline void Click(platform::ui::FormView& pane, int id) {
    if (auto* button = pane.Item<QPushButton>(id)) {
        button->click();
    }
}

// The advanced search of the year in the report window, as the user reaches it: the program opens
// a window on the database, the user chooses the report with its button, sets the period, runs
// it, runs it again and chooses another report while it runs, chooses another report and comes
// back to the stored result. Prints the longest time the
// window did not answer at each step, the time until the stored rows show, the memory they take,
// and the sqlite3 shell printing the same rows.
// database: the generated file, the program's main database; or a server database's address, on
// which the window is opened as on a history. shellCommand: the command line of the peer printing the
// same rows, shellName its name in the lines, benchName the benchmark's.
inline void BenchWindow(const std::string& folder, const std::string& database, bool server,
                        const CriteriaBlock& criteria, int runs, const std::vector<std::string>& shellCommand,
                        const char* shellName, const char* benchName) {
    const std::string& path = database;
    // A working folder of the program whose main database is the generated one.
    const std::string base = folder + "/window";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "/data");
    std::filesystem::create_directories(base + "/Init");
    for (const char* name : {"Morvello.lng", "morvello_en.msg", "morvello_it.msg"}) {
        std::filesystem::copy_file(std::string(SUITE_DATA_DIR) + "/morvello/" + name, base + "/data/" + name);
    }
    platform::WriteFileAtomic(base + "/Morvelo.ini", "[Config]\r\nLanguage=1\r\n");
    if (!server) {
        std::error_code linked;
        std::filesystem::create_hard_link(path, base + "/AuditEstesa.mdb", linked);
        if (linked) {
            std::filesystem::copy_file(path, base + "/AuditEstesa.mdb");
        }
    }
    // The reports above ran outside the program: what they left with the C library is given back,
    // and the peak counts from here, so that the memory figures are the program's alone.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    Times shell;
    double shellMemory = 0;
    auto shellPrint = [&] {
        double seconds = 0;
        ShellPrint(shellCommand, AdvancedSearchSql(criteria, BoundsOf(criteria)), folder, seconds,
                   shellMemory);
        shell.runs.push_back(seconds);
    };
    {
        platform::ui::ScriptedMessageBoxes boxes;
        platform::ui::ScriptedFileDialogs files;
        platform::ui::PdfPrintService pdf(QString::fromStdString(base + "/pdf"));
        CMorvelloApp app(base, CMorvelloApp::Services{&boxes, &files, &pdf});
        if (!app.InitInstance() || !app.OpenWindow("Bench", !server, server ? database : std::string())) {
            std::fprintf(stderr, "the report window did not open\n");
            return;
        }
        CMorvelloDoc& doc = *app.Documents().at(0);
        // The window doing nothing for two seconds: the gaps a loaded machine makes by itself.
        QElapsedTimer idleClock;
        idleClock.start();
        const qint64 idle = bench::LongestStallOf({}, [&] { return idleClock.elapsed() >= 2000; });
        auto shows = [&doc](int report) {
            return doc.m_dataPane->Report() == report && !doc.m_dataPane->IsRunning() &&
                   !doc.m_dataPane->Rows().IsListing();
        };
        const qint64 choose = bench::LongestStallOf([&] { Click(*doc.m_buttonPane, kAdvancedSearchButton); },
                                                    [&] { return shows(7); });
        doc.m_criteriaPane->Item<QDateEdit>(CCriteriaDlg::IDC_FROM)->setDate(QDate(2008, 1, 1));
        doc.m_criteriaPane->Item<QDateEdit>(CCriteriaDlg::IDC_TO)->setDate(QDate(2008, 12, 31));
        double t0 = Now();
        const qint64 run = bench::LongestStallOf([&] { Click(*doc.m_criteriaPane, CCriteriaDlg::IDC_RUN); },
                                                 [&] { return shows(7); });
        const double runTime = Now() - t0;
        const int ran = doc.m_dataPane->Rows().RowCount();
        const double runPeak = ProcessMegabytes("VmHWM");
        // Run again and left two seconds later, while its rows come: the run is stopped.
        Click(*doc.m_criteriaPane, CCriteriaDlg::IDC_RUN);
        QElapsedTimer running;
        running.start();
        bench::LongestStallOf({}, [&] { return running.elapsed() >= 2000; });
        const bool stopped = doc.m_dataPane->IsRunning();
        const qint64 stop = bench::LongestStallOf([&] { Click(*doc.m_buttonPane, kKeyCreditCheckButton); },
                                                  [&] { return shows(4); });
        qint64 back = bench::LongestStallOf([&] { Click(*doc.m_buttonPane, kAdvancedSearchButton); },
                                            [&] { return shows(7); });
        // Left and chosen again, in turns with the shell printing the same rows.
        qint64 leave = 0;
        Times load;
        double before = 0;
        double after = 0;
        for (int turn = 0; turn < runs; ++turn) {
            if (turn % 2 == 0) {
                shellPrint();
            }
            leave = std::max(leave,
                             bench::LongestStallOf([&] { Click(*doc.m_buttonPane, kKeyCreditCheckButton); },
                                                   [&] { return shows(4); }));
            // The rows left go on a background thread: the memory is measured once they have gone.
            QCoreApplication::processEvents();
            platform::WaitForBackgroundDestruction();
            before = ProcessMegabytes("VmRSS");
            t0 = Now();
            back =
                std::max(back, bench::LongestStallOf([&] { Click(*doc.m_buttonPane, kAdvancedSearchButton); },
                                                     [&] { return shows(7); }));
            load.runs.push_back(Now() - t0);
            QCoreApplication::processEvents();
            platform::WaitForBackgroundDestruction();
            after = ProcessMegabytes("VmRSS");
            if (turn % 2 == 1) {
                shellPrint();
            }
        }
        const size_t rows = static_cast<size_t>(doc.m_dataPane->Rows().RowCount());
        const size_t bytes = doc.m_dataPane->Rows().Store().ByteCount();
        std::printf("%-28s %8d rows run  run %7.3f s  longest stall: choosing the report %lld ms, running it "
                    "%lld ms, leaving it %lld ms, leaving it while it runs %lld ms%s\n",
                    "7 in the report window", ran, runTime, static_cast<long long>(choose),
                    static_cast<long long>(run), static_cast<long long>(leave), static_cast<long long>(stop),
                    stopped ? "" : " (the run had ended)");
        std::printf("%-28s %8zu rows shown on coming back  %7.3f s (spread %4.1f %%, longest stall %lld ms)  "
                    "%s printing them %7.3f s (spread %4.1f %%)  ratio %5.2f (worst turn %5.2f)\n",
                    "", rows, load.Median(), load.Spread(), static_cast<long long>(back), shellName,
                    shell.Median(), shell.Spread(), load.Median() / shell.Median(), WorstRatio(load, shell));
        const double peak = ProcessMegabytes("VmHWM");
        std::printf("%-28s rows %7.1f MB (%zu bytes a row)  program %7.1f MB (%+.1f MB for the rows, peak "
                    "%7.1f MB, %.2f times the rows; %7.1f MB after the run)  %s peak %7.1f MB\n",
                    "", static_cast<double>(bytes) / 1048576.0, rows > 0 ? bytes / rows : 0, after,
                    after - before, peak, peak * 1048576.0 / static_cast<double>(std::max<size_t>(bytes, 1)),
                    runPeak, shellName, shellMemory);
        std::printf("%s window longest stall %lld ms (idle window %lld ms)\n", benchName,
                    static_cast<long long>(std::max({choose, run, leave, stop, back})),
                    static_cast<long long>(idle));
        std::fflush(stdout);
        app.ExitInstance();
    }
    std::filesystem::remove_all(base);
}

} // namespace bench
