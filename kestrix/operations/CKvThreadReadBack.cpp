// What a write that failed once it was sent left on the key or card. The unit may have done the
// write and lost only its answer, or never have done it: the operation then reads the medium back
// in a session of its own (the old link may be out of step, or the unit restarted) and reports
// what it holds. When the medium cannot be read, the outcome is unknown, and the operator is told
// to read it before trying again: an operation that reached the medium is never reported as
// failed, and one that did not is never counted.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CKvThread.h"

#include <algorithm>

namespace kestrix::operations {

using namespace kestrix::link;

bool CKvThread::OpenReadBackMedium(const CMemVarList& layout, int first, uint8_t& status) {
    if (!IsCardDevice()) {
        // The key opened with the same code as the write.
        uint8_t mask = 4;
        return PresentKeyCode(m_keys.password[0], m_keys.password[1], m_keys.password[2], m_keys.accessKey1,
                              m_keys.accessKey2, m_keys.pin1, m_keys.pin2, mask, m_port,
                              status) == kResultOk &&
               status == kStatusAccepted;
    }
    // The card's sector of the records, opened with the keys of the write.
    const CMemVar* at = first >= 0 ? layout.GetAt(static_cast<size_t>(first)) : FindMemVarById(layout, 10);
    if (!at)
        return false;
    const CardAddress address = CardTable().MapCardAddress(at->GetOffset(), m_applicationId);
    return address.Valid() && LoginSector(m_port, status, address.sector) == kResultOk &&
           status == kStatusAccepted;
}

bool CKvThread::ReopenSession() {
    if (DdcmpLinkStart(m_port, m_job, m_link) != kResultOk)
        return false;
    m_link.R = 1;
    m_link.N = 1;
    uint8_t status = 0;
    return DdcmpWhoAreYou(m_port, m_job, m_link, status) == kResultOk && status == kStatusAccepted;
}

bool CKvThread::StartReadBack() {
    // A stop asked for during the write has ended it; what it left must still be found out (a
    // stop asked for from now on ends the reading, and the outcome is unknown).
    if (m_stopFlag)
        m_stopFlag->store(0);
    if (!ReopenSession())
        return false;
    uint8_t status = 0;
    uint8_t kind = 0;
    if (CmdD0(m_port, m_job, m_link, status, kind) == kResultOk && status == kStatusAccepted &&
        kind == m_deviceType)
        return true;
    EndSessionFinis();
    return false;
}

std::optional<CKvThread::CreditFound> CKvThread::ReadBackCreditWrite(const CMemVarList& layout, int first,
                                                                     int last) {
    if (!StartReadBack())
        return std::nullopt;
    uint8_t status = 0;
    std::optional<CreditFound> found;
    // The medium opened as for the write.
    if (OpenReadBackMedium(layout, first, status))
        found = FindCreditWrite(layout, first, last, m_creditWrite);
    EndSessionFinis();
    return found;
}

std::optional<CKvThread::CreditFound> CKvThread::FindCreditWrite(const CMemVarList& layout, int first,
                                                                 int last, const CreditWrite& write) {
    uint8_t status = 0;
    std::optional<CreditFound> found;
    CMemVarList held;
    CKvConfFile::CopyVarList(layout, held);
    const uint8_t result = ReadCreditRecords(m_port, status, held, 0, first, last);
    const CMemVar* credit = FindMemVarById(held, 10);
    if (result == kResultOk && status == kStatusAccepted && credit) {
        CreditFound f{credit->GetValue(0), true};
        const uint16_t heads[3] = {10, 58, 401};
        for (size_t r = 0; r < 3; ++r) {
            const CMemVar* head = FindMemVarById(held, heads[r]);
            if (write.records[r] && (!head || head->GetValue(0) != *write.records[r]))
                f.whole = false;
        }
        bool read = true;
        if (!write.counter.empty()) {
            std::vector<uint8_t> counter(write.counter.size());
            read =
                CmdReadMemory(m_port, m_job, m_link, write.counterAddress,
                              static_cast<uint16_t>(counter.size()), counter.data(), status) == kResultOk &&
                status == kStatusAccepted;
            f.whole = f.whole && counter == write.counter;
        }
        if (read)
            found = f;
    }
    DeleteAllVars(held);
    return found;
}

uint8_t CKvThread::CreditWriteFailed(CMemVarList& config, int32_t before, uint8_t result, int first,
                                     int last) {
    const std::optional<CreditFound> found = ReadBackCreditWrite(config, first, last);
    const std::optional<int32_t> written = m_creditWrite.records[0];
    if (found && written && found->first == *written) {
        // The medium holds the new credit: the change is done.
        SetStatus(StatusNone, std::string());
        CountCreditChange(config);
        return kResultOk;
    }
    m_addedCredit = m_deletedCredit = 0;
    if (found && (!written || found->first == before))
        return EndOfFailedWrite(result);
    return UnknownOutcome();
}

uint8_t CKvThread::EndOfFailedWrite(uint8_t result) {
    if (result == kResultStopped) {
        if (m_stopFlag)
            m_stopFlag->store(0);
        SetStatus(StatusStopped, std::string());
        return kResultStopped;
    }
    return result != kResultOk ? result : kResultError;
}

uint8_t CKvThread::UnknownOutcome() {
    // Information, not an error: whether the key or card holds the change is not known.
    SetStatus(StatusInfo, IsCardDevice() ? Msg(866) + "\n" + Msg(867) : Msg(864) + "\n" + Msg(865));
    return kResultError;
}

void CKvThread::CountCreditChange(const CMemVarList& list) {
    AppendLogRecord(list);
    const bool euro = m_owner && m_owner->GetCurrencyFlag() != 0;
    m_settings.totals[euro ? TotalEuroAdded : TotalNcuAdded] += m_addedCredit;
    m_settings.totals[euro ? TotalEuroDeleted : TotalNcuDeleted] += m_deletedCredit;
    m_addedCredit = m_deletedCredit = 0;
    StoreAndRefresh();
}

namespace {

// Variables the credit writes fill after the group that holds them was written: the credit
// records (10-15, 58-63, 401-406) and the AntyCopy counter (70).
bool IsFilledAfterTheGroup(uint16_t id) {
    return (id >= 10 && id <= 15) || (id >= 58 && id <= 63) || id == 70 || (id >= 401 && id <= 406);
}

} // namespace

std::optional<bool> CKvThread::ReadBackCardProgramming(const CMemVarList& work) {
    if (!StartReadBack())
        return std::nullopt;
    uint8_t status = 0;
    const auto ended = [this](std::optional<bool> holds) {
        EndSessionFinis();
        return holds;
    };
    CMemVarCvrt cvrt(m_installation.cipherKey);
    for (int sector = 0; sector < CardSectors; ++sector) {
        const CardSector& s = CardTable()[sector];
        const bool trailer = std::find(m_cardJournal.trailers.begin(), m_cardJournal.trailers.end(),
                                       sector) != m_cardJournal.trailers.end();
        const bool written =
            trailer || std::any_of(m_cardJournal.groups.begin(), m_cardJournal.groups.end(),
                                   [&](const CardJournal::Group& g) { return g.sector == sector; });
        if (!written)
            continue;
        // A trailer that went out is on the card when its target key opens the sector.
        uint8_t result = kResultOk;
        if (trailer) {
            const KeyDescriptor& key = s.TargetKey();
            const SectorKey bytes = key.selector ? SectorKey{} : key.key;
            result = CmdLoginSector(m_port, m_job, m_link, status, static_cast<uint8_t>(sector * 4 + 3),
                                    s.keySet, key.selector, bytes.data());
        } else {
            result = LoginSector(m_port, status, sector);
        }
        if (result != kResultOk || status == kStatusNoAnswer)
            return ended(std::nullopt);
        if (status != kStatusAccepted)
            return ended(trailer ? std::optional<bool>(false) : std::nullopt);
        for (const CardJournal::Group& g : m_cardJournal.groups) {
            if (g.sector != sector)
                continue;
            const CMemVar* from = work.GetAt(static_cast<size_t>(g.first));
            const CMemVar* to = work.GetAt(static_cast<size_t>(g.last));
            const std::optional<MemImage> image =
                from && to ? cvrt.VarsToMem(work, from->GetId(), to->GetId()) : std::nullopt;
            if (!image)
                return ended(std::nullopt);
            std::vector<uint8_t> held(image->bytes.size());
            if (CmdReadMemory(m_port, m_job, m_link, MapCardAddress(image->offset),
                              static_cast<uint16_t>(held.size()), held.data(), status) != kResultOk ||
                status != kStatusAccepted)
                return ended(std::nullopt);
            // The bytes the credit writes fill afterwards are looked for with those writes.
            std::vector<bool> compared(held.size(), true);
            for (int i = g.first; i <= g.last; ++i) {
                const CMemVar* v = work.GetAt(static_cast<size_t>(i));
                if (!v || !IsFilledAfterTheGroup(v->GetId()))
                    continue;
                const size_t size =
                    static_cast<size_t>(v->GetByteSize()) * std::max<size_t>(1, v->GetCount());
                for (size_t at = v->GetOffset(); at < v->GetOffset() + size; ++at)
                    if (at >= image->offset && at - image->offset < compared.size())
                        compared[at - image->offset] = false;
            }
            for (size_t at = 0; at < held.size(); ++at)
                if (compared[at] && held[at] != image->bytes[at])
                    return ended(false);
        }
        for (const CardJournal::Credit& c : m_cardJournal.credits) {
            const CMemVar* at = work.GetAt(static_cast<size_t>(c.first));
            if (!at || CardTable().MapCardAddress(at->GetOffset(), m_applicationId).sector != sector)
                continue;
            const std::optional<CreditFound> found = FindCreditWrite(work, c.first, c.last, c.write);
            if (!found)
                return ended(std::nullopt);
            if (!found->whole)
                return ended(false);
        }
    }
    return ended(true);
}

uint8_t CKvThread::CardProgrammingFailed(uint8_t result) {
    const std::optional<bool> holds = ReadBackCardProgramming(*m_workingCopy);
    if (holds && *holds && m_cardJournal.complete) {
        // Every write is on the card: the programming is done.
        SetStatus(StatusNone, std::string());
        AppendLogRecord(*m_workingCopy);
        CountProcessed();
        AddCardTotals();
        return kResultOk;
    }
    m_programmedCredit = 0;
    if (holds && !*holds) {
        // The card does not hold what was sent: the failure as it stood.
        if (m_statusCode == StatusStopped)
            return kResultStopped;
        return result != kResultOk ? result : kResultError;
    }
    return UnknownOutcome();
}

} // namespace kestrix::operations
