// Every operation that writes a key or card, with the medium on the unit swapped just before one of
// its requests: taken off and another put on in its place, as an operator swaps media mid-write.
// The medium put on is either a look-alike (a copy of the key as the operation found it; a card
// holding the same, of another serial number, as every card has its own) or another medium (a key
// holding another credit, another master, an audit key of another audit, a blank key differing in a
// byte the programming reads and leaves, a card of another serial number holding another credit or
// other data).
//
// An operation writes only the medium it read. Another medium found before anything was written:
// nothing is written to either; put on just before the first write, the operation says that
// another medium is on the unit (telling the first medium not known where the unit refused that
// write: a unit may do a write and then refuse it, and it answers alike a write refused because the
// medium had left it). Found once part of the change was written: the first medium is
// not known, noted, and the other is left untouched. So a write never reaches both media (but for
// a write a medium takes when put on just before it, after the last look: a card's sector opened
// again after the look at its serial number, an audit key, which takes writes without a code; the
// run then says what that medium may hold, a card's part noted under its serial number, and the
// outcome is not told done); told
// done, one medium holds the whole change and the other none of it, logged and counted once with
// that medium's own line; told failed, neither holds any of it; told unknown, one note names the
// change read, neither medium is counted, and something was written before the swap or changed
// after it. A key identical to the one read cannot be told from it: the operation may write it, and
// then that key holds the whole change and is counted, the other holding none of it.
//
// Each case is then read as its holders would read the media: the medium left untouched first,
// its holder answering No when asked whether it is the noted medium (nothing moves), then the
// noted one settled as the fault matrix settles it (FaultMatrixBase::CheckReading). Where nothing
// is noted, each medium's reading tells nothing and moves nothing.
//
// Every request number of the clean run has its swap, both ways: some 1 200 cases, under a minute
// on two cores.
#include "FaultMatrix.h"
#include "kestrix/operations/ReadBackTexts.h"

#include "kestrix/operations/ReadBackTexts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace faultmatrix;

namespace {

// What is put on the unit once the medium was taken off: a look-alike, another medium, or the
// medium taken off, as it was then.
enum class Swap { LookAlike, Other, Same };

// The requests for which the unit stays empty between the medium taken off and the one put on.
const int kGaps[] = {0, 1, 3};

// The swaps no look at the medium can see, each with why: the medium taken off just before the
// step named (StepNames), and the one put on at once (or after any gap, where the entry says so), is
// not checked (SWAP_MATRIX_UNSEEABLE=1 checks it too); every other case of these operations is.
// One entry a line.
enum Gaps { AtOnce, AnyGap };
struct Unseeable {
    Op op;
    Swap swap;
    const char* step;
    Gaps gaps;
};
const Unseeable kNoCheckCanSee[] = {
    // A copy of a master that already carries programming marks, put on just before the write that
    // puts its marks back after the code write: the copy refuses that write as a unit refuses a
    // write it did, and holds all the program can read of the master written (which differs only in
    // its marks, cleared by the write before). The master taken off before that write, which the
    // empty unit refuses, and the copy put on after: the same refusal, then the same copy.
    {Op::ChangeMasterPin, Swap::LookAlike, "D3 0x1C #2", AnyGap},
};

// Cases that fail until a mend in another part of the program lands, each with the part; its
// helper removes the entries with the mend. Not checked meanwhile (SWAP_MATRIX_UNSEEABLE=1 checks
// them too), counted apart in the test's line. One entry a line: the operation, what is put on,
// after how many requests (-1: any), the step before which the medium is taken off ("": any).
struct AwaitingMend {
    Op op;
    Swap swap;
    int gap;
    const char* step;
};
const std::vector<AwaitingMend> kAwaitingMend = {};

bool AwaitsMend(Op op, Swap swap, int gap, const std::string& step) {
    return !std::getenv("SWAP_MATRIX_UNSEEABLE") &&
           std::any_of(std::begin(kAwaitingMend), std::end(kAwaitingMend), [&](const AwaitingMend& a) {
               return a.op == op && a.swap == swap && (a.gap < 0 || a.gap == gap) &&
                      (*a.step == '\0' || step == a.step);
           });
}

bool NoCheckCanSee(Op op, Swap swap, int gap, const std::string& step) {
    return !std::getenv("SWAP_MATRIX_UNSEEABLE") &&
           std::any_of(std::begin(kNoCheckCanSee), std::end(kNoCheckCanSee), [&](const Unseeable& u) {
               return u.op == op && u.swap == swap && step == u.step && (gap == 0 || u.gaps == AnyGap);
           });
}

std::string SwapName(Swap swap) {
    return swap == Swap::LookAlike ? "LookAlike" : swap == Swap::Other ? "Another" : "Same";
}

std::vector<Op> SwapOps() {
    std::vector<Op> ops = AllOps();
    ops.push_back(Op::UsedKey);
    return ops;
}

// The name of a request, as its step is known in any run of the operation: its command, what it
// works on (an address, a card's sector) and its place among the requests of that command and
// target, e.g. "DE sector 5 #2" (the second login to sector 5).
class StepNames {
public:
    std::string Name(const uint8_t* payload, size_t length) {
        std::ostringstream name;
        const uint8_t code = length > 1 ? payload[1] : 0;
        name << std::uppercase << std::hex << static_cast<int>(code) << std::dec;
        if ((code == 0xD2 || code == 0xD3 || code == 0xD4 || code == 0xD5) && length >= 6)
            name << " 0x" << std::hex
                 << (uint32_t{payload[2]} << 24 | uint32_t{payload[3]} << 16 | uint32_t{payload[4]} << 8 |
                     payload[5])
                 << std::dec;
        else if ((code == 0xDE || code == 0xDD) && length >= 3)
            name << " sector " << payload[2] / 4;
        const std::string step = name.str();
        return step + " #" + std::to_string(++m_seen[step]);
    }

private:
    std::map<std::string, int> m_seen;
};

// The medium on the unit, just before it serves its `nth` request from now on, taken off; the
// unit then holds none for `gap` requests, which it refuses, and `next` is put on just before the
// one after (the operator's hand, slower than the program). With it, the media the operator had
// taken off by then (its place in the run) and the step before which `next` was put on. A run that
// ends while the unit is empty leaves `next` to be put on once it has ended (`PutOnIfPending`).
class Swapper {
public:
    Swapper(progsim::ProgrammerUnit& unit, int nth, int gap, std::optional<progsim::Medium> next,
            const std::atomic<int>& done)
        : m_state(std::make_shared<State>()) {
        m_state->next = next;
        for (int code = 0; code < 256; ++code) {
            auto serve = unit.GetCommandHandler(static_cast<uint8_t>(code));
            if (!serve)
                continue;
            unit.SetCommandHandler(static_cast<uint8_t>(code), [state = m_state, serve, nth, gap, &done](
                                                                   progsim::ProgrammerUnit& u,
                                                                   const uint8_t* payload, size_t length) {
                const int served = ++state->served;
                const std::lock_guard lock(state->mutex);
                const std::string step = state->names.Name(payload, length);
                // A look at the medium put on: a code presented, a read, a login.
                const uint8_t code = length > 1 ? payload[1] : 0;
                if (state->inSlot && (code == 0xD1 || code == 0xD2 || code == 0xD4 || code == 0xDE))
                    state->seen = true;
                if (served == nth) {
                    state->taken = u.RemoveMedium();
                    state->slot = done.load();
                    state->step = step;
                }
                // Not once the operator, asked for the next medium,
                // has put it on.
                if (served == nth + gap && state->taken && !state->putOn) {
                    state->putOn = true;
                    if (done.load() == state->slot) {
                        u.PresentMedium(state->next ? *state->next : *state->taken);
                        state->inSlot = true;
                    }
                }
                return serve(u, payload, length);
            });
        }
    }
    // `next` put on a unit left empty by the run's end.
    void PutOnIfPending(progsim::ProgrammerUnit& unit, int done) {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->taken && !m_state->putOn && done == m_state->slot) {
            unit.PresentMedium(m_state->next ? *m_state->next : *m_state->taken);
            m_state->putOn = m_state->inSlot = true;
        }
    }
    // Whether the run looked at the medium put on (else it saw an empty unit last).
    bool Seen() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->seen;
    }
    // The medium taken off while none is put on in its place.
    std::optional<progsim::Medium> Off() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->inSlot ? std::nullopt : m_state->taken;
    }
    // Whether the medium was put on in the place of the one taken off (else the operator had moved
    // on to the next medium of the run by then).
    bool InSlot() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->inSlot;
    }
    std::optional<std::pair<progsim::Medium, size_t>> Taken() const {
        const std::lock_guard lock(m_state->mutex);
        if (!m_state->taken)
            return std::nullopt;
        return std::pair{*m_state->taken, static_cast<size_t>(m_state->slot)};
    }
    // The step before which the medium was taken off.
    std::string Step() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->step;
    }

private:
    struct State {
        std::mutex mutex;
        std::atomic<int> served{0};
        std::optional<progsim::Medium> next; // none: the medium taken off, put back as it was
        StepNames names;
        std::optional<progsim::Medium> taken;
        bool putOn = false, inSlot = false, seen = false;
        int slot = 0;
        std::string step;
    };
    std::shared_ptr<State> m_state;
};

// The unit's commands that write a medium: memory, credit records, codes, a card's trailers.
bool IsWriteCommand(uint8_t code) {
    return code == 0xD3 || code == 0xD5 || code == 0xD9 || code == 0xDD;
}

// The requests of a run: whether each writes, the media taken off before it, and the operation
// that sent it (a reading comes before the write that goes on from it).
class Recorder {
public:
    struct Request {
        int slot = 0;
        int transfer = 0;
        bool writes = false;
        std::string step;
    };
    Recorder(progsim::ProgrammerUnit& unit, const std::atomic<int>& done, const std::atomic<int>& transfers)
        : m_state(std::make_shared<State>()) {
        for (int code = 0; code < 256; ++code) {
            auto serve = unit.GetCommandHandler(static_cast<uint8_t>(code));
            if (!serve)
                continue;
            const bool writes = IsWriteCommand(static_cast<uint8_t>(code));
            unit.SetCommandHandler(static_cast<uint8_t>(code),
                                   [state = m_state, serve, &done, &transfers, writes](
                                       progsim::ProgrammerUnit& u, const uint8_t* payload, size_t length) {
                                       {
                                           const std::lock_guard lock(state->mutex);
                                           state->requests.push_back({done.load(), transfers.load(), writes,
                                                                      state->names.Name(payload, length)});
                                       }
                                       return serve(u, payload, length);
                                   });
        }
    }
    // By request, from the first.
    std::vector<Request> Requests() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->requests;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Request> requests;
        StepNames names;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

class SwapMatrix : public FaultMatrixBase, public ::testing::WithParamInterface<std::tuple<Op, Swap, int>> {
protected:
    void SetUp() override {
        FaultMatrixBase::SetUp();
        // A swap is no silence: the runs wait as the readings do.
        m_timeScale = m_steadyTimeScale;
        // The unit stopped as the operation ends, so that a swap before the last request, whose
        // answer the operation does not wait for, is made (or not) before the media are looked at.
        m_afterPerform = [](progsim::ProgrammerUnit& unit) { unit.Stop(); };
    }

    // A medium as the one the operation works on was before it: a copy of a key, a card holding the
    // same (of another serial number, as every card has its own).
    progsim::Medium LookAlike(Op op) const {
        progsim::Medium medium = m_initial.front();
        if (IsCard(op))
            progsim::SetCardSerial(medium, progsim::NextCardSerial());
        return medium;
    }

    // Another medium put on in place of the one the operation works on.
    progsim::Medium Other(Op op) {
        switch (op) {
        case Op::Key:
        case Op::TwoKeys:
        case Op::Robot: {
            // A blank key holding another value in a byte the programming reads and leaves as it is
            // (its layout lies from 0x1C to 0x62). A key differing only in bytes no operation reads
            // cannot be told from the key read: to the program it is a look-alike.
            progsim::Medium key = m_initial.front();
            for (size_t at = 0x62; at-- > 0x1C;)
                if (m_clean.media.front().memory[at] == key.memory[at]) {
                    key.memory[at] ^= 0x5A;
                    m_otherByte = at;
                    break;
                }
            return key;
        }
        case Op::KeyAdd:
        case Op::KeySet:
        case Op::KeySubtract:
        case Op::UsedKey:
            return ProgrammedKey(kOtherCredit, KeyCodes(op), KeyPassword(op));
        case Op::UpdatePin:
            return ProgrammedKey(kOtherCredit,
                                 {{0, 0, 0}, kMaster.oldPin1, kMaster.oldPin2, 0x3333, 0x4444, false}, 0);
        case Op::ChangeMasterPin:
        case Op::ChangeMasterPinPlain: {
            // Another master: its own PINs.
            progsim::MasterPins pins = kMaster;
            pins.pin1 = 0x1313;
            pins.pin2 = 0x2424;
            std::optional<progsim::Medium> master = progsim::MakeMasterKey(
                opstest::kData, opstest::kData + "/KeyDesc/IdKey.txt", m_installation.cipherKey, pins);
            EXPECT_TRUE(master.has_value());
            if (!master)
                return {};
            if (op == Op::ChangeMasterPin)
                SetProgrammingMarks(*master);
            return *master;
        }
        case Op::AuditKey: {
            // Another audit, of the same length.
            progsim::Medium key = m_initial.front();
            const progsim::Medium other = AuditKeyReadOnce(4, 9, "DXS*1\r\nID1*7\r\n");
            EXPECT_NE(other.memory, key.memory);
            return other;
        }
        case Op::CardAdd:
        case Op::CardSet:
        case Op::CardSubtract: {
            // Another serial number and another credit.
            progsim::Medium card = op == Op::CardSubtract ? TemplateCard() : CardWithCredit();
            progsim::SetCardSerial(card, progsim::NextCardSerial());
            return card;
        }
        case Op::CardFormat:
        case Op::TableWrite:
        case Op::AddApplication: {
            // Another serial number, and other data in a sector the operation leaves as it is.
            progsim::Medium card = LookAlike(op);
            for (size_t at = card.memory.size(); at-- > 64;)
                if (at % 64 < 48 && m_clean.media.front().memory[at] == card.memory[at]) {
                    card.memory[at] ^= 0x5A;
                    m_otherByte = at;
                    break;
                }
            return card;
        }
        }
        return {};
    }

    // The clean run, the other medium's clean run, and the request each medium is first written at.
    void Prepare(Op op, Swap swap) {
        Recorder* recorder = nullptr;
        std::unique_ptr<Recorder> owned;
        m_beforePerform = [&](progsim::ProgrammerUnit& unit) {
            owned = std::make_unique<Recorder>(unit, m_mediaDone, m_transfers);
            recorder = owned.get();
        };
        RunClean(op);
        m_beforePerform = nullptr;
        if (::testing::Test::HasFatalFailure())
            return;
        // The requests that write, and the first that the writing operation sends each medium (a
        // reading before it writes marks of its own).
        const auto requests = recorder ? recorder->Requests() : std::vector<Recorder::Request>{};
        const int writing = requests.empty() ? 0 : requests.back().transfer;
        m_firstWrite.assign(m_initial.size(), 0);
        m_writes.assign(requests.size() + 1, false);
        for (size_t k = 0; k < requests.size(); ++k) {
            const Recorder::Request& r = requests[k];
            m_writes[k + 1] = r.writes;
            if (r.writes && r.transfer == writing && static_cast<size_t>(r.slot) < m_initial.size() &&
                m_firstWrite[r.slot] == 0)
                m_firstWrite[r.slot] = static_cast<int>(k + 1);
        }
        for (size_t k = 0; k < requests.size(); ++k)
            m_steps.push_back(requests[k].step);
        m_in = swap == Swap::Other ? Other(op) : LookAlike(op);
        m_otherHasClean = true;
        if (swap == Swap::Other || (IsCard(op) && swap == Swap::LookAlike)) {
            if (IsMasterPinChange(op))
                m_otherAsRead = MasterAsRead(op, m_in);
            // The operation run on the other medium alone. A credit whose window read another
            // credit refuses it: that medium is never the operation's to change.
            m_mediaGiven = std::vector<progsim::Medium>(m_initial.size(), m_in);
            m_otherClean = Run(op, {});
            m_mediaGiven.reset();
            m_otherHasClean = m_otherClean.told == Told::Done;
            if (!m_otherHasClean)
                ASSERT_GE(CreditOperation(op), 0) << m_otherClean.text;
            else
                ASSERT_EQ(m_otherClean.log.size(), m_initial.size());
            for (size_t t = 0; t < m_otherPerMedium.size(); ++t)
                m_otherPerMedium[t] =
                    (m_otherClean.totals[t] - m_base.totals[t]) / static_cast<int32_t>(m_initial.size());
            if (!m_otherHasClean)
                m_otherClean.media = m_initial;
        } else {
            m_otherClean = m_clean;
            m_otherPerMedium = m_perMedium;
            m_otherAsRead = m_masterAsRead;
        }
        m_reference = m_otherClean.media.front();
    }

    // What a medium holds of the change: the whole card for the change, the application's sectors
    // for its line (a table write counts its application once the card holds it whole).
    Held HeldOf(Op op, const progsim::Medium& medium, const progsim::Medium& clean,
                const progsim::Medium& before, const std::optional<progsim::Medium>& read,
                bool applicationOnly = false) const {
        if (&before == &m_in && !m_otherHasClean) // no change of it is the operation's: any is part
            return Compare(medium, before, before, read ? &*read : nullptr) == Held::Whole ? Held::None
                                                                                           : Held::Part;
        if (applicationOnly && (op == Op::TableWrite || op == Op::AddApplication))
            return CompareSectors(medium, clean, before,
                                  [&](int sector) { return m_applicationSectors.count(sector) > 0; });
        return Compare(medium, clean, before, read ? &*read : nullptr);
    }

    // The text that another medium is on the unit, from the message table: empty where it has none.
    std::string AnotherMediumText(bool card) const {
        for (int id = 992; id < 1020; ++id) {
            std::string text = Text(id);
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            if (text.find(card ? "another card" : "another key") != std::string::npos &&
                text.find("nothing was written") != std::string::npos)
                return Text(id);
        }
        return {};
    }

    void CheckSwap(Op op, Swap swap, int gap, int at);

    // A medium put on just before a write, after the last look at the medium, takes that write
    // (a card's sector opened again after the look at its serial number, an audit key's block):
    // found at the next look, the run says what the medium put on may hold. A card's part of an
    // application is noted under its serial number; an audit key's block, or a card's sector
    // cleared, is told in the box.
    bool SaysWhatOtherMayHold(Op op, const Outcome& o, const progsim::Medium& put) const {
        const auto says = [&](int message) {
            const std::string text = Text(message);
            const std::string first = text.substr(0, text.find('%'));
            return !first.empty() && o.text.find(first) != std::string::npos;
        };
        if (!IsCard(op))
            return says(kKeyMayHoldHeaderMsg) || says(kKeyMayHoldClockMsg);
        const std::string serial = InDoubtRecords::SerialText(progsim::CardSerial(put));
        if (o.text.find(serial) == std::string::npos)
            return false;
        return NoteUnder(o, put) ? says(kCardMayHoldNotedMsg) : says(kCardMayHaveSectorClearedMsg);
    }
    const InDoubtRecords::Record* NoteUnder(const Outcome& o, const progsim::Medium& card) const {
        const uint32_t serial = progsim::CardSerial(card);
        const auto it = std::find_if(o.notes.begin(), o.notes.end(),
                                     [&](const InDoubtRecords::Record& n) { return n.serial == serial; });
        return it == o.notes.end() ? nullptr : &*it;
    }

    // The note under the card put on names the run's change, without the write's mark (the card
    // never holds it whole from that write alone), and the card's holder settles it by reading the
    // card: counted when the card holds the application whole, dropped when none of it, else kept,
    // as it is by a card that does not open to the application (then dropped by hand, as in the
    // totals window). It then leaves the run's outcome, so that the rest of the case holds the
    // card read to its own note.
    void SettleNoteUnderPut(Op op, Outcome& o, const progsim::Medium& put, size_t s, Held appPut,
                            const Expect& expect) {
        const InDoubtRecords::Record note = *NoteUnder(o, put);
        const auto [type, userCode, kind, amount] = m_clean.logged.at(s);
        expect(note.state == InDoubtRecords::State::Unknown && note.type == type &&
                   note.userCode == userCode && note.kind == kind && note.amount == amount && !note.mark,
               "the note under the card put on does not name the change, or carries its mark");
        std::vector<InDoubtRecords::Record> rest;
        for (const InDoubtRecords::Record& n : o.notes)
            if (n.number != note.number)
                rest.push_back(n);
        AnswerAsHolder(op, appPut);
        const Reading r = ReadAsTold(op, put);
        m_host.answerFor = nullptr;
        const bool told =
            std::any_of(r.boxes.begin(), r.boxes.end(), [&](const std::string& b) { return AboutANote(b); });
        expect(told == r.opened, r.opened ? "the card put on, read, was not told or asked of its note"
                                          : "the card put on, which does not open, was told of a note");
        if (appPut == Held::Part || !r.opened) {
            expect(r.log == o.log && r.totals == o.totals && r.notes == o.notes,
                   "the card put on holding part of the change counted or dropped its note");
            InDoubtRecords records(InDoubtRecords::PathBeside(m_folder.File("Data/Report.txt")));
            EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
            expect(records.DropByHand(note.number, "01/01/26 00:00:00"),
                   "the note could not be dropped by hand");
        } else {
            const bool counted = appPut == Held::Whole;
            expect(r.notes == rest && r.log.size() == o.log.size() + (counted ? 1 : 0),
                   "the card put on settled its note otherwise than it holds the change");
            o.log = r.log;
            o.totals = r.totals;
        }
        o.notes = std::move(rest);
    }

    static constexpr int32_t kOtherCredit = 900;
    progsim::Medium m_in;        // the medium put on
    progsim::Medium m_reference; // what it holds once a clean run has changed it
    std::optional<progsim::Medium> m_otherAsRead;
    Outcome m_otherClean;
    Totals m_otherPerMedium{};
    std::vector<int> m_firstWrite;    // by medium, the first request that writes it (1 on)
    std::vector<bool> m_writes;       // by request (1 on), whether it writes, in a clean run
    std::vector<std::string> m_steps; // by request (from 0), its step's name, in a clean run
    size_t m_otherByte = 0;
    bool m_otherHasClean = true; // the operation can be run on the medium put on alone
    Spoil m_spoil;               // how the unit spoils each run besides the swap (none by default)
    // The last case checked: what it was told, and what the medium taken off holds of the change.
    std::optional<std::pair<Told, Held>> m_lastCase;
    int m_notReached = 0, m_toldAnother = 0, m_unseeable = 0, m_awaitingMend = 0;
};

void SwapMatrix::CheckSwap(Op op, Swap swap, int gap, int at) {
    const char* const put_on[] = {"a look-alike", "another medium", "the same medium"};
    const std::string name = "taken off before request " + std::to_string(at) + ", " +
                             put_on[static_cast<int>(swap)] + " put on " + std::to_string(gap) +
                             " requests later";
    m_case = OpName(op) + " | " + name;
    SCOPED_TRACE(m_case);
    std::unique_ptr<Swapper> swapper;
    m_beforePerform = [&](progsim::ProgrammerUnit& unit) {
        swapper = std::make_unique<Swapper>(
            unit, at, gap, swap == Swap::Same ? std::nullopt : std::optional(m_in), m_mediaDone);
    };
    m_afterPerform = [&](progsim::ProgrammerUnit& unit) {
        unit.Stop();
        if (swapper)
            swapper->PutOnIfPending(unit, m_mediaDone.load());
    };
    m_takenOff = [&]() -> std::optional<progsim::Medium> { return swapper ? swapper->Off() : std::nullopt; };
    Outcome o = Run(op, m_spoil);
    m_takenOff = nullptr;
    m_beforePerform = nullptr;
    m_afterPerform = [](progsim::ProgrammerUnit& unit) { unit.Stop(); };
    const std::optional<std::pair<progsim::Medium, size_t>> taken = swapper ? swapper->Taken() : std::nullopt;
    if (!taken) {
        ++m_notReached; // the run ended before the request
        return;
    }
    if (NoCheckCanSee(op, swap, gap, swapper->Step())) {
        ++m_unseeable;
        return;
    }
    if (AwaitsMend(op, swap, gap, swapper->Step())) {
        ++m_awaitingMend;
        return;
    }
    ASSERT_EQ(o.media.size(), m_initial.size());
    // The medium put back is the one taken off, and one the operator moved on from was put on in
    // no one's place: only the one at the end of its place in the run is there.
    const bool same = swap == Swap::Same || !swapper->InSlot();
    // The medium put back is the one taken off: only the one at the end of the run is there.
    const size_t s = taken->second;
    ASSERT_LT(s, m_initial.size());
    const progsim::Medium& first = same ? m_initial[s] : taken->first;
    const progsim::Medium& put = o.media[s];
    // A medium the operation can tell from the one it read: another one, or a card (its serial).
    const bool distinct = !same && (swap == Swap::Other || (IsCard(op) && swap == Swap::LookAlike));
    // The media the run worked on, as they end: the one taken off, and the one put on in its slot.
    const Held heldFirst =
        same ? Held::None : HeldOf(op, first, m_clean.media[s], m_initial[s], m_masterAsRead);
    const Held heldPut = same ? HeldOf(op, put, m_clean.media[s], m_initial[s], m_masterAsRead)
                              : HeldOf(op, put, m_otherClean.media[s], m_in, m_otherAsRead);
    const Held appFirst =
        same ? Held::None : HeldOf(op, first, m_clean.media[s], m_initial[s], m_masterAsRead, true);
    const Held appPut = same ? HeldOf(op, put, m_clean.media[s], m_initial[s], m_masterAsRead, true)
                             : HeldOf(op, put, m_otherClean.media[s], m_in, m_otherAsRead, true);
    std::vector<Held> held; // the other media of the run
    for (size_t i = 0; i < o.media.size(); ++i)
        held.push_back(i == s ? Held::None
                              : HeldOf(op, o.media[i], m_clean.media[i], m_initial[i], m_masterAsRead));
    m_lastCase = {o.told, heldFirst};
    const auto show = [](Held h) { return h == Held::Whole ? "whole" : h == Held::None ? "none" : "part"; };
    const std::string anotherText = AnotherMediumText(IsCard(op));
    const bool toldAnother = !anotherText.empty() && o.text.find(anotherText) != std::string::npos;
    // The box says another medium was put on in place of the one being written.
    const bool saysPutOn =
        o.text.find(Text(IsCard(op) ? kAnotherCardPutOnMsg : kAnotherKeyPutOnMsg)) != std::string::npos;
    m_toldAnother += toldAnother;
    const size_t counted = o.log.size();
    const std::string told = o.told == Told::Done ? "done" : o.told == Told::Failed ? "failed" : "unknown";
    std::ostringstream summary;
    summary << "medium " << s << ", told " << told << (toldAnother ? " (another on the unit)" : "")
            << ", taken off " << show(heldFirst) << ", put on " << show(heldPut)
            << (heldPut == Held::Part ? "(" + Differences(put, m_in) + ")" : "") << ", logged " << counted
            << ", noted " << o.notes.size() << ", totals " << Show(o.totals);
    SCOPED_TRACE(summary.str());
    std::string broken;
    const Expect expect = [&](bool condition, const char* what) {
        if (!condition) {
            if (broken.find(what) == std::string::npos)
                broken += std::string(what) + "; ";
            ADD_FAILURE() << what;
        }
    };

    // One medium changed at most, whatever was told, but where a medium put on just before a write
    // took it after the last look (a card's sector opened again after the look at its serial
    // number, an audit key, which takes writes without a code): the run then says what the medium
    // put on may hold (a card's part noted under its serial number), and never tells it done. A
    // medium put on that holds part of the change is never told "nothing more was written to it".
    const bool otherTold = SaysWhatOtherMayHold(op, o, put);
    if (otherTold)
        expect(o.told != Told::Done, "told done, a write on both media");
    else
        expect(heldFirst == Held::None || heldPut == Held::None, "a write reached both media");
    if (distinct && (op == Op::TableWrite || op == Op::AddApplication || op == Op::AuditKey) &&
        o.told == Told::Unknown && heldPut != Held::None)
        expect(otherTold, "the medium put on holds part of the change, the box does not say so");
    // The log and the totals: the run's media in turn, the swapped one's line its own.
    const bool putCounted = appPut == Held::Whole && appFirst != Held::Whole;
    std::vector<std::string> lines = m_clean.log;
    std::vector<Totals> moves(m_initial.size(), m_perMedium);
    if (putCounted && distinct) {
        lines[s] = m_otherClean.log.at(s);
        moves[s] = m_otherPerMedium;
    }
    expect(counted <= lines.size(), "more lines logged than a clean run");
    const size_t n = std::min(counted, lines.size());
    expect(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(n)) == o.log,
           "log lines differ from the media's");
    expect(o.logged.size() == counted, "the totals window told another count than the log holds");
    Totals expected = m_base.totals;
    for (size_t i = 0; i < n; ++i)
        for (size_t t = 0; t < expected.size(); ++t)
            expected[t] += moves[i][t];
    expect(o.totals == expected, "totals differ from the media counted");
    for (size_t i = 0; i < n; ++i)
        if (i != s)
            expect(held[i] == Held::Whole, "a medium counted without its whole change");
    if (s < n)
        expect((appFirst == Held::Whole && heldPut == Held::None) ||
                   (appPut == Held::Whole && heldFirst == Held::None),
               "counted, and not one medium holding the whole change with the other untouched");
    if (o.takenGood)
        expect(*o.takenGood == (counted == 1), "the robot sorted the key against its count");

    // A table write counts its application once the card holds it whole, whatever the rest of the
    // table does afterwards: the rest of the card that holds it (the medium read, put back, or
    // either of the two cards), against what that card held before and what the run leaves.
    const bool applicationCounted = op == Op::TableWrite && counted == s + 1;
    const auto rest = [&]() {
        const bool onFirst = !same && appFirst == Held::Whole;
        const bool read = same || onFirst;
        return CompareSectors(onFirst ? first : put, read ? m_clean.media[s] : m_otherClean.media[s],
                              read ? m_initial[s] : m_in,
                              [&](int sector) { return m_applicationSectors.count(sector) == 0; });
    };
    switch (o.told) {
    case Told::Done:
        expect(counted == m_initial.size(), "told done, not counted once per medium");
        for (size_t i = 0; i < held.size(); ++i)
            if (i != s)
                expect(held[i] == Held::Whole, "told done without the whole change on the medium");
        expect((heldFirst == Held::Whole && heldPut == Held::None) ||
                   (heldPut == Held::Whole && heldFirst == Held::None),
               "told done, and not one medium holding the whole change with the other untouched");
        break;
    case Told::Failed:
        for (size_t i = counted; i < held.size(); ++i)
            if (i != s)
                expect(held[i] == Held::None, "told failed with the change (or part of it) on the medium");
        if (s >= counted)
            expect(heldFirst == Held::None && heldPut == Held::None,
                   "told failed with the change (or part of it) on a medium");
        else // a table write's application counted, the rest of the card not written
            expect(rest() == Held::None, "told failed with the change (or part of it) on a medium");
        break;
    case Told::Unknown:
        expect(counted < m_initial.size() || applicationCounted, "told unknown, yet every medium counted");
        expect(counted == s || applicationCounted, "told unknown of a medium the swap did not touch");
        // A table write's application counted: the rest of the card is what is not known.
        if (applicationCounted)
            expect(rest() == Held::Part, "told unknown, the rest of the card whole or untouched");
        // Nothing written before the swap, and nothing changed after: the operation can know it,
        // but where the medium was taken off just before the first write. The unit refuses that
        // write, to an empty unit or a medium not opened, as it refuses one it did on the medium
        // read and the operator took that medium off just after: the program cannot tell the two
        // apart, and tells the medium read not known, saying another medium is on the unit.
        if (s < m_firstWrite.size() && at < m_firstWrite[s])
            expect(heldFirst != Held::None || heldPut != Held::None,
                   "told unknown with neither medium changed");
        if (s < m_firstWrite.size() && at == m_firstWrite[s])
            expect(heldFirst != Held::None || heldPut != Held::None || saysPutOn,
                   "told unknown with neither medium changed, and no word of another medium");
        for (size_t i = counted + 1; i < held.size(); ++i)
            expect(held[i] == Held::None, "a medium after the one unknown was changed");
        // The user code the medium may hold is not given back.
        expect(UserCodeAsFarAs(o, applicationCounted ? counted : counted + 1),
               "told unknown, the user code given back");
        break;
    }
    if (toldAnother)
        expect(o.told == Told::Failed && heldFirst == Held::None && heldPut == Held::None,
               "told another medium is on the unit, yet a medium changed");
    // The medium read, put back: never told another.
    if (same)
        expect(!toldAnother &&
                   o.text.find(Text(kestrix::operations::kAnotherKeyPutOnMsg)) == std::string::npos &&
                   o.text.find(Text(kestrix::operations::kAnotherCardPutOnMsg)) == std::string::npos,
               "the medium read put back, told another medium is on the unit");
    // A medium it can tell apart put on once part of the change was written: not known, and the
    // box says another medium is on the unit, which holds nothing of the change.
    if (distinct && o.told == Told::Unknown && heldPut == Held::None && swapper->Seen())
        expect(o.text.find(Text(IsCard(op) ? kAnotherCardPutOnMsg : kAnotherKeyPutOnMsg)) !=
                   std::string::npos,
               "another medium on the unit, the outcome told not known without saying so");
    // A medium it can tell apart put on just before the first write goes out: never done; neither
    // written, told that another medium is on the unit: failed, or not known where the write the
    // unit refused could have been done on the medium read (see above). (A medium that takes
    // writes without a code, as an audit key, may take that write: it is then not done.)
    if (distinct && s < m_firstWrite.size() && at == m_firstWrite[s]) {
        expect(o.told != Told::Done, "told done, another medium put on before the first write");
        if (heldFirst == Held::None && heldPut == Held::None)
            expect((o.told == Told::Failed && toldAnother) || (o.told == Told::Unknown && saysPutOn),
                   "another medium on the unit before the first write, not told so");
    }

    // A card put on noted apart: its holder settles its note first.
    const bool notedApart = otherTold && IsCard(op) && NoteUnder(o, put);
    if (notedApart)
        SettleNoteUnderPut(op, o, put, s, appPut, expect);

    // The note: the one of the medium told unknown, alone.
    const InDoubtRecords::Record* note = nullptr;
    if (o.told == Told::Unknown && counted < o.media.size()) {
        expect(o.notes.size() == 1 || !o.changeBegun, "not one note for the medium told unknown");
        if (o.notes.size() == 1)
            note = &o.notes[0];
    } else {
        expect(o.notes.empty(), "a note left where no outcome is unknown");
    }
    // The change the note names is the one the run read: the medium taken off's, or the look-alike's.
    // A card put on that the run told apart holds no note of the card read.
    const bool putNoted = heldPut != Held::None && !(otherTold && IsCard(op));
    const bool noteOfPut = putNoted && distinct;
    const bool twoMedia = !same;
    if (note && !noteOfPut)
        CheckNote(op, *note, s, expect);

    // The readings, each medium's holder answering.
    const progsim::Medium& noted = putNoted ? put : first;
    const progsim::Medium& other = putNoted ? first : put;
    const Held heldNoted = putNoted ? appPut : appFirst;
    const std::string whether = WhetherQuestion(op);
    if (note && twoMedia) {
        // The medium left untouched, its holder saying it is not the noted one: nothing moves.
        m_host.answerFor = [this, op](const std::string& text) {
            return AsksWhether(op, text) ? IDNO : IDCANCEL;
        };
        const Reading untouched = ReadAsTold(op, other);
        m_host.answerFor = nullptr;
        for (const std::string& box : untouched.boxes)
            expect(WithoutPlaceInTheRun(box).rfind(DropQuestion(), 0) != 0,
                   "the medium left untouched, answered No, was asked to confirm a drop");
        if (KnownBySerial(op))
            for (const std::string& box : untouched.boxes)
                expect(!AboutANote(box), "a card of another serial number was told or asked of the note");
        expect(untouched.log == o.log && untouched.totals == o.totals && untouched.notes == o.notes,
               "the medium left untouched, answered No, counted or dropped the change");
    }
    if (note && !noteOfPut) {
        // The noted medium settled as the fault matrix settles it.
        Outcome settled = o;
        settled.media[s] = noted;
        AnswerAsHolder(op, heldNoted);
        const Settler settler = SettlerFor(op, m_unknown);
        m_case += std::string(" | settled through ") + kSettlerNames[static_cast<int>(settler)];
        const Reading reading = SettleThrough(op, noted, settler);
        ++m_settledThrough[static_cast<int>(settler)];
        m_settlerWrote += reading.own.has_value();
        m_host.answerFor = nullptr;
        expect(!reading.settlerFailed, "the settling credit or Format failed on a medium that opens");
        if (KnownBySerial(op))
            for (const std::string& box : reading.boxes)
                expect(WithoutPlaceInTheRun(box).rfind(whether, 0) != 0,
                       "a card its serial number proves was asked whether it is the card");
        CheckReading(op, settled, s, heldNoted, note, reading, expect);
    } else if (!note) {
        // Nothing noted: a reading of either medium tells nothing of a change and moves nothing.
        for (const progsim::Medium* medium : {&first, &put}) {
            if (same && medium == &first)
                continue;
            m_host.answerFor = [](const std::string&) { return IDCANCEL; };
            const Reading r = ReadAsTold(op, *medium);
            m_host.answerFor = nullptr;
            for (const std::string& box : r.boxes)
                expect(!AboutANote(box), "a reading told or asked of a change where none is noted");
            expect(r.log == o.log && r.totals == o.totals && r.notes.empty(),
                   "a reading counted or noted where nothing is noted");
        }
    }

    switch (o.told) {
    case Told::Done:
        ++m_done;
        break;
    case Told::Failed:
        ++m_failed;
        break;
    case Told::Unknown:
        ++m_unknown;
        break;
    }
    if (!broken.empty()) {
        ++m_inconsistent;
        std::cout << "inconsistent: " << m_case << " | " << summary.str() << " | " << broken << "| " << o.text
                  << "\n";
    }
}

TEST_P(SwapMatrix, OneMediumWrittenToldAndCounted) {
    const auto [op, swap, gap] = GetParam();
    Prepare(op, swap);
    if (HasFatalFailure())
        return;
    m_initialUserCode = InitialUserCode(op);
    // SWAP_MATRIX_AT=N checks the swap before request N alone.
    const char* only = std::getenv("SWAP_MATRIX_AT");
    for (int at = 1; at <= m_clean.requests; ++at)
        if (!only || std::atoi(only) == at)
            CheckSwap(op, swap, gap, at);
    std::cout << OpName(op) << ", " << SwapName(swap) << ", put on " << gap
              << " requests later: " << m_clean.requests << " requests, first written at";
    for (const int w : m_firstWrite)
        std::cout << " " << w;
    std::cout << " (requests writing:";
    for (size_t k = 0; k < m_writes.size(); ++k)
        if (m_writes[k])
            std::cout << " " << k;
    std::cout << ")";
    std::cout << ", " << m_done << " done, " << m_failed << " failed (" << m_toldAnother
              << " told another medium is on the unit), " << m_unknown << " unknown, " << m_notReached
              << " runs ended before their swap, " << m_inconsistent << " inconsistent, " << m_unseeable
              << " not checked (no look can see them), " << m_awaitingMend
              << " not checked (awaiting a mend)\n";
    if (std::getenv("SWAP_MATRIX_STEPS"))
        for (size_t k = 0; k < m_steps.size(); ++k)
            std::cout << "  request " << k + 1 << ": " << m_steps[k] << "\n";
}

namespace {

// The cases: every operation and medium put on, at once and after the unit was empty for one and
// for three requests (the medium taken off put back only after a while: at once it never left).
std::vector<std::tuple<Op, Swap, int>> SwapCases() {
    std::vector<std::tuple<Op, Swap, int>> cases;
    for (const Op op : SwapOps())
        for (const Swap swap : {Swap::LookAlike, Swap::Other, Swap::Same})
            for (const int gap : kGaps)
                if (swap != Swap::Same || gap > 0)
                    cases.emplace_back(op, swap, gap);
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Op, Swap, int>>& info) {
    const auto [op, swap, gap] = info.param;
    return OpName(op) + "_" + SwapName(swap) + "_After" + std::to_string(gap);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(EverySwapBeforeEachRequest, SwapMatrix, ::testing::ValuesIn(SwapCases()), CaseName);

// The unit does the first write of the medium read and then refuses it; the operator takes that
// medium off before the next request and puts another on, at once or after the unit stood empty.
// The program cannot tell this from a write the unit refused because the medium had already left
// it: the medium read is not known, its note kept, and the box says another medium is on the unit;
// never that nothing was written. But for a write that leaves the medium read as it was (the first
// write of a blank key's programming writes zeros over zeros): nothing was written then, and the box
// says so.
class RefusedThenSwapped : public SwapMatrix {};

TEST_P(RefusedThenSwapped, MediumReadNotKnownWhereTheWriteChangedIt) {
    const auto [op, swap, gap] = GetParam();
    Prepare(op, swap);
    if (HasFatalFailure())
        return;
    m_initialUserCode = InitialUserCode(op);
    ASSERT_FALSE(m_firstWrite.empty());
    const int write = m_firstWrite.front();
    ASSERT_GT(write, 0);
    m_spoil = {progsim::Fault::RefuseAfterWrite, write - 1, 1, std::nullopt};
    CheckSwap(op, swap, gap, write + 1);
    m_spoil = {};
    ASSERT_TRUE(m_lastCase.has_value()) << "the run ended before its swap";
    const auto [told, heldFirst] = *m_lastCase;
    EXPECT_EQ(told == Told::Unknown, heldFirst != Held::None)
        << "told "
        << (told == Told::Unknown  ? "not known"
            : told == Told::Failed ? "failed"
                                   : "done")
        << ", the medium read holding " << (heldFirst == Held::None ? "none" : "part") << " of the change";
    EXPECT_EQ(told == Told::Failed, m_toldAnother == 1);
}

// A programming and a credit of each medium, each way the program finds the other medium: at once
// (the look after the refusal) and after the unit stood empty (the read-back); a blank key's
// programming, whose first write changes nothing.
INSTANTIATE_TEST_SUITE_P(
    FirstWriteDoneRefusedThenSwapped, RefusedThenSwapped,
    ::testing::Values(std::tuple{Op::Key, Swap::Other, 0}, std::tuple{Op::Key, Swap::Other, 3},
                      std::tuple{Op::UpdatePin, Swap::Other, 0}, std::tuple{Op::UpdatePin, Swap::Other, 3},
                      std::tuple{Op::CardFormat, Swap::Other, 0}, std::tuple{Op::CardFormat, Swap::Other, 3},
                      std::tuple{Op::KeyAdd, Swap::Other, 0}, std::tuple{Op::KeyAdd, Swap::Other, 3},
                      std::tuple{Op::CardAdd, Swap::Other, 0}, std::tuple{Op::CardAdd, Swap::Other, 3}),
    CaseName);
