// Text export of table Audit and the archive into history databases.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/RecordValue.h"

namespace {

const std::string kFixtures = std::string(SUITE_FIXTURES_DIR) + "/morvello";

// The four rows behind export_tab.txt: a null Locazione and Selezione, a null Ora Operazione,
// a Windows-1252 letter, the first second of 1998 and the last second of 32-bit time.
void FillExportRows(const std::string& path) {
    const QVariant null;
    InsertAuditRow(path, {"101", "7", 12, "080315", "1410", 883612800LL, 1, 150, 12, 345, 2000, 0});
    InsertAuditRow(path, {"102", null, 13, "080316", "0905", 1205590200LL, 10, -50, null, 7, 1950, 1});
    InsertAuditRow(path, {"103", ToDbText("Caff\xe8"), 1, "991231", "2359", null, 0, 0, 0, 0, 0, 2});
    InsertAuditRow(path, {"104", "8", 2, "380119", "0314", 2147483647LL, 13, 1, 99, 32767, 2147483647LL, 3});
}

std::string Replace(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_db.CreateIfMissing());
        FillExportRows(m_path);
    }
    // Enough rows for many pages, laid out in order without indexes, then a page in the middle
    // of the table made unreadable: the engine fails only after the first rows were read.
    void DamagePastTheFirstRows() {
        ExecSql(m_path, "DROP INDEX \"Audit Lettura\"");
        ExecSql(m_path, "DROP INDEX \"Audit Indice\"");
        ExecSql(m_path,
                "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO Audit SELECT '1', '7', 1, '080315', '1410', 883612800 + i, 1, 100, 1, 5, "
                "1000, i FROM n");
        ExecSql(m_path, "VACUUM");
        const long pageSize = std::stol(QueryRows(m_path, "PRAGMA page_size")[0][0]);
        const long pages = std::stol(QueryRows(m_path, "PRAGMA page_count")[0][0]);
        std::fstream file(m_path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((pages / 2 - 1) * pageSize);
        file.put('\x00');
    }
    ScratchFolder m_folder;
    std::string m_path = m_folder.File(CAuditDatabase::kMainFileName);
    CAuditDatabase m_db{m_path};
};

TEST_F(ExportTest, MatchesTheGoldenFileInEveryTimeZoneAndSeparator) {
    const std::string golden = ReadFile(kFixtures + "/export_tab.txt");
    ASSERT_FALSE(golden.empty());
    for (const char* zone : kTestTimeZones) {
        ScopedTimeZone tz(zone);
        const std::string out = m_folder.File("export.txt");
        ASSERT_TRUE(m_db.Export(out, '\t', true)) << m_db.GetLastError().text;
        EXPECT_EQ(ReadFile(out), golden) << zone;
        ASSERT_TRUE(m_db.Export(out, ',', true));
        EXPECT_EQ(ReadFile(out), Replace(golden, '\t', ',')) << zone;
        ASSERT_TRUE(m_db.Export(out, ';', true));
        EXPECT_EQ(ReadFile(out), Replace(golden, '\t', ';')) << zone;
    }
}

TEST_F(ExportTest, AppendAddsToTheFileAndOverwriteReplacesIt) {
    const std::string golden = ReadFile(kFixtures + "/export_tab.txt");
    const std::string out = m_folder.File("export.txt");
    WriteFile(out, "old line\r\n");
    ASSERT_TRUE(m_db.Export(out, '\t', false));
    ASSERT_TRUE(m_db.Export(out, '\t', false));
    EXPECT_EQ(ReadFile(out), "old line\r\n" + golden + golden);
    // Overwriting keeps the file's permissions and writes through a link.
    ASSERT_EQ(::chmod(out.c_str(), 0600), 0);
    const std::string link = m_folder.File("link.txt");
    ASSERT_EQ(::symlink(out.c_str(), link.c_str()), 0);
    ASSERT_TRUE(m_db.Export(link, '\t', true));
    EXPECT_EQ(ReadFile(out), golden);
    EXPECT_EQ(std::filesystem::status(out).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(ExportTest, EmptyTableAndUnopenableFile) {
    ExecSql(m_path, "DELETE FROM Audit");
    const std::string out = m_folder.File("export.txt");
    WriteFile(out, "kept\r\n");
    ASSERT_TRUE(m_db.Export(out, '\t', false));
    EXPECT_EQ(ReadFile(out), "kept\r\n");
    ASSERT_TRUE(m_db.Export(out, '\t', true));
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(ReadFile(out), "");

    EXPECT_FALSE(m_db.Export(m_folder.File("missing/export.txt"), '\t', true));
    EXPECT_EQ(m_db.GetLastError().kind, DatabaseErrorKind::FileOpen);
    EXPECT_FALSE(m_db.Export(m_folder.File("missing/export.txt"), '\t', false));
    EXPECT_FALSE(std::filesystem::exists(m_folder.File("missing")));
}

TEST_F(ExportTest, TheDatabaseItselfIsRefusedAsTheExportFile) {
    const auto sizeBefore = std::filesystem::file_size(m_path);
    const std::string link = m_folder.File("other-name.txt");
    ASSERT_EQ(::symlink(m_path.c_str(), link.c_str()), 0);
    for (const std::string& target :
         {m_path, link, m_folder.File("sub/../" + std::string(CAuditDatabase::kMainFileName))}) {
        for (bool overwrite : {true, false}) {
            EXPECT_FALSE(m_db.Export(target, '\t', overwrite)) << target;
            EXPECT_EQ(m_db.GetLastError().kind, DatabaseErrorKind::SameAsMain) << target;
        }
    }
    EXPECT_EQ(std::filesystem::file_size(m_path), sizeBefore);
    EXPECT_EQ(m_db.GetRowCount(), 4);
}

TEST_F(ExportTest, AFileDamagedPastItsFirstRowsFailsAndKeepsTheOldExport) {
    DamagePastTheFirstRows();
    const std::string out = m_folder.File("export.txt");
    WriteFile(out, "previous export\r\n");
    EXPECT_FALSE(m_db.Export(out, '\t', true));
    EXPECT_EQ(m_db.GetLastError().kind, DatabaseErrorKind::Engine);
    EXPECT_EQ(ReadFile(out), "previous export\r\n");
    EXPECT_FALSE(m_db.Export(out, '\t', false));
    EXPECT_EQ(ReadFile(out), "previous export\r\n");
}

TEST_F(ExportTest, AQueryThatFailsPartWayGivesTheEnginesWords) {
    // A report reads rows until the damaged page: the reason it is given names the engine's
    // failure (in the words the program's messages give it) and the database, not a failure
    // without a reason; the engine's own words stay as the detail.
    DamagePastTheFirstRows();
    ASSERT_TRUE(m_db.Open());
    auto rows = m_db.OpenQuery(QStringLiteral("SELECT * FROM Audit"));
    ASSERT_NE(rows, nullptr);
    int read = 0;
    for (; !rows->IsEOF(); rows->MoveNext())
        ++read;
    EXPECT_GT(read, 0);
    EXPECT_TRUE(rows->HasFailed());
    const std::string engine = rows->GetError().databaseText().toStdString();
    m_db.CloseQuery(rows);
    m_db.Close();
    EXPECT_EQ(m_db.GetLastError().kind, DatabaseErrorKind::Engine);
    EXPECT_FALSE(engine.empty());
    EXPECT_EQ(m_db.GetLastError().detail, engine);
    const char* words = EngineCodeWords(m_db.GetLastError().engineCode);
    EXPECT_NE(m_db.GetLastError().text.find(words != nullptr ? words : engine), std::string::npos)
        << m_db.GetLastError().text;
    EXPECT_NE(m_db.GetLastError().text.find(m_path), std::string::npos) << m_db.GetLastError().text;
}

// The temporary files of exports of a target in its folder: "export.txt.tmp-XXXXXX".
std::vector<std::string> ExportTempFiles(const std::string& folder, const std::string& target) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(target + ".tmp-")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An appending export killed at any point leaves the old file or the old file with the whole
// export, never a part; the next export clears the temporary files the killed ones left.
TEST_F(ExportTest, AKilledAppendLeavesTheOldFileOrTheWholeExport) {
    ExecSql(m_path, "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                    "INSERT INTO Audit SELECT '1', '7', 1, '080315', '1410', 883612800 + i, 1, 100, 1, 5, "
                    "1000, i FROM n");
    const std::string whole = m_folder.File("whole.txt");
    ASSERT_TRUE(m_db.Export(whole, '\t', true));
    const std::string exported = ReadFile(whole);
    const std::string out = m_folder.File("export.txt");
    const std::string old = "old line\r\n";
    // Kill points: the size the temporary file has reached, as a share of its whole size.
    int killedMidway = 0;
    for (const double share : {1.0, 0.0, 0.3, 0.6, 0.9}) {
        WriteFile(out, old);
        const auto left = ExportTempFiles(m_folder.Path(), "export.txt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CAuditDatabase db(m_path);
            ::_exit(db.Export(out, '\t', false) ? 0 : 1);
        }
        const auto killAt =
            static_cast<std::uintmax_t>(share * static_cast<double>(old.size() + exported.size()));
        bool killed = false;
        bool midway = false;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
            // The child's own temporary file, not one a killed export left.
            std::string temp;
            for (const std::string& name : ExportTempFiles(m_folder.Path(), "export.txt")) {
                if (std::find(left.begin(), left.end(), name) == left.end()) {
                    temp = name;
                }
            }
            std::error_code ec;
            const auto size = temp.empty() ? 0 : std::filesystem::file_size(m_folder.File(temp), ec);
            if (!temp.empty() && !ec && size >= killAt) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                killed = WIFSIGNALED(status);
                midway = size < old.size() + exported.size();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::string after = ReadFile(out);
        EXPECT_TRUE(after == old || after == old + exported)
            << "kill at " << share << ": " << after.size() << " bytes of " << old.size() + exported.size();
        if (killed && midway) {
            EXPECT_EQ(after, old) << share;
            ++killedMidway;
        }
        if (!killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << share;
            EXPECT_EQ(after, old + exported) << share;
        }
    }
    EXPECT_GT(killedMidway, 0);

    // The next export clears what killed exports left, but neither the file of an export still
    // running (it holds it locked) nor those of another target.
    const std::string running = m_folder.Write("export.txt.tmp-Run123", "");
    const int held = ::open(running.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    m_folder.Write("export.txt.tmp-Old456", "partial");
    m_folder.Write("other.txt.tmp-Abc789", "");
    WriteFile(out, old);
    ASSERT_TRUE(m_db.Export(out, '\t', false)) << m_db.GetLastError().text;
    EXPECT_EQ(ReadFile(out), old + exported);
    EXPECT_EQ(ExportTempFiles(m_folder.Path(), "export.txt"),
              std::vector<std::string>{"export.txt.tmp-Run123"});
    EXPECT_TRUE(std::filesystem::exists(m_folder.File("other.txt.tmp-Abc789")));
    ::close(held);
}

// ---------------------------------------------------------------------------------------------

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_db.CreateIfMissing());
        for (int i = 0; i < 5; ++i) {
            // Ora Operazione 1000, 2000, ... 5000; Indice 0 to 4.
            InsertAuditRow(m_path, {"10" + QString::number(i), "7", i, "080315", "1410", 1000LL * (i + 1), 1,
                                    10 * i, 1, 5, 100, i});
        }
        ExecSql(m_path, "INSERT INTO Locazioni VALUES ('Roma', '100', 'Bar', 0, 2147483647)");
        ExecSql(m_path, "INSERT INTO Locazioni VALUES ('Milano', '101', ' ', 1104534000, 1120168799)");
    }
    std::vector<std::vector<std::string>> Rows(const std::string& path) {
        return QueryRows(path, "SELECT * FROM Audit ORDER BY rowid");
    }
    std::vector<std::vector<std::string>> Locations(const std::string& path) {
        return QueryRows(path, "SELECT * FROM Locazioni ORDER BY rowid");
    }
    ScratchFolder m_folder;
    std::string m_path = m_folder.File(CAuditDatabase::kMainFileName);
    std::string m_history = m_folder.File("HistoryDb.mdb");
    CAuditDatabase m_db{m_path};
};

TEST_F(ArchiveTest, AllRowsMoveAndLocationsAreCopiedAndKept) {
    const auto before = Rows(m_path);
    const auto locations = Locations(m_path);
    EXPECT_EQ(m_db.Archive(m_history, -1, true), 5) << m_db.GetLastError().text;
    EXPECT_TRUE(Rows(m_path).empty());
    EXPECT_EQ(Rows(m_history), before);
    EXPECT_EQ(Locations(m_path), locations);
    EXPECT_EQ(Locations(m_history), locations);
    EXPECT_EQ(QueryRows(m_path, "PRAGMA integrity_check")[0][0], "ok");
    EXPECT_EQ(QueryRows(m_history, "PRAGMA integrity_check")[0][0], "ok");
}

TEST_F(ArchiveTest, LimitMovesRowsUpToItInclusive) {
    const auto before = Rows(m_path);
    EXPECT_EQ(m_db.Archive(m_history, 3000, true), 3);
    const auto kept = Rows(m_path);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], before[3]);
    EXPECT_EQ(kept[1], before[4]);
    const auto moved = Rows(m_history);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[2], before[2]);
    // Nothing left at or below the limit: a second archive moves nothing.
    EXPECT_EQ(m_db.Archive(m_history, 3000, false), 0);
}

// A read's clock records (type 0, stored with the device's own count as their time) go with its
// operations: they stay while one of the read's operations stays, and go when none does.
TEST_F(ArchiveTest, ClockRecordsStayWithTheirReadsOperations) {
    auto clock = [this](const QString& machine, int read, int index) {
        InsertAuditRow(m_path, {machine, "7", read, "080315", "1410", 0, 0, QVariant(), QVariant(),
                                QVariant(), QVariant(), index});
    };
    // Read 100: operations at 1000 (moves) and, added here, 4000 (stays); read 102: its one
    // operation at 3000 moves; read 104: its one operation at 5000 stays; read 200 holds
    // clock records only.
    InsertAuditRow(m_path, {"100", "7", 0, "080315", "1410", 4000, 2, 10, 1, 5, 100, 5});
    clock("100", 0, 6);
    clock("102", 2, 7);
    clock("104", 4, 8);
    clock("200", 9, 9);
    // The same read number on another date is another read: its operation stays.
    InsertAuditRow(m_path, {"102", "7", 2, "080316", "1410", 9000, 1, 10, 1, 5, 100, 10});
    const auto ids = [](const std::string& path) {
        return QueryRows(path,
                         "SELECT \"Macchina\", \"Data Lettura\", \"Tipo\", \"Ora Operazione\" FROM Audit "
                         "ORDER BY \"Indice\"");
    };
    using Row = std::vector<std::string>;
    EXPECT_EQ(m_db.Archive(m_history, 3000, true), 5) << m_db.GetLastError().text;
    EXPECT_EQ(ids(m_history), (std::vector<Row>{{"100", "080315", "1", "1000"},
                                                {"101", "080315", "1", "2000"},
                                                {"102", "080315", "1", "3000"},
                                                {"102", "080315", "0", "0"},
                                                {"200", "080315", "0", "0"}}));
    EXPECT_EQ(ids(m_path), (std::vector<Row>{{"103", "080315", "1", "4000"},
                                             {"104", "080315", "1", "5000"},
                                             {"100", "080315", "2", "4000"},
                                             {"100", "080315", "0", "0"},
                                             {"104", "080315", "0", "0"},
                                             {"102", "080316", "1", "9000"}}));
}

TEST_F(ArchiveTest, AppendAddsTheSecondBatchAndOverwriteReplaces) {
    const auto before = Rows(m_path);
    EXPECT_EQ(m_db.Archive(m_history, 2000, false), 2);
    EXPECT_EQ(m_db.Archive(m_history, -1, false), 3);
    EXPECT_EQ(Rows(m_history), before);

    InsertAuditRow(m_path, {"200", "9", 1, "090101", "0000", 9000LL, 2, 1, 1, 1, 1, 5});
    ExecSql(m_path, "DELETE FROM Locazioni WHERE \"Locazione\" = 'Roma'");
    EXPECT_EQ(m_db.Archive(m_history, -1, true), 1);
    const auto history = Rows(m_history);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0][0], "200");
    EXPECT_EQ(Locations(m_history), Locations(m_path));
}

// An operation the history holds already is not copied again and leaves the main database as
// archived: one imported again after its archive (other running numbers; a clock record with
// empty fields among them), and one left in both files by an archive cut short (the same row).
TEST_F(ArchiveTest, AnOperationTheHistoryHoldsIsCopiedOnce) {
    const QVariant null;
    const std::vector<QVariant> clock = {"102", "7", 2, "080315", "1410", 0, 0, null, null, null, null, 5};
    InsertAuditRow(m_path, clock);
    ASSERT_EQ(m_db.Archive(m_history, -1, true), 6) << m_db.GetLastError().text;
    const auto archived = Rows(m_history);
    const auto operations = [](const std::string& path) {
        return QueryRows(path, "SELECT count(*), (SELECT count(*) FROM (SELECT DISTINCT \"Macchina\", "
                               "\"Locazione\", \"Lettura\", \"Data Lettura\", \"Ora Lettura\", "
                               "\"Ora Operazione\", \"Tipo\", \"Valore\", \"Selezione\", \"Utente\", "
                               "\"Valore chiave\" FROM Audit)) FROM Audit")[0];
    };

    // The same operations imported again, with a new one; archived in two steps.
    for (int i = 0; i < 5; ++i) {
        InsertAuditRow(m_path, {"10" + QString::number(i), "7", i, "080315", "1410", 1000LL * (i + 1), 1,
                                10 * i, 1, 5, 100, 20 + i});
    }
    std::vector<QVariant> again = clock;
    again[11] = 25;
    InsertAuditRow(m_path, again);
    InsertAuditRow(m_path, {"300", "7", 1, "090101", "0000", 2500, 2, 1, 1, 1, 1, 26});
    EXPECT_EQ(m_db.Archive(m_history, 3000, false), 5) << m_db.GetLastError().text;
    EXPECT_EQ(Rows(m_path).size(), 2u);
    EXPECT_EQ(m_db.Archive(m_history, -1, false), 2) << m_db.GetLastError().text;
    EXPECT_TRUE(Rows(m_path).empty());
    auto history = Rows(m_history);
    ASSERT_EQ(history.size(), archived.size() + 1);
    EXPECT_TRUE(std::equal(archived.begin(), archived.end(), history.begin()));
    EXPECT_EQ(history.back()[0], "300");
    EXPECT_EQ(operations(m_history), (std::vector<std::string>{"7", "7"}));

    // Every row of the history left in the main database as well.
    for (const auto& row : history) {
        std::vector<QVariant> values;
        for (const std::string& field : row) {
            values.push_back(field == "NULL" ? QVariant() : QVariant(QString::fromStdString(field)));
        }
        InsertAuditRow(m_path, values);
    }
    EXPECT_EQ(m_db.Archive(m_history, -1, false), 7) << m_db.GetLastError().text;
    EXPECT_TRUE(Rows(m_path).empty());
    EXPECT_EQ(Rows(m_history), history);
    EXPECT_EQ(QueryRows(m_history, "SELECT count(*) FROM (SELECT DISTINCT * FROM Audit)")[0][0], "7");
}

// Operations of a read alike in every column but Indice (two cash sales of one product in one
// second, whose key value is 0; a clock record's empty fields) are distinct operations: a history
// that holds m of them takes those of the n archived rows it lacks (n - m, none when m >= n), and
// every archived row leaves the main database. Here a read cut short was archived before and the
// whole file imported again, archived all at once or up to a time.
TEST_F(ArchiveTest, AlikeOperationsOfAReadAreKeptAsOftenAsTheReadHeldThem) {
    const QVariant null;
    const std::vector<std::vector<QVariant>> alike = {
        {"500", "7", 3, "080315", "1410", 1500, 1, 150, 12, 0, 0, 0},
        {"500", "7", 3, "080315", "1410", 0, 0, null, null, null, null, 0},
    };
    const auto count = [](const std::string& path, int type) {
        return std::stoi(QueryRows(path, "SELECT count(*) FROM Audit WHERE \"Tipo\" = ?", {type})[0][0]);
    };
    struct Case {
        int held; // alike operations in the history before
        int read; // in the main database
        long limit;
    } const cases[] = {{1, 2, -1}, {1, 3, 2000}, {2, 1, -1}, {2, 2, 2000}, {0, 2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("history " + std::to_string(c.held) + ", main database " + std::to_string(c.read) +
                     ", limit " + std::to_string(c.limit));
        ExecSql(m_path, "DELETE FROM Audit");
        int index = 0;
        const auto insert = [&](int times) {
            for (int i = 0; i < times; ++i) {
                for (std::vector<QVariant> row : alike) {
                    row[11] = index++;
                    InsertAuditRow(m_path, row);
                }
            }
        };
        insert(c.held);
        ASSERT_EQ(m_db.Archive(m_history, -1, true), 2 * c.held) << m_db.GetLastError().text;
        insert(c.read);
        EXPECT_EQ(m_db.Archive(m_history, c.limit, false), 2 * c.read) << m_db.GetLastError().text;
        EXPECT_TRUE(Rows(m_path).empty());
        EXPECT_EQ(count(m_history, 1), std::max(c.held, c.read));
        EXPECT_EQ(count(m_history, 0), std::max(c.held, c.read));
    }
}

TEST_F(ArchiveTest, RefusesTheMainDatabaseUnderAnyName) {
    const auto before = Rows(m_path);
    std::filesystem::create_directory(m_folder.File("sub"));
    ASSERT_EQ(::symlink(m_path.c_str(), m_folder.File("link.mdb").c_str()), 0);
    const std::string names[] = {m_path, m_folder.File("sub/../AuditEstesa.mdb"), m_folder.File("link.mdb")};
    for (const std::string& name : names) {
        for (bool overwrite : {true, false}) {
            EXPECT_EQ(m_db.Archive(name, -1, overwrite), ArchiveResult::kFailed) << name;
            EXPECT_EQ(m_db.GetLastError().kind, DatabaseErrorKind::SameAsMain);
            EXPECT_EQ(Rows(m_path), before);
        }
    }
    // The same check from a relative path.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.Path());
    EXPECT_EQ(m_db.Archive(CAuditDatabase::kMainFileName, -1, true), ArchiveResult::kFailed);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(Rows(m_path), before);
}

TEST_F(ArchiveTest, FailuresChangeNeitherDatabase) {
    const auto before = Rows(m_path);
    const auto locations = Locations(m_path);
    // An Access file is neither removed nor written.
    std::string jet("\x00\x01\x00\x00Standard Jet DB\x00", 20);
    WriteFile(m_history, jet + std::string(500, 'a'));
    EXPECT_EQ(m_db.Archive(m_history, -1, true), ArchiveResult::kFailed);
    EXPECT_EQ(m_db.GetLastError().kind, DatabaseErrorKind::AccessFile);
    EXPECT_EQ(ReadFile(m_history), jet + std::string(500, 'a'));
    // A history path that cannot be removed (a non-empty folder).
    std::filesystem::create_directories(m_folder.File("dir.mdb/x"));
    EXPECT_EQ(m_db.Archive(m_folder.File("dir.mdb"), -1, true), ArchiveResult::kCannotRemove);
    EXPECT_EQ(m_db.GetLastError().kind, DatabaseErrorKind::CannotRemove);
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.File("dir.mdb/x")));
    // A history file that is no database.
    WriteFile(m_history, std::string(4096, 'x'));
    EXPECT_EQ(m_db.Archive(m_history, -1, false), ArchiveResult::kFailed);
    EXPECT_EQ(ReadFile(m_history), std::string(4096, 'x'));
    EXPECT_EQ(Rows(m_path), before);
    EXPECT_EQ(Locations(m_path), locations);
}

TEST_F(ArchiveTest, AMainDatabaseInUseFailsBeforeTheOldHistoryIsRemoved) {
    ASSERT_EQ(m_db.Archive(m_history, 1000, true), 1);
    const auto history = Rows(m_history);
    const auto before = Rows(m_path);
    // Another program has the main database open: the archive cannot start, and the history
    // database that was to be overwritten is still there.
    CAuditDatabase other(m_path);
    ASSERT_TRUE(other.Open());
    EXPECT_EQ(m_db.Archive(m_history, -1, true), ArchiveResult::kFailed);
    other.Close();
    EXPECT_EQ(Rows(m_history), history);
    EXPECT_EQ(Rows(m_path), before);
}

// An archive that fails leaves no history database behind that was not there before.
TEST_F(ArchiveTest, AFailedArchiveCreatesNothing) {
    const auto before = Rows(m_path);
    // The main database as the program leaves it, in write-ahead log mode.
    ASSERT_TRUE(m_db.Open());
    m_db.Close();
    struct Case {
        const char* name;
        std::function<int(bool overwrite)> archive;
    } const cases[] = {
        {"main database in use by another program",
         [&](bool overwrite) {
             // In write-ahead log mode, as the program leaves it once it has written to it.
             ExecSql(m_path, "PRAGMA journal_mode=WAL");
             CAuditDatabase other(m_path);
             EXPECT_TRUE(other.Open());
             return m_db.Archive(m_history, -1, overwrite);
         }},
        {"read-only main database",
         [&](bool overwrite) {
             // With the rollback journal it keeps where no write-ahead log can be kept.
             ExecSql(m_path, "PRAGMA journal_mode=DELETE");
             CAuditDatabase readOnly(m_path, CAuditDatabase::Access::ReadOnly);
             return readOnly.Archive(m_history, -1, overwrite);
         }},
        {"rows the history database refuses",
         [&](bool overwrite) {
             // An older main database without column checks holds a location longer than the
             // column's 30 characters: the copy fails once the history file exists.
             const std::string older = m_folder.File("Older.mdb");
             ExecSql(older, kPlainAuditTable);
             ExecSql(older, "CREATE TABLE Locazioni (Locazione, Macchina, Descrizione)");
             InsertAuditRow(older, {"1", QString(40, 'L'), 1, "080315", "1410", 1000, 1, 1, 1, 1, 1, 0});
             CAuditDatabase olderDb(older);
             const int result = olderDb.Archive(m_history, -1, overwrite);
             EXPECT_NE(olderDb.GetLastError().text.find("CHECK"), std::string::npos)
                 << olderDb.GetLastError().text;
             EXPECT_EQ(QueryRows(older, "SELECT count(*) FROM Audit")[0][0], "1");
             std::filesystem::remove(older);
             return result;
         }},
    };
    for (const Case& c : cases) {
        for (const bool overwrite : {true, false}) {
            EXPECT_EQ(c.archive(overwrite), ArchiveResult::kFailed) << c.name;
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
                EXPECT_FALSE(std::filesystem::exists(m_history + suffix)) << c.name << suffix;
            }
            EXPECT_EQ(Rows(m_path), before) << c.name;
        }
    }
}

TEST_F(ArchiveTest, AnOlderThreeColumnLocazioniIsCopiedWithoutDates) {
    ExecSql(m_path, "DROP TABLE Locazioni");
    ExecSql(m_path, "CREATE TABLE Locazioni (\"Locazione\" TEXT, \"Macchina\" TEXT, \"Descrizione\" TEXT)");
    ExecSql(m_path, "INSERT INTO Locazioni VALUES ('Roma', '100', 'Bar')");
    EXPECT_EQ(m_db.Archive(m_history, -1, true), 5);
    const auto copied = Locations(m_history);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], (std::vector<std::string>{"Roma", "100", "Bar", "0", "2147483647"}));
}

// Kills this process (SIGKILL, as a user or the system would) when the engine begins the n-th
// statement on the connections opened after InstallKiller.
int g_killAt = 0;
int g_statements = 0;

int KillAtStatement(unsigned, void*, void*, void*) {
    if (++g_statements == g_killAt) {
        ::kill(::getpid(), SIGKILL);
    }
    return 0;
}

int InstallKiller(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &KillAtStatement, nullptr);
    return SQLITE_OK;
}

// An archive that makes or replaces a history database, killed at every one of its statements in
// turn: the history is the old one whole (or still absent) or the new one whole, never an empty or
// partial file; the rows are in the main database or in the new history (in both when the kill
// came between the two), never in neither. The next start leaves them in the history alone and no
// file of the killed archive, and an archive that adds to the history then holds each row once.
TEST_F(ArchiveTest, AKilledArchiveLeavesTheOldHistoryOrTheNewOneWhole) {
    ASSERT_EQ(m_db.Archive(m_history, 2000, true), 2);
    const auto oldHistory = Rows(m_history);
    const auto rows = Rows(m_path);
    ASSERT_EQ(rows.size(), 3u);
    const std::string mainBytes = ReadFile(m_path);
    const std::string historyBytes = ReadFile(m_history);
    ASSERT_FALSE(std::filesystem::exists(m_path + "-wal"));
    for (const bool historyBefore : {true, false}) {
        SCOPED_TRACE(historyBefore ? "replacing a history" : "making a history");
        bool completed = false;
        int kills = 0;
        for (int n = 1; !completed && n < 400; ++n) {
            SCOPED_TRACE("killed at statement " + std::to_string(n));
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
                std::filesystem::remove(entry.path());
            }
            WriteFile(m_path, mainBytes);
            if (historyBefore) {
                WriteFile(m_history, historyBytes);
            }
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                g_killAt = n;
                sqlite3_auto_extension(reinterpret_cast<void (*)()>(&InstallKiller));
                CAuditDatabase db(m_path);
                ::_exit(db.Archive(m_history, -1, true) == 3 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                completed = true;
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                ++kills;
            }
            const bool historyThere = std::filesystem::exists(m_history);
            const auto history = historyThere ? Rows(m_history) : decltype(rows){};
            const auto kept = Rows(m_path);
            const bool newHistory = historyThere && history == rows;
            if (!newHistory) {
                EXPECT_EQ(historyThere, historyBefore);
                if (historyThere) {
                    EXPECT_EQ(history, oldHistory);
                }
                EXPECT_EQ(kept, rows);
            } else {
                EXPECT_TRUE(kept == rows || kept.empty());
                EXPECT_EQ(Locations(m_history), Locations(m_path));
                EXPECT_EQ(QueryRows(m_history, "PRAGMA integrity_check")[0][0], "ok");
            }
            EXPECT_EQ(QueryRows(m_path, "PRAGMA integrity_check")[0][0], "ok");
            if (completed) {
                EXPECT_TRUE(newHistory && kept.empty());
            }
            // The next start finishes what the killed archive began, or clears it.
            CAuditDatabase(m_path).FinishInterruptedArchives();
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == CAuditDatabase::kMainFileName || name == "HistoryDb.mdb") << name;
            }
            EXPECT_EQ(Rows(m_path), newHistory ? decltype(rows){} : rows);
            if (historyThere) {
                EXPECT_EQ(Rows(m_history), history);
            }
            CAuditDatabase next(m_path);
            EXPECT_EQ(next.Archive(m_history, -1, false), newHistory ? 0 : 3) << next.GetLastError().text;
            EXPECT_EQ(QueryRows(m_history, "SELECT count(*) = (SELECT count(*) FROM (SELECT DISTINCT * FROM "
                                           "Audit)) FROM Audit")[0][0],
                      "1");
        }
        EXPECT_TRUE(completed);
        EXPECT_GT(kills, 5);
    }
}

// Kills this process once the engine has written and closed the super-journal of a commit over
// several databases, before it names it in their journals: the engine leaves that super-journal
// for good.
sqlite3_vfs* g_realVfs = nullptr;
const sqlite3_io_methods* g_realMethods = nullptr;
sqlite3_io_methods g_superJournalMethods;

int CloseThenKill(sqlite3_file* file) {
    const int rc = g_realMethods->xClose(file);
    ::kill(::getpid(), SIGKILL);
    return rc;
}

int OpenWatchingSuperJournals(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = g_realVfs->xOpen(g_realVfs, name, file, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_SUPER_JOURNAL) != 0) {
        g_realMethods = file->pMethods;
        g_superJournalMethods = *file->pMethods;
        g_superJournalMethods.xClose = &CloseThenKill;
        file->pMethods = &g_superJournalMethods;
    }
    return rc;
}

void KillAfterTheSuperJournal() {
    g_realVfs = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs shim = *g_realVfs;
    shim.zName = "kill-after-super-journal";
    shim.xOpen = &OpenWatchingSuperJournals;
    sqlite3_vfs_register(&shim, 1);
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An archive into an existing history killed inside its commit over both files leaves the
// engine's super-journal beside the main database: the next start removes it, with the rows
// where they were before the archive, and the archive then runs again.
TEST_F(ArchiveTest, TheNextStartRemovesTheSuperJournalOfAKilledArchive) {
    ASSERT_EQ(m_db.Archive(m_history, 2000, true), 2);
    const auto rows = Rows(m_path);
    const auto history = Rows(m_history);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        KillAfterTheSuperJournal();
        CAuditDatabase db(m_path);
        ::_exit(db.Archive(m_history, -1, false) == 3 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const auto left = FilesIn(m_folder.Path());
    ASSERT_TRUE(std::any_of(left.begin(), left.end(),
                            [](const std::string& name) { return name.starts_with("AuditEstesa.mdb-mj"); }));

    CAuditDatabase(m_path).FinishInterruptedArchives();
    EXPECT_EQ(FilesIn(m_folder.Path()), (std::vector<std::string>{"AuditEstesa.mdb", "HistoryDb.mdb"}));
    EXPECT_EQ(Rows(m_path), rows);
    EXPECT_EQ(Rows(m_history), history);
    EXPECT_EQ(m_db.Archive(m_history, -1, false), 3) << m_db.GetLastError().text;
    EXPECT_EQ(Rows(m_history).size(), 5u);
}

// What a running archive still uses stays: a super-journal of a database another program is
// writing, and the note and temporary history of an archive that runs (its note locked), here for
// a history in another folder. Once nothing uses them, the next start removes them.
TEST_F(ArchiveTest, TheNextStartLeavesWhatARunningArchiveUses) {
    ASSERT_EQ(m_db.Archive(m_history, 2000, true), 2);
    const auto rows = Rows(m_path);
    const std::string superJournal = m_path + "-mj1A2B3C9D4";
    WriteFile(superJournal,
              m_path + "-journal" + std::string(1, '\0') + m_history + "-journal" + std::string(1, '\0'));
    std::filesystem::create_directory(m_folder.File("other"));
    const std::string otherHistory = m_folder.File("other/Storico.mdb");
    const std::string temp = otherHistory + ".archive-Ab12Cd";
    WriteFile(temp, "partial");
    WriteFile(temp + "-journal", "partial");
    const std::string note = m_path + "-archive";
    WriteFile(note, otherHistory + std::string(1, '\0') + temp + std::string(1, '\0') + "-1" +
                        std::string(1, '\0'));

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(m_history.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const int held = ::open(note.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    CAuditDatabase(m_path).FinishInterruptedArchives();
    for (const std::string& file : {superJournal, temp, temp + "-journal", note}) {
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
    }

    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    ::close(held);
    CAuditDatabase(m_path).FinishInterruptedArchives();
    for (const std::string& file : {superJournal, temp, temp + "-journal", note}) {
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
    EXPECT_TRUE(FilesIn(m_folder.File("other")).empty());
    EXPECT_EQ(Rows(m_path), rows);
}

// A file system under the engine that lets a test act at every change it makes to a file (a
// write, truncation, sync or removal): kill the process there, or fail the change as a full disk
// does. Installed as the engine's default at the start; without a hook it only passes the calls on.
enum class FileChange { Write, Truncate, Sync, Delete };
// The file's path (empty for the engine's temporary files) and the change: SQLITE_OK to make it,
// or the failure to give in its place.
std::function<int(const std::string& file, FileChange change)> g_fileChangeHook;

struct HookedFile {
    sqlite3_file base;
    sqlite3_file* real; // the real file object, right after this one
    char name[1024];
};

sqlite3_vfs* g_baseVfs = nullptr;

// The hook sets errno with a failure it gives.
int HookChange(const char* name, FileChange change) {
    return g_fileChangeHook ? g_fileChangeHook(name, change) : SQLITE_OK;
}

sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<HookedFile*>(file)->real;
}

const sqlite3_io_methods kHookedMethods = {
    3,
    [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
    [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
        return Real(f)->pMethods->xRead(Real(f), data, amount, offset);
    },
    [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        const int rc = HookChange(reinterpret_cast<HookedFile*>(f)->name, FileChange::Write);
        return rc != SQLITE_OK ? rc : Real(f)->pMethods->xWrite(Real(f), data, amount, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
        const int rc = HookChange(reinterpret_cast<HookedFile*>(f)->name, FileChange::Truncate);
        return rc != SQLITE_OK ? rc : Real(f)->pMethods->xTruncate(Real(f), size);
    },
    [](sqlite3_file* f, int flags) {
        const int rc = HookChange(reinterpret_cast<HookedFile*>(f)->name, FileChange::Sync);
        return rc != SQLITE_OK ? rc : Real(f)->pMethods->xSync(Real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
    },
};

void InstallFileChangeHook() {
    static sqlite3_vfs hooked = [] {
        g_baseVfs = sqlite3_vfs_find(nullptr);
        sqlite3_vfs vfs = *g_baseVfs;
        vfs.zName = "file-change-hook";
        vfs.szOsFile = static_cast<int>(sizeof(HookedFile)) + g_baseVfs->szOsFile;
        vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
            auto* hooked = reinterpret_cast<HookedFile*>(file);
            hooked->real =
                reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(HookedFile));
            std::snprintf(hooked->name, sizeof hooked->name, "%s", name != nullptr ? name : "");
            const int rc = g_baseVfs->xOpen(g_baseVfs, name, hooked->real, flags, outFlags);
            hooked->base.pMethods = hooked->real->pMethods != nullptr ? &kHookedMethods : nullptr;
            return rc;
        };
        vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) {
            const int rc = HookChange(name, FileChange::Delete);
            return rc != SQLITE_OK ? rc : g_baseVfs->xDelete(g_baseVfs, name, syncDir);
        };
        return vfs;
    }();
    sqlite3_vfs_register(&hooked, 1);
}

// Under the program's own file system, which it lays over the default as it first makes a database
// (the failures it notes come from below, as the disk's do).
const bool g_fileChangeHookInstalled = (InstallFileChangeHook(), true);

// Sets the hook for a scope.
class ScopedFileChangeHook {
public:
    explicit ScopedFileChangeHook(std::function<int(const std::string&, FileChange)> hook) {
        g_fileChangeHook = std::move(hook);
    }
    ~ScopedFileChangeHook() { g_fileChangeHook = nullptr; }
    ScopedFileChangeHook(const ScopedFileChangeHook&) = delete;
    ScopedFileChangeHook& operator=(const ScopedFileChangeHook&) = delete;
};

// An archive that adds to an existing history is one transaction over both files; killed at every
// change it makes to a file in turn (inside its commit too, where the history's pages are written
// and its journal is all that can undo them), the next start settles both files: no journal is
// left beside the history, and the history file alone, carried elsewhere, is a whole database
// holding its rows of before the archive or of after it, each row in one of the two files. So
// does auditimport, which starts on the main database; and so for an archive that replaces the
// history.
TEST_F(ArchiveTest, AKilledAppendLeavesNoHistoryNeedingItsJournal) {
    ASSERT_EQ(m_db.Archive(m_history, 2000, true), 2);
    const auto oldHistory = Rows(m_history);
    const auto rows = Rows(m_path);
    ASSERT_EQ(rows.size(), 3u);
    auto all = oldHistory;
    all.insert(all.end(), rows.begin(), rows.end());
    const std::string mainBytes = ReadFile(m_path);
    const std::string historyBytes = ReadFile(m_history);
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing the history" : "adding to the history");
        const auto archived = replacing ? rows : all;
        bool completed = false;
        int journalsLeft = 0;
        for (int n = 1; !completed && n < 1000; ++n) {
            SCOPED_TRACE("killed at change " + std::to_string(n));
            for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
                std::filesystem::remove(entry.path());
            }
            WriteFile(m_path, mainBytes);
            WriteFile(m_history, historyBytes);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                int changes = 0;
                g_fileChangeHook = [&changes, n](const std::string&, FileChange) {
                    if (++changes == n) {
                        ::kill(::getpid(), SIGKILL);
                    }
                    return SQLITE_OK;
                };
                CAuditDatabase db(m_path);
                ::_exit(db.Archive(m_history, -1, replacing) == 3 ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            if (WIFEXITED(status)) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
                completed = true;
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            }
            journalsLeft += std::filesystem::exists(m_history + "-journal") ? 1 : 0;

            // The next start: the program's, or auditimport's (every eighth kill). What it found of
            // the archive is told once, as what the files show: finished or undone.
            const bool noted = std::filesystem::exists(m_path + "-archive");
            std::optional<CAuditDatabase::InterruptedArchive> told;
            std::string toolSaid;
            if (n % 8 != 0) {
                CAuditDatabase next(m_path);
                next.FinishInterruptedArchives();
                told = next.TakeInterruptedArchive();
            } else {
                const std::string empty = m_folder.Write("empty/none.txt", "");
                const std::string said = m_folder.File("empty/said");
                const std::string command = std::string(SUITE_BIN_DIR) + "/auditimport " + m_path + " " +
                                            empty + " >/dev/null 2>" + said;
                // The empty file is refused as holding no audit (status 1): what the tool's start
                // did is what counts.
                const int status = std::system(command.c_str());
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
                toolSaid = ReadFile(said);
                std::filesystem::remove_all(m_folder.File("empty"));
            }
            {
                CAuditDatabase again(m_path);
                again.FinishInterruptedArchives();
                EXPECT_FALSE(again.TakeInterruptedArchive());
            }
            EXPECT_EQ(FilesIn(m_folder.Path()),
                      (std::vector<std::string>{"AuditEstesa.mdb", "HistoryDb.mdb"}));
            ScratchFolder elsewhere("morvello-carried");
            const std::string carried = elsewhere.File("HistoryDb.mdb");
            std::filesystem::copy_file(m_history, carried);
            EXPECT_EQ(QueryRows(carried, "PRAGMA integrity_check")[0][0], "ok");
            const auto history = Rows(carried);
            const auto kept = Rows(m_path);
            EXPECT_TRUE((history == oldHistory && kept == rows) || (history == archived && kept.empty()))
                << history.size() << " rows in the history, " << kept.size() << " in the main database";
            if (n % 8 != 0) {
                EXPECT_EQ(told.has_value(), noted);
                if (told) {
                    EXPECT_EQ(told->history, m_history);
                    EXPECT_EQ(told->finished, kept.empty());
                }
            } else {
                const bool cutShort = toolSaid.find("was cut short") != std::string::npos;
                EXPECT_EQ(cutShort, noted) << toolSaid;
                if (cutShort) {
                    EXPECT_NE(toolSaid.find(kept.empty() ? "been finished" : "been undone"),
                              std::string::npos)
                        << toolSaid;
                }
            }
            if (completed) {
                EXPECT_EQ(history, archived);
            }
        }
        EXPECT_TRUE(completed);
        // Some kills came while the history needed its journal.
        if (!replacing) {
            EXPECT_GT(journalsLeft, 0);
        }
    }
}

// A write that fails names the file it failed on and why, as the user knows the file: a history on
// a full disk (added to, replaced or made, never under the temporary name a new one is built in),
// the main database on a full disk, a history that another program holds locked, one on
// read-only media. Neither database changes, and nothing of the archive is left beside either once
// the program starts again.
TEST_F(ArchiveTest, AFailedWriteNamesTheFileItFailedOn) {
    const std::string media = m_folder.File("media");
    std::filesystem::create_directory(media);
    const std::string history = media + "/HistoryDb.mdb";
    const std::string made = media + "/Nuovo.mdb";
    ASSERT_EQ(m_db.Archive(history, 2000, true), 2) << m_db.GetLastError().text;
    const auto rows = Rows(m_path);
    const auto held = Rows(history);

    // A full disk: the files of the folder cannot grow (or the disk fails for another reason).
    std::string fullFolder;
    int failure = SQLITE_FULL;
    int reason = ENOSPC;
    std::optional<ScopedFileChangeHook> disk(std::in_place, [&](const std::string& file, FileChange change) {
        const bool grows = change == FileChange::Write || change == FileChange::Truncate;
        if (!grows || std::filesystem::path(file).parent_path() != fullFolder) {
            return SQLITE_OK;
        }
        errno = reason;
        return failure;
    });
    const auto message = [](int n) {
        return n == 134 ? QStringLiteral("m134 %s") : QStringLiteral("m%1").arg(n);
    };
    struct Case {
        const char* name;
        std::string full;   // the folder whose disk is full
        bool locked;        // another program writes to the history
        std::string target; // the history archived into
        bool overwrite;
        std::string named; // the file the failure names
        int message;       // the message of its reason
        int failure = SQLITE_FULL;
        int reason = ENOSPC;
    } const cases[] = {
        {"adding to a history on a full disk", media, false, history, false, history, 366},
        {"replacing a history on a full disk", media, false, history, true, history, 366},
        {"making a history on a full disk", media, false, made, false, made, 366},
        {"the main database on a full disk", m_folder.Path(), false, history, false, m_path, 366},
        {"a history whose quota is used up", media, false, history, false, history, 395, SQLITE_IOERR_WRITE,
         EDQUOT},
        {"a history another program writes", {}, true, history, false, history, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3* other = nullptr;
        if (c.locked) {
            ASSERT_EQ(sqlite3_open(history.c_str(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        fullFolder = c.full;
        failure = c.failure;
        reason = c.reason;
        CAuditDatabase db(m_path);
        db.SetLockWait({std::chrono::milliseconds(0), {}, {}});
        EXPECT_EQ(db.Archive(c.target, -1, c.overwrite), ArchiveResult::kFailed);
        fullFolder.clear();
        sqlite3_close(other);

        const DatabaseError& error = db.GetLastError();
        EXPECT_EQ(error.path, c.named) << error.text << " / " << error.detail;
        EXPECT_NE(error.text.find("\"" + c.named + "\""), std::string::npos) << error.text;
        EXPECT_EQ(error.text.find(".archive-"), std::string::npos) << error.text;
        EXPECT_EQ(DatabaseErrorText(error, message).toStdString(),
                  "m134 " + c.named + ": m" + std::to_string(c.message));

        CAuditDatabase(m_path).FinishInterruptedArchives();
        EXPECT_EQ(FilesIn(m_folder.Path()), (std::vector<std::string>{"AuditEstesa.mdb", "media"}));
        EXPECT_EQ(FilesIn(media), std::vector<std::string>{"HistoryDb.mdb"});
        EXPECT_EQ(Rows(m_path), rows);
        EXPECT_EQ(Rows(history), held);
    }
    disk.reset();

    // A history on read-only media: the engine opens it for reading only.
    namespace fs = std::filesystem;
    const auto all = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(m_folder.Path(), all);
    fs::permissions(m_path,
                    readOnly | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
    fs::permissions(history, readOnly);
    fs::permissions(media, readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    // Through the file rights of another user: root's would pass over the permissions.
    const bool privileged = ::access(media.c_str(), W_OK) == 0;
    if (privileged) {
        ::setfsuid(65534);
    }
    {
        CAuditDatabase db(m_path);
        EXPECT_EQ(db.Archive(history, -1, false), ArchiveResult::kFailed);
        EXPECT_EQ(db.GetLastError().path, history) << db.GetLastError().text;
        EXPECT_EQ(DatabaseErrorText(db.GetLastError(), message).toStdString(), "m134 " + history + ": m365");
    }
    if (privileged) {
        ::setfsuid(0);
    }
    fs::permissions(media, fs::perms::owner_all);
    fs::permissions(history, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Rows(m_path), rows);
    EXPECT_EQ(Rows(history), held);

    EXPECT_EQ(m_db.Archive(history, -1, false), 3) << m_db.GetLastError().text;
}

} // namespace
