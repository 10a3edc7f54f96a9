#pragma once
// Mifare 1K cards for the simulated unit: 16 sectors of 4 blocks of 16 bytes (1024 bytes of
// memory in block order), block 3 of each sector its trailer (key A, 4 access bytes, key B).
//
// The card commands: DE logs into the sector of a block with key A or key B (given as bytes, or
// as the letter of a key the unit holds); a failed login leaves no sector open. Reads (D2, D4),
// writes (D3) and credit fills (D5) address a card byte as block << 24 | offset and reach only
// the data blocks of the sector open; DD rewrites the trailer of the open sector. The access
// bytes are stored, not enforced. D5 on a card programs a credit record as on a key (KeyMedia.h).
#include "kestrix/model/TeaCipher.h"
#include "tools/progsim/Medium.h"
#include "tools/progsim/ProgrammerUnit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace progsim {

constexpr uint8_t KindBlankCard = 32;
constexpr uint8_t KindCard = 64;
constexpr uint8_t KindCard128 = 128;
bool IsCardKind(uint8_t kind);

constexpr size_t CardMemorySize = 1024;
using CardKey = std::array<uint8_t, 6>;
using AccessBytes = std::array<uint8_t, 4>;

// The keys the unit holds under the letters P, Q, R, S, T and V (none for another letter).
std::optional<CardKey> UnitCardKey(uint8_t letter);
// Card key of two key words: 00 00, second word, first word (high bytes first).
CardKey CardKeyFromWords(uint16_t first, uint16_t second);

constexpr AccessBytes TransportAccess = {0xFF, 0x07, 0x80, 0x69};
constexpr AccessBytes DirectoryAccess = {0x78, 0x77, 0x88, 0xC1};
constexpr AccessBytes ApplicationAccess = {0x0F, 0x00, 0xFF, 0x00};

struct CardTrailer {
    CardKey keyA{};
    AccessBytes access{};
    CardKey keyB{};
    bool operator==(const CardTrailer&) const = default;
};

// A card fresh from the factory: data zero, every trailer key A and key B the unit's "S".
Medium MakeBlankCard(uint8_t kind = KindBlankCard);

// The card's serial number: the first four bytes of block 0, the maker's block (most significant
// first), which a card set gives with its check byte after them.
uint32_t CardSerial(const Medium& card);
void SetCardSerial(Medium& card, uint32_t serial);
// A serial number that no other card this program made has (the console's new cards).
uint32_t NextCardSerial();

// A card the maker initialised: the directory in sector 0, the card holder's items in sector 1
// (both with the unit's keys "Q" and "R"), the applications given, every other sector free (the
// unit's "P" as both keys).
struct CardApplication {
    uint16_t id = 0x884C;
    std::vector<int> sectors;  // usually two
    CardKey keyA{};            // key A of its trailers
    CardKey keyB{};            // key B of its trailers
    std::vector<uint8_t> data; // its key memory from linear address 32 (48 bytes per sector)
};
Medium MakeMakerCard(uint8_t kind, const std::vector<CardApplication>& applications, bool makerItems = true);

// A card the maker initialised that carries the maker's first application (0x884C in sectors 2
// and 3) as programming it from a memory configuration file (a template) leaves it: its data the
// key memory of the configuration from linear address 32 (ImageFromConfigurationFile, KeyMedia.h),
// key A of its trailers the given key (the installation's, else zeros as the program writes
// then), key B made of the configuration's PIN 1 and PIN 2.
std::optional<Medium> CardFromConfigurationFile(const std::string& path, const std::string& baseFolder,
                                                const std::string& idFile, const kestrix::TeaKey& cipherKey,
                                                const CardKey& keyA);

// Blocks and trailers of a card.
std::array<uint8_t, 16> CardBlock(const Medium& card, int block);
void SetCardBlock(Medium& card, int block, const std::array<uint8_t, 16>& bytes);
CardTrailer GetTrailer(const Medium& card, int sector);
void SetTrailer(Medium& card, int sector, const CardTrailer& trailer);
// The 48 data bytes of a sector.
std::vector<uint8_t> SectorData(const Medium& card, int sector);
// The application directory (blocks 1 and 2) and its CRC-8.
std::array<uint8_t, 32> CardDirectory(const Medium& card);
uint8_t DirectoryCrc(const uint8_t* data, size_t length);

// Card image files: the 1024 bytes in block order, then one byte, the card's kind (a file of
// 1024 bytes alone is a card of kind 64).
std::optional<Medium> LoadCardImage(const std::string& path);
bool SaveCardImage(const std::string& path, const Medium& card);

// Installs the card commands on the unit; other media keep the commands installed before.
void InstallCardCommands(ProgrammerUnit& unit);

} // namespace progsim
