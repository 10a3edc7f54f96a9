// The key operations from start to end against the simulated unit: programming (one key, a robot
// run), reading with right and wrong PINs, credit changes, audit keys read into historical audit
// files (one key, the automatic reading), files sent to an audit key, and a unit that falls silent.
#include "OperationsFixture.h"

#include <cerrno>
#include <cstring>

#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CardLayout.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/ReadBackTexts.h"
#include "kestrix/operations/TransferOp.h"
#include "tools/progsim/CardMedia.h"
#include "tools/progsim/KeyRobot.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <tuple>

using namespace kestrix;
using namespace kestrix::operations;
using opstest::OperationsTest;

namespace {

std::string ReadAll(const std::string& path) {
    return platform::ReadFileBytes(path).value_or("<missing>");
}

using opstest::Fields;
using opstest::LocalTime;
using opstest::ReportLines;

// Ends the operation running once the unit has served a number of requests. The unit's log hook
// holds it, so a line the unit logs after the run has gone touches nothing of the run.
struct StopAtRequest {
    explicit StopAtRequest(int after) : after(after) {}
    const int after;
    std::atomic<int> served{0};
    std::atomic<TransferData*> running{nullptr};

    static std::function<void(const std::string&)> Hook(std::shared_ptr<StopAtRequest> stop) {
        return [stop](const std::string& line) {
            if (line.rfind("command ", 0) == 0 && ++stop->served == stop->after)
                if (TransferData* data = stop->running.load())
                    data->RequestStop();
        };
    }
};

} // namespace

class KeyOperations : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        // The descriptions are read from the work folder; nothing is written there.
        m_app.settings.workDir = opstest::kData;
        // Time-outs at a fifth of their length: short enough for the silent unit, long enough
        // for a loaded machine.
        StartUnit({}, 0.2);
        m_path = m_unit->TerminalPath();
    }

    // The unit in robot mode in place of the fixture's, with nothing presented.
    void StartRobotUnit() {
        m_unit->Stop();
        progsim::UnitOptions options;
        options.robot = true;
        StartUnit(options);
        m_path = m_unit->TerminalPath();
    }

    // An audit key of the user code holding the text, its clock 2024-05-17 10:35:22.
    static progsim::Medium AuditKey(uint16_t userCode, const std::string& text) {
        std::array<uint8_t, 64> header{};
        header[0x0C] = 0x55;
        header[0x0D] = 0xAA; // variable 506, the audit key's marker
        header[0x34] = static_cast<uint8_t>(userCode >> 8);
        header[0x35] = static_cast<uint8_t>(userCode); // variable 18
        std::tm clock{};
        clock.tm_year = 124;
        clock.tm_mon = 4;
        clock.tm_mday = 17;
        clock.tm_hour = 10;
        clock.tm_min = 35;
        clock.tm_sec = 22;
        return progsim::MakeAuditKey(header, clock, text);
    }

    uint8_t KeyByte(size_t at) const { return m_unit->CurrentMedium()->memory.at(at); }

    std::string m_path;
};

TEST_F(KeyOperations, BlankKeyProgrammedFromATemplateReadsBackTheSameVariables) {
    m_unit->PresentMedium(progsim::MakeBlankKey());
    auto config = Template();
    TransferData data(m_path, config.get(), 1);
    RunOperation(data, CodeProgram, m_path);

    ASSERT_EQ(m_lastResult, kResultOk);
    EXPECT_EQ(data.IsSuccess(), 1);
    EXPECT_EQ(m_host.messageDlgs, (std::vector<std::string>{m_messages.Format(111, 1)}));
    // The key took the blank code, then its new code, which it now accepts.
    EXPECT_EQ(CountCommands(0xD9), 1);
    EXPECT_EQ(m_unit->CurrentMedium()->codes.front(), progsim::MakeKeyCode(0x0A, 0x0B, 0x0C, 0x2222, 0x1111));

    // The protected group holds variable 4 at 256 and variables 5 and 6 at 2; the groups up to
    // the credit records are the template's image.
    auto expected = Template();
    SetVarValueById(*expected, 4, 256, 0);
    SetVarValueById(*expected, 5, 2, 0);
    SetVarValueById(*expected, 6, 2, 0);
    const auto image = progsim::LayoutImage(*expected, m_installation.cipherKey);
    const auto memory = m_unit->CurrentMedium()->memory;
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + 0x1C, memory.begin() + 0x20),
              (std::vector<uint8_t>{0x01, 0x00, 0x02, 0x02}));
    for (size_t at = 0x20; at < 0x30; ++at)
        EXPECT_EQ(memory[at], image[at]) << "offset " << at;
    // The credit record: 500 units, valid, the AntyCopy counter (1, counted up once).
    EXPECT_EQ(memory[0x30] << 8 | memory[0x31], 500);
    EXPECT_EQ(memory[0x36], 1);
    EXPECT_EQ(memory[0x37], 2);
    EXPECT_EQ(m_app.settings.antyCopy, 2);

    EXPECT_EQ(m_app.settings.totals[TotalKeys], 1);
    EXPECT_EQ(m_app.settings.totals[TotalNcuProgrammed], 500);
    const auto lines = ReportLines(m_folder.File("Data/Report.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Fields(lines[0]), "1\t123\t0\t500");
    // The template's user code counts up for the next key.
    EXPECT_EQ(FindMemVarById(*config, 18)->GetValue(0), 124);

    // Read back with its PIN code: the same variables.
    CMemVarList read;
    TransferData reading(m_path, &read, 1);
    reading.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
    RunOperation(reading, CodeReadKey, m_path);
    ASSERT_EQ(m_lastResult, kResultOk);
    EXPECT_EQ(reading.GetThreadResult(), 1);
    for (uint16_t id : {1, 2, 3, 4, 5, 6, 16, 17, 18, 24, 10}) {
        const CMemVar* r = FindMemVarById(read, id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(r->GetValue(0), FindMemVarById(*expected, id)->GetValue(0)) << id;
    }
}

TEST_F(KeyOperations, RobotRunSkipsARefusedKeyAndCountsTheGoodOnes) {
    m_app.settings.robot = 1;
    StartRobotUnit();
    progsim::KeyRobot& robot = *m_unit->Robot();
    progsim::KeyCodeStore other = {{1, 2, 3}, 0x7777, 0x8888, 0x9999, 0xAAAA, false};
    progsim::Medium refusing =
        progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), other);
    progsim::SetLockBytes(refusing, 0x01, 0x00);
    robot.Stack({progsim::MakeBlankKey(), refusing, progsim::MakeBlankKey(), progsim::MakeBlankKey()});
    auto config = Template();
    TransferData data(m_path, config.get(), 3);
    RunOperation(data, CodeProgram, m_path);

    EXPECT_EQ(m_lastResult, kResultOk);
    EXPECT_EQ(data.IsSuccess(), 1);
    EXPECT_EQ(data.GetCount(), 3);
    EXPECT_EQ(m_host.captions,
              (std::vector<std::string>{m_messages.Format(723, 1, 3), m_messages.Format(723, 2, 3),
                                        m_messages.Format(723, 2, 3), m_messages.Format(723, 3, 3)}));
    const auto taken = robot.Taken();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ((std::vector<bool>{taken[0].good, taken[1].good, taken[2].good, taken[3].good}),
              (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(taken[1].medium.memory, refusing.memory) << "the refused key is not written";
    EXPECT_EQ(m_app.settings.totals[TotalKeys], 3);
    EXPECT_EQ(m_app.totalsShown, 3) << "the totals follow each key";
    // One line per key, each with its own user code.
    const auto lines = ReportLines(m_folder.File("Data/Report.txt"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Fields(lines[0]), "1\t123\t0\t500");
    EXPECT_EQ(Fields(lines[1]), "1\t124\t0\t500");
    EXPECT_EQ(Fields(lines[2]), "1\t125\t0\t500");
}

TEST_F(KeyOperations, EndStopsTheRobotWhileItWaitsForAKey) {
    m_app.settings.robot = 1;
    StartRobotUnit();
    auto config = Template();
    TransferData data(m_path, config.get(), 2);
    m_host.onStatus = [&](const std::string& text) {
        if (text == Text(717) + "\n")
            data.RequestStop();
    };
    RunOperation(data, CodeProgram, m_path);
    EXPECT_EQ(m_lastResult, kResultStopped);
    EXPECT_EQ(data.IsSuccess(), 0);
    EXPECT_EQ(m_host.finishes, 1);
    EXPECT_EQ(m_app.settings.totals[TotalKeys], 0);
}

// A key the robot is told to put on the good pile is counted and logged before it is taken away:
// the operator's End while the robot takes it away ends the run with that key counted.
TEST_F(KeyOperations, EndWhileTheRobotTakesAGoodKeyAwayKeepsItCounted) {
    m_app.settings.robot = 1;
    StartRobotUnit();
    m_unit->Robot()->Stack({progsim::MakeBlankKey(), progsim::MakeBlankKey(), progsim::MakeBlankKey()});
    auto config = Template();
    TransferData data(m_path, config.get(), 3);
    m_host.onStatus = [&](const std::string& text) {
        if (text == Text(718) + "\n")
            data.RequestStop();
    };
    RunOperation(data, CodeProgram, m_path);

    EXPECT_EQ(m_lastResult, kResultStopped);
    EXPECT_EQ(m_app.settings.totals[TotalKeys], 1);
    const auto lines = ReportLines(m_folder.File("Data/Report.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Fields(lines[0]), "1\t123\t0\t500");
    ASSERT_FALSE(m_host.boxes.empty());
    EXPECT_EQ(m_host.boxes.back().text, m_messages.Format(170, 1, 3));
    EXPECT_EQ(data.GetCount(), 2);
}

TEST_F(KeyOperations, ReadingWithRightAndWrongPins) {
    struct Case {
        uint16_t pin1;
        bool accepted;
        bool fromMaster = false; // the PINs given are a loaded master key's: the box says how to type them
    };
    for (const Case c : {Case{0x1111, true}, Case{0x5555, false}, Case{0x5555, false, true}}) {
        m_host.boxes.clear();
        m_unit->PresentMedium(ProgrammedKey(1200));
        m_unit->WithMedium([](progsim::Medium* m) { m->memory[0x1E] = m->memory[0x1F] = 0; });
        const int writesBefore = CountCommands(0xD3);
        CMemVarList read;
        TransferData data(m_path, &read, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, c.pin1, 0x2222);
        data.SetPinsFromMaster(c.fromMaster);
        RunOperation(data, CodeReadKey, m_path);

        EXPECT_EQ(m_lastResult, kResultOk) << c.pin1;
        EXPECT_EQ(data.IsSuccess(), 1);
        EXPECT_EQ(data.GetThreadResult(), 1);
        EXPECT_EQ(data.GetDeviceType(), 1);
        // The codes used are stored into the list.
        EXPECT_EQ(FindMemVarById(read, 2)->GetValue(0), c.pin1);
        EXPECT_EQ(FindMemVarById(read, 900)->GetValue(0), c.pin1);
        EXPECT_EQ(FindMemVarById(read, 3)->GetValue(0), 0x2222);
        EXPECT_EQ(FindMemVarById(read, 1)->GetValue(0), 0x0A0B0C);
        EXPECT_EQ(FindMemVarById(read, 18)->GetValue(0), 123);
        if (c.accepted) {
            EXPECT_TRUE(m_host.boxes.empty());
            EXPECT_EQ(FindMemVarById(read, 10)->GetValue(0), 1200);
            ASSERT_NE(FindMemVarById(read, 7), nullptr);
            EXPECT_EQ(KeyByte(0x1E), 2) << "the protected group is marked";
            EXPECT_EQ(KeyByte(0x1F), 2);
        } else {
            // The reduced list: no protected group, no credit records; the operator is told.
            ASSERT_EQ(m_host.boxes.size(), 1u);
            EXPECT_EQ(m_host.boxes[0].text,
                      c.fromMaster ? Text(155) + "\n" + Text(kMasterPinsGivenMsg) : Text(155));
            EXPECT_EQ(FindMemVarById(read, 7), nullptr);
            EXPECT_EQ(FindMemVarById(read, 10), nullptr);
            EXPECT_EQ(KeyByte(0x1E), 0) << "nothing written";
            EXPECT_EQ(CountCommands(0xD3), writesBefore);
        }
    }
}

TEST_F(KeyOperations, CreditOperationsChangeTheKeyTheLogAndTheTotals) {
    struct Case {
        int32_t op;
        uint16_t amount, target;
        int32_t currency;
        int32_t held, after;
        std::string logged;            // fields after the date; empty: no line
        std::array<int32_t, 4> totals; // NCU added, NCU deleted, Euro added, Euro deleted
    };
    const Case cases[] = {
        {CodeCreditAdd, 500, 1700, 0, 1200, 1700, "1\t123\t1\t500", {500, 0, 0, 0}},
        {CodeCreditSet, 300, 300, 0, 1000, 300, "1\t123\t2\t700", {0, 700, 0, 0}},
        {CodeCreditSubtract, 200, 1000, 1, 1200, 1000, "1\t123\t2\t200", {0, 0, 0, 200}},
        {CodeReadCredit, 0, 0, 0, 1200, 1200, "", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        m_app.settings.totals = {};
        m_unit->PresentMedium(ProgrammedKey(c.held));
        const size_t writesBefore = static_cast<size_t>(CountCommands(0xD5) + CountCommands(0xD3));
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(c.amount, c.target, c.currency);
        RunOperation(data, c.op, m_path);

        EXPECT_EQ(m_lastResult, kResultOk) << c.op;
        EXPECT_EQ(data.IsSuccess(), 1) << c.op;
        EXPECT_EQ(KeyByte(0x30) << 8 | KeyByte(0x31), c.after) << c.op;
        EXPECT_EQ(FindMemVarById(list, 10)->GetValue(0), c.after) << c.op;
        const auto lines = ReportLines(m_folder.File("Data/Report.txt"));
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(static_cast<size_t>(CountCommands(0xD5) + CountCommands(0xD3)), writesBefore);
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.op;
            EXPECT_EQ(Fields(lines[0]), c.logged);
        }
        const auto& t = m_app.settings.totals;
        EXPECT_EQ((std::array<int32_t, 4>{t[TotalNcuAdded], t[TotalNcuDeleted], t[TotalEuroAdded],
                                          t[TotalEuroDeleted]}),
                  c.totals)
            << c.op;
    }
}

// The operation log cannot take the line of a credit change (its name taken by a folder): the key
// holds the change, which is neither logged nor counted, its note kept for the key's next reading,
// and the operator told at once, naming the file and why. The settings that cannot be saved
// either: the counter the write takes is not on the disk, and nothing is written.
TEST_F(KeyOperations, ACreditChangeWhoseRecordsCannotBeWrittenSaysSo) {
    // The unit answers every request here: its answer time-outs at their full length.
    m_unit->Stop();
    StartUnit({}, 1.0);
    m_path = m_unit->TerminalPath();
    const std::string report = m_folder.File("Data/Report.txt");
    for (const std::string failure : {"KestrStd.ini cannot be written", ""}) {
        SCOPED_TRACE(failure);
        std::filesystem::remove_all(m_folder.File("Data"));
        std::filesystem::create_directories(report);
        m_host.boxes.clear();
        m_host.messageDlgs.clear();
        m_app.settings.totals = {};
        m_app.saveFailure = failure;
        m_unit->PresentMedium(ProgrammedKey(1200));
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(500, 1700, 0);
        RunOperation(data, CodeCreditAdd, m_path);

        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 0);
        EXPECT_TRUE(m_app.operations.empty());
        kestrix::operations::InDoubtRecords records(kestrix::operations::InDoubtRecords::PathBeside(report));
        ASSERT_EQ(records.Load(), kestrix::operations::InDoubtRecords::LoadStatus::Ok);
        ASSERT_FALSE(m_host.boxes.empty());
        if (failure.empty()) {
            EXPECT_EQ(KeyByte(0x30) << 8 | KeyByte(0x31), 1700);
            EXPECT_EQ(m_host.boxes[0].type & 0xF0, MB_ICONWARNING);
            EXPECT_EQ(m_host.boxes[0].text, m_messages.Format(981, report.c_str(), std::strerror(EISDIR)) +
                                                "\n" + m_messages.Format(881, 1, 123u, 0, 500.0) + "\n" +
                                                Text(974) + "\n" + Text(984));
            ASSERT_EQ(records.Records().size(), 1u) << "kept for the key's next reading";
            EXPECT_EQ(records.Records()[0].state, kestrix::operations::InDoubtRecords::State::Unknown);
            EXPECT_EQ(records.Records()[0].credit, 1700);
        } else {
            EXPECT_EQ(m_lastResult, kResultError);
            EXPECT_EQ(KeyByte(0x30) << 8 | KeyByte(0x31), 1200) << "nothing written";
            EXPECT_EQ(m_host.boxes[0].text, failure + "\n" + Text(980) + "\n" + Text(978));
            EXPECT_TRUE(records.Records().empty());
        }
    }
    m_app.saveFailure.clear();
    std::filesystem::remove_all(m_folder.File("Data"));
    std::filesystem::create_directories(m_folder.File("Data"));
}

// The credit window computes its target from the credit it read; the medium on the unit may hold
// another (Credit Management stays open for several media). A change the credit cannot take is
// refused in the window's own words; an addition or deletion that would miss the target finds a key
// holding another credit than the one read, and says so; a credit set that would miss it is refused
// as ever. Nothing is written, logged or counted.
TEST_F(KeyOperations, CreditChangesTheKeysCreditCannotTakeAreRefused) {
    struct Case {
        int32_t op;
        uint16_t amount, target;
        int32_t held;
        std::string text; // the status text the operation ends with
    };
    m_app.settings.dpp = 2;
    const std::string below = "The credit would fall below zero: at most %.*f can be deleted.";
    const std::string above = "The credit would go above %.*f, the most it can hold.";
    ASSERT_EQ(Text(868), below);
    ASSERT_EQ(Text(869), above);
    const Case cases[] = {
        {CodeCreditSubtract, 300, 65336, 100,
         "The credit would fall below zero: at most 1.00 can be deleted."},
        {CodeCreditSubtract, 1201, 0, 1200,
         "The credit would fall below zero: at most 12.00 can be deleted."},
        {CodeCreditSubtract, 65535, 0, 1200,
         "The credit would fall below zero: at most 12.00 can be deleted."},
        {CodeCreditAdd, 65000, 65535, 1200, "The credit would go above 655.35, the most it can hold."},
        {CodeCreditAdd, 500, 1800, 1200, Text(1000) + "\n" + Text(1002)},
        {CodeCreditSubtract, 400, 700, 1200, Text(1000) + "\n" + Text(1002)},
        {CodeCreditSet, 300, 400, 1200, Text(210)},
    };
    for (const Case& c : cases) {
        m_host.boxes.clear();
        m_app.settings.totals = {};
        m_unit->PresentMedium(ProgrammedKey(c.held));
        const auto before = m_unit->CurrentMedium()->memory;
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(c.amount, c.target, 0);
        RunOperation(data, c.op, m_path);
        EXPECT_EQ(m_lastResult, kResultError) << c.op << " " << c.amount;
        ASSERT_FALSE(m_host.boxes.empty()) << c.op << " " << c.amount;
        EXPECT_EQ(m_host.boxes.front().text, c.text);
        EXPECT_EQ(m_unit->CurrentMedium()->memory, before) << c.op << " " << c.amount;
        EXPECT_TRUE(ReportLines(m_folder.File("Data/Report.txt")).empty()) << c.op << " " << c.amount;
        EXPECT_EQ(m_app.settings.totals, (std::array<int32_t, CreditTotalCount>{}))
            << c.op << " " << c.amount;
    }
}

TEST_F(KeyOperations, AuditKeyReadIntoAHistoricalAuditFile) {
    struct Case {
        const char* name;
        int erase;
        bool fileExists; // a file of the same name is already there
        uint8_t result;
        bool erased;
    };
    const Case cases[] = {
        {"read and reset", 1, false, kResultOk, true},
        {"read, key kept", 0, false, kResultOk, false},
        {"name taken", 1, true, kResultError, false},
    };
    m_clock = [] { return LocalTime(2024, 5, 17, 10, 35, 25); };
    const std::string folder = m_folder.File("AuditHist/2024_05");
    const std::string expectedName = folder + "/17_103525.txt";
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_folder.File("AuditHist"));
        std::filesystem::create_directories(m_folder.File("AuditHist"));
        if (c.fileExists) {
            std::filesystem::create_directories(folder);
            std::ofstream(expectedName) << "earlier";
        }
        m_app.settings.auditHistDir = m_folder.File("AuditHist");
        m_app.settings.eraseAuditKey = c.erase;
        m_host.boxes.clear();
        m_unit->PresentMedium(AuditKey(123, "DXS*TST*VA*V0/6*1\r\nID1*123\r\n"));
        const auto block0 = progsim::AuditBlock(*m_unit->CurrentMedium(), 0);
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        RunOperation(data, CodeReadKey, m_path);

        EXPECT_EQ(m_lastResult, c.result) << c.name;
        EXPECT_EQ(data.GetThreadResult(), 18) << c.name;
        const auto after = progsim::AuditBlock(*m_unit->CurrentMedium(), 0);
        if (c.fileExists) {
            EXPECT_EQ(ReadAll(expectedName), "earlier");
            EXPECT_EQ(m_host.boxes.front().text,
                      "CKvThread::ReadAudit\nError creating Historical Audit File");
        } else {
            EXPECT_EQ(data.GetAuditFileName(), expectedName) << c.name;
            // The key's clock, then the computer's, three seconds later.
            EXPECT_EQ(ReadAll(expectedName),
                      "DXS*TST*VA*V0/6*1\r\nMR5*319C566A*0*3*319C566D\r\nID1*123\r\n\r\n")
                << c.name;
        }
        if (c.erased) {
            std::vector<uint8_t> reset = block0;
            reset[2] = 0, reset[3] = 1; // variable 501
            reset[4] = 0, reset[5] = 1; // variable 502
            reset[6] = reset[7] = 0;    // variable 503
            reset[8] = reset[9] = 0;    // variable 504
            EXPECT_EQ(after, reset) << c.name;
        } else {
            EXPECT_EQ(after, block0) << c.name;
        }
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(m_folder.File("AuditHist")))
            if (!e.is_directory())
                left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << "no working file is left behind";
    }
}

// An audit read from a key is on the disk before the key is erased: the historical audit file
// synced, and its folder once the file is named there, while the key still holds its text. A sync
// that fails leaves no file and the key as it was, told: the file and why, and that the key keeps
// its data.
TEST_F(KeyOperations, AnAuditIsOnTheDiskBeforeItsKeyIsErased) {
    // Notes each sync (of a file or a folder) with whether the key was erased then, failing those
    // of one kind with EIO.
    class NotedSyncs : public FileWrites {
    public:
        explicit NotedSyncs(std::function<bool()> erased) : m_erased(std::move(erased)) {}
        int Sync(int fd) override {
            struct stat st {};
            const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
            synced.push_back(std::string(folder ? "folder" : "file") + (m_erased() ? ", key erased" : ""));
            return (folder ? failFolder : failFile) ? EIO : FileWrites::Sync(fd);
        }
        std::vector<std::string> synced;
        bool failFile = false, failFolder = false;

    private:
        std::function<bool()> m_erased;
    };
    const struct {
        const char* name;
        bool failFile, failFolder;
        std::vector<std::string> synced;
    } cases[] = {
        {"synced", false, false, {"file", "folder"}},
        {"the file's sync fails", true, false, {"file"}},
        {"the folder's sync fails", false, true, {"file", "folder"}},
    };
    m_clock = [] { return LocalTime(2024, 5, 17, 10, 35, 25); };
    const std::string name = m_folder.File("AuditHist/2024_05/17_103525.txt");
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    m_app.settings.eraseAuditKey = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_folder.File("AuditHist"));
        std::filesystem::create_directories(m_folder.File("AuditHist"));
        m_host.boxes.clear();
        m_unit->PresentMedium(AuditKey(123, "DXS*TST*VA*V0/6*1\r\nID1*123\r\n"));
        const auto block0 = progsim::AuditBlock(*m_unit->CurrentMedium(), 0);
        NotedSyncs syncs([&] { return progsim::AuditBlock(*m_unit->CurrentMedium(), 0) != block0; });
        syncs.failFile = c.failFile;
        syncs.failFolder = c.failFolder;
        m_files = &syncs;
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        RunOperation(data, CodeReadKey, m_path);
        m_files = nullptr;

        EXPECT_EQ(syncs.synced, c.synced);
        const bool failed = c.failFile || c.failFolder;
        EXPECT_EQ(progsim::AuditBlock(*m_unit->CurrentMedium(), 0) != block0, !failed) << "the key erased";
        EXPECT_EQ(std::filesystem::exists(name), !failed);
        if (!failed) {
            EXPECT_EQ(m_lastResult, kResultOk);
            continue;
        }
        EXPECT_EQ(m_lastResult, kResultError);
        ASSERT_FALSE(m_host.boxes.empty());
        EXPECT_EQ(m_host.boxes.front().text,
                  m_messages.Format(986, name.c_str(), std::strerror(EIO)) + "\n" + Text(1051));
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_folder.File("AuditHist")))
            if (!e.is_directory())
                left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << "no working file is left behind";
    }
}

TEST_F(KeyOperations, AutomaticReadingCopiesEachKeyUntilStopped) {
    std::atomic<int> offset{0};
    m_clock = [&] { return LocalTime(2024, 5, 17, 10, 35, 25) + offset.load(); };
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    m_app.settings.autoAuditDir = m_folder.File("Prel");
    m_app.settings.autoAuditExt = "TXT";
    m_app.settings.eraseAuditKey = 1;
    std::filesystem::create_directories(m_folder.File("AuditHist"));
    std::filesystem::create_directories(m_folder.File("Prel"));
    m_unit->PresentMedium(AuditKey(41, "DXS*A*VA*V0/6*1\r\nID1*41\r\n"));
    TransferData data(m_path, nullptr, 1);
    int copied = 0;
    m_host.onBox = [&](const std::string& text) {
        if (text.find(Text(744)) == std::string::npos)
            return;
        if (++copied == 1) {
            offset = 60;
            m_unit->PresentMedium(AuditKey(42, "DXS*B*VA*V0/6*1\r\nID1*42\r\n"));
        } else {
            m_unit->RemoveMedium();
            data.RequestStop();
        }
    };
    RunOperation(data, CodeAutoAuditRead, m_path);

    EXPECT_EQ(m_lastResult, kResultStopped);
    EXPECT_EQ(copied, 2);
    const std::string first = m_folder.File("Prel/PREL_20240517_103525_41.TXT");
    const std::string second = m_folder.File("Prel/PREL_20240517_103625_42.TXT");
    EXPECT_EQ(ReadAll(first), ReadAll(m_folder.File("AuditHist/2024_05/17_103525.txt")));
    EXPECT_EQ(ReadAll(second), ReadAll(m_folder.File("AuditHist/2024_05/17_103625.txt")));
    EXPECT_NE(ReadAll(second).find("ID1*42"), std::string::npos);
    ASSERT_GE(m_host.boxes.size(), 2u);
    EXPECT_EQ(m_host.boxes[0].text, Text(739) + " 41 " + Text(744) + " " + first + "\n" + Text(741));
    EXPECT_EQ(m_host.boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(m_host.captions, (std::vector<std::string>{Text(738)}));
}

TEST_F(KeyOperations, FilesSentToAnAuditKey) {
    struct Case {
        const char* name;
        std::vector<size_t> sizes; // the last is not there when `missingLast` is set
        bool missingLast;
        uint16_t pages;               // 0: the key's default
        std::vector<uint32_t> starts; // variables 520, 521, ...
        uint32_t next;                // variable 501
        uint32_t count;               // variable 503
        int failure;                  // the message of a failed file, 0 when every file is sent
    };
    // A failed file still rewrites the header: the start blocks set so far, the next free block
    // and the number of files as the key held them (1 and 0 on the fresh key).
    const Case cases[] = {
        {"100 bytes", {100}, false, 0, {1}, 3, 1, 0},
        {"128 bytes", {128}, false, 0, {1}, 4, 1, 0},
        {"empty", {0}, false, 0, {1}, 2, 1, 0},
        {"two files", {70, 10}, false, 0, {1, 3}, 4, 2, 0},
        {"too long for three pages", {200}, false, 3, {1}, 1, 0, 847},
        {"second file missing", {70, 10}, true, 0, {1, 3}, 1, 0, 702},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files, names;
        std::vector<std::string> contents;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            std::string bytes(c.sizes[i], '\0');
            for (size_t j = 0; j < bytes.size(); ++j)
                bytes[j] = static_cast<char>('A' + (i * 7 + j) % 26);
            files.push_back(m_folder.File("send" + std::to_string(i) + ".txt"));
            names.push_back("send" + std::to_string(i));
            std::filesystem::remove(files.back());
            if (!c.missingLast || i + 1 < c.sizes.size())
                std::ofstream(files.back(), std::ios::binary) << bytes;
            contents.push_back(bytes);
        }
        progsim::Medium key = AuditKey(7, "");
        if (c.pages)
            progsim::SetAuditPageCount(key, c.pages);
        m_unit->PresentMedium(key);
        auto config = Layout(18);
        if (c.pages)
            SetVarValueById(*config, 518, c.pages, 0);
        TransferData data(m_path, config.get(), 1);
        data.SetFileList(&files, &names);
        m_host.boxes.clear();
        RunOperation(data, CodeSendFiles, m_path);

        const progsim::Medium sent = *m_unit->CurrentMedium();
        const auto header = progsim::AuditBlock(sent, 0);
        if (c.failure) {
            EXPECT_EQ(m_lastResult, kResultError);
            ASSERT_FALSE(m_host.boxes.empty());
            EXPECT_EQ(m_host.boxes.front().text,
                      c.failure == 702 ? m_messages.Format(702, files.back()) : Text(c.failure));
        } else {
            EXPECT_EQ(m_lastResult, kResultOk);
        }
        EXPECT_EQ(header[2] << 8 | header[3], static_cast<int>(c.next));
        EXPECT_EQ(header[6] << 8 | header[7], static_cast<int>(c.count));
        for (size_t i = 0; i < c.starts.size(); ++i) {
            EXPECT_EQ(header[0x0E + 2 * i] << 8 | header[0x0F + 2 * i], static_cast<int>(c.starts[i])) << i;
            if (c.missingLast && i + 1 == c.starts.size())
                continue;
            // The file's bytes from its first block on, then the end mark (the part that fitted
            // of a file too long for the key).
            const uint32_t end =
                c.pages ? c.pages : c.starts[i] + static_cast<uint32_t>(contents[i].size() / 64 + 1);
            std::string stored;
            for (uint32_t b = c.starts[i]; b < end; ++b) {
                const auto block = progsim::AuditBlock(sent, b);
                stored.append(block.begin(), block.end());
            }
            const size_t kept = std::min(stored.size(), contents[i].size());
            EXPECT_EQ(stored.substr(0, kept), contents[i].substr(0, kept));
            if (kept == contents[i].size()) {
                EXPECT_EQ(stored[contents[i].size()], '\x1A');
            }
        }
        if (std::string(c.name) == "100 bytes") {
            const auto block2 = progsim::AuditBlock(sent, 2);
            for (size_t j = 37; j < 64; ++j)
                EXPECT_EQ(block2[j], 0x0D) << j;
        }
        if (std::string(c.name) == "128 bytes") {
            const auto block3 = progsim::AuditBlock(sent, 3);
            EXPECT_EQ(block3[0], 0x1A);
            EXPECT_EQ(block3[63], 0x0D);
        }
    }
}

TEST_F(KeyOperations, UnitFallingSilentEndsTheOperationWithoutClaimingSuccess) {
    struct Case {
        const char* name;
        int32_t op;
        int silentAt; // status text after which the unit is silent
        bool unknown; // the credit write went out: whether the key holds it is not known
        // How it can be settled: by a reading where the note knows what the key held before (a
        // programming reads it before its first write); else only by a reading that finds the
        // whole change with the write's mark, or by hand.
        Settle settle = Settle::Reading;
    };
    const Case cases[] = {
        {"programming, writing the groups", CodeProgram, 110, true},
        {"credit, filling the credit areas", CodeCreditAdd, 136, true},
        {"audit key, reading its header", CodeReadKey, 109, false},
    };
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    m_app.settings.eraseAuditKey = 1;
    for (const Case& c : cases) {
        m_unit->ClearFaults();
        m_host.boxes.clear();
        m_host.messageDlgs.clear();
        m_app.settings.totals = {};
        if (c.op == CodeProgram)
            m_unit->PresentMedium(progsim::MakeBlankKey());
        else if (c.op == CodeCreditAdd)
            m_unit->PresentMedium(ProgrammedKey(1200));
        else
            m_unit->PresentMedium(AuditKey(5, "DXS*X*VA*V0/6*1\r\n"));
        const auto before = m_unit->CurrentMedium()->memory;
        auto config = c.op == CodeProgram ? Template() : std::make_unique<CMemVarList>();
        TransferData data(m_path, config.get(), 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(500, 1700, 0);
        bool silenced = false;
        m_host.onStatus = [&](const std::string& text) {
            if (!silenced && text == Text(c.silentAt) + "\n") {
                silenced = true;
                m_unit->InjectFault(progsim::Fault::Silence, 100000);
            }
        };
        const auto started = platform::SteadyClock::Now();
        RunOperation(data, c.op, m_path);
        m_host.onStatus = nullptr;

        EXPECT_TRUE(silenced) << c.name;
        EXPECT_NE(m_lastResult, kResultOk) << c.name;
        EXPECT_EQ(data.IsSuccess(), 0) << c.name;
        EXPECT_TRUE(m_host.messageDlgs.empty()) << c.name;
        if (c.unknown) {
            // The run's own outcome; a question about an earlier case's note may follow it.
            const auto outcome = std::find_if(m_host.boxes.begin(), m_host.boxes.end(), [&](const auto& box) {
                return box.text == UnknownText(false, UnknownCause::NoAnswer, c.settle);
            });
            ASSERT_NE(outcome, m_host.boxes.end()) << c.name;
            EXPECT_EQ(outcome->type, MB_OK | MB_ICONINFORMATION) << c.name;
        } else {
            EXPECT_EQ(m_host.boxes.back().type, MB_OK | MB_ICONSTOP) << c.name;
        }
        EXPECT_TRUE(ReportLines(m_folder.File("Data/Report.txt")).empty()) << c.name;
        EXPECT_EQ(m_app.settings.totals, (decltype(m_app.settings.totals){})) << c.name;
        if (c.op == CodeReadKey) {
            EXPECT_EQ(m_unit->CurrentMedium()->memory, before) << "the audit key is not erased";
        }
        EXPECT_LT(platform::SteadyClock::Now() - started, std::chrono::seconds(60)) << c.name;
        m_unit->ClearFaults();
    }
}

TEST_F(KeyOperations, ProgrammingByWhatTheKeyAccepts) {
    struct Case {
        const char* name;
        progsim::Medium key;
        uint8_t result;
        int d9;            // code changes sent
        std::string box;   // first box, empty: none
        bool firstWrite46; // the first write is the span of variables 4 to 6
    };
    // The PIN code is presented with zero password bytes.
    progsim::Medium pinKey = ProgrammedKey(0);
    pinKey.codes = progsim::CodesOf({{0, 0, 0}, 0x1111, 0x2222, 0x7777, 0x8888, false});
    progsim::KeyCodeStore oldCode = {{0, 0, 0}, 0x5555, 0x6666, 0x3333, 0x4444, false};
    progsim::Medium accessKey =
        progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), oldCode);
    progsim::SetLockBytes(accessKey, 0x01, 0x00);
    progsim::Medium locked = progsim::MakeBlankKey();
    progsim::SetLockBytes(locked, 0x00, 0x00);
    progsim::Medium kind16 = progsim::MakeBlankKey();
    kind16.kind = 16;
    const Case cases[] = {
        {"accepts the PIN code", pinKey, kResultOk, 0, "", true},
        {"accepts the access code", accessKey, kResultOk, 1, "", false},
        {"locked", locked, kResultError, 0, Text(213) + Text(214), false},
        {"kind 16", kind16, kResultError, 0, Text(211) + Text(212), false},
    };
    for (const Case& c : cases) {
        m_host.boxes.clear();
        m_host.messageDlgs.clear();
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        m_unit->PresentMedium(c.key);
        const size_t commandsBefore = m_unit->Counters().commands.size();
        auto config = Template();
        TransferData data(m_path, config.get(), 1);
        RunOperation(data, CodeProgram, m_path);

        EXPECT_EQ(m_lastResult, c.result) << c.name;
        const auto counters = m_unit->Counters();
        std::vector<std::vector<uint8_t>> writes;
        int d9 = 0;
        for (size_t i = commandsBefore; i < counters.commands.size(); ++i) {
            d9 += counters.commands[i] == 0xD9;
            if (counters.commands[i] == 0xD3)
                writes.push_back(counters.requestPayloads[i]);
        }
        EXPECT_EQ(d9, c.d9) << c.name;
        if (c.box.empty()) {
            EXPECT_TRUE(m_host.boxes.empty()) << c.name;
            EXPECT_EQ(ReportLines(m_folder.File("Data/Report.txt")).size(), 1u) << c.name;
            ASSERT_FALSE(writes.empty());
            // Address 0x1C and four bytes: variable 4 (256), variables 5 and 6 (2).
            const std::vector<uint8_t> span46 = {0, 0, 0, 0x1C, 0x01, 0x00, 0x02, 0x02};
            EXPECT_EQ(std::vector<uint8_t>(writes[0].begin() + 2, writes[0].end()) == span46, c.firstWrite46)
                << c.name;
        } else {
            ASSERT_FALSE(m_host.boxes.empty()) << c.name;
            EXPECT_EQ(m_host.boxes[0].text, c.box) << c.name;
            EXPECT_TRUE(writes.empty()) << c.name;
            EXPECT_TRUE(ReportLines(m_folder.File("Data/Report.txt")).empty()) << c.name;
        }
    }
}

// End pressed once the key's first writes went out (its new code, variables 4 to 6) is held back:
// the key is finished, logged and counted, and the run ends with it.
TEST_F(KeyOperations, EndDuringTheReadBackFinishesTheKey) {
    m_unit->PresentMedium(progsim::MakeBlankKey());
    auto config = Template();
    TransferData data(m_path, config.get(), 1);
    bool written = false; // the new code and variables 4 to 6 are written before the read-back
    m_host.onStatus = [&](const std::string& text) {
        written = written || text == Text(110) + "\n";
        if (written && text == Text(109) + "\n")
            data.RequestStop();
    };
    RunOperation(data, CodeProgram, m_path);
    EXPECT_TRUE(written);
    EXPECT_EQ(m_lastResult, kResultOk);
    EXPECT_EQ(data.IsSuccess(), 1);
    EXPECT_EQ(m_unit->Counters().finis, 1);
    EXPECT_EQ(m_app.settings.totals[TotalKeys], 1);
    EXPECT_EQ(ReportLines(m_folder.File("Data/Report.txt")).size(), 1u);
}

TEST_F(KeyOperations, MemoryPagesAuditKeyInformationAndMasterKeys) {
    // Memory pages of an ordinary key, with the PIN code accepted and refused.
    for (const bool accepted : {true, false}) {
        m_unit->PresentMedium(ProgrammedKey(1200));
        const auto memory = m_unit->CurrentMedium()->memory;
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, accepted ? 0x1111 : 0x9999, 0x2222);
        RunOperation(data, CodeReadPages, m_path);
        EXPECT_EQ(m_lastResult, kResultOk);
        const auto cells = data.GetReadBuffer();
        ASSERT_EQ(cells.size(), accepted ? 128u : 48u);
        for (size_t i = 0; i < cells.size(); ++i) {
            const bool read = accepted ? i >= 16 : i >= 32;
            EXPECT_EQ(cells[i], read ? memory[i] : 0xFFFF) << i;
        }
        EXPECT_EQ(KeyByte(30), accepted ? 2 : memory[30]);
        EXPECT_EQ(KeyByte(31), accepted ? 2 : memory[31]);
    }

    // An audit key of 4096 pages: the buffer covers every page; pages 2 and 3 and block 2048 read.
    progsim::Medium audit = AuditKey(9, "DXS*1\r\n");
    audit.memory.resize(4096 * 64, 0x33);
    progsim::SetAuditPageCount(audit, 4096);
    m_unit->PresentMedium(audit);
    {
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetReadRange(2, 2);
        RunOperation(data, CodeReadPages, m_path);
        EXPECT_EQ(m_lastResult, kResultOk);
        const auto cells = data.GetReadBuffer();
        ASSERT_EQ(cells.size(), 262144u);
        EXPECT_EQ(cells[29], 0x00); // page count 4096, low byte
        EXPECT_EQ(cells[28], 0x10);
        EXPECT_EQ(cells[64], 0xFFFF);
        EXPECT_EQ(cells[2 * 64], audit.memory[2 * 64]);
        EXPECT_EQ(cells[4 * 64 - 1], audit.memory[4 * 64 - 1]);
        EXPECT_EQ(cells[4 * 64], 0xFFFF);
        EXPECT_EQ(cells[2048 * 64], audit.memory[2048 * 64]);
    }

    // Audit key information: the header only, no historical file; an ordinary key is refused.
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    for (const bool isAudit : {true, false}) {
        m_host.boxes.clear();
        m_unit->PresentMedium(isAudit ? AuditKey(9, "DXS*1\r\n") : ProgrammedKey(0));
        const size_t before = m_unit->Counters().commands.size();
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        RunOperation(data, CodeReadAuditKey, m_path);
        const auto commands = m_unit->Counters().commands;
        const std::vector<uint8_t> sent(commands.begin() + static_cast<long>(before), commands.end());
        if (isAudit) {
            EXPECT_EQ(m_lastResult, kResultOk);
            EXPECT_EQ(sent, (std::vector<uint8_t>{0xE0, 0xDA, 0xD0, 0xD2, 0xD2, 0xFF}));
            EXPECT_EQ(FindMemVarById(list, 18)->GetValue(0), 9);
            EXPECT_FALSE(std::filesystem::exists(m_folder.File("AuditHist")));
        } else {
            EXPECT_EQ(m_lastResult, kResultError);
            EXPECT_EQ(m_host.boxes.front().text, Text(855));
        }
    }

    // A master key read through an access key takes the access key's codes as its PIN code.
    auto access = Layout(26);
    SetVarValueById(*access, 831, 0x0102, 0);
    SetVarValueById(*access, 832, 0x0304, 0);
    progsim::KeyCodeStore codes = {{0x0A, 0x0B, 0x0C}, 0x0102, 0x0304, 0, 0, false};
    progsim::Medium accessKey = progsim::MakeKey(
        progsim::KindOrdinaryKey, progsim::LayoutImage(*access, m_installation.cipherKey), codes);
    progsim::SetLockBytes(accessKey, 0x01, 0x00);
    for (const bool isAccess : {true, false}) {
        m_unit->PresentMedium(isAccess ? accessKey : ProgrammedKey(0));
        const int d1Before = CountCommands(0xD1);
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        RunOperation(data, CodeReadMasterKey, m_path);
        EXPECT_EQ(m_lastResult, kResultOk);
        if (isAccess) {
            EXPECT_EQ(data.GetThreadResult(), 26);
            EXPECT_EQ(FindMemVarById(list, 2)->GetValue(0), 0x0102);
            EXPECT_EQ(FindMemVarById(list, 3)->GetValue(0), 0x0304);
            EXPECT_EQ(FindMemVarById(list, 831)->GetValue(0), 0x0102);
        } else {
            EXPECT_EQ(CountCommands(0xD1), d1Before) << "an ordinary key is not read as a master key";
        }
    }
}

TEST_F(KeyOperations, ShippedTemplatesPresentedAsKeysReadBackAsTheirType) {
    for (const char* name : {"User1.US1", "User2.US2", "Euro1.EU1", "Euro2.EU2", "UserEuro.UEV", "NoLoc1.LU1",
                             "NoLoc2.LU2", "NoLocEuro1.LE1", "NoLocEuro2.LE2"}) {
        const std::string path = opstest::kData + "/Template/" + name;
        CKvConfFile conf(opstest::kData, 0xFFFFFFFF);
        conf.SetCipherKey(m_installation.cipherKey);
        CMemVarList shipped;
        CVarList ids;
        int type = 0;
        std::string cfgPath = path;
        ASSERT_TRUE(conf.OpenMemCfg(shipped, &ids, type, opstest::kData + "/KeyDesc/IdKey.txt", cfgPath))
            << name;
        const auto key = progsim::KeyFromConfigurationFile(
            path, opstest::kData, opstest::kData + "/KeyDesc/IdKey.txt", m_installation.cipherKey);
        ASSERT_TRUE(key) << name;
        m_unit->PresentMedium(*key);
        const auto value = [&](uint16_t id) {
            const CMemVar* v = FindMemVarById(shipped, id);
            return v ? v->GetValue(0) : 0;
        };
        CMemVarList read;
        TransferData data(m_path, &read, 1);
        const int32_t password = value(1);
        data.SetKeyData(static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                        static_cast<uint8_t>(password), static_cast<uint16_t>(value(2)),
                        static_cast<uint16_t>(value(3)));
        m_host.boxes.clear();
        RunOperation(data, CodeReadKey, m_path);
        EXPECT_EQ(m_lastResult, kResultOk) << name;
        EXPECT_TRUE(m_host.boxes.empty())
            << name << ": " << (m_host.boxes.empty() ? "" : m_host.boxes[0].text);
        EXPECT_EQ(data.GetThreadResult(), type) << name;
        for (uint16_t id : {17, 18, 16, 10, 58}) {
            if (FindMemVarById(shipped, id) && FindMemVarById(read, id)) {
                EXPECT_EQ(FindMemVarById(read, id)->GetValue(0), value(id)) << name << " variable " << id;
            }
        }
        DeleteAllVars(shipped);
    }
}

TEST_F(KeyOperations, UnitUnpluggedDuringACreditChangeCountsNothing) {
    m_unit->PresentMedium(ProgrammedKey(1200));
    CMemVarList list;
    TransferData data(m_path, &list, 1);
    data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
    data.SetCreditData(500, 1700, 0);
    bool unplugged = false;
    m_host.onStatus = [&](const std::string& text) {
        if (!unplugged && text == Text(136) + "\n") {
            unplugged = true;
            m_unit->Stop();
        }
    };
    const auto started = platform::SteadyClock::Now();
    RunOperation(data, CodeCreditAdd, m_path);
    EXPECT_TRUE(unplugged);
    EXPECT_NE(m_lastResult, kResultOk);
    EXPECT_EQ(data.IsSuccess(), 0);
    EXPECT_EQ(m_host.finishes, 1);
    // The key still holds its credit, and nothing is counted; the unit cannot be asked what the
    // key holds, so the operator is told to read it before trying again.
    const auto key = m_unit->CurrentMedium();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->memory[0x30] << 8 | key->memory[0x31], 1200);
    EXPECT_TRUE(ReportLines(m_folder.File("Data/Report.txt")).empty());
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 0);
    ASSERT_EQ(m_host.boxes.size(), 1u);
    EXPECT_EQ(m_host.boxes[0].text, Text(864) + "\n" + Text(865));
    EXPECT_EQ(m_host.boxes[0].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_LT(platform::SteadyClock::Now() - started, std::chrono::seconds(60));
}

TEST_F(KeyOperations, StopAskedDuringTheCreditWriteIsToldAsTheKeyHoldsIt) {
    // The operator presses End as the credit is written. Whether the write was still done, the
    // key is asked: a key holding the new credit is a change done, logged and counted; a key
    // holding its old credit is a stop, with nothing counted.
    m_unit->PresentMedium(ProgrammedKey(1200));
    CMemVarList list;
    TransferData data(m_path, &list, 1);
    data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
    data.SetCreditData(500, 1700, 0);
    m_host.onStatus = [&](const std::string& text) {
        if (text == Text(136) + "\n")
            data.RequestStop();
    };
    RunOperation(data, CodeCreditAdd, m_path);
    const int32_t credit = KeyByte(0x30) << 8 | KeyByte(0x31);
    ASSERT_TRUE(credit == 1200 || credit == 1700) << credit;
    const bool done = credit == 1700;
    EXPECT_EQ(m_lastResult, done ? kResultOk : kResultStopped);
    EXPECT_EQ(data.IsSuccess(), done ? 1 : 0);
    EXPECT_EQ(ReportLines(m_folder.File("Data/Report.txt")).size(), done ? 1u : 0u);
    EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], done ? 500 : 0);
    if (!done) {
        ASSERT_EQ(m_host.boxes.size(), 1u);
        EXPECT_EQ(m_host.boxes[0].text, Text(118));
    }
}

TEST_F(KeyOperations, StopDuringAnAutomaticReadingEndsThatKeyOnly) {
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    m_app.settings.autoAuditDir = m_folder.File("Prel");
    m_app.settings.eraseAuditKey = 1;
    std::filesystem::create_directories(m_folder.File("AuditHist"));
    std::filesystem::create_directories(m_folder.File("Prel"));
    m_unit->PresentMedium(AuditKey(41, "DXS*A*VA*V0/6*1\r\n"));
    const auto before = m_unit->CurrentMedium()->memory;
    TransferData data(m_path, nullptr, 1);
    bool stopped = false;
    m_host.onStatus = [&](const std::string& text) {
        if (!stopped && text == Text(109) + "\n") {
            stopped = true;
            data.RequestStop();
        }
    };
    // The operator takes the key away and ends the reading while it waits for the next one.
    m_host.onBox = [&](const std::string&) { data.RequestStop(); };
    RunOperation(data, CodeAutoAuditRead, m_path);

    EXPECT_EQ(m_lastResult, kResultStopped);
    ASSERT_EQ(m_host.boxes.size(), 2u);
    EXPECT_EQ(m_host.boxes[0].text, Text(115) + "\n" + Text(741));
    EXPECT_EQ(m_host.boxes[1].text, Text(736));
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.File("Prel")));
    EXPECT_EQ(m_unit->CurrentMedium()->memory, before);
}

TEST_F(KeyOperations, SeveralKeysOneByOneAskBeforeEachNext) {
    progsim::Medium key = ProgrammedKey(0);
    key.codes = progsim::CodesOf({{0, 0, 0}, 0x1111, 0x2222, 0x7777, 0x8888, false});
    m_unit->PresentMedium(key);
    m_host.answers = {IDOK, IDCANCEL};
    auto config = Template();
    TransferData data(m_path, config.get(), 3);
    RunOperation(data, CodeProgram, m_path);

    EXPECT_EQ(m_lastResult, kResultOk);
    const std::string question = m_messages.Format(121, 1) + ". " + Text(122) + ", " + Text(123);
    ASSERT_GE(m_host.boxes.size(), 2u);
    EXPECT_EQ(m_host.boxes[0].text, question);
    EXPECT_EQ(m_host.boxes[0].type, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(m_host.boxes[1].text, m_messages.Format(121, 2) + ". " + Text(122) + ", " + Text(123));
    EXPECT_EQ(data.GetCount(), 1) << "one key left";
    EXPECT_EQ(ReportLines(m_folder.File("Data/Report.txt")).size(), 2u);
    EXPECT_EQ(m_app.settings.totals[TotalKeys], 2);
    EXPECT_EQ(m_unit->Counters().finis, 2) << "each key on a link of its own";
}

// Before a key that takes the configuration's user code is first written, the template goes on
// past the code: a user key and an audit key ask for it once, the key untouched yet. A template
// that cannot go on leaves the key as it was, the operator told why, and the code the
// configuration's: nothing logged or counted.
TEST_F(KeyOperations, TheTemplateGoesOnPastAKeysUserCodeBeforeTheKeyIsWritten) {
    for (const bool audit : {false, true}) {
        for (const std::string failure : {"", "run.US1: no space left"}) {
            SCOPED_TRACE(std::string(audit ? "audit key" : "user key") +
                         (failure.empty() ? ", saved" : ", not saved"));
            const progsim::Medium before = audit ? AuditKey(3, "DXS*1\r\n") : progsim::MakeBlankKey();
            m_unit->PresentMedium(before);
            m_host.boxes.clear();
            m_host.userCodeSaves.clear();
            m_host.userCodeSaveFailure = failure;
            m_app.settings.totals = {};
            std::filesystem::remove(m_folder.File("Data/Report.txt"));
            bool untouched = false;
            m_host.onUserCodeSave = [&] { untouched = m_unit->CurrentMedium()->memory == before.memory; };
            auto config = audit ? Layout(18) : Template();
            SetVarValueById(*config, 18, 123, 0);
            TransferData data(m_path, config.get(), 1);
            RunOperation(data, CodeProgram, m_path);

            EXPECT_EQ(m_host.userCodeSaves, (std::vector<std::pair<int32_t, int32_t>>{{123, 124}}));
            EXPECT_TRUE(untouched);
            const size_t logged = ReportLines(m_folder.File("Data/Report.txt")).size();
            if (failure.empty()) {
                EXPECT_EQ(m_lastResult, kResultOk);
                EXPECT_NE(m_unit->CurrentMedium()->memory, before.memory);
                EXPECT_EQ(logged, 1u);
                EXPECT_EQ(FindMemVarById(*config, 18)->GetValue(0), 124);
            } else {
                EXPECT_EQ(m_lastResult, kResultError);
                EXPECT_EQ(m_unit->CurrentMedium()->memory, before.memory);
                ASSERT_EQ(m_host.boxes.size(), 2u);
                EXPECT_EQ(m_host.boxes[0].text, failure + "\n" + m_messages.Format(897, 123));
                EXPECT_EQ(m_host.boxes[1].text, Text(112));
                EXPECT_EQ(logged, 0u);
                EXPECT_EQ(m_app.settings.totals[TotalKeys], 0);
                EXPECT_EQ(FindMemVarById(*config, 18)->GetValue(0), 123);
            }
        }
    }
}

TEST_F(KeyOperations, AuditKeyProgrammedGetsItsHeaderRewritten) {
    auto config = Layout(18);
    SetVarValueById(*config, 505, 0x0707, 0);
    m_unit->PresentMedium(AuditKey(3, "DXS*1\r\n"));
    const auto block0 = progsim::AuditBlock(*m_unit->CurrentMedium(), 0);
    const size_t before = m_unit->Counters().commands.size();
    TransferData data(m_path, config.get(), 1);
    RunOperation(data, CodeProgram, m_path);

    EXPECT_EQ(m_lastResult, kResultOk);
    const auto commands = m_unit->Counters().commands;
    EXPECT_EQ(
        std::vector<uint8_t>(commands.begin() + static_cast<long>(before), commands.end()),
        (std::vector<uint8_t>{0xE0, 0xDA, 0xD0, 0xD2, 0xD2, 0xD2, 0xD2, 0xD3, 0xD2, 0xD2, 0xD3, 0xD2, 0xFF}))
        << "no code presented; the header read again before each write and once written";
    const auto header = progsim::AuditBlock(*m_unit->CurrentMedium(), 0);
    EXPECT_EQ(header[0x0A] << 8 | header[0x0B], 0x0707);
    EXPECT_EQ(header[0x0C] << 8 | header[0x0D], 0x55AA);
    EXPECT_NE(header, block0);
    EXPECT_EQ(m_app.settings.totals[TotalKeys], 1);
    EXPECT_EQ(data.IsSuccess(), 1);
}

// An audit key whose header write is done by the unit but whose answers come spoiled: the key is
// read back against the header and clock blocks and, holding them, counted as programmed; never
// told failed while it holds the new header.
TEST_F(KeyOperations, AnAuditKeyWhoseLastAnswerIsSpoiledIsReadBack) {
    const WorkerSettings settings = m_app.settings;
    // The clock the key is set to does not move between the runs.
    m_clock = [] { return LocalTime(2026, 3, 2, 10, 0, 0); };
    struct Run {
        bool done = false;
        bool unknown = false;
        std::vector<uint8_t> memory;
        int32_t keys = 0;
    };
    // The fault from the request `after` on (-1: none), `count` times.
    const auto program = [&](int after, int count) {
        m_unit->Stop();
        StartUnit({}, 1.0);
        m_path = m_unit->TerminalPath();
        m_unit->PresentMedium(AuditKey(3, "DXS*1\r\n"));
        if (after >= 0) {
            m_unit->SetFaultsAfter(after);
            m_unit->InjectFault(progsim::Fault::BadCrc, count);
        }
        m_app.settings = settings;
        m_host.boxes.clear();
        auto config = Layout(18);
        SetVarValueById(*config, 505, 0x0707, 0);
        TransferData data(m_path, config.get(), 1);
        RunOperation(data, CodeProgram, m_path);
        Run r;
        r.done = data.IsSuccess() == 1;
        r.memory = m_unit->CurrentMedium().value_or(progsim::Medium{}).memory;
        r.keys = m_app.settings.totals[TotalKeys] - settings.totals[TotalKeys];
        for (const auto& box : m_host.boxes)
            r.unknown = r.unknown || IsUnknownText(box.text, false);
        return r;
    };
    const Run clean = program(-1, 0);
    ASSERT_TRUE(clean.done);
    ASSERT_EQ(clean.keys, 1);
    const int requests = m_unit->Counters().requests;
    // The clock block is the last write, before the header's read and Finis. Spoiled as many times
    // as the link sends it, its answer is given up: only the read-back can find the key programmed.
    for (int count = 1; count <= 8; ++count) {
        SCOPED_TRACE("spoiled " + std::to_string(count) + " time(s)");
        const Run r = program(requests - 2, count);
        ASSERT_EQ(r.memory, clean.memory) << "the unit did every write";
        EXPECT_EQ(r.keys, r.done ? 1 : 0);
        EXPECT_TRUE(r.done || r.unknown) << "told failed while the key holds its header";
        if (count <= 5) {
            EXPECT_TRUE(r.done) << "the key holding its header not found done";
        }
    }
}

TEST_F(KeyOperations, AuditTextsAtTheEdges) {
    const std::string longLine = "DXS*" + std::string(300, 'L');
    const std::string line63 = "DXS*" + std::string(59, 'A');
    struct Case {
        const char* name;
        std::string text;
        int32_t pastLast; // variable 501 as stored; -1: as the text needs
        std::string file; // contents after the clock record is placed; empty: no file
        int boxes;
    };
    const std::string clock = "MR5*319C566A*0*3*319C566D\r\n";
    const Case cases[] = {
        {"a first line longer than 255 characters", longLine + "\r\nID1*1\r\n", -1,
         longLine + "\r\n" + clock + "ID1*1\r\n\r\n", 0},
        {"end marker closing a block, next block beginning with CR", line63 + "\x1A" + "\r\nID1*1\r\n", -1,
         line63 + "\r\n" + clock, 0},
        {"last block without an end marker", std::string(64, 'B') + std::string(64, 'C'), -1,
         std::string(64, 'B') + "\r\n" + clock, 1},
        {"a spoilt header: no text block", "DXS*1\r\n", 0, "", 0},
    };
    m_clock = [] { return LocalTime(2024, 5, 17, 10, 35, 25); };
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    m_app.settings.eraseAuditKey = 1;
    const std::string name = m_folder.File("AuditHist/2024_05/17_103525.txt");
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_folder.File("AuditHist"));
        std::filesystem::create_directories(m_folder.File("AuditHist"));
        m_host.boxes.clear();
        progsim::Medium key = AuditKey(1, c.text);
        if (std::string(c.name) == "last block without an end marker") {
            // No end marker anywhere: the key holds the text as it is.
            std::fill(key.memory.begin() + 64, key.memory.begin() + 3 * 64, 0);
            std::copy(c.text.begin(), c.text.end(), key.memory.begin() + 64);
            key.memory[2] = 0, key.memory[3] = 3;
        }
        if (c.pastLast >= 0)
            key.memory[2] = 0, key.memory[3] = static_cast<uint8_t>(c.pastLast);
        m_unit->PresentMedium(key);
        const auto block0 = progsim::AuditBlock(key, 0);
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        RunOperation(data, CodeReadKey, m_path);

        EXPECT_EQ(m_lastResult, kResultOk) << c.name;
        EXPECT_EQ(static_cast<int>(m_host.boxes.size()), c.boxes) << c.name;
        if (c.file.empty()) {
            EXPECT_EQ(data.GetAuditFileName(), "") << c.name;
            EXPECT_FALSE(std::filesystem::exists(name)) << c.name;
            EXPECT_EQ(progsim::AuditBlock(*m_unit->CurrentMedium(), 0), block0) << "not erased";
        } else {
            EXPECT_EQ(ReadAll(name), c.file) << c.name;
        }
    }
}

TEST_F(KeyOperations, ReadingByKindOfKey) {
    struct Case {
        const char* name;
        uint8_t kind;
        uint8_t lock; // first lock byte
        uint16_t pin1;
        uint8_t result;
        int32_t type;
        std::vector<std::pair<std::string, unsigned>> boxes;
        int d1; // codes presented
    };
    const Case cases[] = {
        {"maker key", 2, 0x01, 0x1111, kResultOk, 27, {}, 0},
        {"kind 16", 16, 0x01, 0x1111, kResultOk, 0, {{Text(172), MB_OK | MB_ICONINFORMATION}}, 0},
        {"locked key", 1, 0x00, 0x1111, kResultOk, 0, {{Text(172), MB_OK | MB_ICONINFORMATION}}, 0},
        {"kind 4, PIN refused",
         4,
         0x01,
         0x5555,
         kResultError,
         0,
         {{Text(102), MB_OK}, {Text(114), MB_OK | MB_ICONSTOP}},
         1},
        {"kind 4, PIN accepted", 4, 0x01, 0x1111, kResultOk, 1, {}, 1},
    };
    for (const Case& c : cases) {
        m_host.boxes.clear();
        progsim::Medium key = ProgrammedKey(100);
        key.kind = c.kind;
        progsim::SetLockBytes(key, c.lock, 0x00);
        m_unit->PresentMedium(key);
        const int d1Before = CountCommands(0xD1);
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, c.pin1, 0x2222);
        RunOperation(data, CodeReadKey, m_path);

        EXPECT_EQ(m_lastResult, c.result) << c.name;
        EXPECT_EQ(data.GetThreadResult(), c.type) << c.name;
        EXPECT_EQ(CountCommands(0xD1) - d1Before, c.d1) << c.name;
        std::vector<std::pair<std::string, unsigned>> boxes;
        for (const auto& b : m_host.boxes)
            boxes.emplace_back(b.text, b.type);
        EXPECT_EQ(boxes, c.boxes) << c.name;
    }
}

// A Format of a card whose last answers come spoiled while the unit did the write: the card is read
// back in a session of its own; holding the whole programming, the Format is told done, logged
// and counted once, as a clean one; otherwise it is not counted.
TEST_F(KeyOperations, AFormatOfACardWhoseLastAnswerIsSpoiledIsReadBack) {
    struct Run {
        bool done = false;
        bool unknown = false;
        std::vector<uint8_t> memory;
        std::vector<std::string> log;
        int32_t cards = 0;
    };
    const WorkerSettings settings = m_app.settings;
    // The fault from the request `after` on (-1: none), `count` times.
    const auto format = [&](int after, int count) {
        m_unit->Stop();
        StartUnit({}, 1.0);
        m_path = m_unit->TerminalPath();
        ProgramCardSectorTable().ClearCardLayout();
        m_unit->PresentMedium(TemplateCard());
        if (after >= 0) {
            m_unit->SetFaultsAfter(after);
            m_unit->InjectFault(progsim::Fault::BadCrc, count);
        }
        m_app.settings = settings; // the AntyCopy counter as the first time
        m_host.boxes.clear();
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        auto config = CardTemplate();
        TransferData data(m_path, config.get(), 1);
        data.SetKeyData(0, 0, 0, 0, 0);
        RunOperation(data, CodeProgram, m_path);
        Run r;
        r.done = data.IsSuccess() == 1;
        r.memory = m_unit->CurrentMedium().value_or(progsim::Medium{}).memory;
        for (const std::string& line : ReportLines(m_folder.File("Data/Report.txt")))
            r.log.push_back(Fields(line));
        r.cards = m_app.settings.totals[TotalCards] - settings.totals[TotalCards];
        for (const auto& box : m_host.boxes)
            r.unknown = r.unknown || IsUnknownText(box.text, true);
        return r;
    };
    const Run clean = format(-1, 0);
    ASSERT_TRUE(clean.done);
    ASSERT_EQ(clean.log.size(), 1u);
    const int requests = m_unit->Counters().requests;
    // The trailer of the application's last sector is the last write, before Finis. Spoiled five
    // times, its answer is given up by the link: only the read-back can find the Format done. Spoiled
    // longer, the read-back itself may be spoiled: the outcome is then unknown, never failed.
    for (int count = 1; count <= 8; ++count) {
        SCOPED_TRACE("spoiled " + std::to_string(count) + " time(s)");
        const Run r = format(requests - 2, count);
        ASSERT_EQ(r.memory, clean.memory) << "the unit did every write";
        EXPECT_EQ(r.cards, r.done ? 1 : 0);
        EXPECT_EQ(r.log, r.done ? clean.log : std::vector<std::string>{});
        EXPECT_TRUE(r.done || r.unknown) << "told failed while the card holds the Format";
        if (count <= 5) {
            EXPECT_TRUE(r.done) << "the card holding the Format not found done";
        }
    }
}

// A robot run whose last write's answers come spoiled while the unit did the write: the key is
// read back in a session of its own and, holding its programming, counted and taken away as good
// (or, when it cannot be read, the operator is told to read it); never put on the failed pile
// uncounted.
TEST_F(KeyOperations, ARobotKeyWhoseLastAnswerIsSpoiledIsReadBack) {
    m_app.settings.robot = 1;
    const WorkerSettings settings = m_app.settings;
    struct Run {
        bool counted = false;
        bool unknown = false;
        std::optional<bool> good; // how the robot sorted the key
        int starts = 0;
        std::vector<uint8_t> commands;
    };
    const auto run = [&](int after, int count) {
        m_unit->Stop();
        progsim::UnitOptions options;
        options.robot = true;
        StartUnit(options, 1.0);
        m_path = m_unit->TerminalPath();
        progsim::KeyRobot& robot = *m_unit->Robot();
        robot.Stack({progsim::MakeBlankKey()});
        if (after >= 0) {
            m_unit->SetFaultsAfter(after);
            m_unit->InjectFault(progsim::Fault::BadCrc, count);
        }
        m_app.settings = settings;
        m_host.boxes.clear();
        auto config = Template();
        TransferData data(m_path, config.get(), 1);
        m_host.onStatus = [&](const std::string& text) {
            if (text == Text(717) + "\n" && robot.KeysLeft() == 0 && !robot.KeyOnUnit())
                data.RequestStop();
        };
        RunOperation(data, CodeProgram, m_path);
        m_host.onStatus = nullptr;
        Run r;
        r.counted = m_app.settings.totals[TotalKeys] - settings.totals[TotalKeys] == 1;
        for (const auto& box : m_host.boxes)
            r.unknown = r.unknown || IsUnknownText(box.text, false);
        if (!robot.Taken().empty())
            r.good = robot.Taken().front().good;
        r.starts = m_unit->Counters().starts;
        r.commands = m_unit->Counters().commands;
        return r;
    };
    const Run clean = run(-1, 0);
    ASSERT_TRUE(clean.counted);
    ASSERT_EQ(clean.good, std::optional<bool>(true));
    // The last write: the credit records filled (D5) or the counter written (D3).
    int last = -1;
    for (size_t i = 0; i < clean.commands.size(); ++i)
        if (clean.commands[i] == 0xD3 || clean.commands[i] == 0xD5)
            last = static_cast<int>(i);
    ASSERT_GT(last, 0);
    int readBack = 0;
    for (int count = 1; count <= 8; ++count) {
        SCOPED_TRACE("spoiled " + std::to_string(count) + " time(s)");
        const Run r = run(last, count);
        EXPECT_TRUE(r.counted || r.unknown);
        if (r.good) {
            EXPECT_EQ(*r.good, r.counted);
        }
        if (r.counted && r.starts > 1)
            ++readBack;
    }
    EXPECT_GT(readBack, 0) << "no key was found programmed by a read-back";
}

TEST_F(KeyOperations, AuditKeyWithoutTheAuditMarkIsRefusedAndKeptAsItIs) {
    // The shipped description pins variable 506 to the mark: the check looks at what the key
    // holds.
    struct Case {
        const char* name;
        int operation;
    } cases[] = {{"read", CodeReadKey}, {"automatic reading", CodeAutoAuditRead}};
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    m_app.settings.autoAuditDir = m_folder.File("AuditHist");
    m_app.settings.eraseAuditKey = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_folder.File("AuditHist"));
        std::filesystem::create_directories(m_folder.File("AuditHist"));
        m_host.boxes.clear();
        progsim::Medium key = AuditKey(5, "DXS*F*VA*V0/6*1\r\nID1*5\r\n");
        key.memory[0x0C] = 0x12;
        key.memory[0x0D] = 0x34;
        m_unit->PresentMedium(key);
        CMemVarList list;
        TransferData data(m_path, c.operation == CodeReadKey ? &list : nullptr, 1);
        RunOperation(data, c.operation, m_path);

        EXPECT_EQ(m_lastResult, kResultError);
        ASSERT_EQ(m_host.boxes.size(), 2u);
        EXPECT_EQ(m_host.boxes[0].text, Text(169));
        EXPECT_EQ(m_host.boxes[1].text, Text(114));
        EXPECT_EQ(m_unit->CurrentMedium()->memory, key.memory);
        EXPECT_TRUE(std::filesystem::is_empty(m_folder.File("AuditHist")));
    }
}

TEST_F(KeyOperations, AutomaticReadingAsksTheUserCodeOfAKeyThatHoldsNone) {
    struct Case {
        const char* name;
        uint16_t userCode;
        int ask;           // AskUserCode
        std::string typed; // empty: the dialog is cancelled
        int asked;
        const char* code; // in the PREL name
    } cases[] = {
        {"code 0, typed", 0, 1, "77", 1, "77"},
        {"code 0, cancelled", 0, 1, "", 1, "0"},
        {"code 0, not asked", 0, 0, "77", 0, "0"},
        {"code on the key", 41, 1, "77", 0, "41"},
    };
    m_clock = [] { return LocalTime(2024, 5, 17, 10, 35, 25); };
    m_app.settings.auditHistDir = m_folder.File("AuditHist");
    m_app.settings.autoAuditDir = m_folder.File("Prel");
    m_app.settings.autoAuditExt = "TXT";
    m_app.settings.eraseAuditKey = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_folder.File("AuditHist"));
        std::filesystem::remove_all(m_folder.File("Prel"));
        std::filesystem::create_directories(m_folder.File("AuditHist"));
        std::filesystem::create_directories(m_folder.File("Prel"));
        m_app.settings.askUserCode = c.ask;
        m_host.typedUserCode = c.typed;
        m_host.userCodeAsked = 0;
        m_host.boxes.clear();
        m_unit->PresentMedium(AuditKey(c.userCode, "DXS*U*VA*V0/6*1\r\n"));
        TransferData data(m_path, nullptr, 1);
        m_host.onBox = [&](const std::string&) {
            m_unit->RemoveMedium();
            data.RequestStop();
        };
        RunOperation(data, CodeAutoAuditRead, m_path);

        EXPECT_EQ(m_host.userCodeAsked, c.asked);
        EXPECT_TRUE(std::filesystem::exists(
            m_folder.File(std::string("Prel/PREL_20240517_103525_") + c.code + ".TXT")));
    }
}

// A programming (one key, a robot run, a card Format) run against the simulated unit with End
// pressed once the unit has served a given request, or a fault from a given request: what it
// tells, what the medium holds, the log and the totals, and the user code the configuration goes
// on with.
class ProgrammingOutcome : public KeyOperations {
protected:
    // A blank key, a robot's blank key, a card the maker initialised (a Format), a key of the
    // template programmed before (opened by its PINs, its code kept), an audit key given a new
    // header.
    enum class Medium { Key, Robot, Card, UsedKey, AuditKey };
    enum class Told { Done, Failed, Unknown };
    struct Scenario {
        Medium medium = Medium::Key;
        int stopAfter = -1; // End once this many requests were served (-1: never)
        int faultFrom = -1; // the fault from this request on (-1: none)
        progsim::Fault fault = progsim::Fault::BadCrc;
        int faultCount = 1;
        // The medium taken off just before this request (from 1; -1: never) and `swapTo` put on
        // in its place (nothing when none).
        int swapAt = -1;
        std::optional<progsim::Medium> swapTo;
    };
    // The medium a programming starts from.
    progsim::Medium Initial(Medium medium) const {
        if (medium == Medium::Card)
            return TemplateCard();
        if (medium == Medium::UsedKey)
            return ProgrammedKey(1200, {{0, 0, 0}, 0x1111, 0x2222, 0x3333, 0x4444, false}, 0);
        if (medium == Medium::AuditKey)
            return AuditKey(3, "DXS*1\r\n");
        return progsim::MakeBlankKey();
    }
    struct Outcome {
        Told told = Told::Failed;
        std::vector<uint8_t> memory;
        std::vector<progsim::KeyCode> codes;
        std::vector<std::string> log;
        decltype(WorkerSettings::totals) totals{};
        int32_t userCode = 0; // the configuration's user code after the run
        int requests = 0;
        std::vector<uint8_t> commands;
        std::string text;
        std::optional<progsim::Medium> medium; // as the run left it, on the unit or taken off
        std::optional<progsim::Medium> onUnit; // what is on the unit once the run has ended
    };

    Outcome Run(const Scenario& s) {
        m_unit->Stop();
        const auto stop = std::make_shared<StopAtRequest>(s.stopAfter);
        progsim::UnitOptions options;
        options.robot = s.medium == Medium::Robot;
        options.log = StopAtRequest::Hook(stop);
        StartUnit(options, 1.0);
        m_path = m_unit->TerminalPath();
        m_clock = [] { return LocalTime(2026, 3, 2, 10, 0, 0); };
        if (s.medium == Medium::Card)
            ProgramCardSectorTable().ClearCardLayout();
        if (s.medium == Medium::Robot)
            m_unit->Robot()->Stack({progsim::MakeBlankKey()});
        else
            m_unit->PresentMedium(Initial(s.medium));
        std::shared_ptr<opstest::TakenMedium> swapped;
        if (s.swapAt > 0)
            swapped = opstest::SwapMediumAt(*m_unit, s.swapAt, s.swapTo);
        if (s.faultFrom >= 0) {
            m_unit->SetFaultsAfter(s.faultFrom);
            m_unit->InjectFault(s.fault, s.faultCount);
        }
        m_app.settings = m_settings;
        m_app.settings.robot = s.medium == Medium::Robot ? 1 : 0;
        m_app.operations.clear();
        m_host.boxes.clear();
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        std::filesystem::remove(RecordsPath());

        auto config = s.medium == Medium::Card       ? CardTemplate()
                      : s.medium == Medium::AuditKey ? Layout(18)
                                                     : Template();
        if (s.medium == Medium::AuditKey)
            SetVarValueById(*config, 505, 0x0707, 0);
        TransferData data(m_path, config.get(), 1);
        if (s.medium == Medium::Card)
            data.SetKeyData(0, 0, 0, 0, 0);
        if (s.medium == Medium::UsedKey) { // opened by its PINs, its code written again as it is
            SetVarValueById(*config, 1, 0, 0);
            data.SetKeyData(0, 0, 0, 0x1111, 0x2222);
        }
        if (s.medium == Medium::Robot) {
            // The key taken away, the run waits for another, which the operator ends; as they do
            // when the robot's key was taken off by hand and the run waits for it to be readable.
            m_host.onStatus = [&](const std::string& text) {
                progsim::KeyRobot& robot = *m_unit->Robot();
                if (robot.KeysLeft() == 0 &&
                    ((text == Text(717) + "\n" && !robot.KeyOnUnit()) ||
                     (text != Text(718) + "\n" && robot.KeyOnUnit() && !m_unit->CurrentMedium())))
                    data.RequestStop();
            };
        }
        stop->running = &data;
        RunOperation(data, CodeProgram, m_path);
        stop->running = nullptr;
        m_host.onStatus = nullptr;

        Outcome o;
        for (const auto& box : m_host.boxes) {
            o.text += box.text + " | ";
            if (IsUnknownText(box.text, s.medium == Medium::Card))
                o.told = Told::Unknown;
        }
        if (data.IsSuccess() == 1) {
            EXPECT_NE(o.told, Told::Unknown) << o.text;
            o.told = Told::Done;
        }
        // A robot run ended after its key was counted is told stopped: the key is done.
        if (s.medium == Medium::Robot && o.told == Told::Failed &&
            m_app.settings.totals[TotalKeys] != m_settings.totals[TotalKeys])
            o.told = Told::Done;
        std::optional<progsim::Medium> medium =
            m_unit->CurrentMedium() ? m_unit->CurrentMedium() : m_unit->TakenMedium();
        o.onUnit = m_unit->CurrentMedium();
        // The robot's key is taken away at the end of its run: what it took is what was on the unit.
        if (s.medium == Medium::Robot && !o.onUnit && !m_unit->Robot()->Taken().empty())
            o.onUnit = m_unit->Robot()->Taken().back().medium;
        if (const std::optional<progsim::Medium> taken = swapped ? swapped->Get() : std::nullopt)
            medium = taken; // the medium written is the one taken off
        else if (s.medium == Medium::Robot && swapped && !m_unit->Robot()->Taken().empty())
            medium = m_unit->Robot()->Taken().front().medium; // the swap came after the robot took it
        if (s.medium == Medium::Robot && !medium && !m_unit->Robot()->Taken().empty())
            medium = m_unit->Robot()->Taken().front().medium;
        if (s.medium == Medium::Robot && !medium && m_unit->Robot()->KeysLeft() == 1)
            medium = progsim::MakeBlankKey(); // never put on the unit
        if (medium) {
            o.memory = medium->memory;
            o.codes = medium->codes;
        }
        o.medium = medium;
        for (const std::string& line : ReportLines(m_folder.File("Data/Report.txt")))
            o.log.push_back(Fields(line));
        o.totals = m_app.settings.totals;
        o.userCode = GetVarValueById(*config, 18);
        o.requests = m_unit->Counters().requests;
        o.commands = m_unit->Counters().commands;
        return o;
    }

    // The rule every outcome keeps: done (counted, logged and totalled as a clean run) only when
    // the medium holds the whole programming, and always then when the medium can be read back;
    // failed only when it does not; otherwise nothing counted or logged, and when the outcome is
    // unknown the configuration's user code has moved on.
    void ExpectAgrees(const Outcome& o, const Outcome& clean, int32_t userCodeBefore, bool readable) {
        const bool whole = o.memory == clean.memory && o.codes == clean.codes;
        if (o.told == Told::Done) {
            EXPECT_TRUE(whole) << "told done, the medium not as a clean run leaves it";
        }
        if (o.told == Told::Failed) {
            EXPECT_FALSE(whole) << "a medium holding the programming told failed";
        }
        if (readable) {
            EXPECT_EQ(o.told == Told::Done, whole) << "a medium holding the programming not told done";
        }
        if (o.told == Told::Done) {
            EXPECT_EQ(o.log, clean.log);
            EXPECT_EQ(o.totals, clean.totals);
        } else {
            EXPECT_TRUE(o.log.empty());
            EXPECT_EQ(o.totals, m_settings.totals);
        }
        if (o.told == Told::Unknown) {
            EXPECT_NE(o.userCode, userCodeBefore) << "a medium that may hold the user code gave it back";
        }
    }

    std::string RecordsPath() const { return InDoubtRecords::PathBeside(m_folder.File("Data/Report.txt")); }
    std::vector<InDoubtRecords::Record> Kept() const {
        InDoubtRecords records(RecordsPath());
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        return records.Records();
    }
    // The medium read (Read key/card) as the operator is told to after an unknown outcome.
    void ReadMedium(const progsim::Medium& medium, bool card) {
        m_unit->Stop();
        StartUnit(progsim::UnitOptions{}, 1.0);
        m_path = m_unit->TerminalPath();
        if (card)
            ProgramCardSectorTable().ClearCardLayout();
        m_unit->PresentMedium(medium);
        m_host.boxes.clear();
        auto list = Layout(1);
        TransferData data(m_path, list.get(), 1);
        if (card)
            data.SetKeyData(0, 0, 0, 0, 0);
        else
            data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        RunOperation(data, CodeReadKey, m_path);
        ASSERT_EQ(m_lastResult, kResultOk) << (m_host.boxes.empty() ? "" : m_host.boxes[0].text);
    }

    void ExpectEndSettled(Medium medium, int32_t userCode);
    void ExpectSwapsSettled(Medium medium);
    void ExpectCreditFillSettled(Medium medium);

    static int32_t GetVarValueById(const CMemVarList& list, uint16_t id) {
        const CMemVar* v = FindMemVarById(list, id);
        return v ? v->GetValue(0) : -1;
    }

    WorkerSettings m_settings;
};

// End pressed once the unit has served each request of a programming in turn.
void ProgrammingOutcome::ExpectEndSettled(Medium medium, int32_t userCode) {
    m_settings = m_app.settings;
    const Outcome clean = Run({medium});
    ASSERT_EQ(clean.told, Told::Done) << clean.text;
    ASSERT_EQ(clean.log.size(), 1u);
    ASSERT_GT(clean.totals[TotalNcuProgrammed] + clean.totals[TotalEuroProgrammed], 0);
    int done = 0, unknown = 0;
    for (int after = 1; after <= clean.requests; ++after) {
        const Outcome o = Run({medium, after});
        SCOPED_TRACE("End after request " + std::to_string(after) + ": " + o.text);
        ExpectAgrees(o, clean, userCode, true);
        done += o.told == Told::Done;
        unknown += o.told == Told::Unknown;
    }
    // End never leaves a medium half written: pressed once its first write went out, the key or card
    // is finished, logged and counted.
    EXPECT_EQ(unknown, 0);
    {}
    EXPECT_GT(done, 0);
}

TEST_F(ProgrammingOutcome, EndAfterEveryRequestOfAKeysProgrammingIsToldAsTheKeyHoldsIt) {
    ExpectEndSettled(Medium::Key, 123);
}

TEST_F(ProgrammingOutcome, EndAfterEveryRequestOfARobotRunIsToldAsTheKeyHoldsIt) {
    ExpectEndSettled(Medium::Robot, 123);
}

TEST_F(ProgrammingOutcome, EndAfterEveryRequestOfACardFormatIsToldAsTheCardHoldsIt) {
    ExpectEndSettled(Medium::Card, 55);
}

// Faults from each request of a key's credit fill (the three records, then the counter): a key
// found whole is counted with its credit; one that is not is never counted.
void ProgrammingOutcome::ExpectCreditFillSettled(Medium medium) {
    m_settings = m_app.settings;
    const Outcome clean = Run({medium});
    ASSERT_EQ(clean.told, Told::Done) << clean.text;
    ASSERT_GT(clean.totals[TotalNcuProgrammed], 0);
    int firstFill = -1, last = -1;
    for (size_t i = 0; i < clean.commands.size(); ++i) {
        if (clean.commands[i] == 0xD5 && firstFill < 0)
            firstFill = static_cast<int>(i);
        if (clean.commands[i] == 0xD3)
            last = static_cast<int>(i);
    }
    ASSERT_GT(firstFill, 0);
    ASSERT_GT(last, firstFill);
    int foundWhole = 0;
    for (int from = firstFill; from <= last; ++from) {
        for (progsim::Fault fault : {progsim::Fault::BadCrc, progsim::Fault::Nak}) {
            for (int count : {1, 5, 100000}) {
                Scenario s{medium};
                s.faultFrom = from;
                s.fault = fault;
                s.faultCount = count;
                const Outcome o = Run(s);
                SCOPED_TRACE("request " + std::to_string(from + 1) + ", " + progsim::FaultName(fault) + " x" +
                             std::to_string(count) + ": " + o.text);
                // Answers spoiled beyond the link's retries may spoil the read-back too.
                ExpectAgrees(o, clean, 123, count == 1);
                foundWhole += from == last && count == 5 && o.told == Told::Done;
            }
        }
    }
    // The last write's answers spoiled five times while the unit did it: found whole, with its
    // credit in the totals.
    EXPECT_GT(foundWhole, 0);
}

TEST_F(ProgrammingOutcome, SpoiledAnswersOfAKeysCreditFillAreSettledByTheWholeKey) {
    ExpectCreditFillSettled(Medium::Key);
}

TEST_F(ProgrammingOutcome, SpoiledAnswersOfARobotKeysCreditFillAreSettledByTheWholeKey) {
    ExpectCreditFillSettled(Medium::Robot);
}

TEST_F(ProgrammingOutcome, AFormatWhoseLastAnswersAreSpoiledOrTheCardTakenIsSettledByTheCard) {
    m_settings = m_app.settings;
    const Outcome clean = Run({Medium::Card});
    ASSERT_EQ(clean.told, Told::Done) << clean.text;
    struct Case {
        progsim::Fault fault;
        int count;
    } cases[] = {{progsim::Fault::BadCrc, 5},
                 {progsim::Fault::Nak, 5},
                 {progsim::Fault::BadCrc, 1},
                 {progsim::Fault::Nak, 2}};
    // The trailer of the application's last sector is the last write, before Finis.
    for (const Case& c : cases) {
        Scenario s{Medium::Card};
        s.faultFrom = clean.requests - 2;
        s.fault = c.fault;
        s.faultCount = c.count;
        const Outcome o = Run(s);
        SCOPED_TRACE(std::string(progsim::FaultName(c.fault)) + " x" + std::to_string(c.count) + ": " +
                     o.text);
        ASSERT_EQ(o.memory, clean.memory) << "the unit did every write";
        EXPECT_EQ(o.told, Told::Done);
        ExpectAgrees(o, clean, 55, true);
    }
    // The card taken away at each request of the Format: never a card counted that does not hold
    // the programming, and one that may hold the user code keeps it from the next card.
    int unknown = 0;
    for (int from = 0; from < clean.requests; ++from) {
        Scenario s{Medium::Card};
        s.faultFrom = from;
        s.fault = progsim::Fault::TakeMedium;
        const Outcome o = Run(s);
        SCOPED_TRACE("taken at request " + std::to_string(from + 1) + ": " + o.text);
        ExpectAgrees(o, clean, 55, false);
        unknown += o.told == Told::Unknown;
    }
    EXPECT_GT(unknown, 0);
}

// End pressed once the unit has served each request of a credit change on a key: told done, logged
// and counted only when the key holds the whole change (every record filled and its counter),
// failed only when it holds none of it, else unknown.
TEST_F(KeyOperations, EndAfterEveryRequestOfACreditChangeIsToldAsTheKeyHoldsIt) {
    const WorkerSettings settings = m_app.settings;
    struct Run {
        bool done = false, unknown = false;
        std::vector<uint8_t> memory;
        size_t logLines = 0;
        int32_t added = 0;
        int requests = 0;
    };
    const auto run = [&](int stopAfter) {
        m_unit->Stop();
        const auto stop = std::make_shared<StopAtRequest>(stopAfter);
        progsim::UnitOptions options;
        options.log = StopAtRequest::Hook(stop);
        StartUnit(options, 1.0);
        m_path = m_unit->TerminalPath();
        m_unit->PresentMedium(ProgrammedKey(1200));
        m_app.settings = settings;
        m_host.boxes.clear();
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(500, 1700, 0);
        stop->running = &data;
        RunOperation(data, CodeCreditAdd, m_path);
        stop->running = nullptr;
        Run r;
        r.done = data.IsSuccess() == 1;
        for (const auto& box : m_host.boxes)
            r.unknown = r.unknown || IsUnknownText(box.text, false);
        r.memory = m_unit->CurrentMedium().value_or(progsim::Medium{}).memory;
        r.logLines = ReportLines(m_folder.File("Data/Report.txt")).size();
        r.added = m_app.settings.totals[TotalNcuAdded] - settings.totals[TotalNcuAdded];
        r.requests = m_unit->Counters().requests;
        return r;
    };
    const std::vector<uint8_t> before = ProgrammedKey(1200).memory;
    const Run clean = run(-1);
    ASSERT_TRUE(clean.done);
    ASSERT_EQ(clean.added, 500);
    int unknown = 0, done = 0;
    for (int after = 1; after <= clean.requests; ++after) {
        const Run r = run(after);
        SCOPED_TRACE("End after request " + std::to_string(after));
        const bool whole = r.memory == clean.memory;
        EXPECT_EQ(r.done, whole);
        EXPECT_EQ(r.logLines, r.done ? 1u : 0u);
        EXPECT_EQ(r.added, r.done ? 500 : 0);
        if (!r.done && !r.unknown) {
            EXPECT_EQ(r.memory, before) << "told failed while the key holds part of the change";
        }
        unknown += r.unknown;
        done += r.done;
    }
    // End never leaves the key half written: pressed between the records, the change is
    // finished and counted.
    EXPECT_EQ(unknown, 0);
    EXPECT_GT(done, 0);
}

// The unit refuses the first record's fill of a credit change after doing it, after doing part
// of it, or without touching the key: what the key holds settles the outcome, as for a fill left
// unanswered. The whole change on the key: done, logged and counted once; part of it: unknown,
// naming the refusal, nothing counted; none: the refusal with its own messages, as ever.
TEST_F(KeyOperations, ARefusedFirstCreditFillIsSettledByWhatTheKeyHolds) {
    enum class Told { Done, Unknown, Refused };
    struct Case {
        const char* name;
        std::optional<progsim::Fault> fault; // none: the unit refuses the fill, the key untouched
        // The AntyCopy counter before the change. At 4 the fills carry 5, which the second and
        // third records already hold: the first record's fill leaves the whole change on the key.
        uint8_t antyCopy;
        Told told;
    } cases[] = {
        {"fill done, then refused", progsim::Fault::RefuseAfterWrite, 4, Told::Done},
        {"fill done, then refused, the other records not refilled", progsim::Fault::RefuseAfterWrite, 1,
         Told::Unknown},
        {"half the fill done, then refused", progsim::Fault::RefuseAfterPart, 4, Told::Unknown},
        {"fill refused", std::nullopt, 4, Told::Refused},
    };
    const auto fill = m_unit->GetCommandHandler(0xD5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_unit->SetCommandHandler(
            0xD5, c.fault ? fill : [](progsim::ProgrammerUnit&, const uint8_t*, size_t) {
                return std::vector<progsim::CommandReply>{{0, {}}};
            });
        if (c.fault)
            m_unit->InjectFault(*c.fault); // the change's first write is the first record's fill
        m_host.boxes.clear();
        m_host.messageDlgs.clear();
        m_app.settings.totals = {};
        m_app.settings.antyCopy = c.antyCopy;
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        std::filesystem::remove(m_folder.File("Data/InDoubt.txt"));
        m_unit->PresentMedium(ProgrammedKey(1200));
        const std::vector<uint8_t> before = m_unit->CurrentMedium()->memory;
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(500, 1700, 0);
        RunOperation(data, CodeCreditAdd, m_path);

        EXPECT_EQ(m_unit->FaultsLeft(), 0);
        const std::vector<uint8_t> after = m_unit->CurrentMedium()->memory;
        const int32_t credit = after[0x30] << 8 | after[0x31];
        const auto lines = ReportLines(m_folder.File("Data/Report.txt"));
        const int32_t added = m_app.settings.totals[TotalNcuAdded];
        const std::string told = m_host.boxes.empty() ? std::string() : m_host.boxes.front().text;
        switch (c.told) {
        case Told::Done:
            EXPECT_EQ(data.IsSuccess(), 1);
            EXPECT_EQ(credit, 1700);
            EXPECT_EQ(lines.size(), 1u);
            if (!lines.empty()) {
                EXPECT_EQ(Fields(lines[0]), "1\t123\t1\t500");
            }
            EXPECT_EQ(added, 500);
            EXPECT_EQ(m_host.messageDlgs, std::vector<std::string>{Text(116)});
            EXPECT_TRUE(m_host.boxes.empty()) << told;
            break;
        case Told::Unknown:
            EXPECT_EQ(data.IsSuccess(), 0);
            EXPECT_NE(after, before);
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(added, 0);
            EXPECT_EQ(told, UnknownText(false, UnknownCause::Refused));
            break;
        case Told::Refused:
            EXPECT_EQ(data.IsSuccess(), 0);
            EXPECT_EQ(after, before);
            EXPECT_TRUE(lines.empty());
            EXPECT_EQ(added, 0);
            ASSERT_EQ(m_host.boxes.size(), 2u);
            EXPECT_EQ(m_host.boxes[0].text, Text(210));
            EXPECT_EQ(m_host.boxes[0].type, MB_OK);
            EXPECT_EQ(m_host.boxes[1].text, Text(117));
            EXPECT_EQ(m_host.boxes[1].type, MB_OK | MB_ICONSTOP);
            break;
        }
    }
}

// The first record's fill done on the key read, whose answer is lost as the key is taken off;
// the unit then empty for some requests, and another key put on that holds what the key read held
// before the change but for one byte the credit reads besides its records, type and user code (the
// sub-type). That key shows none of
// the change, but it is not the key read: whether the key read holds the change is not known (taken
// off), its note kept; the other key is left as it is; nothing is logged or counted.
TEST_F(KeyOperations, AFillLeftUnansweredAndAnotherKeyPutOnLeavesTheKeyReadNotKnown) {
    // The silence waited on is made here: its time-outs shortened.
    m_unit->Stop();
    StartUnit({}, 0.01);
    m_path = m_unit->TerminalPath();
    std::map<int, progsim::ProgrammerUnit::CommandHandler> handlers;
    for (int code = 0; code < 256; ++code)
        if (auto serve = m_unit->GetCommandHandler(static_cast<uint8_t>(code)))
            handlers[code] = std::move(serve);
    for (const int emptyFor : {0, 1, 3}) {
        SCOPED_TRACE("unit empty for " + std::to_string(emptyFor) + " requests");
        progsim::Medium other = ProgrammedKey(1200);
        other.memory.at(0x25) ^= 1;
        const auto served = std::make_shared<std::atomic<int>>(-1); // from the fill on
        for (const auto& [code, serve] : handlers) {
            m_unit->SetCommandHandler(static_cast<uint8_t>(code),
                                      [serve = serve, served, other, emptyFor, code = code](
                                          progsim::ProgrammerUnit& u, const uint8_t* payload, size_t length) {
                                          if (*served < 0 && code != 0xD5)
                                              return serve(u, payload, length);
                                          if (*served < 0) {
                                              // The key takes the fill and leaves the unit; its answer is
                                              // lost.
                                              serve(u, payload, length);
                                              u.RemoveMedium();
                                              *served = 0;
                                              if (emptyFor == 0)
                                                  u.PresentMedium(other);
                                              return std::vector<progsim::CommandReply>{};
                                          }
                                          if (++*served == emptyFor)
                                              u.PresentMedium(other);
                                          return serve(u, payload, length);
                                      });
        }
        m_host.boxes.clear();
        m_app.settings.totals = {};
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        std::filesystem::remove(m_folder.File("Data/InDoubt.txt"));
        m_unit->PresentMedium(ProgrammedKey(1200));
        CMemVarList list;
        TransferData data(m_path, &list, 1);
        data.SetKeyData(0x0A, 0x0B, 0x0C, 0x1111, 0x2222);
        data.SetCreditData(500, 1700, 0);
        RunOperation(data, CodeCreditAdd, m_path);

        EXPECT_EQ(data.IsSuccess(), 0);
        ASSERT_FALSE(m_host.boxes.empty());
        EXPECT_EQ(m_host.boxes.front().text, UnknownText(false, UnknownCause::Taken));
        ASSERT_TRUE(m_unit->CurrentMedium().has_value());
        EXPECT_EQ(m_unit->CurrentMedium()->memory, other.memory);
        EXPECT_TRUE(ReportLines(m_folder.File("Data/Report.txt")).empty());
        EXPECT_EQ(m_app.settings.totals[TotalNcuAdded], 0);
        InDoubtRecords notes(InDoubtRecords::PathBeside(m_folder.File("Data/Report.txt")));
        notes.Load();
        ASSERT_EQ(notes.Records().size(), 1u);
        EXPECT_EQ(notes.Records()[0].amount, 500);
        m_unit->RemoveMedium();
    }
}

// A key's writes that the unit leaves unanswered or refuses, from the first on: the key read back
// settles the outcome. Untouched: failed, with the refusal's own message; part of the change on
// it: unknown, naming the refusal as its cause. Nothing is logged or counted either way.
TEST_F(KeyOperations, AKeysWriteThatFailsIsSettledByWhatTheKeyHolds) {
    struct Case {
        const char* name;
        int from;       // the first memory write (D3) that fails, counted from 1
        bool refused;   // refused, else never answered
        bool untouched; // the key holds none of the programming afterwards
        std::string box;
    } cases[] = {
        // Variable 4 cleared on a blank key changes nothing; no answer, the link gives up.
        {"first write unanswered", 1, false, true, ""},
        {"first write refused", 1, true, true, Text(209)},
        // The new code and variables 4 to 6 are on the key when its groups are refused; its note
        // says what the key held before its first write, so that reading it settles it.
        {"groups refused", 4, true, false, UnknownText(false, UnknownCause::Refused, Settle::Reading)},
    };
    const WorkerSettings settings = m_app.settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_unit->Stop();
        StartUnit({}, 0.01);
        m_path = m_unit->TerminalPath();
        const progsim::Medium blank = progsim::MakeBlankKey();
        m_unit->PresentMedium(blank);
        auto writes = std::make_shared<int>(0);
        auto d3 = m_unit->GetCommandHandler(0xD3);
        m_unit->SetCommandHandler(0xD3,
                                  [d3, writes, c](progsim::ProgrammerUnit& u, const uint8_t* p, size_t n) {
                                      if (++*writes < c.from)
                                          return d3(u, p, n);
                                      return c.refused ? std::vector<progsim::CommandReply>{{0, {}}}
                                                       : std::vector<progsim::CommandReply>{};
                                  });
        m_app.settings = settings;
        m_host.boxes.clear();
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        auto config = Template();
        TransferData data(m_path, config.get(), 1);
        RunOperation(data, CodeProgram, m_path);

        EXPECT_NE(data.IsSuccess(), 1);
        const std::string told = m_host.boxes.empty() ? std::string() : m_host.boxes.front().text;
        EXPECT_FALSE(IsUnknownText(told, false) && c.untouched) << told;
        if (!c.box.empty()) {
            EXPECT_EQ(told, c.box);
        }
        const progsim::Medium held = *m_unit->CurrentMedium();
        EXPECT_EQ(held.memory == blank.memory && held.codes == blank.codes, c.untouched);
        EXPECT_TRUE(ReportLines(m_folder.File("Data/Report.txt")).empty());
        EXPECT_EQ(m_app.settings.totals, settings.totals);
    }
}

// End pressed while the first of two keys is written: that key is finished, logged and counted,
// and the run stops before the next one is asked for.
TEST_F(KeyOperations, EndWhileAKeyIsWrittenStopsTheRunBeforeTheNextKey) {
    m_unit->PresentMedium(progsim::MakeBlankKey());
    auto config = Template();
    TransferData data(m_path, config.get(), 2);
    auto writes = std::make_shared<int>(0);
    auto d3 = m_unit->GetCommandHandler(0xD3);
    m_unit->SetCommandHandler(0xD3,
                              [d3, writes, &data](progsim::ProgrammerUnit& u, const uint8_t* p, size_t n) {
                                  if (++*writes == 4) // the first of the key's groups
                                      data.RequestStop();
                                  return d3(u, p, n);
                              });
    RunOperation(data, CodeProgram, m_path);

    EXPECT_EQ(m_lastResult, kResultStopped);
    // Told that the key was programmed and the run stopped; the next key never asked for.
    ASSERT_FALSE(m_host.boxes.empty());
    for (const auto& box : m_host.boxes)
        EXPECT_EQ(box.text.find(Text(122)), std::string::npos) << box.text;
    EXPECT_EQ(m_host.boxes.back().text, m_messages.Format(896, 1, 2));
    EXPECT_EQ(ReportLines(m_folder.File("Data/Report.txt")).size(), 1u);
    EXPECT_EQ(m_app.settings.totals[TotalKeys], 1);
    EXPECT_EQ(m_unit->Counters().finis, 1);
    EXPECT_EQ(data.GetCount(), 2) << "the count as the operator gave it";
}

// A key's and a card's programming (2.50 written with user code 55 or the template's) taken off the
// unit at each request: each outcome left unknown keeps one note naming the user code written and
// the credit programmed. A look-alike read first (a medium of the same type and user code that the
// run did not write) neither counts nor drops it; the medium itself, read, counts the programming
// once with its amount when it carries its user code and its whole credit write (all three records
// with the write's counter; a card's once its last write was under way), and keeps the note when
// it holds part of them.
TEST_F(ProgrammingOutcome, AProgrammingLeftUnknownIsSettledByItsOwnMediumOnly) {
    m_settings = m_app.settings;
    for (const Medium kind : {Medium::Key, Medium::Card}) {
        const bool card = kind == Medium::Card;
        SCOPED_TRACE(card ? "card" : "key");
        const Outcome clean = Run({kind});
        // The unit stopped: its log hook counts on the run's own stack.
        m_unit->Stop();
        ASSERT_EQ(clean.told, Told::Done) << clean.text;
        ASSERT_EQ(clean.log.size(), 1u);
        int settled = 0, kept = 0;
        for (int from = 0; from < clean.requests; ++from) {
            Scenario s{kind};
            s.faultFrom = from;
            s.fault = progsim::Fault::TakeMedium;
            const Outcome o = Run(s);
            m_unit->Stop();
            if (o.told != Told::Unknown)
                continue;
            SCOPED_TRACE("taken at request " + std::to_string(from + 1) + ": " + o.text);
            ASSERT_TRUE(o.medium.has_value());
            const auto notes = Kept();
            ASSERT_EQ(notes.size(), 1u);
            // The log line the clean run wrote: type, user code, kind, amount.
            EXPECT_EQ(
                InDoubtRecords::LogLine("", notes[0].type, notes[0].userCode, notes[0].kind, notes[0].amount)
                    .substr(1),
                clean.log[0]);
            EXPECT_EQ(notes[0].medium,
                      card ? InDoubtRecords::MediumKind::Card : InDoubtRecords::MediumKind::Key);

            // A look-alike: the medium as a clean run leaves it but with another mark.
            progsim::Medium lookAlike = *clean.medium;
            // Its AntyCopy counter, at 0x37 of the key memory (on the card, from linear address 32 on,
            // 48 bytes in each sector from sector 2).
            const size_t at = 0x37 - 32;
            lookAlike.memory.at(card ? (2 + at / 48) * 64 + at % 48 : 0x37) ^= 0x55;
            if (card) // another card, with a serial number of its own
                progsim::SetCardSerial(lookAlike, progsim::CardSerial(lookAlike) ^ 0x01010101);
            ReadMedium(lookAlike, card);
            EXPECT_TRUE(ReportLines(m_folder.File("Data/Report.txt")).empty());
            EXPECT_EQ(Kept().size(), 1u);

            ReadMedium(*o.medium, card);
            // What the reading compares: the user code and the three credit records with their
            // counters (0x22 and 0x30 to 0x47 of the key memory). A medium holding them as a clean
            // run leaves them carries the programmed credit; its other groups (a date) may lack.
            const auto held = [&](const std::vector<uint8_t>& memory) {
                std::vector<uint8_t> bytes;
                for (size_t linear : {0x22, 0x23})
                    bytes.push_back(
                        memory.at(card ? (2 + (linear - 32) / 48) * 64 + (linear - 32) % 48 : linear));
                for (size_t linear = 0x30; linear < 0x48; ++linear)
                    bytes.push_back(
                        memory.at(card ? (2 + (linear - 32) / 48) * 64 + (linear - 32) % 48 : linear));
                return bytes;
            };
            const bool whole = o.memory == clean.memory && o.codes == clean.codes;
            const bool credit = held(o.memory) == held(clean.memory);
            EXPECT_TRUE(credit || !whole);
            // A card's note takes the write's mark once the card's last write is under way: a card
            // whose credit records are whole may still lack a group or a trailer written after them.
            const bool marked = notes[0].mark.has_value();
            EXPECT_TRUE(card || marked);
            std::vector<std::string> log;
            for (const std::string& line : ReportLines(m_folder.File("Data/Report.txt")))
                log.push_back(Fields(line));
            if (credit && marked) {
                EXPECT_EQ(log, clean.log);
                EXPECT_EQ(m_app.settings.totals, clean.totals);
                EXPECT_TRUE(Kept().empty());
                ++settled;
            } else {
                EXPECT_TRUE(log.empty());
                EXPECT_EQ(m_app.settings.totals, m_settings.totals);
                kept += Kept().size() == 1;
            }
        }
        // The table reaches both: media holding the programming and media holding part of it.
        EXPECT_GT(settled, 0);
        EXPECT_GT(kept, 0);
    }
}

// A programming whose medium is taken off before each of its requests in turn, a look-alike (the
// medium as it was before: a blank key, a key of the same template, another card of the template
// with a serial of its own) or nothing put on in its place. What the unit holds then is no word
// on the medium written: one taken off holding any of the programming is never told failed, but
// not known, its note kept for it, nothing logged or counted (done only on the write's own
// proof). Taken off before anything was written, with nothing put on, it is told so.
void ProgrammingOutcome::ExpectSwapsSettled(Medium kind) {
    m_settings = m_app.settings;
    const bool card = kind == Medium::Card;
    const progsim::Medium initial = Initial(kind);
    const Outcome clean = Run({kind});
    m_unit->Stop();
    ASSERT_EQ(clean.told, Told::Done) << clean.text;
    progsim::Medium lookAlike = initial;
    if (card)
        progsim::SetCardSerial(lookAlike, progsim::CardSerial(lookAlike) ^ 0x01010101);
    int touched = 0;
    for (int at = 1; at <= clean.requests; ++at) {
        for (const bool other : {true, false}) {
            Scenario s{kind};
            s.swapAt = at;
            if (other)
                s.swapTo = lookAlike;
            const Outcome o = Run(s);
            m_unit->Stop();
            SCOPED_TRACE("taken off before request " + std::to_string(at) +
                         (other ? ", a look-alike put on: " : ", nothing put on: ") + o.text);
            ASSERT_TRUE(o.medium.has_value());
            const bool untouched = o.memory == initial.memory && o.codes == initial.codes;
            const bool whole = o.memory == clean.memory && o.codes == clean.codes;
            if (o.told == Told::Done) {
                // Taken off before anything was written, the medium put in its place may
                // take the whole programming.
                std::optional<progsim::Medium> onUnit = o.onUnit;
                if (card && onUnit) // the look-alike's serial (and check byte) is its own
                    std::copy_n(initial.memory.begin(), 5, onUnit->memory.begin());
                const bool lookAlikeWhole =
                    onUnit && onUnit->memory == clean.memory && onUnit->codes == clean.codes;
                EXPECT_TRUE(whole || (untouched && lookAlikeWhole))
                    << "told done without the whole programming";
                EXPECT_EQ(o.log, clean.log);
                continue;
            }
            EXPECT_TRUE(o.log.empty());
            EXPECT_EQ(o.totals, m_settings.totals);
            if (!untouched) {
                ++touched;
                EXPECT_EQ(o.told, Told::Unknown) << "told failed with part of the programming on the medium";
                EXPECT_EQ(Kept().size(), 1u) << "no note where money may have moved";
            } else if (o.told == Told::Failed && !other && kind != Medium::Robot) {
                // Told as the unit says when it held no medium as the operation began (the robot
                // sorts a key that fails as failed, and the run tells how many were done).
                const std::string first = o.text.substr(0, o.text.find(" | "));
                if (first != Text(106)) {
                    EXPECT_EQ(first, Text(card ? kCardTakenNothingWrittenMsg : kKeyTakenNothingWrittenMsg));
                }
            }
        }
    }
    EXPECT_GT(touched, 0);
}

TEST_F(ProgrammingOutcome, ABlankKeySwappedMidWriteIsNeverToldFailedWhileItHoldsPartOfTheChange) {
    ExpectSwapsSettled(Medium::Key);
}

TEST_F(ProgrammingOutcome, AUsedKeySwappedMidWriteIsNeverToldFailedWhileItHoldsPartOfTheChange) {
    ExpectSwapsSettled(Medium::UsedKey);
}

TEST_F(ProgrammingOutcome, ACardSwappedMidFormatIsNeverToldFailedWhileItHoldsPartOfTheChange) {
    ExpectSwapsSettled(Medium::Card);
}

TEST_F(ProgrammingOutcome, ARobotsKeySwappedMidWriteIsNeverToldFailedWhileItHoldsPartOfTheChange) {
    ExpectSwapsSettled(Medium::Robot);
}

TEST_F(ProgrammingOutcome, AnAuditKeySwappedMidHeaderWriteIsNeverToldFailedWhileItHoldsPartOfIt) {
    ExpectSwapsSettled(Medium::AuditKey);

    // Taken off once its header block was written, a look-alike put on, and the clock block's
    // write to the look-alike refused by a line that NAKs it as often as the link sends it: the
    // look-alike reads as the key was before, which is no word on the key taken off.
    const Outcome clean = Run({Medium::AuditKey});
    m_unit->Stop();
    const auto last = std::find(clean.commands.rbegin(), clean.commands.rend(), uint8_t{0xD3});
    ASSERT_NE(last, clean.commands.rend());
    Scenario s{Medium::AuditKey};
    s.swapAt = static_cast<int>(clean.commands.rend() - last) - 1;
    s.swapTo = Initial(Medium::AuditKey);
    s.faultFrom = s.swapAt;
    s.fault = progsim::Fault::Nak;
    s.faultCount = 5;
    const Outcome o = Run(s);
    m_unit->Stop();
    SCOPED_TRACE(o.text);
    ASSERT_TRUE(o.medium.has_value());
    ASSERT_NE(o.memory, Initial(Medium::AuditKey).memory) << "the key taken off holds its header block";
    EXPECT_EQ(o.told, Told::Unknown);
    EXPECT_EQ(Kept().size(), 1u);
    EXPECT_TRUE(o.log.empty());
}
