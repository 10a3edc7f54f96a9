#include "kestrix/link/ComPort.h"
#include "kestrix/link/DdcmpLink.h"
#include "kestrix/link/DeviceCommands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrix::link;

extern char** environ;

namespace {

// Runs build/bin/progsim and reads the terminal path it prints.
class ProgsimProcess {
public:
    // Run in the folder when one is given.
    explicit ProgsimProcess(std::vector<std::string> args, const std::string& folder = {}) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (!folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const std::string program = std::string(SUITE_BIN_DIR) + "/progsim";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_in = ::fdopen(out[0], "r");
        m_path = NextLine();
    }
    ~ProgsimProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_in)
            std::fclose(m_in);
    }
    const std::string& Path() const { return m_path; }
    // The next line the program printed (it stays open, so that --verbose can go on printing).
    std::string NextLine() {
        char line[512] = {};
        if (!m_in || !std::fgets(line, sizeof line, m_in))
            return {};
        return std::string(line, std::strcspn(line, "\n"));
    }

private:
    pid_t m_pid = -1;
    std::FILE* m_in = nullptr;
    std::string m_path;
};

// A link to the program's terminal at 2400 baud, started and numbered for the first request.
struct Session {
    ~Session() { Close(); }
    void Close() {
        if (port != 0)
            ComClose(port);
        port = 0;
    }

    uint8_t port = 0;
    DdcmpJob job;
    DdcmpLink link;
    std::atomic<int> stop{0};
};

void StartSession(const ProgsimProcess& sim, Session& s) {
    ASSERT_EQ(sim.Path().rfind("/dev/", 0), 0u) << sim.Path();
    s.port = ComOpen(sim.Path(), 16400, 16400);
    ASSERT_NE(s.port, 0);
    ASSERT_TRUE(ComConfigure(s.port, 2400, 'N', 8, 1, 0));
    DdcmpJobSetDefaults(s.job, sim.Path(), 0x6D2B, 0, nullptr, &s.stop);
    ASSERT_TRUE(DdcmpLinkAllocate(s.link));
    ASSERT_EQ(DdcmpLinkStart(s.port, s.job, s.link), kResultOk);
    s.link.R = s.link.N = 1;
}

} // namespace

TEST(ProgsimProgram, PrintsItsTerminalAndPlaysTheUnitThere) {
    ProgsimProcess sim({"--code", "6D2B", "--max-speed-code", "4", "--memory-size", "64"});
    Session s;
    ASSERT_NO_FATAL_FAILURE(StartSession(sim, s));
    const uint8_t port = s.port;
    DdcmpJob& job = s.job;
    DdcmpLink& link = s.link;
    EXPECT_EQ(job.baud, 9600u);
    uint8_t status = 9;
    ASSERT_EQ(DdcmpWhoAreYou(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    uint8_t bytes[64] = {};
    ASSERT_EQ(CmdReadMemory(port, job, link, 0, 64, bytes, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(bytes[63], 0xFF);
    ASSERT_EQ(CmdReadMemory(port, job, link, 60, 8, bytes, status), kResultOk);
    EXPECT_EQ(status, kStatusRefused); // past the end of the key
    ASSERT_EQ(DdcmpFinis(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    s.Close();
}

TEST(ProgsimProgram, VerboseTellsEachExchangeAndFaultsComeFromTheCommandLine) {
    ProgsimProcess sim({"--verbose", "--max-speed-code", "4", "--fault", "nak"});
    Session s;
    ASSERT_NO_FATAL_FAILURE(StartSession(sim, s));
    const uint8_t port = s.port;
    DdcmpJob& job = s.job;
    DdcmpLink& link = s.link;
    uint8_t status = 9;
    // The first Who Are You is refused with NAK (the fault asked for), the second served.
    ASSERT_EQ(DdcmpWhoAreYou(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    s.Close();
    EXPECT_EQ(sim.NextLine(), "START code 8 at 2400 baud: STACK 4 8");
    EXPECT_EQ(sim.NextLine(), "START code 0 at 9600 baud: STACK 0 0");
    EXPECT_EQ(sim.NextLine(), "fault nak");
    EXPECT_EQ(sim.NextLine(), "command E0, 16 bytes: 1 reply message(s), status 1");
}

TEST(ProgsimProgram, FaultsCanWaitForAStepOfTheExchange) {
    // The fault plays only once one request has been served: Who Are You goes through, Finis
    // is refused once, then served.
    ProgsimProcess sim({"--verbose", "--max-speed-code", "0", "--fault", "nak", "--fault-after", "1"});
    Session s;
    ASSERT_NO_FATAL_FAILURE(StartSession(sim, s));
    const uint8_t port = s.port;
    DdcmpJob& job = s.job;
    DdcmpLink& link = s.link;
    uint8_t status = 9;
    ASSERT_EQ(DdcmpWhoAreYou(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    ASSERT_EQ(DdcmpFinis(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    s.Close();
    EXPECT_EQ(sim.NextLine(), "START code 8 at 2400 baud: STACK 0 0");
    EXPECT_EQ(sim.NextLine(), "command E0, 16 bytes: 1 reply message(s), status 1");
    EXPECT_EQ(sim.NextLine(), "fault nak");
    EXPECT_EQ(sim.NextLine().rfind("command FF (Finis)", 0), 0u);
}

// With --robot the unit waits for its robot: nothing is presented until keys are stacked (from
// the console), and a request for the next key leaves the robot's flags at rest.
TEST(ProgsimProgram, RobotModeStartsWithAnEmptyStack) {
    ProgsimProcess sim({"--robot", "--max-speed-code", "4"});
    Session s;
    ASSERT_NO_FATAL_FAILURE(StartSession(sim, s));
    const uint8_t port = s.port;
    DdcmpJob& job = s.job;
    DdcmpLink& link = s.link;
    uint8_t status = 9;
    uint8_t kind = 0;
    ASSERT_EQ(CmdD0(port, job, link, status, kind), kResultOk);
    EXPECT_EQ(status, kStatusRefused) << "no key presented";
    ASSERT_EQ(CmdDB(port, job, link, status, 1, 0), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    uint8_t first = 9, second = 9;
    ASSERT_EQ(CmdDC(port, job, link, status, first, second), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    EXPECT_EQ(first, 0) << "no key to put on the unit";
    EXPECT_EQ(second, 0);
    s.Close();
}

// The faults of the unit's commands come from the command line as the line's do: here the medium
// is taken away once Who Are You has been served.
TEST(ProgsimProgram, TakesTheMediumAwayAtTheStepAsked) {
    ProgsimProcess sim({"--max-speed-code", "0", "--fault", "take-medium", "--fault-after", "1"});
    Session s;
    ASSERT_NO_FATAL_FAILURE(StartSession(sim, s));
    const uint8_t port = s.port;
    DdcmpJob& job = s.job;
    DdcmpLink& link = s.link;
    uint8_t status = 9;
    ASSERT_EQ(DdcmpWhoAreYou(port, job, link, status), kResultOk);
    EXPECT_EQ(status, kStatusAccepted);
    uint8_t kind = 0;
    ASSERT_EQ(CmdD0(port, job, link, status, kind), kResultOk);
    EXPECT_EQ(status, kStatusRefused) << "no medium any more";
    s.Close();
}

// --master presents a master key from the start, laid out by the descriptions of the working
// folder progsim runs in: the access key's PINs (variables 806 to 809, from offset 0x36) and its
// master flag (variable 815, bit 0 of byte 0x46).
TEST(ProgsimProgram, PresentsAMasterKeyFromTheCommandLine) {
    ProgsimProcess sim({"--max-speed-code", "4", "--master", "201,202,7,8"},
                       std::string(SUITE_DATA_DIR) + "/kestrix");
    Session s;
    ASSERT_NO_FATAL_FAILURE(StartSession(sim, s));
    uint8_t status = 9;
    ASSERT_EQ(DdcmpWhoAreYou(s.port, s.job, s.link, status), kResultOk);
    uint8_t kind = 0;
    ASSERT_EQ(CmdD0(s.port, s.job, s.link, status, kind), kResultOk);
    EXPECT_EQ(kind, 1);
    uint8_t bytes[17] = {};
    ASSERT_EQ(CmdReadMemory(s.port, s.job, s.link, 0x36, sizeof bytes, bytes, status), kResultOk);
    ASSERT_EQ(status, kStatusAccepted);
    const std::vector<uint8_t> pins(bytes, bytes + 8);
    EXPECT_EQ(pins, (std::vector<uint8_t>{0, 7, 0, 8, 0, 201, 0, 202}));
    EXPECT_NE(bytes[0x46 - 0x36], 0) << "the master flag, the only one of its byte";
    s.Close();
}

TEST(ProgsimProgram, RefusesMasterPinsThatAreNotTwoOrFourNumbers) {
    for (const char* pins : {"201", "201,202,7", "201,x"}) {
        ProgsimProcess sim({"--master", pins});
        EXPECT_EQ(sim.Path(), "") << pins;
    }
}
