#pragma once
// Turns memory variables into a key-memory image and back: big-endian bit fields at byte
// offset, bit offset and width, codings applied, text copied byte by byte, and the bytes of
// encrypted variables enciphered in batches of eight gathered wherever they lie.
#include "kestrix/model/CVarList.h"
#include "kestrix/model/TeaCipher.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrix {

struct MemImage {
    uint32_t offset = 0;        // key-memory offset of bytes[0]
    std::vector<uint8_t> bytes; // the image
};

class CMemVarCvrt {
public:
    // Largest image built: far above any key or card, small enough that a damaged layout
    // cannot ask for gigabytes.
    static constexpr uint32_t MaxImageSize = 16u << 20;

    explicit CMemVarCvrt(const TeaKey& key);

    // The image of the variables from the one with firstId to the one with lastId, in list
    // order. Nullopt (with a reason in GetLastError) when either id is missing, a present
    // variable of the range lies outside the image, or the encrypted bytes do not fill whole
    // batches of eight (such bytes could never be deciphered again).
    std::optional<MemImage> VarsToMem(const CMemVarList& list, uint16_t firstId, uint16_t lastId);
    // As VarsToMem, and the image's start offset as a card block address: the sector is
    // sectorTable[(offset - 32) / 48], the block ((offset - 32) / 16) mod 3 + 4 * sector, and the
    // address holds the block number in its top byte and the offset's low four bits below.
    // Nullopt also when the offset lies below 32 or beyond the table.
    std::optional<MemImage> VarsToMemCard(const CMemVarList& list, uint16_t firstId, uint16_t lastId,
                                          std::span<const uint8_t> sectorTable, uint32_t& address);
    // From the first checksum-group start (or the first variable) to the last variable.
    std::optional<MemImage> AllVarsToMem(const CMemVarList& list);
    // Deciphers the image in place and loads every present variable that lies wholly inside
    // the window baseOffset .. baseOffset + size - 1. Result 1; 0 (nothing loaded) when the
    // encrypted bytes of the window do not fill whole batches of eight.
    int MemToVars(CMemVarList& list, std::span<uint8_t> image, uint32_t baseOffset);
    // Loads one variable from an already deciphered image: 0 when it does not lie wholly inside.
    static int MemToVar(CMemVar& var, std::span<const uint8_t> image, uint32_t baseOffset);
    // The value that a numeric variable's field holds in an already deciphered image, decoded
    // but not clamped to the variable's range (a description may pin a marker's range to the
    // one value it expects). Nullopt for a text variable or one not wholly inside the image.
    static std::optional<uint32_t> MemValueOf(const CMemVar& var, std::span<const uint8_t> image,
                                              uint32_t baseOffset);
    // The bytes of one variable alone, packed at position 0 without enciphering. 0 when the
    // buffer is smaller than the variable, or when the variable is encrypted (it cannot be
    // packed in clear); else the offset and size are set and the result is 1.
    int VarToMem(std::span<uint8_t> buffer, uint32_t& offset, uint32_t& size, const CMemVar& var);

    const std::string& GetLastError() const { return m_lastError; }

private:
    enum class Direction { Encipher, Decipher };
    void QueueEncrypted(std::span<uint8_t> image, int32_t position, Direction direction);
    void EncryptBatch(std::span<uint8_t> image, Direction direction);
    static void PackNumeric(std::span<uint8_t> image, int64_t position, const CMemVar& var);
    static void PackText(std::span<uint8_t> image, int64_t position, const CMemVar& var);

    TeaKey m_key;
    int8_t m_count = 0;
    int32_t m_positions[8] = {};
    uint8_t m_block[8] = {};
    bool m_partialBatch = false;
    std::string m_lastError;
};

} // namespace kestrix
