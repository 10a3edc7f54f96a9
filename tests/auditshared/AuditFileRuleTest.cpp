// The one rule by which every reader takes an audit file, and the bound on a line's length.
#include "auditshared/AuditFileCheck.h"
#include "auditshared/CAuditFile.h"
#include "auditshared/CTextFileReader.h"
#include "tests/support/ScratchFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using auditshared::AuditFileState;
using auditshared::CheckAuditFile;

namespace {

TEST(AuditFileRule, OnlyPlainTextFilesAreRead) {
    testsupport::ScratchFolder folder("audit-rule");
    const std::string audit = folder.Write("a.txt", "ID1*1*2*3*4\r\nDXE*1*1\r\n");
    const std::string nul = folder.Write("nul.txt", std::string("ID1*1\r\n\0DXE*1*1\r\n", 18));
    const std::string lateNul =
        folder.Write("late.txt", "ID1*1\r\n" + std::string(auditshared::kTextCheckBytes, 'x') + '\0');
    const std::string fifo = folder.File("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zeroLink = folder.File("zero.txt");
    std::filesystem::create_symlink("/dev/zero", zeroLink);
    const std::string auditLink = folder.File("link.txt");
    std::filesystem::create_symlink(audit, auditLink);
    std::filesystem::create_symlink(folder.File("nothing.txt"), folder.File("dangling.txt"));
    const struct {
        std::string path;
        AuditFileState state;
        int reads; // CAuditFile::Open
    } cases[] = {
        {audit, AuditFileState::Readable, 1},
        {auditLink, AuditFileState::Readable, 1},
        {lateNul, AuditFileState::Readable, 1}, // the NUL lies past the bytes looked at
        {nul, AuditFileState::NotText, -1},
        {fifo, AuditFileState::NotPlainFile, -1},
        {"/dev/zero", AuditFileState::NotPlainFile, -1},
        {zeroLink, AuditFileState::NotPlainFile, -1},
        {folder.Path(), AuditFileState::NotPlainFile, -1},
        {folder.File("missing.txt"), AuditFileState::Missing, -1},
        {audit + "/a.txt", AuditFileState::Missing, -1}, // below a file
        {folder.File("dangling.txt"), AuditFileState::Missing, -1},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CheckAuditFile(c.path), c.state);
        CAuditFile file;
        EXPECT_EQ(file.Open(c.path), c.reads);
        EXPECT_EQ(CAuditFile::CountReads(c.path), c.reads);
        file.Clear();
        // The line reader under it takes plain files only, whatever their bytes.
        CTextFileReader reader(c.path, "r");
        const bool plain = c.state == AuditFileState::Readable || c.state == AuditFileState::NotText;
        EXPECT_EQ(reader.Open(), plain ? 0 : 1);
        EXPECT_EQ(std::string(auditshared::AuditFileStateText(c.state)).empty(),
                  c.state == AuditFileState::Readable);
    }
    // Nothing waited on the pipe that has no writer (such a wait would never end).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// A file there that the user may not read is told apart from one that is not there.
TEST(AuditFileRule, AFileWithoutReadPermissionIsToldAsSuch) {
    testsupport::ScratchFolder folder("audit-rule");
    const std::string locked = folder.Write("locked.txt", "ID1*1*2*3*4\r\nDXE*1*1\r\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // The folder is open to all: the file's own permission is what refuses it.
    std::filesystem::permissions(folder.Path(),
                                 std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    // Rights that ignore permissions (root's) would read it: checked with the file rights of
    // nobody, on this thread only.
    const bool privileged = ::access(locked.c_str(), R_OK) == 0;
    if (privileged)
        ::setfsuid(65534);
    const AuditFileState state = CheckAuditFile(locked);
    if (privileged)
        ::setfsuid(0);
    EXPECT_EQ(state, AuditFileState::NoPermission);
    EXPECT_STREQ(auditshared::AuditFileStateText(state), "no permission to read it");
    EXPECT_STREQ(auditshared::AuditFileStateText(AuditFileState::Missing), "there is no such file");
}

TEST(AuditFileRule, LineLengthIsBounded) {
    testsupport::ScratchFolder folder("audit-rule");
    constexpr size_t bound = CTextFileReader::kMaxLineLength;
    const std::string path =
        folder.Write("long.txt", std::string(bound + 5000, 'a') + "\nnext\n" + std::string(bound, 'b'));
    CTextFileReader reader(path, "r");
    ASSERT_EQ(reader.Open(), 0);
    std::string line;
    EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kLineEnd);
    EXPECT_EQ(line.size(), bound);
    EXPECT_TRUE(reader.LinesCut());
    EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kLineEnd);
    EXPECT_EQ(line, "next");
    EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kFileEnd);
    EXPECT_EQ(line, std::string(bound, 'b'));
    reader.Close();

    // Fields are bounded alike, and a line of exactly the bound is whole.
    ASSERT_EQ(reader.OpenFile(path, "r"), 0);
    EXPECT_FALSE(reader.LinesCut());
    EXPECT_EQ(reader.ReadField(line), CTextFileReader::kLineEnd);
    EXPECT_EQ(line.size(), bound);
    EXPECT_TRUE(reader.LinesCut());
}

} // namespace
