#pragma once
// The texts of the codes found in audit reads: EA2 event codes and MR5 operation types, and
// the time of an MR5 record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarsino/ReadsTable.h"

namespace tarsino {

// The message text of an event code, or the code itself when it has none.
std::string GetEventText(std::string_view code, const MessageText& messages);
// True when the event code begins with "092".
bool IsEvent092(std::string_view code);
// The message text of an MR502 operation type ("0" to "12" exactly; any other: unknown).
std::string GetMr5TypeText(std::string_view type, const MessageText& messages);

// Seconds from 1970-01-01 to 1998-01-01, where device clocks count from.
constexpr long long kDeviceEpoch = 883612800LL;

// The time of an MR501 field in seconds since 1970-01-01 (device clock, no time zone): a
// hexadecimal number counting seconds when the text is longer than 6 characters, otherwise
// minutes, from 1998-01-01. Nothing when the text does not read as a hexadecimal number.
std::optional<long long> Mr5Time(std::string_view mr501);
// "%d/%m/%Y %H:%M:%S" of a time in seconds since 1970-01-01 as UTC; empty when it cannot be
// shown.
std::string FormatMr5Time(long long seconds);

} // namespace tarsino
