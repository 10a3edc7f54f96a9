#pragma once
// Conversion between the 8-bit Windows-1252 text of the files and UTF-8 for the UI.
#include <string>
#include <string_view>

namespace platform {

std::string Cp1252ToUtf8(std::string_view text);
// Characters without a Windows-1252 form become '?'. Invalid UTF-8 bytes become '?'.
std::string Utf8ToCp1252(std::string_view text);
// True when every byte is 7-bit ASCII, which reads the same in Windows-1252, Latin-1 and UTF-8.
bool IsAscii(std::string_view text);

} // namespace platform
