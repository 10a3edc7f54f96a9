// Writes that move a key or a master key to new PINs. They sell no credit: the credit a key holds
// is written back as it was read, and nothing is counted but the medium processed. A master key's
// write that fails once its groups went out is settled by what the master holds: told done when
// it holds the new PINs (so that the master is unloaded and no second change pushes the PINs that
// keys still carry out of it), failed when it holds none of the change, unknown otherwise.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CKvThread.h"

namespace kestrix::operations {

using namespace kestrix::link;

bool CKvThread::IsPinChange() const {
    return m_owner && m_owner->GetPinChange() != PinChange::None;
}

bool CKvThread::IsMasterPinChange() const {
    return m_owner && m_owner->GetPinChange() == PinChange::MasterKey;
}

std::optional<bool> CKvThread::FindMasterPinChange(const CMemVarList& before, const CMemVarList& after) {
    CMemVarCvrt cvrt(m_installation.cipherKey);
    size_t changed = 0, held = 0, kept = 0;
    size_t index = 0;
    GroupKind kind = GroupKind::ChecksumGroup;
    // The groups as the write went through them.
    for (;;) {
        size_t startIndex = index;
        const CMemVar* start = FindNextGroupStart(after, startIndex, kind);
        if (!start)
            break;
        index = startIndex + 1;
        const CMemVar* last = FindGroupEnd(after, index);
        if (!last)
            break;
        kind = GroupKind::Group;
        if (start->HasFlagP())
            continue;
        const std::optional<MemImage> sent = cvrt.VarsToMem(after, start->GetId(), last->GetId());
        const std::optional<MemImage> old = cvrt.VarsToMem(before, start->GetId(), last->GetId());
        if (!sent || !old || sent->bytes.size() != old->bytes.size())
            return std::nullopt;
        if (sent->bytes == old->bytes)
            continue;
        std::vector<uint8_t> bytes(sent->bytes.size());
        uint8_t status = 0;
        if (CmdReadMemory(m_port, m_job, m_link, sent->offset, static_cast<uint16_t>(bytes.size()),
                          bytes.data(), status) != kResultOk ||
            status != kStatusAccepted)
            return std::nullopt;
        // Only the bytes the change sets tell: the others are the same before and after.
        for (size_t at = 0; at < bytes.size(); ++at) {
            if (sent->bytes[at] == old->bytes[at])
                continue;
            ++changed;
            held += bytes[at] == sent->bytes[at];
            kept += bytes[at] == old->bytes[at];
        }
    }
    if (held == changed)
        return true;
    if (kept == changed)
        return false;
    return std::nullopt;
}

uint8_t CKvThread::MasterPinWriteFailed(uint8_t result, uint8_t status, const CMemVarList& before) {
    std::optional<bool> holds;
    if (StartReadBack()) {
        uint8_t opened = 0;
        if (OpenReadBackMedium(*m_workingCopy, -1, opened))
            holds = FindMasterPinChange(before, *m_workingCopy);
        EndSessionFinis();
    }
    if (!holds)
        return UnknownOutcome();
    if (*holds) {
        // The master holds its new PINs: done, as after a write that went through.
        SetStatus(StatusNone, std::string());
        ++m_processedCount;
        AppendLogRecord(*m_workingCopy);
        StoreAndRefresh();
        return kResultOk;
    }
    if (result == kResultOk && status != kStatusNoAnswer) {
        // Refused by the unit, and not done: the failure as the step tells it.
        SetStatus(StatusError, Msg(209));
        return kResultError;
    }
    return EndOfFailedWrite(result);
}

} // namespace kestrix::operations
