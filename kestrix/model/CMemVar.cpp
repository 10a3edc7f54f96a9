/*
 * Turns the number held by a memory variable into the raw bits of its field and back, under one of
 * four codings. Both constructors end in the same place, where the variable's maximum is fitted to
 * the field width. GetMemValue and DecodeMemValue rely on that maximum for the Bch coding, so both
 * directions must see the same one. The results are plain integers; placing them at a bit offset
 * is left to the caller.
 */
#include "kestrix/model/CMemVar.h"

namespace kestrix {

CMemVar::CMemVar(const CVar& base, uint32_t offset, bool groupStart, bool checksumGroupStart,
                 uint8_t bitOffset, uint8_t bitWidth, std::string_view codingText, bool encrypted, bool flagP)
    : CMemVar(base, offset, groupStart, checksumGroupStart, bitOffset, bitWidth, CodingFromText(codingText),
              encrypted, flagP) {}

CMemVar::CMemVar(const CVar& base, uint32_t offset, bool groupStart, bool checksumGroupStart,
                 uint8_t bitOffset, uint8_t bitWidth, VarCoding coding, bool encrypted, bool flagP)
    : CVar(base, 0), m_offset(offset), m_bitOffset(bitOffset), m_bitWidth(bitWidth), m_coding(coding),
      m_groupStart(groupStart), m_checksumGroupStart(checksumGroupStart), m_encrypted(encrypted),
      m_flagP(flagP) {
    // Must come after the initializers, since it reads the maximum from the base and the bit
    // width.
    ApplyWidthMax();
}

void CMemVar::ApplyWidthMax() {
    if (GetCount() == 0)
        return;
    const int32_t maximum = GetMax(0);
    const uint32_t widthMax = GetWidthMax();
    // A maximum of 0 is taken as not set. In a 4-bit field 0 and 200 both become 15, while 9
    // stays.
    if (maximum == 0 || static_cast<int64_t>(maximum) > static_cast<int64_t>(widthMax))
        SetMax(static_cast<int32_t>(widthMax), 0);
}

VarCoding CMemVar::CodingFromText(std::string_view text) {
    if (text == "BCD")
        return VarCoding::Bcd;
    if (text == "CM1")
        return VarCoding::Cm1;
    if (text == "BCH")
        return VarCoding::Bch;
    return VarCoding::Binary;
}

const char* CMemVar::CodingText(VarCoding coding) {
    switch (coding) {
    case VarCoding::Bcd:
        return "BCD";
    case VarCoding::Cm1:
        return "CM1";
    case VarCoding::Bch:
        return "BCH";
    case VarCoding::Binary:
        break;
    }
    return "";
}

uint32_t CMemVar::GetWidthMax() const {
    if (m_bitWidth >= 32)
        return 0x7FFFFFFFu;
    return (1u << m_bitWidth) - 1u;
}

uint32_t CMemVar::GetWidthMask() const {
    // Shifting a 32-bit value by 32 is undefined, so full width is handled apart.
    if (m_bitWidth >= 32)
        return 0xFFFFFFFFu;
    return (1u << m_bitWidth) - 1u;
}

namespace {

uint32_t ToBcd(uint32_t value) {
    uint32_t out = 0;
    // One decimal digit goes into each nibble, lowest first: 1234 becomes 0x1234. Digits beyond
    // the eighth are dropped.
    for (int digit = 0; digit < 8 && value != 0; ++digit) {
        out |= (value % 10) << (4 * digit);
        value /= 10;
    }
    return out;
}

uint32_t FromBcd(uint32_t raw) {
    uint64_t out = 0;
    uint64_t power = 1;
    for (int nibble = 0; nibble < 8; ++nibble) {
        // Nibbles above 9 are not refused but count with their full value: 0x1A gives 10 + 10 =
        // 20.
        out += ((raw >> (4 * nibble)) & 0xFu) * power;
        power *= 10;
    }
    return static_cast<uint32_t>(out);
}

} // namespace

uint32_t CMemVar::GetMemValue() const {
    const uint32_t value = static_cast<uint32_t>(GetValue(0));
    switch (m_coding) {
    case VarCoding::Cm1:
        // The mask keeps the complement inside the field: 0x05 in 8 bits becomes 0xFA.
        return ~value & GetWidthMask();
    case VarCoding::Bcd:
        return ToBcd(value);
    case VarCoding::Bch:
        // The maximum is stored as plain binary and other values as BCD: with maximum 255, 255 is
        // stored as 0xFF but 42 as 0x42. DecodeMemValue makes the same exception.
        return GetValue(0) == GetMax(0) ? value : ToBcd(value);
    case VarCoding::Binary:
        break;
    }
    return value;
}

uint32_t CMemVar::DecodeMemValue(uint32_t raw) const {
    switch (m_coding) {
    case VarCoding::Cm1:
        return ~raw & GetWidthMask();
    case VarCoding::Bcd:
        return FromBcd(raw);
    case VarCoding::Bch:
        return raw == static_cast<uint32_t>(GetMax(0)) ? raw : FromBcd(raw);
    case VarCoding::Binary:
        break;
    }
    return raw;
}

void CMemVar::SetFromMemValue(uint32_t raw) {
    SetValue(static_cast<int32_t>(DecodeMemValue(raw)), 0);
}

} // namespace kestrix
