#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "platform/core/FileLock.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SpawnedProcess.h"

using platform::FileLock;

// One holder at a time; the file is made owner-only whatever the umask, and kept when let go.
TEST(FileLock, OneHolderAtATime) {
    testsupport::ScratchFolder folder("filelock");
    const std::string path = folder.File(".lock");
    const mode_t umask = ::umask(0);
    FileLock first;
    const FileLock::Status taken = first.Take(path);
    ::umask(umask);
    ASSERT_EQ(taken, FileLock::Status::Held) << first.Failure();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    FileLock second;
    EXPECT_EQ(second.Take(path), FileLock::Status::InUse);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.Take(path), FileLock::Status::Held);
    EXPECT_TRUE(std::filesystem::exists(path));
    {
        FileLock third;
        EXPECT_EQ(third.Take(path), FileLock::Status::InUse);
    }
    second.Release();
    EXPECT_EQ(first.Take(path), FileLock::Status::Held);
}

// A program started while the lock is held does not keep it once its holder lets go (or dies).
TEST(FileLock, NotHeldByProgramsTheHolderStarts) {
    testsupport::ScratchFolder folder("filelock");
    const std::string path = folder.File(".lock");
    FileLock holder;
    ASSERT_EQ(holder.Take(path), FileLock::Status::Held);
    testsupport::SpawnedProcess child;
    ASSERT_TRUE(child.Start("sleep", {"600"}));
    holder.Release();
    // The kernel lets the parent of a spawn go on a moment before the child's exec closes what it
    // was not to keep: a child holding the lock is told by a lock still refused seconds later.
    FileLock next;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    FileLock::Status status;
    while ((status = next.Take(path)) == FileLock::Status::InUse &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(status, FileLock::Status::Held);
    child.Kill();
}

TEST(FileLock, WhatCannotBeLockedIsToldWithTheReason) {
    testsupport::ScratchFolder folder("filelock");
    std::filesystem::create_directory(folder.File("folder"));
    struct Case {
        std::string path;
        std::string failure;
    };
    for (const Case& c : std::vector<Case>{{folder.File("missing/.lock"), "No such file or directory"},
                                           {folder.File("folder"), "Is a directory"}}) {
        FileLock lock;
        EXPECT_EQ(lock.Take(c.path), FileLock::Status::Failed) << c.path;
        EXPECT_EQ(lock.Failure(), c.failure) << c.path;
        EXPECT_FALSE(lock.Held()) << c.path;
    }
}
