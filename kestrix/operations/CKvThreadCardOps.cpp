// The card operations: writing the sector table as the card dialog left it (12), adding an
// application to a maker card (13), rewriting the application the card's keys open (0), reading
// a card (1) and changing its credit (2, 3, 6, 7). Writing goes application by application and
// sector by sector; every operation ends the link itself and turns the status code into its
// result.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/ReadBackTexts.h"

#include <algorithm>
#include <utility>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

bool IsSpecialKeyType(int32_t type) {
    return type == 18 || type == 25 || type == 26 || type == 27;
}

} // namespace

uint8_t CKvThread::EndSession() {
    uint8_t answer = 0;
    const uint8_t result = DdcmpFinis(m_port, m_job, m_link, answer);
    if (result != kResultOk)
        return result;
    if (answer != kStatusAccepted || m_statusCode == StatusError)
        return kResultError;
    return m_statusCode == StatusStopped ? kResultStopped : kResultOk;
}

uint8_t CKvThread::EndSessionKeepingChange() {
    if (m_statusCode != StatusNone)
        return EndSession();
    EndSessionFinis();
    return kResultOk;
}

bool CKvThread::CheckCardKind(uint8_t deviceType) {
    if (deviceType == 32)
        SetStatus(StatusError, Msg(211) + Msg(212));
    return m_statusCode == StatusNone;
}

uint8_t CKvThread::OpCardWrite() {
    if (m_operation == CodeWriteCard)
        return WriteCard(m_deviceType);
    if (m_deviceType == 32)
        return WriteCardData(m_deviceType);
    if (m_operation == CodeAddApplication)
        return AddCardApplication(m_deviceType);
    return ProgramCardApplication(m_deviceType);
}

uint8_t CKvThread::WriteCardData(uint8_t deviceType) {
    // Formatting a blank card is never reached: the kind check refuses every card of kind 32.
    CheckCardKind(deviceType);
    return EndSession();
}

uint8_t CKvThread::WriteCard(uint8_t deviceType) {
    if (!CheckCardKind(deviceType))
        return EndSession();
    if (m_host)
        m_host->SetProgressRange(0, 48 * CardTable().CountUsedSectors(deviceType));
    uint8_t result = CheckKeyConflicts();
    if (result != kResultOk)
        return result;
    if (m_statusCode != StatusNone)
        return EndSession();
    // The parts in the order they are written: the directory of a maker card, then each sector
    // modified, cleared or written with its application.
    m_tableJournal = TableJournal{};
    m_tableJournal.active = true;
    // Only the card read is written: another card's serial number gets nothing.
    DisarmGate();
    m_gateOutcome.reset();
    // A table the card dialog read from a card goes to that card; an application added, to the
    // card this operation read.
    const std::optional<uint32_t> serial =
        m_operation == CodeWriteCard && CardTable().ReadSerial() ? CardTable().ReadSerial() : m_cardSerial;
    if (serial)
        ArmCardGate(*serial);
    if (CardTable().IsMakerCard())
        m_tableJournal.parts.push_back({true, 0, 0, false, 0, {}});
    for (int i = 0; i < CardSectors; ++i) {
        const CardSector& s = CardTable()[i];
        if (!s.modified)
            continue;
        if (!IsToolApplication(s.applicationId))
            m_tableJournal.parts.push_back({false, i, 0, false, 0, {}});
        else if (s.variables)
            m_tableJournal.parts.push_back({false, i, s.applicationId, false, 0, {}});
    }
    for (TableJournal& j = m_tableJournal; j.current < j.parts.size(); ++j.current) {
        const TableJournal::Part& part = j.parts[j.current];
        j.reached = j.applicationBegun = false;
        if (part.directory)
            result = WriteMadSector();
        else if (part.applicationId == 0)
            result = ClearSector(part.sector);
        else
            result = WriteApplication(part.applicationId, CardTable()[part.sector].variables);
        if (result != kResultOk || m_statusCode != StatusNone)
            break;
    }
    // Another card found on the unit: told, and what the card read may hold kept.
    if (m_gateOutcome) {
        m_workingCopy.reset();
        m_tableJournal.written.clear();
        return *std::exchange(m_gateOutcome, std::nullopt);
    }
    if (result != kResultOk || m_statusCode != StatusNone) {
        // Once a write may have reached the card, what the card holds decides.
        if (m_tableJournal.touched)
            return TableWriteFailed(result);
        // Ended before any write went out to the card: none of the table is on it.
        for (const TableJournal::Part& part : m_tableJournal.parts)
            if (part.changeId != 0)
                DropChange(part.changeId);
        m_workingCopy.reset();
        m_tableJournal.written.clear();
        if (result != kResultOk) {
            EndMediumWrite();
            return result;
        }
        const uint8_t end = EndSession();
        EndMediumWrite();
        return end;
    }
    // Every write went through, on the card written unless another card took the later ones
    // once it left the unit: what the card written holds is then not known.
    if (AnotherCardOnUnit()) {
        const uint8_t outcome = TableWriteFailed(kResultOk);
        // Told after the outcome: the card put on, and what it may hold of the last sector written.
        if (m_outcomeUnknown)
            m_anotherMediumText = Msg(kAnotherCardPutOnMsg) + "\n" + OtherMediumText();
        return outcome;
    }
    CountTableApplications();
    CountProcessed();
    const uint8_t end = EndSessionKeepingChange();
    EndMediumWrite();
    return end;
}

uint8_t CKvThread::CheckKeyConflicts() {
    CardSectorTable& table = CardTable();
    const auto takesPart = [](const CardSector& s) {
        return s.state != SectorHolder && s.applicationId != 0;
    };
    for (int i = 1; i < CardSectors; ++i) {
        const CardSector& si = table[i];
        if (!si.modified || !takesPart(si) || si.TargetKey().selector != 0)
            continue;
        for (int j = 1; j < CardSectors; ++j) {
            const CardSector& sj = table[j];
            if (j == i || !takesPart(sj) || sj.applicationId == si.applicationId)
                continue;
            if (!sj.modified) {
                uint8_t status = 0;
                const uint8_t result =
                    CmdLoginSector(m_port, m_job, m_link, status, static_cast<uint8_t>(j * 4 + 3), si.keySet,
                                   0, si.TargetKey().key.data());
                if (result == kResultStopped) {
                    m_stopFlag->store(0);
                    m_statusCode = StatusStopped;
                    break;
                }
                if (result != kResultOk)
                    return result;
                if (status == kStatusAccepted) {
                    SetStatus(StatusError, m_messages ? m_messages->Format(816, i) : std::string());
                    return kResultOk;
                }
            } else if (sj.TargetKey().selector == 0 && sj.TargetKey().key == si.TargetKey().key) {
                SetStatus(StatusError, m_messages ? m_messages->Format(860, i, j) : std::string());
                return kResultOk;
            }
        }
    }
    return kResultOk;
}

uint8_t CKvThread::AddCardApplication(uint8_t deviceType) {
    (void)deviceType;
    if (IsSpecialKeyType(m_keyType))
        SetStatus(StatusError, Msg(824));
    const uint8_t result = ReadCardHolder();
    if (result != kResultOk)
        return result;
    if (m_statusCode != StatusNone)
        return EndSession();
    if (!CardTable().IsMakerCard()) {
        SetStatus(StatusError, Msg(825));
        // A card taken off before anything was written is told so.
        TellTakenBeforeWrite(kResultOk, kStatusRefused);
    } else {
        m_applicationId = CardTable().AllocateApplication(m_configuration, CardKeyInputs());
        if (m_applicationId == 0)
            SetStatus(StatusError, Msg(818));
    }
    if (m_statusCode != StatusNone)
        return EndSession();
    return WriteCard(deviceType);
}

uint8_t CKvThread::ProgramCardApplication(uint8_t deviceType) {
    m_tableJournal = TableJournal{};
    if (!CheckCardKind(deviceType))
        return EndSession();
    if (IsSpecialKeyType(m_keyType))
        SetStatus(StatusError, Msg(824));
    if (m_statusCode == StatusNone) {
        m_applicationId = FindApplicationByLogin(true);
        if (m_applicationId == 0 && m_statusCode == StatusNone) {
            SetStatus(StatusError, Msg(102));
            TellTakenBeforeWrite(kResultOk, kStatusRefused);
        }
    }
    if (m_statusCode == StatusNone) {
        const uint8_t result = ReadCardHolder();
        if (result != kResultOk)
            return result;
        if (m_statusCode == StatusNone && !CardTable().IsMakerCard() && (m_keyType < 1 || m_keyType > 4))
            SetStatus(StatusError, Msg(823));
    }
    return UpdateApplication();
}

uint16_t CKvThread::FindApplicationByLogin(bool previousKey) {
    for (int i = 0; i < CardSectors && m_statusCode == StatusNone; ++i) {
        const CardSector& s = CardTable()[i];
        if (s.state != SectorApplication || !IsToolApplication(s.applicationId))
            continue;
        const KeyDescriptor& key = previousKey ? s.PreviousKey() : s.TargetKey();
        const SectorKey bytes = key.selector ? SectorKey{} : key.key;
        uint8_t status = 0;
        const uint8_t result = CmdLoginSector(m_port, m_job, m_link, status, static_cast<uint8_t>(i * 4 + 3),
                                              s.keySet, key.selector, bytes.data());
        if (result == kResultStopped) {
            m_stopFlag->store(0);
            m_statusCode = StatusStopped;
            return 0;
        }
        if (result != kResultOk)
            return 0;
        if (status == kStatusAccepted)
            return s.applicationId;
    }
    return 0;
}

uint8_t CKvThread::ReadCardGroup(uint8_t port, uint8_t& status, CMemVarList& list, int& first, int& last) {
    // A card's memory is read as a card's.
    SetStatusText(Msg(895));
    first = m_cardGroupIndex;
    if (!NextGroupRange(list, first, last)) {
        first = -1;
        status = kStatusAccepted;
        return kResultOk;
    }
    m_cardGroupIndex = std::max(first, last) + 1;
    const CMemVar* from = list.GetAt(static_cast<size_t>(first));
    const CMemVar* to = list.GetAt(static_cast<size_t>(last));
    const uint32_t offset = from->GetOffset();
    const uint32_t end = to->GetOffset() + static_cast<uint32_t>(to->GetByteSize());
    std::vector<uint8_t> bytes(end > offset ? end - offset : 1, 0);
    const uint8_t result = CmdReadMemory(port, m_job, m_link, MapCardAddress(offset),
                                         static_cast<uint16_t>(bytes.size()), bytes.data(), status);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
        m_cardWord = static_cast<int32_t>(offset);
    CMemVarCvrt cvrt(m_installation.cipherKey);
    cvrt.MemToVars(list, bytes, offset);
    return kResultOk;
}

bool CKvThread::IsNextGroupInOtherSector(const CMemVarList& list, int position, int sector) const {
    size_t index = static_cast<size_t>(position) + 1;
    const CMemVar* next = FindNextGroupStart(list, index, GroupKind::Group);
    if (!next)
        return true;
    return CardTable().MapCardAddress(next->GetOffset(), m_applicationId).sector != sector;
}

uint8_t CKvThread::WriteApplicationSectors(CMemVarList& work, CMemVarList* extraList) {
    m_cardGroupIndex = 0;
    m_cardJournal = CardJournal{};
    m_cardHeldBefore.reset();
    int lastSector = -1;
    for (int sector = 0; sector < CardSectors; ++sector)
        if (CardTable()[sector].applicationId == m_applicationId)
            lastSector = sector;
    bool firstWrite = true;
    std::vector<uint8_t> groupBefore;
    // The application as the card holds it, each group as read before it is prepared: once what
    // tells the card apart is read, the changes in doubt it may hold are settled by it, by what
    // it held before this operation wrote any of it.
    CMemVarList held;
    CKvConfFile::CopyVarList(work, held);
    const int judgedFrom = LastVariableJudged(work);
    bool settled = judgedFrom < 0;
    for (int sector = 0; sector < CardSectors && m_statusCode == StatusNone; ++sector) {
        if (CardTable()[sector].applicationId != m_applicationId)
            continue;
        enum State { Login = 4, ReadGroup = 10, WriteGroup = 12, WriteExtra = 13, Trailer = 26, Done };
        State state = Login;
        int first = 0, last = 0;
        while (state != Done) {
            if (IsStopRequested()) {
                m_stopFlag->store(0);
                m_statusCode = StatusStopped;
                break;
            }
            uint8_t status = kStatusAccepted;
            uint8_t result = kResultOk;
            std::string refusal;
            State next = Done;
            switch (state) {
            case Login:
                // The card on the unit is the card read, or nothing more is written.
                if (const std::optional<uint8_t> other = CardGateLogin(sector, status, result)) {
                    m_gateOutcome = *other;
                    return *other;
                }
                refusal = SectorMessage(817, sector);
                next = ReadGroup;
                break;
            case ReadGroup:
                result = ReadCardGroup(m_port, status, work, first, last);
                refusal = Msg(103);
                groupBefore.clear();
                if (first < 0) {
                    next = Trailer;
                } else {
                    if (result == kResultOk && status == kStatusAccepted) {
                        // What the card held, for the read-back of a write that fails.
                        if (const std::optional<MediumSpan> span = SpanOf(work, first, last))
                            groupBefore = span->expected;
                        if (!settled) {
                            KeepAsRead(work, held, first, last);
                            if (std::max(first, last) >= judgedFrom) {
                                const InDoubtRecords::MediumState state = MediumStateOf(held);
                                SettleMedium(state, true);
                                settled = true;
                                // What the card held before, for the note of its programming.
                                m_cardHeldBefore = state;
                                if (m_cardJournal.changeId != 0 && !m_tableJournal.active)
                                    SetChangeBefore(m_cardJournal.changeId, state);
                            }
                        }
                        PrepareVariables(false, first, last);
                        // Prepared (its user code taken): looked for as prepared from now on.
                        m_cardJournal.groups.push_back({sector, first, last, groupBefore});
                    }
                    next = WriteGroup;
                }
                break;
            case WriteGroup:
                // Nothing written: the status says why.
                if (!m_cardJournal.sent && !BeginCardWrite())
                    return kResultOk;
                m_cardJournal.sent = true;
                result = WriteCardVariables(m_port, status, work, first, last);
                refusal = Msg(209);
                next = WriteExtra;
                break;
            case WriteExtra:
                if (m_flags.credit && extraList) {
                    result = WriteVariables(m_port, status, *extraList, firstWrite, first, last);
                    firstWrite = false;
                    m_cardJournal.fill = m_creditWrite.fill;
                    if (m_creditWrite.records[0] || !m_creditWrite.counter.empty()) {
                        m_cardJournal.sent = true;
                        m_cardJournal.credits.push_back({first, last, m_creditWrite, nullptr});
                    }
                }
                refusal = Msg(210);
                next = first == last || IsNextGroupInOtherSector(work, last, sector) ? Trailer : ReadGroup;
                break;
            case Trailer:
                if (!m_cardJournal.sent && !BeginCardWrite())
                    return kResultOk;
                m_cardJournal.sent = true;
                m_cardJournal.trailers.push_back(sector);
                m_cardJournal.complete = sector == lastSector;
                // The application's last write: every other one was taken. From here the credit
                // records' mark tells a reading that the card may hold the whole change; before,
                // a card holding them whole may lack a group or a trailer written after them.
                if (m_cardJournal.complete && m_cardJournal.fill)
                    SetChangeMark(m_tableJournal.active
                                      ? m_tableJournal.parts[m_tableJournal.current].changeId
                                      : m_cardJournal.changeId,
                                  *m_cardJournal.fill);
                result = WriteTrailer(m_port, status, sector);
                refusal = Msg(209);
                next = Done;
                break;
            case Done:
                break;
            }
            uint8_t failure = kResultOk;
            if (!CardStepAccepted(result, status, refusal, failure)) {
                // Refused where nothing can have reached the card: another card put on gets nothing.
                const bool write = state == WriteGroup || state == WriteExtra || state == Trailer;
                if (const std::optional<uint8_t> other = CardGateAfterRefusal(result, status, write)) {
                    m_cardJournal.sent = false;
                    m_gateOutcome = *other;
                    return *other;
                }
                m_cardJournal.failedOnceSent = m_cardJournal.sent;
                m_cardJournal.cause = CauseOf(result, status);
                // A card taken off before anything was written to it is told so.
                if (!m_cardJournal.sent && !m_tableJournal.touched)
                    TellTakenBeforeWrite(result, status);
                if (failure != kResultOk)
                    return failure;
                break;
            }
            // A write the card took: from here the card read holds part of the change.
            if (state == WriteGroup || state == Trailer)
                GateMarkWritten();
            if (state == WriteGroup || state == WriteExtra || state == Trailer)
                GateWriteTaken(static_cast<uint32_t>(m_tableJournal.active ? m_tableJournal.current : 0));
            state = next;
        }
    }
    return kResultOk;
}

uint8_t CKvThread::WriteApplication(uint16_t applicationId, CMemVarList* list) {
    m_applicationId = applicationId;
    auto copy = std::make_unique<CMemVarList>();
    if (!CKvConfFile::CopyVarList(*list, *copy)) {
        ShowBox(Msg(74), MB_OK);
        return kResultError;
    }
    m_workingCopy = std::move(copy);
    CKvConfFile conf = MakeConfFile(m_settings.workDir, m_settings.permissions);
    int type = 0;
    if (conf.GetKeyType(*list, type, nullptr))
        m_keyType = type;
    // The flags of a configuration are loaded once: loading them again would take the blocked
    // marker for the saved type code.
    if (list != m_configuration) {
        m_configuration = list;
        LoadConfigFlags();
    }
    m_tableJournal.applicationBegun = true;
    const uint8_t result = WriteApplicationSectors(*m_workingCopy, list);
    if (m_cardJournal.sent)
        m_tableJournal.touched = true;
    m_tableJournal.cause = m_cardJournal.cause;
    // A write that failed keeps the working copy for the read-back of the table.
    if (result != kResultOk || m_statusCode != StatusNone)
        return result;
    // Written whole: logged and counted once the whole table is on the card.
    m_tableJournal.written.push_back({nullptr, CardProgrammingImage(), m_programmedAmount, m_programmedCredit,
                                      m_keyType, m_tableJournal.parts[m_tableJournal.current].changeId});
    m_tableJournal.written.back().list = std::move(m_workingCopy);
    m_programmedCredit = 0;
    return kResultOk;
}

uint8_t CKvThread::UpdateApplication() {
    if (m_statusCode == StatusNone && m_applicationId != 0 && m_workingCopy) {
        m_gateOutcome.reset();
        const uint8_t result = WriteApplicationSectors(*m_workingCopy, m_configuration);
        // Another card found on the unit before any write was taken: told, nothing written.
        if (m_gateOutcome)
            return *std::exchange(m_gateOutcome, std::nullopt);
        // A transaction failed or was refused once a write had gone out: what the card holds
        // decides.
        if (m_cardJournal.sent && (m_cardJournal.failedOnceSent || m_statusCode != StatusNone))
            return CardProgrammingFailed(result);
        if (result != kResultOk)
            return result;
    }
    if (m_statusCode == StatusNone && m_workingCopy) {
        AddCardTotals(m_cardJournal.changeId, *m_workingCopy);
        CountProcessed();
    }
    const uint8_t end = EndSessionKeepingChange();
    EndMediumWrite();
    return end;
}

CKvThread::Totals CKvThread::CardTotalsDelta(int32_t credit, int32_t keyType) const {
    Totals delta{};
    // A card moved to new PINs is not a programmed card.
    if (!IsPinChange())
        delta[TotalCards] = 1;
    delta[IsEuroType(keyType) ? TotalEuroProgrammed : TotalNcuProgrammed] = credit;
    return delta;
}

void CKvThread::AddCardTotals(int id, const CMemVarList& list) {
    if (m_statusCode != StatusNone)
        return;
    // The card holds the application as written and its credit records as the credit writes
    // filled them, as the questions at the end of the operation tell: not the records as read.
    CMemVarList held;
    CKvConfFile::CopyVarList(list, held);
    for (const CardJournal::Credit& credit : m_cardJournal.credits)
        ApplyCreditWrite(held, credit.write);
    CountChange(id, held, CardTotalsDelta(m_programmedCredit, m_keyType));
    m_programmedCredit = 0;
}

CKvThread::MediumChange CKvThread::ApplicationChange(const CMemVarList& list) {
    MediumChange change;
    change.card = true;
    int type = m_keyType;
    MakeConfFile(m_settings.workDir, m_settings.permissions).GetKeyType(list, type, nullptr);
    change.type = type;
    // The card takes the list's user code unless the list keeps the one the card holds.
    const CMemVar* codeFlag = FindMemVarById(list, 902);
    const CMemVar* code = FindMemVarById(list, 18);
    if (code && (!codeFlag || codeFlag->GetValue(0) != 0))
        change.userCode = static_cast<uint16_t>(code->GetValue(0));
    // The credit the list writes, as its own credit flag asks.
    const CMemVar* creditFlag = FindMemVarById(list, 903);
    CreditWrite plan;
    if (!creditFlag || creditFlag->GetValue(0) != 0) {
        const int32_t credit = m_flags.credit;
        m_flags.credit = 1;
        plan = PlanCreditWrite(list, -1, -1, NextAntyCopy());
        m_flags.credit = credit;
    }
    change.kind = 0;
    // The mark is noted once the application's last write is under way (WriteApplicationSectors):
    // a card's credit records are written before its later groups and trailers, so the mark alone
    // does not prove the card programmed whole before then.
    if (plan.records[0]) {
        change.amount = IsPinChange() ? 0 : static_cast<uint16_t>(*plan.records[0]);
        change.credit = *plan.records[0];
    }
    change.delta = CardTotalsDelta(plan.programmed, type);
    return change;
}

bool CKvThread::BeginCardWrite() {
    if (m_tableJournal.active && m_tableJournal.begun)
        return true;
    // The application being written may have its group holding the user code prepared already:
    // the card takes the code the working copy got then, which the configuration has gone on from.
    std::optional<int32_t> taken;
    size_t at = 0;
    const CMemVar* code = m_workingCopy ? FindMemVarById(*m_workingCopy, 18, &at) : nullptr;
    for (const CardJournal::Group& group : m_cardJournal.groups)
        if (code && !m_cardJournal.sent && static_cast<int>(at) >= std::min(group.first, group.last) &&
            static_cast<int>(at) <= std::max(group.first, group.last))
            taken = code->GetValue(0);
    if (!SaveNextUserCode(taken))
        return false;
    if (m_tableJournal.active) {
        m_tableJournal.begun = true;
        BeginMediumWrite();
        // No write starts without every part's note (and the counter) on the disk: those noted
        // go again when one cannot be.
        bool noted = true;
        for (TableJournal::Part& part : m_tableJournal.parts)
            if (part.applicationId != 0 && noted)
                if (const CMemVarList* list = CardTable()[part.sector].variables)
                    noted = (part.changeId = NoteChange(ApplicationChange(*list))) != 0;
        if (!noted) {
            for (TableJournal::Part& part : m_tableJournal.parts)
                if (part.changeId != 0) {
                    DropChange(part.changeId);
                    part.changeId = 0;
                }
            m_tableJournal.begun = false;
            EndMediumWrite();
            return false;
        }
        return true;
    }
    BeginMediumWrite();
    if (m_configuration) {
        MediumChange change = ApplicationChange(*m_configuration);
        // The configuration's user code has moved on once the group holding it was prepared: the
        // card takes the one the working copy holds.
        if (change.userCode && m_workingCopy)
            if (const CMemVar* code = FindMemVarById(*m_workingCopy, 18))
                change.userCode = static_cast<uint16_t>(code->GetValue(0));
        change.before = m_cardHeldBefore;
        m_cardJournal.changeId = NoteChange(change);
        // No write starts without its note and counter on the disk (the status says why).
        if (m_cardJournal.changeId == 0) {
            EndMediumWrite();
            return false;
        }
    }
    return true;
}

void CKvThread::AddCreditTotals() {
    if (m_statusCode != StatusNone)
        return;
    auto& totals = m_settings.totals;
    const bool euro = m_owner && m_owner->GetCurrencyFlag();
    totals[euro ? TotalEuroAdded : TotalNcuAdded] += m_addedCredit;
    totals[euro ? TotalEuroDeleted : TotalNcuDeleted] += m_deletedCredit;
    StoreAndRefresh();
}

} // namespace kestrix::operations
