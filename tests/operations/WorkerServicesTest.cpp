// The worker's services on a configuration: flags, the working copy, credit changes, the
// credit areas written into a key, and the operation log.
#include "OperationsFixture.h"

#include "kestrix/link/DeviceCommands.h"

#include <regex>

using namespace kestrix;
using namespace kestrix::operations;
using opstest::OperationsTest;

// Drives the worker's services one at a time, mostly without a port, and compares the outcome with
// worked numbers. A test builds a configuration with Layout, sets variables by number and passes
// it to Init, which makes new transfer data and a new worker tied to it. LoadConfigFlags then runs
// before variables are prepared or written, as those steps depend on the flags. Results are read
// from the working copy, the configuration itself, the worker's counters or the memory of a key in
// the simulated unit. The log test skips Init and makes its own CKestrThread, whose lines also
// reach m_app.operations.
class WorkerServices : public OperationsTest {
protected:
    // A base worker on the configuration, initialised for the operation (no port).
    void Init(CMemVarList* configuration, int32_t operation) {
        m_data = std::make_unique<TransferData>("", configuration, 1);
        m_data->SetOperation(operation);
        m_thread = std::make_unique<CKvThread>();
        m_thread->SetOwner(m_data.get());
        m_thread->SetControls(&m_host, &m_data->StopFlag());
        m_thread->SetInstallation(m_installation);
        m_thread->InitInstance();
        // The worker gets its own settings here, after InitInstance. A test that needs another
        // value must set it after Init, or this assignment overwrites it.
        m_thread->Settings() = m_app.settings;
    }
    static int32_t Value(const CMemVarList& list, uint16_t id) {
        // The result is dereferenced unchecked, so the id must be present in the list.
        return FindMemVarById(list, id)->GetValue(0);
    }

    // Declared before m_thread so that it is destroyed after it: the worker is given pointers to
    // this object and to its stop flag.
    std::unique_ptr<TransferData> m_data;
    std::unique_ptr<CKvThread> m_thread;
};

TEST_F(WorkerServices, AntyCopyCounterSkipsZero) {
    auto config = Layout(1);
    SetVarValueById(*config, 903, 0, 0); // credit flag 0: every prepared key is a reset
    Init(config.get(), CodeProgram);
    m_thread->LoadConfigFlags();
    m_thread->Settings().antyCopy = 255;
    m_thread->PrepareVariables(true, -1, -1);
    // The counter is stepped before use and stays within a byte: 255 + 1 would give 0, which is
    // skipped, so the next value is 1. The settings and the working copy's variable 70 must agree
    // on it.
    EXPECT_EQ(m_thread->Settings().antyCopy, 1);
    EXPECT_EQ(Value(*m_thread->WorkingCopy(), 70), 1);
    EXPECT_EQ(Value(*m_thread->WorkingCopy(), 13), 1);
    EXPECT_EQ(Value(*m_thread->WorkingCopy(), 10), 0);
}

TEST_F(WorkerServices, UserCodeCountsUpAndWraps) {
    struct Case {
        int keyType;
        int32_t userCodeSetting;
        int32_t start;
        int32_t work, after;
    };
    // The wrap case below depends on this limit: a count that starts here has no next value and
    // goes back to 0.
    const int32_t max = 32681; // variable 18 of the type 1 description
    const Case cases[] = {
        {1, 1, max, max, 0}, // at its maximum: the copy keeps it, the configuration wraps to the minimum
        {1, 1, 41, 41, 42},
        {1, 0, 41, 41, 41}, // UserCode off
        {6, 1, 41, 41, 41}, // type 6 is not counted
    };
    for (const Case& c : cases) {
        auto config = Layout(1);
        // Each case gets a new configuration, because PrepareVariables changes variable 18 in it
        // and the count would otherwise run on into the next case.
        SetVarValueById(*config, 18, c.start, 0);
        Init(config.get(), CodeProgram);
        m_thread->SetKeyType(c.keyType);
        m_thread->Settings().userCode = c.userCodeSetting;
        m_thread->LoadConfigFlags();
        m_thread->PrepareVariables(true, -1, -1);
        // The key receives the value from before the count and the configuration keeps the one for
        // the next key: from 41, the copy holds 41 and the configuration 42.
        EXPECT_EQ(Value(*m_thread->WorkingCopy(), 18), c.work) << c.keyType << "/" << c.start;
        EXPECT_EQ(Value(*config, 18), c.after) << c.keyType << "/" << c.start;
    }
}

TEST_F(WorkerServices, BlockingMarksTheKeyAndRefusesCredit) {
    auto config = Layout(1);
    // All three values are needed for the blocking case, so the test stops here if one cannot be
    // set.
    ASSERT_TRUE(SetVarValueById(*config, 920, 1, 0) && SetVarValueById(*config, 22, 1, 0) &&
                SetVarValueById(*config, 17, 300, 0));
    Init(config.get(), CodeProgram);
    m_thread->LoadConfigFlags();
    EXPECT_EQ(m_thread->Flags().blocking, 1);
    // Blocking rewrites the caller's configuration, not just a flag: variable 17 becomes 65512 and
    // its former value, 300, is kept in variable 24.
    EXPECT_EQ(Value(*config, 17), 65512);
    EXPECT_EQ(Value(*config, 24), 300);
    EXPECT_EQ(CKvThread::IsCreditAllowed(1, *config), 0);
    // The unblocked layout shows that the refusal above comes from the blocking. With 5 as first
    // argument credit is refused even on that layout.
    EXPECT_EQ(CKvThread::IsCreditAllowed(1, *Layout(1)), 1);
    EXPECT_EQ(CKvThread::IsCreditAllowed(5, *Layout(1)), 0);
}

TEST_F(WorkerServices, CreditChanges) {
    struct Case {
        int32_t op;
        int32_t current, amount;
        int32_t after, added, deleted;
        uint8_t kind;
        uint16_t changed;
    };
    // Setting a credit is logged as the difference it makes: 500 to 200 deletes 300 (kind 2), 100
    // to 250 adds 150 (kind 1). Adding and subtracting report the amount itself, as 100 + 250 =
    // 350 and 300 - 120 = 180.
    const Case cases[] = {
        {CodeCreditSet, 500, 200, 200, 0, 300, 2, 300},
        {CodeCreditSet, 100, 250, 250, 150, 0, 1, 150},
        {CodeCreditAdd, 100, 250, 350, 250, 0, 1, 250},
        {CodeCreditSubtract, 300, 120, 180, 0, 120, 2, 120},
    };
    for (const Case& c : cases) {
        auto config = Layout(1);
        SetVarValueById(*config, 12, 1, 0);
        SetVarValueById(*config, 906, 1, 0);
        SetVarValueById(*config, 10, c.current, 0);
        Init(config.get(), c.op);
        // The new balance is passed in along with the amount. For a set operation the two are
        // equal.
        m_data->SetCreditData(static_cast<uint16_t>(c.amount), static_cast<uint16_t>(c.after), 0);
        EXPECT_EQ(m_thread->ApplyCreditChange(-1, -1), 1) << c.op << "/" << c.current;
        EXPECT_EQ(Value(*config, 10), c.after);
        EXPECT_EQ(m_thread->AddedCredit(), c.added);
        EXPECT_EQ(m_thread->DeletedCredit(), c.deleted);
        EXPECT_EQ(m_thread->OperationKind(), c.kind);
        EXPECT_EQ(m_thread->ChangedAmount(), c.changed);
    }
}

TEST_F(WorkerServices, KeyDataByOperation) {
    auto config = Layout(1);
    // Four different values, so that a key field filled from the wrong variable shows up:
    // accessKey1 must come from 900 and pin2 from 3.
    for (auto [id, v] : {std::pair{900, 11}, {901, 12}, {2, 13}, {3, 14}})
        SetVarValueById(*config, static_cast<uint16_t>(id), v, 0);
    Init(config.get(), CodeProgram);
    EXPECT_EQ(m_thread->Keys().accessKey1, 11);
    EXPECT_EQ(m_thread->Keys().pin2, 14);

    // The configuration still holds 11 to 14, so zeros prove that this operation does not take its
    // key data from there.
    Init(config.get(), CodeReadKey); // the dialog's key data, nothing set: zeros
    EXPECT_EQ(m_thread->Keys().accessKey1, 0);
    EXPECT_EQ(m_thread->Keys().pin1, 0);
    EXPECT_EQ(m_thread->Keys().password[0], 0);
}

TEST_F(WorkerServices, CreditAreasFilledWithTheCounter) {
    StartUnit();
    // The memory starts as zeros, so a nonzero byte found later was written by the test's own
    // transfer.
    progsim::Medium key = progsim::MakeKey(progsim::KindOrdinaryKey, std::vector<uint8_t>(1024, 0), {});
    key.writeNeedsCode = false;
    m_unit->PresentMedium(key);
    auto config = Layout(1);
    SetVarValueById(*config, 10, 5, 0);
    SetVarValueById(*config, 401, 3, 0); // third credit record: its value is also the multiplier
    Init(config.get(), CodeProgram);
    m_thread->SetPortName(m_unit->TerminalPath());
    // Run a second time now that the port name is set. The settings are assigned again after it,
    // and the counter last, since that assignment would replace it.
    m_thread->InitInstance();
    m_thread->Settings() = m_app.settings;
    m_thread->Settings().antyCopy = 9;
    ASSERT_EQ(m_thread->OpenPort(), kResultOk);
    ASSERT_EQ(link::DdcmpLinkStart(m_thread->Port(), m_thread->Job(), m_thread->Link()), kResultOk);
    m_thread->Link().R = m_thread->Link().N = 1;
    uint8_t answer = 0;
    // The answer received here is passed to WriteVariables below, so the link must be up and this
    // exchange done first.
    ASSERT_EQ(link::DdcmpWhoAreYou(m_thread->Port(), m_thread->Job(), m_thread->Link(), answer), kResultOk);

    m_thread->LoadConfigFlags();
    ASSERT_EQ(m_thread->WriteVariables(m_thread->Port(), answer, *config, true, -1, -1), kResultOk);

    // A copy of the key's memory, taken before the second write below.
    const auto memory = m_unit->CurrentMedium()->memory;
    // The unit programs the records at variable 10's offset 0x30 and variable 401's 0x40 for 5 and
    // 3 with the counter (now 10); variable 70 at 0x37 holds it too.
    const std::vector<uint8_t> first(memory.begin() + 0x30, memory.begin() + 0x38);
    EXPECT_EQ(first, (std::vector<uint8_t>{0, 5, 0, 0, 1, 0, 1, 10}));
    const std::vector<uint8_t> third(memory.begin() + 0x40, memory.begin() + 0x48);
    EXPECT_EQ(third, (std::vector<uint8_t>{0, 3, 0, 0, 1, 0, 1, 10}));
    EXPECT_EQ(m_thread->ProgrammedAmount(), 5);
    // The amount times the multiplier from variable 401: 5 * 3 = 15.
    EXPECT_EQ(m_thread->ProgrammedCredit(), 15);

    // Credit flag 0: nothing is written.
    const size_t commands = m_unit->Counters().commands.size();
    SetVarValueById(*config, 903, 0, 0);
    // The flags must be loaded again after variable 903 changes, because the worker acts on the
    // loaded flags. The unchanged command count then shows that nothing was even sent to the unit.
    m_thread->LoadConfigFlags();
    EXPECT_EQ(m_thread->WriteVariables(m_thread->Port(), answer, *config, true, -1, -1), kResultOk);
    EXPECT_EQ(m_unit->Counters().commands.size(), commands);
    link::ComClose(m_thread->Port());
}

TEST_F(WorkerServices, OperationLogLines) {
    const std::regex date(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
    struct Case {
        const char* name;
        int32_t code17, code18;
        bool removeUserCode;
        uint8_t kind;
        uint16_t programmed, changed;
        std::string fields; // after the date
        int32_t type;
        uint16_t userCode;
    };
    // Kind 0 logs the programmed amount, the other kinds the changed one: with 500 and 250, kind 2
    // logs 250. Type 7 leaves the user code column empty although variable 18 holds 21930, and the
    // totals get 0.
    const Case cases[] = {
        {"programming", 0, 123, false, 0, 500, 77, "\t1\t123\t0\t500\r\n", 1, 123},
        {"user code 7", 0, 7, false, 0, 0, 0, "\t1\t7\t0\t0\r\n", 1, 7},
        {"credit deleted", 0, 123, false, 2, 500, 250, "\t1\t123\t2\t250\r\n", 1, 123},
        {"type without user code", 65530, 21930, false, 0, 10, 0, "\t7\t\t0\t10\r\n", 7, 0},
        {"no variable 18", 0, 0, true, 1, 0, 40, "\t0\t\t1\t40\r\n", 0, 0},
    };
    std::string expectedFile;
    for (const Case& c : cases) {
        auto list = Layout(1);
        SetVarValueById(*list, 17, c.code17, 0);
        SetVarValueById(*list, 18, c.code18, 0);
        if (c.removeUserCode) {
            size_t index = 0;
            FindMemVarById(*list, 18, &index);
            list->RemoveAt(index);
        }
        // The program's worker, so that the line also reaches the totals window.
        CKestrThread thread(m_messages, m_app);
        thread.InitInstance();
        thread.OperationKind() = c.kind;
        thread.ProgrammedAmount() = c.programmed;
        thread.ChangedAmount() = c.changed;
        thread.SetInstallation(m_installation);
        // The size before the call marks where the new line starts. It is 0 for the first case,
        // when there is no file yet.
        const size_t before = platform::ReadFileBytes(m_folder.File("Data/Report.txt")).value_or("").size();
        thread.AppendLogRecord(*list);
        const std::string file = m_folder.Read("Data/Report.txt");
        const std::string line = file.substr(before);
        // The date takes 17 characters, and substr(17) throws on a shorter line, so this must stop
        // the test first.
        ASSERT_GE(line.size(), 17u) << c.name;
        EXPECT_TRUE(std::regex_match(line.substr(0, 17), date)) << c.name << ": " << line;
        EXPECT_EQ(line.substr(17), c.fields) << c.name;
        ASSERT_FALSE(m_app.operations.empty());
        const auto& logged = m_app.operations.back();
        EXPECT_EQ(logged.date, line.substr(0, 17));
        EXPECT_EQ(logged.type, c.type) << c.name;
        EXPECT_EQ(logged.userCode, c.userCode) << c.name;
        EXPECT_EQ(logged.kind, c.kind);
        expectedFile += line;
    }
    EXPECT_EQ(m_folder.Read("Data/Report.txt"), expectedFile); // appended, never truncated

    // A line that cannot be written (no Data folder, a folder in the log's place, a full disk) is
    // counted for the end of the run to tell, and the totals window is not told.
    const std::string report = m_folder.File("Data/Report.txt");
    // Writing to /dev/full fails with "no space left" on Linux, which stands in for a full disk
    // without filling one.
    const std::function<void()> faults[] = {
        [&] { std::filesystem::remove_all(m_folder.File("Data")); },
        [&] { std::filesystem::create_directories(report); },
        [&] { std::filesystem::create_symlink("/dev/full", report); },
    };
    for (const auto& fault : faults) {
        // Clears what the previous fault left behind. For the symlink this removes the link, not
        // the device.
        std::filesystem::remove_all(m_folder.File("Data"));
        std::filesystem::create_directories(m_folder.File("Data"));
        fault();
        const size_t told = m_app.operations.size();
        CKestrThread thread(m_messages, m_app);
        thread.SetInstallation(m_installation);
        thread.InitInstance();
        thread.AppendLogRecord(*Layout(1));
        thread.AppendLogRecord(*Layout(1));
        // Two lines are tried so that the count is seen to go up per line, not once per run.
        EXPECT_EQ(thread.LostLogLines(), 2u);
        EXPECT_FALSE(std::filesystem::is_regular_file(report));
        EXPECT_EQ(m_app.operations.size(), told);
        EXPECT_TRUE(m_host.boxes.empty());
    }
}
