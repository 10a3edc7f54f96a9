// Key memory moved group by group, the key codes, the audit key's header blocks and the credit
// records.
#include "kestrix/link/DeviceCommands.h"
#include "kestrix/model/CMemVarCvrt.h"
#include "kestrix/model/Calendar.h"
#include "kestrix/model/NumberFormat.h"
#include "kestrix/operations/CKvThread.h"

#include <ctime>

namespace kestrix::operations {

using namespace kestrix::link;

namespace {

// These are bits, so a caller can offer several codes in one mask; PresentKeyCode later narrows
// the mask to the single one that opened the key.
constexpr uint8_t kMaskBlank = 1;
constexpr uint8_t kMaskAccess = 2;
constexpr uint8_t kMaskPin = 4;
constexpr uint32_t kAuditHeaderBlock = 0;
constexpr uint32_t kAuditClockBlock = 2048;
constexpr uint16_t kAuditBlockSize = 64;
constexpr uint16_t kAuditMarkVar = 506;

} // namespace

// Tries the codes whose bits are set in mask until the unit accepts one. The return value tells
// only whether the link worked; whether a code was accepted is in status.
uint8_t CKvThread::PresentKeyCode(uint8_t password1, uint8_t password2, uint8_t password3,
                                  uint16_t accessKey1, uint16_t accessKey2, uint16_t pin1, uint16_t pin2,
                                  uint8_t& mask, uint8_t port, uint8_t& status) {
    SetStatusText(Msg(107));
    struct Code {
        uint8_t bit;
        uint8_t b1, b2, b3;
        uint16_t w1, w2;
    };
    // The order of this table is the order of trying, whatever the bit values: a mask of 6 sends
    // the PIN words first and the access words second.
    const Code codes[] = {
        {kMaskPin, password1, password2, password3, pin1, pin2},
        {kMaskBlank, 0, 0, 0, 0, 0},
        {kMaskAccess, password1, password2, password3, accessKey1, accessKey2},
    };
    // Cleared before the first try, so that an opening by the blank or access code, or none at
    // all, leaves no PIN code of an earlier key behind.
    m_openedWith.reset();
    for (const Code& c : codes) {
        if (!(mask & c.bit))
            continue;
        const uint8_t result = CmdD1(port, m_job, m_link, c.b1, c.b2, c.b3, c.w1, c.w2, status);
        if (result != kResultOk)
            return result;
        if (status == kStatusAccepted) {
            // The caller gets back the code that worked: a mask of 7 comes back as 2 when the PIN
            // and blank codes are refused and the access code is taken.
            mask = c.bit;
            // The code a PIN change's note is judged by.
            if (c.bit == kMaskPin)
                m_openedWith = PinCode{{c.b1, c.b2, c.b3}, c.w1, c.w2};
            return kResultOk;
        }
    }
    // Reached when every code offered was refused, and also when mask holds none of the three
    // bits, in which case nothing was sent at all.
    status = kStatusRefused;
    return kResultOk;
}

// Variable 1 packs the three password bytes into its low 24 bits: 0x123456 gives 0x12, 0x34 and
// 0x56. A variable absent from the list counts as 0. m_keys.password is changed before the command
// goes out and keeps the new bytes even if the unit refuses them.
uint8_t CKvThread::WriteKeyId(const CMemVarList& list, uint8_t port, uint8_t& status) {
    const auto memValue = [&](uint16_t id) -> uint32_t {
        const CMemVar* v = FindMemVarById(list, id);
        return v ? v->GetMemValue() : 0;
    };
    const uint32_t v1 = memValue(1);
    m_keys.password[0] = static_cast<uint8_t>(v1 >> 16);
    m_keys.password[1] = static_cast<uint8_t>(v1 >> 8);
    m_keys.password[2] = static_cast<uint8_t>(v1);
    return CmdD9(port, m_job, m_link, m_keys.password[0], m_keys.password[1], m_keys.password[2],
                 static_cast<uint16_t>(memValue(2)), static_cast<uint16_t>(memValue(3)), status);
}

// Writes the groups of the list one command at a time, from firstId up to lastId; -1 leaves that
// end open. It stops at the first failure or refusal, so earlier groups may already be on the key.
// When no group is written, status keeps the value the caller passed in.
uint8_t CKvThread::WriteGroups(uint8_t port, uint8_t& status, CMemVarList& list, int32_t firstId,
                               int32_t lastId) {
    SetStatusText(Msg(110));
    size_t bound = NoIndex;
    // A lastId that is not in the list is treated like -1: the search for group ends then has no
    // bound.
    if (lastId != -1 && !FindMemVarById(list, static_cast<uint16_t>(lastId), &bound))
        bound = NoIndex;
    size_t index = 0;
    // The checksum group is looked for only by a first search without firstId. Once a start is
    // found, by id or by search, kind turns to Group for the rest of the loop.
    GroupKind kind = GroupKind::ChecksumGroup;
    int32_t pendingFirst = firstId;
    CMemVarCvrt cvrt(m_installation.cipherKey);
    m_groupsAccepted.clear();
    for (;;) {
        // A stop takes effect between groups only; a write command that has begun is left to
        // finish.
        if (IsStopRequested())
            return kResultStopped;
        CMemVar* start = nullptr;
        size_t startIndex = index;
        if (pendingFirst != -1) {
            start = FindMemVarById(list, static_cast<uint16_t>(pendingFirst), &startIndex);
            pendingFirst = -1;
        } else {
            start = FindNextGroupStart(list, startIndex, kind);
        }
        if (!start)
            return kResultOk;
        index = startIndex + 1;
        // FindGroupEnd moves index to the end it finds, so the next search goes on from there. A
        // group with no end inside the bound is not written, and the call ends as done.
        CMemVar* last = FindGroupEnd(list, index, bound);
        if (!last)
            return kResultOk;
        kind = GroupKind::Group;
        if (start->HasFlagP())
            continue;
        auto image = cvrt.VarsToMem(list, start->GetId(), last->GetId());
        if (!image) {
            ShowBox(Msg(108), MB_OK);
            return kResultError;
        }
        // GateTrying gets the bytes before they go out and GateWrote only after the unit has
        // accepted them, so a refused or unanswered write is known to the first and not to the
        // second.
        GateTrying(image->offset, image->bytes);
        const uint8_t result = CmdWriteMemory(port, m_job, m_link, image->offset, image->bytes.data(),
                                              static_cast<uint16_t>(image->bytes.size()), 0, status);
        if (result != kResultOk || status != kStatusAccepted)
            return result;
        GateWrote(image->offset, image->bytes.data(), image->bytes.size());
        // The bytes are moved away here, so this has to stay the last use of image in the pass.
        m_groupsAccepted.push_back({start->GetId(), last->GetId(), std::move(image->bytes)});
    }
}

// Reads the memory from the first variable to the end of the last in one command and converts it
// into the list. Both indexes must be valid, and the last variable must not lie before the first
// in memory.
uint8_t CKvThread::ReadSpan(uint8_t port, uint8_t& status, CMemVarList& list, size_t startIndex,
                            size_t lastIndex, std::vector<uint8_t>* raw) {
    const CMemVar* start = list.GetAt(startIndex);
    const CMemVar* last = list.GetAt(lastIndex);
    const uint32_t startOffset = start->GetOffset();
    // The size of the last variable is included: a start at offset 16 and a last variable of 2
    // bytes at offset 30 give a span of 16 bytes.
    const uint16_t span = static_cast<uint16_t>(last->GetOffset() + last->GetByteSize() - startOffset);
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(span, 0);
    } catch (const std::bad_alloc&) {
        return kResultOutOfMemory;
    }
    const uint8_t result = CmdReadMemory(port, m_job, m_link, startOffset, span, buffer.data(), status);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    // This comes before the conversion, which may decipher the buffer in place. The caller's raw,
    // by contrast, gets the buffer as the conversion leaves it.
    GateSawRead(startOffset, buffer.data(), buffer.size());
    CMemVarCvrt cvrt(m_installation.cipherKey);
    cvrt.MemToVars(list, buffer, startOffset);
    if (raw)
        *raw = std::move(buffer);
    return kResultOk;
}

// Reads the groups without flag P in list order. Only when no further group is found, and only if
// a code was accepted, does it go on to ReadProtectedGroup, whose result then becomes the result
// of the whole reading.
uint8_t CKvThread::ReadGroups(uint8_t port, uint8_t& status, CMemVarList& list) {
    SetStatusText(Msg(109));
    size_t index = 0;
    GroupKind kind = GroupKind::ChecksumGroup;
    for (;;) {
        if (IsStopRequested())
            return kResultStopped;
        size_t startIndex = index;
        CMemVar* start = FindNextGroupStart(list, startIndex, kind);
        if (!start)
            return m_codeAccepted ? ReadProtectedGroup(port, status, list) : kResultOk;
        index = startIndex + 1;
        size_t lastIndex = index;
        // Unlike in WriteGroups, a group without an end is not the end of the work: its start
        // variable is read alone and the search goes on right behind it.
        if (!FindGroupEnd(list, lastIndex))
            lastIndex = startIndex;
        else
            index = lastIndex;
        kind = GroupKind::Group;
        if (start->HasFlagP())
            continue;
        const uint8_t result = ReadSpan(port, status, list, startIndex, lastIndex);
        if (result != kResultOk || status != kStatusAccepted)
            return result;
    }
}

// Looks for the group that starts at offset 16, reads it and then, outside a PIN change, writes
// variables 5 and 6 to the key. A list without such a group is a normal end and leaves status
// alone.
uint8_t CKvThread::ReadProtectedGroup(uint8_t port, uint8_t& status, CMemVarList& list) {
    SetStatusText(Msg(109));
    size_t index = 0;
    size_t startIndex = 0, lastIndex = 0;
    for (;;) {
        if (IsStopRequested())
            return kResultStopped;
        startIndex = index;
        CMemVar* start = FindNextGroupStart(list, startIndex, GroupKind::Group);
        if (!start)
            return kResultOk;
        lastIndex = startIndex + 1;
        if (!FindGroupEnd(list, lastIndex))
            lastIndex = startIndex;
        if (start->GetOffset() == 16)
            break;
        // The search resumes just behind the start, not at the group's end, so each candidate
        // start is tested for its offset.
        index = startIndex + 1;
    }
    std::vector<uint8_t> read;
    const uint8_t result = ReadSpan(port, status, list, startIndex, lastIndex, &read);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    // A PIN change's reading writes nothing: variables 5 and 6 are among the first writes of the
    // change itself, which goes out only once it is noted, so that a key taken off or swapped
    // before then holds nothing of it. The list keeps them as the key holds them.
    if (IsPinChangeReading())
        return kResultOk;
    CMemVar* v5 = FindMemVarById(list, 5);
    CMemVar* v6 = FindMemVarById(list, 6);
    if (!v5 || !v6) {
        ShowBox(Msg(108), MB_OK);
        return kResultError;
    }
    v5->SetValue(2, 0);
    v6->SetValue(2, 0);
    // The values go out through the ordinary group writer, which also empties m_groupsAccepted and
    // fills it anew with this write.
    const uint8_t written = WriteGroups(port, status, list, 5, 6);
    // Only an answered refusal needs settling; an acceptance, a stop or a link failure goes back
    // as it is.
    if (written != kResultOk || status != kStatusRefused)
        return written;
    // The list still holds the values just set, so this conversion rebuilds the bytes that were
    // refused, to be compared with those on the key.
    const std::optional<MemImage> marks = CMemVarCvrt(m_installation.cipherKey).VarsToMem(list, 5, 6);
    if (!marks)
        return written;
    return SettleRefusedMarks(port, status, *marks, list.GetAt(startIndex)->GetOffset(), read);
}

uint8_t CKvThread::SettleRefusedMarks(uint8_t port, uint8_t& status, const MemImage& marks, uint32_t readAt,
                                      const std::vector<uint8_t>& read) {
    // A unit may do a write, whole or in part, and then refuse it. A key that carries the marks
    // already is left as it was, whatever the unit did: the refusal stands. Otherwise the key is
    // read where the marks go: as before, the refusal stands; whole, the write was done and the
    // reading goes on; in part (or not read), the key holds a change of the reading's own that is
    // not known, which reading it again completes.
    if (marks.offset < readAt || marks.offset + marks.bytes.size() > readAt + read.size())
        return kResultOk;
    // The check above keeps this range inside the reading: marks at offset 20 and a reading from
    // 16 start at index 4.
    const auto from = read.begin() + static_cast<long>(marks.offset - readAt);
    const std::vector<uint8_t> before(from, from + static_cast<long>(marks.bytes.size()));
    if (before == marks.bytes)
        return kResultOk;
    // A read the unit refuses finds no key on it (taken off, perhaps to be put back): it is tried
    // again, as a read-back looks for a medium gone, so that a key put back is judged by what it
    // holds. An unanswered read is not tried again: the link's own tries are behind it already.
    constexpr int kReadTries = 10;
    std::vector<uint8_t> held(marks.bytes.size());
    // The reads have their own answer, because status still carries the refusal of the write.
    // Returning without touching status is what lets that refusal stand.
    uint8_t answer = 0;
    uint8_t result = kResultOk;
    for (int tries = 0; tries < kReadTries; ++tries) {
        result = CmdReadMemory(port, m_job, m_link, marks.offset, static_cast<uint16_t>(held.size()),
                               held.data(), answer);
        if (result != kResultOk || answer != kStatusRefused || IsStopRequested())
            break;
    }
    if (result == kResultOk && answer == kStatusAccepted) {
        // With 01 01 before and 02 02 as marks, a key holding 01 01 keeps the refusal, 02 02 turns
        // status to accepted, and 02 01 falls through to the unknown outcome.
        if (held == before)
            return kResultOk;
        if (held == marks.bytes) {
            status = kStatusAccepted;
            return kResultOk;
        }
    }
    return UnknownOutcome(UnknownCause::Refused);
}

// Reads the header block and the clock block, keeps a copy of each for AuditKeyHeaderImage, and
// leaves the computer's and the key's time in m_job.
uint8_t CKvThread::ReadAuditKeyHeader(uint8_t port, uint8_t& status, CMemVarList& list) {
    SetStatusText(Msg(109));
    // Emptied before the first read, so that a failure part way leaves no mark or block of an
    // earlier key.
    m_auditMark.reset();
    m_auditHeaderHeld.clear();
    m_auditClockHeld.clear();
    uint8_t block[kAuditBlockSize] = {};
    CMemVarCvrt cvrt(m_installation.cipherKey);
    uint8_t result = CmdReadMemory(port, m_job, m_link, kAuditHeaderBlock, kAuditBlockSize, block, status);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    // Copied before MemToVars runs, since the conversion can change the block; the copy must show
    // what the key itself held.
    m_auditHeaderHeld.assign(block, block + kAuditBlockSize);
    cvrt.MemToVars(list, block, 0);
    if (const CMemVar* mark = FindMemVarById(list, kAuditMarkVar))
        m_auditMark = CMemVarCvrt::MemValueOf(*mark, block, 0);
    result = CmdReadMemory(port, m_job, m_link, kAuditClockBlock, kAuditBlockSize, block, status);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    m_auditClockHeld.assign(block, block + kAuditBlockSize);
    // The clock is read from the block as the conversion leaves it (deciphered in place).
    cvrt.MemToVars(list, block, kAuditClockBlock);
    const std::time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    // Both clocks are measured against the start of 1998, which makes the two figures comparable.
    // The C library counts years from 1900 and months from 0, hence the additions.
    const int32_t computerClock = SecondsBetween(
        static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
        static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
        static_cast<uint8_t>(local.tm_min), static_cast<uint8_t>(local.tm_sec), 1998, 1, 1, 0, 0, 0);
    // The clock bytes are BCD, with seconds, minutes and hours in bytes 0 to 2 and day, month and
    // year in bytes 4 to 6; byte 3 is not used. A year byte of 0x25 gives 2025.
    const int32_t keyClock =
        SecondsBetween(static_cast<uint16_t>(BcdToInt(block[6]) + 2000),
                       static_cast<uint8_t>(BcdToInt(block[5])), static_cast<uint8_t>(BcdToInt(block[4])),
                       static_cast<uint8_t>(BcdToInt(block[2])), static_cast<uint8_t>(BcdToInt(block[1])),
                       static_cast<uint8_t>(BcdToInt(block[0])), 1998, 1, 1, 0, 0, 0);
    m_job.mr5First = static_cast<uint32_t>(computerClock);
    m_job.mr5Second = static_cast<uint32_t>(keyClock);
    return kResultOk;
}

// Writes the header block and then the clock block, checking the key on the unit before each. If
// given, sent is raised just before each command, so it tells how far a failed call got: by 1 for
// the header alone, by 2 for both. It is added to, so the caller sets its start value.
uint8_t CKvThread::WriteAuditKeyHeader(uint8_t port, uint8_t& status, CMemVarList& list, int* sent) {
    CMemVarCvrt cvrt(m_installation.cipherKey);
    auto header = cvrt.VarsToMem(list, 500, 507);
    if (!header) {
        ShowBox(Msg(108), MB_OK);
        return kResultError;
    }
    // An audit key opens to no code: it takes a write whatever key it is. The key on the unit is
    // looked at before each of the two writes.
    const auto gate = [&]() -> std::optional<uint8_t> {
        // An empty result means go on; a value is the code the whole method must return without
        // writing.
        uint8_t result = kResultOk;
        const GateVerdict verdict = CheckMediumOnUnit(port, status, result);
        if (verdict == GateVerdict::Unread)
            return result; // as a write that failed (refused or unanswered) before it went out
        if (verdict == GateVerdict::Other) {
            m_gateOutcome = AnotherMediumOnUnit();
            return m_gateOutcome;
        }
        return std::nullopt;
    };
    if (const std::optional<uint8_t> stop = gate())
        return *stop;
    if (sent)
        ++*sent;
    GateTrying(kAuditHeaderBlock, header->bytes);
    uint8_t result = CmdWriteMemory(port, m_job, m_link, kAuditHeaderBlock, header->bytes.data(),
                                    static_cast<uint16_t>(header->bytes.size()), 0, status);
    if (result != kResultOk || status != kStatusAccepted)
        return result;
    GateWrote(kAuditHeaderBlock, header->bytes.data(), header->bytes.size());
    GateWriteTaken(kAuditHeaderBlock);
    // The span runs from variable 509 to 508, in that order. AuditKeyHeaderImage asks for the same
    // pair, and the two have to agree for its expected bytes to match what is written here.
    auto clock = cvrt.VarsToMem(list, 509, 508);
    if (!clock) {
        ShowBox(Msg(108), MB_OK);
        return kResultError;
    }
    if (const std::optional<uint8_t> stop = gate())
        return *stop;
    if (sent)
        ++*sent;
    GateTrying(kAuditClockBlock, clock->bytes);
    result = CmdWriteMemory(port, m_job, m_link, kAuditClockBlock, clock->bytes.data(),
                            static_cast<uint16_t>(clock->bytes.size()), 0, status);
    if (result == kResultOk && status == kStatusAccepted) {
        // Marked only once the second block is accepted; a header written without its clock does
        // not count as a finished write.
        GateMarkWritten();
        GateWriteTaken(kAuditClockBlock);
    }
    return result;
}

// Builds, without touching the device, the two spans WriteAuditKeyHeader would write, each with
// the bytes expected afterwards and, where known, those held before.
CKvThread::MediumImage CKvThread::AuditKeyHeaderImage(const CMemVarList& list) const {
    MediumImage image;
    CMemVarCvrt cvrt(m_installation.cipherKey);
    const auto add = [&](uint32_t block, std::optional<MemImage> bytes, const std::vector<uint8_t>& held) {
        if (!bytes || bytes->bytes.empty()) {
            // A span that cannot be converted is left out and the image flagged, while the other
            // span is still added.
            image.unfinished = true;
            return;
        }
        MediumSpan span;
        span.address = block;
        span.size = bytes->bytes.size();
        span.expected = bytes->bytes;
        // If the block was not read, or fewer bytes are held than the span needs, before stays
        // empty.
        if (held.size() >= span.size)
            span.before.assign(held.begin(), held.begin() + static_cast<long>(span.size));
        image.spans.push_back(std::move(span));
    };
    add(kAuditHeaderBlock, cvrt.VarsToMem(list, 500, 507), m_auditHeaderHeld);
    add(kAuditClockBlock, cvrt.VarsToMem(list, 509, 508), m_auditClockHeld);
    return image;
}

// Reads up to three 8-byte credit records into the list. The bounds first and last are list
// positions, tested against each record's leading variable; a negative one leaves that side open.
// With check set, the result is 255 unless all three entries of m_creditChecks are 1.
uint8_t CKvThread::ReadCreditRecords(uint8_t port, uint8_t& status, CMemVarList& list, uint8_t check,
                                     int first, int last) {
    if (list.GetSize() == 0)
        return kResultOk;
    const size_t lo = first < 0 ? 0 : static_cast<size_t>(first);
    const size_t hi = last < 0 ? list.GetSize() - 1 : static_cast<size_t>(last);
    struct Record {
        uint16_t v0, v1, mode1, mode2, byteValue, validity, counter;
    };
    const Record records[3] = {
        {10, 11, 12, 13, 14, 906, 15},
        {58, 59, 60, 61, 62, 907, 63},
        {401, 402, 403, 404, 405, 910, 406},
    };
    const auto set = [&](uint16_t id, int32_t value) {
        if (CMemVar* v = FindMemVarById(list, id))
            v->SetValue(value, 0);
    };
    for (int r = 0; r < 3; ++r) {
        size_t index = 0;
        const CMemVar* head = FindMemVarById(list, records[r].v0, &index);
        // A skipped record keeps its earlier entry in m_creditChecks, which the final check still
        // counts.
        if (!head || index < lo || index > hi)
            continue;
        uint32_t address = head->GetOffset();
        if (IsCardDevice())
            address = MapCardAddress(address);
        // Bytes 0 to 3 are two words, high byte first: 01 2C gives 300. Byte 4 is split into two
        // flags, one for the value 1 and one for 2.
        uint8_t bytes[8] = {};
        const uint8_t result = CmdReadMemoryD4(port, m_job, m_link, address, 8, bytes, status);
        if (result != kResultOk)
            return result;
        // A refusal ends the reading with an Ok result and skips the final check, so the caller
        // has to look at status. Records read before it are already in the list.
        if (status != kStatusAccepted)
            return kResultOk;
        GateSawRead(address, bytes, sizeof bytes);
        set(records[r].v0, bytes[0] << 8 | bytes[1]);
        set(records[r].v1, bytes[2] << 8 | bytes[3]);
        set(records[r].mode1, bytes[4] == 1 ? 1 : 0);
        set(records[r].mode2, bytes[4] == 2 ? 1 : 0);
        set(records[r].byteValue, bytes[5]);
        set(records[r].validity, bytes[6]);
        set(records[r].counter, bytes[7]);
        if (r == 0 && m_operation != CodeReadKey)
            set(70, bytes[7]);
        // A record passes with byte 4 at 1 or 2 and byte 6 at 1; a byte 4 of 0 or 3 fails it
        // whatever byte 6 holds.
        m_creditChecks[r] = (bytes[4] == 1 || bytes[4] == 2) && bytes[6] == 1 ? 1 : 0;
    }
    if (!check)
        return kResultOk;
    return m_creditChecks[0] == 1 && m_creditChecks[1] == 1 && m_creditChecks[2] == 1 ? kResultOk : 255;
}

// Turns a search position into the list positions, not ids, of the next group. Only a first of
// exactly 0 looks for a checksum group; a negative one also searches from the top, but for an
// ordinary group. When nothing is found, first becomes -1, last is unchanged and the result is 0.
// A group without an end gives a range of one variable.
int CKvThread::NextGroupRange(const CMemVarList& list, int& first, int& last) {
    size_t index = first < 0 ? 0 : static_cast<size_t>(first);
    const GroupKind kind = first == 0 ? GroupKind::ChecksumGroup : GroupKind::Group;
    if (!FindNextGroupStart(list, index, kind)) {
        first = -1;
        return 0;
    }
    first = static_cast<int>(index);
    size_t end = index + 1;
    last = FindGroupEnd(list, end) ? static_cast<int>(end) : first;
    return 1;
}

} // namespace kestrix::operations
