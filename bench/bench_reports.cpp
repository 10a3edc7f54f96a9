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

constexpr int kMachines = 200;
constexpr int kLocations = 10;
constexpr int kKeys = 5000;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The times of one side over the runs: the median, and the spread as the largest less the
// smallest time in percent of the median.
struct Times {
    std::vector<double> runs;

    double Median() const {
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double Spread() const {
        if (runs.empty() || Median() <= 0) {
            return 0;
        }
        const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
        return (*high - *low) / Median() * 100.0;
    }
};

// The largest ratio of one turn's times.
double WorstRatio(const Times& ours, const Times& theirs) {
    double worst = 0;
    for (size_t i = 0; i < ours.runs.size() && i < theirs.runs.size(); ++i) {
        worst = std::max(worst, ours.runs[i] / theirs.runs[i]);
    }
    return worst;
}

// The rows a database generated into folder holds, as noted beside it; 0 when none is noted.
long long GeneratedRows(const std::string& marker) {
    std::ifstream in(marker);
    long long rows = 0;
    return in >> rows ? rows : 0;
}

bool Generate(const std::string& path, long long rows) {
    {
        CAuditDatabase db(path);
        if (!db.CreateIfMissing()) {
            return false;
        }
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            return false;
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(QStringLiteral("INSERT INTO Locazioni VALUES (?, ?, 'bench', 0, 2147483647)"));
        for (int m = 0; m < kMachines; ++m) {
            q.addBindValue(QString::asprintf("L%02d", m % kLocations));
            q.addBindValue(QString::asprintf("M%03d", m));
            ok = ok && q.exec();
        }
        q.prepare(
            QStringLiteral("INSERT INTO Audit VALUES (?, 'X', ?, '080101', '1200', ?, ?, ?, ?, ?, ?, ?)"));
        const long long start = 1199145600LL; // 2008-01-01 on the device clock
        const long long span = 366LL * 86400;
        // Types: mostly sales, some loads, refunds and others.
        const int types[] = {1, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1};
        std::vector<int> keyValue(kKeys + 1, 10000);
        unsigned seed = 12345;
        for (long long i = 0; i < rows && ok; ++i) {
            seed = seed * 1103515245u + 12345u;
            const int type = types[(seed >> 8) % 16];
            const int user =
                type == 1 && (seed >> 4) % 3 == 0 ? 0 : static_cast<int>((seed >> 12) % kKeys) + 1;
            const int value = 50 + static_cast<int>((seed >> 3) % 150);
            int& key = keyValue[user];
            key += type == 6 || type == 7 || type == 8 || type == 10 ? value : -value;
            if ((seed >> 20) % 97 == 0) {
                key += 5; // an anomaly now and then
            }
            q.addBindValue(QString::asprintf("M%03d", static_cast<int>((seed >> 16) % kMachines)));
            q.addBindValue(static_cast<int>(i / 1000));
            q.addBindValue(start + i * span / rows);
            q.addBindValue(type);
            q.addBindValue(value);
            q.addBindValue(static_cast<int>((seed >> 7) % 100));
            q.addBindValue(user);
            q.addBindValue(user == 0 ? 0 : key);
            q.addBindValue(i);
            ok = q.exec();
            if (!ok) {
                std::fprintf(stderr, "%s\n", q.lastError().text().toStdString().c_str());
            }
        }
        q.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

// The query with its values written in, for the shell.
std::string Literal(const ReportSql& sql) {
    QString text;
    size_t p = 0;
    for (QChar c : sql.text) {
        if (c == QLatin1Char('?') && p < sql.params.size()) {
            const QVariant& v = sql.params[p++];
            if (v.typeId() == QMetaType::QString) {
                text += QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
                        QLatin1Char('\'');
            } else {
                text += v.toString();
            }
        } else {
            text += c;
        }
    }
    return text.toStdString();
}

// Runs a list report, counting the lines it makes as they come.
size_t Count(bool (*run)(CAuditDatabase&, const CriteriaBlock&, const ReportLineSink&), CAuditDatabase& db,
             const CriteriaBlock& criteria) {
    size_t lines = 0;
    run(db, criteria, [&lines](ResultLine&&) { ++lines; });
    return lines;
}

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

// The shell printing the rows of a query into /dev/null: its time and its peak memory (MB).
void ShellPrint(const std::string& path, const ReportSql& query, const std::string& folder, double& seconds,
                double& megabytes) {
    const std::string script = folder + "/print.sql";
    if (std::FILE* f = std::fopen(script.c_str(), "w")) {
        std::fprintf(f, "%s;\n", Literal(query).c_str());
        std::fclose(f);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string batch = "-batch";
    std::string database = path;
    char* argv[] = {const_cast<char*>("sqlite3"), batch.data(), database.data(), nullptr};
    const double t0 = Now();
    pid_t pid = 0;
    seconds = 0;
    megabytes = 0;
    if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ) == 0) {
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
double ProcessMegabytes(const char* field) {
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

constexpr int kKeyCreditCheckButton = 1003;
constexpr int kAdvancedSearchButton = 1006;

// Clicks a button of a pane as the user does.
void Click(platform::ui::FormView& pane, int id) {
    if (auto* button = pane.Item<QPushButton>(id)) {
        button->click();
    }
}

// The advanced search of the year in the report window, as the user reaches it: the program opens
// a window on the database, the user chooses the report with its button, sets the period, runs
// it, chooses another report and comes back to the stored result. Prints the longest time the
// window did not answer at each step, the time until the stored rows show, the memory they take,
// and the sqlite3 shell printing the same rows.
void BenchWindow(const std::string& folder, const std::string& path, const CriteriaBlock& criteria,
                 int runs) {
    // A working folder of the program whose main database is the generated one.
    const std::string base = folder + "/window";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "/data");
    std::filesystem::create_directories(base + "/Init");
    for (const char* name : {"Morvello.lng", "morvello_en.msg", "morvello_it.msg"}) {
        std::filesystem::copy_file(std::string(SUITE_DATA_DIR) + "/morvello/" + name, base + "/data/" + name);
    }
    platform::WriteFileAtomic(base + "/Morvelo.ini", "[Config]\r\nLanguage=1\r\n");
    std::error_code linked;
    std::filesystem::create_hard_link(path, base + "/AuditEstesa.mdb", linked);
    if (linked) {
        std::filesystem::copy_file(path, base + "/AuditEstesa.mdb");
    }
    // The reports above ran outside the program: what they left with the C library is given back,
    // and the peak counts from here, so that the memory figures are the program's alone.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    Times shell;
    double shellMemory = 0;
    auto shellPrint = [&] {
        double seconds = 0;
        ShellPrint(path, AdvancedSearchSql(criteria, BoundsOf(criteria)), folder, seconds, shellMemory);
        shell.runs.push_back(seconds);
    };
    {
        platform::ui::ScriptedMessageBoxes boxes;
        platform::ui::ScriptedFileDialogs files;
        platform::ui::PdfPrintService pdf(QString::fromStdString(base + "/pdf"));
        CMorvelloApp app(base, CMorvelloApp::Services{&boxes, &files, &pdf});
        if (!app.InitInstance() || !app.OpenWindow("Bench", true, {})) {
            std::fprintf(stderr, "the report window did not open\n");
            return;
        }
        CMorvelloDoc& doc = *app.Documents().at(0);
        // The window doing nothing for two seconds: the gaps a loaded machine makes by itself.
        QElapsedTimer idleClock;
        idleClock.start();
        const qint64 idle = bench::LongestStallOf({}, [&] { return idleClock.elapsed() >= 2000; });
        auto shows = [&doc](int report) {
            return doc.m_dataPane->Report() == report && !doc.m_dataPane->IsRunning();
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
        // Left and chosen again, in turns with the shell printing the same rows.
        qint64 leave = 0;
        qint64 back = 0;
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
                    "%lld ms, leaving it %lld ms\n",
                    "7 in the report window", ran, runTime, static_cast<long long>(choose),
                    static_cast<long long>(run), static_cast<long long>(leave));
        std::printf("%-28s %8zu rows shown on coming back  %7.3f s (spread %4.1f %%, longest stall %lld ms)  "
                    "sqlite3 printing them %7.3f s (spread %4.1f %%)  ratio %5.2f (worst turn %5.2f)\n",
                    "", rows, load.Median(), load.Spread(), static_cast<long long>(back), shell.Median(),
                    shell.Spread(), load.Median() / shell.Median(), WorstRatio(load, shell));
        const double peak = ProcessMegabytes("VmHWM");
        std::printf("%-28s rows %7.1f MB (%zu bytes a row)  program %7.1f MB (%+.1f MB for the rows, peak "
                    "%7.1f MB, %.2f times the rows; %7.1f MB after the run)  sqlite3 peak %7.1f MB\n",
                    "", static_cast<double>(bytes) / 1048576.0, rows > 0 ? bytes / rows : 0, after,
                    after - before, peak, peak * 1048576.0 / static_cast<double>(std::max<size_t>(bytes, 1)),
                    runPeak, shellMemory);
        std::printf("bench_reports window longest stall %lld ms (idle window %lld ms)\n",
                    static_cast<long long>(std::max({choose, run, leave, back})),
                    static_cast<long long>(idle));
        std::fflush(stdout);
        app.ExitInstance();
    }
    std::filesystem::remove_all(base);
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
    BenchWindow(folder, path, year, runs);
    if (removeFolder) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
