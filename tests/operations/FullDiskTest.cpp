// Every operation that writes a key or card, and every way a change in doubt is settled, with each
// file write it makes failing in turn as a full disk fails it: the record of changes in doubt, the
// settings, the operation log, the settle log and the template file that gives the next user code.
// A write fails once (and succeeds after), for good, or its file for good; then the disk has room
// again, the program starts again (and settles what the run left, as it does at every start), the
// settings are read back as they were saved, and each medium the operation worked on is read, its
// operator answering as the one who holds it.
//
// Each case is held against the same road with nothing failing, and against the media left as
// they were: every medium holds the change whole or none of it; the operation log and the totals
// hold each change a medium holds once, and nothing else; no change is left in the record (one
// that the box sends to the totals window settled there); the operator's choice is noted once at
// most. No medium is first written before its note is on the disk as in the run with nothing
// failing, with no mark past the counter the disk holds, and the template's next user code saved.
// The first file that fails is named at once in a box that says what happens, unless the write
// failed once and the case ends as with nothing failing.
//
// One test per operation, each on a unit of its own, so that CTest runs them side by side.
#include "OperationsFixture.h"

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/operations/TransferOp.h"
#include "tools/progsim/KeyRobot.h"

#include <cstring>
#include <filesystem>
#include <mutex>

using namespace kestrix;
using namespace kestrix::operations;

namespace {

enum class Op {
    BlankKey,         // programming of a blank key from the template
    UsedKey,          // programming of a key programmed before, from the template
    Robot,            // a robot run of one key
    TwoKeys,          // a run of two keys from the template, the template going on before each
    CardFormat,       // programming of a card of the maker
    KeyAdd,           // credit added to a key, set, subtracted
    KeyAddComesRound, // credit added to a key as the counter comes round to the mark of a change
                      // kept for another key, which the write skips
    KeySet,           //
    KeySubtract,      //
    CardCredit,       // credit added to a card
    UpdatePin,        // a key moved from the master's old PINs to its new ones
    ChangeMasterPin,  // the master key written with new PINs
    AuditKey,         // programming of an audit key
    TableWrite,       // a card's sector table written as the card dialog leaves it
    AddApplication,   // an application added to a card of the maker
    ReadCounts,       // Read key: the key proves a change kept for it, which is counted
    ReadDrops,        // Read key: the key holds what it held before the change, which is dropped
    CardReadCounts,   // the same as ReadCounts on a card
    HandCounts,       // a change no reading can settle counted by hand in the totals window
    HandDrops,        // the same dropped by hand
};

const std::pair<Op, const char*> kOps[] = {
    {Op::BlankKey, "BlankKey"},
    {Op::UsedKey, "UsedKey"},
    {Op::Robot, "Robot"},
    {Op::TwoKeys, "TwoKeys"},
    {Op::CardFormat, "CardFormat"},
    {Op::KeyAdd, "KeyAdd"},
    {Op::KeyAddComesRound, "KeyAddComesRound"},
    {Op::KeySet, "KeySet"},
    {Op::KeySubtract, "KeySubtract"},
    {Op::CardCredit, "CardCredit"},
    {Op::UpdatePin, "UpdatePin"},
    {Op::ChangeMasterPin, "ChangeMasterPin"},
    {Op::AuditKey, "AuditKey"},
    {Op::TableWrite, "TableWrite"},
    {Op::AddApplication, "AddApplication"},
    {Op::ReadCounts, "ReadCounts"},
    {Op::ReadDrops, "ReadDrops"},
    {Op::CardReadCounts, "CardReadCounts"},
    {Op::HandCounts, "HandCounts"},
    {Op::HandDrops, "HandDrops"},
};

bool IsCard(Op op) {
    return op == Op::CardFormat || op == Op::CardCredit || op == Op::TableWrite || op == Op::AddApplication ||
           op == Op::CardReadCounts;
}
bool ByHand(Op op) {
    return op == Op::HandCounts || op == Op::HandDrops;
}
bool SettlesByReading(Op op) {
    return op == Op::ReadCounts || op == Op::ReadDrops || op == Op::CardReadCounts;
}

using Totals = decltype(WorkerSettings::totals);
using Record = InDoubtRecords::Record;

enum class Lasting { Once, ForGood, ForItsFile };

// The totals window's texts, and the template's.
constexpr int kNotSettledMsg = 915, kChoiceNotNotedMsg = 917, kUserCodeUnsavedMsg = 897;

const std::string kSettingsFile = "Settings.ini";
const std::string kTemplateFile = "Run.US1";

// What was on the disk when a medium was first written: the notes, the counter the settings hold
// and the template's user codes saved.
struct OnDisk {
    size_t notes = 0; // written, the write under way
    int counter = 0;
    bool marksAhead = false; // a note's mark past the counter
    size_t userCodes = 0;
};

// What a case leaves once the program has started again and the media have been read.
// A line of the log noted as a PIN change's, as Outcome::log shows it.
constexpr const char* kPinChangeMark = "\tPIN change";

struct Outcome {
    std::vector<progsim::Medium> media;
    std::vector<std::string> log; // each line without its date, a PIN change's marked so
    Totals totals{};              // as saved
    std::vector<Record> notes;
    size_t settled = 0;               // the settle log's lines
    std::vector<std::string> boxes;   // the operation's, before the disk had room again
    std::vector<std::string> failed;  // the writes that failed, by file
    std::vector<OnDisk> atFirstWrite; // for each medium written
    bool failedAtExit = false;        // the write that failed first was the settings' at the end
};

std::string Show(const Totals& totals) {
    std::string text;
    for (int32_t t : totals)
        text += std::to_string(t) + " ";
    return text;
}

} // namespace

class FullDisk : public opstest::OperationsTest, public testing::WithParamInterface<Op> {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        m_app.settings.workDir = opstest::kData;
        m_app.settings.auditHistDir = m_folder.File("AuditHist");
        std::filesystem::create_directories(m_app.settings.auditHistDir);
        m_base = m_app.settings;
        // Some totals already held, so that a total set in place of added shows.
        m_base.totals = {1000, 2000, 300, 0, 0, 0, 7, 3};
        m_files = &m_writes;
        // The settings and the template file fail among the other writes.
        m_app.onSave = [this] {
            const bool fails = m_writes.Fails(kSettingsFile);
            m_app.saveFailure = fails ? kSettingsFile + ": " + std::strerror(ENOSPC) : "";
            if (!fails) {
                const std::lock_guard lock(m_mutex);
                m_saved = m_app.settings;
            }
        };
        m_host.onUserCodeSave = [this] {
            const bool fails = m_writes.Fails(kTemplateFile);
            const std::lock_guard lock(m_host.m_mutex);
            m_host.userCodeSaveFailure = fails ? kTemplateFile + ": " + std::strerror(ENOSPC) : "";
            if (!fails)
                ++m_userCodesSaved;
        };
        // The operator holds the medium of the change: it is, and what it holds is counted; a drop
        // is confirmed. The next key of a run is put on the unit when asked for.
        m_host.answerFor = [this](const std::string& text) {
            if (!m_notThisKey.empty() && text.find(m_notThisKey) != std::string::npos)
                return IDNO;
            return text.find(Text(122)) != std::string::npos ? IDOK : IDYES;
        };
    }

    std::string Report() const { return m_folder.File("Data/Report.txt"); }
    std::string RecordsPath() const { return InDoubtRecords::PathBeside(Report()); }
    std::string SettledPath() const { return InDoubtRecords(RecordsPath()).SettledPath(); }

    std::vector<Record> Notes() const {
        InDoubtRecords records(RecordsPath());
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        return records.Records();
    }

    // The master's PINs: keys on the old ones are moved to the current ones.
    static constexpr progsim::MasterPins kMaster = {0x5555, 0x6666, 0x1111, 0x2222};
    static constexpr uint16_t kNewMasterPin1 = 0x7777, kNewMasterPin2 = 0x8888;

    // Variables 4 to 6 as programming leaves them, which a reading that opens the key writes again.
    static void SetProgrammingMarks(progsim::Medium& key) {
        const uint8_t marks[] = {0x01, 0x00, 0x02, 0x02};
        std::copy(std::begin(marks), std::end(marks), key.memory.begin() + 0x1C);
    }
    progsim::Medium KeyAsProgrammed(int32_t credit, const progsim::KeyCodeStore& codes = kCodes,
                                    int32_t password = 0x0A0B0C) const {
        progsim::Medium key = ProgrammedKey(credit, codes, password);
        SetProgrammingMarks(key);
        return key;
    }

    // The media the operation starts from, in the order it works on them.
    std::vector<progsim::Medium> InitialMedia(Op op) const {
        switch (op) {
        case Op::BlankKey:
        case Op::Robot:
            return {progsim::MakeBlankKey()};
        case Op::TwoKeys:
            return {progsim::MakeBlankKey(), progsim::MakeBlankKey()};
        case Op::UsedKey:
        case Op::KeyAdd:
        case Op::KeyAddComesRound:
        case Op::KeySet:
        case Op::KeySubtract:
            return {KeyAsProgrammed(1200)};
        case Op::CardFormat:
        case Op::AddApplication:
            return {TemplateCard()};
        case Op::CardCredit:
            return {TemplateCard()};
        case Op::UpdatePin:
            return {KeyAsProgrammed(1200,
                                    {{0, 0, 0}, kMaster.oldPin1, kMaster.oldPin2, 0x3333, 0x4444, false}, 0)};
        case Op::ChangeMasterPin: {
            std::optional<progsim::Medium> master = progsim::MakeMasterKey(
                opstest::kData, opstest::kData + "/KeyDesc/IdKey.txt", m_installation.cipherKey, kMaster);
            EXPECT_TRUE(master.has_value());
            if (!master)
                return {progsim::Medium{}};
            SetProgrammingMarks(*master);
            return {*master};
        }
        case Op::AuditKey:
            return {AuditKeyReadOnce()};
        case Op::TableWrite:
            return {CardWithAnotherApplication()};
        case Op::ReadCounts:
            return {MarkedKey(1700, 6)};
        case Op::ReadDrops:
            return {MarkedKey(1200, 5)};
        case Op::CardReadCounts:
            return {CardHolding(1700, 7)};
        case Op::HandCounts:
        case Op::HandDrops:
            return {};
        }
        return {};
    }

    // The change kept for the medium before a settling operation: 5.00 added to 12.00.
    std::vector<Record> KeptBefore(Op op) const {
        Record note = CreditAdded();
        if (op == Op::CardReadCounts) {
            note.medium = InDoubtRecords::MediumKind::Card;
            note.mark = 7;
            note.before = InDoubtRecords::MediumState{1, 123, 1200, 6, std::nullopt};
        }
        if (ByHand(op)) {
            // Nothing known of its medium but what was to be written: the totals window only.
            note.mark.reset();
            note.before.reset();
        }
        if (SettlesByReading(op) || ByHand(op) || op == Op::KeyAddComesRound)
            return {note};
        return {};
    }

    // The codes a medium answers to once the operation has changed it, as the operator reads it.
    std::tuple<int32_t, uint16_t, uint16_t> ReadingCodes(Op op) const {
        if (op == Op::UpdatePin)
            return {0, kMaster.pin1, kMaster.pin2};
        if (op == Op::ChangeMasterPin)
            return {0, kNewMasterPin1, kNewMasterPin2};
        if (op == Op::AddApplication)
            return {0, 0x0A0B, 0x0C0D};
        if (op == Op::CardReadCounts)
            return {0, kCardPin1, kCardPin2};
        if (IsCard(op))
            return {0, 0, 0};
        return {0x0A0B0C, 0x1111, 0x2222};
    }

    // A unit of its own, its medium (or the robot's) as given. Each first write of a medium the
    // watch is set on notes what is on the disk then.
    void StartUnitWith(Op op, const std::optional<progsim::Medium>& medium) {
        if (m_unit)
            m_unit->Stop();
        progsim::UnitOptions options;
        options.robot = op == Op::Robot && medium;
        options.log = [this](const std::string& line) {
            if (line.rfind("command ", 0) != 0)
                return;
            const std::lock_guard lock(m_mutex);
            if (!m_watchFrom || m_written)
                return;
            const std::optional<progsim::Medium> now = m_unit->CurrentMedium();
            if (!now || now->memory == m_watchFrom->memory)
                return;
            m_written = true;
            OnDisk disk;
            const auto records = InDoubtRecords::Parse(platform::ReadFileBytes(RecordsPath()).value_or(""));
            disk.notes = records
                             ? static_cast<size_t>(std::count_if(
                                   records->begin(), records->end(),
                                   [](const Record& r) { return r.state == InDoubtRecords::State::Written; }))
                             : 1000;
            disk.counter = m_saved.antyCopy;
            // The marks the notes under way give the medium: none past the counter on the disk.
            if (records)
                for (const Record& r : *records)
                    if (r.state == InDoubtRecords::State::Written && r.mark && *r.mark > disk.counter)
                        disk.marksAhead = true;
            disk.userCodes = m_userCodesSaved;
            m_atFirstWrite.push_back(disk);
        };
        // Real time-outs for a card: its reading runs many transactions.
        StartUnit(options, IsCard(op) ? 1.0 : 0.2);
        if (!medium)
            return;
        if (options.robot)
            m_unit->Robot()->Stack({*medium});
        else
            m_unit->PresentMedium(*medium);
    }
    void Watch(const std::optional<progsim::Medium>& medium) {
        const std::lock_guard lock(m_mutex);
        m_watchFrom = medium;
        m_written = false;
    }

    // Runs the operation on the unit, the media given in turn. The media it worked on.
    std::vector<progsim::Medium> RunOp(Op op, const std::vector<progsim::Medium>& initial) {
        const std::string path = m_unit->TerminalPath();
        std::vector<progsim::Medium> worked;
        size_t next = 1;
        m_host.onBox = [&](const std::string& text) {
            if (next < initial.size() && text.find(Text(122)) != std::string::npos) {
                if (std::optional<progsim::Medium> done = m_unit->CurrentMedium())
                    worked.push_back(*done);
                m_unit->PresentMedium(initial[next]);
                Watch(initial[next++]);
            }
        };
        const auto [password, pin1, pin2] = ReadingCodes(op);
        const auto setCodes = [&](TransferData& data) {
            data.SetKeyData(static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                            static_cast<uint8_t>(password), pin1, pin2);
        };
        std::unique_ptr<CMemVarList> config;
        CMemVarList list;
        switch (op) {
        case Op::BlankKey:
        case Op::UsedKey:
        case Op::Robot:
        case Op::TwoKeys:
        case Op::CardFormat: {
            config = op == Op::CardFormat ? CardTemplate() : Template();
            TransferData data(path, config.get(), op == Op::TwoKeys ? 2 : 1);
            setCodes(data);
            Watch(initial.front());
            RunOperation(data, CodeProgram, path);
            break;
        }
        case Op::AuditKey: {
            config = AuditTemplate();
            TransferData data(path, config.get(), 1);
            Watch(initial.front());
            RunOperation(data, CodeProgram, path);
            break;
        }
        case Op::KeyAdd:
        case Op::KeyAddComesRound:
        case Op::KeySet:
        case Op::KeySubtract:
        case Op::CardCredit: {
            TransferData data(path, &list, 1);
            setCodes(data);
            if (op == Op::KeySet) {
                data.SetCreditData(300, 300, 0);
                RunOperation(data, (Watch(initial.front()), CodeCreditSet), path);
            } else if (op == Op::KeySubtract) {
                data.SetCreditData(400, 800, 0);
                RunOperation(data, (Watch(initial.front()), CodeCreditSubtract), path);
            } else {
                data.SetCreditData(500, op == Op::CardCredit ? 500 : 1700, 0);
                RunOperation(data, (Watch(initial.front()), CodeCreditAdd), path);
            }
            break;
        }
        case Op::UpdatePin: {
            CMemVarList key;
            TransferData read(path, &key, 1);
            read.SetKeyData(0, 0, 0, kMaster.oldPin1, kMaster.oldPin2);
            read.SetUserKeyOnly(true);
            read.SetPinChange(PinChange::UserKey);
            RunOperation(read, CodeReadKey, path);
            if (read.IsSuccess() != 1)
                break;
            SetVarValueById(key, 2, kMaster.pin1, 0);
            SetVarValueById(key, 3, kMaster.pin2, 0);
            SetVarValueById(key, 900, kMaster.oldPin1, 0);
            SetVarValueById(key, 901, kMaster.oldPin2, 0);
            TransferData write(path, &key, 1);
            write.SetPinChange(PinChange::UserKey);
            Watch(m_unit->CurrentMedium());
            RunOperation(write, CodeProgram, path);
            break;
        }
        case Op::ChangeMasterPin: {
            CMemVarList key;
            TransferData read(path, &key, 1);
            read.SetKeyData(0, 0, 0, 0, 0);
            read.SetPinChange(PinChange::MasterKey);
            RunOperation(read, CodeReadMasterKey, path);
            const CMemVar* pin1Var = FindMemVarById(key, 808);
            const CMemVar* pin2Var = FindMemVarById(key, 809);
            if (read.IsSuccess() != 1 || !pin1Var || !pin2Var)
                break;
            SetVarValueById(key, 806, pin1Var->GetValue(0), 0);
            SetVarValueById(key, 807, pin2Var->GetValue(0), 0);
            SetVarValueById(key, 808, kNewMasterPin1, 0);
            SetVarValueById(key, 809, kNewMasterPin2, 0);
            TransferData write(path, &key, 1);
            write.SetPinChange(PinChange::MasterKey);
            Watch(m_unit->CurrentMedium());
            RunOperation(write, CodeProgram, path);
            break;
        }
        case Op::TableWrite: {
            config = CardTemplate();
            TransferData read(path, nullptr, 1);
            RunOperation(read, CodeReadCardHolder, path);
            if (read.IsSuccess() != 1)
                break;
            EditSectorTable(config.get());
            TransferData write(path, nullptr, 1);
            Watch(m_unit->CurrentMedium());
            RunOperation(write, CodeWriteCard, path);
            break;
        }
        case Op::AddApplication: {
            config = CardTemplate();
            SetVarValueById(*config, 2, 0x0A0B, 0);
            SetVarValueById(*config, 3, 0x0C0D, 0);
            TransferData data(path, config.get(), 1);
            data.SetKeyData(0, 0, 0, 0, 0);
            Watch(initial.front());
            RunOperation(data, CodeAddApplication, path);
            break;
        }
        case Op::ReadCounts:
        case Op::ReadDrops:
        case Op::CardReadCounts:
            Watch(initial.front());
            Read(op);
            break;
        case Op::HandCounts:
        case Op::HandDrops:
            SettleByHand(op);
            break;
        }
        Watch(std::nullopt);
        m_host.onBox = nullptr;
        std::optional<progsim::Medium> last = m_unit->CurrentMedium();
        if (op == Op::Robot) {
            const progsim::KeyRobot& robot = *m_unit->Robot();
            if (!robot.Taken().empty())
                last = robot.Taken().front().medium;
            else if (robot.KeysLeft() == 1)
                last = initial.front();
        }
        if (last && !initial.empty())
            worked.push_back(*last);
        for (size_t i = worked.size(); i < initial.size(); ++i)
            worked.push_back(initial[i]); // never put on the unit
        return worked;
    }

    // Read key (card) with the codes the operation leaves on it.
    void Read(Op op) {
        const std::string path = m_unit->TerminalPath();
        std::unique_ptr<CMemVarList> list = IsCard(op) ? Layout(1) : std::make_unique<CMemVarList>();
        if (IsCard(op))
            ProgramCardSectorTable().ClearCardLayout();
        TransferData data(path, list.get(), 1);
        const auto [password, pin1, pin2] = ReadingCodes(op);
        data.SetKeyData(static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                        static_cast<uint8_t>(password), pin1, pin2);
        RunOperation(data, CodeReadKey, path);
    }

    // The totals window's count or drop of each change kept, as its buttons carry them out: the
    // count marked "being counted" with its line, the settings saved with the totals, the note
    // dropped last; a drop noted in the settle log. What went wrong is told as the window tells it.
    void SettleByHand(Op op) {
        InDoubtRecords records(RecordsPath(), &m_writes);
        records.Load();
        const std::vector<Record> kept = records.Records();
        for (const Record& note : kept) {
            const std::string date = "17/12/26 10:00:00";
            if (op == Op::HandDrops) {
                if (!records.DropByHand(note.number, date))
                    m_host.boxes.push_back(
                        {records.SaveFailure().empty()
                             ? m_messages.Format(kChoiceNotNotedMsg, records.SettledPath().c_str())
                             : m_messages.Format(kNotSettledMsg, records.Path().c_str(),
                                                 records.SaveFailure().c_str()),
                         0});
                continue;
            }
            const InDoubtRecords::Settling settling =
                records.CountByHand(note.number, Report(), date, m_app.settings.totals);
            const auto among = [&](const std::vector<int>& numbers) {
                return std::find(numbers.begin(), numbers.end(), note.number) != numbers.end();
            };
            const bool counted = among(settling.counted);
            if (!counted && !among(settling.leftCounting)) {
                m_host.boxes.push_back({settling.logFailure.empty()
                                            ? m_messages.Format(kNotSettledMsg, records.Path().c_str(),
                                                                records.SaveFailure().c_str())
                                            : m_messages.Format(kLogNotWrittenMsg, Report().c_str(),
                                                                settling.logFailure.c_str()),
                                        0});
                continue;
            }
            std::string problems;
            if (!counted)
                problems +=
                    m_messages.Format(kNextStartCountsMsg, Report().c_str(), settling.logFailure.c_str()) +
                    "\n";
            if (settling.choiceNotNoted)
                problems += m_messages.Format(kChoiceNotNotedMsg, records.SettledPath().c_str()) + "\n";
            // Totals that cannot be saved leave the note "being counted", for the next save of the
            // settings to take them or the next start to add them.
            if (!settling.counted.empty())
                if (const std::string failure = m_app.SaveSettings(); !failure.empty()) {
                    m_host.boxes.push_back({problems + failure + "\n" + Text(kTotalsLaterMsg), 0});
                    continue;
                }
            if (!records.FinishSettling(settling))
                problems += m_messages.Format(kClearedAtStartMsg, records.Path().c_str(),
                                              records.SaveFailure().c_str()) +
                            "\n";
            if (!problems.empty())
                m_host.boxes.push_back({problems, 0});
        }
    }

    // The program started again: what the last run left settled, the counter moved past a mark
    // it may have given, the settings saved, as at every start.
    void StartAgain() {
        m_app.settings = m_saved;
        InDoubtRecords records(RecordsPath());
        ASSERT_NE(records.Load(), InDoubtRecords::LoadStatus::Foreign);
        const InDoubtRecords::Settling settling = records.SettleAtStart(Report(), m_app.settings.totals);
        EXPECT_TRUE(settling.leftCounting.empty());
        const std::optional<uint8_t> counter = records.CounterAfterStart(settling, m_app.settings.antyCopy);
        if (counter)
            m_app.settings.antyCopy = *counter;
        if (!settling.counted.empty() || counter) {
            EXPECT_EQ(m_app.SaveSettings(), "");
        }
        EXPECT_TRUE(records.FinishSettling(settling));
    }

    // One case: the operation with the `failAt`th write failing as `lasting` says (0: none), the
    // settings saved once more as the program ends, then the disk with room, a start and a reading
    // of each medium. `run` false: the operation not run at all.
    Outcome Case(Op op, int failAt, Lasting lasting, bool run = true) {
        const std::vector<progsim::Medium> initial = InitialMedia(op);
        if (IsCard(op))
            ProgramCardSectorTable().ClearCardLayout();
        StartUnitWith(op, initial.empty() ? std::nullopt : std::optional(initial.front()));
        m_clock = [] { return opstest::LocalTime(2026, 3, 2, 10, 0, 0); };
        for (const std::string& path : {Report(), RecordsPath(), SettledPath()})
            std::filesystem::remove(path);
        if (const std::vector<Record> kept = KeptBefore(op); !kept.empty()) {
            InDoubtRecords records(RecordsPath());
            int number = 0;
            for (const Record& r : kept)
                EXPECT_TRUE(records.Add(r, number));
        }
        m_app.settings = m_base;
        m_notThisKey.clear();
        if (op == Op::KeyAddComesRound) {
            // The key holds 12.00 with the mark 5; the change kept (5.00 added to another key
            // that held the same) has the mark 6 that this credit's write would take next: it
            // takes 7, and the note keeps its 6.
            m_app.settings.antyCopy = 5;
            m_notThisKey = m_messages.Format(indoubt_texts::IsThisTheKey, 1, CreditAdded().noted.c_str());
        }
        m_saved = m_app.settings;
        m_userCodesSaved = 0;
        m_atFirstWrite.clear();
        m_host.boxes.clear();
        m_host.userCodeSaves.clear();
        m_writes.writes = 0;
        m_writes.failAt = failAt;
        m_writes.fromThenOn = lasting == Lasting::ForGood;
        m_writes.sameFile = lasting == Lasting::ForItsFile;
        m_writes.failed.clear();

        Outcome o;
        o.media = run ? RunOp(op, initial) : initial;
        o.failedAtExit = failAt > m_writes.writes;
        m_app.SaveSettings(); // as the program ends (which the program tells, not the operation)
        for (const auto& box : m_host.boxes)
            o.boxes.push_back(box.text);
        o.failed = m_writes.failed;
        {
            const std::lock_guard lock(m_mutex);
            o.atFirstWrite = m_atFirstWrite;
        }

        // The disk has room again; the program starts, and each medium is read.
        m_writes.failAt = 0;
        StartAgain();
        for (progsim::Medium& medium : o.media) {
            if (IsCard(op))
                ProgramCardSectorTable().ClearCardLayout();
            StartUnitWith(op == Op::Robot ? Op::BlankKey : op, medium);
            Read(op);
            medium = m_unit->CurrentMedium().value_or(progsim::Medium{});
        }
        // A change only the totals window settles, settled there (again) as the operator was told:
        // counted where the medium keeps it, else dropped.
        if (ByHand(op) && !Notes().empty())
            SettleByHand(op);
        const bool toTotalsWindow = std::any_of(o.boxes.begin(), o.boxes.end(), [&](const std::string& box) {
            return box.find(Text(indoubt_texts::HandOnly)) != std::string::npos;
        });
        if (!ByHand(op) && toTotalsWindow && !Notes().empty()) {
            const bool keeps = std::any_of(o.boxes.begin(), o.boxes.end(), [&](const std::string& box) {
                return box.find(Text(kKeyNotCountedMsg)) != std::string::npos ||
                       box.find(Text(kCardNotCountedMsg)) != std::string::npos;
            });
            SettleByHand(keeps ? Op::HandCounts : Op::HandDrops);
        }
        // A line noted as a PIN change's is one, once for each time noted.
        std::vector<std::string> pinChanges = InDoubtRecords::PinChangeLines(Report());
        for (const std::string& line : opstest::ReportLines(Report())) {
            const auto noted = std::find(pinChanges.begin(), pinChanges.end(), line);
            o.log.push_back(opstest::Fields(line) + (noted != pinChanges.end() ? kPinChangeMark : ""));
            if (noted != pinChanges.end())
                pinChanges.erase(noted);
        }
        o.totals = m_saved.totals;
        EXPECT_EQ(o.totals, m_app.settings.totals) << "the totals as saved";
        o.notes = Notes();
        o.settled = platform::ReadTextLines(SettledPath()).value_or(std::vector<std::string>{}).size();
        return o;
    }

    // Whether a box names the file that failed and says what happens.
    bool Told(const std::vector<std::string>& boxes, const std::string& path) const {
        const std::string name = path == kSettingsFile   ? kSettingsFile + ": "
                                 : path == kTemplateFile ? kTemplateFile + ": "
                                                         : path;
        for (const std::string& box : boxes) {
            if (box.find(name) == std::string::npos)
                continue;
            // What happens: one of the texts that tell it, or the end of one that names the file.
            for (const int n : {kKeyNotCountedMsg, kCardNotCountedMsg, kKeyNotDroppedMsg, kCardNotDroppedMsg,
                                kNothingWrittenKeyMsg, kNothingWrittenCardMsg, kCounterNotSavedMsg,
                                kTotalsLaterMsg, kUserCodeUnsavedMsg, kNotSettledMsg, kChoiceNotNotedMsg,
                                kClearedAtStartMsg, kNextStartCountsMsg}) {
                const std::string text = Text(n);
                const size_t field = text.rfind('%');
                const std::string told = field == std::string::npos ? text : text.substr(field + 2);
                if (box.find(told) != std::string::npos)
                    return true;
            }
        }
        return false;
    }

    opstest::FailingWrites m_writes;
    WorkerSettings m_base;
    std::mutex m_mutex;
    WorkerSettings m_saved;                     // the settings as on the disk
    std::string m_notThisKey;                   // the question the operator answers No
    int m_userCodesSaved = 0;                   // the template's next user codes on the disk
    std::optional<progsim::Medium> m_watchFrom; // the medium watched for its first write
    bool m_written = false;
    std::vector<OnDisk> m_atFirstWrite;
};

TEST_P(FullDisk, EachFileWriteFailingInTurnLeavesLogTotalsAndNotesThatAgree) {
    const Op op = GetParam();
    const Outcome clean = Case(op, 0, Lasting::Once);
    const Outcome untouched = Case(op, 0, Lasting::Once, false);
    ASSERT_TRUE(clean.failed.empty());
    // A PIN change's line is known for one, and only a PIN change's.
    for (const std::string& line : clean.log)
        EXPECT_EQ(line.ends_with(kPinChangeMark), op == Op::UpdatePin || op == Op::ChangeMasterPin) << line;
    const size_t media = clean.media.size();
    // Each medium's own change: its log lines and totals, all media alike.
    const bool linePerMedium = media > 0 && clean.log.size() == media;
    Totals perMedium{};
    for (size_t t = 0; t < perMedium.size(); ++t)
        perMedium[t] = media > 1 ? (clean.totals[t] - untouched.totals[t]) / static_cast<int32_t>(media) : 0;

    for (const Lasting lasting : {Lasting::Once, Lasting::ForGood, Lasting::ForItsFile})
        for (int n = 1;; ++n) {
            SCOPED_TRACE("write " + std::to_string(n) +
                         (lasting == Lasting::Once      ? " failing"
                          : lasting == Lasting::ForGood ? " failing from then on"
                                                        : " failing, its file from then on"));
            const Outcome o = Case(op, n, lasting);
            if (o.failed.empty())
                break; // every write has had its turn
            SCOPED_TRACE("failed: " + testing::PrintToString(o.failed) +
                         "\nboxes: " + testing::PrintToString(o.boxes));
            ASSERT_EQ(o.media.size(), media);
            std::vector<std::string> log;
            Totals totals = untouched.totals;
            size_t whole = 0;
            for (size_t i = 0; i < media; ++i) {
                const bool isWhole = o.media[i].memory == clean.media[i].memory;
                EXPECT_TRUE(isWhole || o.media[i].memory == untouched.media[i].memory)
                    << "medium " << i << " holds the change whole or none of it";
                if (!isWhole)
                    continue;
                ++whole;
                if (linePerMedium)
                    log.push_back(clean.log[i]);
                for (size_t t = 0; t < totals.size(); ++t)
                    totals[t] += perMedium[t];
            }
            if (!linePerMedium)
                log = whole == media ? clean.log : untouched.log;
            if (media <= 1)
                totals = whole == media ? clean.totals : untouched.totals;
            if (media == 0) {
                // A change settled by hand: settled as with nothing failing.
                log = clean.log;
                totals = clean.totals;
            }
            EXPECT_EQ(o.log, log) << "each change a medium holds logged once";
            EXPECT_EQ(Show(o.totals), Show(totals)) << "and counted once";
            EXPECT_EQ(o.notes.size(), clean.notes.size()) << "no change left, none lost";
            EXPECT_LE(o.settled, std::max<size_t>(clean.settled, 1)) << "the choice noted once";
            for (size_t i = 0; i < o.atFirstWrite.size() && i < clean.atFirstWrite.size(); ++i) {
                EXPECT_EQ(o.atFirstWrite[i].notes, clean.atFirstWrite[i].notes)
                    << "its note on the disk first";
                EXPECT_FALSE(o.atFirstWrite[i].marksAhead) << "its counter on the disk first";
                EXPECT_EQ(o.atFirstWrite[i].userCodes, clean.atFirstWrite[i].userCodes)
                    << "the template's next user code on the disk first";
            }
            EXPECT_LE(o.atFirstWrite.size(), clean.atFirstWrite.size());
            // Told at once: the first write that failed names its file and what happens; but a
            // write that fails once and that the operation makes good (it ends as with nothing
            // failing) may go untold. (The totals window's boxes are tested with the window.)
            const bool madeGood = lasting == Lasting::Once && o.log == clean.log &&
                                  o.totals == clean.totals && o.notes.size() == clean.notes.size() &&
                                  o.settled == clean.settled;
            const std::string& first = o.failed.front();
            if (!ByHand(op) && !madeGood && !o.failedAtExit &&
                first != RecordsPath() + InDoubtRecords::DamagedSuffix) {
                EXPECT_TRUE(Told(o.boxes, first)) << first;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(, FullDisk, testing::ValuesIn([] {
                             std::vector<Op> ops;
                             for (const auto& entry : kOps)
                                 ops.push_back(entry.first);
                             return ops;
                         }()),
                         [](const testing::TestParamInfo<Op>& info) {
                             for (const auto& [op, name] : kOps)
                                 if (op == info.param)
                                     return std::string(name);
                             return std::string("Unknown");
                         });
