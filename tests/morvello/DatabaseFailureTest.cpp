// Databases that cannot take an import or cannot be written: a history database on read-only
// media, a database another program holds locked, a damaged one.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"
#include "morvello/database/CLocationList.h"
#include "morvello/database/DatabaseErrorText.h"

namespace fs = std::filesystem;

namespace {

// Another program's connection that holds the database's write lock while it lives.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(QString::fromStdString(path));
        EXPECT_TRUE(m_db.open()) << m_db.lastError().text().toStdString();
        QSqlQuery query(m_db);
        EXPECT_TRUE(query.exec(QStringLiteral("BEGIN IMMEDIATE"))) << query.lastError().text().toStdString();
    }
    ~WriteLock() {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name = QStringLiteral("other-program");
    QSqlDatabase m_db;
};

// An audit file of reads 1..reads of one machine, each of three cash sales.
void WriteAuditFile(const std::string& path, int firstRead, int reads) {
    std::string text = "DXS*TVX0000001*VA*V0/6*1\r\nST*001*0001\r\n";
    for (int read = firstRead; read < firstRead + reads; ++read) {
        text += "ID1*301*TVX*0*7\r\nEA3*" + std::to_string(read) + "*261115*0900\r\n";
        for (int k = 1; k <= 3; ++k) {
            text += "MR5*" + std::to_string(1000 * read + k) + "*1*100*1*5*1000\r\n";
        }
    }
    text += "SE*9*0001\r\nDXE*1*1\r\n";
    WriteFile(path, text);
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun RunAuditImport(const ScratchFolder& folder, const std::string& arguments) {
    ToolRun run;
    const std::string out = folder.File("tool.out");
    const std::string err = folder.File("tool.err");
    const std::string command =
        std::string(SUITE_BIN_DIR) + "/auditimport " + arguments + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

// A database another program holds locked is waited for, which the tool says at once on its
// error stream; the lock released, the import goes on. Not released in time (here at once), the
// import stops at its first file with the reason once, in the user's words; the files after it
// are not tried (each would wait for the lock and fail alike). Held from the start (another
// program reading it in the old journal's way), nothing is imported, told alike.
TEST(ImportIntoAnUnusableDatabase, ALockedDatabaseIsWaitedForThenStopsTheImportOnce) {
    ScratchFolder folder;
    const std::string db = folder.File("db.mdb");
    const std::string first = folder.File("first.txt");
    WriteAuditFile(first, 1, 1);
    {
        CAuditDatabase database(db);
        int rows = 0;
        ASSERT_EQ(database.ImportAuditFile(first, rows), ImportResult::kSuccess);
    }
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteAuditFile(folder.File(name), 10 + name[0], 2);
    }
    const std::string files = folder.File("a.txt") + " " + folder.File("b.txt") + " " + folder.File("c.txt");
    const std::string waiting =
        "auditimport: waiting for the database " + db + ": another program holds it locked\n";
    ToolRun run;
    {
        WriteLock other(db);
        run = RunAuditImport(folder, "--wait 0 " + db + " " + files);
    }
    // Told as held, not as a database that failed, with an exit status of its own.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "-4: the database is held by another program\t0\t" + folder.File("a.txt") + "\n");
    EXPECT_EQ(run.err.rfind(waiting, 0), 0u) << run.err;
    EXPECT_EQ(Count(run.err, "auditimport: the database " + db + " is held by another program"), 1)
        << run.err;
    EXPECT_EQ(Count(run.err, "failed"), 0) << run.err;
    EXPECT_EQ(Count(run.err, "ImportAuditFile"), 0) << run.err;
    EXPECT_NE(run.err.find("the import stopped; 2 files were not imported"), std::string::npos) << run.err;
    EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM Audit")[0][0], "3");
    {
        const std::string held = folder.File("held.mdb");
        {
            CAuditDatabase database(held);
            int rows = 0;
            ASSERT_EQ(database.ImportAuditFile(first, rows), ImportResult::kSuccess);
        }
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(held.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other,
                               "PRAGMA journal_mode=DELETE; PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const ToolRun start = RunAuditImport(folder, "--wait 0 " + held + " " + files);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(start.status, 3) << start.err;
        EXPECT_EQ(start.out, "");
        EXPECT_EQ(Count(start.err, "auditimport: the database " + held + " is held by another program"), 1)
            << start.err;
    }

    // Waiting as long as it may, the tool says so at once; the lock released then, the same
    // command imports every file.
    {
        std::optional<WriteLock> other(std::in_place, db);
        const std::string out = folder.File("waiting.out");
        const std::string err = folder.File("waiting.err");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string command =
                std::string(SUITE_BIN_DIR) + "/auditimport " + db + " " + files + " >" + out + " 2>" + err;
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Only ends a hang: nothing here waits for time to pass.
        for (int i = 0; i < 30000 && ReadFile(err).find(waiting) == std::string::npos; ++i) {
            ::usleep(10000);
        }
        EXPECT_EQ(ReadFile(err), waiting);
        other.reset();
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << ReadFile(err);
        EXPECT_EQ(Count(ReadFile(out), "0: imported\t6\t"), 3) << ReadFile(out);
    }
}

// A database whose pages were overwritten (its header intact, so that it opens) is found
// damaged before a row is added to it, and refused with the reason; its bytes stay as they were,
// at the command line and through the class.
TEST(ImportIntoAnUnusableDatabase, ADamagedDatabaseIsRefusedBeforeARowIsAdded) {
    ScratchFolder folder;
    const std::string db = folder.File("db.mdb");
    const std::string file = folder.File("reads.txt");
    WriteAuditFile(file, 1, 300);
    {
        CAuditDatabase database(db);
        int rows = 0;
        ASSERT_EQ(database.ImportAuditFile(file, rows), ImportResult::kSuccess);
        ASSERT_EQ(rows, 900);
    }
    std::string bytes = ReadFile(db);
    ASSERT_GT(bytes.size(), 6u * 4096u);
    for (size_t at = 2 * 4096; at < 5 * 4096; ++at) {
        bytes[at] = static_cast<char>(0xA5);
    }
    WriteFile(db, bytes);
    const std::string more = folder.File("more.txt");
    WriteAuditFile(more, 500, 2);

    const ToolRun run = RunAuditImport(folder, db + " " + more);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // Said in words, without the engine's findings.
    EXPECT_EQ(run.err, "auditimport: the database " + db + " is damaged: nothing is imported into it\n");
    EXPECT_EQ(ReadFile(db), bytes);

    CAuditDatabase database(db);
    EXPECT_FALSE(database.CheckIntegrity());
    EXPECT_EQ(database.GetLastError().kind, DatabaseErrorKind::Damaged);
    EXPECT_EQ(ReadFile(db), bytes);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(fs::exists(db + suffix)) << suffix;
    }
    // A sound database passes the same check.
    CAuditDatabase sound(folder.File("sound.mdb"));
    int rows = 0;
    ASSERT_EQ(sound.ImportAuditFile(more, rows), ImportResult::kSuccess);
    EXPECT_TRUE(sound.CheckIntegrity()) << sound.GetLastError().text;
    // The tool's count of one file says "file".
    const ToolRun one = RunAuditImport(folder, folder.File("sound2.mdb") + " " + more);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, std::to_string(rows) + " rows added from 1 file\n");
}

// A history database on read-only media opens and is read, whether the archive left it in the
// rollback journal mode or it is a copy of a main database in write-ahead log mode; nothing is
// written beside it. One with a log of its own beside it, which cannot be read there, is refused
// with that reason. The read-only medium is a folder and file without write permission, read
// through the test thread's file rights (root's would pass over the permissions).
// The main database on a full disk: it is read as it stands (its rows counted, its locations
// listed) and what would change it fails, told as a full disk with the database named, as a
// history on a full disk is; nothing of the engine's log is left beside it. A log that holds rows
// when the disk fills (a program killed before it folded its log back) stays, losing nothing, and
// the next opening with room clears it.
TEST(MainDatabaseOnAFullDisk, IsReadToldAsFullAndLeavesNoLog) {
    ScratchFolder folder;
    SmallDisk disk(folder.File("disk"));
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a file system cannot be mounted here (not root)";
    }
    const std::string db = folder.File("disk/AuditEstesa.mdb");
    const std::string file = folder.File("reads.txt");
    const std::string more = folder.File("more.txt");
    WriteAuditFile(file, 1, 3);
    WriteAuditFile(more, 10, 3);
    {
        CAuditDatabase database(db);
        int rows = 0;
        ASSERT_EQ(database.ImportAuditFile(file, rows), ImportResult::kSuccess);
        CLocationList list;
        list.AddMachine("CENTRO", "301", "Hall", 0, 2147483647u);
        ASSERT_TRUE(list.Save(database));
    }
    const auto message = [](int n) {
        return n < 200 ? QStringLiteral("m%1 %s").arg(n) : QStringLiteral("m%1").arg(n);
    };
    const auto logLeft = [&] { return fs::exists(db + "-wal") || fs::exists(db + "-shm"); };
    disk.Fill();
    {
        CAuditDatabase database(db);
        EXPECT_EQ(database.GetRowCount(), 9) << database.GetLastError().text;
        CLocationList list;
        EXPECT_TRUE(list.Load(database)) << database.GetLastError().text;
        EXPECT_EQ(list.GetSize(), 1);
    }
    // What would change it: an import, a save of the locations, an archive into a history
    // elsewhere.
    const std::string history = folder.File("Storico.mdb");
    const std::pair<const char*, std::function<bool(CAuditDatabase&)>> changes[] = {
        {"import",
         [&](CAuditDatabase& database) {
             int rows = 0;
             const int result = database.ImportAuditFile(more, rows);
             return result == ImportResult::kCannotAppend || result == ImportResult::kDatabaseFailure;
         }},
        {"locations",
         [](CAuditDatabase& database) {
             CLocationList list;
             list.AddMachine("STAZIONE", "302", "Platform", 0, 2147483647u);
             return !list.Save(database);
         }},
        {"archive",
         [&](CAuditDatabase& database) {
             return database.Archive(history, -1, false) == ArchiveResult::kFailed;
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        CAuditDatabase database(db);
        EXPECT_TRUE(change(database));
        const DatabaseError& error = database.GetLastError();
        EXPECT_EQ(error.path, db);
        EXPECT_NE(error.text.find("\"" + db + "\""), std::string::npos) << error.text;
        EXPECT_NE(error.text.find("the disk is full"), std::string::npos) << error.text;
        EXPECT_EQ(DatabaseErrorText(error, message).toStdString(), "m134 " + db + ": m366");
        EXPECT_FALSE(logLeft());
    }
    EXPECT_FALSE(fs::exists(history));
    EXPECT_FALSE(logLeft());
    disk.Free();
    EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM Audit")[0][0], "9");
    EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM Locazioni")[0][0], "1");

    // A log holding rows: a program that wrote it was killed before it folded it back.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sqlite3* writer = nullptr;
        const bool written =
            sqlite3_open(db.c_str(), &writer) == SQLITE_OK &&
            sqlite3_exec(writer,
                         "PRAGMA wal_autocheckpoint=0; INSERT INTO Audit SELECT * FROM Audit; "
                         "INSERT INTO Audit SELECT * FROM Audit",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(fs::file_size(db + "-wal"), 0u);
    disk.Fill();
    {
        CAuditDatabase database(db);
        EXPECT_EQ(database.GetRowCount(), 36) << database.GetLastError().text;
    }
    disk.Free();
    {
        CAuditDatabase database(db);
        EXPECT_EQ(database.GetRowCount(), 36) << database.GetLastError().text;
    }
    EXPECT_FALSE(logLeft());
    EXPECT_EQ(QueryRows(db, "SELECT count(*) FROM Audit")[0][0], "36");
}

// An archive into a history on a disk that fills up as the rows are copied fails, and the history
// is rolled back before the failure is told: no journal stays beside it (a copy of the history
// file alone is whole, with the rows it had), and the next opening of the main database has
// nothing of it to finish or to tell. The rows are more than the engine's cache of the history
// holds: it writes some of them into the history file before the disk is full (and leaves its
// journal behind when that write fails).
TEST(HistoryOnAFullDisk, AFailedArchiveRollsTheHistoryBackAtOnce) {
    ScratchFolder folder;
    SmallDisk disk(folder.File("disk"), "8m");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a file system cannot be mounted here (not root)";
    }
    const std::string main = folder.File("AuditEstesa.mdb");
    const std::string history = folder.File("disk/Storico.mdb");
    const std::string first = folder.File("first.txt");
    const std::string reads = folder.File("reads.txt");
    WriteAuditFile(first, 1, 2);
    WriteAuditFile(reads, 10, 15000);
    {
        CAuditDatabase database(main);
        int rows = 0;
        ASSERT_EQ(database.ImportAuditFile(first, rows), ImportResult::kSuccess);
        ASSERT_EQ(database.Archive(history, -1, false), 6) << database.GetLastError().text;
        ASSERT_EQ(database.ImportAuditFile(reads, rows), ImportResult::kSuccess);
    }
    const std::string held = QueryRows(history, "SELECT count(*) FROM Audit")[0][0];
    ASSERT_EQ(held, "6");
    // Room for the journal and a part of the rows.
    disk.Fill();
    ASSERT_EQ(::truncate(folder.File("disk/fill").c_str(),
                         static_cast<off_t>(fs::file_size(folder.File("disk/fill"))) - 1024 * 1024),
              0);
    {
        CAuditDatabase database(main);
        EXPECT_EQ(database.Archive(history, -1, false), ArchiveResult::kFailed);
        EXPECT_EQ(database.GetLastError().path, history) << database.GetLastError().text;
    }
    EXPECT_FALSE(fs::exists(history + "-journal"));
    EXPECT_FALSE(fs::exists(main + "-archive"));
    const std::string copy = folder.File("copy.mdb");
    fs::copy_file(history, copy);
    EXPECT_EQ(QueryRows(copy, "PRAGMA integrity_check")[0][0], "ok");
    EXPECT_EQ(QueryRows(copy, "SELECT count(*) FROM Audit")[0][0], held);
    disk.Free();
    CAuditDatabase again(main);
    again.FinishInterruptedArchives();
    EXPECT_FALSE(again.TakeInterruptedArchive().has_value());
    EXPECT_EQ(QueryRows(main, "SELECT count(*) FROM Audit")[0][0], "45000");
}

TEST(HistoryOnReadOnlyMedia, OpensInEitherJournalModeOrSaysWhyNot) {
    ScratchFolder scratch;
    const std::string source = scratch.File(CAuditDatabase::kMainFileName);
    const std::string file = scratch.File("reads.txt");
    WriteAuditFile(file, 1, 4);
    {
        CAuditDatabase main(source);
        int rows = 0;
        ASSERT_EQ(main.ImportAuditFile(file, rows), ImportResult::kSuccess);
    }
    ASSERT_EQ(QueryRows(source, "PRAGMA journal_mode")[0][0], "wal");
    // The scratch folder is the user's own; the media inside it can be reached by anyone.
    fs::permissions(fs::path(source).parent_path(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add);
    const struct {
        const char* name;
        const char* journal; // the mode the copy is given; "wal" leaves it as the program does
        const char* log;     // the contents of a -wal file beside it; nullptr: none
        long rows;           // -1: refused
    } cases[] = {
        {"rollback journal", "delete", nullptr, 12},
        {"write-ahead log", "wal", nullptr, 12},
        {"write-ahead log with an empty log beside it", "wal", "", 12},
        {"write-ahead log with its log beside it", "wal", "log records not yet in the file", -1},
    };
    for (const auto& c : cases) {
        const std::string media = scratch.File(c.name);
        fs::create_directory(media);
        const std::string history = media + "/Storico.mdb";
        fs::copy_file(source, history);
        if (std::string(c.journal) != "wal") {
            QueryRows(history, QStringLiteral("PRAGMA journal_mode=%1").arg(c.journal));
        }
        if (c.log) {
            WriteFile(history + "-wal", c.log);
        }
        const std::string bytes = ReadFile(history);
        fs::permissions(history, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(media, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const bool privileged = ::access(media.c_str(), W_OK) == 0;
        if (privileged) {
            ::setfsuid(65534);
        }
        long rows = -2;
        DatabaseError error;
        {
            // As a history window opens it.
            CAuditDatabase database(history);
            database.RefuseEmptyFile();
            rows = database.GetRowCount();
            error = database.GetLastError();
        }
        if (privileged) {
            ::setfsuid(0);
        }
        fs::permissions(media, fs::perms::owner_all);
        fs::permissions(history, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(rows, c.rows) << c.name << ": " << error.text;
        if (c.rows < 0) {
            EXPECT_EQ(error.kind, DatabaseErrorKind::LogUnreadable) << c.name << ": " << error.text;
        }
        EXPECT_EQ(ReadFile(history), bytes) << c.name;
        EXPECT_FALSE(fs::exists(history + "-shm")) << c.name;
        EXPECT_EQ(fs::exists(history + "-wal"), c.log != nullptr) << c.name;
    }
}
