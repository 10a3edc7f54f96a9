// Programming a key from the configuration: the key's code changed when it still carries an old
// one, every group of the working copy written, the credit areas filled; an audit key gets its two
// header blocks rewritten. In robot mode one call programs the whole series of keys.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/operations/CKvThread.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

// A master key's old and current PINs, in its memory: Change Master Pin's list holds them as the
// change leaves them: its old PINs are the current ones the master was read with.
constexpr uint16_t kMasterOldPins[] = {806, 807};
constexpr uint16_t kMasterCurrentPins[] = {808, 809};
// An audit key's header block, as the unit addresses it.
constexpr uint32_t kAuditHeaderAddress = 0;
constexpr uint32_t kAuditClockAddress = 2048;

} // namespace

uint8_t CKvThread::WriteKey(uint8_t kind) {
    CMemVarList* config = m_configuration;
    CMemVarList* work = m_workingCopy.get();
    if (!config || !work) {
        ShowBox(Msg(108), MB_OK);
        return kResultError;
    }
    const bool robot = m_settings.robot != 0;
    const int32_t asked = m_owner ? m_owner->GetCount() : 1;
    // Only the key read is written. A PIN change writes back the key its first transfer read: the
    // list is that key, but for what the change alters.
    DisarmGate();
    if (IsPinChange()) {
        ArmKeyGate(*config);
        if (IsMasterPinChange()) {
            // The master read held, as its current PINs, what the list holds as its old ones; its
            // old PINs as read are not in the list.
            CMemVarList read;
            CKvConfFile::CopyVarList(*config, read);
            for (size_t i = 0; i < 2; ++i) {
                size_t oldAt = 0, currentAt = 0;
                const CMemVar* old = FindMemVarById(*config, kMasterOldPins[i], &oldAt);
                if (!old || !FindMemVarById(*config, kMasterCurrentPins[i], &currentAt))
                    continue;
                SetVarValueById(read, kMasterCurrentPins[i], old->GetValue(0), 0);
                if (const std::optional<MediumSpan> span =
                        SpanOf(*config, static_cast<int>(oldAt), static_cast<int>(oldAt)))
                    GateForget(span->address, span->size);
                if (const std::optional<MediumSpan> span =
                        SpanOf(read, static_cast<int>(currentAt), static_cast<int>(currentAt)))
                    GateExpect(span->address, span->expected);
            }
        } else {
            // A key that carries a master's PINs (type 26) takes the loaded master's in its list.
            for (const uint16_t id :
                 {kMasterOldPins[0], kMasterOldPins[1], kMasterCurrentPins[0], kMasterCurrentPins[1]}) {
                size_t at = 0;
                if (!FindMemVarById(*config, id, &at))
                    continue;
                if (const std::optional<MediumSpan> span =
                        SpanOf(*config, static_cast<int>(at), static_cast<int>(at)))
                    GateForget(span->address, span->size);
            }
        }
    }
    uint8_t status = 0;
    uint8_t mask = 7;
    int step = 21;

    const auto useMakerCode = [&] {
        const MakerKeyCode& maker = m_installation.makerCode;
        m_keys.password[0] = static_cast<uint8_t>(maker.code1 >> 16);
        m_keys.password[1] = static_cast<uint8_t>(maker.code1 >> 8);
        m_keys.password[2] = static_cast<uint8_t>(maker.code1);
        m_keys.accessKey1 = maker.code2;
        m_keys.accessKey2 = maker.code3;
        mask = 2;
    };

    if (kind == 8) {
        step = 18;
    } else if (kind == 16) {
        SetStatus(StatusError, Msg(211) + Msg(212));
        step = kEndStep;
    } else if (kind == 4 && m_keyType == 27) {
        SetStatus(StatusError, Msg(854));
        step = kEndStep;
    } else if (kind == 2) {
        useMakerCode();
    } else {
        m_keys.password[0] = m_keys.password[1] = m_keys.password[2] = 0;
    }

    const auto stopped = [&] {
        TakeStop();
        step = kEndStep;
    };
    // The outcome of one transaction. In robot mode (except while waiting for a key or for its
    // removal) a failing key is skipped, not counted, and taken away.
    const auto outcome = [&](uint8_t result, int next, const std::string& refusal) -> std::optional<uint8_t> {
        if (robot && step != 21 && step != 22) {
            if (result == kResultStopped)
                return kResultStopped;
            if (result == kResultOk && status == kStatusAccepted) {
                step = next;
                return std::nullopt;
            }
            m_keyFailed = 1;
            step = 22;
            return std::nullopt;
        }
        const std::optional<uint8_t> stop = StepOutcome(result, status, step, next, refusal);
        // Refused before the key's first write: a key taken off meanwhile is told so.
        if (!IsMediumWriteBegun())
            TellTakenBeforeWrite(result, status);
        return stop;
    };
    // Writes variable 4 of the configuration with the value (steps 6 and 7); nullopt when the
    // variable is missing.
    const auto writeVariable4 = [&](int32_t value) -> std::optional<uint8_t> {
        CMemVar* v4 = FindMemVarById(*config, 4);
        if (!v4)
            return std::nullopt;
        v4->SetValue(value, 0);
        uint8_t buffer[128] = {};
        uint32_t offset = 0, size = sizeof buffer;
        CMemVarCvrt cvrt(m_installation.cipherKey);
        if (!cvrt.VarToMem(buffer, offset, size, *v4))
            return std::nullopt;
        GateTrying(offset, std::vector<uint8_t>(buffer, buffer + size));
        const uint8_t result =
            CmdWriteMemory(m_port, m_job, m_link, offset, buffer, static_cast<uint16_t>(size), 0, status);
        if (result == kResultOk && status == kStatusAccepted)
            GateWrote(offset, buffer, size);
        return result;
    };
    const auto missingVariables = [&] {
        ShowBox(Msg(108), MB_OK);
        return kResultError;
    };

    // Set once every write of the key has been done: the key is counted then, and a stop or a
    // failure (of the robot taking it away, of the close of the session) no longer undoes it.
    bool whole = false;
    // Set when a write that failed was found done on the key (the session is closed then).
    bool closed = false;
    const uint32_t processedBefore = m_processedCount;
    // A master key moved to new PINs: the master as read before its groups are written.
    std::unique_ptr<CMemVarList> masterBefore;
    // The key's change noted in doubt before its first write (0: none under way).
    int change = 0;
    // What the key held, as its note says it.
    std::optional<InDoubtRecords::MediumState> notedBefore;
    // The key's change, as the log line and the totals will take it, noted in doubt just before
    // its first write; End is held back from there until the key is settled. A PIN change counts
    // no medium and no credit. `written` holds the user code the key takes: the configuration's,
    // or an audit key's own as its header keeps it.
    // False when the note (or the counter) could not be saved: the key is not written.
    const auto beginKey = [&](const CMemVarList& written,
                              const std::optional<InDoubtRecords::MediumState>& before = std::nullopt) {
        BeginMediumWrite();
        MediumChange noted;
        noted.card = kind == 4 || kind == 16;
        noted.type = m_keyType;
        const CMemVar* code = FindMemVarById(written, 18);
        if (code && !IsTypeWithoutUserCode(m_keyType))
            noted.userCode = static_cast<uint16_t>(code->GetValue(0));
        noted.kind = m_operationKind;
        noted.amount = m_operationKind == 0 ? m_programmedAmount : m_changedAmount;
        // The credit write fills the records with the next AntyCopy value: the key's mark.
        const CreditWrite plan =
            m_flags.credit && kind != 8 ? PlanCreditWrite(*config, -1, -1, NextAntyCopy()) : CreditWrite{};
        if (plan.records[0])
            noted.mark = plan.fill;
        // A PIN change's note carries the codes that tell it on the key, sealed.
        if (IsPinChange() && !noted.card)
            noted.pins = SealedPinChange(written);
        if (!IsPinChange()) {
            // A programming's amount is the credit its first record is given, as its log line says.
            if (m_operationKind == 0 && plan.records[0])
                noted.amount = static_cast<uint16_t>(*plan.records[0]);
            noted.credit = plan.programmed;
            noted.before = before;
            noted.delta[noted.card ? TotalCards : TotalKeys] = 1;
            noted.delta[IsEuroKey() ? TotalEuroProgrammed : TotalNcuProgrammed] = plan.programmed;
        }
        change = NoteChange(noted);
        if (change == 0)
            EndMediumWrite();
        return change != 0;
    };
    // The key found not holding its change: the note dropped, End honoured again.
    const auto keyUntouched = [&] {
        DropChange(change);
        change = 0;
        EndMediumWrite();
    };
    // The key holds its whole programming: it is counted and logged at once, before the robot
    // takes it away, so that nothing that fails or stops afterwards leaves it uncounted.
    const auto keyDone = [&] {
        whole = true;
        if (GetStatusCode() != StatusNone || m_keyFailed != 0)
            return;
        ++m_processedCount;
        Totals delta{};
        // A key moved to new PINs is not a programmed key.
        if (!IsPinChange()) {
            delta[kind == 4 || kind == 16 ? TotalCards : TotalKeys] = 1;
            delta[IsEuroKey() ? TotalEuroProgrammed : TotalNcuProgrammed] = m_programmedCredit;
        }
        // Every key leaves its own line in the operation log, with its count. The key holds its
        // groups as written and its credit records as the credit write filled them, as the
        // questions at the end of the run tell: not the records as read before.
        CMemVarList held;
        CKvConfFile::CopyVarList(*work, held);
        if (m_flags.credit && kind != 8 && (m_creditWrite.records[0] || !m_creditWrite.counter.empty()))
            ApplyCreditWrite(held, m_creditWrite);
        CountChange(change, held, delta);
        change = 0;
        m_programmedCredit = 0;
        // A single key is settled once its session is closed (the end of the run); the robot's
        // key once it is counted, before the robot takes it away.
        if (robot)
            EndMediumWrite();
    };

    // The outcome of an audit key's header write that failed once sent: the key read back against
    // the two blocks the write leaves. Both there: the key is done and counted; neither: the
    // failure as it stood (a refusal, of the first block's write too, with its message); one, or a
    // key that cannot be read: unknown. As StepOutcome: nullopt goes on with `step` set (the
    // read-back closed the session).
    const auto headerWriteFailed = [&](uint8_t result, int writes) -> std::optional<uint8_t> {
        const bool refused = result == kResultOk && status == kStatusRefused;
        if (writes == 0) {
            keyUntouched();
            return std::nullopt;
        }
        // The unit may have done the write it refused, on the key read.
        if (refused)
            GateRefused(true);
        MediumImage image = AuditKeyHeaderImage(*work);
        // The header block accepted and changing the key: a key found without it may be another
        // put on in its place.
        image.writeAccepted =
            writes >= 2 && !image.spans.empty() && image.spans[0].expected != image.spans[0].before;
        const std::optional<MediumHolds> holds = ReadBackMedium(image);
        if (holds == MediumHolds::Whole) {
            status = kStatusAccepted;
            keyDone();
            closed = true;
            step = 22;
            return std::nullopt;
        }
        if (holds == MediumHolds::None) {
            keyUntouched();
            if (refused) {
                SetStatus(StatusError, Msg(209));
                return kResultError;
            }
            return EndOfFailedWrite(result);
        }
        return UnknownOutcome(CauseOf(result, status));
    };

    // Set once the unit accepted the key's new code, when it differs from the code that opened the
    // key: the key no longer answers to the one it had, so that it never holds none of the
    // programming, whatever its memory holds.
    bool codeWritten = false;
    // The code the run writes differs from the code that opened the key.
    bool codeChanges = false;
    // Whether the key's code is changed before its groups are written (steps 6, 8, 7, 5), and the
    // code that opened the key (the mask PresentKeyCode left).
    bool changeCode = false;
    uint8_t opened = 0;
    // Variables 4 to 6, which the first writes change: as the key held them before (`before`) and
    // as step 9 leaves them (`expected`). A key whose code the run did not change and whose
    // variables 4 to 6 are as they were holds none of the programming.
    MediumSpan firstWrites;
    const auto firstWritesChange = [&] { return codeWritten || firstWrites.expected != firstWrites.before; };
    // Variable 4 as the key held it before its first write and as the writes the unit accepted
    // left it (steps 6 and 7), and whether step 9's write was accepted: a key that the unit's
    // accepted writes changed no longer holds what it held before, so that a key found so on the
    // unit may be another one put there.
    std::optional<int32_t> variable4Before, variable4Now;
    bool firstWritesAccepted = false;
    const auto acceptedWritesChange = [&] {
        return codeWritten || variable4Now != variable4Before ||
               (firstWritesAccepted && firstWrites.expected != firstWrites.before);
    };
    // In robot mode a key found not holding its change is taken away as failed, in a session of its
    // own (the read-back closed the last one).
    const auto robotSkips = [&]() -> std::optional<uint8_t> {
        m_keyFailed = 1;
        if (!ReopenSession())
            return kResultError;
        step = 22;
        return std::nullopt;
    };
    // Asks the unit whether it still holds a medium, after a refusal that no read-back follows.
    const auto noteMediumGone = [&] {
        uint8_t asked = 0, held = 0;
        m_mediumTaken = CmdD0(m_port, m_job, m_link, asked, held) == kResultOk && asked == kStatusRefused;
    };
    // A write of the key's code or first variables (steps 6 to 10) that failed or was refused once
    // the change was under way: the key read back where those writes go, opened with the new code
    // or the one it had. Untouched (its code and variables 4 to 6 as they were): the failure as it
    // stood, the refusal with its message (the unit may refuse a write it did, the first too);
    // anything else of the change on it, or a key that cannot be read: unknown.
    const auto earlyFailed = [&](uint8_t result, const std::string& refusal) -> std::optional<uint8_t> {
        const bool refused = result == kResultOk && status == kStatusRefused;
        if (step == 10) {
            // The key's read failed, every write before it accepted: the key holds the new code
            // and variables 4 to 6, which tells whether it holds anything of the change.
            if (firstWritesChange()) {
                // A read refused by a unit that holds no medium any more: the key was taken off.
                if (result == kResultOk && status == kStatusRefused)
                    noteMediumGone();
                EndSessionFinis();
                return UnknownOutcome(CauseOf(result, status));
            }
            keyUntouched();
            return outcome(result, step, refusal);
        }
        MediumImage image;
        image.spans.push_back(firstWrites);
        // The accepted writes that the image can see (a code is not in the memory read back).
        image.writeAccepted = variable4Now != variable4Before ||
                              (firstWritesAccepted && firstWrites.expected != firstWrites.before);
        m_readBackMask = static_cast<uint8_t>(4 | opened);
        m_readBackOpened = 0;
        const std::optional<MediumHolds> holds = ReadBackMedium(image);
        const bool codeMoved = codeChanges && opened != 4 && m_readBackOpened == 4;
        m_readBackMask = 4;
        // The key written answers to its new code alone: a key that opened to the old one is
        // another, put on in its place.
        if (holds && codeWritten && !codeMoved) {
            m_readBackOther =
                *holds == MediumHolds::None ? OtherMediumHolds::Nothing : OtherMediumHolds::MayHoldPart;
            m_mediumTaken = true;
            return UnknownOutcome(CauseOf(result, status));
        }
        const bool untouched =
            holds && !codeMoved &&
            (*holds == MediumHolds::None || (*holds == MediumHolds::Whole && !firstWritesChange()));
        if (!untouched)
            return UnknownOutcome(CauseOf(result, status));
        keyUntouched();
        if (robot)
            return robotSkips();
        if (refused) {
            SetStatus(StatusError, refusal);
            return kResultError;
        }
        return EndOfFailedWrite(result);
    };
    const auto early = [&](uint8_t result, int next, const std::string& refusal) -> std::optional<uint8_t> {
        if (result == kResultOk && status == kStatusAccepted) {
            if (step == 6 || step == 7)
                variable4Now = step == 6 ? 0 : 256;
            firstWritesAccepted = firstWritesAccepted || step == 9;
            return outcome(result, next, refusal);
        }
        // Refused by a unit holding another key than the key read (a key put on must be opened
        // again before it takes a write): that key was not written. The bytes of the refused write
        // are not looked at (the unit may have done it in part).
        if (result == kResultOk && status == kStatusRefused && IsGateArmed()) {
            // Steps 6, 7 and 9 write memory (the bytes they tried are left out); the others (the
            // code write, the key opened again, a read) touch none of the bytes the gate knows,
            // those the accepted writes left included. The code write is a write all the same,
            // where it changes the code.
            if (step != 6 && step != 7 && step != 9)
                GateTrying(0, 0);
            const bool write = step == 6 || step == 7 || step == 9 || (step == 8 && codeChanges);
            if (const std::optional<uint8_t> other = GateAfterRefusal(m_port, write))
                return other;
        }
        return earlyFailed(result, refusal);
    };
    // A write of the groups or the credit that failed, was refused or stopped once sent: the key
    // is read back whole against its programming, the credit write included (sent or not). All of
    // it there: the key is done and counted with its credit; none of it (its code and first
    // variables as they were too): the failure as it stood, a refusal with its message (in robot
    // mode the key is skipped); part of it, or a key that cannot be read: unknown, the operator
    // must read the key. As StepOutcome: nullopt goes on with `step` set (the read-back closed the
    // session; in robot mode a new one is opened).
    const auto settle = [&](uint8_t result, const std::string& refusal) -> std::optional<uint8_t> {
        if (m_stopFlag && !IsMediumWriteBegun())
            m_stopFlag->store(0);
        const bool refused = result == kResultOk && status == kStatusRefused;
        // Refused by a unit holding another key than the key read: that key was not written.
        if (refused)
            if (const std::optional<uint8_t> other = GateAfterRefusal(m_port))
                return other;
        const bool planned = m_creditWrite.records[0] || !m_creditWrite.counter.empty();
        const int32_t credit = !m_flags.credit ? 0
                               : planned       ? m_creditWrite.programmed
                                               : PlanCreditWrite(*config, -1, -1, NextAntyCopy()).programmed;
        MediumImage image = KeyProgrammingImage();
        // The credit write's fill is the write's own mark: a key holding it whole is the key written.
        image.marked = m_flags.credit != 0 && kind != 8;
        const std::optional<MediumHolds> holds = ReadBackMedium(image);
        if (!holds || *holds == MediumHolds::Part || (*holds == MediumHolds::None && firstWritesChange()))
            return UnknownOutcome(CauseOf(result, status));
        if (*holds == MediumHolds::Whole) {
            status = kStatusAccepted;
            m_programmedCredit = credit;
            keyDone();
        } else {
            keyUntouched();
            if (!robot) {
                if (refused) {
                    SetStatus(StatusError, refusal);
                    return kResultError;
                }
                return EndOfFailedWrite(result);
            }
            m_keyFailed = 1;
        }
        if (!robot) {
            closed = true;
            step = 22;
            return std::nullopt;
        }
        // In robot mode the run goes on in a session of its own: the robot takes the key away as
        // good when it holds the programming, else as failed.
        if (!ReopenSession())
            return kResultError;
        if (result == kResultStopped) {
            SetStatus(StatusStopped, std::string());
            step = kEndStep;
        } else {
            step = 22;
        }
        return std::nullopt;
    };

    // The gate before a write step, once the key's code was presented again: the key on the unit
    // must be the key read. nullopt: the write goes on. Else the step's outcome: another key (told
    // so, nothing more written), or the look failed as `failed` tells a failed step.
    const auto gate = [&](const std::function<std::optional<uint8_t>(uint8_t)>& failed)
        -> std::optional<std::optional<uint8_t>> {
        uint8_t result = kResultOk;
        const GateVerdict verdict = CheckMediumOnUnit(m_port, status, result);
        if (verdict == GateVerdict::Same)
            return std::nullopt;
        if (verdict == GateVerdict::Other)
            return std::optional<std::optional<uint8_t>>(std::in_place, AnotherMediumOnUnit());
        return std::optional<std::optional<uint8_t>>(std::in_place, failed(result));
    };

    while (step != kEndStep) {
        // End is held back while the key is written (IsStopRequested is false then): it is taken
        // before the key's first write, or once the key is settled, before the next one.
        if (IsStopRequested() && !(whole && !robot)) {
            stopped();
            continue;
        }
        std::optional<uint8_t> stop;
        switch (step) {
        case 21: {
            if (!robot) {
                step = 24;
                break;
            }
            if (m_host && m_messages)
                m_host->SetCaption(
                    m_messages->Format(723, static_cast<int>(m_processedCount + 1), static_cast<int>(asked)));
            mask = 7;
            uint8_t next = 0;
            const uint8_t result = WaitForNextKey(m_port, status, next);
            if (result == kResultOk && status == kStatusAccepted) {
                kind = next;
                m_deviceType = next;
                if (kind == 2)
                    useMakerCode();
            }
            stop = outcome(result, 24, Msg(715));
            break;
        }
        case 24: {
            if (kind == 4 || kind == 16) {
                step = 4;
                break;
            }
            const uint8_t lock = AccessKeyLockBlock(true);
            if (IsStopRequested()) {
                stopped();
            } else if (lock != 0) {
                SetStatus(StatusError, Msg(213) + Msg(214));
                step = kEndStep;
            } else {
                step = 4;
            }
            break;
        }
        case 4: {
            const uint8_t result =
                PresentKeyCode(m_keys.password[0], m_keys.password[1], m_keys.password[2], m_keys.accessKey1,
                               m_keys.accessKey2, m_keys.pin1, m_keys.pin2, mask, m_port, status);
            changeCode = mask == 1 || mask == 2 || (m_keys.pin1 == 0 && m_keys.pin2 == 0);
            opened = mask;
            stop = outcome(result, 25, Msg(102));
            break;
        }
        case 25: {
            // What the key holds where its first writes go, before any of them.
            size_t first = 0, last = 0;
            if (!FindMemVarById(*config, 4, &first) || !FindMemVarById(*config, 6, &last))
                return missingVariables();
            CMemVarList after;
            CKvConfFile::CopyVarList(*config, after);
            SetVarValueById(after, 4, 256, 0);
            SetVarValueById(after, 5, 2, 0);
            SetVarValueById(after, 6, 2, 0);
            const std::optional<MediumSpan> span = SpanOf(after, static_cast<int>(std::min(first, last)),
                                                          static_cast<int>(std::max(first, last)));
            if (!span)
                return missingVariables();
            firstWrites = *span;
            // The key as it is, where the programming writes and around: one read, which also
            // tells a key put on in place of the key read from it.
            std::optional<GateSpan> layout = GateSpanOf(*config);
            uint32_t from = firstWrites.address;
            uint32_t to = firstWrites.address + static_cast<uint32_t>(firstWrites.size);
            if (layout) {
                from = std::min(from, layout->address);
                to = std::max(to, layout->address + static_cast<uint32_t>(layout->held.size()));
            }
            layout = GateSpan{from, std::vector<uint8_t>(to - from), std::vector<bool>(to - from, true)};
            std::vector<uint8_t> read(layout->held.size());
            const uint8_t result = CmdReadMemory(m_port, m_job, m_link, layout->address,
                                                 static_cast<uint16_t>(read.size()), read.data(), status);
            stop = outcome(result, changeCode ? 6 : 9, Msg(103));
            if (!stop && (step == 6 || step == 9)) {
                const auto at = read.begin() + (firstWrites.address - layout->address);
                std::vector<uint8_t> held(at, at + static_cast<long>(firstWrites.size));
                // The key read by a PIN change's first transfer, or another: nothing is written.
                if (IsPinChange() &&
                    CompareWithGate(GateSpan{layout->address, read, std::vector<bool>(read.size(), true)}) ==
                        GateVerdict::Other)
                    return AnotherMediumOnUnit();
                // The key as it is, where the first writes go too: a look-alike put on once they
                // are accepted does not hold what they left.
                DisarmGate();
                ArmKeyGate(layout->address, read);
                firstWrites.before = std::move(held);
                CMemVarList heldBefore;
                CKvConfFile::CopyVarList(*config, heldBefore);
                CMemVarCvrt(m_installation.cipherKey)
                    .MemToVars(heldBefore, firstWrites.before, firstWrites.address);
                if (const CMemVar* v4 = FindMemVarById(heldBefore, 4))
                    variable4Before = variable4Now = v4->GetValue(0);
                // The note says what this key held, as read here before its first write: a key
                // taken off at that write is told by it when it is read again.
                notedBefore = MediumStateIn(*config, layout->address, read);
                if (!SaveNextUserCode() || !beginKey(*config, notedBefore)) {
                    step = kEndStep;
                    break;
                }
            }
            break;
        }
        case 6: {
            const auto result = writeVariable4(0);
            if (!result)
                return missingVariables();
            stop = early(*result, 8, Msg(209));
            break;
        }
        case 8: {
            // The code that opened the key, against the one written (WriteKeyId takes its password).
            const KeyData held = m_keys;
            const std::array<uint16_t, 5> old =
                opened == 1   ? std::array<uint16_t, 5>{}
                : opened == 2 ? std::array<uint16_t, 5>{held.password[0], held.password[1], held.password[2],
                                                        held.accessKey1, held.accessKey2}
                              : std::array<uint16_t, 5>{held.password[0], held.password[1], held.password[2],
                                                        held.pin1, held.pin2};
            const auto memValue = [&](uint16_t id) -> uint16_t {
                const CMemVar* v = FindMemVarById(*config, id);
                return static_cast<uint16_t>(v ? v->GetMemValue() : 0);
            };
            const uint8_t result = WriteKeyId(*config, m_port, status);
            codeChanges = old != std::array<uint16_t, 5>{m_keys.password[0], m_keys.password[1],
                                                         m_keys.password[2], memValue(2), memValue(3)};
            codeWritten = codeChanges && result == kResultOk && status == kStatusAccepted;
            // A key whose code the unit changed was written, whatever its memory holds.
            if (codeWritten)
                GateMarkWritten();
            stop = early(result, 7, Msg(209));
            break;
        }
        case 7: {
            const auto result = writeVariable4(256);
            if (!result)
                return missingVariables();
            mask = 4;
            stop = early(*result, 5, Msg(209));
            break;
        }
        case 5:
            mask = 4;
            // A key whose code stays as it was opens to the same code once it is taken off and a
            // look-alike put on: what the accepted writes changed tells whether it is still there.
            stop = early(PresentKeyCode(m_keys.password[0], m_keys.password[1], m_keys.password[2],
                                        m_keys.accessKey1, m_keys.accessKey2, m_keys.pin1, m_keys.pin2, mask,
                                        m_port, status),
                         !codeWritten && variable4Now != variable4Before ? 26 : 9, Msg(102));
            break;
        case 26: {
            // Variable 4 as steps 6 and 7 left it: a key holding anything else is not the key they
            // wrote, which was taken off holding part of the change.
            size_t index = 0;
            if (!FindMemVarById(*config, 4, &index))
                return missingVariables();
            const std::optional<MediumSpan> span =
                SpanOf(*config, static_cast<int>(index), static_cast<int>(index));
            if (!span)
                return missingVariables();
            std::vector<uint8_t> held(span->size);
            const uint8_t result = CmdReadMemory(m_port, m_job, m_link, span->address,
                                                 static_cast<uint16_t>(held.size()), held.data(), status);
            if (result == kResultOk && status == kStatusAccepted && held != span->expected)
                return AnotherMediumOnUnit();
            stop = early(result, 9, Msg(103));
            break;
        }
        case 9: {
            if (!FindMemVarById(*config, 4) || !FindMemVarById(*config, 5) || !FindMemVarById(*config, 6))
                return missingVariables();
            // The key opened again with its new code: the key read, or another put on meanwhile.
            if (const auto gated = gate([&](uint8_t result) { return earlyFailed(result, Msg(103)); })) {
                stop = *gated;
                break;
            }
            SetVarValueById(*config, 4, 256, 0);
            SetVarValueById(*config, 5, 2, 0);
            SetVarValueById(*config, 6, 2, 0);
            stop = early(WriteGroups(m_port, status, *config, 4, 6), 10, Msg(209));
            break;
        }
        case 10: {
            const uint8_t result = ReadGroups(m_port, status, *work);
            if (result == kResultOk && status == kStatusAccepted) {
                // The key as it was, for the read-back of a write that fails. Its first reading
                // settles the changes in doubt it holds before its groups are written, and tells
                // the note of this programming what the key held. A PIN change leaves type, user
                // code and credit as they were and changes the mark last: a key moved to its new
                // PINs but not yet given its credit back reads as it was before, so its note
                // takes no "before" that a reading would take for the key left untouched.
                m_keyBefore = std::make_unique<CMemVarList>();
                CKvConfFile::CopyVarList(*work, *m_keyBefore);
                // A key this write moved to its new code opens with that code now: it proves
                // nothing of an earlier change to the same code, which only its own key proves.
                if (codeChanges)
                    m_openedWith.reset();
                const InDoubtRecords::MediumState held = MediumStateOf(*work);
                SettleMedium(held, kind == 4 || kind == 16);
                if (!IsPinChange() && notedBefore != held)
                    SetChangeBefore(change, held);
                if (IsMasterPinChange()) {
                    // The master as it is, to tell what a failed write left of the change.
                    masterBefore = std::make_unique<CMemVarList>();
                    CKvConfFile::CopyVarList(*work, *masterBefore);
                }
                PrepareVariables(false, -1, -1);
            }
            stop = early(result, 12, Msg(103));
            break;
        }
        case 12: {
            m_creditWrite = CreditWrite{};
            const uint8_t result = WriteGroups(m_port, status, *work, -1, -1);
            if (masterBefore) {
                // A master key has no credit fields: its groups, after its first writes, are its
                // whole change.
                // Refused by a unit holding another master than the master read: not written.
                if (result == kResultOk && status == kStatusRefused)
                    if (const std::optional<uint8_t> other = GateAfterRefusal(m_port))
                        return *other;
                if (result != kResultOk || status != kStatusAccepted)
                    return MasterPinWriteFailed(result, status, *masterBefore, firstWrites, codeWritten,
                                                acceptedWritesChange(), change);
                keyDone();
                step = 22;
                break;
            }
            // Unanswered, spoiled or refused, groups may be on the key: what it holds settles it.
            if (result != kResultOk || status != kStatusAccepted) {
                stop = settle(result, Msg(209));
                break;
            }
            stop = outcome(result, 13, Msg(209));
            break;
        }
        case 13: {
            if (!m_flags.credit) {
                keyDone();
                step = 22;
                break;
            }
            // The money goes only to the key read: the key on the unit looked at once more.
            if (const auto gated = gate([&](uint8_t result) { return settle(result, Msg(103)); })) {
                stop = *gated;
                break;
            }
            const uint8_t result = WriteVariables(m_port, status, *config, true, -1, -1);
            // A credit write unanswered, spoiled or refused: what the key holds settles it.
            if (result != kResultOk || status != kStatusAccepted) {
                stop = settle(result, Msg(210));
                break;
            }
            stop = outcome(result, 22, Msg(210));
            if (!stop && step == 22 && m_keyFailed == 0)
                keyDone();
            break;
        }
        case 18: {
            uint8_t result = ReadAuditKeyHeader(m_port, status, *work);
            stop = outcome(result, 22, Msg(103));
            if (stop || step != 22)
                break;
            // The template goes on past the key's user code before the key takes it.
            if (!SaveNextUserCode()) {
                step = kEndStep;
                break;
            }
            // The key read is the only one written: its header block and its clock block as read
            // (another key's clock tells it apart once the header was written on it). The header
            // is looked at last, just before a write: once written, a look-alike put on in the
            // key's place before that look does not hold it.
            DisarmGate();
            ArmKeyGate(kAuditClockAddress, m_auditClockHeld);
            ArmKeyGate(kAuditHeaderAddress, m_auditHeaderHeld);
            PrepareVariables(false, -1, -1);
            if (!beginKey(*work)) {
                step = kEndStep;
                break;
            }
            int writes = 0;
            m_gateOutcome.reset();
            result = WriteAuditKeyHeader(m_port, status, *work, &writes);
            if (m_gateOutcome)
                return *std::exchange(m_gateOutcome, std::nullopt);
            if (result == kResultOk && status == kStatusAccepted) {
                // An audit key opens to no code: one put on in place of the key between the two
                // writes takes the clock block without a word. The header block read again where
                // the write changed it tells whether the key written is still there.
                const MediumImage image = AuditKeyHeaderImage(*work);
                if (!image.spans.empty() && image.spans[0].expected != image.spans[0].before) {
                    const MediumSpan& header = image.spans[0];
                    std::vector<uint8_t> held(header.size);
                    result = CmdReadMemory(m_port, m_job, m_link, header.address,
                                           static_cast<uint16_t>(held.size()), held.data(), status);
                    if (result == kResultOk && status == kStatusAccepted && held != header.expected)
                        return AnotherMediumOnUnit();
                }
            }
            if (result != kResultOk || status != kStatusAccepted) {
                if (robot) {
                    // The robot takes the key away as failed; what it holds is not known.
                    KeepChange(change);
                    change = 0;
                    EndMediumWrite();
                } else {
                    stop = headerWriteFailed(result, writes);
                    if (stop || closed)
                        break;
                }
            }
            if (!stop)
                stop = outcome(result, 22, Msg(209));
            if (!stop && step == 22 && m_keyFailed == 0)
                keyDone();
            break;
        }
        case 22:
            if (!robot) {
                step = 23;
                break;
            }
            {
                const uint8_t result = WaitForKeyRemoval(m_port, status);
                // The last key asked for is counted: the run is done, whatever becomes of the robot
                // taking it away.
                if (whole && m_keyFailed == 0 && static_cast<int32_t>(m_processedCount) >= asked &&
                    (result != kResultOk || status != kStatusAccepted)) {
                    if (result == kResultStopped && m_stopFlag)
                        m_stopFlag->store(0);
                    return EndSessionKeepingChange();
                }
                stop = outcome(result, 23, Msg(716));
                break;
            }
        case 23:
            if (GetStatusCode() != StatusNone) {
                step = kEndStep;
                break;
            }
            // The key was counted when it was done (keyDone); a failed one is not.
            m_keyFailed = 0;
            whole = false;
            codeWritten = codeChanges = false;
            change = 0;
            notedBefore.reset();
            firstWrites = MediumSpan{};
            variable4Before = variable4Now = std::nullopt;
            firstWritesAccepted = false;
            step = robot && static_cast<int32_t>(m_processedCount) < asked ? 21 : kEndStep;
            if (step == 21)
                ++m_mediumPlace; // the robot's next key: its questions are its own
            break;
        default:
            step = kEndStep;
            break;
        }
        if (stop)
            return *stop;
    }

    // Keys programmed are on their keys: a close of the session that fails changes nothing.
    const uint8_t result = closed                               ? kResultOk
                           : m_processedCount > processedBefore ? EndSessionKeepingChange()
                                                                : EndSession();
    EndMediumWrite();
    return result;
}

} // namespace kestrix::operations
