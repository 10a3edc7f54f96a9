#pragma once
// Reading numbers out of file texts the way the key files expect: a leading decimal (or
// hexadecimal) number, 0 when there is none, never dependent on the process locale.
#include <cstdint>
#include <string_view>

namespace kestrix {

// The leading decimal number of the text (blanks skipped, optional sign); 0 when there is none.
// Values beyond the 32-bit range are held at its limits.
int32_t DecimalReading(std::string_view text);

// The leading hexadecimal number of the text (blanks skipped, optional "0x"); 0 when none.
// Values beyond 32 bits are held at 0xFFFFFFFF.
uint32_t HexReading(std::string_view text);

} // namespace kestrix
