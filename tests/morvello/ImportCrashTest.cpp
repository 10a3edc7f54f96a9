// An import killed with SIGKILL in the middle of a large file leaves every read whole or absent
// and the database intact; the next import stores the rest exactly once.
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "AuditGenerator.h"
#include "TestDatabase.h"
#include "morvello/database/CAuditDatabase.h"

// Runs the auditimport program as separate processes on a scratch database and checks the outcome
// from this process with SQL. One test polls the row count while a child imports, kills the child
// once enough rows are visible, and finally completes the same file through CAuditDatabase. The
// other lets two children import one file at the same time. Both generate reads of kEvents rows
// each, which the shared consistency check relies on.
extern char** environ;

namespace {

constexpr int kReads = 150;
constexpr int kEvents = 1000;

pid_t StartImport(const std::string& db, const std::string& file) {
    const std::string tool = std::string(SUITE_BIN_DIR) + "/auditimport";
    std::vector<std::string> args = {tool, db, file};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must not change or go away before the
    // spawn below.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

long long RowCount(const std::string& db) {
    const auto rows = QueryRows(db, "SELECT count(*) FROM Audit");
    // The -1 for an empty result is below every kill threshold, so the polling loop simply goes
    // on.
    return rows.empty() ? -1 : std::stoll(rows[0][0]);
}

// Every stored read has all its rows, every running number is used once.
void ExpectConsistent(const std::string& db) {
    EXPECT_EQ(QueryRows(db, "PRAGMA integrity_check")[0][0], "ok");
    // A read stored in part (say 999 rows) or twice (2000 rows) shows up here, as long as each
    // read of the file has its own Lettura.
    const auto partial = QueryRows(
        db, "SELECT \"Lettura\", count(*) FROM Audit GROUP BY \"Lettura\" HAVING count(*) <> ?", {kEvents});
    EXPECT_TRUE(partial.empty()) << "read " << partial[0][0] << " has " << partial[0][1] << " rows";
    // Rows numbered 0, 1, 1 give 3 and 2; a null Indice would also make the counts differ.
    const auto numbers = QueryRows(db, "SELECT count(*), count(DISTINCT \"Indice\") FROM Audit");
    EXPECT_EQ(numbers[0][0], numbers[0][1]);
}

TEST(ImportCrash, KilledImportsLeaveWholeReadsAndTheNextOneCompletes) {
    ScratchFolder folder;
    const std::string db = folder.File(CAuditDatabase::kMainFileName);
    const std::string file = folder.File("large.txt");
    ASSERT_EQ(morvello_test::GenerateAuditFile(file, kReads, kEvents),
              static_cast<long long>(kReads) * kEvents);
    {
        CAuditDatabase create(db);
        ASSERT_TRUE(create.CreateIfMissing());
    }
    const long long total = static_cast<long long>(kReads) * kEvents;
    int killed = 0;
    // With 150000 rows in all, the kills come at 30000 and 75000: the second child starts on what
    // the first left and must add to it.
    for (const long long killAt : {total / 5, total / 2}) {
        const pid_t pid = StartImport(db, file);
        ASSERT_GT(pid, 0);
        int status = 0;
        bool exited = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            // Another connection sees only committed rows, so the child has finished some reads by
            // now.
            if (RowCount(db) >= killAt) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // A child that ended by itself just before the kill reports a normal exit and is not
            // counted.
            killed += WIFSIGNALED(status) ? 1 : 0;
        }
        ExpectConsistent(db);
        EXPECT_LT(RowCount(db), total);
    }
    EXPECT_GT(killed, 0);

    const long long before = RowCount(db);
    CAuditDatabase database(db);
    int rows = 0;
    EXPECT_EQ(database.ImportAuditFile(file, rows), ImportResult::kSuccess) << database.GetLastError().text;
    // The count covers only newly stored rows, so reads kept from the killed runs must not be in
    // it.
    EXPECT_EQ(rows, total - before);
    EXPECT_EQ(RowCount(db), total);
    ExpectConsistent(db);
    EXPECT_EQ(QueryRows(db, "SELECT count(DISTINCT \"Lettura\") FROM Audit")[0][0], std::to_string(kReads));
}

TEST(ImportCrash, TwoProgramsImportingTheSameFileStoreEachReadOnce) {
    ScratchFolder folder;
    const std::string db = folder.File(CAuditDatabase::kMainFileName);
    const std::string file = folder.File("shared.txt");
    constexpr int kSharedReads = 60;
    ASSERT_GT(morvello_test::GenerateAuditFile(file, kSharedReads, kEvents), 0);
    {
        CAuditDatabase create(db);
        ASSERT_TRUE(create.CreateIfMissing());
    }
    // Both children are started before either is waited for, so that their imports can overlap.
    const pid_t first = StartImport(db, file);
    const pid_t second = StartImport(db, file);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(RowCount(db), static_cast<long long>(kSharedReads) * kEvents);
    ExpectConsistent(db);
}

} // namespace
