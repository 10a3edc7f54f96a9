// Moving keys and the master key to new PINs against the simulated unit: the master read as the
// main window reads it (with a read that fails told as such), a key's or master's write that fails
// told as the medium holds it, and PIN changes that sell no credit.
#include "OperationsFixture.h"

#include <atomic>

#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/operations/ReadBackTexts.h"
#include "kestrix/operations/TransferOp.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <tuple>

using namespace kestrix;
using namespace kestrix::operations;
using opstest::OperationsTest;

namespace {

// The master's PINs as they lie in its memory (variables 806 to 809, 16 bits each, high byte
// first, from offset 0x36).
struct Pins {
    int old1, old2, current1, current2;
    bool operator==(const Pins&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pins& p) {
    return out << "old " << p.old1 << " " << p.old2 << ", current " << p.current1 << " " << p.current2;
}

Pins PinsOf(const std::vector<uint8_t>& memory) {
    const auto word = [&](size_t at) { return memory.at(at) << 8 | memory.at(at + 1); };
    return {word(0x36), word(0x38), word(0x3A), word(0x3C)};
}

size_t LineCount(const std::string& path) {
    const std::string text = platform::ReadFileBytes(path).value_or("");
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++lines;
    return lines;
}

} // namespace

class PinOperations : public OperationsTest {
protected:
    void SetUp() override {
        OperationsTest::SetUp();
        m_app.settings.workDir = opstest::kData;
        m_app.settings.totals[TotalNcuProgrammed] = 500;
        m_app.settings.totals[TotalKeys] = 2;
        StartUnit({}, 0.2);
    }

    // A fresh unit with the master key of current PINs 201 202 and old PINs 101 102 (or those
    // given), as the unit's console command "master" presents one.
    void PresentMaster(double timeScale = 0.2, progsim::MasterPins pins = {201, 202, 101, 102},
                       progsim::UnitOptions options = {}) {
        if (m_unit)
            m_unit->Stop();
        StartUnit(std::move(options), timeScale);
        const std::optional<progsim::Medium> master = progsim::MakeMasterKey(
            opstest::kData, opstest::kData + "/KeyDesc/IdKey.txt", m_installation.cipherKey, pins);
        ASSERT_TRUE(master.has_value());
        m_unit->PresentMedium(*master);
    }

    // Reads the presented key as Load Master and Change Master Pin do (no PINs; Change Master Pin
    // marks its reading with the change).
    bool ReadMaster(CMemVarList& list, PinChange change = PinChange::None) {
        TransferData read(m_unit->TerminalPath(), &list, 1);
        read.SetKeyData(0, 0, 0, 0, 0);
        read.SetPinChange(change);
        RunOperation(read, CodeReadMasterKey, m_unit->TerminalPath());
        m_readType = read.GetThreadResult();
        return read.IsSuccess() == 1;
    }

    enum class Told { Done, Failed, Unknown };
    // Change Master Pin to 301 302 as the main window does it: the master read, its current PINs
    // made the old ones, the new ones written; `fault` (with its count) strikes from the write's
    // request `after` on (-1: none). How the write was told.
    Told ChangeMasterPin(int after = -1, progsim::Fault fault = progsim::Fault::BadCrc, int count = 1) {
        CMemVarList list;
        EXPECT_TRUE(ReadMaster(list, PinChange::MasterKey));
        EXPECT_EQ(m_readType, 26);
        SetVarValueById(list, 806, FindMemVarById(list, 808)->GetValue(0), 0);
        SetVarValueById(list, 807, FindMemVarById(list, 809)->GetValue(0), 0);
        SetVarValueById(list, 808, 301, 0);
        SetVarValueById(list, 809, 302, 0);
        m_host.boxes.clear();
        return WritePinChange(list, PinChange::MasterKey, after, fault, count);
    }

    // The PIN change written back as the main window marks it, `fault` (with its count) striking
    // from the write's request `after` on (-1: none); how the write was told.
    Told WritePinChange(CMemVarList& list, PinChange kind, int after, progsim::Fault fault, int count) {
        const int before = m_unit->Counters().requests;
        m_beforeWrite = m_unit->CurrentMedium();
        if (after >= 0) {
            m_unit->SetFaultsAfter(before + after);
            m_unit->InjectFault(fault, count, 600);
        }
        m_swapTaken.reset();
        if (m_swapAt > 0)
            m_swapTaken = opstest::SwapMediumAt(*m_unit, m_swapAt,
                                                m_swapTo          ? m_swapTo
                                                : m_swapLookAlike ? m_beforeWrite
                                                                  : std::nullopt);
        TransferData write(m_unit->TerminalPath(), &list, 1);
        write.SetPinChange(kind);
        RunOperation(write, CodeProgram, m_unit->TerminalPath());
        m_writeRequests = m_unit->Counters().requests - before;
        m_writeUnknown = write.IsOutcomeUnknown();
        m_told.clear();
        for (const auto& box : m_host.boxes)
            m_told += box.text + " | ";
        if (write.IsSuccess() == 1)
            return Told::Done;
        for (const auto& box : m_host.boxes)
            if (IsUnknownText(box.text, false))
                return Told::Unknown;
        return Told::Failed;
    }

    // A user key programmed with the master's old PINs 101 102 and holding 2.50 (or `credit`);
    // `marked`: carrying variables 5 and 6 as programming leaves them (else as a fresh key, 0xFF).
    progsim::Medium UserKey(uint16_t credit = 250, bool marked = true) const {
        auto user = Layout(1);
        for (auto [id, value] : {std::pair{4, 256}, {5, 2}, {6, 2}, {18, 123}, {904, 0}})
            EXPECT_EQ(SetVarValueById(*user, static_cast<uint16_t>(id), value, 0), 1) << id;
        progsim::Medium key =
            progsim::MakeKey(progsim::KindOrdinaryKey, progsim::LayoutImage(*user, m_installation.cipherKey),
                             progsim::KeyCodeStore{{0, 0, 0}, 101, 102, 0, 0, false});
        progsim::SetLockBytes(key, 0x01, 0x00);
        progsim::SetCreditRecord(
            key, 0x30, {static_cast<uint8_t>(credit >> 8), static_cast<uint8_t>(credit), 0, 0, 1, 0, 1, 5});
        progsim::SetCreditRecord(key, 0x38, {0, 0, 0, 0, 1, 0, 1, 5});
        progsim::SetCreditRecord(key, 0x40, {0, 0, 0, 0, 1, 0, 1, 5});
        if (!marked)
            key.memory.at(0x1E) = key.memory.at(0x1F) = 0xFF;
        return key;
    }

    // Update Pin as the main window does it: the key read with the master's old PINs, the
    // master's PINs copied in, the key written back; `fault` (with its count) strikes from the
    // write's request `after` on (-1: none). How the write was told; m_keyBefore is the key as the
    // write found it.
    Told UpdatePin(uint16_t old1, uint16_t old2, uint16_t new1, uint16_t new2, int after = -1,
                   progsim::Fault fault = progsim::Fault::Nak, int count = 1) {
        CMemVarList list;
        TransferData read(m_unit->TerminalPath(), &list, 1);
        read.SetKeyData(0, 0, 0, old1, old2);
        read.SetUserKeyOnly(true);
        read.SetPinChange(PinChange::UserKey);
        RunOperation(read, CodeReadKey, m_unit->TerminalPath());
        EXPECT_EQ(read.IsSuccess(), 1);
        const CMemVar* credit = FindMemVarById(list, 10);
        EXPECT_EQ(credit ? credit->GetValue(0) : -1, 250);
        for (auto [id, value] : {std::pair<uint16_t, uint16_t>{2, new1}, {3, new2}, {900, old1}, {901, old2}})
            SetVarValueById(list, id, value, 0);
        m_keyBefore = m_unit->CurrentMedium();
        m_host.boxes.clear();
        m_host.messageDlgs.clear();
        return WritePinChange(list, PinChange::UserKey, after, fault, count);
    }

    Pins MasterPins() const {
        const std::optional<progsim::Medium> medium = m_unit->CurrentMedium();
        return medium ? PinsOf(medium->memory) : Pins{-1, -1, -1, -1};
    }

    int32_t m_readType = 0;
    int m_writeRequests = 0;
    bool m_writeUnknown = false; // the write's transfer data tells its outcome is not known
    std::optional<progsim::Medium> m_keyBefore;
    std::optional<progsim::Medium> m_beforeWrite; // the medium as the write found it
    std::string m_told;
    // The medium taken off just before the write's request m_swapAt (from 1; -1: never), the
    // medium as the write found it (a look-alike) or nothing put on in its place; the medium
    // taken off, as it was then.
    int m_swapAt = -1;
    bool m_swapLookAlike = false;
    std::optional<progsim::Medium> m_swapTo; // put on in place of m_swapLookAlike's medium when set
    std::shared_ptr<opstest::TakenMedium> m_swapTaken;
};

// A fault on the master's write, from each of its requests, lasting as long as the link's retries
// (the write fails, the read-back that follows reads the master) or for good (nothing more can be
// read): the outcome is what the master holds. Never "failed" while the master holds its new PINs
// (a second try would make them the old ones, and keys still on 201 202 could no longer be moved).
TEST_F(PinOperations, ChangeMasterPinWithAFaultOnItsWriteIsToldAsTheMasterHoldsIt) {
    const Pins original{101, 102, 201, 202};
    const Pins changed{201, 202, 301, 302};
    PresentMaster();
    ASSERT_EQ(ChangeMasterPin(), Told::Done) << m_told;
    ASSERT_EQ(MasterPins(), changed);
    const int requests = m_writeRequests;
    ASSERT_GT(requests, 10);

    struct Case {
        progsim::Fault fault;
        int count;
        double timeScale;
    };
    const Case cases[] = {
        {progsim::Fault::BadCrc, 5, 0.2},        {progsim::Fault::Nak, 5, 0.2},
        {progsim::Fault::DropAck, 5, 0.2},       {progsim::Fault::BadCrc, 100000, 0.2},
        {progsim::Fault::HangUp, 1, 0.2},        {progsim::Fault::TakeMedium, 1, 0.2},
        {progsim::Fault::Silence, 100000, 0.05},
    };
    for (const Case& c : cases) {
        int done = 0, failed = 0, unknown = 0;
        for (int after = 0; after < requests; ++after) {
            PresentMaster(c.timeScale);
            const auto totals = m_app.settings.totals;
            std::filesystem::remove(m_folder.File("Data/Report.txt"));
            // Each case starts with no change left in doubt by the one before.
            std::filesystem::remove(m_folder.File("Data/InDoubt.txt"));
            const Told told = ChangeMasterPin(after, c.fault, c.count);
            const Pins held = m_unit->CurrentMedium() ? MasterPins()
                              : m_unit->TakenMedium() ? PinsOf(m_unit->TakenMedium()->memory)
                                                      : Pins{-1, -1, -1, -1};
            std::ostringstream name;
            name << progsim::FaultName(c.fault) << " x" << c.count << " from request " << after + 1 << ": "
                 << held << ": " << m_told;
            SCOPED_TRACE(name.str());
            EXPECT_TRUE(held == original || held == changed);
            switch (told) {
            case Told::Done:
                ++done;
                EXPECT_EQ(held, changed);
                break;
            case Told::Failed:
                ++failed;
                EXPECT_EQ(held, original) << "a change the master holds told as failed";
                break;
            case Told::Unknown:
                ++unknown;
                break;
            }
            // A PIN change counts no key and no credit; the master's line only when it is done.
            EXPECT_EQ(m_app.settings.totals, totals);
            EXPECT_EQ(LineCount(m_folder.File("Data/Report.txt")), told == Told::Done ? 1u : 0u);
        }
        std::cout << progsim::FaultName(c.fault) << " x" << c.count << ": " << requests << " requests, "
                  << done << " done, " << failed << " failed, " << unknown << " unknown\n";
    }
}

// Change Master Pin on the master as the unit's console presents it ("master 201 202": never
// programmed, so that the write's first writes change its variables 4 to 6 too; old PINs 0 0),
// taken off the unit before each request of the write: for good, or put back at once, so that the
// program finds it when it looks for it again. Told done only when the master holds the whole
// change, as a clean write leaves it; failed, with the reason, only when it holds none of it;
// otherwise unknown with its cause (taken off, when it is off for good), which the window reads to
// unload the master. Never an end without a word.
TEST_F(PinOperations, TheUnitsMasterTakenOffDuringItsWriteIsToldAsItHoldsIt) {
    constexpr progsim::MasterPins kConsoleMaster = {201, 202, 0, 0};
    // Read on the unit's thread, set on this one while a unit runs.
    std::atomic<bool> putBack{false};
    progsim::UnitOptions options;
    // The operator puts the master back once the unit has found it gone (a request served, not
    // under the unit's lock).
    options.log = [this, &putBack](const std::string& line) {
        if (putBack.load() && line.rfind("command ", 0) == 0 && !m_unit->CurrentMedium())
            if (const std::optional<progsim::Medium> taken = m_unit->TakenMedium())
                m_unit->PresentMedium(*taken);
    };
    PresentMaster(0.2, kConsoleMaster, options);
    ASSERT_EQ(ChangeMasterPin(), Told::Done) << m_told;
    const progsim::Medium clean = *m_unit->CurrentMedium();
    ASSERT_TRUE(m_beforeWrite.has_value());
    ASSERT_NE(clean.memory, m_beforeWrite->memory);
    const int requests = m_writeRequests;
    ASSERT_GT(requests, 20);
    const auto same = [](const progsim::Medium& a, const progsim::Medium& b) {
        return a.memory == b.memory && a.codes == b.codes;
    };

    for (const bool back : {false, true}) {
        putBack = back;
        int done = 0, failed = 0, unknown = 0, part = 0;
        for (int after = 0; after < requests; ++after) {
            PresentMaster(0.2, kConsoleMaster, options);
            std::filesystem::remove(m_folder.File("Data/Report.txt"));
            std::filesystem::remove(m_folder.File("Data/InDoubt.txt"));
            m_host.messageDlgs.clear();
            const auto totals = m_app.settings.totals;
            const Told told = ChangeMasterPin(after, progsim::Fault::TakeMedium, 1);
            const std::optional<progsim::Medium> held =
                m_unit->CurrentMedium() ? m_unit->CurrentMedium() : m_unit->TakenMedium();
            ASSERT_TRUE(held && m_beforeWrite);
            const bool whole = same(*held, clean);
            const bool untouched = same(*held, *m_beforeWrite);
            part += !whole && !untouched;
            SCOPED_TRACE(std::string(back ? "put back" : "taken for good") + ", taken before request " +
                         std::to_string(after + 1) + " of " + std::to_string(requests) + ": " +
                         (whole       ? "whole"
                          : untouched ? "untouched"
                                      : "partly changed") +
                         ": " + m_told);
            EXPECT_EQ(m_writeUnknown, told == Told::Unknown);
            switch (told) {
            case Told::Done:
                ++done;
                EXPECT_TRUE(whole) << "told done without the whole change";
                EXPECT_EQ(m_host.messageDlgs, std::vector<std::string>{m_messages.Format(111, 1)});
                break;
            case Told::Failed:
                ++failed;
                EXPECT_TRUE(untouched) << "told failed with the change (or part of it) on the master";
                EXPECT_FALSE(m_host.boxes.empty()) << "a failed write told nothing";
                for (const auto& box : m_host.boxes)
                    EXPECT_FALSE(box.text.empty());
                break;
            case Told::Unknown:
                ++unknown;
                // Put back, the master is read: unknown only when partly changed. Off for good, it
                // cannot be read, and the cause told is that it was taken off.
                if (back) {
                    EXPECT_TRUE(!whole && !untouched) << "told unknown, the master whole or untouched";
                } else {
                    ASSERT_FALSE(m_host.boxes.empty());
                    EXPECT_EQ(m_host.boxes.front().text, UnknownText(false, UnknownCause::Taken));
                }
                break;
            }
            EXPECT_EQ(m_app.settings.totals, totals);
            EXPECT_EQ(LineCount(m_folder.File("Data/Report.txt")), told == Told::Done ? 1u : 0u);
        }
        std::cout << (back ? "put back" : "taken for good") << ": " << requests << " requests, " << done
                  << " done, " << failed << " failed, " << unknown << " unknown, " << part
                  << " partly changed\n";
        // The cases reach the master partly changed, and (put back) whole through its read-back.
        EXPECT_GT(part, 0);
        if (back) {
            EXPECT_GT(done, 1);
        }
    }
}

// A fault on an Update Pin's write, from each of its requests, lasting as long as the link's
// retries (the write fails and the key is read back): never "failed" once the key holds any of
// the change, its new PINs included (the key would no longer answer to the old ones that the
// next try reads it with).
TEST_F(PinOperations, UpdatePinWithAFaultOnItsWriteIsToldAsTheKeyHoldsIt) {
    // Each run writes what the clean one wrote: the same date and settings.
    m_clock = [] { return opstest::LocalTime(2026, 3, 2, 10, 0, 0); };
    const WorkerSettings settings = m_app.settings;
    m_unit->PresentMedium(UserKey());
    ASSERT_EQ(UpdatePin(101, 102, 201, 202), Told::Done) << m_told;
    const progsim::Medium changed = *m_unit->CurrentMedium();
    const int requests = m_writeRequests;
    ASSERT_GT(requests, 20);
    const auto same = [](const progsim::Medium& a, const progsim::Medium& b) {
        return a.memory == b.memory && a.codes == b.codes;
    };
    int done = 0, failed = 0, unknown = 0;
    for (int after = 0; after < requests; ++after) {
        m_unit->Stop();
        StartUnit({}, 0.2);
        m_unit->PresentMedium(UserKey());
        m_app.settings = settings;
        // No note of an earlier run, whose mark the write would not give again.
        std::filesystem::remove(m_folder.File("Data/InDoubt.txt"));
        const Told told = UpdatePin(101, 102, 201, 202, after, progsim::Fault::Nak, 5);
        const std::optional<progsim::Medium> held =
            m_unit->CurrentMedium() ? m_unit->CurrentMedium() : m_unit->TakenMedium();
        SCOPED_TRACE("nak x5 from request " + std::to_string(after + 1) + ": " + m_told);
        ASSERT_TRUE(held && m_keyBefore);
        switch (told) {
        case Told::Done:
            ++done;
            EXPECT_TRUE(same(*held, changed)) << "told done without the whole change";
            break;
        case Told::Failed:
            ++failed;
            EXPECT_TRUE(same(*held, *m_keyBefore))
                << "told failed with the change (or part of it) on the key";
            break;
        case Told::Unknown:
            ++unknown;
            break;
        }
    }
    std::cout << "nak x5: " << requests << " requests, " << done << " done, " << failed << " failed, "
              << unknown << " unknown\n";
}

// An Update Pin left unknown (its write unanswered from each of its requests on, for good): the
// key's next reading tries the PINs its note names, whatever master is loaded (the master of the
// change, another, or PINs that opened it before). A key that opens with the new PINs holds the
// change: told so, logged with no amount, nothing counted, the note gone. One that opens with its
// old PINs does not: the question says so, and the note stays until the operator answers.
TEST_F(PinOperations, AKeyLeftUnknownByUpdatePinIsSettledByThePinsItOpensWith) {
    m_clock = [] { return opstest::LocalTime(2026, 3, 2, 10, 0, 0); };
    const WorkerSettings settings = m_app.settings;
    m_unit->PresentMedium(UserKey());
    const progsim::Medium untouched = *m_unit->CurrentMedium();
    ASSERT_EQ(UpdatePin(101, 102, 201, 202), Told::Done) << m_told;
    const progsim::Medium changed = *m_unit->CurrentMedium();
    const int requests = m_writeRequests;
    const std::string notes = m_folder.File("Data/InDoubt.txt");
    const std::string log = m_folder.File("Data/Report.txt");
    // The key as each cut left it, read with each pair of PINs by Read key or the credit window's
    // reading: how it was told.
    const auto readWith = [&](const progsim::Medium& key, uint16_t pin1, uint16_t pin2, int32_t reading) {
        m_unit->Stop();
        StartUnit({}, 1.0);
        m_unit->PresentMedium(key);
        m_host.boxes.clear();
        CMemVarList list;
        TransferData read(m_unit->TerminalPath(), &list, 1);
        read.SetKeyData(0, 0, 0, pin1, pin2);
        RunOperation(read, reading, m_unit->TerminalPath());
        EXPECT_EQ(read.IsSuccess(), 1);
        EXPECT_EQ(m_host.boxes.size(), 1u);
        return m_host.boxes.empty() ? std::string() : m_host.boxes[0].text;
    };
    const auto noteCount = [&] {
        InDoubtRecords records(notes);
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        return records.Records().size();
    };
    int onNew = 0, onOld = 0;
    for (int after = 0; after < requests; ++after) {
        // The unit silent on purpose: its waits shortened.
        m_unit->Stop();
        StartUnit({}, 0.01);
        m_unit->PresentMedium(UserKey());
        m_app.settings = settings;
        std::filesystem::remove(notes);
        std::filesystem::remove(log);
        const Told told = UpdatePin(101, 102, 201, 202, after, progsim::Fault::Silence, 1000000);
        const std::optional<progsim::Medium> held = m_unit->CurrentMedium();
        ASSERT_TRUE(held);
        if (told != Told::Unknown)
            continue;
        SCOPED_TRACE("silent from request " + std::to_string(after + 1));
        ASSERT_TRUE(held->codes == changed.codes || held->codes == untouched.codes);
        const std::string before = platform::ReadFileBytes(notes).value_or("");
        // The master of the change loaded; for the first key of each kind also another, and none
        // (the PINs the key opened with before), and the credit window's reading with another.
        const bool first = (held->codes == changed.codes ? onNew : onOld) == 0;
        using Presented = std::tuple<uint16_t, uint16_t, int32_t>;
        const std::vector<Presented> presented = first ? std::vector<Presented>{{201, 202, CodeReadKey},
                                                                                {301, 302, CodeReadKey},
                                                                                {101, 102, CodeReadKey},
                                                                                {301, 302, CodeReadCredit}}
                                                       : std::vector<Presented>{{201, 202, CodeReadKey}};
        for (const auto& [pin1, pin2, reading] : presented) {
            SCOPED_TRACE("read with " + std::to_string(pin1) + " " + std::to_string(pin2) +
                         (reading == CodeReadCredit ? " by the credit window" : ""));
            platform::WriteFileAtomic(notes, before);
            std::filesystem::remove(log);
            m_app.settings = settings;
            const std::string text = readWith(*held, pin1, pin2, reading);
            if (held->codes == changed.codes) {
                EXPECT_EQ(text.rfind(m_messages.Format(876, "02/03/26 10:00:00"), 0), 0u) << text;
                EXPECT_NE(text.find(Text(1081)), std::string::npos) << text;
                EXPECT_NE(text.find(Text(1082)), std::string::npos) << text;
                EXPECT_EQ(noteCount(), 0u) << "the note settled";
                const std::string line = platform::ReadFileBytes(log).value_or("");
                EXPECT_EQ(LineCount(log), 1u);
                EXPECT_NE(line.find("\t1\t123\t0\t0\r\n"), std::string::npos) << line;
            } else {
                EXPECT_EQ(text.rfind(m_messages.Format(926, 1, "02/03/26 10:00:00"), 0), 0u) << text;
                EXPECT_NE(text.find(Text(1079)), std::string::npos) << text;
                EXPECT_EQ(noteCount(), 1u) << "the note kept";
                EXPECT_EQ(LineCount(log), 0u);
            }
            EXPECT_EQ(m_app.settings.totals, settings.totals) << "a PIN change counts no amount";
        }
        ++(held->codes == changed.codes ? onNew : onOld);
    }
    std::cout << "left unknown: " << onNew << " on the new PINs, " << onOld << " on the old\n";
    EXPECT_GT(onNew, 0);
    EXPECT_GT(onOld, 0);
}

// Load Master on a master whose reading fails from each request on: the failure is told as a
// failed read ("Reading failed"), never as a key that is not a master key; a read that goes
// through gives the master.
TEST_F(PinOperations, LoadMasterWithAFailedReadIsToldAsAFailedRead) {
    PresentMaster();
    CMemVarList clean;
    ASSERT_TRUE(ReadMaster(clean));
    ASSERT_EQ(m_readType, 26);
    const int requests = m_unit->Counters().requests;
    for (const progsim::Fault fault : {progsim::Fault::RefuseRead, progsim::Fault::BadCrc}) {
        int read = 0, failed = 0;
        for (int after = 0; after < requests; ++after) {
            PresentMaster();
            m_unit->SetFaultsAfter(after);
            m_unit->InjectFault(fault, 100000);
            m_host.boxes.clear();
            CMemVarList list;
            const bool wasRead = ReadMaster(list);
            ++(wasRead ? read : failed);
            std::string told;
            for (const auto& box : m_host.boxes)
                told += box.text + " | ";
            SCOPED_TRACE(std::string(progsim::FaultName(fault)) + " from request " +
                         std::to_string(after + 1) + ": " + told);
            if (wasRead) {
                // The main window keeps it as the master.
                EXPECT_EQ(m_readType, 26);
            } else {
                EXPECT_NE(told.find(Text(114)), std::string::npos);
            }
        }
        std::cout << progsim::FaultName(fault) << ": " << requests << " requests, " << read << " read, "
                  << failed << " failed\n";
    }
    // A key that is no access key, read whole: read, and not a master key.
    m_unit->Stop();
    StartUnit({}, 0.2);
    auto user = Layout(1);
    m_unit->PresentMedium(progsim::MakeKey(progsim::KindOrdinaryKey,
                                           progsim::LayoutImage(*user, m_installation.cipherKey),
                                           progsim::KeyCodeStore{}));
    CMemVarList list;
    EXPECT_TRUE(ReadMaster(list));
    EXPECT_NE(m_readType, 25);
    EXPECT_NE(m_readType, 26);
}

// Reading a master writes its variables 5 and 6 (0x1E, 0x1F) as programming leaves them, which the
// unit's master does not carry yet. That write done whole or in half and then refused: the reading
// goes on when the master holds it whole, is told not known when it holds half of it; on a master
// that carries them already the refusal stands.
TEST_F(PinOperations, LoadMasterWhoseOwnWriteIsRefusedIsToldAsTheMasterHoldsIt) {
    struct Case {
        const char* name;
        bool marked; // the master carries variables 4 to 6 as programming leaves them
        progsim::Fault fault;
        bool read, unknown;
        std::array<uint8_t, 2> held; // 0x1E, 0x1F afterwards
    };
    const Case cases[] = {
        {"done, then refused", false, progsim::Fault::RefuseAfterWrite, true, false, {2, 2}},
        {"half done, then refused", false, progsim::Fault::RefuseAfterPart, false, true, {2, 0xFF}},
        {"carried already, refused", true, progsim::Fault::RefuseAfterWrite, false, false, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresentMaster();
        std::optional<progsim::Medium> master = m_unit->CurrentMedium();
        ASSERT_TRUE(master.has_value());
        ASSERT_EQ(master->memory[0x1F], 0xFF);
        if (c.marked) {
            const uint8_t marks[] = {0x01, 0x00, 0x02, 0x02};
            std::copy(std::begin(marks), std::end(marks), master->memory.begin() + 0x1C);
            m_unit->PresentMedium(*master);
        }
        m_unit->SetFaultsAfter(0);
        m_unit->InjectFault(c.fault, 1);
        m_host.boxes.clear();
        CMemVarList list;
        EXPECT_EQ(ReadMaster(list), c.read);
        bool unknown = false;
        for (const auto& box : m_host.boxes)
            unknown = unknown || IsUnknownText(box.text, false);
        EXPECT_EQ(unknown, c.unknown);
        EXPECT_EQ(m_unit->FaultsLeft(), 0);
        const std::vector<uint8_t> after = m_unit->CurrentMedium().value_or(progsim::Medium{}).memory;
        ASSERT_GT(after.size(), 0x1Fu);
        EXPECT_EQ((std::array<uint8_t, 2>{after[0x1E], after[0x1F]}), c.held);
        if (c.read) {
            EXPECT_EQ(m_readType, 26);
        }
    }
}

// Update Pin and Change Master Pin as the main window runs them (the reading, then the write) on a
// medium whose variables 5 and 6 are not yet as programming leaves them (a fresh key, the unit's
// master), taken off before each request of the whole command for good, and before each of the
// write's with another medium of the same kind put on (one put on during the reading is the one
// read). Nothing reaches the medium before the change is noted: one taken off holding anything the
// command wrote is told not known, its note kept for its reading to settle; a "not known" always
// comes with its note; the other medium is never written. A medium taken off for good is told
// taken off, never as one that refused to be read.
TEST_F(PinOperations, APinChangeCutFromItsReadingOnIsNeverToldFailedOverWhatItWrote) {
    m_clock = [] { return opstest::LocalTime(2026, 3, 2, 10, 0, 0); };
    const WorkerSettings settings = m_app.settings;
    const std::string report = m_folder.File("Data/Report.txt");
    const std::string records = InDoubtRecords::PathBeside(report);
    const auto same = [](const progsim::Medium& a, const progsim::Medium& b) {
        return a.memory == b.memory && a.codes == b.codes;
    };
    const auto notes = [&] {
        InDoubtRecords kept(records);
        return kept.Load() == InDoubtRecords::LoadStatus::Ok ? kept.Records().size() : size_t{99};
    };
    for (const bool master : {false, true}) {
        SCOPED_TRACE(master ? "Change Master Pin" : "Update Pin");
        std::optional<progsim::Medium> other =
            master ? progsim::MakeMasterKey(opstest::kData, opstest::kData + "/KeyDesc/IdKey.txt",
                                            m_installation.cipherKey, {501, 502, 401, 402})
                   : UserKey(300, false);
        ASSERT_TRUE(other.has_value());
        // The command from its reading, the medium swapped before its request `at` (0: never) for
        // `next` (nothing: taken off for good). How it was told.
        std::optional<progsim::Medium> initial;
        std::shared_ptr<opstest::TakenMedium> taken;
        int readRequests = 0;
        const auto command = [&](int at, std::optional<progsim::Medium> next) {
            m_app.settings = settings;
            std::filesystem::remove(report);
            std::filesystem::remove(records);
            if (master) {
                PresentMaster(0.2, {201, 202, 0, 0});
            } else {
                m_unit->Stop();
                StartUnit({}, 0.2);
                m_unit->PresentMedium(UserKey(250, false));
            }
            initial = m_unit->CurrentMedium();
            m_host.boxes.clear();
            m_swapAt = -1;
            taken = at > 0 ? opstest::SwapMediumAt(*m_unit, at, std::move(next)) : nullptr;
            CMemVarList list;
            bool read = false;
            if (master) {
                read = ReadMaster(list, PinChange::MasterKey);
                SetVarValueById(list, 806, 201, 0);
                SetVarValueById(list, 807, 202, 0);
                SetVarValueById(list, 808, 301, 0);
                SetVarValueById(list, 809, 302, 0);
            } else {
                TransferData reading(m_unit->TerminalPath(), &list, 1);
                reading.SetKeyData(0, 0, 0, 101, 102);
                reading.SetUserKeyOnly(true);
                reading.SetPinChange(PinChange::UserKey);
                RunOperation(reading, CodeReadKey, m_unit->TerminalPath());
                read = reading.IsSuccess() == 1;
                for (auto [id, value] :
                     {std::pair<uint16_t, uint16_t>{2, 201}, {3, 202}, {900, 101}, {901, 102}})
                    SetVarValueById(list, id, value, 0);
            }
            readRequests = m_unit->Counters().requests;
            if (read)
                return WritePinChange(list, master ? PinChange::MasterKey : PinChange::UserKey, -1,
                                      progsim::Fault::Nak, 0);
            m_told.clear();
            for (const auto& box : m_host.boxes)
                m_told += box.text + " | ";
            for (const auto& box : m_host.boxes)
                if (IsUnknownText(box.text, false))
                    return Told::Unknown;
            return Told::Failed;
        };
        ASSERT_EQ(command(0, std::nullopt), Told::Done) << m_told;
        const progsim::Medium changed = *m_unit->CurrentMedium();
        ASSERT_NE(changed.memory.at(0x1F), initial->memory.at(0x1F));
        const int requests = m_unit->Counters().requests;
        const int reading = readRequests;
        int touched = 0, untouched = 0;
        for (int at = 1; at <= requests; ++at) {
            for (const bool putOn : {false, true}) {
                if (putOn && at <= reading)
                    continue;
                const Told told = command(at, putOn ? other : std::nullopt);
                SCOPED_TRACE("taken off before request " + std::to_string(at) + " of " +
                             std::to_string(requests) + " (" + std::to_string(reading) + " of the reading)" +
                             (putOn ? ", another put on: " : ": ") + m_told);
                EXPECT_EQ(m_told.find(Text(210)), std::string::npos) << "a PIN change moves no credit";
                if (!putOn)
                    EXPECT_EQ(m_told.find(Text(103)), std::string::npos)
                        << "a key taken off told as refusing";
                const std::optional<progsim::Medium> off = taken->Get();
                if (!off) {
                    EXPECT_EQ(told, Told::Done);
                    continue;
                }
                if (putOn) {
                    const std::optional<progsim::Medium> onUnit = m_unit->CurrentMedium();
                    ASSERT_TRUE(onUnit.has_value());
                    EXPECT_TRUE(same(*onUnit, *other)) << "the other medium was written";
                }
                if (told == Told::Done) {
                    EXPECT_TRUE(same(*off, changed)) << "told done without the whole change";
                    continue;
                }
                EXPECT_EQ(LineCount(report), 0u);
                if (told == Told::Unknown)
                    EXPECT_EQ(notes(), 1u) << "not known, with no note for its reading to settle";
                if (same(*off, *initial)) {
                    ++untouched;
                    continue;
                }
                ++touched;
                EXPECT_EQ(told, Told::Unknown) << "told failed with part of the command's writes on it";
            }
        }
        std::cout << (master ? "Change Master Pin: " : "Update Pin: ") << requests << " requests, " << touched
                  << " cuts with the medium written, " << untouched << " untouched\n";
        EXPECT_GT(touched, 0);
        EXPECT_GT(untouched, 0);
    }
}

// Update Pin twice on a key holding 2.50 and Change Master Pin once: the key keeps its credit and
// takes the new PINs, the master its new PINs; each write leaves its line in the log with no
// credit programmed, and neither the programmed credit nor the number of keys moves.
TEST_F(PinOperations, PinChangesSellNoCreditAndCountNoKey) {
    m_unit->PresentMedium(UserKey());
    const auto totals = m_app.settings.totals;

    const auto updatePin = [&](uint16_t old1, uint16_t old2, uint16_t new1, uint16_t new2) {
        EXPECT_EQ(UpdatePin(old1, old2, new1, new2), Told::Done) << m_told;
        EXPECT_EQ(m_host.messageDlgs, std::vector<std::string>{m_messages.Format(111, 1)});
    };
    updatePin(101, 102, 201, 202);
    updatePin(201, 202, 301, 302);
    EXPECT_EQ(m_app.settings.totals, totals);
    // The key holds its credit and answers to the new PINs.
    const progsim::Medium moved = *m_unit->CurrentMedium();
    EXPECT_EQ(moved.memory[0x30] << 8 | moved.memory[0x31], 250);
    CMemVarList check;
    TransferData read(m_unit->TerminalPath(), &check, 1);
    read.SetKeyData(0, 0, 0, 301, 302);
    RunOperation(read, CodeReadKey, m_unit->TerminalPath());
    EXPECT_EQ(read.IsSuccess(), 1);

    PresentMaster();
    ASSERT_EQ(ChangeMasterPin(), Told::Done) << m_told;
    EXPECT_EQ(MasterPins(), (Pins{201, 202, 301, 302}));
    EXPECT_EQ(m_app.settings.totals, totals);

    // Three lines: programmed, with no credit; the totals window told the same.
    std::vector<std::string> fields;
    const std::string text = platform::ReadFileBytes(m_folder.File("Data/Report.txt")).value_or("");
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        fields.push_back(line.substr(line.find('\t') + 1));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"1\t123\t0\t0", "1\t123\t0\t0", "26\t0\t0\t0"}));
    ASSERT_EQ(m_app.operations.size(), 3u);
    for (const auto& op : m_app.operations) {
        EXPECT_EQ(op.kind, 0);
        EXPECT_EQ(op.amount, 0);
    }
}

// Update Pin and Change Master Pin with the key taken off before each request of the write in
// turn, and a look-alike (the key as the write found it) or nothing put on in its place. What the
// unit holds then is no word on the key written: one taken off holding any of the change (new
// PINs, its code, a variable) is never told failed, but not known, its note kept, nothing logged.
// Taken off before anything was written, with nothing put on, it is told so.
TEST_F(PinOperations, AKeySwappedMidPinChangeIsNeverToldFailedWhileItHoldsPartOfTheChange) {
    m_clock = [] { return opstest::LocalTime(2026, 3, 2, 10, 0, 0); };
    const WorkerSettings settings = m_app.settings;
    const std::string report = m_folder.File("Data/Report.txt");
    const std::string records = InDoubtRecords::PathBeside(report);
    const auto same = [](const progsim::Medium& a, const progsim::Medium& b) {
        return a.memory == b.memory && a.codes == b.codes;
    };
    for (const bool master : {false, true}) {
        SCOPED_TRACE(master ? "Change Master Pin" : "Update Pin");
        const auto write = [&] {
            m_app.settings = settings;
            std::filesystem::remove(report);
            std::filesystem::remove(records);
            if (master) {
                PresentMaster();
                return ChangeMasterPin();
            }
            m_unit->Stop();
            StartUnit({}, 0.2);
            m_unit->PresentMedium(UserKey());
            return UpdatePin(101, 102, 201, 202);
        };
        m_swapAt = -1;
        ASSERT_EQ(write(), Told::Done) << m_told;
        const progsim::Medium changed = *m_unit->CurrentMedium();
        const int requests = m_writeRequests;
        int touched = 0;
        for (int at = 1; at <= requests; ++at) {
            for (const bool other : {true, false}) {
                m_swapAt = at;
                m_swapLookAlike = other;
                const Told told = write();
                SCOPED_TRACE("taken off before request " + std::to_string(at) +
                             (other ? ", a look-alike put on: " : ", nothing put on: ") + m_told);
                ASSERT_TRUE(m_swapTaken && m_beforeWrite);
                const std::optional<progsim::Medium> swapped = m_swapTaken->Get();
                if (!swapped) {
                    // The write's last requests (the session's close) are no memory command.
                    EXPECT_EQ(told, Told::Done);
                    continue;
                }
                const progsim::Medium& taken = *swapped;
                const bool untouched = same(taken, *m_beforeWrite);
                if (told == Told::Done) {
                    // Done on the key taken off, or on the look-alike when the key left before
                    // anything was written (the look-alike is then the key written). A master
                    // opens to the same code as its look-alike: one taken off holding its first
                    // writes is never told done on what the look-alike took after it.
                    const std::optional<progsim::Medium> onUnit = m_unit->CurrentMedium();
                    EXPECT_TRUE(same(taken, changed) || (untouched && onUnit && same(*onUnit, changed)))
                        << "told done without the whole change";
                    continue;
                }
                EXPECT_EQ(LineCount(report), 0u);
                if (!untouched) {
                    ++touched;
                    EXPECT_EQ(told, Told::Unknown) << "told failed with part of the change on the key";
                    InDoubtRecords kept(records);
                    EXPECT_EQ(kept.Load(), InDoubtRecords::LoadStatus::Ok);
                    EXPECT_EQ(kept.Records().size(), 1u) << "no note for the key taken off";
                } else if (told == Told::Failed && !other && !m_host.boxes.empty() &&
                           m_host.boxes[0].text != Text(106)) {
                    EXPECT_EQ(m_host.boxes[0].text, Text(kKeyTakenNothingWrittenMsg));
                }
            }
        }
        m_swapAt = -1;
        EXPECT_GT(touched, 0);
    }
}

// Update Pin and Change Master Pin with another medium put on before each request of the write:
// for Update Pin a key of the same type, user code and PINs holding 9.00 in place of 2.50, for
// Change Master Pin another master. The other medium is never written (the key read's credit and
// the new PINs never reach it). Put on before anything was written, the operation says so and
// writes nothing; once the medium read holds part of the change, that one is not known, its note
// kept, and the operator is told the other was left untouched. Never done but on the medium read.
TEST_F(PinOperations, AnotherMediumPutOnMidPinChangeIsNeverWritten) {
    m_clock = [] { return opstest::LocalTime(2026, 3, 2, 10, 0, 0); };
    const WorkerSettings settings = m_app.settings;
    const std::string report = m_folder.File("Data/Report.txt");
    const std::string records = InDoubtRecords::PathBeside(report);
    const auto same = [](const progsim::Medium& a, const progsim::Medium& b) {
        return a.memory == b.memory && a.codes == b.codes;
    };
    const auto notes = [&] {
        InDoubtRecords kept(records);
        return kept.Load() == InDoubtRecords::LoadStatus::Ok ? kept.Records().size() : size_t{99};
    };
    for (const bool master : {false, true}) {
        SCOPED_TRACE(master ? "Change Master Pin" : "Update Pin");
        std::optional<progsim::Medium> other;
        if (master) {
            other = progsim::MakeMasterKey(opstest::kData, opstest::kData + "/KeyDesc/IdKey.txt",
                                           m_installation.cipherKey, {501, 502, 401, 402});
            ASSERT_TRUE(other.has_value());
        } else {
            other = UserKey(900);
        }
        const auto write = [&] {
            m_app.settings = settings;
            std::filesystem::remove(report);
            std::filesystem::remove(records);
            if (master) {
                PresentMaster();
                return ChangeMasterPin();
            }
            m_unit->Stop();
            StartUnit({}, 0.2);
            m_unit->PresentMedium(UserKey());
            return UpdatePin(101, 102, 201, 202);
        };
        m_swapAt = -1;
        m_swapTo.reset();
        ASSERT_EQ(write(), Told::Done) << m_told;
        const progsim::Medium changed = *m_unit->CurrentMedium();
        const int requests = m_writeRequests;
        // The write's first write request, counted as `at` counts them (the requests the unit's
        // commands serve).
        const std::vector<uint8_t> commands = m_unit->Counters().commands;
        int firstWrite = 0;
        for (auto c = commands.end() - std::min<long>(requests, static_cast<long>(commands.size()));
             c != commands.end(); ++c) {
            firstWrite += m_unit->GetCommandHandler(*c) ? 1 : 0;
            if (*c == 0xD3 || *c == 0xD5 || *c == 0xD9)
                break;
        }
        int nothingWritten = 0, part = 0;
        m_swapTo = other;
        for (int at = 1; at <= requests; ++at) {
            m_swapAt = at;
            const Told told = write();
            SCOPED_TRACE("another put on before request " + std::to_string(at) + " of " +
                         std::to_string(requests) + ": " + m_told);
            ASSERT_TRUE(m_swapTaken && m_beforeWrite);
            const std::optional<progsim::Medium> taken = m_swapTaken->Get();
            if (!taken) {
                EXPECT_EQ(told, Told::Done);
                continue;
            }
            const std::optional<progsim::Medium> onUnit = m_unit->CurrentMedium();
            ASSERT_TRUE(onUnit.has_value());
            EXPECT_TRUE(same(*onUnit, *other)) << "the other medium was written";
            const bool untouched = same(*taken, *m_beforeWrite);
            const bool whole = same(*taken, changed);
            if (whole) {
                // Off the unit once it was done (the session's close): done on it, counted once;
                // or taken off before its last write was confirmed: not known, its note kept.
                EXPECT_NE(told, Told::Failed);
                EXPECT_EQ(LineCount(report), told == Told::Done ? 1u : 0u);
                EXPECT_EQ(notes(), told == Told::Done ? 0u : 1u);
                continue;
            }
            EXPECT_EQ(LineCount(report), 0u);
            // Put on just before the first write, which the unit refuses: the program cannot tell
            // that refusal from one of a write the unit did on the key read, taken off just after:
            // that key is not known, its note kept, and the other told untouched.
            if (untouched && at == firstWrite) {
                EXPECT_EQ(told, Told::Unknown);
                EXPECT_EQ(notes(), 1u);
                EXPECT_NE(m_told.find(Text(kAnotherKeyPutOnMsg) + "\n" + Text(kOtherKeyUntouchedMsg)),
                          std::string::npos);
                continue;
            }
            if (untouched) {
                ++nothingWritten;
                EXPECT_EQ(told, Told::Failed);
                EXPECT_EQ(notes(), 0u);
                ASSERT_FALSE(m_host.boxes.empty());
                EXPECT_EQ(m_host.boxes.front().text,
                          Text(kAnotherKeyNothingWrittenMsg) + "\n" + Text(kPutBackKeyReadMsg));
                continue;
            }
            ++part;
            EXPECT_EQ(told, Told::Unknown);
            EXPECT_TRUE(m_writeUnknown);
            EXPECT_EQ(notes(), 1u) << "no note for the medium read, taken off in part written";
            // The note names the key and tells a PIN change, not a programming of 0.00.
            InDoubtRecords kept(records);
            if (kept.Load() == InDoubtRecords::LoadStatus::Ok && kept.Records().size() == 1)
                EXPECT_EQ(InDoubtRecords::Describe(m_messages, kept.Records().front(), 2),
                          master ? m_messages.Format(kPinChangeOfMasterMsg, 26)
                                 : m_messages.Format(kPinChangeOfKeyMsg, 1, 123u));
            // Another master differs from the master read only in its PINs, which the change
            // writes: one found refusing the PINs' write may be the master read, done in part.
            if (!master || at < requests - 8)
                EXPECT_NE(m_told.find(Text(kAnotherKeyPutOnMsg) + "\n" + Text(kOtherKeyUntouchedMsg)),
                          std::string::npos);
        }
        m_swapAt = -1;
        m_swapTo.reset();
        std::cout << (master ? "Change Master Pin: " : "Update Pin: ") << requests << " requests, "
                  << nothingWritten << " with nothing written, " << part << " with part written\n";
        EXPECT_GT(nothingWritten, 0);
        EXPECT_GT(part, 0);
    }
}

// Two copies of one master (the same bytes) each given the same new PINs by a Change Master Pin
// cut once its last write went out (taken off for good: not known, each its note). A reading of
// one copy proves one note, the oldest, and leaves the other for the other copy's reading.
TEST_F(PinOperations, OneReadingOfACopyOfAMasterSettlesOneOfTwoNotesOfTheSameChange) {
    const std::string notes = m_folder.File("Data/InDoubt.txt");
    const std::string log = m_folder.File("Data/Report.txt");
    PresentMaster();
    ASSERT_EQ(ChangeMasterPin(), Told::Done) << m_told;
    const progsim::Medium changed = *m_unit->CurrentMedium();
    const int requests = m_writeRequests;
    // Each copy cut as late as leaves it whole and told not known.
    std::vector<progsim::Medium> copies;
    for (const int day : {2, 3}) {
        m_clock = [day] { return opstest::LocalTime(2026, 3, day, 10, 0, 0); };
        for (int after = requests - 1; after >= 0 && copies.size() < static_cast<size_t>(day - 1); --after) {
            PresentMaster();
            const Told told = ChangeMasterPin(after, progsim::Fault::TakeMedium, 1);
            const std::optional<progsim::Medium> off = m_unit->TakenMedium();
            if (told == Told::Unknown && off && off->memory == changed.memory && off->codes == changed.codes)
                copies.push_back(*off);
        }
    }
    ASSERT_EQ(copies.size(), 2u);
    std::filesystem::remove(log);
    InDoubtRecords kept(notes);
    ASSERT_EQ(kept.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(kept.Records().size(), 2u);
    const int second = kept.Records()[1].number;

    // Each copy read as an operator reads a master: with its new PINs.
    const auto readCopy = [&](const progsim::Medium& copy) {
        m_unit->Stop();
        StartUnit({}, 0.2);
        m_unit->PresentMedium(copy);
        m_host.boxes.clear();
        CMemVarList list;
        TransferData read(m_unit->TerminalPath(), &list, 1);
        read.SetKeyData(0, 0, 0, 301, 302);
        RunOperation(read, CodeReadKey, m_unit->TerminalPath());
        EXPECT_EQ(read.IsSuccess(), 1);
        std::string told;
        for (const auto& box : m_host.boxes)
            told += box.text + " | ";
        return told;
    };
    const auto numbersKept = [&] {
        InDoubtRecords records(notes);
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        std::vector<int> numbers;
        for (const InDoubtRecords::Record& r : records.Records())
            numbers.push_back(r.number);
        return numbers;
    };
    m_clock = [] { return opstest::LocalTime(2026, 3, 4, 10, 0, 0); };
    std::string told = readCopy(copies[0]);
    EXPECT_NE(told.find(m_messages.Format(876, "02/03/26 10:00:00")), std::string::npos) << told;
    EXPECT_EQ(told.find(m_messages.Format(876, "03/03/26 10:00:00")), std::string::npos) << told;
    EXPECT_EQ(numbersKept(), std::vector<int>{second});
    EXPECT_EQ(LineCount(log), 1u);
    told = readCopy(copies[1]);
    EXPECT_NE(told.find(m_messages.Format(876, "03/03/26 10:00:00")), std::string::npos) << told;
    EXPECT_EQ(numbersKept(), std::vector<int>{});
    EXPECT_EQ(LineCount(log), 2u);
}

// Change Master Pin on a master with a change in doubt that an earlier run left on it, the master
// taken off before a request of the write and a copy of it put on (before the write began, as it
// ends, and midway). The operation's own outcome is told first; then the question about the
// earlier change, which names the master as the one this operation wrote (another may be on the
// unit by then) and tells neither credit nor user code of a master.
TEST_F(PinOperations, TheQuestionAboutAnEarlierChangeOfAMasterComesAfterTheRunsOwnOutcome) {
    const std::string notes = m_folder.File("Data/InDoubt.txt");
    PresentMaster();
    ASSERT_EQ(ChangeMasterPin(), Told::Done) << m_told;
    const int requests = m_writeRequests;
    m_clock = [] { return opstest::LocalTime(2026, 3, 2, 10, 0, 0); };
    PresentMaster(0.05);
    ASSERT_EQ(ChangeMasterPin(requests / 2, progsim::Fault::Silence, 100000), Told::Unknown) << m_told;
    const std::string earlier = platform::ReadFileBytes(notes).value_or("");
    InDoubtRecords kept(notes);
    ASSERT_EQ(kept.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(kept.Records().size(), 1u);
    const std::string heading =
        m_messages.Format(indoubt_texts::IsTheMasterWritten, kept.Records()[0].number, "02/03/26 10:00:00");
    const std::string held =
        m_messages.Format(indoubt_texts::KeyBeforeThisOperation,
                          m_messages.Format(indoubt_texts::PinChangeStateTypeOnly, 26).c_str());

    m_clock = [] { return opstest::LocalTime(2026, 3, 3, 10, 0, 0); };
    // The boxes and the closing message shown before the question.
    size_t boxesBefore = 0, dlgsBefore = 0;
    m_host.onBox = [&](const std::string& text) {
        if (text.rfind(heading, 0) == 0) {
            boxesBefore = m_host.boxes.size() - 1;
            dlgsBefore = m_host.messageDlgs.size();
        }
    };
    for (const int at : {1, requests - 6, requests}) {
        platform::WriteFileAtomic(notes, earlier);
        PresentMaster();
        m_swapAt = at;
        m_swapTo = m_unit->CurrentMedium();
        m_host.messageDlgs.clear();
        boxesBefore = dlgsBefore = 99;
        const Told told = ChangeMasterPin();
        SCOPED_TRACE("a copy put on before request " + std::to_string(at) + " of the write: " + m_told);
        const auto question = std::find_if(m_host.boxes.begin(), m_host.boxes.end(),
                                           [&](const auto& box) { return box.text.rfind(heading, 0) == 0; });
        ASSERT_NE(question, m_host.boxes.end());
        EXPECT_NE(question->text.find("\n" + held + "\n"), std::string::npos);
        EXPECT_NE(question->text.find("\n" + Text(indoubt_texts::MasterPinsNotNewBeforeThisOperation) + "\n"),
                  std::string::npos);
        EXPECT_EQ(question->text.find("credit"), std::string::npos);
        EXPECT_EQ(question->text.find("user code"), std::string::npos);
        if (told == Told::Done) {
            EXPECT_EQ(dlgsBefore, 1u) << "asked before the run's own outcome";
        } else {
            EXPECT_EQ(told, Told::Unknown);
            ASSERT_GE(boxesBefore, 1u);
            EXPECT_TRUE(IsUnknownText(m_host.boxes.front().text, false))
                << "asked before the run's own outcome";
        }
    }
    m_host.onBox = nullptr;
    m_swapAt = -1;
    m_swapTo.reset();
}

// An Update Pin left not known on a key holding its new PINs, then Update Pin to the same PINs on
// a copy of the key as it was: the copy's reading asks about the change (it opens with the old
// PINs; No keeps it), and its write, which opens it with the PINs it has just written, proves
// nothing of the earlier change: that stays kept for its own key, and only the copy's own change
// is logged.
TEST_F(PinOperations, AnUpdatePinsOwnNewPinsProveNoEarlierChangeToThem) {
    m_clock = [] { return opstest::LocalTime(2026, 3, 2, 10, 0, 0); };
    const WorkerSettings settings = m_app.settings;
    const std::string log = m_folder.File("Data/Report.txt");
    m_unit->PresentMedium(UserKey());
    ASSERT_EQ(UpdatePin(101, 102, 201, 202), Told::Done) << m_told;
    const progsim::Medium changed = *m_unit->CurrentMedium();
    const int requests = m_writeRequests;
    bool noted = false;
    for (int after = requests - 1; after >= 0 && !noted; --after) {
        m_unit->Stop();
        StartUnit({}, 0.01);
        m_unit->PresentMedium(UserKey());
        m_app.settings = settings;
        std::filesystem::remove(m_folder.File("Data/InDoubt.txt"));
        noted = UpdatePin(101, 102, 201, 202, after, progsim::Fault::Silence, 1000000) == Told::Unknown &&
                m_unit->CurrentMedium()->codes == changed.codes;
    }
    ASSERT_TRUE(noted);
    std::filesystem::remove(log);
    m_clock = [] { return opstest::LocalTime(2026, 3, 3, 10, 0, 0); };
    m_unit->Stop();
    StartUnit({}, 0.2);
    m_unit->PresentMedium(UserKey());
    ASSERT_EQ(UpdatePin(101, 102, 201, 202), Told::Done) << m_told;
    EXPECT_EQ(m_told.find(m_messages.Format(876, "02/03/26 10:00:00")), std::string::npos) << m_told;
    InDoubtRecords kept(m_folder.File("Data/InDoubt.txt"));
    ASSERT_EQ(kept.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_EQ(kept.Records().size(), 1u) << "the earlier change counted on the copy";
    EXPECT_EQ(LineCount(log), 1u);
}
