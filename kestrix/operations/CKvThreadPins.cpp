// Writes that move a key or a master key to new PINs. They sell no credit: the credit a key holds
// is written back as it was read, and nothing is counted but the medium processed. A master key's
// write that fails once its groups went out is settled by what the master holds, its variables 4
// to 6 written before the groups included: told done when it holds the whole change (so that the
// master is unloaded and no second change pushes the PINs that keys still carry out of it), failed
// when it holds none of it, unknown otherwise (the window unloads the master then too).
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CKvThread.h"

namespace kestrix::operations {

using namespace kestrix::link;

bool CKvThread::IsPinChange() const {
    return m_owner && m_owner->GetPinChange() != PinChange::None;
}

bool CKvThread::IsPinChangeReading() const {
    return IsPinChange() && (m_operation == CodeReadKey || m_operation == CodeReadMasterKey);
}

bool CKvThread::IsMasterPinChange() const {
    return m_owner && m_owner->GetPinChange() == PinChange::MasterKey;
}

CKvThread::MediumImage CKvThread::MasterPinImage(const CMemVarList& before, const CMemVarList& after) const {
    CMemVarCvrt cvrt(m_installation.cipherKey);
    MediumImage image;
    size_t index = 0;
    GroupKind kind = GroupKind::ChecksumGroup;
    // The groups as the write went through them; those the change leaves as they were tell nothing.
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
        if (!sent || !old || sent->bytes.size() != old->bytes.size()) {
            image.spans.push_back(MediumSpan{}); // a group that cannot be imaged: unknown
            continue;
        }
        if (sent->bytes == old->bytes)
            continue;
        MediumSpan span;
        span.address = sent->offset;
        span.size = sent->bytes.size();
        span.expected = sent->bytes;
        span.before = old->bytes;
        image.spans.push_back(std::move(span));
    }
    return image;
}

uint8_t CKvThread::MasterPinWriteFailed(uint8_t result, uint8_t status, const CMemVarList& before,
                                        const MediumSpan& firstWrites, bool codeMoved, bool changed,
                                        int change) {
    MediumImage image = MasterPinImage(before, *m_workingCopy);
    // Variables 4 to 6 went out before the groups: on a master that carries them as programming
    // leaves them they change nothing, on one never programmed they are part of the change.
    image.spans.push_back(firstWrites);
    // A master that the writes the unit accepted changed, found as it was, may be another put on
    // the unit in its place.
    image.writeAccepted = changed || AcceptedGroupsChange(before);
    const std::optional<MediumHolds> holds = ReadBackMedium(image);
    // A master whose code was changed holds part of the change, whatever its memory holds.
    if (!holds || *holds == MediumHolds::Part || (*holds == MediumHolds::None && codeMoved))
        return UnknownOutcome(CauseOf(result, status));
    if (*holds == MediumHolds::Whole) {
        // The master holds its new PINs: done, as after a write that went through. A PIN change
        // counts no medium and no credit.
        SetStatus(StatusNone, std::string());
        ++m_processedCount;
        CountChange(change, *m_workingCopy, Totals{});
        EndMediumWrite();
        return kResultOk;
    }
    DropChange(change);
    EndMediumWrite();
    if (result == kResultOk && status != kStatusNoAnswer) {
        // Refused by the unit, and not done: the failure as the step tells it.
        SetStatus(StatusError, Msg(209));
        return kResultError;
    }
    return EndOfFailedWrite(result);
}

} // namespace kestrix::operations
