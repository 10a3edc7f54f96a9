#pragma once
// The fault matrix's shared pieces: the writing operations, a run of one on the simulated unit
// (spoiled as asked) held against a clean run, and the settling of a medium left in doubt.
#include "OperationsFixture.h"

#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CardLayout.h"
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/operations/TransferOp.h"
#include "tools/progsim/CardMedia.h"
#include "tools/progsim/KeyRobot.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

namespace faultmatrix {

using namespace kestrix;
using namespace kestrix::operations;

// The times the link sends one request before it gives up on it.
constexpr int kLinkTries = 5;
constexpr int kForGood = 1000000;

// How long a fault lasts, in occasions of it: once, twice, as many as the link's tries, one more
// than those (the link gives up), and for good.
const int kDurations[] = {1, 2, kLinkTries, kLinkTries + 1, kForGood};

enum class Op {
    Key,        // programming of one blank key
    TwoKeys,    // programming of two blank keys, one after the other (the operator swaps them)
    Robot,      // a robot run of one key
    CardFormat, // programming of a card of the maker
    KeyAdd,     // credit added to a key, set, subtracted
    KeySet,
    KeySubtract,
    CardAdd, // the same on a card
    CardSet,
    CardSubtract,
    UpdatePin,       // a key read with the master's old PINs and written with its new ones
    ChangeMasterPin, // the master key read and written back with new PINs
    // The same on a master as the unit's console presents it, which no programming has written:
    // its variables 4 to 6 not as programming leaves them, so that the write changes them too.
    ChangeMasterPinPlain,
    AuditKey,       // programming of an audit key: its header and clock blocks rewritten
    TableWrite,     // the card's sector table as the card dialog leaves it: directory, an
                    // application rewritten, a sector cleared
    AddApplication, // an application added to a card of the maker
    // Programming of a used key (one programmed before, opened with its PINs): the swap matrix's
    // alone, the fault matrix's programmings covering its paths.
    UsedKey,
};

const std::pair<Op, const char*> kOps[] = {
    {Op::Key, "Key"},
    {Op::TwoKeys, "TwoKeys"},
    {Op::Robot, "Robot"},
    {Op::CardFormat, "CardFormat"},
    {Op::KeyAdd, "KeyAdd"},
    {Op::KeySet, "KeySet"},
    {Op::KeySubtract, "KeySubtract"},
    {Op::CardAdd, "CardAdd"},
    {Op::CardSet, "CardSet"},
    {Op::CardSubtract, "CardSubtract"},
    {Op::UpdatePin, "UpdatePin"},
    {Op::ChangeMasterPin, "ChangeMasterPin"},
    {Op::ChangeMasterPinPlain, "ChangeMasterPinPlain"},
    {Op::AuditKey, "AuditKey"},
    {Op::TableWrite, "TableWrite"},
    {Op::AddApplication, "AddApplication"},
};

inline std::string OpName(Op op) {
    for (const auto& [o, name] : kOps)
        if (o == op)
            return name;
    return op == Op::UsedKey ? "UsedKey" : "?";
}

inline std::vector<Op> AllOps() {
    std::vector<Op> ops;
    for (const auto& entry : kOps)
        ops.push_back(entry.first);
    return ops;
}

inline bool IsCard(Op op) {
    return op == Op::CardFormat || op == Op::CardAdd || op == Op::CardSet || op == Op::CardSubtract ||
           op == Op::TableWrite || op == Op::AddApplication;
}
inline bool IsProgramming(Op op) {
    return op == Op::Key || op == Op::TwoKeys || op == Op::Robot || op == Op::CardFormat ||
           op == Op::AuditKey || op == Op::TableWrite || op == Op::AddApplication || op == Op::UsedKey;
}
// The user code of the configuration a programming starts from.
inline std::optional<int32_t> InitialUserCode(Op op) {
    if (!IsProgramming(op))
        return std::nullopt;
    if (op == Op::AuditKey)
        return 0;
    return IsCard(op) ? 55 : 123;
}
// The credit a programming gives each medium.
inline int32_t ProgrammedPerMedium(Op op) {
    return op == Op::AuditKey ? 0 : IsCard(op) ? 300 : 500;
}
// The password of the keys the operation works on. A programming opens a used key with its PINs or
// access keys and no password (as the shipped templates leave keys): a key that carries one is never
// programmed again. Two keys' programming and a key's credit added or subtracted give the keys
// 0x0A0B0C, and read them with it; every other key carries none, so that it can be settled
// through a programming.
inline int32_t KeyPassword(Op op) {
    return op == Op::TwoKeys || op == Op::KeyAdd || op == Op::KeySubtract ? 0x0A0B0C : 0;
}
inline bool IsPinChange(Op op) {
    return op == Op::UpdatePin || op == Op::ChangeMasterPin || op == Op::ChangeMasterPinPlain;
}
inline bool IsMasterPinChange(Op op) {
    return op == Op::ChangeMasterPin || op == Op::ChangeMasterPinPlain;
}
inline int32_t CreditOperation(Op op) {
    switch (op) {
    case Op::KeyAdd:
    case Op::CardAdd:
        return CodeCreditAdd;
    case Op::KeySet:
    case Op::CardSet:
        return CodeCreditSet;
    case Op::KeySubtract:
    case Op::CardSubtract:
        return CodeCreditSubtract;
    default:
        return -1;
    }
}

using opstest::Fields;
using opstest::LocalTime;
using opstest::ReportLines;

using Totals = decltype(WorkerSettings::totals);

inline std::string Show(const Totals& totals) {
    std::string text;
    for (int32_t t : totals)
        text += std::to_string(t) + " ";
    return text;
}

class FaultMatrixBase : public opstest::OperationsTest {
protected:
    enum class Told { Done, Failed, Unknown };
    enum class Held { Whole, None, Part };

    // How a run is spoiled: a fault from a request on, for a number of occasions, or End pressed
    // once a number of requests have been served.
    struct Spoil {
        std::optional<progsim::Fault> fault;
        int from = 0;
        int count = 0;
        std::optional<int> endAfter;
    };

    struct Outcome {
        Told told = Told::Failed;
        std::string text;                   // the boxes shown
        std::vector<progsim::Medium> media; // every medium of the operation, as it ends
        std::vector<std::string> log;       // the log's lines, each without its date
        std::vector<std::tuple<int32_t, uint16_t, uint8_t, uint16_t>> logged; // told the totals window
        Totals totals{};
        std::optional<int32_t> userCode; // variable 18 of the configuration afterwards
        std::optional<bool> takenGood;   // a robot run: how the robot sorted the key
        int requests = 0;
        // The medium could not be read when the run ended: the fault was still playing (it had
        // begun and had occasions left), or it took the medium off the unit.
        bool unreadable = false;
        std::vector<InDoubtRecords::Record> notes; // the changes in doubt left
        // A master PIN change whose reading of the master, which comes first, ended it: the
        // change never began (what the reading told concerns its own marks, which move no money).
        bool changeBegun = true;
        uint8_t counter = 0; // the marks' counter as the run left it
        bool killed = false; // the run was killed: none of its boxes was shown
    };

    // The user code the operation left set: as far on as the clean run had gone after `taken`
    // media (true where a run tells none).
    bool UserCodeAsFarAs(const Outcome& o, size_t taken) const {
        if (!o.userCode || !m_clean.userCode || !m_initialUserCode)
            return true;
        const int32_t step =
            (*m_clean.userCode - *m_initialUserCode) / static_cast<int32_t>(m_initial.size());
        return *o.userCode == *m_initialUserCode + step * static_cast<int32_t>(taken);
    }

    void SetUp() override {
        OperationsTest::SetUp();
        m_app.settings.workDir = opstest::kData;
        m_base = m_app.settings;
        // Some totals already held, so that a total set in place of added shows.
        m_base.totals = {1000, 2000, 300, 0, 0, 0, 7, 3};
    }

    // A key programmed with the template's image (its password bytes as given), as programming
    // leaves it.
    progsim::Medium ProgrammedKey(int32_t credit, const progsim::KeyCodeStore& codes,
                                  int32_t password) const {
        progsim::Medium key = OperationsTest::ProgrammedKey(credit, codes, password);
        SetProgrammingMarks(key);
        return key;
    }

    // Variables 4 to 6 (256, 2, 2 from 0x1C), which programming writes on their own and reading a
    // key it opens writes again: the layout's image leaves that protected group out.
    static void SetProgrammingMarks(progsim::Medium& key) {
        const uint8_t marks[] = {0x01, 0x00, 0x02, 0x02};
        std::copy(std::begin(marks), std::end(marks), key.memory.begin() + 0x1C);
    }

    // The codes of a key of the template, with the operation's password.
    static progsim::KeyCodeStore KeyCodes(Op op) {
        progsim::KeyCodeStore codes = kCodes;
        const int32_t password = KeyPassword(op);
        codes.password = {static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                          static_cast<uint8_t>(password)};
        return codes;
    }
    // The template a key is programmed from: its password the operation's.
    std::unique_ptr<CMemVarList> KeyTemplate(Op op) const {
        auto list = Template();
        SetVarValueById(*list, 1, KeyPassword(op), 0);
        return list;
    }
    static void SetKeyPassword(TransferData& data, Op op, uint16_t pin1, uint16_t pin2) {
        const int32_t password = KeyPassword(op);
        data.SetKeyData(static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                        static_cast<uint8_t>(password), pin1, pin2);
    }

    // The master's PINs: keys still on the old ones are moved to the current ones.
    static constexpr progsim::MasterPins kMaster = {0x5555, 0x6666, 0x1111, 0x2222};
    static constexpr uint16_t kNewMasterPin1 = 0x7777, kNewMasterPin2 = 0x8888;

    // The credit the key holds before a credit change.
    static constexpr int32_t kHeld = 1200;

    // The media the operation starts from, in the order it works on them.
    std::vector<progsim::Medium> InitialMedia(Op op) {
        switch (op) {
        case Op::Key:
        case Op::Robot:
            return {progsim::MakeBlankKey()};
        case Op::TwoKeys:
            return {progsim::MakeBlankKey(), progsim::MakeBlankKey()};
        case Op::CardFormat:
        case Op::CardAdd:
        case Op::CardSet:
            return {TemplateCard()};
        case Op::CardSubtract:
            return {CardWithCredit()};
        case Op::KeyAdd:
        case Op::KeySet:
        case Op::KeySubtract:
        case Op::UsedKey:
            return {ProgrammedKey(kHeld, KeyCodes(op), KeyPassword(op))};
        case Op::UpdatePin:
            // A key on the master's old PINs, without password bytes (as programming with a master
            // leaves it).
            return {ProgrammedKey(kHeld, {{0, 0, 0}, kMaster.oldPin1, kMaster.oldPin2, 0x3333, 0x4444, false},
                                  0)};
        case Op::AuditKey:
            return {AuditKeyReadOnce()};
        case Op::TableWrite:
            return {CardWithAnotherApplication()};
        case Op::AddApplication:
            return {TemplateCard()};
        case Op::ChangeMasterPin:
        case Op::ChangeMasterPinPlain: {
            std::optional<progsim::Medium> master = progsim::MakeMasterKey(
                opstest::kData, opstest::kData + "/KeyDesc/IdKey.txt", m_installation.cipherKey, kMaster);
            EXPECT_TRUE(master.has_value());
            if (!master)
                return {progsim::Medium{}};
            // As programming left it, or as the unit presents it.
            if (op == Op::ChangeMasterPin)
                SetProgrammingMarks(*master);
            return {*master};
        }
        }
        return {};
    }

    // A card holding credit (500, added by a clean run), for a subtraction. Its credit records
    // carry another anti-copy count than the subtraction writes, so that a record left unwritten
    // shows.
    progsim::Medium CardWithCredit() {
        if (!m_cardWithCredit) {
            const WorkerSettings base = m_base;
            m_base.antyCopy = 4;
            const Outcome o = Run(Op::CardAdd, {});
            m_base = base;
            EXPECT_EQ(o.told, Told::Done) << o.text;
            m_cardWithCredit = o.media.empty() ? progsim::Medium{} : o.media.front();
        }
        return *m_cardWithCredit;
    }

    // What a run of the operation did: whether it was done, whether the change began (a master
    // PIN change ended by its reading never begins it), and the configuration it wrote from.
    struct Performed {
        bool success = false;
        bool changeBegun = true;
        std::unique_ptr<CMemVarList> config;
    };
    // The operation run on the program's worker against the unit on `path`, as its window runs it.
    Performed Perform(Op op, const std::string& path) {
        bool success = false;
        bool changeBegun = true;
        std::unique_ptr<CMemVarList> config;
        const auto transfer = [&](TransferData& data, int32_t code) {
            ++m_transfers;
            m_current = &data;
            m_stopFlag = &data.StopFlag();
            if (m_stopAfter == 0 || (m_stopAfter > 0 && m_served >= m_stopAfter))
                data.RequestStop();
            RunOperation(data, code, path);
            m_stopFlag = nullptr;
            m_current = nullptr;
            success = data.IsSuccess() == 1;
            return success;
        };
        if (op == Op::AuditKey) {
            config = AuditTemplate();
            TransferData data(path, config.get(), 1);
            transfer(data, CodeProgram);
        } else if (op == Op::TableWrite) {
            config = CardTemplate();
            TransferData read(path, nullptr, 1);
            if (transfer(read, CodeReadCardHolder)) {
                EditSectorTable(config.get());
                TransferData write(path, nullptr, 1);
                transfer(write, CodeWriteCard);
            }
        } else if (op == Op::AddApplication) {
            config = CardTemplate();
            SetVarValueById(*config, 2, 0x0A0B, 0);
            SetVarValueById(*config, 3, 0x0C0D, 0);
            TransferData data(path, config.get(), 1);
            data.SetKeyData(0, 0, 0, 0, 0);
            transfer(data, CodeAddApplication);
        } else if (IsProgramming(op)) {
            config = op == Op::CardFormat ? CardTemplate() : KeyTemplate(op);
            TransferData data(path, config.get(), op == Op::TwoKeys ? 2 : 1);
            if (op == Op::CardFormat)
                data.SetKeyData(0, 0, 0, 0, 0); // the template's PINs
            else
                SetKeyPassword(data, op, 0x1111, 0x2222);
            transfer(data, CodeProgram);
        } else if (const int32_t code = CreditOperation(op); code >= 0) {
            CMemVarList list;
            TransferData data(path, &list, 1);
            if (IsCard(op))
                data.SetKeyData(0, 0, 0, 0, 0);
            else
                SetKeyPassword(data, op, 0x1111, 0x2222);
            const int32_t held = op == Op::CardAdd || op == Op::CardSet ? 0
                                 : op == Op::CardSubtract               ? 500
                                                                        : kHeld;
            if (code == CodeCreditAdd)
                data.SetCreditData(500, static_cast<uint16_t>(held + 500), 0);
            else if (code == CodeCreditSet)
                data.SetCreditData(300, 300, 0);
            else
                data.SetCreditData(400, static_cast<uint16_t>(held - 400), 0);
            transfer(data, code);
        } else if (op == Op::UpdatePin) {
            CMemVarList key;
            TransferData read(path, &key, 1);
            read.SetKeyData(0, 0, 0, kMaster.oldPin1, kMaster.oldPin2);
            read.SetUserKeyOnly(true);
            // Read for the PIN change, as the window reads it.
            read.SetPinChange(kestrix::operations::PinChange::UserKey);
            if (transfer(read, CodeReadKey)) {
                SetVarValueById(key, 2, kMaster.pin1, 0);
                SetVarValueById(key, 3, kMaster.pin2, 0);
                SetVarValueById(key, 900, kMaster.oldPin1, 0);
                SetVarValueById(key, 901, kMaster.oldPin2, 0);
                TransferData write(path, &key, 1);
                // As the window marks it: a PIN change, which sells no credit.
                write.SetPinChange(kestrix::operations::PinChange::UserKey);
                transfer(write, CodeProgram);
            }
        } else if (IsMasterPinChange(op)) {
            CMemVarList key;
            TransferData read(path, &key, 1);
            read.SetKeyData(0, 0, 0, 0, 0);
            read.SetPinChange(kestrix::operations::PinChange::MasterKey);
            changeBegun = false;
            if (transfer(read, CodeReadMasterKey)) {
                const CMemVar* flag = FindMemVarById(key, 815);
                const CMemVar* pin1 = FindMemVarById(key, 808);
                const CMemVar* pin2 = FindMemVarById(key, 809);
                if (read.GetThreadResult() != 26 || !flag || flag->GetValue(0) == 0 || !pin1 || !pin2) {
                    success = false;
                    m_host.boxes.push_back({Text(222), 0});
                } else {
                    SetVarValueById(key, 806, pin1->GetValue(0), 0);
                    SetVarValueById(key, 807, pin2->GetValue(0), 0);
                    SetVarValueById(key, 808, kNewMasterPin1, 0);
                    SetVarValueById(key, 809, kNewMasterPin2, 0);
                    TransferData write(path, &key, 1);
                    write.SetPinChange(kestrix::operations::PinChange::MasterKey);
                    changeBegun = true;
                    transfer(write, CodeProgram);
                }
            }
        }
        return {success, changeBegun, std::move(config)};
    }

    // One run of the operation on a fresh unit, spoiled as asked.
    Outcome Run(Op op, const Spoil& spoil) {
        if (m_unit)
            m_unit->Stop();
        std::vector<progsim::Medium> initial = m_mediaGiven ? *m_mediaGiven : InitialMedia(op);
        progsim::UnitOptions options;
        options.robot = op == Op::Robot;
        m_served = 0;
        m_mediaDone = 0;
        m_stopAfter = spoil.endAfter.value_or(-1);
        m_stopFlag = nullptr;
        m_emptyAsks = 0;
        // End pressed as the unit serves a request: the program finds it before its next send.
        options.log = [this, robot = options.robot](const std::string& line) {
            if (line.rfind("command ", 0) != 0)
                return;
            bool end = ++m_served == m_stopAfter;
            if (robot) {
                // The robot's key taken off the unit (by the fault) while the robot holds it in
                // place: the run asks the unit for the key again and again. The operator, who sees
                // no key left in the robot's stack and none on the unit, ends it.
                const bool empty = line.rfind("command D0", 0) == 0 && line.ends_with("status 0");
                m_emptyAsks = empty ? m_emptyAsks + 1 : 0;
                end =
                    end || (m_emptyAsks >= 2 && m_unit->Robot()->KeysLeft() == 0 && !m_unit->CurrentMedium());
            }
            if (end) {
                if (std::atomic<int>* flag = m_stopFlag.load())
                    flag->store(1);
            }
        };
        StartUnit(options, m_timeScale);
        const std::string path = m_unit->TerminalPath();
        // Dates written by programming do not change between the runs.
        m_clock = [] { return LocalTime(2026, 3, 2, 10, 0, 0); };
        if (IsCard(op))
            ProgramCardSectorTable().ClearCardLayout();
        std::vector<progsim::Medium> worked; // media the operation is done with
        size_t next = 1;
        if (op == Op::Robot)
            m_unit->Robot()->Stack({initial.front()});
        else
            m_unit->PresentMedium(initial.front());
        if (spoil.fault) {
            m_unit->SetFaultsAfter(spoil.from);
            // Slow answers miss the first wait and come within the later one.
            m_unit->InjectFault(*spoil.fault, spoil.count, 600);
        }
        m_app.settings = m_base;
        m_app.settings.robot = op == Op::Robot ? 1 : 0;
        m_app.operations.clear();
        m_host.boxes.clear();
        m_host.messageDlgs.clear();
        std::filesystem::remove(m_folder.File("Data/Report.txt"));
        // Each case starts with no change left in doubt by the one before.
        std::filesystem::remove(m_folder.File("Data/InDoubt.txt"));

        // The operator swaps the key when asked for the next one.
        m_host.onBox = [&](const std::string& text) {
            if (next < initial.size() && text.find(Text(122)) != std::string::npos) {
                // The key as the operator takes it off (or as the fault took it away).
                std::optional<progsim::Medium> done = m_unit->CurrentMedium();
                if (!done)
                    done = m_unit->TakenMedium();
                if (!done && m_takenOff)
                    done = m_takenOff();
                if (done)
                    worked.push_back(*done);
                m_unit->PresentMedium(initial[next++]);
                ++m_mediaDone;
            }
        };
        if (op == Op::Robot) {
            // A failed key taken away: the run waits for another, which the operator ends.
            m_host.onStatus = [&](const std::string& text) {
                progsim::KeyRobot& robot = *m_unit->Robot();
                if (text == Text(717) + "\n" && robot.KeysLeft() == 0 && !robot.KeyOnUnit() && m_current)
                    m_current->RequestStop();
            };
        }

        if (m_beforePerform)
            m_beforePerform(*m_unit);
        const Performed performed = Perform(op, path);
        if (m_afterPerform)
            m_afterPerform(*m_unit);
        const bool success = performed.success;
        const bool changeBegun = performed.changeBegun;
        const std::unique_ptr<CMemVarList>& config = performed.config;
        m_host.onStatus = nullptr;
        m_host.onBox = nullptr;

        Outcome o;
        o.changeBegun = changeBegun;
        o.requests = m_unit->Counters().requests;
        // A unit that hung up its line stays silent for good: nothing can be read after it.
        const bool hungUp = spoil.fault == progsim::Fault::HangUp && m_unit->FaultsLeft() < spoil.count;
        // A write refused once done, whole or in part, leaves every read as it is.
        const bool writesOnly =
            spoil.fault == progsim::Fault::RefuseAfterWrite || spoil.fault == progsim::Fault::RefuseAfterPart;
        o.unreadable = (spoil.fault && !writesOnly && o.requests >= spoil.from &&
                        (m_unit->FaultsLeft() > 0 || hungUp)) ||
                       m_unit->TakenMedium().has_value();
        for (const auto& box : m_host.boxes) {
            o.text += box.text + " | ";
            if (IsUnknownText(box.text, IsCard(op)))
                o.told = Told::Unknown;
        }
        if (success) {
            EXPECT_NE(o.told, Told::Unknown) << o.text;
            o.told = Told::Done;
        }
        std::optional<progsim::Medium> last =
            m_unit->CurrentMedium() ? m_unit->CurrentMedium() : m_unit->TakenMedium();
        if (op == Op::Robot) {
            progsim::KeyRobot& robot = *m_unit->Robot();
            if (!robot.Taken().empty()) {
                last = robot.Taken().front().medium;
                o.takenGood = robot.Taken().front().good;
            } else if (robot.KeysLeft() == 1) {
                last = initial.front(); // never put on the unit
            }
        }
        o.media = worked;
        if (last)
            o.media.push_back(*last);
        else
            ADD_FAILURE() << "no medium";
        for (size_t i = o.media.size(); i < initial.size(); ++i)
            o.media.push_back(initial[i]); // never presented
        o.totals = m_app.settings.totals;
        for (const std::string& line : ReportLines(m_folder.File("Data/Report.txt")))
            o.log.push_back(Fields(line));
        for (const auto& e : m_app.operations)
            o.logged.emplace_back(e.type, e.userCode, e.kind, e.amount);
        if (config)
            if (const CMemVar* code = FindMemVarById(*config, 18))
                o.userCode = code->GetValue(0);
        o.notes = Notes();
        o.counter = m_app.settings.antyCopy;
        return o;
    }

    std::vector<InDoubtRecords::Record> Notes() const {
        InDoubtRecords records(InDoubtRecords::PathBeside(m_folder.File("Data/Report.txt")));
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        return records.Records();
    }

    // A medium read as the operator is told to read it: Read key/card with the codes the change
    // leaves on it, on a unit that answers, the log, totals and notes as the case left them.
    struct Reading {
        bool opened = false; // read whole, its codes accepted
        int32_t type = 0;
        std::optional<uint16_t> userCode;
        std::optional<int32_t> credit;
        std::optional<uint8_t> mark; // its first credit record's
        std::vector<std::string> boxes;
        std::vector<std::string> log;
        Totals totals{};
        std::vector<InDoubtRecords::Record> notes;
        // The settling operation's own change, done and counted as any (a credit or programming).
        std::optional<Totals> own;
        bool settlerFailed = false; // that credit or Format failed on a medium that opens
        // A programming settled it: it opens a key by the code its settings give, and tries no PINs
        // a note names.
        bool programmed = false;
    };
    Reading ReadAsTold(Op op, const progsim::Medium& medium, int32_t operation = CodeReadKey) {
        if (m_unit)
            m_unit->Stop();
        // Nothing is silent on purpose here.
        StartUnit({}, m_steadyTimeScale);
        const std::string path = m_unit->TerminalPath();
        m_unit->PresentMedium(medium);
        m_app.settings.robot = 0;
        // An audit key read collects its audit there.
        m_app.settings.auditHistDir = m_folder.File("AuditHist");
        std::filesystem::create_directories(m_app.settings.auditHistDir);
        m_app.operations.clear();
        m_host.boxes.clear();
        std::unique_ptr<CMemVarList> list = IsCard(op) ? Layout(1) : std::make_unique<CMemVarList>();
        if (IsCard(op))
            ProgramCardSectorTable().ClearCardLayout();
        TransferData data(path, list.get(), 1);
        const auto [password, pin1, pin2] = ReadingCodes(op);
        data.SetKeyData(static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                        static_cast<uint8_t>(password), pin1, pin2);
        RunOperation(data, operation, path);
        Reading r;
        r.opened = data.IsSuccess() == 1;
        for (const auto& box : m_host.boxes) {
            r.boxes.push_back(box.text);
            r.opened = r.opened && box.text != Text(155);
        }
        r.type = data.GetThreadResult();
        // Types 5 to 9 carry no user code.
        if (const CMemVar* code = FindMemVarById(*list, 18); code && (r.type < 5 || r.type > 9))
            r.userCode = static_cast<uint16_t>(code->GetValue(0));
        int mode = 0;
        if (const CMemVar* credit = CKvConfFile::GetDateModeVar(*list, mode, nullptr))
            r.credit = credit->GetValue(0);
        if (const CMemVar* mark = FindMemVarById(*list, 15))
            r.mark = static_cast<uint8_t>(mark->GetValue(0));
        for (const std::string& line : ReportLines(m_folder.File("Data/Report.txt")))
            r.log.push_back(Fields(line));
        r.totals = m_app.settings.totals;
        r.notes = Notes();
        return r;
    }

    // The operations a medium told unknown is settled through, in turn over the cases: Read
    // key/card, the credit window's reading, a credit added, and a programming from a template (a
    // card's Format, a used key programmed again). A medium that takes no credit (an audit key, a
    // master, a sector table's card) is read, and so is a key that carries a password in the
    // programming's turn (see KeyPassword).
    enum class Settler { Read, CreditReading, Credit, Program };
    static constexpr const char* kSettlerNames[] = {"read", "credit window's reading", "credit added",
                                                    "programming"};
    static constexpr int32_t kSettlingCredit = 100;
    Settler SettlerFor(Op op, int turn) const {
        const bool credit =
            !IsMasterPinChange(op) && op != Op::AuditKey && op != Op::TableWrite && op != Op::AddApplication;
        switch (turn % 4) {
        case 1:
            return credit ? Settler::CreditReading : Settler::Read;
        case 2:
            return credit ? Settler::Credit : Settler::Read;
        case 3:
            return credit && (IsCard(op) || KeyPassword(op) == 0) ? Settler::Program : Settler::Read;
        default:
            return Settler::Read;
        }
    }

    // The medium settled through the operation: what it holds (type, user code, credit, mark, and
    // whether it opens) as a reading with the changes in doubt set aside gives it, then the
    // operation run on it with them, its boxes, log, totals and notes. A medium that does not
    // open to its codes is read.
    Reading SettleThrough(Op op, const progsim::Medium& medium, Settler settler) {
        if (settler == Settler::Read)
            return ReadAsTold(op, medium);
        if (settler == Settler::CreditReading)
            return ReadAsTold(op, medium, CodeReadCredit);
        const std::string notes = InDoubtRecords::PathBeside(m_folder.File("Data/Report.txt"));
        const std::string aside = notes + ".aside";
        const bool kept = std::filesystem::exists(notes);
        if (kept)
            std::filesystem::rename(notes, aside);
        const auto answer = std::move(m_host.answerFor);
        m_host.answerFor = nullptr;
        Reading r = ReadAsTold(op, medium);
        m_host.answerFor = answer;
        if (kept)
            std::filesystem::rename(aside, notes);
        else
            std::filesystem::remove(notes);
        if (!r.opened || !r.credit)
            return ReadAsTold(op, medium);

        m_unit->Stop();
        StartUnit({}, m_steadyTimeScale);
        const std::string path = m_unit->TerminalPath();
        m_unit->PresentMedium(medium);
        m_app.operations.clear();
        m_host.boxes.clear();
        if (IsCard(op))
            ProgramCardSectorTable().ClearCardLayout();
        const auto [password, pin1, pin2] = ReadingCodes(op);
        CMemVarList list;
        std::unique_ptr<CMemVarList> config;
        if (settler == Settler::Program)
            config = IsCard(op) ? CardTemplate() : KeyTemplate(op);
        TransferData data(path, config ? config.get() : &list, 1);
        data.SetKeyData(static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                        static_cast<uint8_t>(password), pin1, pin2);
        Totals own{};
        if (settler == Settler::Credit) {
            data.SetCreditData(kSettlingCredit, static_cast<uint16_t>(*r.credit + kSettlingCredit), 0);
            RunOperation(data, CodeCreditAdd, path);
            own[TotalNcuAdded] = kSettlingCredit;
        } else {
            RunOperation(data, CodeProgram, path);
            own[TotalNcuProgrammed] = ProgrammedPerMedium(IsCard(op) ? Op::CardFormat : Op::Key);
            own[IsCard(op) ? TotalCards : TotalKeys] = 1;
        }
        r.boxes.clear();
        for (const auto& box : m_host.boxes)
            r.boxes.push_back(box.text);
        if (data.IsSuccess() == 1)
            r.own = own;
        // A credit refuses a medium whose credit records do not agree before it reads its credit:
        // it settles nothing there.
        for (const std::string& box : r.boxes)
            if (box.rfind(Text(139), 0) == 0)
                r.opened = false;
        r.settlerFailed = r.opened && !r.own;
        r.programmed = settler == Settler::Program;
        r.log.clear();
        for (const std::string& line : ReportLines(m_folder.File("Data/Report.txt")))
            r.log.push_back(Fields(line));
        r.totals = m_app.settings.totals;
        r.notes = Notes();
        return r;
    }

    // The codes a medium answers to once the operation has changed it, as the operator reads it:
    // those programmed or held; after Update Pin the master's current PINs (as the main window
    // reads a key while a master is loaded), after Change Master Pin the master's new ones.
    std::tuple<int32_t, uint16_t, uint16_t> ReadingCodes(Op op) const {
        if (op == Op::UpdatePin)
            return {0, kMaster.pin1, kMaster.pin2};
        if (IsMasterPinChange(op))
            return {0, kNewMasterPin1, kNewMasterPin2};
        if (op == Op::AddApplication)
            return {0, 0x0A0B, 0x0C0D};
        if (IsCard(op))
            return {0, 0, 0};
        return {KeyPassword(op), 0x1111, 0x2222};
    }

    // `read`, when given, is the medium as the reading that comes before the change leaves it,
    // which holds none of the change either.
    static Held Compare(const progsim::Medium& medium, const progsim::Medium& clean,
                        const progsim::Medium& before, const progsim::Medium* read = nullptr) {
        const auto same = [&medium](const progsim::Medium& other) {
            return medium.memory == other.memory && medium.codes == other.codes;
        };
        if (same(clean))
            return Held::Whole;
        if (same(before) || (read && same(*read)))
            return Held::None;
        return Held::Part;
    }

    // The master as Change Master Pin's reading leaves it: a reading of a key that its PINs open
    // writes variables 5 and 6 (as programming leaves them), which a master no programming has
    // written does not carry yet. That write is the reading's own, none of the PIN change.
    progsim::Medium MasterAsRead(Op op, const std::optional<progsim::Medium>& master = std::nullopt) {
        if (m_unit)
            m_unit->Stop();
        StartUnit({}, m_steadyTimeScale);
        m_unit->PresentMedium(master ? *master : InitialMedia(op).front());
        CMemVarList key;
        TransferData read(m_unit->TerminalPath(), &key, 1);
        read.SetKeyData(0, 0, 0, 0, 0);
        RunOperation(read, CodeReadMasterKey, m_unit->TerminalPath());
        EXPECT_EQ(read.IsSuccess(), 1);
        return m_unit->CurrentMedium().value_or(progsim::Medium{});
    }

    // The first bytes where the medium differs from the clean run's, for the report.
    static std::string Differences(const progsim::Medium& medium, const progsim::Medium& clean) {
        std::string text;
        int shown = 0;
        for (size_t i = 0; i < std::min(medium.memory.size(), clean.memory.size()) && shown < 6; ++i)
            if (medium.memory[i] != clean.memory[i]) {
                std::ostringstream s;
                s << std::hex << "@" << i << ":" << int(medium.memory[i]) << "/" << int(clean.memory[i])
                  << " ";
                text += s.str();
                ++shown;
            }
        if (medium.codes != clean.codes)
            text += "codes ";
        return text;
    }

    // The clean run, checked for what it must leave: each medium changed, one log line per medium,
    // the totals moved by what moved.
    void RunClean(Op op) {
        m_initial = InitialMedia(op);
        if (IsMasterPinChange(op))
            m_masterAsRead = MasterAsRead(op);
        m_clean = Run(op, {});
        ASSERT_EQ(m_clean.told, Told::Done) << m_clean.text;
        ASSERT_EQ(m_clean.media.size(), m_initial.size());
        ASSERT_GT(m_clean.requests, 5);
        for (size_t i = 0; i < m_initial.size(); ++i)
            EXPECT_NE(m_clean.media[i].memory, m_initial[i].memory) << "medium " << i;
        EXPECT_EQ(m_clean.log.size(), m_initial.size());
        EXPECT_EQ(m_clean.logged.size(), m_clean.log.size());
        Totals moved{};
        for (size_t i = 0; i < moved.size(); ++i)
            moved[i] = m_clean.totals[i] - m_base.totals[i];
        int32_t logged = 0;
        for (const auto& e : m_clean.logged)
            logged += std::get<3>(e);
        Totals expected{};
        if (IsPinChange(op)) {
            // Nothing programmed, nothing added.
        } else if (IsProgramming(op)) {
            expected[TotalNcuProgrammed] = logged;
            expected[IsCard(op) ? TotalCards : TotalKeys] = static_cast<int32_t>(m_initial.size());
            EXPECT_EQ(logged, static_cast<int32_t>(m_initial.size()) * ProgrammedPerMedium(op));
        } else if (CreditOperation(op) == CodeCreditAdd) {
            expected[TotalNcuAdded] = 500;
        } else if (CreditOperation(op) == CodeCreditSubtract) {
            expected[TotalNcuDeleted] = 400;
        } else {
            // Set: the difference, added or deleted.
            const int32_t held = op == Op::CardSet ? 0 : kHeld;
            expected[300 > held ? TotalNcuAdded : TotalNcuDeleted] = std::abs(300 - held);
        }
        EXPECT_EQ(moved, expected) << "totals moved: " << Show(moved);
        // The spoiled runs are held against what must move, not against what the clean run moved.
        for (size_t i = 0; i < expected.size(); ++i)
            m_perMedium[i] = m_initial.empty() ? 0 : expected[i] / static_cast<int32_t>(m_initial.size());
        EXPECT_TRUE(m_clean.notes.empty()) << "a note left by a clean run";
        // The media as a reading gives them, changed and as they were, for the notes the spoiled
        // runs leave.
        m_cleanReadings.clear();
        m_initialReadings.clear();
        for (size_t i = 0; i < m_initial.size(); ++i) {
            m_cleanReadings.push_back(ReadAsTold(op, m_clean.media[i]));
            EXPECT_TRUE(m_cleanReadings.back().opened) << "the medium changed cannot be read, medium " << i;
            m_initialReadings.push_back(ReadAsTold(op, m_initial[i]));
        }
        // A card's application: the sectors a table write gives it, else those the clean run
        // changed past the directory.
        m_applicationSectors.clear();
        for (int sector = 1; sector < 16 && IsCard(op) && !m_initial.empty(); ++sector)
            if (op == Op::TableWrite ? sector == 2 || sector == 3
                                     : !std::equal(m_initial[0].memory.begin() + sector * 64,
                                                   m_initial[0].memory.begin() + sector * 64 + 64,
                                                   m_clean.media[0].memory.begin() + sector * 64))
                m_applicationSectors.insert(sector);
    }

    // The same over the card's sectors that `inside` selects (by number, with their trailers).
    static Held CompareSectors(const progsim::Medium& medium, const progsim::Medium& clean,
                               const progsim::Medium& before, const std::function<bool(int)>& inside) {
        const auto same = [&](const progsim::Medium& a, const progsim::Medium& b) {
            for (size_t i = 0; i < std::min(a.memory.size(), b.memory.size()); ++i)
                if (inside(static_cast<int>(i / 64)) && a.memory[i] != b.memory[i])
                    return false;
            return true;
        };
        return same(medium, clean) ? Held::Whole : same(medium, before) ? Held::None : Held::Part;
    }

    // One spoiled run held against the clean one.
    void Check(Op op, const Spoil& spoil, const std::string& name) {
        const Outcome o = Run(op, spoil);
        m_case = OpName(op) + " | " + name;
        SCOPED_TRACE(name + ": " + o.text);
        ASSERT_EQ(o.media.size(), m_initial.size());
        std::vector<Held> held;
        std::string state;
        // A table write logs and counts its application once the card holds it whole, whatever
        // the rest of the table does afterwards: a line then stands for the application's sectors,
        // and what the operator is told for the rest of the card.
        const bool applicationOnly = op == Op::TableWrite && !o.log.empty() && o.told != Told::Done;
        const auto application = [](int sector) { return sector == 2 || sector == 3; };
        if (applicationOnly) {
            held.push_back(CompareSectors(o.media[0], m_clean.media[0], m_initial[0], application));
            held.push_back(CompareSectors(o.media[0], m_clean.media[0], m_initial[0],
                                          [&](int sector) { return !application(sector); }));
            state = "application " + std::string(held[0] == Held::Whole ? "whole" : "not whole") + ", rest " +
                    (held[1] == Held::Whole  ? "whole "
                     : held[1] == Held::None ? "none "
                                             : "part(" + Differences(o.media[0], m_clean.media[0]) + ") ");
        }
        for (size_t i = 0; i < o.media.size() && !applicationOnly; ++i) {
            held.push_back(Compare(o.media[i], m_clean.media[i], m_initial[i],
                                   m_masterAsRead ? &*m_masterAsRead : nullptr));
            state += held.back() == Held::Whole  ? "whole "
                     : held.back() == Held::None ? "none "
                                                 : "part(" + Differences(o.media[i], m_clean.media[i]) + ") ";
        }
        const size_t counted = o.log.size();
        const std::string told = o.told == Told::Done     ? "done"
                                 : o.told == Told::Failed ? "failed"
                                                          : "unknown";
        std::ostringstream summary;
        summary << "told " << told << ", media " << state << ", logged " << counted << ", totals "
                << Show(o.totals);
        SCOPED_TRACE(summary.str());
        std::string broken; // the rules the case breaks
        const auto expect = [&](bool condition, const char* what) {
            if (!condition) {
                if (broken.find(what) == std::string::npos)
                    broken += std::string(what) + "; ";
                ADD_FAILURE() << what;
            }
        };

        // The log, the totals window and the totals: a prefix of the clean run's media, together.
        expect(counted <= m_clean.log.size(), "more lines logged than a clean run");
        const size_t n = std::min(counted, m_clean.log.size());
        expect(std::vector<std::string>(m_clean.log.begin(), m_clean.log.begin() + static_cast<long>(n)) ==
                   o.log,
               "log lines differ from the clean run's");
        expect(o.logged.size() == counted, "the totals window told another count than the log holds");
        expect(std::equal(o.logged.begin(),
                          o.logged.begin() + static_cast<long>(std::min(n, o.logged.size())),
                          m_clean.logged.begin()),
               "the totals window told other fields than a clean run");
        Totals expected = m_base.totals;
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] += m_perMedium[i] * static_cast<int32_t>(counted);
        expect(o.totals == expected, "totals differ from the media counted");
        for (size_t i = 0; i < n; ++i)
            expect(held[i] == Held::Whole, "a medium counted without its whole change");
        if (o.takenGood)
            expect(*o.takenGood == (counted == 1), "the robot sorted the key against its count");

        switch (o.told) {
        case Told::Done:
            ++m_done;
            expect(counted == m_initial.size(), "told done, not counted once per medium");
            for (size_t i = 0; i < held.size(); ++i)
                expect(held[i] == Held::Whole, "told done without the whole change on the medium");
            break;
        case Told::Failed:
            ++m_failed;
            for (size_t i = counted; i < held.size(); ++i)
                expect(held[i] == Held::None, "told failed with the change (or part of it) on the medium");
            break;
        case Told::Unknown:
            ++m_unknown;
            expect(counted < held.size(), "told unknown, yet every medium counted");
            // Unknown is kept for a medium partly changed, or one that could not be read: End
            // never leaves a medium half written, and a readable medium that is whole or untouched
            // is told as it is.
            expect(!spoil.endAfter, "End left the medium unknown");
            if (counted < held.size())
                expect(held[counted] == Held::Part || o.unreadable,
                       "told unknown, the medium readable and whole or untouched");
            for (size_t i = counted + 1; i < held.size(); ++i)
                expect(held[i] == Held::None, "a medium after the one unknown was changed");
            // As far on as the clean run had gone by the medium told unknown.
            expect(UserCodeAsFarAs(o, applicationOnly ? counted : counted + 1), // the rest takes none
                   "told unknown, the user code given back");
            break;
        }

        // The changes in doubt: the note of the medium told unknown alone, then its reading.
        if (o.told == Told::Unknown && counted < o.media.size())
            CheckNoteAndReading(op, o, counted, expect);
        else
            expect(o.notes.empty(), "a note left where no outcome is unknown");
        if (o.told == Told::Unknown)
            std::cout << "unknown: " << OpName(op) << " | " << name << " | " << summary.str()
                      << (o.unreadable ? " | unreadable" : "") << "\n";
        if (!broken.empty()) {
            ++m_inconsistent;
            // One line per inconsistent case, for a list of them.
            std::cout << "inconsistent: " << OpName(op) << " | " << name << " | " << summary.str() << " | "
                      << broken << "| " << o.text << "\n";
        }
    }

    using Expect = std::function<void(bool, const char*)>;

    // The first words of the question whether the medium read is the noted one, and of the one that
    // confirms a drop.
    std::string WhetherQuestion(Op op) const { return Text(IsCard(op) ? 927 : 926).substr(0, 20); }
    // Whether the box asks whether the medium is the noted one: as WhetherQuestion, or (a key) for
    // a PIN change's key or master named as the one the operation wrote, or as a master.
    bool AsksWhether(Op op, const std::string& box) const {
        const std::string text = WithoutPlaceInTheRun(box);
        if (text.rfind(WhetherQuestion(op), 0) == 0)
            return true;
        if (IsCard(op))
            return false;
        for (const int message : {indoubt_texts::IsTheKeyWritten, indoubt_texts::IsTheMasterWritten,
                                  indoubt_texts::IsThisTheMaster})
            if (text.rfind(Text(message).substr(0, Text(message).find('%')), 0) == 0)
                return true;
        return false;
    }
    std::string DropQuestion() const { return Text(955).substr(0, 14); }

    // Whether the box tells or asks of a note: the medium holds its change or does not, whether it
    // is the noted medium, whether to count or drop it.
    bool AboutANote(const std::string& box) const {
        const std::string text = WithoutPlaceInTheRun(box);
        for (const int message : {876, 877, 879, 926, 927, 952, 955, indoubt_texts::IsTheKeyWritten,
                                  indoubt_texts::IsTheMasterWritten, indoubt_texts::IsThisTheMaster}) {
            const std::string first = Text(message).substr(0, Text(message).find('%'));
            if (text.rfind(first, 0) == 0)
                return true;
        }
        return false;
    }

    // The operator holds the medium: asked whether it is the noted one, they say yes (a card
    // known by its serial number is not asked), then count a change it holds whole, drop one it
    // holds none of (and confirm that drop), and leave one it holds part of for later.
    void AnswerAsHolder(Op op, Held held) {
        const int moved = held == Held::Whole ? IDYES : held == Held::None ? IDNO : IDCANCEL;
        m_host.answerFor = [this, moved, op, drop = DropQuestion(), held](const std::string& text) {
            const std::string question = WithoutPlaceInTheRun(text);
            if (AsksWhether(op, text))
                return IDYES;
            if (question.rfind(drop, 0) == 0)
                return held == Held::None ? IDYES : IDNO;
            return moved;
        };
    }

    // The note left for medium i, told unknown, and what a reading of the medium makes of it.
    void CheckNoteAndReading(Op op, const Outcome& o, size_t i, const Expect& expect) {
        // A table write notes its application alone, and counts it once the card holds it whole:
        // the note stands for the application's sectors.
        const bool table = op == Op::TableWrite || op == Op::AddApplication;
        const Held held =
            table ? CompareSectors(o.media[i], m_clean.media[i], m_initial[i],
                                   [&](int sector) { return m_applicationSectors.count(sector) > 0; })
                  : Compare(o.media[i], m_clean.media[i], m_initial[i]);
        // One note, of this medium's change. A table write whose application holds none of its
        // change has one only when the application's first write went out and was lost (its
        // directory or a sector cleared left unknown before it needs none).
        if (table && held == Held::None)
            expect(o.notes.size() <= 1, "more than one note for the medium told unknown");
        else if (!o.changeBegun)
            expect(o.notes.empty(), "a note for a change that never began");
        else
            expect(o.notes.size() == 1, "not one note for the medium told unknown");
        const InDoubtRecords::Record* note = o.notes.size() == 1 ? &o.notes[0] : nullptr;
        if (note)
            CheckNote(op, *note, i, expect);
        AnswerAsHolder(op, held);
        const std::string whether = WhetherQuestion(op);
        const std::string drop = DropQuestion();
        // In every third case a look-alike is read first: a key as the noted one was before the
        // change, or another card (another serial number) holding what the noted card held before.
        // Asked whether it is the noted medium, the operator says No: nothing is counted or
        // dropped. A card its serial number tells apart is asked nothing at all.
        const bool lookAlike = m_unknown % 3 == 0;
        if (lookAlike) {
            progsim::Medium other = m_initial[i];
            if (IsCard(op))
                progsim::SetCardSerial(other, progsim::NextCardSerial());
            std::function<int(const std::string&)> asOperator = std::move(m_host.answerFor);
            m_host.answerFor = [this, op](const std::string& text) {
                return AsksWhether(op, text) ? IDNO : IDCANCEL;
            };
            const Reading alike = ReadAsTold(op, other);
            m_host.answerFor = std::move(asOperator);
            for (const std::string& box : alike.boxes)
                expect(WithoutPlaceInTheRun(box).rfind(drop, 0) != 0,
                       "a look-alike answered No was asked to confirm a drop");
            if (KnownBySerial(op))
                for (const std::string& box : alike.boxes)
                    expect(!AboutANote(box), "a card of another serial number was told or asked of the note");
            expect(alike.log == o.log && alike.totals == o.totals && alike.notes == o.notes,
                   "a look-alike answered No counted or dropped the change");
        }
        const Settler settler = SettlerFor(op, m_unknown);
        m_case += std::string(" | settled through ") + kSettlerNames[static_cast<int>(settler)];
        const Reading reading = SettleThrough(op, o.media[i], settler);
        ++m_settledThrough[static_cast<int>(settler)];
        m_settlerWrote += reading.own.has_value();
        m_lookAlikes += lookAlike;
        m_host.answerFor = nullptr;
        expect(!reading.settlerFailed, "the settling credit or Format failed on a medium that opens");
        // A card whose serial number proves it is never asked whether it is the card.
        if (KnownBySerial(op))
            for (const std::string& box : reading.boxes)
                expect(WithoutPlaceInTheRun(box).rfind(whether, 0) != 0,
                       "a card its serial number proves was asked whether it is the card");
        CheckReading(op, o, i, held, note, reading, expect);
    }

    static bool IsCardProgramming(Op op) { return IsCard(op) && IsProgramming(op); }
    // Whether a medium holds the PINs a PIN change gives, as the clean run left them: a key the
    // code it answers to, a master its master PINs (variables 808 and 809, from offset 0x3A).
    static bool PinsMoved(Op op, const progsim::Medium& medium, const progsim::Medium& changed) {
        if (!IsMasterPinChange(op))
            return medium.codes == changed.codes;
        return medium.memory.size() > 0x3D && changed.memory.size() > 0x3D &&
               std::equal(medium.memory.begin() + 0x3A, medium.memory.begin() + 0x3E,
                          changed.memory.begin() + 0x3A);
    }
    // A question of a run of several media names the medium's place first: the question itself.
    std::string WithoutPlaceInTheRun(const std::string& text) const {
        for (const int place : {957, 958}) {
            const std::string named = Text(place).substr(0, Text(place).find('%'));
            if (text.rfind(named, 0) == 0 && text.find('\n') != std::string::npos)
                return text.substr(text.find('\n') + 1);
        }
        return text;
    }
    // A card the unit gives the serial number of as the operation connects (one of the maker's:
    // a sector table's card is a blank one, read without its directory's sector).
    static bool KnownBySerial(Op op) { return IsCard(op) && op != Op::TableWrite; }

    // The note names medium i's change as the clean run made it: its log line, what it moves the
    // totals by, the credit and the mark it leaves on the medium, and what the medium held before.
    void CheckNote(Op op, const InDoubtRecords::Record& note, size_t i, const Expect& expect) {
        const auto [type, userCode, kind, amount] = m_clean.logged.at(i);
        const Reading& clean = m_cleanReadings.at(i);
        expect(note.state == InDoubtRecords::State::Unknown, "the note is not kept as unknown");
        expect(note.medium ==
                   (IsCard(op) ? InDoubtRecords::MediumKind::Card : InDoubtRecords::MediumKind::Key),
               "the note names another kind of medium");
        expect(note.type == type && note.userCode == userCode && note.kind == kind && note.amount == amount,
               "the note names another change than the clean run's log line");
        expect(note.delta == m_perMedium, "the note moves the totals otherwise than the change");
        // A PIN change moves no credit; a programming gives the medium its programmed credit.
        const std::optional<int32_t> credit = IsPinChange(op)     ? std::nullopt
                                              : IsProgramming(op) ? std::optional(ProgrammedPerMedium(op))
                                                                  : clean.credit;
        expect(note.credit == credit, "the note names another credit than the change leaves");
        // The mark the change's credit write leaves (none on a medium without credit records). A
        // card's programming notes it once its last write is under way: before, a card holding
        // its credit records whole may still lack a group or a trailer written after them.
        expect(note.mark == clean.mark || (IsCardProgramming(op) && !note.mark),
               "the note names another mark than the change leaves");
        // What the medium held before: a key's credit change reads the key first; a PIN change
        // takes nothing of it (a key moved to new PINs reads as it was until its credit is written
        // back); a card's programming takes it once what tells the card apart is read.
        if (IsPinChange(op)) {
            expect(!note.before, "the note takes what the medium held before");
        } else if (CreditOperation(op) >= 0) {
            const Reading& before = m_initialReadings.at(i);
            const InDoubtRecords::MediumState read{before.type, before.userCode, before.credit, before.mark};
            expect(note.before == read, "the note names what the medium held before otherwise");
        }
    }

    // What the medium's reading makes of the note, from what the medium holds and what the operator
    // was told, never from the note. It holds the change whole with the change's own mark (a credit
    // write's, on every record): proof, counted by itself, told, logged with the clean run's line,
    // the totals moved by the change, the note dropped. Anything else a medium that reads as the
    // change's medium shows (the type and user code the change leaves, or those it held before,
    // unless the operator was told that a reading cannot settle it: a programming cut short before
    // it read the key) a look-alike could show too: the operator is asked whether it is the medium
    // and, answering as one who holds it, drops a change it holds none of, counts one it holds
    // whole, and keeps one it holds part of. A card is known by its serial number: it is not asked
    // whether it is the card, only what moved. A PIN change is proved by the PINs the change gives;
    // a key not yet on them opens with the old PINs its note names, and is asked about. A medium
    // that does not open to the change's codes (a blank key untouched, a card without the
    // application) is not read whole and settles nothing; an audit key's reading collects its audit and reads
    // no header: it tells nothing of a note.
    void CheckReading(Op op, const Outcome& o, size_t i, Held held, const InDoubtRecords::Record* note,
                      const Reading& r, const Expect& expect) {
        enum class Settled { Counted, Dropped, Asked, Untold };
        const auto marked = [](const std::optional<uint8_t>& mark) { return mark && *mark != 0; };
        const auto reads = [&](const Reading& as) { return r.type == as.type && r.userCode == as.userCode; };
        const Reading& clean = m_cleanReadings.at(i);
        const Reading& initial = m_initialReadings.at(i);
        // Only a note that knows what its medium held before (or its serial number, or a PIN change)
        // is asked about by a reading; the "not known" box said so.
        const bool askable = note && InDoubtRecords::HowSettled(*note) == InDoubtRecords::SettledBy::Reading;
        if (note && o.told == Told::Unknown && !o.killed) {
            const InDoubtRecords::SettledBy how = InDoubtRecords::HowSettled(*note);
            const int settle = how == InDoubtRecords::SettledBy::HandOnly    ? 889
                               : how == InDoubtRecords::SettledBy::ProofOnly ? 959
                                                                             : (IsCard(op) ? 867 : 865);
            expect(o.text.find("\n" + Text(settle) + " | ") != std::string::npos,
                   "the box told otherwise how the change can be settled");
        }
        Settled expected = Settled::Untold;
        bool counted = false, dropped = false;
        if (note && r.opened && op != Op::AuditKey) {
            // Proof is the write's own mark, as the note carries it; for a PIN change, the PINs the
            // change gives: the code a key answers to, the master PINs a master holds. A medium
            // without them does not hold the change (a key on its old PINs opens with the note's
            // old ones): the operator is asked. A programming opens a key by its settings' code and
            // tries no PINs: it goes by the mark.
            const bool proof = IsPinChange(op) && !r.programmed
                                   ? PinsMoved(op, o.media[i], m_clean.media[i])
                                   : held == Held::Whole && marked(clean.mark) && note->mark == clean.mark;
            if (proof) {
                expected = Settled::Counted;
                counted = true;
            } else if (KnownBySerial(op) || (askable && (reads(clean) || reads(initial)))) {
                expected = Settled::Asked;
                counted = held == Held::Whole;
                dropped = held == Held::None;
            }
        }
        // What the reading told of the note.
        std::vector<Settled> told;
        const bool card = IsCard(op);
        const auto tells = [&](const std::string& box, int message, int closing) {
            const std::string text = WithoutPlaceInTheRun(box);
            // The questions name the change by its number too.
            const std::string first =
                message == 926 || message == 927 || message == 952 ||
                        message == indoubt_texts::IsTheKeyWritten ||
                        message == indoubt_texts::IsTheMasterWritten ||
                        message == indoubt_texts::IsThisTheMaster
                    ? m_messages.Format(message, note ? note->number : 0, note ? note->noted : "")
                    : m_messages.Format(message, note ? note->noted : "");
            return note && text.rfind(first + "\n", 0) == 0 && text.size() > Text(closing).size() &&
                   text.compare(text.size() - Text(closing).size(), std::string::npos, Text(closing)) == 0;
        };
        for (const std::string& text : r.boxes) {
            // A PIN change is logged with no amount, and told so.
            if (tells(text, card ? 877 : 876, IsPinChange(op) ? 1082 : 883))
                told.push_back(Settled::Counted);
            // A PIN change's key (master) is named as the one the operation wrote, or as a master.
            else if (tells(text, card ? 927 : 926, card ? 950 : 930) || (card && tells(text, 952, 954)) ||
                     (!card && (tells(text, indoubt_texts::IsTheKeyWritten, 930) ||
                                tells(text, indoubt_texts::IsTheMasterWritten, 930) ||
                                tells(text, indoubt_texts::IsThisTheMaster, 930))))
                told.push_back(Settled::Asked);
            else if (card && tells(text, 879, 884))
                told.push_back(Settled::Dropped);
        }
        // A card of the note's serial number is settled by what it holds: held as it was before the
        // change, dropped without a question when the note knows what it held; holding the change
        // whole before its programming's last write went out (the mark not yet noted), asked
        // whether to count it. Either way the change goes where the card says.
        if (card && expected == Settled::Asked && held == Held::None &&
            told == std::vector<Settled>{Settled::Dropped})
            expected = Settled::Dropped;
        if (card && expected == Settled::Counted && told == std::vector<Settled>{Settled::Asked})
            expected = Settled::Asked;
        const std::vector<Settled> tellsExpected =
            expected == Settled::Untold ? std::vector<Settled>{} : std::vector<Settled>{expected};
        if (told != tellsExpected) {
            static const char* const kNames[] = {"counted", "dropped", "asked about", "left untold"};
            std::cout << "reading: " << m_case << " | expected " << kNames[static_cast<int>(expected)]
                      << ", told " << (told.empty() ? "nothing" : kNames[static_cast<int>(told.front())])
                      << "\n";
            for (const std::string& box : r.boxes)
                std::cout << "  box: " << box << "\n";
        }
        expect(told == tellsExpected, "the reading told the note otherwise than the medium holds it");
        std::vector<std::string> log = o.log;
        Totals totals = o.totals;
        if (counted) {
            log.push_back(m_clean.log.at(i));
            for (size_t t = 0; t < totals.size(); ++t)
                totals[t] += m_perMedium[t];
        }
        // A credit or programming that settled it logs and counts its own change too, before or
        // after the note's line.
        std::vector<std::string> readLog = r.log;
        if (r.own) {
            size_t at = 0;
            while (at < log.size() && at < readLog.size() && readLog[at] == log[at])
                ++at;
            if (at < readLog.size())
                readLog.erase(readLog.begin() + static_cast<long>(at));
            else
                expect(false, "the settling operation did not log its own change");
            for (size_t t = 0; t < totals.size(); ++t)
                totals[t] += (*r.own)[t];
        }
        expect(readLog == log, "the reading logged otherwise than the medium holds the change");
        expect(r.totals == totals, "the reading counted otherwise than the medium holds the change");
        const bool settled = counted || dropped;
        // A credit or Format that settles nothing writes a mark of its own: never the mark a kept
        // note carries, which the note keeps.
        expect(settled ? r.notes.empty() : r.notes == o.notes,
               "the reading kept the notes otherwise than the medium holds the change");
    }

    void Report(const std::string& name) const {
        std::cout << name << ": " << m_clean.requests << " requests, " << m_done << " done, " << m_failed
                  << " failed, " << m_unknown << " unknown, " << m_inconsistent << " inconsistent\n";
        std::cout << "  settled through";
        for (size_t k = 0; k < std::size(m_settledThrough); ++k)
            std::cout << " " << kSettlerNames[k] << " " << m_settledThrough[k] << ",";
        std::cout << " " << m_settlerWrote << " of them credits or programmings that wrote the medium,";
        std::cout << " a look-alike read first " << m_lookAlikes << "\n";
    }

    WorkerSettings m_base;
    std::vector<progsim::Medium> m_initial;
    std::optional<progsim::Medium> m_masterAsRead; // a master change: the master as read first
    Outcome m_clean;
    std::vector<Reading> m_cleanReadings, m_initialReadings;
    std::set<int> m_applicationSectors;
    Totals m_perMedium{};
    std::optional<int32_t> m_initialUserCode;
    std::optional<progsim::Medium> m_cardWithCredit;
    int m_done = 0, m_failed = 0, m_unknown = 0, m_inconsistent = 0;
    int m_settledThrough[4] = {}, m_lookAlikes = 0, m_settlerWrote = 0;
    std::string m_case; // the operation and case checked, for the lines printed

    // The link's time-outs in the runs that play faults: they end early only while the unit is
    // silent on purpose, or while a loaded machine keeps it from answering. The readings and
    // settling runs play none, and wait as long as a busy machine may need: a unit that answers
    // ends every wait.
    double m_timeScale = 0.01;
    double m_steadyTimeScale = 0.2;
    std::atomic<int> m_served{0};
    std::atomic<int> m_stopAfter{-1};
    std::atomic<std::atomic<int>*> m_stopFlag{nullptr};
    int m_emptyAsks = 0; // the unit's refusals of D0 in a row, as it serves them
    // The media a run starts from in place of the operation's own, when given.
    std::optional<std::vector<progsim::Medium>> m_mediaGiven;
    // Run on the unit of a run, its media presented, before the operation starts.
    std::function<void(progsim::ProgrammerUnit&)> m_beforePerform;
    std::function<void(progsim::ProgrammerUnit&)> m_afterPerform; // on the unit as the operation ends
    // The medium a test took off the unit and has not put back, if any (the operator, asked for the
    // next medium, moves on from it).
    std::function<std::optional<progsim::Medium>()> m_takenOff;
    std::atomic<int> m_mediaDone{0}; // the media the operator has taken off when asked for the next
    std::atomic<int> m_transfers{0}; // the operations a run has started (a reading, then its write)
    TransferData* m_current = nullptr;
};

} // namespace faultmatrix

namespace progsim {
inline void PrintTo(Fault fault, std::ostream* out) {
    *out << FaultName(fault);
}
} // namespace progsim
