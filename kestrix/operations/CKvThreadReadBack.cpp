// What a write that failed once it was sent left on the key or card. The unit may have done the
// write and lost only its answer, or never have done it: the operation then reads the medium back
// in a session of its own (the old link may be out of step, or the unit restarted) and reports
// what it holds. When the medium cannot be read, the outcome is unknown, and the operator is told
// to read it before trying again: an operation that reached the medium is never reported as
// failed, and one that did not is never counted.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/operations/CKvThread.h"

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

std::optional<CKvThread::CreditFound> CKvThread::ReadBackCreditWrite(const CMemVarList& layout, int first,
                                                                     int last) {
    // A stop asked for during the write has ended it; what it left must still be found out (a
    // stop asked for from now on ends the reading, and the outcome is unknown).
    if (m_stopFlag)
        m_stopFlag->store(0);
    if (DdcmpLinkStart(m_port, m_job, m_link) != kResultOk)
        return std::nullopt;
    m_link.R = 1;
    m_link.N = 1;
    uint8_t status = 0;
    uint8_t kind = 0;
    if (DdcmpWhoAreYou(m_port, m_job, m_link, status) != kResultOk || status != kStatusAccepted)
        return std::nullopt;
    std::optional<CreditFound> found;
    // The same kind of medium, opened as for the write.
    if (CmdD0(m_port, m_job, m_link, status, kind) == kResultOk && status == kStatusAccepted &&
        kind == m_deviceType && OpenReadBackMedium(layout, first, status)) {
        CMemVarList held;
        CKvConfFile::CopyVarList(layout, held);
        const uint8_t result = ReadCreditRecords(m_port, status, held, 0, first, last);
        const CMemVar* credit = FindMemVarById(held, 10);
        if (result == kResultOk && status == kStatusAccepted && credit) {
            CreditFound f{credit->GetValue(0), true};
            const uint16_t heads[3] = {10, 58, 401};
            for (size_t r = 0; r < 3; ++r) {
                const CMemVar* head = FindMemVarById(held, heads[r]);
                if (m_creditWrite.records[r] && (!head || head->GetValue(0) != *m_creditWrite.records[r]))
                    f.whole = false;
            }
            bool read = true;
            if (!m_creditWrite.counter.empty()) {
                std::vector<uint8_t> counter(m_creditWrite.counter.size());
                read = CmdReadMemory(m_port, m_job, m_link, m_creditWrite.counterAddress,
                                     static_cast<uint16_t>(counter.size()), counter.data(),
                                     status) == kResultOk &&
                       status == kStatusAccepted;
                f.whole = f.whole && counter == m_creditWrite.counter;
            }
            if (read)
                found = f;
        }
        DeleteAllVars(held);
    }
    EndSessionFinis();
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
    // Information, not an error: whether the key holds the change is not known.
    SetStatus(StatusInfo, Msg(864) + "\n" + Msg(865));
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

} // namespace kestrix::operations
