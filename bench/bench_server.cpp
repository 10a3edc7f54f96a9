// bench_server [ROWS] [FOLDER] [RUNS] [--import-rows N] [--address ADDRESS] [--window-only]: Morvello on a
// PostgreSQL server of this machine, each figure beside psql doing the same in the same run. The
// server is a throwaway one started by scripts/pg-test-server (and stopped at the end), unless
// --address names a database of a running server on which databases may be made.
// First the import: N extended-audit records (default 200 000, reads of 1000) imported from an
// audit file into a server database, beside psql's \copy of the same rows as CSV into a database
// of the same schema; both rates and their ratio. Then the reports: a database of ROWS rows
// (default 1 000 000, bench_reports's year of operations; a FOLDER that holds one generated with
// the same ROWS uses it again) moved onto the server by the move of auditmove (its rate told; a
// running server's database of an earlier run with as many rows is used again), and
// each of the seven reports run on it beside psql running the same queries (their values written
// in, the rows printed into /dev/null). Each side runs RUNS times (default 5), in turns, and each
// line gives both medians, their spread, the ratio of the medians and the worst ratio of one turn.
// Last, the report window on the server database, driven through its buttons as bench_reports
// drives it on the file: the longest time it stopped answering while the advanced search of the
// year runs on the server and its rows are shown, beside psql printing the same rows.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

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
#include "tests/morvello/AuditGenerator.h"
#include "tools/CommandLine.h"
#include "tools/auditmove/DatabaseMove.h"

using namespace bench;
using namespace morvello;

namespace {

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// psql on a database with the arguments given, its output thrown away: false when it failed.
bool Psql(const std::string& address, const std::string& arguments) {
    const std::string command =
        "psql -X -q -v ON_ERROR_STOP=1 -d " + Quoted(address) + " " + arguments + " > /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "psql failed: %s\n", command.c_str());
        return false;
    }
    return true;
}

// The address of another database of the server of address (a URI).
std::string DatabaseAddress(const std::string& address, const std::string& database) {
    const size_t query = address.find('?');
    const std::string base = address.substr(0, query);
    const size_t slash = base.rfind('/');
    const std::string rest = query == std::string::npos ? std::string() : address.substr(query);
    return (slash != std::string::npos && slash > base.find("://") + 2 ? base.substr(0, slash) : base) + "/" +
           database + rest;
}

bool NewDatabase(const std::string& admin, const std::string& name) {
    return Psql(admin,
                "-c 'DROP DATABASE IF EXISTS " + name + " WITH (FORCE)' -c 'CREATE DATABASE " + name + "'");
}

// The throwaway server of the script, stopped when the object goes.
class ThrowawayServer {
public:
    ThrowawayServer() : m_dir("/tmp/bench-pg-" + std::to_string(::getpid())) {
        m_started = std::system((Script() + " start " + Quoted(m_dir)).c_str()) == 0;
    }
    ~ThrowawayServer() {
        if (std::system((Script() + " stop " + Quoted(m_dir)).c_str()) != 0) {
            std::fprintf(stderr, "the server in %s could not be stopped\n", m_dir.c_str());
        }
    }
    ThrowawayServer(const ThrowawayServer&) = delete;
    ThrowawayServer& operator=(const ThrowawayServer&) = delete;
    bool Started() const { return m_started; }
    std::string Address() const {
        std::ifstream in(m_dir + "/port");
        int port = 0;
        in >> port;
        std::string host;
        for (const char c : m_dir) {
            host += c == '/' ? std::string("%2F") : std::string(1, c);
        }
        return "postgresql://suite@" + host + ":" + std::to_string(port) + "/postgres";
    }

private:
    static std::string Script() { return std::string(SUITE_SOURCE_DIR) + "/scripts/pg-test-server"; }
    std::string m_dir;
    bool m_started = false;
};

void PrintRatio(const char* name, size_t out, const Times& ours, const Times& theirs, double& worst) {
    const double turnWorst = WorstRatio(ours, theirs);
    worst = std::max(worst, turnWorst);
    std::printf("%-28s %8zu rows out  report %7.3f s (spread %4.1f %%)  psql %7.3f s (spread %4.1f %%)  "
                "ratio %5.2f (worst turn %5.2f)\n",
                name, out, ours.Median(), ours.Spread(), theirs.Median(), theirs.Spread(),
                ours.Median() / theirs.Median(), turnWorst);
    std::fflush(stdout);
}

// The import beside psql's \copy of the same rows: false when either failed.
bool BenchImport(const std::string& admin, const std::string& folder, long long events, int runs) {
    const int perRead = 1000;
    const int reads = static_cast<int>(std::max<long long>(1, events / perRead));
    const std::string auditPath = folder + "/import.txt";
    const std::string csvPath = folder + "/import.csv";
    const long long rows = morvello_test::GenerateAuditFile(auditPath, reads, perRead, csvPath);
    if (rows < 0) {
        std::fprintf(stderr, "cannot write %s\n", auditPath.c_str());
        return false;
    }
    const std::string importDb = DatabaseAddress(admin, "bench_import");
    const std::string copyDb = DatabaseAddress(admin, "bench_copy");
    Times import;
    Times copy;
    for (int run = 0; run < runs; ++run) {
        // Both into new databases of the program's tables.
        if (!NewDatabase(admin, "bench_import") || !NewDatabase(admin, "bench_copy")) {
            return false;
        }
        for (const std::string& address : {importDb, copyDb}) {
            CAuditDatabase made(address);
            if (!made.CreateIfMissing()) {
                std::fprintf(stderr, "%s\n", made.GetLastError().text.c_str());
                return false;
            }
        }
        auto ours = [&] {
            CAuditDatabase db(importDb);
            int stored = 0;
            const double t0 = Now();
            const int result = db.ImportAuditFile(auditPath, stored);
            import.runs.push_back(Now() - t0);
            if (result != ImportResult::kSuccess || stored != rows) {
                std::fprintf(stderr, "import failed: %d, %d rows: %s\n", result, stored,
                             db.GetLastError().text.c_str());
                return false;
            }
            return true;
        };
        auto theirs = [&] {
            const double t0 = Now();
            const bool ok =
                Psql(copyDb, "-c " + Quoted("\\copy audit FROM " + Quoted(csvPath) + " WITH (FORMAT csv)"));
            copy.runs.push_back(Now() - t0);
            return ok;
        };
        if (run % 2 == 0 ? !(theirs() && ours()) : !(ours() && theirs())) {
            return false;
        }
    }
    const double ourRate = static_cast<double>(rows) / import.Median();
    const double theirRate = static_cast<double>(rows) / copy.Median();
    double worst = 1e9;
    for (size_t i = 0; i < import.runs.size(); ++i) {
        worst = std::min(worst, copy.runs[i] / import.runs[i]);
    }
    std::printf(
        "import into the server      %8lld rows  %9.0f rows/s (spread %4.1f %%)  psql \\copy %9.0f rows/s "
        "(spread %4.1f %%)  ratio %5.2f (worst turn %5.2f)\n",
        rows, ourRate, import.Spread(), theirRate, copy.Spread(), ourRate / theirRate, worst);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Morvello on a PostgreSQL server of this machine, beside psql in the same run: the import "
                 "of IMPORT_ROWS records beside psql's \\copy of the same rows, the move of a generated "
                 "database of ROWS rows onto the server, and the seven reports on it beside psql running the "
                 "same queries, and the report window on it (the longest time it stops answering while a "
                 "report runs). "
                 "Each side runs RUNS times, in turns; each line gives both medians, their "
                 "spread, the ratio of the medians and the worst ratio of one turn. The server is started by "
                 "scripts/pg-test-server and stopped at the end, unless --address names a database of a "
                 "running server on which databases may be made (bench_import, bench_copy, bench_reports).\n"
                 "Exit status: 0 when everything ran, 1 when something failed, 2 for a wrong command line.",
                 "bench_server"};
    long long rows = 1000000LL;
    long long importRows = 200000LL;
    std::string folderArgument;
    std::string address;
    int runs = 5;
    app.add_option("ROWS", rows, "rows of the generated database of the reports")
        ->check(CLI::Range(1LL, 1000000000LL))
        ->capture_default_str();
    app.add_option("FOLDER", folderArgument,
                   "where the generated database goes (kept); none or an empty one: a temporary folder");
    app.add_option("RUNS", runs, "runs of each side")->check(CLI::Range(1, 1000))->capture_default_str();
    app.add_option("--import-rows", importRows, "records of the import")
        ->check(CLI::Range(1000LL, 100000000LL))
        ->capture_default_str();
    app.add_option("--address", address, "a running server's database (postgresql://...)");
    bool windowOnly = false;
    app.add_flag("--window-only", windowOnly, "the report window's figures alone (no import, no reports)");
    if (const int status = tools::ParseCommandLine(app, argc, argv); status >= 0) {
        return status;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The server's notices (a database dropped that was not there) are no figures.
    qputenv("PGOPTIONS", "-c client_min_messages=warning");
    QApplication qapp(argc, argv);
    std::string folder = folderArgument;
    bool removeFolder = false;
    if (folder.empty()) {
        std::string templ = (std::filesystem::temp_directory_path() / "bench-server-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = templ;
        removeFolder = true;
    }
    std::filesystem::create_directories(folder);
    std::unique_ptr<ThrowawayServer> server;
    if (address.empty()) {
        server = std::make_unique<ThrowawayServer>();
        if (!server->Started()) {
            std::fprintf(stderr, "the server could not be started\n");
            return 1;
        }
        address = server->Address();
    }
    int status = 0;
    if (!windowOnly && !BenchImport(address, folder, importRows, runs)) {
        status = 1;
    }

    // The reports' database: generated as a file, moved onto the server.
    const std::string path = folder + "/AuditEstesa.mdb";
    const std::string marker = folder + "/AuditEstesa.rows";
    if (!(GeneratedRows(marker) == rows && std::filesystem::exists(path))) {
        std::filesystem::remove(marker);
        std::filesystem::remove(path);
        const double t0 = Now();
        if (!Generate(path, rows)) {
            std::fprintf(stderr, "generating the database failed\n");
            return 1;
        }
        if (!removeFolder) {
            std::ofstream(marker) << rows << "\n";
        }
        std::printf("generated %lld rows in %.2f s\n", rows, Now() - t0);
    }
    const std::string reportsDb = DatabaseAddress(address, "bench_reports");
    double t0 = Now();
    // A running server's database that holds the rows from an earlier run is used again.
    const bool kept = server == nullptr && !removeFolder && CAuditDatabase(reportsDb).GetRowCount() == rows;
    if (kept) {
        std::printf("the server's database bench_reports holds the %lld rows already\n", rows);
    } else {
        if (!NewDatabase(address, "bench_reports")) {
            return 1;
        }
        const auditmove::MoveResult moved = auditmove::MoveToServer({{path, {}}}, reportsDb);
        if (!moved.ok) {
            std::fprintf(stderr, "the move failed: %s\n", moved.error.c_str());
            return 1;
        }
        const double moveTime = Now() - t0;
        std::printf("moved %lld rows onto the server in %.2f s (%.0f rows/s, every table checked)\n", rows,
                    moveTime, static_cast<double>(rows) / moveTime);
        Psql(reportsDb, "-c ANALYZE");
    }

    CriteriaBlock year = DefaultCriteria(0);
    year.time1 = static_cast<int>(LocalDayStartTime(2008, 1, 1));
    year.time2 = static_cast<int>(LocalDayEndTime(2008, 12, 31));
    CriteriaBlock located = year;
    located.useLocation = 1;
    located.location = "L03";
    const ReportBounds bounds = BoundsOf(year);
    CriteriaBlock key = year;
    key.useUserCode = 1;
    key.userCode = "1234";
    CriteriaBlock check = DefaultCriteria(0);
    check.badCreditGrow = 0;
    std::array<double, kSelections> lives;
    lives.fill(1.0);
    CAuditDatabase db(reportsDb);
    struct Bench {
        const char* name;
        std::function<size_t()> run;
        ReportSql query;
    } const benches[] = {
        {"1 residual key credit", [&] { return Count(RunResidueKeyReport, db, located); },
         ResidueKeySql(located, bounds)},
        {"2 last operations per key", [&] { return Count(RunLastKeyOperationReport, db, key); },
         LastKeyOperationSql(key, bounds)},
        {"3 product rotation index",
         [&] { return static_cast<size_t>(RunProdRotIxReport(db, located, lives).has_value()); },
         ProdRotIxSql(located, bounds)},
        {"4 key credit check", [&] { return Count(RunKeyCreditCheckReport, db, check); },
         KeyCreditCheckSql(check)},
        {"5 product consumption",
         [&] { return static_cast<size_t>(RunConsProductReport(db, located).has_value()); },
         ConsProductSql(located, bounds)},
        {"6 cash sales", [&] { return Count(RunCashVendReport, db, year); }, CashVendSql(year, bounds)},
        {"7 advanced search", [&] { return Count(RunAdvancedSearchReport, db, year); },
         AdvancedSearchSql(year, bounds)},
    };
    double worst = 0;
    for (const Bench& b : benches) {
        if (windowOnly) {
            break;
        }
        const std::string script = folder + "/query.sql";
        std::ofstream(script) << Literal(b.query) << ";\n";
        Times psql;
        Times ours;
        size_t out = 0;
        for (int run = 0; run < runs; ++run) {
            auto report = [&] {
                t0 = Now();
                out = b.run();
                ours.runs.push_back(Now() - t0);
            };
            if (run % 2 == 1) {
                report();
            }
            t0 = Now();
            if (!Psql(reportsDb, "-A -t -f " + Quoted(script))) {
                status = 1;
            }
            psql.runs.push_back(Now() - t0);
            if (run % 2 == 0) {
                report();
            }
        }
        PrintRatio(b.name, out, ours, psql, worst);
    }
    if (!windowOnly) {
        std::printf("bench_server %lld rows worst turn ratio %.2f\n", rows, worst);
    }
    BenchWindow(folder, reportsDb, true, year, runs, {"psql", "-X", "-q", "-A", "-t", "-d", reportsDb},
                "psql", "bench_server");
    if (removeFolder) {
        std::filesystem::remove_all(folder);
    }
    return status;
}
