#pragma once
// Small string helpers shared by every layer: ASCII case folding and trimming,
// as the Windows programs compared names (case-insensitive, byte-wise).
#include <string>
#include <string_view>

namespace platform {

char ToLowerAscii(char c);
char ToUpperAscii(char c);
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Negative, zero or positive like _stricmp.
int CompareNoCase(std::string_view a, std::string_view b);
// Trims spaces, tabs, CR and LF from both ends.
std::string_view Trim(std::string_view s);
std::string_view TrimRight(std::string_view s);

} // namespace platform
