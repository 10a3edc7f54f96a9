#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

using namespace platform;

TEST(TextFile, SplitsLfAndCrLfAlike) {
    const std::vector<std::string> expected{"a", "", "b\xFF", "c"};
    EXPECT_EQ(SplitLines("a\n\nb\xFF\nc\n"), expected);
    EXPECT_EQ(SplitLines("a\r\n\r\nb\xFF\r\nc"), expected);
    EXPECT_EQ(SplitLines("x\ry\r\n"), std::vector<std::string>{"x\ry"}); // a lone CR is data
    EXPECT_TRUE(SplitLines("").empty());
}

TEST(TextFile, TextModeWritesCrLf) {
    EXPECT_EQ(ToCrLf("a\nb\n"), "a\r\nb\r\n");
}

TEST(TextFile, StreamReaderDropsCrBeforeLfOnly) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("one\r\ntwo\rthree\n\xFF", f);
    std::rewind(f);
    std::string line;
    ASSERT_TRUE(GetTextLine(f, line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(GetTextLine(f, line));
    EXPECT_EQ(line, "two\rthree");
    ASSERT_TRUE(GetTextLine(f, line));
    EXPECT_EQ(line, "\xFF");
    EXPECT_FALSE(GetTextLine(f, line));
    std::fclose(f);
}

namespace {

// The temporary files beside the target of WriteFileAtomic.
std::vector<std::string> Temporaries(const testsupport::ScratchFolder& folder, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        if (entry.path().filename().string().starts_with("." + name + ".tmp"))
            found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

// A save killed while it writes (here by the file-size limit's signal, deterministically half way
// through its temporary file) leaves the temporary file and the old file whole; the stale file is
// removed later, but not the file of a writer still running, nor one another process holds locked,
// nor those of another file.
TEST(TextFile, TemporariesOfKilledWritesAreRemovedAndThoseOfRunningOnesKept) {
    testsupport::ScratchFolder folder("textfile");
    const std::string target = folder.Write("KestrStd.ini", "old");
    for (int kill = 0; kill < 2; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{100, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            WriteFileAtomic(target, std::string(1000, 'n'));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
    }
    EXPECT_EQ(folder.Read("KestrStd.ini"), "old");
    ASSERT_EQ(Temporaries(folder, "KestrStd.ini").size(), 2u);

    // A writer of this process (running), one of a process gone that another holds locked, and
    // the temporary file of another target.
    const std::string running =
        folder.Write(".KestrStd.ini.tmp" + std::to_string(::getpid()) + "-aB3dE5", "");
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string held = folder.Write(".KestrStd.ini.tmp" + std::to_string(gone) + "-zzzzzz", "");
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    folder.Write(".Kestrix.ini.tmp" + std::to_string(gone) + "-yyyyyy", "");

    EXPECT_EQ(RemoveStaleTemporaries(target), 2);
    EXPECT_EQ(Temporaries(folder, "KestrStd.ini"),
              (std::vector<std::string>{".KestrStd.ini.tmp" + std::to_string(::getpid()) + "-aB3dE5",
                                        ".KestrStd.ini.tmp" + std::to_string(gone) + "-zzzzzz"}));
    EXPECT_EQ(Temporaries(folder, "Kestrix.ini").size(), 1u);
    ::close(fd);
    EXPECT_EQ(RemoveStaleTemporaries(target), 1);
    EXPECT_EQ(folder.Read("KestrStd.ini"), "old");

    // Those of every file of a folder: the other target's goes too; the running writer's, and
    // names that only look alike, stay.
    folder.Write(".Demo.ini.tmp" + std::to_string(gone) + "-xxxxxx", "");
    folder.Write(".notes.tmp", "");
    folder.Write(".Demo.ini.tmpx-wwwwww", "");
    EXPECT_EQ(RemoveStaleTemporariesIn(folder.Path()), 2);
    EXPECT_EQ(Temporaries(folder, "Demo.ini"), std::vector<std::string>{".Demo.ini.tmpx-wwwwww"});
    EXPECT_EQ(Temporaries(folder, "Kestrix.ini").size(), 0u);
    EXPECT_EQ(Temporaries(folder, "KestrStd.ini").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(folder.File(".notes.tmp")));
    (void)running;
}

namespace {

// Notes each sync, of a file or of a folder (with what the target holds then), and fails those
// of one kind with EIO, as a failing disk does.
class NotedSync : public FileSync {
public:
    explicit NotedSync(std::string target) : m_target(std::move(target)) {}
    int Sync(int fd) override {
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        synced.push_back(folder ? "folder, the file holding " + ReadFileBytes(m_target).value_or("nothing")
                                : "file");
        if (folder ? failFolder : failFile)
            return EIO;
        return FileSync::Sync(fd);
    }
    std::vector<std::string> synced;
    bool failFile = false;
    bool failFolder = false;

private:
    std::string m_target;
};

} // namespace

// A file replaced is on the disk when WriteFileAtomic says so: its temporary file synced before the
// rename, the folder after it (holding the new file). A sync that fails fails the write, with its
// error: before the rename the old file stays; after it the new one is in place, not known on the
// disk, or none where there was none. No temporary file is left either way.
TEST(TextFile, AReplacedFileIsSyncedAndItsFolderOnceRenamed) {
    const struct {
        const char* name;
        bool failFile, failFolder;
        bool written;
        const char* holds;
        std::vector<std::string> synced;
    } cases[] = {
        {"both synced", false, false, true, "new", {"file", "folder, the file holding new"}},
        {"the file's sync fails", true, false, false, "old", {"file"}},
        {"the folder's sync fails", false, true, false, "new", {"file", "folder, the file holding new"}},
        {"the folder's sync fails, no file before",
         false,
         true,
         false,
         nullptr,
         {"file", "folder, the file holding new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchFolder folder("textfile");
        const std::string target =
            c.holds == nullptr ? folder.File("Kestrix.ini") : folder.Write("Kestrix.ini", "old");
        NotedSync sync(target);
        sync.failFile = c.failFile;
        sync.failFolder = c.failFolder;
        errno = 0;
        EXPECT_EQ(WriteFileAtomic(target, "new", FileMode::KeepOrDefault, sync), c.written);
        if (!c.written)
            EXPECT_EQ(errno, EIO);
        EXPECT_EQ(ReadFileBytes(target), c.holds ? std::optional<std::string>(c.holds) : std::nullopt);
        EXPECT_EQ(sync.synced, c.synced);
        EXPECT_TRUE(Temporaries(folder, "Kestrix.ini").empty());
    }
}
