/*
 * Turns integers with implied decimals into text and converts BCD and hexadecimal digits. The
 * amount functions form a chain: FormatAmount takes its raw text from FormatSigned or
 * FormatFixedPoint, and both of these divide through ScaleDown before a printf conversion.
 * InsertDecimalPoint works on digit text alone and never goes through a double. No state is kept
 * between calls.
 */
#include "kestrix/model/NumberFormat.h"

#include "platform/core/CheckedFormat.h"
#include "platform/core/Paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kestrix {

double ScaleDown(int64_t value, int decimals) {
    double v = static_cast<double>(value);
    for (int i = 0; i < decimals; ++i)
        v /= 10.0;
    return v;
}

std::string FormatFixedPoint(int32_t value, int decimals) {
    if (decimals <= 0)
        return platform::FormatC("%d", value);
    return platform::FormatC("%.*f", decimals, ScaleDown(value, decimals));
}

std::string FormatSigned(int32_t value, int decimals) {
    if (decimals <= 0)
        return platform::FormatC("%+d", value);
    return platform::FormatC("%+.*f", decimals, ScaleDown(value, decimals));
}

std::string FormatAmount(int32_t value, int decimals, char decimalChar, char thousandsChar,
                         bool explicitSign) {
    std::string text = explicitSign ? FormatSigned(value, decimals) : FormatFixedPoint(value, decimals);
    // The point is replaced before grouping, so a thousands character of '.' added later stays as
    // it is.
    if (decimalChar != '\0' && decimalChar != '.')
        std::replace(text.begin(), text.end(), '.', decimalChar);
    if (thousandsChar == '\0')
        return text;
    // The sign is kept out of the grouping. -1234567 with 2 decimals, ',' and '.' is "-12345,67"
    // here; the separator follows the digit with three integer digits after it, giving
    // "-12.345,67".
    const size_t signLength = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    const char pointChar = decimalChar != '\0' ? decimalChar : '.';
    size_t integerEnd = text.find(pointChar, signLength);
    if (integerEnd == std::string::npos)
        integerEnd = text.size();
    std::string out = text.substr(0, signLength);
    for (size_t i = signLength; i < integerEnd; ++i) {
        out += text[i];
        const size_t after = integerEnd - i - 1;
        if (after > 0 && after % 3 == 0)
            out += thousandsChar;
    }
    out += text.substr(integerEnd);
    return out;
}

std::string InsertDecimalPoint(std::string_view digits, int decimals) {
    if (decimals <= 0)
        return std::string(digits);
    std::string text(digits);
    // Zeros are added until one digit stands before the point: "5" with 2 decimals becomes "005",
    // then "0.05".
    if (text.size() < static_cast<size_t>(decimals) + 1)
        text.insert(0, static_cast<size_t>(decimals) + 1 - text.size(), '0');
    text.insert(text.size() - static_cast<size_t>(decimals), 1, '.');
    return text;
}

int BcdToInt(uint8_t value) {
    // The high four bits are the tens: 0x42 gives 2 + 10 * 4 = 42.
    return (value & 0x0F) + 10 * (value >> 4);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return static_cast<unsigned char>(c) - 55;
}

char HexDigitChar(int value) {
    if (value >= 0 && value <= 9)
        return static_cast<char>('0' + value);
    return static_cast<char>(value + 55);
}

int IsHexString(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return 0;
    return 1;
}

std::string GetTempFilePath(std::string_view name) {
    std::error_code error;
    // The error_code form reports a missing folder without throwing, so the bare name can be
    // returned.
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error || folder.empty())
        return std::string(name);
    return platform::JoinPath(folder.string(), name);
}

} // namespace kestrix
