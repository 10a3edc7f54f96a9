/*
 * Builds 1024-byte card images in memory, loads and saves them, and serves a unit's login, read,
 * write, credit and trailer commands on them. A login records the open sector in the medium's
 * loggedSector, and the other commands compare their block with it, so a login has to come first.
 * InstallCardCommands wraps the handlers the unit has at that moment, so handlers for other media
 * have to be installed before it. The functions that build cards write the memory directly and
 * need no login.
 */
#include "tools/progsim/CardMedia.h"

#include "tools/progsim/KeyMedia.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace progsim {

namespace {

constexpr int kSectors = 16;
constexpr int kBlock = 16;
constexpr int kSectorBytes = 4 * kBlock;
// Data takes the first 48 of a sector's 64 bytes; the trailer starts at offset 48.
constexpr int kDataBytes = 3 * kBlock;

// A refusal is one reply that starts with 0 and carries no data; the commands below answer 1 when
// they succeed.
const std::vector<CommandReply> kRefused = {CommandReply{0, {}}};

// Sector 2 gives 2 * 64 + 48 = 176.
int TrailerAt(int sector) {
    return sector * kSectorBytes + 3 * kBlock;
}

// The key of a login or trailer command: literal bytes for selector 0, else the unit's key.
std::optional<CardKey> ResolveKey(uint8_t selector, const uint8_t* bytes) {
    // A letter without a key gives nullopt, which both callers turn into a refusal.
    if (selector != 0)
        return UnitCardKey(selector);
    // Six bytes are read without a check, so the caller must have tested the command's length
    // first.
    CardKey key;
    std::copy(bytes, bytes + key.size(), key.begin());
    return key;
}

// Byte offset in the card of a command address, when `count` bytes from it lie in the data
// blocks of the sector open.
std::optional<size_t> DataOffset(const Medium& card, uint32_t address, size_t count) {
    // The top byte is the block, the rest an offset from its start: 0x08000010 is block 8, offset
    // 16, so byte 8 * 16 + 16 = 144, in the data of sector 2.
    const uint32_t block = address >> 24;
    const uint32_t offset = address & 0xFFFFFF;
    // The test for a negative sector comes before the cast to unsigned. An address must start from
    // a data block, though its offset may run on into the sector's next data blocks.
    if (card.loggedSector < 0 || block / 4 != static_cast<uint32_t>(card.loggedSector) || block % 4 == 3)
        return std::nullopt;
    const size_t at = size_t{block} * kBlock + offset;
    const size_t end = static_cast<size_t>(card.loggedSector) * kSectorBytes + kDataBytes;
    // Comparing count with the room left, after at >= end is ruled out, keeps the subtraction from
    // wrapping. In sector 2 the data ends at 176, so from byte 144 up to 32 bytes pass and 33 are
    // refused.
    if (at >= end || count > end - at)
        return std::nullopt;
    return at;
}

// Most significant byte first: 08 00 00 10 gives 0x08000010. Widening each byte to uint32_t keeps
// the top one out of an int's sign bit.
uint32_t Get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Serves the command when a card is presented; otherwise the handler installed before.
ProgrammerUnit::CommandHandler
ForCards(ProgrammerUnit& unit, uint8_t code,
         std::function<std::vector<CommandReply>(Medium& card, const uint8_t* p, size_t length)> serve) {
    // Fetched here because the caller then installs the returned handler under the same code,
    // which replaces this one.
    ProgrammerUnit::CommandHandler before = unit.GetCommandHandler(code);
    return [before, serve](ProgrammerUnit& u, const uint8_t* p, size_t length) -> std::vector<CommandReply> {
        bool card = false;
        std::vector<CommandReply> replies;
        // The flag carries the decision out of the callback, so the earlier handler runs after
        // WithMedium has returned and not inside it.
        u.WithMedium([&](Medium* m) {
            if (m && IsCardKind(m->kind)) {
                card = true;
                replies = serve(*m, p, length);
            }
        });
        if (card)
            return replies;
        // Calling an empty std::function would throw, so a code that had no handler is refused
        // instead.
        if (before)
            return before(u, p, length);
        return kRefused;
    };
}

std::vector<CommandReply> Login(Medium& card, const uint8_t* p, size_t length) {
    // Cleared before the checks, so that each refusal below also closes a sector opened earlier.
    card.loggedSector = -1;
    // Twelve bytes cover the key at p + 6 to p + 11. p[2] is a block below 64, and p[4] picks key
    // A (0) or key B (1); block 9 opens sector 9 / 4 = 2.
    if (length < 12 || p[2] >= 4 * kSectors || p[4] > 1)
        return kRefused;
    const int sector = p[2] / 4;
    const auto key = ResolveKey(p[5], p + 6);
    const CardTrailer trailer = GetTrailer(card, sector);
    if (!key || *key != (p[4] == 0 ? trailer.keyA : trailer.keyB))
        return kRefused;
    card.loggedSector = sector;
    return {{1, {}}};
}

std::vector<CommandReply> WriteTrailer(Medium& card, const uint8_t* p, size_t length) {
    // Only the trailer block of the open sector passes: with sector 2 open that is block 11. With
    // no sector open loggedSector is negative and matches no block.
    if (length < 22 || p[2] % 4 != 3 || p[2] / 4 != card.loggedSector)
        return kRefused;
    const auto keyA = ResolveKey(p[4], p + 6);
    const auto keyB = ResolveKey(p[5], p + 16);
    // Both keys are resolved before anything is stored, so an unknown letter leaves the old
    // trailer as it was. After a success the sector stays open, but the next login needs the new
    // keys.
    if (!keyA || !keyB)
        return kRefused;
    CardTrailer trailer;
    trailer.keyA = *keyA;
    trailer.keyB = *keyB;
    std::copy(p + 12, p + 16, trailer.access.begin());
    SetTrailer(card, card.loggedSector, trailer);
    return {{1, {}}};
}

std::vector<CommandReply> Read(Medium& card, const uint8_t* p, size_t length) {
    if (length < 8)
        return kRefused;
    // A count of 0 at a valid data address succeeds with no bytes.
    const uint16_t count = Get16(p + 6);
    const auto at = DataOffset(card, Get32(p + 2), count);
    if (!at)
        return kRefused;
    const auto from = card.memory.begin() + static_cast<long>(*at);
    return {{1, std::vector<uint8_t>(from, from + count)}};
}

std::vector<CommandReply> Write(Medium& card, const uint8_t* p, size_t length) {
    if (length < 6)
        return kRefused;
    // The length test above keeps this subtraction from wrapping; a command of exactly 6 bytes
    // writes nothing.
    const size_t count = length - 6;
    const auto at = DataOffset(card, Get32(p + 2), count);
    if (!at)
        return kRefused;
    std::copy(p + 6, p + 6 + count, card.memory.begin() + static_cast<long>(*at));
    return {{1, {}}};
}

std::vector<CommandReply> FillCredit(Medium& card, const uint8_t* p, size_t length) {
    if (length < 9)
        return kRefused;
    // The whole record has to fit in the sector's data, since ProgramCreditRecord gets only a bare
    // pointer and no length.
    const auto at = DataOffset(card, Get32(p + 2), CreditRecordSize);
    if (!at)
        return kRefused;
    ProgramCreditRecord(card.memory.data() + *at, Get16(p + 6), p[8]);
    return {{1, {}}};
}

} // namespace

bool IsCardKind(uint8_t kind) {
    return kind == KindBlankCard || kind == KindCard || kind == KindCard128;
}

// The card builders dereference the results for P, Q, R and S without a test, so those four
// letters must keep a key.
std::optional<CardKey> UnitCardKey(uint8_t letter) {
    switch (letter) {
    case 'P':
        return CardKey{0xB1, 0x3A, 0x6C, 0x52, 0x0E, 0xF7};
    case 'Q':
        return CardKey{0x48, 0xD5, 0x91, 0x2B, 0x7A, 0x03};
    case 'R':
        return CardKey{0x9E, 0x64, 0x17, 0xC8, 0x35, 0xAB};
    case 'S':
        return CardKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    case 'T':
        return CardKey{0x2D, 0x80, 0x5F, 0xE6, 0x49, 0x1C};
    case 'V':
        return CardKey{0x63, 0xF2, 0x0B, 0x94, 0xDA, 0x71};
    default:
        return std::nullopt;
    }
}

// Words 0x1234 and 0x5678 give 00 00 56 78 12 34.
CardKey CardKeyFromWords(uint16_t first, uint16_t second) {
    return {0,
            0,
            static_cast<uint8_t>(second >> 8),
            static_cast<uint8_t>(second & 0xFF),
            static_cast<uint8_t>(first >> 8),
            static_cast<uint8_t>(first & 0xFF)};
}

Medium MakeBlankCard(uint8_t kind) {
    Medium card;
    card.kind = kind;
    card.memory.assign(CardMemorySize, 0);
    const uint8_t maker[16] = {0x5A, 0x1F, 0x93, 0xC4, 0x22, 0x08, 0x04, 0x00,
                               0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
    std::copy(std::begin(maker), std::end(maker), card.memory.begin());
    // The first trailer starts at byte 48, so this loop leaves the 16 maker bytes in block 0
    // alone.
    for (int s = 0; s < kSectors; ++s)
        SetTrailer(card, s, {*UnitCardKey('S'), TransportAccess, *UnitCardKey('S')});
    return card;
}

uint32_t CardSerial(const Medium& card) {
    uint32_t serial = 0;
    // A memory shorter than four bytes gives a number made of the bytes there are, and an empty
    // one gives 0.
    for (size_t i = 0; i < 4 && i < card.memory.size(); ++i)
        serial = serial << 8 | card.memory[i];
    return serial;
}

void SetCardSerial(Medium& card, uint32_t serial) {
    if (card.memory.size() < 5)
        return;
    uint8_t check = 0;
    for (size_t i = 0; i < 4; ++i) {
        card.memory[i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
        // The check byte is the XOR of the four serial bytes: 01 02 03 04 gives 04.
        check ^= card.memory[i];
    }
    card.memory[4] = check;
}

uint32_t NextCardSerial() {
    // Apart from one run of the program to the next too: the clock and the process start it. Odd
    // numbers only, so that none is 0, each call the next of them.
    static std::atomic<uint32_t> next{
        (static_cast<uint32_t>(std::time(nullptr)) * 2654435761u ^ static_cast<uint32_t>(::getpid()) << 8) |
        1u};
    // A step of 2 keeps the low bit set even when the counter wraps, and the atomic add gives
    // callers on different threads different numbers.
    return next.fetch_add(2);
}

// Later steps overwrite earlier ones: every sector from 1 up starts free, the applications then
// claim theirs, and sectors 0 and 1 get their trailers last. The sector numbers given index the
// directory and the memory unchecked, so they must lie within the card.
Medium MakeMakerCard(uint8_t kind, const std::vector<CardApplication>& applications, bool makerItems) {
    Medium card = MakeBlankCard(kind);
    const CardKey q = *UnitCardKey('Q'), r = *UnitCardKey('R'), free = *UnitCardKey('P');
    std::array<uint8_t, 32> mad{};
    // Entry s of the directory is bytes 2 * s and 2 * s + 1, low byte first, so mad[2] = 4 makes
    // the entry of sector 1 0x0004. Id 0x884C in sector 2 puts 4C in mad[4] and 88 in mad[5].
    mad[1] = 1;
    mad[2] = 4;
    for (int s = 1; s < kSectors; ++s)
        SetTrailer(card, s, {free, ApplicationAccess, free});
    for (const CardApplication& app : applications) {
        for (size_t n = 0; n < app.sectors.size(); ++n) {
            const int s = app.sectors[n];
            mad[2 * s] = static_cast<uint8_t>(app.id & 0xFF);
            mad[2 * s + 1] = static_cast<uint8_t>(app.id >> 8);
            SetTrailer(card, s, {app.keyA, ApplicationAccess, app.keyB});
            // The nth sector listed takes the nth 48 bytes of the data: with sectors 2 and 3, data
            // byte 48 lands at 3 * 64 = 192. Missing data leaves zeros, and surplus data is
            // dropped.
            for (size_t i = 0; i < kDataBytes && n * kDataBytes + i < app.data.size(); ++i)
                card.memory[static_cast<size_t>(s) * kSectorBytes + i] = app.data[n * kDataBytes + i];
        }
    }
    // The checksum covers bytes 1 to 31, so it has to follow the last change to an entry.
    mad[0] = DirectoryCrc(mad.data() + 1, 31);
    std::copy(mad.begin(), mad.end(), card.memory.begin() + kBlock);
    SetTrailer(card, 0, {q, DirectoryAccess, r});
    SetTrailer(card, 1, {q, DirectoryAccess, r});
    if (makerItems) {
        size_t at = kSectorBytes;
        for (auto [type, text] : {std::pair{0, "TOLV"}, {3, "www.tolv.example"}, {3, "+39 0000 000000"}}) {
            const size_t n = std::strlen(text) + 1;
            // The type sits in the top two bits and the length, closing zero included, in the low
            // six: type 3 with 17 bytes gives 0xD1. The three items take 6 + 18 + 17 = 41 bytes
            // and so end before the sector's trailer; longer texts must keep the total within 48.
            card.memory[at++] = static_cast<uint8_t>(type << 6 | static_cast<int>(n));
            std::copy_n(text, n, card.memory.begin() + static_cast<long>(at));
            at += n;
        }
    }
    return card;
}

std::optional<Medium> CardFromConfigurationFile(const std::string& path, const std::string& baseFolder,
                                                const std::string& idFile, const kestrix::TeaKey& cipherKey,
                                                const CardKey& keyA) {
    const auto image = ImageFromConfigurationFile(path, baseFolder, idFile, cipherKey);
    constexpr size_t kFirst = 32, kEnd = 32 + 2 * kDataBytes; // an application's linear addresses
    if (!image || image->memory.size() < kEnd)
        return std::nullopt;
    CardApplication application;
    application.id = 0x884C;
    application.sectors = {2, 3};
    application.keyA = keyA;
    application.keyB = CardKeyFromWords(image->codes.pin1, image->codes.pin2);
    // These 96 bytes, addresses 32 to 127, fill the data of sectors 2 and 3 exactly.
    application.data.assign(image->memory.begin() + kFirst, image->memory.begin() + kEnd);
    return MakeMakerCard(KindCard, {application});
}

// Neither this nor SetCardBlock checks its range: the block must be 0 to 63 and the memory full
// size. Blocks 3, 7, 11 and so on are trailers, which SetCardBlock overwrites like any other.
std::array<uint8_t, 16> CardBlock(const Medium& card, int block) {
    std::array<uint8_t, 16> out{};
    std::copy_n(card.memory.begin() + block * kBlock, kBlock, out.begin());
    return out;
}

void SetCardBlock(Medium& card, int block, const std::array<uint8_t, 16>& bytes) {
    std::copy(bytes.begin(), bytes.end(), card.memory.begin() + block * kBlock);
}

CardTrailer GetTrailer(const Medium& card, int sector) {
    CardTrailer t;
    const auto at = card.memory.begin() + TrailerAt(sector);
    std::copy_n(at, 6, t.keyA.begin());
    std::copy_n(at + 6, 4, t.access.begin());
    std::copy_n(at + 10, 6, t.keyB.begin());
    return t;
}

// Must keep the same offsets as GetTrailer (0, 6 and 10), because Login compares keys against what
// that reads back.
void SetTrailer(Medium& card, int sector, const CardTrailer& trailer) {
    const auto at = card.memory.begin() + TrailerAt(sector);
    std::copy(trailer.keyA.begin(), trailer.keyA.end(), at);
    std::copy(trailer.access.begin(), trailer.access.end(), at + 6);
    std::copy(trailer.keyB.begin(), trailer.keyB.end(), at + 10);
}

std::vector<uint8_t> SectorData(const Medium& card, int sector) {
    const auto at = card.memory.begin() + sector * kSectorBytes;
    return std::vector<uint8_t>(at, at + kDataBytes);
}

std::array<uint8_t, 32> CardDirectory(const Medium& card) {
    std::array<uint8_t, 32> out{};
    std::copy_n(card.memory.begin() + kBlock, out.size(), out.begin());
    return out;
}

// A CRC-8 taken from the high bit down, with polynomial 0x1D and start value 0xC7. No bytes give
// 0xC7. The single byte 0xC6 leaves 1, which seven shifts bring to 0x80 and the eighth turns into
// 0x1D.
uint8_t DirectoryCrc(const uint8_t* data, size_t length) {
    unsigned crc = 0xC7;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? ((crc << 1) ^ 0x1D) & 0xFF : (crc << 1) & 0xFF;
    }
    return static_cast<uint8_t>(crc);
}

std::optional<Medium> LoadCardImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != CardMemorySize && bytes.size() != CardMemorySize + 1)
        return std::nullopt;
    Medium card;
    // With 1025 bytes the last one is the kind, and the resize below cuts it off the memory.
    card.kind = bytes.size() > CardMemorySize ? bytes.back() : KindCard;
    if (!IsCardKind(card.kind))
        return std::nullopt;
    bytes.resize(CardMemorySize);
    card.memory = std::move(bytes);
    return card;
}

bool SaveCardImage(const std::string& path, const Medium& card) {
    // Refuses what LoadCardImage would not take back.
    if (!IsCardKind(card.kind) || card.memory.size() != CardMemorySize)
        return false;
    // Written beside the target and renamed, so a failed write leaves the old image whole.
    const std::string temporary = path + ".part";
    {
        // A failed open needs no test of its own, as it leaves the stream failed and the flush
        // below reports it. The inner scope closes the file before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(card.memory.data()), static_cast<long>(card.memory.size()));
        out.put(static_cast<char>(card.kind));
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void InstallCardCommands(ProgrammerUnit& unit) {
    unit.SetCommandHandler(0xDE, ForCards(unit, 0xDE, Login));
    unit.SetCommandHandler(0xDD, ForCards(unit, 0xDD, WriteTrailer));
    // D2 and D4 read a card the same way.
    unit.SetCommandHandler(0xD2, ForCards(unit, 0xD2, Read));
    unit.SetCommandHandler(0xD4, ForCards(unit, 0xD4, Read));
    unit.SetCommandHandler(0xD3, ForCards(unit, 0xD3, Write));
    unit.SetCommandHandler(0xD5, ForCards(unit, 0xD5, FillCredit));
}

} // namespace progsim
