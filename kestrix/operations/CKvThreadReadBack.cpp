// What a write that failed once it was sent, or was stopped, left on the key or card. The unit may
// have done the write and lost only its answer, or never have done it: the operation then reads
// the medium back in a session of its own (the old link may be out of step, or the unit
// restarted) against everything the operation must leave there, the parts it had not yet sent
// included. Done only when the medium holds all of it, failed only when it holds none of it;
// otherwise, or when the medium cannot be read, the outcome is unknown, and the operator is told to
// read it before trying again.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/InDoubtTexts.h"
#include "kestrix/operations/ReadBackTexts.h"

#include <algorithm>
#include <bitset>
#include <set>

namespace kestrix::operations {

using namespace kestrix::link;

bool CKvThread::ReopenSession(bool* linked) {
    if (linked)
        *linked = false;
    if (DdcmpLinkStart(m_port, m_job, m_link) != kResultOk)
        return false;
    if (linked)
        *linked = true;
    m_link.R = 1;
    m_link.N = 1;
    uint8_t status = 0;
    return DdcmpWhoAreYou(m_port, m_job, m_link, status) == kResultOk && status == kStatusAccepted;
}

bool CKvThread::StartReadBack(bool* linked) {
    // A stop asked for during the write has ended it; what it left must still be found out. The
    // read-back is part of settling the medium: End pressed meanwhile waits for it.
    if (m_stopFlag && m_mediumWrites == 0)
        m_stopFlag->store(0);
    if (!ReopenSession(linked))
        return false;
    uint8_t status = 0;
    uint8_t kind = 0;
    const uint8_t result = CmdD0(m_port, m_job, m_link, status, kind);
    if (result == kResultOk && status == kStatusAccepted && kind == m_deviceType) {
        m_mediumTaken = false;
        return true;
    }
    // The unit says it holds no medium: it was taken off the unit.
    m_mediumTaken = result == kResultOk && status == kStatusRefused;
    EndSessionFinis();
    return false;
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

void CKvThread::TellTakenBeforeWrite(uint8_t result, uint8_t status) {
    if (result != kResultOk || status == kStatusAccepted || status == kStatusNoAnswer ||
        m_statusCode != StatusError)
        return;
    uint8_t asked = 0, held = 0;
    if (CmdD0(m_port, m_job, m_link, asked, held) == kResultOk && asked == kStatusRefused)
        SetStatus(StatusError,
                  Msg(IsCardDevice() ? kCardTakenNothingWrittenMsg : kKeyTakenNothingWrittenMsg));
}

bool CKvThread::AnotherCardOnUnit() {
    // The card the operation writes: the one its table was read from, else the one it read.
    const std::optional<uint32_t> written = m_gate.serial ? m_gate.serial : m_cardSerial;
    if (!written)
        return false;
    // A card that cannot be read here left the unit after its last write.
    uint8_t status = 0;
    uint8_t maker[CardBlockSize] = {};
    if (LoginSector(m_port, status, 0) != kResultOk || status != kStatusAccepted ||
        CmdReadMemory(m_port, m_job, m_link, 0, CardBlockSize, maker, status) != kResultOk ||
        status != kStatusAccepted)
        return false;
    const uint32_t serial = static_cast<uint32_t>(maker[0]) << 24 | static_cast<uint32_t>(maker[1]) << 16 |
                            static_cast<uint32_t>(maker[2]) << 8 | maker[3];
    m_gate.serialSeen = serial;
    return serial != *written;
}

uint8_t CKvThread::UnknownOutcome(UnknownCause cause) {
    // The step that failed was refused, the read-back found another medium on the unit, and
    // nothing can have reached the medium read (no write of it accepted, none refused that could
    // change it): neither medium holds any of the change.
    if (cause == UnknownCause::Refused && m_readBackOther != OtherMediumHolds::NotSeen &&
        NothingReachedMediumRead()) {
        m_readBackOther = OtherMediumHolds::NotSeen;
        m_mediumTaken = false;
        return AnotherMediumNothingWritten();
    }
    if (m_mediumTaken)
        cause = UnknownCause::Taken;
    // Information, not an error: whether the key or card holds the change is not known, and why.
    const bool card = IsCardDevice();
    const int first = cause == UnknownCause::Refused ? (card ? 873 : 872)
                      : cause == UnknownCause::Taken ? (card ? 875 : 874)
                                                     : (card ? 866 : 864);
    // How the change can be settled, as the readings will keep to it: a change whose note does not
    // know what its medium held before cannot be told from a medium left untouched by reading it,
    // only proven whole by its mark, or else settled in the totals window.
    int settle = card ? 867 : 865;
    for (const int id : m_openChanges)
        if (const std::optional<InDoubtRecords::Record> r = ChangesInDoubt().Find(id)) {
            const InDoubtRecords::SettledBy how = InDoubtRecords::HowSettled(*r);
            if (how == InDoubtRecords::SettledBy::HandOnly)
                settle = indoubt_texts::HandOnly;
            else if (how == InDoubtRecords::SettledBy::ProofOnly && settle != indoubt_texts::HandOnly)
                settle = indoubt_texts::ProofOnly;
        }
    SetStatus(StatusInfo, Msg(first) + "\n" + Msg(settle));
    // Another medium found on the unit by the read-back: the box after says so, and what it holds.
    if (m_anotherMediumText.empty() && m_readBackOther != OtherMediumHolds::NotSeen)
        m_anotherMediumText = Msg(card ? kAnotherCardPutOnMsg : kAnotherKeyPutOnMsg) + "\n" +
                              Msg(m_readBackOther == OtherMediumHolds::Nothing
                                      ? (card ? kOtherCardUntouchedMsg : kOtherKeyUntouchedMsg)
                                      : (card ? kOtherCardMayHoldPartMsg : kOtherKeyMayHoldPartMsg));
    m_readBackOther = OtherMediumHolds::NotSeen;
    m_outcomeUnknown = true;
    // The changes under way stay in doubt until the medium is read again.
    for (const int id : std::vector<int>(m_openChanges))
        KeepChange(id);
    EndMediumWrite();
    return kResultError;
}

CKvThread::UnknownCause CKvThread::CauseOf(uint8_t result, uint8_t status) const {
    // (A medium found taken off is told so by UnknownOutcome.)
    return result == kResultOk && status == kStatusRefused ? UnknownCause::Refused : UnknownCause::NoAnswer;
}

void CKvThread::CountCreditChange(const CMemVarList& list) {
    const bool euro = m_owner && m_owner->GetCurrencyFlag() != 0;
    Totals delta{};
    delta[euro ? TotalEuroAdded : TotalNcuAdded] = m_addedCredit;
    delta[euro ? TotalEuroDeleted : TotalNcuDeleted] = m_deletedCredit;
    m_addedCredit = m_deletedCredit = 0;
    // Through the note of the change under way, which the count drops.
    CountChange(m_openChanges.empty() ? 0 : m_openChanges.back(), list, delta);
}

bool CKvThread::AcceptedGroupsChange(const CMemVarList& before) const {
    CMemVarCvrt cvrt(m_installation.cipherKey);
    return std::any_of(m_groupsAccepted.begin(), m_groupsAccepted.end(), [&](const AcceptedGroup& group) {
        const std::optional<MemImage> held = cvrt.VarsToMem(before, group.first, group.last);
        return !held || held->bytes != group.bytes;
    });
}

uint8_t CKvThread::NextAntyCopy() {
    if (m_counterGivenTo &&
        std::find(m_openChanges.begin(), m_openChanges.end(), *m_counterGivenTo) != m_openChanges.end())
        return m_settings.antyCopy;
    if (const std::optional<uint8_t> free = FreeAntyCopy())
        return *free;
    const uint8_t next = static_cast<uint8_t>(m_settings.antyCopy + 1);
    return next == 0 ? 1 : next;
}

std::optional<uint8_t> CKvThread::FreeAntyCopy() {
    // A mark a kept note carries is never given again while the note is there: a medium given it
    // would prove that note's change. A note of an earlier form keeps its mark aside, as the start
    // does when it moves the counter past it.
    std::bitset<256> carried;
    if (!m_settings.reportPath.empty() || m_inDoubt)
        for (const InDoubtRecords::Record& r : ChangesInDoubt().Records())
            if (const std::optional<uint8_t> mark = r.mark ? r.mark : r.earlierFormMark)
                carried.set(*mark);
    uint8_t next = m_settings.antyCopy;
    for (int tried = 0; tried < 255; ++tried) {
        next = next == 255 ? 1 : static_cast<uint8_t>(next + 1);
        if (!carried.test(next))
            return next;
    }
    return std::nullopt;
}

std::optional<CKvThread::MediumHolds> CKvThread::ReadBackMedium(const MediumImage& image) {
    // A read-back spoiled (a refused or garbled read, a unit that answers again after a silence)
    // is tried again, more times than the link tries a request, so that spoiled answers that have
    // passed do not leave a readable medium unknown. A try whose session could not be set up
    // (who-are-you or the medium's kind unanswered) is counted apart, so that a line slow to
    // settle does not use up the tries of the medium's reads. A unit that gives no link at all is
    // not asked again: the link's own tries are behind that already. A medium found gone is looked
    // for again too: it may be put back.
    constexpr int kReadTries = 10;
    constexpr int kSessionTries = 10;
    m_mediumTaken = false;
    m_readBackSwapped = false;
    m_readBackOther = OtherMediumHolds::NotSeen;
    m_readBackGateSame = false;
    bool left = false;
    std::optional<MediumHolds> holds;
    int reads = 0, sessions = 0;
    while (!holds && reads < kReadTries && sessions < kSessionTries) {
        bool linked = false, started = false;
        holds = ReadBackOnce(image, linked, started);
        left = left || m_mediumTaken;
        if (!linked)
            break;
        ++(started ? reads : sessions);
    }
    // The medium read may not be the one written: it left the unit on the way, it is of another
    // type or user code, or it holds as it was before what the unit accepted writing. Only the
    // write's own mark and data then prove it the medium written; anything else it shows is no
    // word on the medium written, whose outcome is not known.
    // A medium that left the unit on the way and came back holding every byte the operation read
    // of it (as the writes the unit accepted left them), or a card of its serial number, is the
    // medium read: what it holds tells its outcome.
    const bool another = (left && !m_readBackGateSame) || m_readBackSwapped ||
                         (holds == MediumHolds::None && image.writeAccepted);
    // A medium the operation can tell from the one it read is on the unit: the box says so, and
    // what that medium holds of the change (nothing when it reads as it was before).
    const bool told = m_readBackSwapped || (holds == MediumHolds::None && image.writeAccepted);
    if (told && holds && !(holds == MediumHolds::Whole && image.marked))
        m_readBackOther = *holds == MediumHolds::None || !m_readBackTouched ? OtherMediumHolds::Nothing
                                                                            : OtherMediumHolds::MayHoldPart;
    if (another && holds && !(holds == MediumHolds::Whole && image.marked))
        holds = MediumHolds::Part;
    if (another && holds != MediumHolds::Whole)
        m_mediumTaken = true;
    return holds;
}

std::optional<CKvThread::MediumHolds> CKvThread::ReadBackOnce(const MediumImage& image, bool& linked,
                                                              bool& started) {
    started = false;
    m_readBackTouched = false;
    if (!StartReadBack(&linked))
        return std::nullopt;
    started = true;
    const auto ended = [this](std::optional<MediumHolds> holds) {
        EndSessionFinis();
        return holds;
    };
    uint8_t status = kStatusAccepted;
    if (!IsCardDevice() && m_deviceType != 8) {
        // The key opened with the same code as the write (an audit key takes none).
        uint8_t mask = m_readBackMask;
        if (PresentKeyCode(m_keys.password[0], m_keys.password[1], m_keys.password[2], m_keys.accessKey1,
                           m_keys.accessKey2, m_keys.pin1, m_keys.pin2, mask, m_port, status) != kResultOk ||
            status != kStatusAccepted) {
            // A key that does not open to the write's code took none of its writes: when it holds
            // other bytes than the key read, it is another key, put on in its place.
            uint8_t looked = kStatusAccepted;
            if (!KeyDiffersFromGate(looked) || looked == kStatusNoAnswer)
                return ended(std::nullopt);
            m_readBackSwapped = true;
            return ended(MediumHolds::None);
        }
        m_readBackOpened = mask;
    }
    // A card of another serial number is not the one written, whatever it holds (a table's card:
    // the one the table was read from).
    const std::optional<uint32_t> written = m_gate.serial ? m_gate.serial : m_cardSerial;
    if (IsCardDevice() && written) {
        uint8_t maker[CardBlockSize] = {};
        if (LoginSector(m_port, status, 0) != kResultOk || status != kStatusAccepted ||
            CmdReadMemory(m_port, m_job, m_link, 0, CardBlockSize, maker, status) != kResultOk ||
            status != kStatusAccepted)
            return ended(std::nullopt);
        const uint32_t serial = static_cast<uint32_t>(maker[0]) << 24 |
                                static_cast<uint32_t>(maker[1]) << 16 | static_cast<uint32_t>(maker[2]) << 8 |
                                maker[3];
        if (serial != *written)
            m_readBackSwapped = true;
        else
            m_readBackGateSame = true;
    }
    // A key holding, in a byte the operation read of the key it writes, neither what it read there
    // nor what the writes leave there is another key.
    if (!IsCardDevice()) {
        const bool differs = KeyDiffersFromGate(status);
        if (status == kStatusNoAnswer)
            return ended(std::nullopt);
        m_readBackSwapped = m_readBackSwapped || differs;
        m_readBackGateSame = !differs && m_gate.armed && !m_gate.serial &&
                             std::any_of(m_gate.spans.begin(), m_gate.spans.end(), [](const GateSpan& g) {
                                 return std::find(g.known.begin(), g.known.end(), true) != g.known.end();
                             });
    }
    // A medium of another type or user code is not the one written, whatever its records hold.
    for (const MediumSpan& span : image.identity) {
        std::vector<uint8_t> held(span.size);
        if (span.size == 0 ||
            CmdReadMemory(m_port, m_job, m_link, span.address, static_cast<uint16_t>(held.size()),
                          held.data(), status) != kResultOk ||
            status != kStatusAccepted)
            return ended(std::nullopt);
        if (held != span.expected && held != span.before)
            m_readBackSwapped = true;
    }
    std::set<int> sectors;
    for (const MediumSpan& span : image.spans)
        sectors.insert(span.sector);
    for (const MediumTrailer& trailer : image.trailers)
        sectors.insert(trailer.sector);
    bool whole = true;
    bool none = true;
    for (int sector : sectors) {
        const bool hasSpans = std::any_of(image.spans.begin(), image.spans.end(),
                                          [&](const MediumSpan& s) { return s.sector == sector; });
        if (sector >= 0) {
            bool open = false;
            const auto trailer = std::find_if(image.trailers.begin(), image.trailers.end(),
                                              [&](const MediumTrailer& t) { return t.sector == sector; });
            if (trailer != image.trailers.end()) {
                // A trailer is on the card when its target key opens the sector.
                const CardSector& s = CardTable()[sector];
                const KeyDescriptor& key = s.TargetKey();
                const SectorKey bytes = key.selector ? SectorKey{} : key.key;
                if (CmdLoginSector(m_port, m_job, m_link, status, static_cast<uint8_t>(sector * 4 + 3),
                                   s.keySet, key.selector, bytes.data()) != kResultOk ||
                    status == kStatusNoAnswer)
                    return ended(std::nullopt);
                open = status == kStatusAccepted;
                if (!open)
                    whole = false;
                else if (trailer->changes)
                    none = false;
            }
            if (!open && hasSpans &&
                (LoginSector(m_port, status, sector) != kResultOk || status != kStatusAccepted))
                return ended(std::nullopt);
        }
        for (const MediumSpan& span : image.spans) {
            if (span.sector != sector)
                continue;
            if (span.size == 0)
                return ended(std::nullopt); // a part that could not be imaged
            std::vector<uint8_t> held(span.size);
            if (CmdReadMemory(m_port, m_job, m_link, span.address, static_cast<uint16_t>(held.size()),
                              held.data(), status) != kResultOk ||
                status != kStatusAccepted)
                return ended(std::nullopt);
            std::optional<std::vector<uint8_t>> expected = span.expected;
            const std::vector<uint8_t>* before = &span.before;
            if (span.expected.empty()) {
                expected = span.expectedOf ? span.expectedOf(held) : std::nullopt;
                before = &held;
            }
            if (!expected)
                return ended(std::nullopt);
            if (held != *expected)
                whole = false;
            if (before->empty() || held != *before)
                none = false;
            // A byte the write changes found as written.
            if (before->size() == held.size() && expected->size() == held.size())
                for (size_t i = 0; i < held.size(); ++i)
                    m_readBackTouched =
                        m_readBackTouched || ((*expected)[i] != (*before)[i] && held[i] == (*expected)[i]);
        }
    }
    if (image.unfinished)
        whole = false;
    return ended(whole ? MediumHolds::Whole : none ? MediumHolds::None : MediumHolds::Part);
}

bool CKvThread::KeyDiffersFromGate(uint8_t& status) {
    status = kStatusAccepted;
    if (!m_gate.armed || m_gate.serial)
        return false;
    // The write that failed may have been done, whole or in part: each of its bytes as the gate
    // knew it before (a refusal has the gate forget them) or as the write sent it, when known.
    const auto tried = [&](uint64_t at) {
        return at >= m_gateTried.first && at < uint64_t{m_gateTried.first} + m_gateTried.second;
    };
    const auto& [triedAt, triedBytes] = m_gateTriedBytes;
    const bool bytesKnown = triedAt == m_gateTried.first && triedBytes.size() == m_gateTried.second;
    const auto neitherAsWasNorAsSent = [&](const GateSpan& span, size_t i, uint8_t held) {
        const uint64_t at = uint64_t{span.address} + i;
        if (!bytesKnown || held == triedBytes[at - triedAt])
            return false;
        if (span.known[i])
            return held != span.held[i];
        const GateSpan& was = m_gateBeforeRefusal;
        return at >= was.address && at < uint64_t{was.address} + was.held.size() &&
               was.known[at - was.address] && held != was.held[at - was.address];
    };
    for (const GateSpan& span : m_gate.spans) {
        if (std::none_of(span.known.begin(), span.known.end(), [](bool b) { return b; }))
            continue;
        std::vector<uint8_t> held(span.held.size());
        if (CmdReadMemory(m_port, m_job, m_link, span.address, static_cast<uint16_t>(held.size()),
                          held.data(), status) != kResultOk ||
            status != kStatusAccepted) {
            status = kStatusNoAnswer;
            return false;
        }
        for (size_t i = 0; i < held.size(); ++i) {
            const uint64_t at = uint64_t{span.address} + i;
            if (tried(at) ? neitherAsWasNorAsSent(span, i, held[i])
                          : span.known[i] && held[i] != span.held[i])
                return true;
        }
    }
    return false;
}

std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>&)>
CKvThread::ExpectedOfHeld(std::shared_ptr<const CMemVarList> base, uint32_t offset, int from, int to,
                          std::function<void(CMemVarList&)> prepare) const {
    return [this, base = std::move(base), offset, from, to, prepare = std::move(prepare)](
               const std::vector<uint8_t>& held) -> std::optional<std::vector<uint8_t>> {
        CMemVarList scratch;
        CKvConfFile::CopyVarList(*base, scratch);
        std::vector<uint8_t> bytes = held;
        CMemVarCvrt cvrt(m_installation.cipherKey);
        cvrt.MemToVars(scratch, bytes, offset);
        prepare(scratch);
        const std::optional<MediumSpan> span = SpanOf(scratch, from, to);
        if (!span)
            return std::nullopt;
        return span->expected;
    };
}

std::optional<CKvThread::MediumSpan> CKvThread::SpanOf(const CMemVarList& list, int first, int last) const {
    const CMemVar* from = list.GetAt(static_cast<size_t>(first));
    const CMemVar* to = list.GetAt(static_cast<size_t>(last));
    if (!from || !to)
        return std::nullopt;
    CMemVarCvrt cvrt(m_installation.cipherKey);
    const std::optional<MemImage> image = cvrt.VarsToMem(list, from->GetId(), to->GetId());
    if (!image || image->bytes.empty())
        return std::nullopt;
    MediumSpan span;
    span.size = image->bytes.size();
    span.expected = image->bytes;
    span.address = image->offset;
    if (IsCardDevice()) {
        const CardAddress at = CardTable().MapCardAddress(image->offset, m_applicationId);
        if (!at.Valid())
            return std::nullopt;
        span.sector = at.sector;
        span.address = MapCardAddress(image->offset);
    }
    return span;
}

void CKvThread::AddIdentitySpans(MediumImage& image, const CMemVarList& held) const {
    for (const uint16_t id : {VarId::TypeCode, VarId::CheckWord}) {
        size_t index = 0;
        if (!FindMemVarById(held, id, &index))
            continue;
        std::optional<MediumSpan> span = SpanOf(held, static_cast<int>(index), static_cast<int>(index));
        if (!span)
            continue;
        span->before = span->expected;
        image.identity.push_back(std::move(*span));
    }
}

void CKvThread::AddCreditSpans(MediumImage& image, const CMemVarList& expected, const CMemVarList* before,
                               int first, int last) const {
    const size_t lo = first < 0 ? 0 : static_cast<size_t>(first);
    const size_t hi = last < 0 ? expected.GetSize() - 1 : static_cast<size_t>(last);
    // Each record is eight bytes from its first variable; the AntyCopy counter may lie in the
    // first (on a key it is that record's counter byte).
    std::vector<std::pair<uint32_t, uint32_t>> covered;
    const auto add = [&](size_t from, size_t to) {
        std::optional<MediumSpan> span = SpanOf(expected, static_cast<int>(from), static_cast<int>(to));
        if (!span)
            return;
        if (before) {
            const std::optional<MediumSpan> held =
                SpanOf(*before, static_cast<int>(from), static_cast<int>(to));
            if (held && held->size == span->size)
                span->before = held->expected;
        }
        image.spans.push_back(std::move(*span));
    };
    for (uint16_t id : {uint16_t{10}, uint16_t{58}, uint16_t{401}}) {
        size_t index = 0;
        const CMemVar* head = FindMemVarById(expected, id, &index);
        if (!head || index < lo || index > hi)
            continue;
        size_t end = index;
        while (end + 1 < expected.GetSize() && expected.GetAt(end + 1) &&
               expected.GetAt(end + 1)->GetOffset() < head->GetOffset() + 8)
            ++end;
        covered.emplace_back(head->GetOffset(), head->GetOffset() + 8);
        add(index, end);
    }
    size_t index70 = 0;
    const CMemVar* v70 = FindMemVarById(expected, 70, &index70);
    if (v70 && index70 >= lo && index70 <= hi &&
        std::none_of(covered.begin(), covered.end(), [&](const auto& r) {
            return v70->GetOffset() >= r.first && v70->GetOffset() < r.second;
        }))
        add(index70, index70);
}

namespace {

// The groups a write of the whole list sends (WriteGroups), as their first and last positions.
std::vector<std::pair<int, int>> WrittenGroups(const CMemVarList& list) {
    std::vector<std::pair<int, int>> groups;
    size_t index = 0;
    GroupKind kind = GroupKind::ChecksumGroup;
    for (;;) {
        size_t start = index;
        const CMemVar* first = FindNextGroupStart(list, start, kind);
        if (!first)
            return groups;
        index = start + 1;
        if (!FindGroupEnd(list, index))
            return groups;
        kind = GroupKind::Group;
        if (!first->HasFlagP())
            groups.emplace_back(static_cast<int>(start), static_cast<int>(index));
    }
}

} // namespace

CKvThread::MediumImage CKvThread::KeyProgrammingImage() {
    MediumImage image;
    const CMemVarList* work = m_workingCopy.get();
    if (!work)
        return image;
    // The groups as the working copy writes them, then the credit write on top: the one that went
    // out, or the one that was still to go.
    CMemVarList expected;
    CKvConfFile::CopyVarList(*work, expected);
    if (m_flags.credit && m_configuration) {
        const bool planned = m_creditWrite.records[0] || !m_creditWrite.counter.empty();
        ApplyCreditWrite(expected,
                         planned ? m_creditWrite : PlanCreditWrite(*m_configuration, -1, -1, NextAntyCopy()));
    }
    for (const auto& [first, last] : WrittenGroups(expected)) {
        std::optional<MediumSpan> span = SpanOf(expected, first, last);
        if (!span) {
            // A group that cannot be built cannot be looked for: the image cannot be whole.
            image.spans.push_back(MediumSpan{-1, 0, 0, {}, {}, {}});
            continue;
        }
        if (m_keyBefore) {
            const std::optional<MediumSpan> held = SpanOf(*m_keyBefore, first, last);
            if (held && held->size == span->size)
                span->before = held->expected;
        }
        image.spans.push_back(std::move(*span));
    }
    return image;
}

CKvThread::MediumImage CKvThread::CardProgrammingImage() {
    MediumImage image;
    CMemVarList* work = m_workingCopy.get();
    if (!work || !m_configuration)
        return image;
    // The credit writes fill with the AntyCopy value of the first; before it, with the next one.
    const uint8_t fill = m_cardJournal.fill.value_or(NextAntyCopy());
    // Shared with the images of the parts not reached, which are built during the read-back.
    const auto expected = std::make_shared<CMemVarList>();
    CKvConfFile::CopyVarList(*work, *expected);
    int first = 0, last = 0;
    int index = 0;
    while (true) {
        first = index;
        if (!NextGroupRange(*work, first, last))
            break;
        index = std::max(first, last) + 1;
        const auto journaled = std::find_if(m_cardJournal.groups.begin(), m_cardJournal.groups.end(),
                                            [&](const CardJournal::Group& g) { return g.first == first; });
        const auto credit = std::find_if(m_cardJournal.credits.begin(), m_cardJournal.credits.end(),
                                         [&](const CardJournal::Credit& c) { return c.first == first; });
        const CreditWrite plan = credit != m_cardJournal.credits.end()
                                     ? credit->write
                                     : PlanCreditWrite(*m_configuration, first, last, fill);
        std::optional<MediumSpan> span = SpanOf(*work, first, last);
        if (!span) {
            image.spans.push_back(MediumSpan{-1, 0, 0, {}, {}, {}});
            continue;
        }
        if (journaled != m_cardJournal.groups.end()) {
            // Written as prepared, the credit write on top.
            ApplyCreditWrite(*expected, plan);
            const std::optional<MediumSpan> whole = SpanOf(*expected, first, last);
            span->expected = whole ? whole->expected : std::vector<uint8_t>{};
            span->before = journaled->before;
            if (!whole)
                span->expectedOf = [](const std::vector<uint8_t>&) { return std::nullopt; };
        } else {
            // Not reached: it would have been read, prepared and written, the credit on top.
            const uint32_t offset = work->GetAt(static_cast<size_t>(first))->GetOffset();
            span->expected.clear();
            span->expectedOf =
                ExpectedOfHeld(expected, offset, first, last, [this, plan, first, last](CMemVarList& l) {
                    PrepareVariablesInto(l, first, last);
                    ApplyCreditWrite(l, plan);
                });
        }
        image.spans.push_back(std::move(*span));
    }
    for (int sector = 0; sector < CardSectors; ++sector) {
        const CardSector& s = CardTable()[sector];
        if (s.applicationId != m_applicationId)
            continue;
        const KeyDescriptor& target = s.TargetKey();
        const KeyDescriptor& previous = s.PreviousKey();
        image.trailers.push_back(
            {sector, target.selector != previous.selector || target.key != previous.key});
    }
    return image;
}

int32_t CKvThread::CardProgrammedCredit() {
    int32_t credit = 0;
    int index = 0, first = 0, last = 0;
    const uint8_t fill = m_cardJournal.fill.value_or(NextAntyCopy());
    while (m_workingCopy && m_configuration) {
        first = index;
        if (!NextGroupRange(*m_workingCopy, first, last))
            break;
        index = std::max(first, last) + 1;
        const auto written = std::find_if(m_cardJournal.credits.begin(), m_cardJournal.credits.end(),
                                          [&](const CardJournal::Credit& c) { return c.first == first; });
        credit += written != m_cardJournal.credits.end()
                      ? written->write.programmed
                      : PlanCreditWrite(*m_configuration, first, last, fill).programmed;
    }
    return credit;
}

void CKvThread::TakePendingUserCode() {
    CMemVar* code = m_userCodePending && m_configuration ? FindMemVarById(*m_configuration, 18) : nullptr;
    if (code)
        code->SetValue(code->GetValue(0) == code->GetMax(0) ? code->GetMin(0) : code->GetValue(0) + 1, 0);
    m_userCodePending = false;
}

uint8_t CKvThread::CardProgrammingFailed(uint8_t result) {
    m_userCodePending = false;
    const int id = m_cardJournal.changeId;
    const std::optional<MediumHolds> holds = ReadBackMedium(CardProgrammingImage());
    if (holds == MediumHolds::Whole) {
        // Every write is on the card: the programming is done, and its credit counted.
        TakePendingUserCode();
        m_programmedCredit = CardProgrammedCredit();
        SetStatus(StatusNone, std::string());
        AddCardTotals(id, *m_workingCopy);
        CountProcessed();
        EndMediumWrite();
        return kResultOk;
    }
    m_programmedCredit = 0;
    if (holds == MediumHolds::None) {
        // The card holds none of the programming: the failure as it stood (a refusal with the
        // unit's own reason).
        DropChange(id);
        EndMediumWrite();
        if (m_statusCode == StatusStopped)
            return kResultStopped;
        return result != kResultOk ? result : kResultError;
    }
    TakePendingUserCode();
    return UnknownOutcome(m_cardJournal.cause);
}

namespace {

uint32_t CardBlockAddress(int block) {
    return static_cast<uint32_t>(block) << 24;
}

} // namespace

CKvThread::MediumImage CKvThread::TableWriteImage() {
    MediumImage image;
    const auto add = [&image](const MediumImage& part) {
        image.spans.insert(image.spans.end(), part.spans.begin(), part.spans.end());
        image.trailers.insert(image.trailers.end(), part.trailers.begin(), part.trailers.end());
        image.unfinished = image.unfinished || part.unfinished;
    };
    // The applications written whole.
    for (const TableJournal::Written& written : m_tableJournal.written)
        add(written.image);
    const std::array<uint8_t, MadSize> mad = CardTable().BuildMad();
    for (size_t k = 0; k < m_tableJournal.parts.size(); ++k) {
        const TableJournal::Part& part = m_tableJournal.parts[k];
        const bool current = k == m_tableJournal.current;
        if (part.applicationId != 0) {
            // The application under way as its journal tells; one not reached cannot be imaged.
            if (current && m_tableJournal.applicationBegun && m_workingCopy)
                add(CardProgrammingImage());
            else if (k > m_tableJournal.current || current)
                image.unfinished = true;
            continue;
        }
        // The directory or a sector cleared: written when done or reached. One not reached holds
        // what it held (no write went to it, and its keys may open it to no login): the table
        // cannot be whole.
        const bool reached = k < m_tableJournal.current || (current && m_tableJournal.reached);
        if (!reached) {
            image.unfinished = true;
            continue;
        }
        for (int b = 0; b < (part.directory ? 2 : CardDataBlocks); ++b) {
            MediumSpan span;
            span.sector = part.sector;
            span.address = CardBlockAddress(part.directory ? 1 + b : part.sector * 4 + b);
            span.size = CardBlockSize;
            std::vector<uint8_t> expected(CardBlockSize, 0);
            if (part.directory) {
                std::copy_n(mad.begin() + b * CardBlockSize, CardBlockSize, expected.begin());
                if (m_madHeld.size() == MadSize)
                    span.before.assign(m_madHeld.begin() + b * CardBlockSize,
                                       m_madHeld.begin() + (b + 1) * CardBlockSize);
            } else if (part.before.size() == HolderSize) {
                span.before.assign(part.before.begin() + b * CardBlockSize,
                                   part.before.begin() + (b + 1) * CardBlockSize);
            }
            span.expected = std::move(expected);
            image.spans.push_back(std::move(span));
        }
        image.trailers.push_back({part.sector, part.keyChanges});
    }
    return image;
}

void CKvThread::CountTableApplications() {
    for (TableJournal::Written& written : m_tableJournal.written) {
        m_programmedAmount = written.amount;
        m_keyType = written.keyType;
        CountChange(written.changeId, *written.list, CardTotalsDelta(written.credit, written.keyType));
    }
    m_programmedCredit = 0;
    m_tableJournal.written.clear();
}

bool CKvThread::SettleTableApplications() {
    bool settled = true;
    for (TableJournal::Written& written : m_tableJournal.written) {
        const std::optional<MediumHolds> holds = ReadBackMedium(written.image);
        if (holds == MediumHolds::Whole) {
            m_programmedAmount = written.amount;
            m_keyType = written.keyType;
            CountChange(written.changeId, *written.list, CardTotalsDelta(written.credit, written.keyType));
        } else if (holds == MediumHolds::None) {
            DropChange(written.changeId);
        } else {
            // It stays in doubt, for the card's next reading.
            settled = false;
        }
    }
    m_programmedCredit = 0;
    m_tableJournal.written.clear();
    return settled;
}

uint8_t CKvThread::TableWriteFailed(uint8_t result) {
    m_userCodePending = false;
    const bool application = m_tableJournal.current < m_tableJournal.parts.size() &&
                             m_tableJournal.parts[m_tableJournal.current].applicationId != 0 &&
                             m_tableJournal.applicationBegun && m_workingCopy;
    // Each application written whole is settled first, on its own: one the card holds whole is
    // logged and counted whatever the rest of the table left.
    const bool settled = SettleTableApplications();
    MediumImage image = TableWriteImage();
    image.writeAccepted = m_tableJournal.changed;
    std::optional<MediumHolds> holds = ReadBackMedium(image);
    // An application left in doubt leaves the table's outcome unknown, whatever the rest holds.
    if (!settled && holds != MediumHolds::Part)
        holds = std::nullopt;
    const size_t current = m_tableJournal.current;
    if (holds == MediumHolds::Whole) {
        // The rest of the table is on the card: done, each application logged and counted.
        if (application) {
            TakePendingUserCode();
            const int32_t credit = CardProgrammedCredit();
            m_tableJournal.written.push_back({std::move(m_workingCopy),
                                              {},
                                              m_programmedAmount,
                                              credit,
                                              m_keyType,
                                              m_tableJournal.parts[current].changeId});
        }
        SetStatus(StatusNone, std::string());
        CountTableApplications();
        CountProcessed();
        EndMediumWrite();
        return kResultOk;
    }
    m_programmedCredit = 0;
    m_tableJournal.written.clear();
    // The applications whose writes had not begun are not on the card.
    const bool currentSent = application && m_cardJournal.sent;
    std::vector<int> notBegun;
    for (size_t k = current; k < m_tableJournal.parts.size(); ++k)
        if (m_tableJournal.parts[k].changeId != 0 &&
            (k > current || !currentSent || holds == MediumHolds::None))
            notBegun.push_back(m_tableJournal.parts[k].changeId);
    // A card left unknown (its directory or a sector cleared in part) keeps one note, the next
    // application's, when no other is left open: its next reading tells of the change.
    if (holds != MediumHolds::None && !notBegun.empty() && m_openChanges.size() == notBegun.size())
        notBegun.erase(notBegun.begin());
    for (const int id : notBegun)
        DropChange(id);
    if (holds == MediumHolds::None) {
        // The rest of the table is not on the card: the failure as it stood (a refusal with the
        // unit's own reason).
        m_workingCopy.reset();
        EndMediumWrite();
        if (m_statusCode == StatusStopped)
            return kResultStopped;
        return result != kResultOk ? result : kResultError;
    }
    // Unknown: every application of the table that has not taken its user code yet moves on from
    // it, so that no two cards the operator may go on with share one.
    m_userCodePending = false;
    for (size_t k = m_tableJournal.current; k < m_tableJournal.parts.size(); ++k) {
        const TableJournal::Part& part = m_tableJournal.parts[k];
        if (part.applicationId == 0)
            continue;
        if (k == m_tableJournal.current && application) {
            // Taken when the group holding it was prepared.
            size_t at = 0;
            if (FindMemVarById(*m_workingCopy, 18, &at) &&
                std::any_of(m_cardJournal.groups.begin(), m_cardJournal.groups.end(), [&](const auto& g) {
                    return static_cast<size_t>(g.first) <= at && at <= static_cast<size_t>(g.last);
                }))
                continue;
        }
        CMemVarList* list = CardTable()[part.sector].variables;
        CMemVar* code = list ? FindMemVarById(*list, 18) : nullptr;
        const CMemVar* flag = list ? FindMemVarById(*list, 902) : nullptr;
        int type = 0;
        if (list)
            MakeConfFile(m_settings.workDir, m_settings.permissions).GetKeyType(*list, type, nullptr);
        const bool counted = type != 5 && type != 6 && type != 7 && type != 8;
        if (code && code->HasAttr(0) && (!flag || flag->GetValue(0) != 0) && m_settings.userCode && counted)
            code->SetValue(code->GetValue(0) == code->GetMax(0) ? code->GetMin(0) : code->GetValue(0) + 1, 0);
    }
    m_workingCopy.reset();
    return UnknownOutcome(m_tableJournal.cause);
}

uint8_t CKvThread::CreditWriteFailed(CMemVarList& config, const CMemVarList& before, uint8_t result,
                                     UnknownCause cause, int first, int last, bool more) {
    MediumImage image;
    CMemVarList expected;
    CKvConfFile::CopyVarList(config, expected);
    ApplyCreditWrite(expected, m_creditWrite);
    AddCreditSpans(image, expected, &before, first, last);
    image.marked = m_creditWrite.fill != 0;
    image.writeAccepted = m_creditWrite.accepted > 0;
    if (!IsCardDevice()) {
        AddIdentitySpans(image, before);
        // Every other byte the key's reads gave: a key that differs there is another key.
        AddGateIdentitySpans(image);
    }
    // Another medium found holds none of it, the medium read is judged by UnknownOutcome.
    const std::optional<MediumHolds> holds = ReadBackMedium(image);
    if (holds == MediumHolds::Whole && !more) {
        // The medium holds the new credit: the change is done.
        SetStatus(StatusNone, std::string());
        CountCreditChange(config);
        return kResultOk;
    }
    m_addedCredit = m_deletedCredit = 0;
    if (holds == MediumHolds::None)
        return EndOfFailedWrite(result);
    return UnknownOutcome(cause);
}

} // namespace kestrix::operations
