// bench_reports [ROWS] [FOLDER] [RUNS]: generates a database of ROWS extended-audit rows
// (default 1 000 000: 200 machines in 10 locations, 5000 keys, a year of operations), runs each
// of the seven reports on it and, in the same run, the sqlite3 shell on the same queries (their
// values written in) over the same file, its output thrown away. Prints one line per report with
// both times and their ratio; with RUNS (default 1) each side runs that many times, shell and
// report in turn, and the best time of each counts (on a busy machine the best is the least
// disturbed). Last, the report window on the database, driven through its buttons as the user
// does: the advanced search of the whole year is chosen, run, left for another report and chosen
// again (its stored result shown), while a 5 ms timer ticks on the window's thread; the longest
// gap between two ticks at each step is how long the window stopped answering (beside the longest
// gap of the idle window, which a loaded machine makes by itself). Beside it, the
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
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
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
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            seconds = Now() - t0;
            megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
        }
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
void BenchWindow(const std::string& folder, const std::string& path, const CriteriaBlock& criteria) {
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
    double shell = 0;
    double shellMemory = 0;
    ShellPrint(path, AdvancedSearchSql(criteria, BoundsOf(criteria)), folder, shell, shellMemory);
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
        const qint64 leave = bench::LongestStallOf([&] { Click(*doc.m_buttonPane, kKeyCreditCheckButton); },
                                                   [&] { return shows(4); });
        // The rows left go on a background thread: the memory is measured once they have gone.
        QCoreApplication::processEvents();
        platform::WaitForBackgroundDestruction();
        const double before = ProcessMegabytes("VmRSS");
        t0 = Now();
        const qint64 back = bench::LongestStallOf([&] { Click(*doc.m_buttonPane, kAdvancedSearchButton); },
                                                  [&] { return shows(7); });
        const double load = Now() - t0;
        QCoreApplication::processEvents();
        platform::WaitForBackgroundDestruction();
        const double after = ProcessMegabytes("VmRSS");
        const size_t rows = static_cast<size_t>(doc.m_dataPane->Rows().RowCount());
        const size_t bytes = doc.m_dataPane->Rows().Store().ByteCount();
        std::printf("%-28s %8d rows run  run %7.3f s  longest stall: choosing the report %lld ms, running it "
                    "%lld ms, leaving it %lld ms\n",
                    "7 in the report window", ran, runTime, static_cast<long long>(choose),
                    static_cast<long long>(run), static_cast<long long>(leave));
        std::printf("%-28s %8zu rows shown on coming back  %7.3f s (longest stall %lld ms)  sqlite3 "
                    "printing them %7.3f s  ratio %5.2f\n",
                    "", rows, load, static_cast<long long>(back), shell, load / shell);
        std::printf("%-28s rows %7.1f MB (%zu bytes a row)  program %7.1f MB (%+.1f MB for the rows, peak "
                    "%7.1f MB)  sqlite3 peak %7.1f MB\n",
                    "", static_cast<double>(bytes) / 1048576.0, rows > 0 ? bytes / rows : 0, after,
                    after - before, ProcessMegabytes("VmHWM"), shellMemory);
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
        "and their ratio; each side runs RUNS times, shell and report in turn, and the best time of "
        "each counts. Last, the report window driven through its buttons: the advanced search of the "
        "year chosen, run, left and chosen again, with the longest time the window stopped answering "
        "at each step, the time and memory of the stored rows shown again beside the shell's printing "
        "the same rows.\n"
        "Exit status: 0 when the reports ran, 1 when the database cannot be made, 2 for a wrong "
        "command line.",
        "bench_reports"};
    long long rows = 1000000LL;
    std::string folderArgument;
    int runs = 1;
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
    std::filesystem::remove(path);
    double t0 = Now();
    if (!Generate(path, rows)) {
        std::fprintf(stderr, "generating the database failed\n");
        return 1;
    }
    std::printf("generated %lld rows in %.2f s; best of %d run(s)\n", rows, Now() - t0, runs);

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
    for (const Bench& b : benches) {
        double shell = 0;
        double ours = 0;
        size_t out = 0;
        for (int run = 0; run < runs; ++run) {
            // Both read the same file with a warm cache: the shell first.
            const double s = Shell(path, b.queries, folder);
            t0 = Now();
            out = b.run();
            const double o = Now() - t0;
            shell = run == 0 ? s : std::min(shell, s);
            ours = run == 0 ? o : std::min(ours, o);
        }
        std::printf("%-28s %8zu rows out  report %7.3f s  sqlite3 %7.3f s  ratio %5.2f\n", b.name, out, ours,
                    shell, ours / shell);
        std::fflush(stdout);
    }
    BenchWindow(folder, path, year);
    if (removeFolder) {
        std::filesystem::remove_all(folder);
    }
    return 0;
}
