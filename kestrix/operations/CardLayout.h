#pragma once
// The layout of a Mifare 1K card as the programming tool uses it: 16 sectors of 4 blocks of 16
// bytes, block 3 of each sector its trailer (key A, access bytes, key B). Sector 0 holds the
// card's application directory (MAD) in blocks 1 and 2, one sector holds the card holder's
// items, and each of the tool's three applications takes two sectors, 48 bytes of key memory
// each (linear addresses 32 to 127).
//
// CardSectorTable is the one table of the 16 sector records: which sector holds what, the keys a
// login tries and the keys and access bytes a write puts into the trailer. Everything here is
// pure: no device, no thread.
#include "kestrix/model/CVarList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrix::operations {

constexpr int CardSectors = 16;
constexpr int CardBlockSize = 16;
constexpr int CardDataBlocks = 3; // blocks 0 to 2 of a sector; block 3 is the trailer
constexpr size_t MadSize = 32;
constexpr size_t HolderSize = CardDataBlocks * CardBlockSize;
constexpr size_t HolderTextLimit = 65; // characters of the card-holder text

// Application ids: the tool's three applications and the card-holder sector.
constexpr uint16_t ApplicationId1 = 0x884C;
constexpr uint16_t ApplicationId2 = 0x884D;
constexpr uint16_t ApplicationId3 = 0x884E;
constexpr uint16_t HolderApplicationId = 4;
bool IsToolApplication(uint16_t id);

// Sector states.
constexpr uint8_t SectorFree = 0;
constexpr uint8_t SectorApplication = 1;
constexpr uint8_t SectorHolder = 2;

// Login-mask bits: which keys a sector login tries, in this order.
namespace LoginTry {
constexpr uint8_t PreviousKey = 2; // the previous key of the sector's key set
constexpr uint8_t TargetKey = 4;   // the target key of the sector's key set
constexpr uint8_t UnitKeyS = 1;    // the unit's key "S", as key A
constexpr uint8_t UnitKeyP = 8;    // the unit's key "P", as key B
constexpr uint8_t UnitKeyT = 16;   // the unit's key "T", as key A
} // namespace LoginTry

using SectorKey = std::array<uint8_t, 6>;

// A key: selector 0 and the six key bytes, or the letter of a key the programmer unit holds
// ("P", "Q", "R", "S", "T", "V"), whose bytes then go out as zeros.
struct KeyDescriptor {
    uint8_t selector = 0;
    SectorKey key{};

    static KeyDescriptor Unit(char letter) { return {static_cast<uint8_t>(letter), {}}; }
    static KeyDescriptor Literal(const SectorKey& bytes) { return {0, bytes}; }
    bool operator==(const KeyDescriptor&) const = default;
};

struct CardSector {
    uint8_t sector = 0;
    uint8_t modified = 0;             // 1: the next card write rewrites this sector
    CMemVarList* variables = nullptr; // configuration of the application (not owned)
    uint8_t state = SectorFree;
    uint8_t keySet = 0; // 0: logs in with the key-A descriptors as key A; 1: key B
    KeyDescriptor targetKeyA;
    KeyDescriptor previousKeyA;
    KeyDescriptor targetKeyB;
    KeyDescriptor previousKeyB;
    std::array<uint8_t, 4> access{};
    uint8_t loginMask = 0;
    uint16_t applicationId = 0;
    std::string holderText; // only in the card-holder record, at most 65 characters

    const KeyDescriptor& TargetKey() const { return keySet ? targetKeyB : targetKeyA; }
    const KeyDescriptor& PreviousKey() const { return keySet ? previousKeyB : previousKeyA; }
};

// What the keys of a sector are derived from.
struct SectorKeyInputs {
    uint8_t deviceType = 64;         // 32, 64 or 128
    int32_t keyType = 0;             // type of the configuration being written
    int32_t accessKeyType = 0;       // 25 or 26 when an access card is presented
    int32_t operation = 0;           // the transfer operation code
    uint16_t var900 = 0, var901 = 0; // previous key words
    uint16_t var2 = 0, var3 = 0;     // new key words
    // Key A of the sectors of the tool's applications: the installation's value, the same on
    // every card (none: the record's key A is kept).
    std::optional<SectorKey> applicationKeyA;
};

// One card's address of a linear key-memory address of an application.
struct CardAddress {
    uint32_t device = 0; // block number << 24 | byte offset in the block
    int sector = -1;     // -1: the application has no sector for the address
    int block = 0;
    int byte = 0;
    bool Valid() const { return sector >= 0; }
};

class CardSectorTable {
public:
    CardSectorTable() { ClearCardLayout(); }

    CardSector& operator[](int sector) { return m_sectors[static_cast<size_t>(sector)]; }
    const CardSector& operator[](int sector) const { return m_sectors[static_cast<size_t>(sector)]; }

    // Every record zero, sector numbers set (the serial number read forgotten).
    void ClearCardLayout();
    // The serial number of the card the table was read from (none: not read from a card, or the
    // unit did not give it): a write of the table goes to that card only.
    const std::optional<uint32_t>& ReadSerial() const { return m_readSerial; }
    void SetReadSerial(std::optional<uint32_t> serial) { m_readSerial = serial; }
    // Cleared, then sector 1 the card holder and sectors 2 and 3 application 0x884C.
    void InitCardLayout();
    // Sector 1 the card holder (the rest untouched).
    void SetHolderDefault();
    bool FindApplicationId(uint16_t id) const;
    // A free id given to the first two free sectors (the configuration to the first); 0 when no
    // id is free or fewer than two sectors were free (a single sector taken stays taken).
    uint16_t AllocateApplication(CMemVarList* configuration, const SectorKeyInputs& inputs);
    // The keys, access bytes and login mask of a sector from its state.
    void SetSectorKeys(int sector, int flag, const SectorKeyInputs& inputs);
    void SetAllSectorKeys(int flag, const SectorKeyInputs& inputs);
    // Lowest sector holding an application, or -1.
    int GetFirstAppSector() const;
    // Sectors a card write touches (16 for a blank card).
    int CountUsedSectors(uint8_t deviceType) const;
    // The first card-holder record, or -1.
    int HolderSector() const;
    // A card-holder record exists and its text holds the maker's tag "TOLV".
    bool IsMakerCard() const;

    // Linear address 32..127 of the application with the id onto the card.
    CardAddress MapCardAddress(uint32_t linear, uint16_t applicationId) const;

    // The 32 bytes of blocks 1 and 2 of sector 0 from the table, with their CRC.
    std::array<uint8_t, MadSize> BuildMad() const;
    // Takes a directory read from the card into the table (emptied first), then the sectors'
    // keys. False, and the table untouched, when the CRC does not match or the info byte names
    // no sector of the card.
    bool ParseMad(const uint8_t* mad, const SectorKeyInputs& inputs);

private:
    std::array<CardSector, CardSectors> m_sectors;
    std::optional<uint32_t> m_readSerial;
};

// The table of the program run, shared by the worker and the Mifare card dialog.
CardSectorTable& ProgramCardSectorTable();

// CRC-8 of the application directory: polynomial 0x1D, preset 0xC7, no reflection, no final XOR.
uint8_t MadCrc(const uint8_t* data, size_t length);

// The card-holder text of the sector's 48 data bytes: each item's bytes, every zero byte a line
// feed. None when an item runs past the sector or the text is longer than 65 characters.
std::optional<std::string> DecodeHolderItems(const uint8_t* data, size_t length);
// The maker's three items ("TOLV", web address, telephone number), zeros after them.
std::array<uint8_t, HolderSize> BuildHolderItems();

// Keys the sector trailers carry, built from key words: 00 00, high and low byte of the second
// word, high and low byte of the first.
SectorKey KeyFromWords(uint16_t first, uint16_t second);

} // namespace kestrix::operations
