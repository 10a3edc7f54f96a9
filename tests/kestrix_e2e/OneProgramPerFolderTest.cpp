// One Kestrix per working folder: the built program started offscreen, twice and more, in a
// working folder prepared by the script scripts/run uses, beside the simulated unit's session as
// scripts/run starts it.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include "kestrix/operations/InDoubtRecords.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SpawnedProcess.h"

namespace {

namespace fs = std::filesystem;
using kestrix::operations::InDoubtRecords;

const std::string kScripts = SUITE_SCRIPTS_DIR;
const std::string kBin = SUITE_BIN_DIR;
// Waits end only a hang.
constexpr int kHangMs = 60000;

// What a folder holds, by path: each entry's kind, and a file's bytes, inode and time of change,
// so that a file written anew differs even with the same bytes (a folder's time of change shows
// an entry made or removed in it meanwhile).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) {
            entries[entry.path()] = "gone";
            continue;
        }
        std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                            std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode))
            facts += " " + platform::ReadFileBytes(entry.path()).value_or("<unreadable>");
        entries[entry.path()] = facts;
    }
    return entries;
}

// The paths whose entries differ between two snapshots.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> paths;
    for (const auto& [path, facts] : before)
        if (!after.contains(path) || after.at(path) != facts)
            paths.push_back(path);
    for (const auto& [path, facts] : after)
        if (!before.contains(path))
            paths.push_back(path);
    return paths;
}

// A change noted before a key's first write, as a run notes it.
InDoubtRecords::Record WrittenChange(int number) {
    InDoubtRecords::Record record;
    record.number = number;
    record.state = InDoubtRecords::State::Written;
    record.noted = "02/03/26 10:00:0" + std::to_string(number);
    record.type = 1;
    record.userCode = static_cast<uint16_t>(40 + number);
    record.kind = 1;
    record.amount = 500;
    record.delta[1] = 500;
    return record;
}

// The message boxes the program told on its standard error (kestrix_answering), line breaks as "\n".
std::vector<std::string> BoxesTold(const std::string& errors) {
    const std::string mark = "message box: ";
    std::vector<std::string> boxes;
    for (size_t at = 0; at < errors.size();) {
        const size_t end = std::min(errors.find('\n', at), errors.size());
        if (errors.compare(at, mark.size(), mark) == 0)
            boxes.push_back(errors.substr(at + mark.size(), end - at - mark.size()));
        at = end + 1;
    }
    return boxes;
}

class OneKestrixPerFolder : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SpawnedProcess prepare;
        ASSERT_TRUE(prepare.Start(kScripts + "/prepare-workdir", {"kestrix", m_work.Path()}));
        ASSERT_TRUE(prepare.WaitForFinished(-1));
        ASSERT_EQ(prepare.ExitCode(), 0) << prepare.Errors();
        // Made by a start once it has settled the changes in doubt: made here, a program that has
        // settled them writes nothing more while it starts.
        fs::create_directory(m_work.File("AuditHist"));
        ASSERT_TRUE(m_session.Start(kScripts + "/progsim-session", {m_work.Path()},
                                    {"PROGSIM=" + kBin + "/progsim"}));
        std::string terminal;
        ASSERT_TRUE(m_session.ReadOutputLine(terminal, kHangMs)) << m_session.Errors();
    }

    void StartKestrix(testsupport::SpawnedProcess& program) {
        ASSERT_TRUE(
            program.Start(kBin + "/kestrix_answering", {}, {"QT_QPA_PLATFORM=offscreen"}, m_work.Path()));
    }
    // The program writes a key: the change is noted in doubt, beside those settled.
    void NoteChange(int number) {
        auto records = InDoubtRecords::Parse(m_work.Read("Data/InDoubt.txt"));
        ASSERT_TRUE(records);
        records->push_back(WrittenChange(number));
        m_work.Write("Data/InDoubt.txt", InDoubtRecords::Serialize(*records));
    }
    // The program's boxes are the one telling the change its start found left open.
    static bool ToldOpen(const std::vector<std::string>& boxes) {
        return boxes.size() == 1 && boxes[0].rfind("Changes in doubt kept: ", 0) == 0 &&
               boxes[0].find("\\nThe program stopped while it wrote these media") != std::string::npos;
    }
    // Waits until the program has told the change its start found left open, which it does once
    // its texts are loaded, after settling. False when it ended first.
    bool WaitUntilToldOpen(testsupport::SpawnedProcess& program) {
        for (int waited = 0; waited < kHangMs; waited += 20) {
            if (ToldOpen(BoxesTold(program.Errors())))
                return true;
            if (program.WaitForFinished(20))
                return false;
        }
        return false;
    }
    // Waits until the changes in doubt hold the change as one whose outcome is unknown: the
    // program has settled what a run left, and goes on starting. False when it ended first.
    bool WaitUntilSettled(testsupport::SpawnedProcess& program, int number) {
        for (int waited = 0; waited < kHangMs; waited += 20) {
            const auto records = InDoubtRecords::Parse(m_work.Read("Data/InDoubt.txt"));
            if (records)
                for (const InDoubtRecords::Record& r : *records)
                    if (r.number == number && r.state == InDoubtRecords::State::Unknown)
                        return true;
            if (program.WaitForFinished(20))
                return false;
        }
        return false;
    }
    // A start on the folder in use ends, refused with one box, and leaves every file as it was.
    void ExpectRefused(const std::string& what) {
        const auto before = Snapshot(m_work.Path());
        testsupport::SpawnedProcess second;
        StartKestrix(second);
        bool ended = false;
        std::vector<std::string> touched;
        for (int waited = 0; waited < kHangMs && !ended && touched.empty(); waited += 20) {
            ended = second.WaitForFinished(20);
            touched = Changed(before, Snapshot(m_work.Path()));
        }
        EXPECT_EQ(touched, std::vector<std::string>{}) << what;
        ASSERT_TRUE(ended || second.WaitForFinished(0)) << what << ": not refused, it runs";
        EXPECT_EQ(second.ExitCode(), 1) << what;
        const std::string folder = fs::canonical(m_work.Path()).string();
        EXPECT_EQ(
            BoxesTold(second.Errors()),
            std::vector<std::string>{"Kestrix is already running on the working folder " + folder +
                                     ".\\nOnly one Kestrix works on a folder at a time: go on in the one "
                                     "that runs, or end it and start again."})
            << what << "\n"
            << second.Errors();
    }

    testsupport::ScratchFolder m_work{"kestrix-one"};
    testsupport::SpawnedProcess m_session;
};

// The second program would settle the first one's change in doubt as one a killed run left (and
// write the settings and the operation log over the first one's): it is refused before it
// touches anything. The lock goes with a program killed, so the next start runs and settles
// what the killed one left; the one after it is refused in turn.
TEST_F(OneKestrixPerFolder, ASecondStartIsRefusedUntilTheFirstEndsHoweverItEnds) {
    m_work.Write("Data/InDoubt.txt", InDoubtRecords::Serialize({WrittenChange(1)}));
    testsupport::SpawnedProcess first;
    StartKestrix(first);
    ASSERT_TRUE(WaitUntilSettled(first, 1)) << first.Errors();
    ASSERT_TRUE(WaitUntilToldOpen(first)) << first.Errors();
    NoteChange(2);
    ExpectRefused("beside the first");
    // The first tells only the change its start found left open.
    EXPECT_TRUE(ToldOpen(BoxesTold(first.Errors()))) << first.Errors();

    first.Kill();
    ASSERT_TRUE(first.WaitForFinished(kHangMs));
    testsupport::SpawnedProcess next;
    StartKestrix(next);
    ASSERT_TRUE(WaitUntilSettled(next, 2)) << next.Errors();
    ASSERT_TRUE(WaitUntilToldOpen(next)) << next.Errors();
    NoteChange(3);
    ExpectRefused("beside the start after the first was killed");
    EXPECT_TRUE(ToldOpen(BoxesTold(next.Errors()))) << next.Errors();
}

} // namespace
