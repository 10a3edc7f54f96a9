// The credit operations on a key: read the credit, set it to an amount, add or subtract an
// amount; the change is logged and the credit totals of the chosen currency advanced.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/operations/CKvThread.h"

#include <algorithm>
#include <optional>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

// A credit record's bytes, from the first variable of each of the three records.
constexpr size_t kRecordBytes = 8;
constexpr uint16_t kRecordHeads[3] = {10, 58, 401};

} // namespace

uint8_t CKvThread::OpCredit() {
    m_flags.credit = 1;
    m_changedAmount = 0;
    const uint8_t result = ConnectDevice(m_deviceType, 0);
    if (result != kResultOk)
        return result;
    if (m_statusCode == StatusError) {
        EndSessionFinis();
        return kResultError;
    }
    if (IsCardDevice())
        return CardCredit();
    return KeyCredit(m_deviceType);
}

uint8_t CKvThread::KeyCredit(uint8_t kind) {
    CMemVarList scratch;
    CMemVarList& config = m_configuration ? *m_configuration : scratch;
    uint8_t status = 0;
    int step = 4;
    if (kind == 16) {
        SetStatus(StatusError, Msg(172));
        step = kEndStep;
    } else if (kind == 8 || kind == 2) {
        SetStatus(StatusError, Msg(137) + Msg(138));
        step = kEndStep;
    }

    const auto outcome = [&](uint8_t result, int next, const std::string& refusal) {
        const std::optional<uint8_t> stop = StepOutcome(result, status, step, next, refusal);
        // Refused before the key's first write: a key taken off meanwhile is told so.
        if (!IsMediumWriteBegun())
            TellTakenBeforeWrite(result, status);
        return stop;
    };

    // Only the key read is written: the gate knows it by the bytes its reads give, as the unit
    // returned them.
    DisarmGate();
    GateGatherReads();

    // The change noted in doubt before the credit write, and what it moves the totals by.
    int change = 0;
    Totals delta{};
    while (step != kEndStep) {
        // A stop between the steps ends the operation at once, without closing the link.
        if (IsStopRequested())
            return kResultStopped;
        std::optional<uint8_t> stop;
        switch (step) {
        case 4: {
            // The credit window's reading tries the codes of the PIN changes in doubt, as Read key
            // does: a key cut in a PIN change is read, and its note settled, whatever master is
            // loaded.
            uint8_t mask = 4;
            const PinCode code{
                {m_keys.password[0], m_keys.password[1], m_keys.password[2]}, m_keys.pin1, m_keys.pin2};
            stop = outcome(PresentReadingCode(code, mask, status, kind == 1 && m_operation == CodeReadCredit),
                           10, Msg(102));
            break;
        }
        case 10:
            stop = outcome(LoadKeyDescription(m_port, status, config, true), 11, Msg(103));
            if (!stop && step == 11 && !IsCreditAllowed(m_keyType, config)) {
                SetStatus(StatusError, Msg(137) + Msg(138));
                step = kEndStep;
            }
            break;
        case 11: {
            const uint8_t result = ReadCreditRecords(m_port, status, config, 1, -1, -1);
            if (result == 255) {
                SetStatus(StatusError, Msg(139) + Msg(140));
                step = kEndStep;
                break;
            }
            stop = outcome(result, m_operation == CodeReadCredit ? kEndStep : 13, Msg(210));
            // The key's credit read: the changes in doubt it settles are settled before it is
            // written, so that a change redone is not counted twice.
            if (!stop && GetStatusCode() == StatusNone)
                SettleMedium(config, false);
            break;
        }
        case 13: {
            // The key on the unit must be the key the credit window shows: read now, it holds what
            // the window read of it, as its credits left it, byte by byte. Another key, of the same
            // credit too, is left as it is, whatever the change (it would miss an addition's or a
            // deletion's target, or fall below zero, only by chance).
            if (KeyDiffersFromShown())
                return AnotherMediumNothingWritten();
            // The key's records as read, for the read-back of a write that fails.
            CMemVarList before;
            CKvConfFile::CopyVarList(config, before);
            if (!ApplyCreditChange(-1, -1)) { // it tells why
                step = kEndStep;
                break;
            }
            // The key on the unit must be the key read, looked at once more before the change is
            // noted and written (one read of the bytes read): another key found, nothing is written;
            // the look failing, the operation fails as a refused reading does.
            ArmKeyGateAsRead();
            uint8_t looked = kResultOk;
            const GateVerdict verdict = CheckMediumOnUnit(m_port, status, looked);
            if (verdict != GateVerdict::Same) {
                m_addedCredit = m_deletedCredit = 0;
                if (verdict == GateVerdict::Other)
                    return AnotherMediumOnUnit();
                stop = outcome(looked, kEndStep, Msg(103));
                break;
            }
            // End is held back from the first record's write until the key is settled.
            BeginMediumWrite();
            const bool euro = m_owner && m_owner->GetCurrencyFlag() != 0;
            delta[euro ? TotalEuroAdded : TotalNcuAdded] = m_addedCredit;
            delta[euro ? TotalEuroDeleted : TotalNcuDeleted] = m_deletedCredit;
            const LogRecord line = MakeLogRecord(config);
            int mode = 0;
            const CMemVar* credit = CKvConfFile::GetDateModeVar(config, mode, nullptr);
            change = NoteChange({false, line.type, line.userCode, line.kind, line.amount,
                                 credit ? std::optional<int32_t>(credit->GetValue(0)) : std::nullopt, delta,
                                 NextAntyCopy(), MediumStateOf(before)});
            // No write starts without its note and counter on the disk (the status says why).
            if (change == 0) {
                EndMediumWrite();
                step = kEndStep;
                break;
            }
            const uint8_t result = WriteVariables(m_port, status, config, true, -1, -1);
            // Unanswered, stopped or refused, the unit may have done all or part of it, the first
            // record's fill too: what the key holds settles the outcome.
            if (result != kResultOk || status != kStatusAccepted) {
                // Refused by a unit holding another key than the key read (a key put on takes no
                // write before its code is presented): that key was not written.
                std::optional<uint8_t> settled;
                if (result == kResultOk && status == kStatusRefused)
                    settled = GateAfterRefusedWrite(m_port);
                if (settled) {
                    m_addedCredit = m_deletedCredit = 0;
                } else {
                    // Refused and found untouched: the refusal, as the unit gave it.
                    if (result == kResultOk && status != kStatusNoAnswer)
                        SetStatus(StatusError, Msg(210));
                    // Found done, the change is counted through its note; found not done, the note
                    // is dropped; unknown, it is kept.
                    settled = CreditWriteFailed(config, before, result, CauseOf(result, status));
                }
                const bool kept = change != 0 ? std::find(m_openChanges.begin(), m_openChanges.end(),
                                                          change) == m_openChanges.end()
                                              : m_outcomeUnknown;
                if (!kept)
                    DropChange(change);
                EndMediumWrite();
                if (*settled == kResultOk)
                    ShowKeyAsLeft(config, true);
                return *settled;
            }
            stop = outcome(result, kEndStep, Msg(210));
            break;
        }
        default:
            step = kEndStep;
            break;
        }
        if (stop)
            return *stop;
    }

    // A change the key accepted is on the key: it is counted (log line and totals together)
    // whatever the close of the session does.
    const bool changed = m_operation != CodeReadCredit && GetStatusCode() == StatusNone;
    if (changed) {
        CountChange(change, config, delta);
        m_addedCredit = m_deletedCredit = 0;
    } else {
        DropChange(change); // the unit refused the write: nothing of it is on the key
    }
    EndMediumWrite();
    const uint8_t result = changed ? EndSessionKeepingChange() : EndSession();
    if (result != kResultOk)
        return result;
    if (!changed) {
        m_addedCredit = m_deletedCredit = 0;
        StoreAndRefresh();
    }
    if (changed || (m_operation == CodeReadCredit && GetStatusCode() == StatusNone))
        ShowKeyAsLeft(config, false);
    if (m_host)
        m_host->SetProgressPos(30);
    return kResultOk;
}

bool CKvThread::KeyDiffersFromShown() const {
    if (!m_owner)
        return false;
    const MediumShown& shown = m_owner->GetMediumShown();
    // The window showed a card: a key is another medium, whatever it holds.
    if (shown.IsCard())
        return true;
    if (!m_gate.gathered)
        return false;
    const GateSpan& read = *m_gate.gathered;
    for (size_t i = 0; i < read.held.size(); ++i) {
        const uint64_t at = uint64_t{read.address} + i;
        if (!read.known[i] || at < shown.address || at >= shown.address + shown.bytes.size())
            continue;
        const size_t k = static_cast<size_t>(at - shown.address);
        if (k < shown.known.size() && shown.known[k] && shown.bytes[k] != read.held[i])
            return true;
    }
    return false;
}

void CKvThread::ShowKeyAsLeft(const CMemVarList& config, bool creditWriteSettled) {
    if (!m_owner)
        return;
    // A credit's picture is the gate's, which its accepted writes kept up; a reading's, its reads.
    std::optional<GateSpan> left =
        m_gate.asRead && !m_gate.spans.empty() ? m_gate.spans.back() : m_gate.gathered;
    if (!left)
        return;
    const auto forget = [&left](uint32_t address, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const uint64_t at = uint64_t{address} + i;
            if (at >= left->address && at < left->address + left->held.size())
                left->known[at - left->address] = false;
        }
    };
    if (creditWriteSettled) {
        for (size_t g = 0; g < m_creditWrite.records.size(); ++g)
            if (m_creditWrite.records[g])
                if (const CMemVar* head = FindMemVarById(config, kRecordHeads[g]))
                    forget(head->GetOffset(), kRecordBytes);
        forget(m_creditWrite.counterAddress, m_creditWrite.counter.size());
    }
    MediumShown shown;
    shown.address = left->address;
    shown.bytes = std::move(left->held);
    shown.known = std::move(left->known);
    m_owner->SetMediumShown(std::move(shown));
}

void CKvThread::AddGateIdentitySpans(MediumImage& image) const {
    if (!m_gate.armed || !m_gate.asRead || m_gate.serial)
        return;
    const auto judged = [&image](uint64_t at) {
        return std::any_of(image.spans.begin(), image.spans.end(), [at](const MediumSpan& span) {
            return at >= span.address && at < span.address + span.size;
        });
    };
    for (const GateSpan& span : m_gate.spans)
        for (size_t i = 0; i < span.held.size();) {
            if (!span.known[i] || judged(uint64_t{span.address} + i)) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < span.held.size() && span.known[end] && !judged(uint64_t{span.address} + end))
                ++end;
            MediumSpan run;
            run.address = span.address + static_cast<uint32_t>(i);
            run.size = end - i;
            run.expected.assign(span.held.begin() + static_cast<long>(i),
                                span.held.begin() + static_cast<long>(end));
            run.before = run.expected;
            image.identity.push_back(std::move(run));
            i = end;
        }
}

} // namespace kestrix::operations
