// Morvello's audit database on a PostgreSQL server (the tests' throwaway server): the import gives
// the rows the file gives, importers at once store every read once, failures are told by what
// failed (never with a password), TLS when the address asks for it, and the guide's roles.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "AuditGenerator.h"
#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/SchemaCheck.h"
#include "morvello/database/ServerHistory.h"
#include "tests/morvello/TestServer.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kFixtures = std::string(SUITE_FIXTURES_DIR) + "/morvello";
const std::string kAuditImport = std::string(SUITE_BIN_DIR) + "/auditimport";
const char* const kAllColumns =
    "SELECT \"Macchina\", \"Locazione\", \"Lettura\", \"Data Lettura\", \"Ora Lettura\", \"Ora Operazione\", "
    "\"Tipo\", \"Valore\", \"Selezione\", \"Utente\", \"Valore chiave\", \"Indice\" FROM Audit";

std::string Read(const std::string& machine, int number, const std::vector<std::string>& records,
                 bool whole = true) {
    std::string text = "DXS*TVX0000001*VA*V0/6*1\r\nID1*" + machine + "*TVX RV330S*0*7*V2.10**6*0\r\nEA3*" +
                       std::to_string(number) + "*080315*1410\r\nMR5*" + std::to_string(records.size()) +
                       "\r\n";
    for (const auto& record : records) {
        text += record + "\r\n";
    }
    return whole ? text + "DXE*1*1\r\n" : text;
}

// Runs a program; its exit status (-1 when it did not end normally).
int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& text) {
    return "'" + std::regex_replace(text, std::regex("'"), "'\\''") + "'";
}

// A message of the English message table (its number is its line's place from 0).
std::string EnglishMessage(int number) {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> all;
        std::ifstream in(std::string(SUITE_DATA_DIR) + "/morvello/morvello_en.msg", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            all.push_back(line.substr(0, line.find('\r')));
        }
        return all;
    }();
    return number >= 0 && number < static_cast<int>(lines.size()) ? lines[number] : std::string();
}

// The text a window shows, with the English messages.
std::string WindowText(const DatabaseError& error) {
    return DatabaseErrorText(error, [](int number) { return QString::fromStdString(EnglishMessage(number)); })
        .toStdString();
}

// Qt's PostgreSQL driver reaches the test server over its socket folder and keeps texts with the
// letters of Windows-1252 as they were bound.
TEST(ServerTest, DriverReachesTheTestServer) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("driver"));
        db.setHostName(QString::fromStdString(testserver::Host()));
        db.setPort(testserver::Port());
        db.setDatabaseName(QString::fromStdString(scratch.Name()));
        db.setUserName(QStringLiteral("suite"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE t (a TEXT)")));
        ASSERT_TRUE(query.prepare(QStringLiteral("INSERT INTO t VALUES (?)")));
        query.addBindValue(QStringLiteral("caff\u00e8 'x'"));
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("driver"));
    EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT a FROM t"),
              (std::vector<std::vector<std::string>>{{"caff\xc3\xa8 'x'"}}));
}

// A query's rows are read as the server runs the query whole: the server may share its work among
// parallel workers (here made to, on the smallest table, by the server's setting for tests). A
// query left before its last row is stopped, and the next one reads its rows.
TEST(ServerTest, QueriesRunWholeInTheServersParallelWorkers) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    const bool renamed = std::stoi(testserver::Rows("postgres", "SHOW server_version_num")[0][0]) >= 160000;
    testserver::Exec("postgres", "ALTER DATABASE \"" + scratch.Name() + "\" SET " +
                                     (renamed ? "debug_parallel_query" : "force_parallel_mode") + " = on");
    // The process that runs the function: a parallel worker's, or the connection's own.
    testserver::Exec(scratch.Name(), "CREATE FUNCTION running_process() RETURNS integer LANGUAGE plpgsql "
                                     "PARALLEL SAFE AS $$BEGIN RETURN pg_backend_pid(); END$$");
    CAuditDatabase db(scratch.Uri());
    ASSERT_TRUE(db.CreateIfMissing() && db.Open()) << db.GetLastError().text;
    const auto first = [&db](const char* sql) {
        auto rows = db.OpenQuery(QString::fromLatin1(sql));
        const long long value = rows && !rows->IsEOF() ? rows->GetFieldValue(0).toLongLong() : -1;
        db.CloseQuery(rows);
        return value;
    };
    const long long own = first("SELECT pg_backend_pid()");
    ASSERT_GT(own, 0) << db.GetLastError().text;
    // A worker is not started when every one the server allows is busy: the connection's own
    // process runs the query then, and the next try finds one.
    bool inWorker = false;
    for (int attempt = 0; attempt < 50 && !inWorker; ++attempt) {
        const long long running = first("SELECT running_process()");
        ASSERT_GT(running, 0) << db.GetLastError().text;
        inWorker = running != own;
    }
    EXPECT_TRUE(inWorker);
    {
        auto many = db.OpenQuery(QStringLiteral("SELECT generate_series(1, 10000000)"));
        ASSERT_TRUE(many && !many->IsEOF()) << db.GetLastError().text;
        EXPECT_EQ(many->GetFieldValue(0).toLongLong(), 1);
        many->MoveNext();
        EXPECT_EQ(many->GetFieldValue(0).toLongLong(), 2);
    }
    EXPECT_EQ(first("SELECT 42"), 42) << db.GetLastError().text;
}

// The same files, one after another, into a database file and a server database: each import
// gives the same result and rows, and the tables end with the same rows, running numbers included.
// The files: two folders' fixtures, a generated file of many reads, a read again in other letter
// case, a read cut short then whole, clock records that correct the times, and a read with a value
// its column cannot take after one that is stored.
TEST(ServerTest, ImportGivesTheRowsOfTheFileDatabase) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    ScratchFolder folder;
    const std::string generated = folder.File("generated.txt");
    ASSERT_GT(morvello_test::GenerateAuditFile(generated, 40, 25), 0);
    const std::string cutRead =
        Read("7", 2, {"000100001000100001000005001000", "MR5*000200*1*100*1*5*1000"}, false);
    const std::string wholeRead = Read("7", 2,
                                       {"000100001000100001000005001000", "MR5*000200*1*100*1*5*1000",
                                        "MR5*10*0*2*40*0*0", "000400004000100001000005001000"});
    const std::vector<std::string> files = {
        kFixtures + "/import/day1.txt",
        kFixtures + "/import/more/day2.DAT",
        generated,
        folder.Write("case.txt", Read("ab", 1, {"000010001000100001000005001000"}) +
                                     Read("AB", 1, {"000011001000100001000005001000"})),
        folder.Write("cut.txt", Read("7", 1, {"000010001000100001000005001000"}) + cutRead),
        folder.Write("cut-again.txt", cutRead),
        folder.Write("whole.txt", Read("7", 1, {"000010001000100001000005001000"}) + wholeRead),
        folder.Write("bad.txt", Read("8", 1, {"000010001000100001000005001000"}) +
                                    Read("8", 2, {"MR5*20*1*99999999999*1*5*1"})),
        generated,
    };
    CAuditDatabase file(folder.File(CAuditDatabase::kMainFileName));
    CAuditDatabase server(scratch.Uri());
    ASSERT_TRUE(server.IsServer());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        int fileRows = -1;
        int serverRows = -1;
        const int fileResult = file.ImportAuditFile(path, fileRows);
        EXPECT_EQ(server.ImportAuditFile(path, serverRows), fileResult) << server.GetLastError().text;
        EXPECT_EQ(serverRows, fileRows);
        EXPECT_EQ(server.LastImportHadOpenRead(), file.LastImportHadOpenRead());
    }
    const Rows fileRows =
        QueryRows(file.GetPath(), QString::fromLatin1(kAllColumns) + " ORDER BY \"Indice\"");
    EXPECT_GT(fileRows.size(), 1000u);
    EXPECT_EQ(testserver::Rows(scratch.Name(), std::string(kAllColumns) + " ORDER BY \"Indice\""), fileRows);
    EXPECT_EQ(server.GetRowCount(), static_cast<long>(fileRows.size()));
}

// Four auditimport processes import overlapping sets of files into one server database at once:
// every read is stored once, no import fails, and the running numbers stay unique.
TEST(ServerTest, ImportersAtOnceStoreEveryReadOnce) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    ScratchFolder folder;
    const std::vector<std::string> files = morvello_test::GenerateOverlappingFiles(folder.Path(), 6);
    ASSERT_EQ(files.size(), 6u);
    CAuditDatabase file(folder.File(CAuditDatabase::kMainFileName));
    for (const std::string& path : files) {
        int rows = 0;
        ASSERT_EQ(file.ImportAuditFile(path, rows), ImportResult::kSuccess);
    }
    // Each process takes the files in another order, so that they meet on the same reads.
    std::vector<pid_t> processes;
    for (int p = 0; p < 4; ++p) {
        std::string command = Quoted(kAuditImport) + " " + Quoted(scratch.Uri());
        for (size_t k = 0; k < files.size(); ++k) {
            command += " " + Quoted(files[(k + p * 2) % files.size()]);
        }
        command += " >/dev/null 2>" + Quoted(folder.File("err" + std::to_string(p)));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        processes.push_back(pid);
    }
    for (size_t p = 0; p < processes.size(); ++p) {
        int status = 0;
        ASSERT_EQ(::waitpid(processes[p], &status, 0), processes[p]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << ReadFile(folder.File("err" + std::to_string(p)));
    }
    EXPECT_EQ(testserver::Rows(scratch.Name(), testserver::kOperationsQuery),
              QueryRows(file.GetPath(), QString::fromLatin1(testserver::kOperationsQuery)));
    EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT count(*) - count(DISTINCT \"Indice\") FROM Audit"),
              (Rows{{"0"}}));
}

// Failures of a server database, each told by what failed, naming the database and never a
// password; the window's text in the program's messages.
TEST(ServerTest, FailuresAreToldByWhatFailed) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    testserver::ScratchDatabase foreign("_foreign");
    testserver::Exec(foreign.Name(), "CREATE TABLE invoices (id integer)");
    ScratchFolder folder;
    const std::string role = "pw_" + std::to_string(::getpid());
    testserver::Exec("postgres", "DROP ROLE IF EXISTS " + role);
    testserver::Exec("postgres",
                     "CREATE ROLE " + role + " LOGIN IN ROLE password_login PASSWORD 'right-one'");
    // A role that may log in and read, not make tables.
    const std::string reader = "rd_" + std::to_string(::getpid());
    testserver::Exec("postgres", "DROP ROLE IF EXISTS " + reader);
    testserver::Exec("postgres", "CREATE ROLE " + reader + " LOGIN");
    ::setenv("PGPASSWORD", "wrong-one", 1);
    const std::string noServer = "postgresql://suite@" +
                                 std::regex_replace(folder.Path(), std::regex("/"), "%2F") + ":" +
                                 std::to_string(testserver::Port()) + "/" + scratch.Name();
    const struct {
        const char* what;
        std::string address;
        ServerFault fault;
        int message;
        DatabaseErrorKind kind;
    } cases[] = {
        {"no server", noServer, ServerFault::NotRunning, DatabaseErrorMessage::kServerNotRunning,
         DatabaseErrorKind::CannotOpen},
        {"password refused", scratch.Uri(role), ServerFault::PasswordRefused,
         DatabaseErrorMessage::kServerPasswordRefused, DatabaseErrorKind::CannotOpen},
        {"no such database", testserver::Uri("no_such_database"), ServerFault::NoDatabase,
         DatabaseErrorMessage::kServerNoDatabase, DatabaseErrorKind::CannotOpen},
        {"password in the address",
         "postgresql://suite:secret-word@" + std::regex_replace(testserver::Host(), std::regex("/"), "%2F") +
             ":" + std::to_string(testserver::Port()) + "/" + scratch.Name(),
         ServerFault::PasswordGiven, DatabaseErrorMessage::kServerPasswordGiven,
         DatabaseErrorKind::CannotOpen},
        {"another program's database", foreign.Uri(), ServerFault::None, DatabaseErrorMessage::kNotAudit,
         DatabaseErrorKind::NotAudit},
        {"no such service", "service=morvello_no_such_service", ServerFault::NoService,
         DatabaseErrorMessage::kServerNoService, DatabaseErrorKind::CannotOpen},
        {"an empty database, the role not allowed to make tables", scratch.Uri(reader), ServerFault::NoTables,
         DatabaseErrorMessage::kServerNoTables, DatabaseErrorKind::CannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAuditDatabase db(c.address);
        int rows = 0;
        EXPECT_EQ(db.ImportAuditFile(kFixtures + "/import/day1.txt", rows), ImportResult::kDatabaseFailure);
        const DatabaseError& error = db.GetLastError();
        EXPECT_EQ(error.server, c.fault) << error.text;
        EXPECT_EQ(error.kind, c.kind) << error.text;
        const std::string shown = WindowText(error);
        EXPECT_NE(shown.find(db.GetPath()), std::string::npos) << shown;
        EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
        EXPECT_EQ(error.text.find("secret"), std::string::npos) << error.text;
        const std::string message = EnglishMessage(c.message);
        const size_t placeholder = message.find("%s");
        EXPECT_NE(shown.find(placeholder == std::string::npos ? message : message.substr(placeholder + 2)),
                  std::string::npos)
            << shown;
    }
    ::unsetenv("PGPASSWORD");
    // A window on the empty database, opened by that role, tells it empty, not foreign.
    CAuditDatabase reading(scratch.Uri(reader));
    EXPECT_EQ(reading.GetRowCount(), -1);
    EXPECT_EQ(reading.GetLastError().server, ServerFault::NoTables) << reading.GetLastError().text;
    testserver::Exec("postgres", "DROP ROLE IF EXISTS " + role + ", " + reader);
    // Another program's tables are left as they were.
    EXPECT_EQ(testserver::Rows(foreign.Name(), "SELECT count(*) FROM information_schema.tables WHERE "
                                               "table_schema = 'public'"),
              (Rows{{"1"}}));
}

// The roles of the guide, as the guide gives them: the importing role imports, the reading role
// reads and cannot import (told as a lack of rights, nothing stored).
TEST(ServerTest, TheGuidesRolesImportAndRead) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    const std::string guide = ReadFile(std::string(SUITE_SOURCE_DIR) + "/docs/morvello-guide.md");
    const size_t begin = guide.find("<!-- roles -->\n```sql\n");
    const size_t end = guide.find("```\n<!-- /roles -->");
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos && begin < end);
    const std::string suffix = "_" + std::to_string(::getpid());
    std::string grants = guide.substr(begin + 22, end - begin - 22);
    grants = std::regex_replace(grants, std::regex("DATABASE audit"), "DATABASE " + scratch.Name());
    grants = std::regex_replace(grants, std::regex("(morvello_import|morvello_read)"), "$1" + suffix);
    const std::string importer = "morvello_import" + suffix;
    const std::string reader = "morvello_read" + suffix;
    // The owner makes the tables with the first import.
    CAuditDatabase owner(scratch.Uri());
    ASSERT_TRUE(owner.CreateIfMissing()) << owner.GetLastError().text;
    testserver::Exec(scratch.Name(), grants);
    int rows = 0;
    CAuditDatabase importing(scratch.Uri(importer));
    EXPECT_EQ(importing.ImportAuditFile(kFixtures + "/import/day1.txt", rows), ImportResult::kSuccess)
        << importing.GetLastError().text;
    EXPECT_EQ(rows, 5);
    CAuditDatabase reading(scratch.Uri(reader));
    EXPECT_EQ(reading.GetRowCount(), 5) << reading.GetLastError().text;
    EXPECT_EQ(reading.ImportAuditFile(kFixtures + "/import/more/day2.DAT", rows),
              ImportResult::kCannotAppend);
    EXPECT_EQ(reading.GetLastError().server, ServerFault::NoRights) << reading.GetLastError().text;
    EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT count(*) FROM Audit"), (Rows{{"5"}}));
    testserver::Exec(scratch.Name(), "DROP OWNED BY " + importer + ", " + reader);
    testserver::Exec("postgres", "DROP ROLE " + importer + ", " + reader);
}

// A history made by the archiving role of the guide is read by the reading role with the guide's
// default rights; a window on a history opened by a role without them, or on one not made yet,
// makes nothing and tells why in the program's words.
TEST(ServerTest, TheGuidesReadingRoleOpensAHistory) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    const std::string guide = ReadFile(std::string(SUITE_SOURCE_DIR) + "/docs/morvello-guide.md");
    const auto block = [&](const std::string& name) {
        const std::string open = "<!-- " + name + " -->\n```sql\n";
        const size_t begin = guide.find(open);
        const size_t end = guide.find("```\n<!-- /" + name + " -->");
        EXPECT_TRUE(begin != std::string::npos && end != std::string::npos && begin < end) << name;
        return begin < end && end != std::string::npos
                   ? guide.substr(begin + open.size(), end - begin - open.size())
                   : std::string();
    };
    const std::string suffix = "_" + std::to_string(::getpid());
    std::string grants = block("roles") + block("history roles");
    grants = std::regex_replace(grants, std::regex("DATABASE audit"), "DATABASE " + scratch.Name());
    grants = std::regex_replace(grants, std::regex("(morvello_import|morvello_read|morvello_archive)"),
                                "$1" + suffix);
    const std::string importer = "morvello_import" + suffix;
    const std::string reader = "morvello_read" + suffix;
    const std::string archiver = "morvello_archive" + suffix;
    CAuditDatabase owner(scratch.Uri());
    ASSERT_TRUE(owner.CreateIfMissing()) << owner.GetLastError().text;
    testserver::Exec(scratch.Name(), grants);
    int rows = 0;
    CAuditDatabase importing(scratch.Uri(importer));
    ASSERT_EQ(importing.ImportAuditFile(kFixtures + "/import/day1.txt", rows), ImportResult::kSuccess)
        << importing.GetLastError().text;
    const auto historyCount = [&](DatabaseError* error = nullptr) {
        CAuditDatabase history(HistoryAddress(scratch.Uri(reader), "storico"));
        const long count = history.GetRowCount();
        if (error != nullptr) {
            *error = history.GetLastError();
        }
        return count;
    };
    const auto schemas = [&] {
        return testserver::Rows(scratch.Name(),
                                "SELECT count(*) FROM pg_namespace WHERE nspname = 'storico'");
    };
    // Before the first archive: not there yet, and not made by the window.
    DatabaseError error;
    EXPECT_EQ(historyCount(&error), -1);
    EXPECT_EQ(error.server, ServerFault::NoTables) << error.text;
    EXPECT_EQ(schemas(), (Rows{{"0"}}));

    CAuditDatabase archiving(scratch.Uri(archiver));
    ASSERT_EQ(archiving.Archive("storico", -1, false), 5) << archiving.GetLastError().text;
    EXPECT_EQ(historyCount(), 5);

    // Without the rights on the history: told as such, in the program's words, nothing made.
    testserver::Exec(scratch.Name(), "REVOKE USAGE ON SCHEMA storico FROM " + reader);
    EXPECT_EQ(historyCount(&error), -1);
    EXPECT_EQ(error.server, ServerFault::NoRights) << error.text;
    const std::string shown = WindowText(error);
    EXPECT_NE(shown.find(EnglishMessage(DatabaseErrorMessage::kServerNoRights)), std::string::npos) << shown;
    EXPECT_EQ(shown.find("ERROR"), std::string::npos) << shown;
    EXPECT_EQ(testserver::Rows(scratch.Name(),
                               "SELECT count(*) FROM pg_tables WHERE tableowner = '" + reader + "'"),
              (Rows{{"0"}}));

    // The importing role may not archive: refused as a lack of rights, nothing moved.
    EXPECT_LT(importing.Archive("storico", -1, false), 0);
    EXPECT_EQ(importing.GetLastError().server, ServerFault::NoRights) << importing.GetLastError().text;
    EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT count(*) FROM storico.audit"), (Rows{{"5"}}));

    testserver::Exec(scratch.Name(), "DROP SCHEMA storico CASCADE");
    testserver::Exec(scratch.Name(), "DROP OWNED BY " + importer + ", " + reader + ", " + archiver);
    testserver::Exec("postgres", "DROP ROLE " + archiver + ", " + importer + ", " + reader);
}

// An address that asks for TLS (over TCP on 127.0.0.1, where the server takes TLS connections
// only) imports, also when it checks the certificate made for the test server.
TEST(ServerTest, TlsWhenTheAddressAsksForIt) {
    REQUIRE_TEST_SERVER();
    testserver::ScratchDatabase scratch;
    const std::string tcp =
        "postgresql://suite@127.0.0.1:" + std::to_string(testserver::Port()) + "/" + scratch.Name();
    const std::string certificate = testserver::Host() + "/server.crt";
    for (const std::string& address :
         {tcp + "?sslmode=require", tcp + "?sslmode=verify-full&sslrootcert=" + certificate}) {
        SCOPED_TRACE(address);
        CAuditDatabase db(address);
        int rows = 0;
        EXPECT_EQ(db.ImportAuditFile(kFixtures + "/import/day1.txt", rows), ImportResult::kSuccess)
            << db.GetLastError().text;
    }
    EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT count(*) FROM Audit"), (Rows{{"5"}}));
    // Without TLS the server takes no connection over TCP: the imports above were encrypted. A
    // certificate that cannot be checked refuses the connection the address asks to check.
    CAuditDatabase plain(tcp + "?sslmode=disable");
    EXPECT_EQ(plain.GetRowCount(), -1);
    CAuditDatabase unchecked(tcp + "?sslmode=verify-full&sslrootcert=" + testserver::Host() + "/no-such.crt");
    EXPECT_EQ(unchecked.GetRowCount(), -1);
    EXPECT_EQ(unchecked.GetLastError().server, ServerFault::NoTls) << unchecked.GetLastError().text;
}

// An import stopped by the server at its second read (a statement past the server's time limit,
// or the connection cut by the server) undoes what it had not committed, says why, and the next
// import stores the rest once. The second read waits for another transaction that holds its
// identification, so that the stop always comes there.
TEST(ServerTest, AnImportStoppedByTheServerIsFinishedByTheNext) {
    REQUIRE_TEST_SERVER();
    ScratchFolder folder;
    const std::string file = folder.File("reads.txt");
    const long long fileRows = morvello_test::GenerateAuditFile(file, 3, 10);
    const morvello_test::GeneratedRead second = morvello_test::GeneratedReadAt(1);
    for (const bool timeLimit : {true, false}) {
        SCOPED_TRACE(timeLimit ? "time limit" : "connection cut");
        testserver::ScratchDatabase scratch(timeLimit ? "_limit" : "_cut");
        {
            CAuditDatabase made(scratch.Uri());
            ASSERT_TRUE(made.CreateIfMissing());
        }
        const libpq::Connection holder = testserver::Connect(scratch.Name());
        ASSERT_EQ(PQstatus(holder.get()), CONNECTION_OK);
        const std::string hold = "BEGIN; INSERT INTO Letture VALUES ('" + second.machine + "', '" +
                                 second.location + "', " + std::to_string(second.number) + ", '" +
                                 second.date + "', '" + second.time + "', false)";
        PQclear(PQexec(holder.get(), hold.c_str()));
        int status = -1;
        const std::string err = folder.File("err");
        if (timeLimit) {
            status = RunCommand(Quoted(kAuditImport) + " " +
                                Quoted(scratch.Uri({}, "options=-c%20statement_timeout%3D3000")) + " " +
                                Quoted(file) + " >/dev/null 2>" + Quoted(err));
        } else {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                const std::string command = Quoted(kAuditImport) + " " + Quoted(scratch.Uri()) + " " +
                                            Quoted(file) + " >/dev/null 2>" + Quoted(err);
                ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // The server cuts the importer's connection once it waits for the held read (seen from
            // another connection: a transaction sees the server's activity as at its start).
            const std::string waiting =
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + scratch.Name() +
                "' AND wait_event_type = 'Lock'";
            bool cut = false;
            for (int k = 0; k < 60000 && !cut; ++k) {
                cut = !testserver::Rows("postgres", waiting).empty();
                if (!cut) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            ASSERT_TRUE(cut);
            int wstatus = 0;
            ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
            status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        }
        PQclear(PQexec(holder.get(), "ROLLBACK"));
        EXPECT_EQ(status, 1);
        const std::string told = ReadFile(err);
        EXPECT_NE(
            told.find(timeLimit ? "took longer than the server allows" : "connection to the server was lost"),
            std::string::npos)
            << told;
        EXPECT_NE(told.find(scratch.Name()), std::string::npos) << told;
        // The file's reads went in one transaction, undone.
        EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT count(*) FROM Audit"), (Rows{{"0"}}));
        // The next import stores the two reads left, once.
        EXPECT_EQ(RunCommand(Quoted(kAuditImport) + " " + Quoted(scratch.Uri()) + " " + Quoted(file) +
                             " >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(testserver::Rows(scratch.Name(), "SELECT count(*), count(DISTINCT \"Indice\") FROM Audit"),
                  (Rows{{std::to_string(fileRows), std::to_string(fileRows)}}));
    }
}

} // namespace
