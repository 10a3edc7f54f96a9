// Changes in doubt: what a medium is about to take, noted before its first write and dropped once
// the change is settled; counted (log line and totals) through one path whose every step a start
// can finish; kept when the outcome stays unknown, and settled by its own medium alone, at that
// medium's first contact with an operation, before anything is written to it. The notes are InDoubtRecords,
// in the file beside the operation log. Nothing is counted that its note cannot follow: a medium is not
// written before its note (and the counter its write takes) is on the disk, a change is not counted
// before its note says "being counted" there, and one whose note cannot be written stays on its medium,
// told at once, for a reading once the record can be written.
#include "kestrix/operations/CKvThread.h"

#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/model/NumberFormat.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "platform/core/CheckedFormat.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace kestrix::operations {

namespace {

using MediumKind = InDoubtRecords::MediumKind;
using Record = InDoubtRecords::Record;

// The credit the list holds: the credit variable its mode selects.
std::optional<int32_t> CreditOf(const CMemVarList& list) {
    int mode = 0;
    const CMemVar* credit = CKvConfFile::GetDateModeVar(list, mode, nullptr);
    if (!credit)
        return std::nullopt;
    return credit->GetValue(0);
}

int64_t LengthOf(const std::string& path) {
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

} // namespace

InDoubtRecords& CKvThread::ChangesInDoubt() {
    // The program's records, read at its start and kept in step with the file by every change:
    // nothing to read again (what could not be read of them was told at the start).
    if (m_sharedInDoubt)
        return *m_sharedInDoubt;
    if (!m_inDoubt) {
        // Without an operation log (a worker without settings) the notes stay in memory.
        m_inDoubt = std::make_unique<InDoubtRecords>(
            m_settings.reportPath.empty() ? std::string() : InDoubtRecords::PathBeside(m_settings.reportPath),
            m_files);
        m_inDoubt->Load();
        m_inDoubtProblem =
            m_inDoubt->LoadProblem(m_messages ? InDoubtRecords::LanguageOfMessageFile(m_messages->FileName())
                                              : InDoubtRecords::Language::English);
    }
    return *m_inDoubt;
}

int CKvThread::NoteChange(const MediumChange& change) {
    int id = 0;
    if (const std::string why = NoteChangeOrWhy(change, id); !why.empty())
        SetStatus(StatusError,
                  why + "\n" + Msg(change.card ? kNothingWrittenCardMsg : kNothingWrittenKeyMsg));
    return id;
}

std::string CKvThread::NoteChangeOrWhy(const MediumChange& change, int& id) {
    id = 0;
    // A change of this operation its record could not follow is on a medium that is not written
    // over, nor is another after it.
    if (!m_recordFailure.empty())
        return m_recordFailure;
    // The mark the medium's next credit write takes, on the disk first: the counter goes on to it
    // and stays there whatever becomes of the write, so that a run cut short at any moment (End, a
    // silence, the medium taken off, a kill) never gives it again. One that every value is
    // carried by a kept note cannot be given: nothing is written.
    const uint8_t counter = m_settings.antyCopy;
    const bool given = m_counterGivenTo && std::find(m_openChanges.begin(), m_openChanges.end(),
                                                     *m_counterGivenTo) != m_openChanges.end();
    if (!given && !FreeAntyCopy())
        return Msg(kEveryMarkCarriedMsg);
    m_settings.antyCopy = NextAntyCopy();
    if (!m_settings.reportPath.empty()) {
        const std::string failure = SaveTotalsNow();
        if (!failure.empty()) {
            m_settings.antyCopy = counter;
            m_saveFailureTold = failure;
            return failure + "\n" + Msg(kCounterNotSavedMsg);
        }
        m_counterSaved = m_settings.antyCopy;
    }
    m_counterGivenTo.reset();
    Record record;
    record.state = InDoubtRecords::State::Written;
    record.noted = InDoubtRecords::LogDate(Now());
    record.medium = change.card ? MediumKind::Card : MediumKind::Key;
    record.type = change.type;
    record.userCode = change.userCode;
    record.kind = change.kind;
    record.amount = change.amount;
    record.credit = change.credit;
    record.delta = change.delta;
    record.mark = change.mark;
    record.before = change.before;
    if (change.card)
        record.serial = m_cardSerial;
    record.pins = change.pins;
    InDoubtRecords& records = ChangesInDoubt();
    // On disk before the medium is written.
    if (!records.Add(std::move(record), id))
        return m_messages ? m_messages->Format(kRecordNotWrittenMsg, records.Path().c_str(),
                                               records.SaveFailureIn(m_messages).c_str())
                          : std::string("-");
    m_openChanges.push_back(id);
    m_lastChangeId = id;
    m_counterGivenTo = id;
    return std::string();
}

bool CKvThread::MarkCounting(int id, const LogRecord& line) {
    InDoubtRecords& records = ChangesInDoubt();
    const std::optional<Record> noted = records.Find(id);
    if (!noted)
        return true;
    // What the count is about to do, so that a start finishes a count cut short: the line where the
    // log is still as long as it was, the totals where they are still as they were.
    Record counting = *noted;
    counting.state = InDoubtRecords::State::Counting;
    counting.logLength = LengthOf(m_settings.reportPath);
    counting.logLine = line.Line();
    counting.totalsBefore = m_settings.totals;
    return records.Replace(counting);
}

void CKvThread::TellRecordNotWritten(const Record& note, bool drop, const std::string& cause) {
    const bool card = note.medium == MediumKind::Card;
    m_recordFailure = cause;
    ShowBox(cause + "\n" + DescribeChange(note) + "\n" +
                Msg(drop ? (card ? kCardNotDroppedMsg : kKeyNotDroppedMsg)
                         : (card ? kCardNotCountedMsg : kKeyNotCountedMsg)) +
                "\n" +
                // A note no reading settles (an audit key's) is settled in the totals window.
                Msg(InDoubtRecords::HowSettled(note) == InDoubtRecords::SettledBy::HandOnly
                        ? indoubt_texts::HandOnly
                        : kReadAgainMsg),
            MB_OK | MB_ICONWARNING);
}

bool CKvThread::CountLogged(int id, const LogRecord& line, const Totals& delta) {
    InDoubtRecords& records = ChangesInDoubt();
    const std::optional<Record> found = id != 0 ? records.Find(id) : std::nullopt;
    const std::optional<Record> noted = found ? std::optional<Record>(*found) : std::nullopt;
    const auto recordCause = [&] {
        return m_messages ? m_messages->Format(kRecordNotWrittenMsg, records.Path().c_str(),
                                               records.SaveFailureIn(m_messages).c_str())
                          : std::string();
    };
    // A PIN change's line is known for one before it can be in the log; when it cannot be, nothing
    // is counted, as for a line the log cannot take.
    if (noted && InDoubtRecords::IsPinChange(*noted) && !m_settings.reportPath.empty())
        if (const int error = InDoubtRecords::NotePinChangeLine(m_files ? *m_files : FileWrites::System(),
                                                                m_settings.reportPath, line.Line());
            error != 0) {
            TellRecordNotWritten(
                *noted, false,
                m_messages
                    ? m_messages->Format(kLogNotWrittenMsg,
                                         InDoubtRecords::PinChangesPathBeside(m_settings.reportPath).c_str(),
                                         WriteFailureReason(*m_messages, error).c_str())
                    : std::string());
            KeepChange(id);
            return false;
        }
    // Nothing is counted before the note says so on the disk: the note stays as it was, and the
    // medium keeps the change for its next reading.
    if (noted && !MarkCounting(id, line)) {
        TellRecordNotWritten(*noted, false, recordCause());
        KeepChange(id);
        return false;
    }
    std::erase(m_openChanges, id);
    if (m_countStepHook)
        m_countStepHook(1);
    if (!noted) {
        // A change without a note (a worker keeping its notes in memory only): as it is.
        AppendLogLine(line);
    } else if (const int error = WriteLogLine(line); error != 0) {
        // Not in the log: neither in the totals. The note back as it was; when even that cannot be
        // written, the next start finds the log at its length before and counts it.
        const std::string cause = m_messages
                                      ? m_messages->Format(kLogNotWrittenMsg, m_settings.reportPath.c_str(),
                                                           WriteFailureReason(*m_messages, error).c_str())
                                      : std::string();
        if (records.Replace(*noted)) {
            TellRecordNotWritten(*noted, false, cause);
            KeepChange(id);
        } else {
            m_recordFailure = cause;
            ShowBox((m_messages ? m_messages->Format(kNextStartCountsMsg, m_settings.reportPath.c_str(),
                                                     WriteFailureReason(*m_messages, error).c_str())
                                : std::string()) +
                        "\n" + DescribeChange(*noted),
                    MB_OK | MB_ICONWARNING);
        }
        return false;
    }
    if (m_countStepHook)
        m_countStepHook(2);
    for (size_t i = 0; i < delta.size(); ++i)
        m_settings.totals[i] += delta[i];
    const std::string saveFailure = StoreAndRefresh();
    if (m_countStepHook)
        m_countStepHook(3);
    if (!saveFailure.empty() && noted) {
        // Logged, its totals not on the disk: the note stays "being counted", for the next save of
        // the settings to take them or the next start to add them.
        m_saveFailureTold = saveFailure;
        ShowBox(saveFailure + "\n" + DescribeChange(*noted) + "\n" + Msg(kTotalsNotSavedMsg) + "\n" +
                    Msg(kTotalsLaterMsg),
                MB_OK | MB_ICONWARNING);
        return true;
    }
    // A note that cannot be dropped stays "being counted": the next start finds its line and its
    // totals there, and drops it.
    if (id != 0 && !records.Drop(id) && m_messages)
        ShowBox(m_messages->Format(kClearedAtStartMsg, records.Path().c_str(),
                                   records.SaveFailureIn(m_messages).c_str()),
                MB_OK | MB_ICONWARNING);
    return true;
}

bool CKvThread::CountChange(int id, const CMemVarList& list, const Totals& delta) {
    // What this operation left on the medium, for the questions asked of it at the end.
    m_writtenByPlace[m_mediumPlace] = MediumStateOf(list);
    return CountLogged(id, MakeLogRecord(list), delta);
}

bool CKvThread::DropChange(int id) {
    if (id != 0) {
        InDoubtRecords& records = ChangesInDoubt();
        if (const std::optional<Record> noted = records.Find(id)) {
            const Record was = *noted;
            if (!records.Drop(id)) {
                // The note stays as it was; the medium is read again once the record can be written.
                TellRecordNotWritten(was, true,
                                     m_messages
                                         ? m_messages->Format(kRecordNotWrittenMsg, records.Path().c_str(),
                                                              records.SaveFailureIn(m_messages).c_str())
                                         : std::string());
                KeepChange(id);
                return false;
            }
        }
    }
    // This operation's own change found not made: the medium is as it was read.
    if (std::find(m_openChanges.begin(), m_openChanges.end(), id) != m_openChanges.end())
        if (const auto written = m_writtenByPlace.find(m_mediumPlace);
            written != m_writtenByPlace.end() && !written->second)
            m_writtenByPlace.erase(written);
    std::erase(m_openChanges, id);
    return true;
}

void CKvThread::KeepChange(int id) {
    std::erase(m_openChanges, id);
    InDoubtRecords& records = ChangesInDoubt();
    const std::optional<Record> noted = records.Find(id);
    if (!noted || noted->state == InDoubtRecords::State::Unknown)
        return;
    // A note left "being counted" (its count's line written by a path that did not finish it)
    // stays as it is: the next start finishes it.
    if (noted->state == InDoubtRecords::State::Counting)
        return;
    // A note that cannot be marked stays "written", which the next start makes unknown.
    Record kept = *noted;
    kept.state = InDoubtRecords::State::Unknown;
    records.Replace(kept);
}

std::string CKvThread::DescribeChange(const InDoubtRecords::Record& record) const {
    if (!m_messages)
        return std::string();
    // Money as the amounts of the medium's type are shown.
    return InDoubtRecords::Describe(*m_messages, record, NcuDecimals());
}

std::optional<InDoubtRecords::MediumState>
CKvThread::MediumStateIn(const CMemVarList& layout, uint32_t address, std::vector<uint8_t> bytes) const {
    // A variable the bytes do not hold keeps no value of the list's: it is left out.
    CMemVarList held;
    for (const auto& var : layout)
        if (var->IsPresent() && var->GetOffset() >= address &&
            uint64_t{var->GetOffset()} + static_cast<uint64_t>(var->GetByteSize()) <= address + bytes.size())
            held.Add(std::make_unique<CMemVar>(*var));
    if (!CMemVarCvrt(m_installation.cipherKey).MemToVars(held, bytes, address))
        return std::nullopt;
    InDoubtRecords::MediumState state = MediumStateOf(held);
    if (state.type == 0)
        return std::nullopt;
    return state;
}

InDoubtRecords::MediumState CKvThread::MediumStateOf(const CMemVarList& list) const {
    InDoubtRecords::MediumState state;
    MakeConfFile(std::string(), m_settings.permissions).GetKeyType(list, state.type, nullptr);
    if (const CMemVar* code = FindMemVarById(list, 18); code && !IsTypeWithoutUserCode(state.type))
        state.userCode = static_cast<uint16_t>(code->GetValue(0));
    state.credit = CreditOf(list);
    if (IsCardDevice())
        state.serial = m_cardSerial;
    // The AntyCopy counter the credit write leaves: variable 70 as read from its address, or as the
    // credit records' reading gives it; else the first record's counter (15). The second and third
    // records' counters (63, 406) carry it too once the whole write is done: a medium whose
    // counters differ holds part of a write, and no mark (0).
    const CMemVar* mark = FindMemVarById(list, 70);
    if (!mark)
        mark = FindMemVarById(list, 15);
    if (mark) {
        state.mark = static_cast<uint8_t>(mark->GetValue(0));
        for (const uint16_t id : {uint16_t{63}, uint16_t{406}})
            if (const CMemVar* counter = FindMemVarById(list, id);
                counter && counter->GetValue(0) != *state.mark)
                state.mark = 0;
    }
    return state;
}

int CKvThread::LastVariableJudged(const CMemVarList& list) const {
    int mode = 0;
    const CMemVar* credit = CKvConfFile::GetDateModeVar(list, mode, nullptr);
    int last = -1;
    for (size_t i = 0; i < list.GetSize(); ++i) {
        const CMemVar* var = list.GetAt(i);
        switch (var->GetId()) {
        case VarId::Maker1:
        case VarId::Maker2:
        case VarId::Maker3:
        case VarId::TypeCode:
        case VarId::CheckWord: // the user code too
        case VarId::SubType:
        case VarId::AuditMarker:
        case 15:
        case 63: // the second and third records' counters: a write cut short leaves them apart
        case 70:
        case 406:
            last = static_cast<int>(i);
            break;
        default:
            if (var == credit)
                last = static_cast<int>(i);
        }
    }
    return last;
}

void CKvThread::KeepAsRead(const CMemVarList& read, CMemVarList& seen, int first, int last) {
    for (int i = std::min(first, last); i <= std::max(first, last); ++i) {
        const CMemVar* value = read.GetAt(static_cast<size_t>(i));
        CMemVar* kept = seen.GetAt(static_cast<size_t>(i));
        if (value && kept && value->IsNumeric())
            kept->SetFromMemValue(value->GetMemValue());
    }
}

void CKvThread::SetChangeBefore(int id, const InDoubtRecords::MediumState& before) {
    ChangeNote(id, [&](Record& note) { note.before = before; });
}

void CKvThread::SetChangeMark(int id, uint8_t mark) {
    ChangeNote(id, [&](Record& note) { note.mark = mark; });
}

bool CKvThread::ChangeNote(int id, const std::function<void(Record&)>& change) {
    InDoubtRecords& records = ChangesInDoubt();
    const std::optional<Record> noted = records.Find(id);
    if (!noted)
        return true;
    Record changed = *noted;
    change(changed);
    if (changed == *noted)
        return true;
    return records.Replace(changed);
}

std::string CKvThread::SealedPinChange(const CMemVarList& written) const {
    const auto memValue = [&](uint16_t id) -> uint32_t {
        const CMemVar* v = FindMemVarById(written, id);
        return v ? v->GetMemValue() : 0;
    };
    const auto value = [&](uint16_t id) -> uint16_t {
        const CMemVar* v = FindMemVarById(written, id);
        return v ? static_cast<uint16_t>(v->GetValue(0)) : 0;
    };
    // The code the change writes, as the key's code is written (variables 1 to 3).
    const uint32_t password = memValue(1);
    PinChangeCodes codes;
    codes.after = PinCode{{static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                           static_cast<uint8_t>(password)},
                          static_cast<uint16_t>(memValue(2)),
                          static_cast<uint16_t>(memValue(3))};
    codes.before = codes.after;
    if (m_keyType == InDoubtRecords::kMasterKeyType) {
        // A key of the master type keeps its code: the master PINs in its memory are the change.
        codes.masterPins = std::array<uint16_t, 2>{value(808), value(809)};
    } else {
        // A key moved to the master's PINs answered to its old ones, which it keeps as its access
        // code (variables 900 and 901).
        codes.before.pin1 = value(900);
        codes.before.pin2 = value(901);
    }
    return codes.Seal(m_installation.cipherKey);
}

uint8_t CKvThread::TryPinChangeCodes(const PinCode& presented, uint8_t& status) {
    using link::kResultOk, link::kStatusAccepted, link::kStatusRefused;
    m_afterRefused = false;
    if (!m_hasInstallation)
        return kResultOk;
    const bool opened = status == kStatusAccepted;
    std::vector<PinChangeCodes> noted;
    const std::vector<Record>& records = ChangesInDoubt().Records();
    // The newest note first: the code a key was moved to last.
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        if (r->medium == MediumKind::Key && !r->pins.empty() && r->state != InDoubtRecords::State::Counting)
            if (const std::optional<PinChangeCodes> codes =
                    PinChangeCodes::Open(r->pins, m_installation.cipherKey))
                noted.push_back(*codes);
    std::vector<PinCode> tried{presented};
    const auto present = [&](const PinCode& code) {
        tried.push_back(code);
        uint8_t mask = 4; // the PIN code alone
        return PresentKeyCode(code.password[0], code.password[1], code.password[2], 0, 0, code.pin1,
                              code.pin2, mask, m_port, status);
    };
    // The code each change gives first: a key moved answers to it, and may answer to its old PINs
    // too (its access code takes them). A key opened by the code given is tried with the new code
    // of the changes that code is the old one of.
    for (const PinChangeCodes& codes : noted) {
        if (opened && codes.after == presented)
            return kResultOk;
        if ((opened && codes.before != presented) ||
            std::find(tried.begin(), tried.end(), codes.after) != tried.end())
            continue;
        const uint8_t result = present(codes.after);
        if (result != kResultOk || status == kStatusAccepted)
            return result;
    }
    // None of the new codes opens it: the code it opened with, or the old ones.
    m_afterRefused = true;
    if (opened) {
        if (tried.size() == 1)
            return kResultOk;
        uint8_t mask = 4;
        return PresentKeyCode(presented.password[0], presented.password[1], presented.password[2], 0, 0,
                              presented.pin1, presented.pin2, mask, m_port, status);
    }
    for (const PinChangeCodes& codes : noted) {
        if (std::find(tried.begin(), tried.end(), codes.before) != tried.end())
            continue;
        const uint8_t result = present(codes.before);
        if (result != kResultOk || status == kStatusAccepted)
            return result;
    }
    status = kStatusRefused;
    return kResultOk;
}

uint8_t CKvThread::PresentReadingCode(const PinCode& code, uint8_t& mask, uint8_t& status, bool settles) {
    using link::kResultOk, link::kStatusAccepted;
    uint8_t result = PresentKeyCode(code.password[0], code.password[1], code.password[2], 0, 0, code.pin1,
                                    code.pin2, mask, m_port, status);
    // A key may be one a PIN change in doubt moved, or did not move: it is tried with the codes
    // those notes name, so that the reading tells which it answers to.
    if (settles && result == kResultOk) {
        result = TryPinChangeCodes(code, status);
        if (result != kResultOk || status != kStatusAccepted)
            m_openedWith.reset();
    }
    return result;
}

std::optional<InDoubtRecords::Verdict> CKvThread::JudgePinChange(const Record& record,
                                                                 const InDoubtRecords::MediumState& medium,
                                                                 PinsOpened& opened) const {
    using Verdict = InDoubtRecords::Verdict;
    opened = PinsOpened::None;
    if (record.pins.empty() || record.medium != MediumKind::Key || !m_openedWith || !m_hasInstallation)
        return std::nullopt;
    const std::optional<PinChangeCodes> codes = PinChangeCodes::Open(record.pins, m_installation.cipherKey);
    if (!codes)
        return std::nullopt;
    if (medium.type != record.type || medium.userCode != record.userCode)
        return Verdict::Other;
    // The master PINs a key of the master type holds, where the change writes them.
    const bool masterPinsNew = !codes->masterPins || m_masterPinsRead == codes->masterPins;
    if (codes->before == codes->after) {
        if (*m_openedWith != codes->after)
            return Verdict::Other;
        // A change that keeps the code proves itself only by the master PINs it writes.
        if (!codes->masterPins)
            return std::nullopt;
        opened = PinsOpened::Same;
        return masterPinsNew ? Verdict::Holds : Verdict::Changed;
    }
    // A key answers to one PIN code: the one it opened with is the one it holds.
    if (*m_openedWith == codes->after) {
        opened = PinsOpened::After;
        return masterPinsNew ? Verdict::Holds : Verdict::Changed;
    }
    // The old code proves nothing but where the new one was tried and refused.
    if (*m_openedWith == codes->before) {
        if (!m_afterRefused)
            return std::nullopt;
        opened = PinsOpened::Before;
        return Verdict::Untouched;
    }
    return Verdict::Other;
}

void CKvThread::SettleMedium(const CMemVarList& list, bool card) {
    m_masterPinsRead.reset();
    const CMemVar* pin1 = FindMemVarById(list, 808);
    const CMemVar* pin2 = FindMemVarById(list, 809);
    if (pin1 && pin2)
        m_masterPinsRead = std::array<uint16_t, 2>{static_cast<uint16_t>(pin1->GetValue(0)),
                                                   static_cast<uint16_t>(pin2->GetValue(0))};
    SettleMedium(MediumStateOf(list), card);
}

void CKvThread::SettleMedium(const InDoubtRecords::MediumState& medium, bool card) {
    InDoubtRecords& records = ChangesInDoubt();
    const MediumKind kind = card ? MediumKind::Card : MediumKind::Key;
    // The notes earlier operations left open for this kind of medium, the oldest first; those of
    // this operation are its own to settle.
    std::vector<Record> open;
    for (const Record& r : records.Records())
        if (r.medium == kind && r.state != InDoubtRecords::State::Counting &&
            std::find(m_openChanges.begin(), m_openChanges.end(), r.number) == m_openChanges.end())
            open.push_back(r);
    std::sort(open.begin(), open.end(), [](const Record& a, const Record& b) { return a.number < b.number; });
    const auto told = [&](int message, const Record& r, int closing) {
        m_settledTexts.push_back((m_messages ? m_messages->Format(message, r.noted) : std::string()) + "\n" +
                                 DescribeChange(r) + "\n" + Msg(closing));
    };
    // One medium read proves one PIN change. Copies of one key or master (the same bytes) moved
    // to the same PINs by runs each cut short prove alike: each note is one copy's, and nothing
    // on the medium tells whose. The oldest is counted (counting either logs the same line, with
    // no amount); the others stay, each for its own copy's reading, and the operator is told so.
    bool pinChangeProven = false;
    std::optional<size_t> provenText; // the box that tells it
    for (const Record& r : open) {
        bool proven = false;
        PinsOpened pins = PinsOpened::None;
        const std::optional<InDoubtRecords::Verdict> byPins =
            card ? std::nullopt : JudgePinChange(r, medium, pins);
        const InDoubtRecords::Verdict verdict = byPins ? *byPins : InDoubtRecords::Judge(r, medium, &proven);
        if (proven && verdict == InDoubtRecords::Verdict::Untouched) {
            // The card of the note, by its serial number, as it was before the change.
            if (DropChange(r.number))
                told(879, r, 884);
            continue;
        }
        switch (verdict) {
        case InDoubtRecords::Verdict::Holds: {
            if (InDoubtRecords::IsPinChange(r)) {
                if (pinChangeProven) {
                    if (m_messages && provenText)
                        m_settledTexts[*provenText] +=
                            "\n" +
                            m_messages->Format(indoubt_texts::SamePinChangeKept, r.number, r.noted.c_str()) +
                            "\n" + Msg(indoubt_texts::OneReadingOneChange);
                    break;
                }
                pinChangeProven = true;
            }
            LogRecord line;
            line.date = InDoubtRecords::LogDate(Now());
            line.type = r.type;
            line.userCode = r.userCode;
            line.kind = r.kind;
            line.amount = r.amount;
            if (!CountLogged(r.number, line, r.delta))
                break;
            if (!InDoubtRecords::IsPinChange(r)) {
                told(card ? 877 : 876, r, 883);
                break;
            }
            // A PIN change moves no money: what proved it, and that no amount was counted.
            provenText = m_settledTexts.size();
            m_settledTexts.push_back((m_messages ? m_messages->Format(876, r.noted) : std::string()) + "\n" +
                                     DescribeChange(r) + "\n" +
                                     (pins == PinsOpened::After ? Msg(indoubt_texts::OpensWithNewPins) + "\n"
                                      : pins == PinsOpened::Same
                                          ? Msg(indoubt_texts::HoldsNewMasterPins) + "\n"
                                          : std::string()) +
                                     Msg(indoubt_texts::LoggedNoAmount));
            break;
        }
        case InDoubtRecords::Verdict::Untouched:
        case InDoubtRecords::Verdict::Changed: {
            // What a look-alike could show as well: the operator, who holds the medium, is asked at
            // the end of the operation, once per note and medium, by what this medium showed when
            // first read. A note asked about in an earlier operation of the same window on a medium
            // that reads as this one (the credit window's reading) is not asked again; another
            // medium put on in between is.
            if (m_owner && std::any_of(m_owner->GetAskedChanges().begin(), m_owner->GetAskedChanges().end(),
                                       [&](const AskedChange& a) { return a.Matches(r.number, medium); })) {
                m_askedBefore.emplace_back(r.number, m_mediumPlace);
                break;
            }
            if (std::none_of(m_settleQuestions.begin(), m_settleQuestions.end(),
                             [&](const SettleQuestion& q) {
                                 return q.number == r.number && q.place == m_mediumPlace;
                             }))
                m_settleQuestions.push_back({r.number, verdict == InDoubtRecords::Verdict::Untouched, card,
                                             proven, medium, m_mediumPlace, pins});
            break;
        }
        case InDoubtRecords::Verdict::Other:
            break;
        }
    }
}

void CKvThread::ReportSettledChanges() {
    for (const std::string& text : m_settledTexts)
        ShowBox(text, MB_OK | MB_ICONINFORMATION);
    m_settledTexts.clear();
}

std::string CKvThread::DescribeMediumState(const InDoubtRecords::MediumState& state, const Record& r) const {
    namespace T = indoubt_texts;
    if (!m_messages)
        return std::string();
    const int decimals = IsEuroType(state.type) ? 2 : NcuDecimals();
    const int type = static_cast<int>(state.type);
    std::string text;
    // A PIN change moves no credit, and a master key holds none and no user code: the key by its
    // type and user code alone.
    if (InDoubtRecords::IsPinChange(r) && state.userCode && state.type != InDoubtRecords::kMasterKeyType)
        text = m_messages->Format(T::PinChangeState, type, static_cast<unsigned>(*state.userCode));
    else if (InDoubtRecords::IsPinChange(r))
        text = m_messages->Format(T::PinChangeStateTypeOnly, type);
    else if (state.userCode && state.credit)
        text = m_messages->Format(T::State, type, static_cast<unsigned>(*state.userCode), decimals,
                                  ScaleDown(*state.credit, decimals));
    else if (state.userCode)
        text = m_messages->Format(T::StateCreditNotRead, type, static_cast<unsigned>(*state.userCode));
    else if (state.credit)
        text =
            m_messages->Format(T::StateWithoutUserCode, type, decimals, ScaleDown(*state.credit, decimals));
    else
        text = m_messages->Format(T::StateTypeOnly, type);
    // A card's serial number, to match it to the note's.
    if (state.serial)
        text += ", " + m_messages->Format(T::SerialOfCard, InDoubtRecords::SerialText(*state.serial).c_str());
    // Whether it carries the write's mark, where the change has one.
    if (r.mark && *r.mark != 0)
        text += ", " + Msg(state.mark == r.mark ? T::WithTheMark : T::WithoutTheMark);
    return text;
}

std::string CKvThread::QuestionText(int question, const Record& r, const SettleQuestion& q,
                                    const std::vector<int>& lines) const {
    namespace T = indoubt_texts;
    if (!m_messages)
        return std::string();
    std::string text;
    // A run of several media: which one this is.
    if (m_mediumPlace > 1)
        text += m_messages->Format(q.card ? T::CardOfTheRun : T::KeyOfTheRun, q.place) + "\n";
    text += m_messages->Format(question, r.number, r.noted.c_str()) + "\n";
    // The change, and what it leaves on its medium.
    text += m_messages->Format(T::TheChange, DescribeChange(r).c_str());
    if (r.credit) {
        const int decimals = IsEuroType(r.type) ? 2 : NcuDecimals();
        text += " " + m_messages->Format(T::CreditAfter, decimals, ScaleDown(*r.credit, decimals));
    }
    if (r.serial)
        text += " " + m_messages->Format(T::NotedOnCard, InDoubtRecords::SerialText(*r.serial).c_str());
    // The medium as read and, once this operation wrote it, as it is now: each text true when shown.
    const auto written = m_writtenByPlace.find(q.place);
    const std::string held = DescribeMediumState(q.held, r);
    if (written == m_writtenByPlace.end()) {
        text += "\n" + m_messages->Format(q.card ? T::CardAsRead : T::KeyAsRead, held.c_str());
    } else {
        text += "\n" + m_messages->Format(q.card ? T::CardBeforeThisOperation : T::KeyBeforeThisOperation,
                                          held.c_str());
        text += "\n" + (written->second ? m_messages->Format(T::HoldsNow,
                                                             DescribeMediumState(*written->second, r).c_str())
                                        : Msg(T::HoldsNowNotKnown));
    }
    for (const int line : lines) {
        int shown = line;
        if (written != m_writtenByPlace.end() && line == T::HeldAsBefore)
            shown = T::HeldAsBeforeThisOperation;
        else if (written != m_writtenByPlace.end() && line == T::HeldOther)
            shown = T::HeldOtherBeforeThisOperation;
        else if (written != m_writtenByPlace.end() && line == T::HeldNotNoted)
            shown = T::HeldNotNotedBeforeThisOperation;
        else if (written != m_writtenByPlace.end() && line == T::MasterPinsNotNew)
            shown = T::MasterPinsNotNewBeforeThisOperation;
        text += "\n" + Msg(shown);
    }
    return text;
}

bool CKvThread::ConfirmDrop(const Record& r, const SettleQuestion& q) {
    namespace T = indoubt_texts;
    const std::string settled = ChangesInDoubt().SettledPath();
    const std::string text = QuestionText(T::DropQuestion, r, q, {913}) + "\n" +
                             (m_messages ? m_messages->Format(914, settled.c_str()) : std::string()) + "\n" +
                             Msg(T::DropAnswers);
    // No, the default: Enter keeps the note.
    return ShowBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CKvThread::AskSettleQuestions() {
    namespace T = indoubt_texts;
    const std::vector<SettleQuestion> questions = std::move(m_settleQuestions);
    m_settleQuestions.clear();
    // A medium this operation wrote is asked about again as it left it only by another medium.
    const auto askedAbout = [this](int number, int place) {
        const auto written = m_writtenByPlace.find(place);
        if (m_owner && written != m_writtenByPlace.end() && written->second)
            m_owner->AddAskedChange({number, *written->second, true});
    };
    for (const auto& [number, place] : m_askedBefore)
        askedAbout(number, place);
    m_askedBefore.clear();
    InDoubtRecords& records = ChangesInDoubt();
    for (const SettleQuestion& q : questions) {
        const std::optional<Record> found = records.Find(q.number);
        if (!found || found->state == InDoubtRecords::State::Counting)
            continue; // settled meanwhile
        const Record r = *found;
        if (m_owner)
            m_owner->AddAskedChange({r.number, q.held});
        askedAbout(r.number, q.place);
        // No keeps the note as it is: the medium may be another that looks the same. A card of the
        // note's serial number is the card: only what moved is asked. Every box's default is the
        // answer that keeps the note (No, or Cancel): Enter never counts or drops.
        if (!q.proven) {
            // A PIN change's key is told by the code it opened with.
            const int held = q.pins == PinsOpened::Before ? T::OpenedWithPinsBefore
                             : q.pins == PinsOpened::Same ? T::MasterPinsNotNew
                             : q.untouched                ? T::HeldAsBefore
                             : r.before                   ? T::HeldOther
                                                          : T::HeldNotNoted;
            // A PIN change's key, or master, named as the one this operation read (and wrote, where
            // it did: another may be on the unit by now).
            int heading = q.card ? T::IsThisTheCard : T::IsThisTheKey;
            if (InDoubtRecords::IsPinChange(r) && !q.card) {
                const bool master = r.type == InDoubtRecords::kMasterKeyType;
                heading = m_writtenByPlace.count(q.place) != 0
                              ? (master ? T::IsTheMasterWritten : T::IsTheKeyWritten)
                          : master ? T::IsThisTheMaster
                                   : T::IsThisTheKey;
            }
            const std::string asked = QuestionText(heading, r, q,
                                                   {held, q.untouched ? T::YesNotMade : T::YesAskedNext,
                                                    q.card ? T::NoAnotherCard : T::NoAnotherKey});
            if (ShowBox(asked, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
                continue;
        }
        const std::string date = InDoubtRecords::LogDate(Now());
        bool count = false;
        if (!q.untouched) {
            // Part of the change, the change with a mark that may have been given again, or a later
            // change: what moved is the operator's to say.
            // A PIN change is counted with no amount.
            const int yes = InDoubtRecords::IsPinChange(r) ? T::YesCountedNoAmount : T::YesCounted;
            const int answer = ShowBox(QuestionText(q.card ? T::CountOnThisCard : T::CountOnThisKey, r, q,
                                                    {yes, T::NoDropped, T::CancelKept}),
                                       MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3);
            // Cancel, the default (or a box closed without an answer), keeps the note for later.
            if (answer != IDYES && answer != IDNO)
                continue;
            count = answer == IDYES;
        }
        // A drop on the operator's word, confirmed; No keeps the note.
        if (!count && !ConfirmDrop(r, q))
            continue;
        // The choice goes into the settle log once it is made: a count or drop its record could not
        // follow is told as such (the record as it was), and noted nowhere.
        bool noted = true;
        if (count) {
            LogRecord line;
            line.date = date;
            line.type = r.type;
            line.userCode = r.userCode;
            line.kind = r.kind;
            line.amount = r.amount;
            if (!CountLogged(r.number, line, r.delta))
                continue;
            noted = records.LogSettled(r, "counted", date);
        } else {
            noted = records.DropByHand(r.number, date);
            if (!noted && !records.SaveFailure().empty()) {
                TellRecordNotWritten(r, true,
                                     m_messages
                                         ? m_messages->Format(kRecordNotWrittenMsg, records.Path().c_str(),
                                                              records.SaveFailureIn(m_messages).c_str())
                                         : std::string());
                continue;
            }
        }
        if (!noted)
            ShowBox(m_messages ? m_messages->Format(917, records.SettledPath().c_str()) : std::string(),
                    MB_OK | MB_ICONWARNING);
    }
}

void CKvThread::ReportChangesInDoubt() {
    if (!m_inDoubtProblem.empty())
        ShowBox(m_inDoubtProblem, MB_OK | MB_ICONWARNING);
    m_inDoubtProblem.clear();
}

} // namespace kestrix::operations
