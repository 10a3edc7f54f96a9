// The same audit files in a database file and in a database on a PostgreSQL server (the tests'
// throwaway server): every report, chart, export, location list, archive, history and import after
// an archive gives the same on both.
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sstream>
#include <thread>

#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/database/ServerHistory.h"
#include "morvello/reports/AdvancedSearchReport.h"
#include "morvello/reports/CashVendReport.h"
#include "morvello/reports/ConsProductReport.h"
#include "morvello/reports/KeyCreditCheckReport.h"
#include "morvello/reports/LastKeyOperationReport.h"
#include "morvello/reports/ProdRotIxReport.h"
#include "morvello/reports/ResidueKeyReport.h"
#include "tests/morvello/TestDatabase.h"
#include "tests/morvello/TestServer.h"
#include "tools/morvellodemo/DemoAudit.h"

namespace fs = std::filesystem;
using namespace morvello;

namespace {

constexpr int kMonthStart = 1793491200; // 01/11/2026 00:00 UTC
constexpr int kMonthEnd = 1796083199;   // 30/11/2026 23:59:59 UTC

std::vector<std::string> DemoFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(std::string(SUITE_DATA_DIR) + "/morvello-demo")) {
        files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every file into the database: the rows stored in all.
int ImportAll(CAuditDatabase& db, const std::vector<std::string>& files) {
    int total = 0;
    for (const std::string& file : files) {
        int rows = 0;
        EXPECT_EQ(db.ImportAuditFile(file, rows), ImportResult::kSuccess) << file << " into " << db.GetPath();
        total += rows;
    }
    return total;
}

std::string Text(const std::optional<std::vector<ResultLine>>& lines) {
    if (!lines) {
        return "failed";
    }
    std::ostringstream out;
    for (const ResultLine& line : *lines) {
        for (const std::string& field : line) {
            out << field << '\t';
        }
        out << '\n';
    }
    return out.str();
}

template <size_t N> std::string Text(const std::optional<std::array<double, N>>& values) {
    if (!values) {
        return "failed";
    }
    std::ostringstream out;
    for (double v : *values) {
        out << v << ' ';
    }
    return out.str();
}

// Every report and chart of the criteria, as texts.
std::vector<std::string> AllReports(CAuditDatabase& db, const CriteriaBlock& c) {
    std::array<double, kSelections> life;
    for (int i = 0; i < kSelections; ++i) {
        life[static_cast<size_t>(i)] = 0.5 + i % 7;
    }
    return {Text(RunResidueKeyReport(db, c)),      Text(RunLastKeyOperationReport(db, c)),
            Text(RunProdRotIxReport(db, c, life)), Text(RunKeyCreditCheckReport(db, c)),
            Text(RunConsProductReport(db, c)),     Text(RunCashVendReport(db, c)),
            Text(RunAdvancedSearchReport(db, c))};
}

// The criteria the reports are compared under: the whole month and parts of it, a location, a
// machine, a range of keys, a product and a type of operation.
std::vector<CriteriaBlock> CriteriaCases() {
    CriteriaBlock month;
    month.time1 = kMonthStart;
    month.time2 = kMonthEnd;
    month.badCreditGrow = 0;
    std::vector<CriteriaBlock> cases;
    CriteriaBlock located = month;
    located.useLocation = 1;
    located.location = "centro"; // texts compare without regard to case on both engines
    cases.push_back(located);
    CriteriaBlock machine = month;
    machine.useMachine = 1;
    machine.machine = "1003";
    machine.time2 = kMonthStart + 10 * 86400;
    cases.push_back(machine);
    CriteriaBlock keys = month;
    keys.useLocation = 1;
    keys.location = "STAZIONE";
    keys.useUserCode = 1;
    keys.userCode = "1";
    keys.lastUserCode = "40";
    keys.useProduct = 1;
    keys.product = "12";
    cases.push_back(keys);
    CriteriaBlock type = month;
    type.useOperType = 1;
    type.operType = 2;
    type.badCreditGrow = 1;
    cases.push_back(type);
    return cases;
}

// The first line where two texts differ, with its number, or empty when they are the same.
std::string FirstDifference(const std::string& got, const std::string& expected) {
    if (got == expected) {
        return {};
    }
    std::istringstream a(got);
    std::istringstream b(expected);
    std::string la;
    std::string lb;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreB = static_cast<bool>(std::getline(b, lb));
        if (!moreA && !moreB) {
            return "the same lines, other bytes at the end";
        }
        if (moreA != moreB || la != lb) {
            return "line " + std::to_string(line) + ": got \"" + (moreA ? la : "(none)") + "\", expected \"" +
                   (moreB ? lb : "(none)") + "\"";
        }
    }
}

// Both databases give the same for every report under every criteria case.
void ExpectSameReports(CAuditDatabase& file, CAuditDatabase& server, const std::string& what) {
    int n = 0;
    for (const CriteriaBlock& c : CriteriaCases()) {
        const std::vector<std::string> expected = AllReports(file, c);
        const std::vector<std::string> got = AllReports(server, c);
        for (size_t report = 0; report < expected.size(); ++report) {
            EXPECT_NE(expected[report], "failed") << what << " case " << n << " report " << report + 1;
            EXPECT_EQ(FirstDifference(got[report], expected[report]), "")
                << what << " case " << n << " report " << report + 1;
        }
        ++n;
    }
}

std::string Exported(CAuditDatabase& db, const std::string& path) {
    EXPECT_TRUE(db.Export(path, '\t', true)) << db.GetLastError().text;
    return ReadFile(path);
}

std::string Locations(CAuditDatabase& db) {
    CLocationList list;
    EXPECT_TRUE(list.Load(db)) << db.GetLastError().text;
    std::ostringstream out;
    for (int i = 0; i < list.GetSize(); ++i) {
        const CLocation& location = *list.GetAt(i);
        out << location.GetName() << ':';
        for (int m = 0; m < location.GetCount(); ++m) {
            out << ' ' << location.GetMachine(m) << '/' << location.GetDescription(m) << '/'
                << location.GetStart(m) << '-' << location.GetEnd(m);
        }
        out << '\n';
    }
    return out.str();
}

struct Pair {
    ScratchFolder dir{"morvello-parity"};
    testserver::ScratchDatabase scratch;
    CAuditDatabase file{dir.File("AuditEstesa.mdb")};
    CAuditDatabase server{scratch.Uri()};

    // The demo's files and locations in both.
    void Fill() {
        ASSERT_TRUE(file.CreateIfMissing()) << file.GetLastError().text;
        ASSERT_TRUE(server.CreateIfMissing()) << server.GetLastError().text;
        const int fileRows = ImportAll(file, DemoFiles());
        EXPECT_EQ(ImportAll(server, DemoFiles()), fileRows);
        CLocationList list;
        morvellodemo::DemoLocations(list);
        ASSERT_TRUE(list.Save(file)) << file.GetLastError().text;
        ASSERT_TRUE(list.Save(server)) << server.GetLastError().text;
    }
};

} // namespace

// Reports, charts, the export and the locations alike on both engines.
TEST(ServerParity, ReportsExportAndLocations) {
    REQUIRE_TEST_SERVER();
    Pair pair;
    pair.Fill();
    ExpectSameReports(pair.file, pair.server, "main");
    const std::string exported = Exported(pair.file, pair.dir.File("file.txt"));
    EXPECT_GT(exported.size(), 100000u);
    EXPECT_EQ(FirstDifference(Exported(pair.server, pair.dir.File("server.txt")), exported), "");
    const std::string locations = Locations(pair.file);
    EXPECT_NE(locations, "");
    EXPECT_EQ(Locations(pair.server), locations);

    // Names the server's own comparison would sort otherwise: signs before and after the letters,
    // small and capital letters.
    CLocationList odd;
    odd.AddMachine("zeta", "M~1", "", 0, CAuditDatabase::kNoEnd);
    odd.AddMachine("~retro", "m_2", "", 0, CAuditDatabase::kNoEnd);
    odd.AddMachine("Alfa", "M13", "", 0, CAuditDatabase::kNoEnd);
    odd.AddMachine("Alfa", "m1", "", 0, CAuditDatabase::kNoEnd);
    odd.AddMachine("_sotto", "M2", "", 0, CAuditDatabase::kNoEnd);
    ASSERT_TRUE(odd.Save(pair.file));
    ASSERT_TRUE(odd.Save(pair.server));
    EXPECT_EQ(Locations(pair.server), Locations(pair.file));
}

// An archive into a new history, one that adds to it and one that overwrites it, each followed by
// the import of every file again: the main database, the history (in a window of its own) and the
// rows moved alike on both engines.
TEST(ServerParity, ArchiveHistoryAndImportAgain) {
    REQUIRE_TEST_SERVER();
    Pair pair;
    pair.Fill();
    const std::string fileHistory = pair.dir.File("Storico.mdb");
    const std::string serverHistory = HistoryAddress(pair.scratch.Uri(), "storico");
    struct Step {
        long limit;
        bool overwrite;
    } const steps[] = {
        {kMonthStart + 9 * 86400 + 43200, false}, // new, half a day cut
        {kMonthStart + 20 * 86400, false},        // added to it, after the files were imported again
        {kMonthStart + 5 * 86400, true},          // overwritten
    };
    int n = 0;
    for (const Step& step : steps) {
        const std::string what = "step " + std::to_string(n++);
        const int moved = pair.file.Archive(fileHistory, step.limit, step.overwrite);
        ASSERT_GT(moved, 0) << what << ": " << pair.file.GetLastError().text;
        EXPECT_EQ(pair.server.Archive("storico", step.limit, step.overwrite), moved)
            << what << ": " << pair.server.GetLastError().text;
        // The room the rows left is taken by the next rows the server stores, as its vacuum (run
        // by itself on a busy database) gives it back: the export keeps the order of the rows.
        testserver::Exec(pair.scratch.Name(), "VACUUM public.audit");
        ExpectSameReports(pair.file, pair.server, what + " main");
        CAuditDatabase fileWindow(fileHistory, CAuditDatabase::Access::ReadOnly);
        CAuditDatabase serverWindow(serverHistory, CAuditDatabase::Access::ReadOnly);
        ExpectSameReports(fileWindow, serverWindow, what + " history");
        EXPECT_EQ(FirstDifference(Exported(serverWindow, pair.dir.File("h-server.txt")),
                                  Exported(fileWindow, pair.dir.File("h-file.txt"))),
                  "")
            << what;
        // The files imported again: what the archive took is stored again in the main database.
        const int again = ImportAll(pair.file, DemoFiles());
        EXPECT_GT(again, 0) << what;
        EXPECT_EQ(ImportAll(pair.server, DemoFiles()), again) << what;
    }
    EXPECT_EQ(FirstDifference(Exported(pair.server, pair.dir.File("server.txt")),
                              Exported(pair.file, pair.dir.File("file.txt"))),
              "");
    // A history is never the main database itself, nor a name the server keeps for its own.
    EXPECT_EQ(pair.server.Archive("public", -1, false), ArchiveResult::kFailed);
    EXPECT_EQ(pair.server.GetLastError().kind, DatabaseErrorKind::SameAsMain);
    EXPECT_EQ(pair.server.Archive("pg_catalog", -1, false), ArchiveResult::kFailed);
    // A history's address names a schema of the same database, not of another.
    EXPECT_EQ(pair.server.Archive(HistoryAddress(testserver::Uri("postgres"), "storico"), -1, false),
              ArchiveResult::kFailed);
}

// An archive while other offices import into the same server database: every row ends in the
// main database or the history, once, whichever of them came first.
TEST(ServerParity, ArchiveWhileAnotherOfficeImports) {
    REQUIRE_TEST_SERVER();
    ScratchFolder dir("morvello-archive-import");
    testserver::ScratchDatabase scratch;
    CAuditDatabase reference(dir.File("AuditEstesa.mdb"));
    ASSERT_TRUE(reference.CreateIfMissing());
    const std::vector<std::string> files = DemoFiles();
    const int total = ImportAll(reference, files);
    {
        CAuditDatabase server(scratch.Uri());
        ASSERT_TRUE(server.CreateIfMissing());
        ImportAll(server, {files[0], files[1], files[2]});
    }
    int moved = 0;
    std::thread office([&] {
        CAuditDatabase other(scratch.Uri());
        ImportAll(other, {files[3], files[4], files[5]});
    });
    {
        CAuditDatabase server(scratch.Uri());
        for (int i = 0; i < 3; ++i) {
            const int m = server.Archive("storico", kMonthStart + (10 + 5 * i) * 86400, false);
            EXPECT_GE(m, 0) << server.GetLastError().text;
            moved += std::max(m, 0);
        }
    }
    office.join();
    const std::string columns =
        "\"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", \"Ora Lettura\", "
        "\"Ora Operazione\", \"Tipo\", \"Valore\", \"Selezione\", \"Utente\", "
        "\"Valore chiave\"";
    const auto counts = testserver::Rows(
        scratch.Name(), "SELECT (SELECT count(*) FROM public.audit), (SELECT count(*) FROM storico.audit), "
                        "(SELECT count(*) FROM (SELECT ROW(" +
                            columns + ")::text FROM public.audit INTERSECT SELECT ROW(" + columns +
                            ")::text FROM storico.audit) AS both_)");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(std::stoi(counts[0][0]) + std::stoi(counts[0][1]), total);
    EXPECT_EQ(std::stoi(counts[0][1]), moved);
    EXPECT_EQ(counts[0][2], "0");
}

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun RunMove(const ScratchFolder& folder, const std::string& arguments) {
    const std::string errors = folder.File("move-stderr.log");
    const std::string command = std::string(AUDITMOVE) + " " + arguments + " 2>'" + errors + "' </dev/null";
    ToolRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.out.append(buffer, n);
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(errors);
    return run;
}

long long ServerCount(const std::string& database, const std::string& table) {
    const auto rows = testserver::Rows(database, "SELECT count(*) FROM " + table);
    return rows.size() == 1 ? std::stoll(rows[0][0]) : -1;
}

} // namespace

// The demo database and a history of it moved onto the server: every table checked and told, the
// server's reports, export, locations and history those of the files, and the files' reads known
// as stored (importing them again adds nothing, as in the file).
TEST(ServerMove, MovesTheDatabaseAndItsHistoryAndTellsWhat) {
    REQUIRE_TEST_SERVER();
    ScratchFolder dir("morvello-move");
    testserver::ScratchDatabase scratch;
    CAuditDatabase file(dir.File("AuditEstesa.mdb"));
    ASSERT_TRUE(file.CreateIfMissing());
    const int imported = ImportAll(file, DemoFiles());
    CLocationList list;
    morvellodemo::DemoLocations(list);
    ASSERT_TRUE(list.Save(file));
    const int archived = file.Archive(dir.File("Storico 2026.mdb"), kMonthStart + 12 * 86400, false);
    ASSERT_GT(archived, 0) << file.GetLastError().text;

    const ToolRun run = RunMove(dir, "--history '" + dir.File("Storico 2026.mdb") + "' '" + file.GetPath() +
                                         "' '" + scratch.Uri() + "'");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.err, "");
    const std::string mainRows = std::to_string(imported - archived);
    EXPECT_NE(run.out.find("Audit\t" + mainRows + "\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Audit\t" + std::to_string(archived) + "\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\thistory storico_2026\n"), std::string::npos) << run.out;
    // The main tables' lines name the server and database they went to.
    EXPECT_NE(run.out.find("\t" + scratch.Uri() + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("moved " + std::to_string(imported) + " audit rows from 2 files,"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ServerCount(scratch.Name(), "public.audit"), imported - archived);
    EXPECT_EQ(ServerCount(scratch.Name(), "storico_2026.audit"), archived);

    CAuditDatabase server(scratch.Uri());
    ExpectSameReports(file, server, "moved main");
    EXPECT_EQ(FirstDifference(Exported(server, dir.File("server.txt")), Exported(file, dir.File("file.txt"))),
              "");
    EXPECT_EQ(Locations(server), Locations(file));
    CAuditDatabase fileHistory(dir.File("Storico 2026.mdb"), CAuditDatabase::Access::ReadOnly);
    CAuditDatabase serverHistory(HistoryAddress(scratch.Uri(), "storico_2026"),
                                 CAuditDatabase::Access::ReadOnly);
    ExpectSameReports(fileHistory, serverHistory, "moved history");
    EXPECT_EQ(ImportAll(server, DemoFiles()), ImportAll(file, DemoFiles()));

    // A second move into the database, which holds rows now, moves nothing.
    const ToolRun again = RunMove(dir, "'" + file.GetPath() + "' '" + scratch.Uri() + "'");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("holds rows already"), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find("nothing was moved"), again.err.rfind("nothing was moved")) << again.err;
    EXPECT_EQ(again.out, "");
}

// A row the server's tables cannot take (an older file's text longer than its column) leaves
// nothing moved: no rows, no history, and the reason.
TEST(ServerMove, AFailureMovesNothing) {
    REQUIRE_TEST_SERVER();
    ScratchFolder dir("morvello-move-fails");
    testserver::ScratchDatabase scratch;
    CAuditDatabase file(dir.File("AuditEstesa.mdb"));
    ASSERT_TRUE(file.CreateIfMissing());
    ImportAll(file, DemoFiles());
    const std::string old = dir.File("Vecchio.mdb");
    ExecSql(old, kPlainAuditTable);
    ExecSql(old, "CREATE TABLE Locazioni (Locazione, Macchina, Descrizione)");
    InsertAuditRow(old, {QStringLiteral("A machine code too long for its column"), QStringLiteral("L"), 1,
                         QStringLiteral("261101"), QStringLiteral("1200"), 1793491200, 1, 50, 3, 0, 0, 1});
    const ToolRun run =
        RunMove(dir, "--history '" + old + "=vecchio' '" + file.GetPath() + "' '" + scratch.Uri() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("auditmove: nothing was moved: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Vecchio.mdb"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ServerCount(scratch.Name(), "public.audit"), 0);
    EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT count(*) FROM information_schema.schemata WHERE "
                                               "schema_name = 'vecchio'"),
              (std::vector<std::vector<std::string>>{{"0"}}));
    // A history's name the server cannot take is refused before anything is read.
    const ToolRun named =
        RunMove(dir, "--history '" + old + "=pg_x' '" + file.GetPath() + "' '" + scratch.Uri() + "'");
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("\"pg_x\" cannot name a history: "), std::string::npos) << named.err;
}

// A report left running on the server (its window closed, another run started) stops when the
// program interrupts it: the server cancels its query, here one waiting for another office's lock.
TEST(ServerParity, AnInterruptedReportStops) {
    REQUIRE_TEST_SERVER();
    Pair pair;
    pair.Fill();
    PGconn* office = PQconnectdb(pair.scratch.Uri().c_str());
    ASSERT_EQ(PQstatus(office), CONNECTION_OK) << PQerrorMessage(office);
    PQclear(PQexec(office, "BEGIN"));
    PQclear(PQexec(office, "LOCK TABLE audit IN ACCESS EXCLUSIVE MODE"));
    std::optional<std::vector<ResultLine>> rows;
    CriteriaBlock month;
    month.time1 = kMonthStart;
    month.time2 = kMonthEnd;
    std::thread report([&] { rows = RunCashVendReport(pair.server, month); });
    // The report's query waits for the lock (the server says so), then is interrupted; the lock
    // goes once the server has cancelled it, or after a long while when nothing did (the report
    // then ends with its rows).
    const auto reportWaits = [&] {
        const auto found = testserver::Rows(
            pair.scratch.Name(), "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                 "AND query LIKE 'SELECT%FROM Audit%'");
        return found.size() == 1 && found[0][0] != "0";
    };
    bool waiting = false;
    for (int i = 0; i < 6000 && !(waiting = reportWaits()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(waiting);
    pair.server.Interrupt();
    for (int i = 0; i < 1000 && reportWaits(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    PQclear(PQexec(office, "COMMIT"));
    PQfinish(office);
    report.join();
    EXPECT_FALSE(rows.has_value());
    EXPECT_EQ(pair.server.GetLastError().sqlState, "57014") << pair.server.GetLastError().text;
    // The next run reads the rows.
    EXPECT_TRUE(RunCashVendReport(pair.server, month).has_value()) << pair.server.GetLastError().text;
}
