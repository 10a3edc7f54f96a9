// Programming a key from the configuration: the key's code changed when it still carries an old
// one, every group of the working copy written, the credit areas filled; an audit key gets its two
// header blocks rewritten. In robot mode one call programs the whole series of keys.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CKvThread.h"

#include <memory>
#include <optional>

namespace kestrix::operations {

using namespace kestrix::link;

uint8_t CKvThread::WriteKey(uint8_t kind) {
    CMemVarList* config = m_configuration;
    CMemVarList* work = m_workingCopy.get();
    if (!config || !work) {
        ShowBox(Msg(108), MB_OK);
        return kResultError;
    }
    const bool robot = m_settings.robot != 0;
    const int32_t asked = m_owner ? m_owner->GetCount() : 1;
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
        return StepOutcome(result, status, step, next, refusal);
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
        return CmdWriteMemory(m_port, m_job, m_link, offset, buffer, static_cast<uint16_t>(size), 0, status);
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
    // The key holds its whole programming: it is counted and logged at once, before the robot
    // takes it away, so that nothing that fails or stops afterwards leaves it uncounted.
    const auto keyDone = [&] {
        whole = true;
        if (GetStatusCode() != StatusNone || m_keyFailed != 0)
            return;
        ++m_processedCount;
        // A key moved to new PINs is not a programmed key.
        if (!IsPinChange())
            ++m_settings.totals[kind == 4 || kind == 16 ? TotalCards : TotalKeys];
        m_settings.totals[IsEuroKey() ? TotalEuroProgrammed : TotalNcuProgrammed] += m_programmedCredit;
        // Every key leaves its own line in the operation log, with its count.
        AppendLogRecord(*work);
        m_programmedCredit = 0;
        StoreAndRefresh();
    };

    // The outcome of an audit key's header write that failed or was stopped once sent: the key
    // read back against the two blocks the write leaves. Both there: the key is done and counted;
    // neither: the failure as it stood; one, or a key that cannot be read: unknown. A refusal of
    // the first block's write is the failure it was. As StepOutcome: nullopt goes on with `step`
    // set (the read-back closed the session).
    const auto headerWriteFailed = [&](uint8_t result, int writes) -> std::optional<uint8_t> {
        const bool refused = result == kResultOk && status == kStatusRefused;
        if (writes == 0 || (writes == 1 && refused))
            return std::nullopt;
        const std::optional<MediumHolds> holds = ReadBackMedium(AuditKeyHeaderImage(*work));
        if (holds == MediumHolds::Whole) {
            status = kStatusAccepted;
            keyDone();
            closed = true;
            step = 22;
            return std::nullopt;
        }
        if (holds == MediumHolds::None) {
            if (refused) {
                SetStatus(StatusError, Msg(209));
                return kResultError;
            }
            return EndOfFailedWrite(result);
        }
        return UnknownOutcome();
    };

    // Set once the key's groups start to go out: from then on a failure or a stop is settled by
    // what the key holds.
    bool sent = false;
    // Set once the first write of the key (its code, or its type variables) has gone out, and once
    // the unit accepted one. Before its groups go out the key was never read, so what it held
    // before is not known: a failure or a stop once a write may have reached it leaves part of the
    // programming on it that the key cannot tell apart from what it held, and the outcome is
    // unknown. A first write the unit refused was not done: the failure as it stood.
    bool begun = false;
    bool accepted = false;
    // Set once the unit accepted the key's new code: the key no longer answers to the one it had,
    // so that it never holds none of the programming, whatever its memory holds.
    bool codeWritten = false;
    // The session closed as after a failure (the unit left idle), the outcome unknown.
    const auto unknownEnd = [&] {
        if (m_stopFlag)
            m_stopFlag->store(0);
        EndSessionFinis();
        return UnknownOutcome();
    };
    const auto early = [&](uint8_t result, int next, const std::string& refusal) -> std::optional<uint8_t> {
        if (result == kResultOk && status == kStatusAccepted) {
            accepted = accepted || begun;
            return outcome(result, next, refusal);
        }
        if (begun && (accepted || !(result == kResultOk && status == kStatusRefused)))
            return unknownEnd();
        return outcome(result, next, refusal);
    };
    // A write that failed once sent (unanswered, spoiled or stopped), or a stop once the groups
    // went out: the key is read back whole against its programming, the credit write included
    // (sent or not). All of it there: the key is done and counted with its credit; none of it
    // (and its old code, which a key moved to new PINs gives up first): the failure as it stood
    // (in robot mode the key is skipped); part of it, or a key that cannot be read: unknown, the
    // operator must read the key. As StepOutcome: nullopt goes on with `step` set (the read-back
    // closed the session; in robot mode a new one is opened).
    const auto settle = [&](uint8_t result) -> std::optional<uint8_t> {
        if (m_stopFlag)
            m_stopFlag->store(0);
        const bool planned = m_creditWrite.records[0] || !m_creditWrite.counter.empty();
        const int32_t credit = !m_flags.credit ? 0
                               : planned       ? m_creditWrite.programmed
                                               : PlanCreditWrite(*config, -1, -1, NextAntyCopy()).programmed;
        const std::optional<MediumHolds> holds = ReadBackMedium(KeyProgrammingImage());
        if (!holds || *holds == MediumHolds::Part || (*holds == MediumHolds::None && codeWritten))
            return UnknownOutcome();
        if (*holds == MediumHolds::Whole) {
            status = kStatusAccepted;
            m_programmedCredit = credit;
            keyDone();
        } else if (!robot) {
            return EndOfFailedWrite(result);
        } else {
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

    while (step != kEndStep) {
        if (IsStopRequested() && !(whole && !robot)) {
            if (sent && !whole) {
                if (const std::optional<uint8_t> end = settle(kResultStopped))
                    return *end;
                continue;
            }
            if (accepted && !whole)
                return unknownEnd();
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
            const bool changeCode = mask == 1 || mask == 2 || (m_keys.pin1 == 0 && m_keys.pin2 == 0);
            stop = outcome(result, changeCode ? 6 : 9, Msg(102));
            break;
        }
        case 6: {
            begun = true;
            const auto result = writeVariable4(0);
            if (!result)
                return missingVariables();
            stop = early(*result, 8, Msg(209));
            break;
        }
        case 8: {
            const uint8_t result = WriteKeyId(*config, m_port, status);
            codeWritten = result == kResultOk && status == kStatusAccepted;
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
            stop = early(PresentKeyCode(m_keys.password[0], m_keys.password[1], m_keys.password[2],
                                        m_keys.accessKey1, m_keys.accessKey2, m_keys.pin1, m_keys.pin2, mask,
                                        m_port, status),
                         9, Msg(102));
            break;
        case 9: {
            if (!FindMemVarById(*config, 4) || !FindMemVarById(*config, 5) || !FindMemVarById(*config, 6))
                return missingVariables();
            SetVarValueById(*config, 4, 256, 0);
            SetVarValueById(*config, 5, 2, 0);
            SetVarValueById(*config, 6, 2, 0);
            begun = true;
            stop = early(WriteGroups(m_port, status, *config, 4, 6), 10, Msg(209));
            break;
        }
        case 10: {
            const uint8_t result = ReadGroups(m_port, status, *work);
            if (result == kResultOk && status == kStatusAccepted) {
                // The key as it was, for the read-back of a write that fails.
                m_keyBefore = std::make_unique<CMemVarList>();
                CKvConfFile::CopyVarList(*work, *m_keyBefore);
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
            sent = true;
            m_creditWrite = CreditWrite{};
            const uint8_t result = WriteGroups(m_port, status, *work, -1, -1);
            if (masterBefore) {
                // A master key has no credit fields: the groups are its whole change.
                if (result != kResultOk || status != kStatusAccepted)
                    return MasterPinWriteFailed(result, status, *masterBefore);
                keyDone();
                step = 22;
                break;
            }
            // Unanswered, spoiled or stopped, groups may be on the key. A group the unit refused
            // was not written, but the key's code and type went out before it: part of the
            // programming is on the key.
            if (result != kResultOk || status == kStatusNoAnswer) {
                stop = settle(result);
                break;
            }
            if (status != kStatusAccepted && accepted)
                return unknownEnd();
            stop = outcome(result, 13, Msg(209));
            break;
        }
        case 13: {
            if (!m_flags.credit) {
                keyDone();
                step = 22;
                break;
            }
            const uint8_t result = WriteVariables(m_port, status, *config, true, -1, -1);
            if (result != kResultOk || status == kStatusNoAnswer) {
                stop = settle(result);
                break;
            }
            // A credit the unit refused: the key holds its groups without it.
            if (status != kStatusAccepted && accepted)
                return unknownEnd();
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
            PrepareVariables(false, -1, -1);
            int writes = 0;
            result = WriteAuditKeyHeader(m_port, status, *work, &writes);
            if (!robot && (result != kResultOk || status != kStatusAccepted)) {
                stop = headerWriteFailed(result, writes);
                if (stop || closed)
                    break;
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
            sent = false;
            begun = accepted = codeWritten = false;
            step = robot && static_cast<int32_t>(m_processedCount) < asked ? 21 : kEndStep;
            break;
        default:
            step = kEndStep;
            break;
        }
        if (stop)
            return *stop;
    }

    // Keys programmed are on their keys: a close of the session that fails changes nothing.
    if (closed)
        return kResultOk;
    return m_processedCount > processedBefore ? EndSessionKeepingChange() : EndSession();
}

} // namespace kestrix::operations
