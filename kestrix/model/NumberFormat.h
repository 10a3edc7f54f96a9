#pragma once
// Fixed-point amounts with implied decimals, BCD bytes and hexadecimal digits. Numbers are
// always written in the "C" locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix {

// 1234 with 2 decimals: 12.34.
double ScaleDown(int64_t value, int decimals);
// 1234 with 2 decimals: "12.34"; -5 with 2: "-0.05".
std::string FormatFixedPoint(int32_t value, int decimals);
// As FormatFixedPoint with an explicit sign.
std::string FormatSigned(int32_t value, int decimals);
// A decimal character other than '.' (0 for none) replaces the point; a thousands character
// (0 for none) groups the integer digits by three.
std::string FormatAmount(int32_t value, int decimals, char decimalChar, char thousandsChar,
                         bool explicitSign);
// "5" with 2 decimals: "0.05"; "12345" with 2: "123.45".
std::string InsertDecimalPoint(std::string_view digits, int decimals);

int BcdToInt(uint8_t value);
// '0'..'9' give 0..9, any other character its code minus 55 ('A'..'F' give 10..15).
int HexDigitValue(char c);
char HexDigitChar(int value);
// 1 when every character is a hexadecimal digit of either case (an empty text too).
int IsHexString(std::string_view text);

// The system's temporary folder followed by the name; the name alone when there is none.
std::string GetTempFilePath(std::string_view name);

} // namespace kestrix
