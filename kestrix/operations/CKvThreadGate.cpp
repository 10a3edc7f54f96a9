// One medium per operation: before each write step the medium on the unit is compared with the
// medium the operation read. A key is told by every byte the operation read of it, as the writes
// the unit accepted left them: another key of the same type and user code but holding another
// credit, mark or anything else is another key. A card is told by its serial number. Another
// medium found before anything was written is left untouched and the operation ends saying so;
// found once the medium read took part of the change, that medium (taken off) is not known, its
// change kept for its next reading, and the other was not written.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/operations/CKvThread.h"
#include "kestrix/operations/ReadBackTexts.h"

#include <algorithm>

namespace kestrix::operations {

using namespace kestrix::link;

void CKvThread::ArmKeyGate(uint32_t address, const std::vector<uint8_t>& held) {
    m_gate.armed = true;
    m_gate.serial.reset();
    // Bytes already looked at are replaced by what was read now.
    for (GateSpan& span : m_gate.spans)
        if (span.address == address && span.held.size() == held.size()) {
            span.held = held;
            span.known.assign(held.size(), true);
            return;
        }
    m_gate.spans.push_back(GateSpan{address, held, std::vector<bool>(held.size(), true)});
}

std::optional<CKvThread::GateSpan> CKvThread::GateSpanOf(const CMemVarList& read) const {
    // Every group the operations write (not the protected ones): one span from the first byte to
    // the last (the groups lie close together), the bytes between them not looked at.
    CMemVarCvrt cvrt(m_installation.cipherKey);
    std::optional<uint32_t> first, last;
    std::vector<MemImage> parts;
    // The bytes a variable fills whole: the image gives the others' unused bits as zeros, which
    // the medium may hold otherwise.
    std::vector<std::pair<uint32_t, uint32_t>> whole;
    size_t index = 0;
    GroupKind kind = GroupKind::ChecksumGroup;
    for (;;) {
        size_t startIndex = index;
        const CMemVar* start = FindNextGroupStart(read, startIndex, kind);
        if (!start)
            break;
        index = startIndex + 1;
        const CMemVar* end = FindGroupEnd(read, index);
        if (!end)
            break;
        kind = GroupKind::Group;
        if (start->HasFlagP())
            continue;
        for (size_t i = startIndex; i <= index && i < read.GetSize(); ++i) {
            const CMemVar* v = read.GetAt(i);
            if (v && v->GetBitOffset() == 0 && v->GetBitWidth() % 8 == 0)
                whole.emplace_back(v->GetOffset(), v->GetOffset() + v->GetBitWidth() / 8u);
        }
        std::optional<MemImage> image = cvrt.VarsToMem(read, start->GetId(), end->GetId());
        if (!image || image->bytes.empty())
            continue;
        const uint32_t to = image->offset + static_cast<uint32_t>(image->bytes.size());
        first = first ? std::min(*first, image->offset) : image->offset;
        last = last ? std::max(*last, to) : to;
        parts.push_back(std::move(*image));
    }
    if (!first)
        return std::nullopt;
    GateSpan span;
    span.address = *first;
    span.held.assign(*last - *first, 0);
    span.known.assign(*last - *first, false);
    for (const MemImage& part : parts)
        for (size_t i = 0; i < part.bytes.size(); ++i)
            span.held[part.offset - *first + i] = part.bytes[i];
    for (const auto& [from, to] : whole)
        for (uint32_t at = from; at < to; ++at)
            if (at >= *first && at < *last)
                span.known[at - *first] = true;
    return span;
}

void CKvThread::ArmKeyGate(const CMemVarList& read) {
    std::optional<GateSpan> span = GateSpanOf(read);
    if (!span)
        return;
    m_gate.armed = true;
    m_gate.serial.reset();
    m_gate.spans.push_back(std::move(*span));
}

CKvThread::GateVerdict CKvThread::CompareWithGate(const GateSpan& read) const {
    if (!m_gate.armed || m_gate.serial)
        return GateVerdict::Same;
    for (const GateSpan& span : m_gate.spans)
        for (size_t i = 0; i < read.held.size(); ++i) {
            const uint64_t at = uint64_t{read.address} + i;
            if (!read.known[i] || at < span.address || at >= span.address + span.held.size())
                continue;
            if (span.known[at - span.address] && span.held[at - span.address] != read.held[i])
                return GateVerdict::Other;
        }
    return GateVerdict::Same;
}

void CKvThread::ArmCardGate(uint32_t serial) {
    m_gate.armed = true;
    m_gate.serial = serial;
}

void CKvThread::DisarmGate() {
    m_gate = MediumGate{};
}

void CKvThread::GateExpect(uint32_t address, const std::vector<uint8_t>& bytes) {
    const bool written = m_gate.written;
    GateWrote(address, bytes.data(), bytes.size());
    m_gate.written = written;
}

void CKvThread::GateWrote(uint32_t address, const uint8_t* bytes, size_t size) {
    m_gate.written = true;
    for (GateSpan& span : m_gate.spans)
        for (size_t i = 0; i < size; ++i) {
            const uint64_t at = uint64_t{address} + i;
            if (at < span.address || at >= span.address + span.held.size())
                continue;
            span.held[at - span.address] = bytes[i];
            span.known[at - span.address] = true;
        }
}

void CKvThread::GateForget(uint32_t address, size_t size) {
    for (GateSpan& span : m_gate.spans)
        for (size_t i = 0; i < size; ++i) {
            const uint64_t at = uint64_t{address} + i;
            if (at >= span.address && at < span.address + span.held.size())
                span.known[at - span.address] = false;
        }
}

CKvThread::GateVerdict CKvThread::CheckMediumOnUnit(uint8_t port, uint8_t& status, uint8_t& result) {
    result = kResultOk;
    status = kStatusAccepted;
    if (!m_gate.armed)
        return GateVerdict::Same;
    if (m_gate.serial) {
        // The serial number lies in the card's first block, in the directory's sector.
        uint8_t maker[CardBlockSize] = {};
        result = LoginSector(port, status, 0);
        if (result == kResultOk && status == kStatusAccepted)
            result = CmdReadMemory(port, m_job, m_link, 0, CardBlockSize, maker, status);
        if (result != kResultOk || status != kStatusAccepted)
            return GateVerdict::Unread;
        const uint32_t serial = static_cast<uint32_t>(maker[0]) << 24 |
                                static_cast<uint32_t>(maker[1]) << 16 | static_cast<uint32_t>(maker[2]) << 8 |
                                maker[3];
        m_gate.serialSeen = serial;
        if (serial != *m_gate.serial)
            return GateVerdict::Other;
        m_gate.sinceLook = false;
        return GateVerdict::Same;
    }
    for (const GateSpan& span : m_gate.spans) {
        if (std::none_of(span.known.begin(), span.known.end(), [](bool b) { return b; }))
            continue;
        std::vector<uint8_t> held(span.held.size());
        result = CmdReadMemory(port, m_job, m_link, span.address, static_cast<uint16_t>(held.size()),
                               held.data(), status);
        if (result != kResultOk || status != kStatusAccepted)
            return GateVerdict::Unread;
        for (size_t i = 0; i < held.size(); ++i)
            if (span.known[i] && held[i] != span.held[i])
                return GateVerdict::Other;
    }
    m_gate.sinceLook = false;
    return GateVerdict::Same;
}

bool CKvThread::TriedWriteChangesNothing() const {
    const auto& [triedAt, written] = m_gateTriedBytes;
    if (m_gateTried.second == 0 || triedAt != m_gateTried.first || written.size() != m_gateTried.second ||
        !m_gate.armed || m_gate.serial)
        return false;
    for (size_t i = 0; i < written.size(); ++i) {
        const uint64_t at = uint64_t{triedAt} + i;
        const bool asKnown = std::any_of(m_gate.spans.begin(), m_gate.spans.end(), [&](const GateSpan& span) {
            return at >= span.address && at < span.address + span.held.size() &&
                   span.known[at - span.address] && span.held[at - span.address] == written[i];
        });
        if (!asKnown)
            return false;
    }
    return true;
}

void CKvThread::GateRefused(bool write) {
    if (write && !TriedWriteChangesNothing())
        m_gate.refused = true;
}

bool CKvThread::NothingReachedMediumRead() const {
    return !m_gate.written && !m_gate.refused && (!m_tableJournal.touched || !m_tableJournal.changed) &&
           !m_cardJournal.sent;
}

std::optional<uint8_t> CKvThread::GateAfterRefusal(uint8_t port, bool write) {
    GateRefused(write);
    if (!m_gate.armed)
        return std::nullopt;
    // The bytes of the refused write as the gate knew them, for a read-back to judge.
    m_gateBeforeRefusal = GateSpan{m_gateTried.first, std::vector<uint8_t>(m_gateTried.second),
                                   std::vector<bool>(m_gateTried.second, false)};
    for (const GateSpan& span : m_gate.spans)
        for (size_t i = 0; i < m_gateTried.second; ++i) {
            const uint64_t at = uint64_t{m_gateTried.first} + i;
            if (at >= span.address && at < span.address + span.held.size() && span.known[at - span.address]) {
                m_gateBeforeRefusal.held[i] = span.held[at - span.address];
                m_gateBeforeRefusal.known[i] = true;
            }
        }
    GateForget(m_gateTried.first, m_gateTried.second);
    uint8_t result = kResultOk, status = 0;
    if (CheckMediumOnUnit(port, status, result) != GateVerdict::Other)
        return std::nullopt;
    return AnotherMediumOnUnit();
}

std::optional<uint8_t> CKvThread::CardGate(uint8_t& status, uint8_t& result) {
    status = kStatusAccepted;
    result = kResultOk;
    if (!m_gate.armed || !m_gate.serial)
        return std::nullopt;
    if (CheckMediumOnUnit(m_port, status, result) != GateVerdict::Other)
        return std::nullopt;
    return AnotherMediumOnUnit();
}

void CKvThread::GateGatherReads() {
    m_gate.gathering = true;
    m_gate.gathered.reset();
}

void CKvThread::GateSawRead(uint32_t address, const uint8_t* bytes, size_t size) {
    if (!m_gate.gathering || size == 0)
        return;
    std::optional<GateSpan>& seen = m_gate.gathered;
    const uint32_t from = seen ? std::min(seen->address, address) : address;
    const uint64_t to =
        seen ? std::max<uint64_t>(uint64_t{seen->address} + seen->held.size(), uint64_t{address} + size)
             : uint64_t{address} + size;
    GateSpan span{from, std::vector<uint8_t>(to - from), std::vector<bool>(to - from, false)};
    if (seen)
        for (size_t i = 0; i < seen->held.size(); ++i) {
            span.held[seen->address - from + i] = seen->held[i];
            span.known[seen->address - from + i] = seen->known[i];
        }
    // A byte read again: as read last.
    for (size_t i = 0; i < size; ++i) {
        span.held[address - from + i] = bytes[i];
        span.known[address - from + i] = true;
    }
    seen = std::move(span);
}

void CKvThread::ArmKeyGateAsRead() {
    m_gate.gathering = false;
    if (!m_gate.gathered)
        return;
    m_gate.armed = true;
    m_gate.asRead = true;
    m_gate.serial.reset();
    m_gate.spans.push_back(std::move(*m_gate.gathered));
    m_gate.gathered.reset();
}

std::optional<std::vector<uint8_t>> CKvThread::GateHeldAsRead(uint32_t address, size_t size) const {
    if (!m_gate.armed || !m_gate.asRead || m_gate.serial)
        return std::nullopt;
    std::vector<uint8_t> held(size);
    std::vector<bool> known(size, false);
    for (const GateSpan& span : m_gate.spans)
        for (size_t i = 0; i < size; ++i) {
            const uint64_t at = uint64_t{address} + i;
            if (at >= span.address && at < span.address + span.held.size() && span.known[at - span.address]) {
                held[i] = span.held[at - span.address];
                known[i] = true;
            }
        }
    if (std::find(known.begin(), known.end(), false) != known.end())
        return std::nullopt;
    return held;
}

void CKvThread::GateTrying(uint32_t address, const std::vector<uint8_t>& written) {
    GateTrying(address, written.size());
    m_gateTriedBytes = {address, written};
}

std::optional<uint8_t> CKvThread::GateAfterRefusedWrite(uint8_t port) {
    GateRefused(true);
    const auto& [triedAt, written] = m_gateTriedBytes;
    if (written.empty() || triedAt != m_gateTried.first || written.size() != m_gateTried.second)
        return GateAfterRefusal(port);
    if (!m_gate.armed || m_gate.serial)
        return std::nullopt;
    const auto tried = [&](uint64_t at) { return at >= triedAt && at < triedAt + written.size(); };
    for (const GateSpan& span : m_gate.spans) {
        if (std::none_of(span.known.begin(), span.known.end(), [](bool b) { return b; }))
            continue;
        std::vector<uint8_t> held(span.held.size());
        uint8_t status = 0;
        if (CmdReadMemory(port, m_job, m_link, span.address, static_cast<uint16_t>(held.size()), held.data(),
                          status) != kResultOk ||
            status != kStatusAccepted)
            return std::nullopt;
        for (size_t i = 0; i < held.size(); ++i) {
            const uint64_t at = uint64_t{span.address} + i;
            if (!span.known[i] || held[i] == span.held[i])
                continue;
            // Neither as read nor as written: no part of this write, so another key.
            if (!tried(at) || held[i] != written[at - triedAt])
                return AnotherMediumOnUnit();
        }
    }
    return std::nullopt;
}

std::optional<uint8_t> CKvThread::CardGateLogin(int sector, uint8_t& status, uint8_t& result) {
    status = kStatusAccepted;
    result = kResultOk;
    if (!m_gate.armed || !m_gate.serial) {
        result = LoginSector(m_port, status, sector);
        return std::nullopt;
    }
    // The look at the serial number opens the directory's sector: the card looked at is the one
    // written there.
    if (sector == 0)
        return CardGate(status, result);
    // Another sector: the key that opens it is found first, then the card is looked at, then the
    // sector opened again with that key alone, so that only a card put on just before that one
    // login can take the sector's writes (the serial number is read in the directory's sector
    // only, whose login closes any other).
    result = LoginSector(m_port, status, sector);
    if (result != kResultOk || status != kStatusAccepted)
        return std::nullopt;
    const std::pair<uint8_t, KeyDescriptor> opened = m_lastLogin;
    if (const std::optional<uint8_t> other = CardGate(status, result))
        return other;
    if (result != kResultOk || status != kStatusAccepted)
        return std::nullopt;
    m_lastLogin = opened;
    const SectorKey bytes = opened.second.selector ? SectorKey{} : opened.second.key;
    result = CmdLoginSector(m_port, m_job, m_link, status, static_cast<uint8_t>(sector * 4 + 3), opened.first,
                            opened.second.selector, bytes.data());
    return std::nullopt;
}

std::optional<uint8_t> CKvThread::CardGateAfterRefusal(uint8_t result, uint8_t status, bool write) {
    // A card put on the unit has no sector open: it refuses every read and write until a login.
    // A step refused where nothing can have reached the card read is looked at: a card of another
    // serial number on the unit took none of it. A write refused may have been done on the card
    // read before it was taken off: the read-back after it tells what the card put on holds.
    if (result != kResultOk || status != kStatusRefused || !IsCardDevice())
        return std::nullopt;
    // The card gate knows no bytes: a write it tried is one that may change the card.
    if (write)
        m_gate.refused = true;
    if (!NothingReachedMediumRead())
        return std::nullopt;
    if (!AnotherCardOnUnit())
        return std::nullopt;
    return AnotherMediumNothingWritten();
}

uint8_t CKvThread::AnotherMediumNothingWritten() {
    const bool card = IsCardDevice();
    // The medium to put back is the one read: in the credit window, of the other kind at times.
    const MediumShown* shown = m_owner ? &m_owner->GetMediumShown() : nullptr;
    const bool readCard = shown && (shown->IsCard() || shown->IsKey()) ? shown->IsCard() : card;
    // Nothing of the change reached either medium: its note is dropped.
    for (const int id : std::vector<int>(m_openChanges))
        DropChange(id);
    while (IsMediumWriteBegun())
        EndMediumWrite();
    EndSessionFinis();
    SetStatus(StatusError, Msg(card ? kAnotherCardNothingWrittenMsg : kAnotherKeyNothingWrittenMsg) + "\n" +
                               Msg(readCard ? kPutBackCardReadMsg : kPutBackKeyReadMsg));
    return kResultError;
}

std::string CKvThread::OtherMediumText() {
    if (!m_gate.sinceLook)
        return Msg(IsCardDevice() ? kOtherCardUntouchedMsg : kOtherKeyUntouchedMsg);
    if (IsCardDevice())
        return CardPutOnText();
    // A key that opens to no code (an audit key) takes a write put on just before it: the block
    // written since the last look.
    return Msg(m_gate.lastTaken == kAuditClockBlockAddress ? kKeyMayHoldClockMsg : kKeyMayHoldHeaderMsg) +
           "\n" + Msg(kReadBothKeysMsg);
}

uint8_t CKvThread::AnotherMediumOnUnit() {
    const bool card = IsCardDevice();
    // A write that went out, accepted or refused, may have reached the medium read; a table's
    // directory or sector whose writes were taken as the card held them changed nothing (the gate
    // is told of those that changed it).
    if (NothingReachedMediumRead())
        return AnotherMediumNothingWritten();
    // The medium read holds part of the change and is off the unit: not known, its note kept.
    // Told after the outcome: why it is not known.
    m_anotherMediumText = Msg(card ? kAnotherCardPutOnMsg : kAnotherKeyPutOnMsg) + "\n" + OtherMediumText();
    m_mediumTaken = true;
    EndSessionFinis();
    return UnknownOutcome(UnknownCause::Taken);
}

} // namespace kestrix::operations
