// One operation from start to end through the real serial layer: identification of the unit,
// refusals, a missing port, a silent unit, a stop by the operator, the traffic dump.
#include "OperationsFixture.h"

#include "kestrix/operations/TransferOp.h"
#include "platform/core/FileSizeSignal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrix::operations;
using opstest::OperationsTest;

using OperationRun = OperationsTest;

TEST_F(OperationRun, ProgrammerInformationIdentifiesTheUnit) {
    StartUnit();
    TransferData data(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(data, CodeProgrammerInfo, m_unit->TerminalPath());

    EXPECT_EQ(m_lastResult, kResultOk);
    EXPECT_EQ(data.IsSuccess(), 1);
    EXPECT_EQ(data.GetIdentification(), "C PROGSIM 1.0");
    EXPECT_EQ(data.GetProgrammerKind(), 0);
    EXPECT_TRUE(m_host.boxes.empty());
    EXPECT_TRUE(m_host.messageDlgs.empty()); // operation 5 has no success message
    EXPECT_EQ(m_host.finishes, 1);
    // Identification only: the unit is never asked for its medium, and the link is closed.
    const auto counters = m_unit->Counters();
    EXPECT_EQ(counters.commands, (std::vector<uint8_t>{0xE0, 0xDA, 0xFF}));
    EXPECT_EQ(counters.finis, 1);
    // The settings were copied back and the files written at the end.
    EXPECT_EQ(m_app.storeCount, 1);
    EXPECT_EQ(m_app.saveCount, 1);
}

TEST_F(OperationRun, ProgrammerKindFollowsTheFirstCharacter) {
    struct Case {
        std::string identification;
        uint8_t kind;
    };
    const Case cases[] = {{"F unit", 1}, {"f unit", 1}, {"C unit", 0}, {"c unit", 0},
                          {"M unit", 4}, {"m unit", 2}, {"", 2},       {"X unit", 2}};
    for (const Case& c : cases) {
        progsim::UnitOptions options;
        options.identification = c.identification;
        StartUnit(options);
        TransferData data(m_unit->TerminalPath(), nullptr, 1);
        RunOperation(data, CodeProgrammerInfo, m_unit->TerminalPath());
        EXPECT_EQ(data.IsSuccess(), 1) << c.identification;
        EXPECT_EQ(data.GetProgrammerKind(), c.kind) << c.identification;
        EXPECT_EQ(data.GetIdentification(), c.identification);
        m_unit->Stop();
    }
    EXPECT_TRUE(m_host.boxes.empty());
}

TEST_F(OperationRun, UnitOfTheWrongKindIsRefused) {
    for (const std::string id : {"F unit", "M unit", "X unit", ""}) {
        progsim::UnitOptions options;
        options.identification = id;
        StartUnit(options);
        m_host.boxes.clear();
        TransferData data(m_unit->TerminalPath(), nullptr, 1);
        RunOperation(data, CodeReadKey, m_unit->TerminalPath());

        EXPECT_EQ(m_lastResult, kResultError) << id;
        EXPECT_EQ(data.IsSuccess(), 0);
        ASSERT_EQ(m_host.boxes.size(), 2u) << id;
        EXPECT_EQ(m_host.boxes[0].text, "This programmer unit cannot be used\nwith this program.");
        EXPECT_EQ(m_host.boxes[0].type, MB_OK);
        EXPECT_EQ(m_host.boxes[1].text, "Reading failed");
        EXPECT_EQ(m_host.boxes[1].type, MB_OK | MB_ICONSTOP);
        const auto counters = m_unit->Counters();
        EXPECT_EQ(counters.commands, (std::vector<uint8_t>{0xE0, 0xDA, 0xFF})) << "no medium asked for";
        EXPECT_EQ(counters.finis, 1);
        m_unit->Stop();
    }
}

TEST_F(OperationRun, CardProgrammerIsRefusedForAMasterKeyAndShowsTheLogoOtherwise) {
    progsim::UnitOptions options;
    options.identification = "m unit";
    StartUnit(options);
    TransferData master(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(master, CodeReadMasterKey, m_unit->TerminalPath());
    ASSERT_GE(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, Text(833));
    EXPECT_EQ(master.IsSuccess(), 0);
    EXPECT_EQ(m_host.logo, -1);

    // Operation 1 goes on to ask the unit for its medium, with the card logo shown.
    m_unit->PresentMedium(progsim::MakeKey(progsim::KindAuditKey, std::vector<uint8_t>(4096, 0xFF), {}));
    TransferData read(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(read, CodeReadKey, m_unit->TerminalPath());
    EXPECT_EQ(m_host.logo, 1);
    EXPECT_EQ(CountCommands(0xD0), 1);
    EXPECT_EQ(read.GetDeviceType(), progsim::KindAuditKey);
}

TEST_F(OperationRun, MissingPortShowsOneMessageAndStillSavesTheSettings) {
    TransferData data("/dev/kestrix-no-such-port", nullptr, 3);
    data.SetThreadResult(0);
    RunOperation(data, CodeProgrammerInfo, data.GetPortName());

    EXPECT_EQ(data.IsSuccess(), 0);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, "Cannot open the serial port");
    EXPECT_EQ(m_host.finishes, 1);
    EXPECT_EQ(data.GetCount(), 3); // nothing copied into the dialog
    EXPECT_EQ(m_app.saveCount, 1);
}

TEST_F(OperationRun, SilentUnitEndsWithTheErrorMessage) {
    StartUnit({}, 0.01);
    m_unit->InjectFault(progsim::Fault::Silence, 1000);
    TransferData data(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(data, CodeProgrammerInfo, m_unit->TerminalPath());

    EXPECT_NE(m_lastResult, kResultOk);
    EXPECT_EQ(data.IsSuccess(), 0);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, "Programmer unit not identified");
    EXPECT_EQ(m_host.boxes[0].type, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(m_host.finishes, 1);
}

TEST_F(OperationRun, EndStopsTheLinkStart) {
    StartUnit({}, 0.01);
    m_unit->InjectFault(progsim::Fault::Silence, 1000);
    TransferData data(m_unit->TerminalPath(), nullptr, 1);
    m_host.onStatus = [&data](const std::string&) { data.RequestStop(); };
    RunOperation(data, CodeProgrammerInfo, m_unit->TerminalPath());

    EXPECT_EQ(m_lastResult, kResultStopped);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, "Identification stopped by the user");
    EXPECT_EQ(m_host.boxes[0].type, MB_OK);
}

TEST_F(OperationRun, EndStopsTheRobotWaitOnAUnitThatKeepsAnswering) {
    StartUnit();
    m_unit->SetStatusFlags(1, 0); // the robot never reports the place free
    m_app.settings.robot = 1;
    TransferData data(m_unit->TerminalPath(), nullptr, 1);
    const std::string waiting = Text(724) + "\n";
    int waits = 0;
    m_host.onStatus = [&](const std::string& text) {
        if (text == waiting && ++waits == 3)
            data.RequestStop();
    };
    RunOperation(data, CodeProgram, m_unit->TerminalPath());

    EXPECT_EQ(m_lastResult, kResultStopped);
    EXPECT_GE(CountCommands(0xDC), 2);
    EXPECT_EQ(CountCommands(0xD0), 0); // robot mode: no medium asked for while connecting
    // Robot mode, operation 0, none of the one key done: only the count message.
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, "0 key(s)/card(s) done out of 1");
    EXPECT_EQ(data.GetCount(), 1);

    // Robot mode leaves every other operation as it is: the medium is asked for (here none is
    // presented, so the unit refuses).
    m_host.boxes.clear();
    m_host.onStatus = nullptr;
    TransferData read(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(read, CodeReadKey, m_unit->TerminalPath());
    EXPECT_EQ(CountCommands(0xD0), 1);
    ASSERT_EQ(m_host.boxes.size(), 2u);
    EXPECT_EQ(m_host.boxes[0].text, Text(106));
}

TEST_F(OperationRun, ThreadRunsBehindAWindowAndEndsWithFinish) {
    StartUnit();
    TransferData data(m_unit->TerminalPath(), nullptr, 1);
    data.SetOperation(CodeProgrammerInfo);
    CKestrThread thread(m_messages, m_app);
    thread.SetOwner(&data);
    thread.SetControls(&m_host, &data.StopFlag());
    thread.SetPortName(m_unit->TerminalPath());
    thread.SetInstallation(m_installation);
    thread.Start();
    thread.Join();
    EXPECT_EQ(data.IsSuccess(), 1);
    EXPECT_EQ(m_host.finishes, 1);
}

TEST_F(OperationRun, DumpShowsTheTrafficWithTheCodesMasked) {
    StartUnit();
    m_app.settings.dump = 1;
    TransferData first(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(first, CodeProgrammerInfo, m_unit->TerminalPath());
    const std::string firstDump = m_folder.Read("Dump.txt");
    ASSERT_NE(firstDump, "<missing>");
    EXPECT_NE(firstDump.find("Tx "), std::string::npos);
    EXPECT_NE(firstDump.find("Rx "), std::string::npos);
    // The link code (6d 2b) travels in Who Are You and its reply; the dump shows "**" instead.
    EXPECT_EQ(firstDump.find("6d 2b"), std::string::npos);
    EXPECT_NE(firstDump.find("**"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(m_folder.File("Dump.txt")).permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    // The next operation empties it first: one session, one Finis.
    TransferData second(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(second, CodeProgrammerInfo, m_unit->TerminalPath());
    const std::string secondDump = m_folder.Read("Dump.txt");
    EXPECT_EQ(secondDump.size(), firstDump.size());

    // Dump off: the file is left as it was.
    m_app.settings.dump = 0;
    TransferData third(m_unit->TerminalPath(), nullptr, 1);
    RunOperation(third, CodeProgrammerInfo, m_unit->TerminalPath());
    EXPECT_EQ(m_folder.Read("Dump.txt"), secondDump);
}

// A traffic dump that cannot be written whole (past the file-size limit here, where a full disk
// stops it alike) is told once the operation ends: the file and why, and that the operation does
// not depend on it. The credit is written, logged and counted as without the dump. (A child
// process takes the limit, as a program started under it, having ignored its signal at start.)
TEST_F(OperationRun, ADumpThatCannotBeWrittenIsToldAndTheCreditStands) {
    StartUnit();
    m_unit->PresentMedium(ProgrammedKey(1200));
    // The key descriptions the credit reads in the working folder, where the dump goes.
    std::filesystem::create_directory_symlink(opstest::kData + "/KeyDesc", m_folder.File("KeyDesc"));
    m_app.settings.dump = 1;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InForkedRun();
        platform::IgnoreFileSizeSignal();
        const rlimit limit{1000, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(64);
        kestrix::CMemVarList list;
        TransferData data(m_unit->TerminalPath(), &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(500, 1700, 0);
        RunOperation(data, CodeCreditAdd, m_unit->TerminalPath());
        const std::string told =
            m_messages.Format(986, m_folder.File("Dump.txt").c_str(), std::strerror(EFBIG)) + "\n" +
            Text(1052);
        const auto toldBoxes = std::count_if(m_host.boxes.begin(), m_host.boxes.end(),
                                             [&](const auto& box) { return box.text == told; });
        const bool counted = m_app.settings.totals[TotalNcuAdded] == 500;
        ::_exit((data.IsSuccess() == 1 ? 1 : 0) | (toldBoxes == 1 ? 2 : 0) | (counted ? 4 : 0) |
                (m_host.boxes.size() == 1 ? 8 : 0));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1 | 2 | 4 | 8) << "done, the dump told once (and nothing else), counted";
    EXPECT_EQ(m_unit->CurrentMedium()->memory.at(0x30) << 8 | m_unit->CurrentMedium()->memory.at(0x31), 1700);
    EXPECT_EQ(opstest::ReportLines(m_folder.File("Data/Report.txt")).size(), 1u);
    EXPECT_LE(std::filesystem::file_size(m_folder.File("Dump.txt")), 1000u);
}

TEST_F(OperationRun, LongDevicePathIsTakenWhole) {
    StartUnit();
    const std::string link = m_folder.File("programmer-unit-on-a-long-path");
    std::filesystem::create_symlink(m_unit->TerminalPath(), link);
    ASSERT_GT(link.size(), 11u);
    TransferData data(link, nullptr, 1);
    RunOperation(data, CodeProgrammerInfo, link);
    EXPECT_EQ(data.IsSuccess(), 1);
    EXPECT_TRUE(m_host.boxes.empty());
}
