// The unit's own commands on the presented medium. Each handler reads its request payload
// (from 0x77, without CRC) and returns the reply pieces.
#include "tools/progsim/KeyMedia.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <algorithm>
#include <functional>

namespace progsim {

namespace {

uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

const std::vector<CommandReply> kRefused = {CommandReply{0, {}}};

// The byte offset of a command's address on the medium.
uint64_t ByteAddress(const ProgrammerUnit& unit, const Medium& m, uint32_t address) {
    return m.kind == KindAuditKey ? uint64_t{address} * unit.AuditKeyBlockSize() : address;
}

bool InRange(const Medium& m, uint64_t at, uint64_t length) {
    return at <= m.memory.size() && length <= m.memory.size() - at;
}

bool WriteAllowed(const ProgrammerUnit& unit, const Medium& m) {
    return !m.writeNeedsCode || unit.CodeAccepted();
}

// Runs f on the first of `count` bytes at a command's address on the medium. False, and f not
// run, when no medium is presented, a write is not allowed yet, or the bytes are not all there.
bool WithMemory(ProgrammerUnit& unit, uint32_t address, uint64_t count, bool write,
                const std::function<void(std::vector<uint8_t>::iterator)>& f) {
    bool ok = false;
    unit.WithMedium([&](Medium* m) {
        if (!m || (write && !WriteAllowed(unit, *m)))
            return;
        const uint64_t at = ByteAddress(unit, *m, address);
        if (InRange(*m, at, count)) {
            f(m->memory.begin() + static_cast<long>(at));
            ok = true;
        }
    });
    return ok;
}

std::vector<CommandReply> ReadMemory(ProgrammerUnit& unit, const uint8_t* p, size_t length) {
    if (length < 8)
        return kRefused;
    const uint32_t address = Get32(p + 2);
    const uint16_t count = Get16(p + 6);
    std::vector<uint8_t> bytes;
    const bool ok =
        WithMemory(unit, address, count, false, [&](auto from) { bytes.assign(from, from + count); });
    if (!ok)
        return kRefused;
    // The answer comes in pieces of at most the piece size, each acknowledged before the next.
    std::vector<CommandReply> pieces;
    const size_t pieceSize = std::max<size_t>(1, unit.Options().pieceSize);
    size_t at = 0;
    do {
        const size_t n = std::min(pieceSize, bytes.size() - at);
        pieces.push_back({1, std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                                  bytes.begin() + static_cast<long>(at + n))});
        at += n;
    } while (at < bytes.size());
    return pieces;
}

std::vector<CommandReply> WriteMemory(ProgrammerUnit& unit, const uint8_t* p, size_t length) {
    if (length < 6)
        return kRefused;
    const uint32_t address = Get32(p + 2);
    const size_t count = length - 6;
    const bool ok =
        WithMemory(unit, address, count, true, [&](auto to) { std::copy(p + 6, p + 6 + count, to); });
    return ok ? std::vector<CommandReply>{{1, {}}} : kRefused;
}

// D5 on a key programs the credit record at the address for the amount given as the length
// (KeyMedia.h); on an audit key it fills the blocks from the address as its name says.
std::vector<CommandReply> FillMemory(ProgrammerUnit& unit, const uint8_t* p, size_t length) {
    if (length < 9)
        return kRefused;
    const uint32_t address = Get32(p + 2);
    const uint16_t count = Get16(p + 6);
    bool auditKey = false;
    unit.WithMedium([&](Medium* m) { auditKey = m && m->kind == KindAuditKey; });
    const bool ok =
        auditKey ? WithMemory(unit, address, count, true, [&](auto to) { std::fill_n(to, count, p[8]); })
                 : WithMemory(unit, address, CreditRecordSize, true,
                              [&](auto to) { ProgramCreditRecord(&*to, count, p[8]); });
    return ok ? std::vector<CommandReply>{{1, {}}} : kRefused;
}

KeyCode CodeOf(const uint8_t* p) {
    return {p[2], p[3], p[4], p[5], p[6], p[7], p[8]};
}

std::vector<CommandReply> PresentCode(ProgrammerUnit& unit, const uint8_t* p, size_t length) {
    if (length < 9)
        return kRefused;
    const KeyCode code = CodeOf(p);
    bool ok = false;
    unit.WithMedium(
        [&](Medium* m) { ok = m && std::find(m->codes.begin(), m->codes.end(), code) != m->codes.end(); });
    unit.SetCodeAccepted(ok);
    return {{static_cast<uint8_t>(ok ? 1 : 0), {}}};
}

std::vector<CommandReply> WriteCode(ProgrammerUnit& unit, const uint8_t* p, size_t length) {
    if (length < 9)
        return kRefused;
    const KeyCode code = CodeOf(p);
    bool ok = false;
    unit.WithMedium([&](Medium* m) {
        if (m && (m->codes.empty() || unit.CodeAccepted())) {
            // The new code replaces the key's own code (the first); others stay.
            if (m->codes.empty())
                m->codes.push_back(code);
            else
                m->codes.front() = code;
            ok = true;
        }
    });
    return {{static_cast<uint8_t>(ok ? 1 : 0), {}}};
}

} // namespace

void ProgrammerUnit::InstallDefaultCommands() {
    m_handlers[0xD0] = [](ProgrammerUnit& unit, const uint8_t*, size_t) -> std::vector<CommandReply> {
        std::optional<uint8_t> kind;
        unit.WithMedium([&](Medium* m) {
            if (m)
                kind = m->kind;
        });
        // No medium: refused (an accepted answer always names one kind).
        if (!kind)
            return kRefused;
        return {{1, {*kind}}};
    };
    m_handlers[0xD1] = PresentCode;
    m_handlers[0xD9] = WriteCode;
    m_handlers[0xD2] = ReadMemory;
    m_handlers[0xD4] = ReadMemory;
    m_handlers[0xD3] = WriteMemory;
    m_handlers[0xD5] = FillMemory;
    m_handlers[0xDA] = [](ProgrammerUnit& unit, const uint8_t*, size_t) -> std::vector<CommandReply> {
        const std::string id = unit.Identification();
        return {{1, std::vector<uint8_t>(id.begin(), id.end())}};
    };
    m_handlers[0xDB] = [](ProgrammerUnit&, const uint8_t*, size_t length) -> std::vector<CommandReply> {
        return {{static_cast<uint8_t>(length >= 4 ? 1 : 0), {}}};
    };
    // Finis: acknowledged, never answered.
    m_handlers[0xFF] = [](ProgrammerUnit&, const uint8_t*, size_t) { return std::vector<CommandReply>{}; };
    m_handlers[0xDC] = [](ProgrammerUnit& unit, const uint8_t*, size_t) -> std::vector<CommandReply> {
        const auto flags = unit.StatusFlags();
        return {{1, {flags.first, flags.second}}};
    };
}

} // namespace progsim
