#include "tools/progsim/BlockAddressing.h"

#include "tools/progsim/KeyMedia.h"

#include <algorithm>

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
uint64_t ByteAddress(const Medium& m, uint32_t address) {
    return m.kind == KindAuditKey ? uint64_t{address} * AuditBlockSize : address;
}

bool InRange(const Medium& m, uint64_t at, uint64_t length) {
    return at <= m.memory.size() && length <= m.memory.size() - at;
}

bool WriteAllowed(const ProgrammerUnit& unit, const Medium& m) {
    return !m.writeNeedsCode || unit.CodeAccepted();
}

std::vector<CommandReply> ReadMemory(ProgrammerUnit& unit, const uint8_t* p, size_t length) {
    if (length < 8)
        return kRefused;
    const uint32_t address = Get32(p + 2);
    const uint16_t count = Get16(p + 6);
    std::vector<uint8_t> bytes;
    bool ok = false;
    unit.WithMedium([&](Medium* m) {
        if (!m)
            return;
        const uint64_t at = ByteAddress(*m, address);
        if (InRange(*m, at, count)) {
            bytes.assign(m->memory.begin() + static_cast<long>(at),
                         m->memory.begin() + static_cast<long>(at + count));
            ok = true;
        }
    });
    if (!ok)
        return kRefused;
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
    bool ok = false;
    unit.WithMedium([&](Medium* m) {
        if (!m || !WriteAllowed(unit, *m))
            return;
        const uint64_t at = ByteAddress(*m, address);
        if (InRange(*m, at, count)) {
            std::copy(p + 6, p + 6 + count, m->memory.begin() + static_cast<long>(at));
            ok = true;
        }
    });
    return ok ? std::vector<CommandReply>{{1, {}}} : kRefused;
}

std::vector<CommandReply> FillMemory(ProgrammerUnit& unit, const uint8_t* p, size_t length) {
    if (length < 9)
        return kRefused;
    const uint32_t address = Get32(p + 2);
    const uint16_t count = Get16(p + 6);
    bool ok = false;
    unit.WithMedium([&](Medium* m) {
        if (!m || !WriteAllowed(unit, *m))
            return;
        const uint64_t at = ByteAddress(*m, address);
        if (InRange(*m, at, count)) {
            std::fill_n(m->memory.begin() + static_cast<long>(at), count, p[8]);
            ok = true;
        }
    });
    return ok ? std::vector<CommandReply>{{1, {}}} : kRefused;
}

} // namespace

void UseBlockAddressedAuditKeys(ProgrammerUnit& unit) {
    unit.SetCommandHandler(0xD2, ReadMemory);
    unit.SetCommandHandler(0xD4, ReadMemory);
    unit.SetCommandHandler(0xD3, WriteMemory);
    unit.SetCommandHandler(0xD5, FillMemory);
}

} // namespace progsim
