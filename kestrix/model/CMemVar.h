#pragma once
// A variable placed in key memory: byte offset, bit offset (from the most significant bit of
// the first byte), bit width, coding and the group, checksum-group, encrypted and P flags.
#include "kestrix/model/CVar.h"

#include <cstdint>
#include <string_view>

namespace kestrix {

enum class VarCoding : uint32_t { Binary = 0, Bcd = 1, Cm1 = 2, Bch = 3 };

class CMemVar : public CVar {
public:
    CMemVar(const CVar& base, uint32_t offset, bool groupStart, bool checksumGroupStart, uint8_t bitOffset,
            uint8_t bitWidth, std::string_view codingText, bool encrypted, bool flagP);
    CMemVar(const CVar& base, uint32_t offset, bool groupStart, bool checksumGroupStart, uint8_t bitOffset,
            uint8_t bitWidth, VarCoding coding, bool encrypted, bool flagP);
    CMemVar(const CMemVar& source) = default;

    // "BCD", "CM1", "BCH" exactly; anything else binary.
    static VarCoding CodingFromText(std::string_view text);
    static const char* CodingText(VarCoding coding);

    uint32_t GetOffset() const { return m_offset; }
    // Bytes the field covers: (bit offset + bit width - 1) / 8 + 1.
    int GetByteSize() const { return (m_bitOffset + m_bitWidth - 1) / 8 + 1; }
    uint8_t GetBitOffset() const { return m_bitOffset; }
    uint8_t GetBitWidth() const { return m_bitWidth; }
    VarCoding GetCoding() const { return m_coding; }
    bool IsGroupStart() const { return m_groupStart; }
    bool IsChecksumGroupStart() const { return m_checksumGroupStart; }
    bool IsEncrypted() const { return m_encrypted; }
    bool HasFlagP() const { return m_flagP; }

    // 2^width - 1 for widths 1..31, 0x7FFFFFFF from 32 on.
    uint32_t GetWidthMax() const;
    // Mask of the field's bits (all 32 bits for width 32).
    uint32_t GetWidthMask() const;

    // Element 0's value after its coding, as stored in the field.
    uint32_t GetMemValue() const;
    // A raw field value after its coding, as the field holds it (not clamped to the range).
    uint32_t DecodeMemValue(uint32_t raw) const;
    // Decodes a raw field value into element 0 (clamped to its range).
    void SetFromMemValue(uint32_t raw);

private:
    void ApplyWidthMax();

    uint32_t m_offset;
    uint8_t m_bitOffset;
    uint8_t m_bitWidth;
    VarCoding m_coding;
    bool m_groupStart;
    bool m_checksumGroupStart;
    bool m_encrypted;
    bool m_flagP;
};

} // namespace kestrix
