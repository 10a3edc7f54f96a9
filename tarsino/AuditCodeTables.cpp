/*
 * Turns codes of an audit read into texts and times. Event codes are matched mainly by their first
 * characters and operation types by the whole text; either gives a message number that the
 * caller's lookup turns into text. A record's time takes two steps: Mr5Time reads the hexadecimal
 * field as seconds since 1970, and FormatMr5Time writes such seconds as a date and time.
 */
#include "tarsino/AuditCodeTables.h"

#include <ctime>

namespace tarsino {

namespace {

bool BeginsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string GetEventText(std::string_view code, const MessageText& messages) {
    static constexpr std::string_view kLow[] = {"001", "002", "003", "004", "005", "006", "007", "008"};
    for (int i = 0; i < 8; ++i)
        if (BeginsWith(code, kLow[i]))
            return messages(50 + i);
    static constexpr std::string_view kHigh[] = {"099", "098", "097", "096", "094", "093"};
    // The position in kHigh sets the number: "099" gives 58 and "093" gives 63, so reordering the
    // list changes the texts.
    for (int i = 0; i < 6; ++i)
        if (BeginsWith(code, kHigh[i]))
            return messages(58 + i);
    if (IsEvent092(code))
        return messages(274);
    if (code == "EKZ_DEPOSITO")
        return messages(122);
    return std::string(code);
}

bool IsEvent092(std::string_view code) {
    return BeginsWith(code, "092");
}

std::string GetMr5TypeText(std::string_view type, const MessageText& messages) {
    for (int t = 0; t <= 12; ++t) {
        if (type != std::to_string(t))
            continue;
        // Types 0 to 10 give 5 to 15, 11 gives 275 and 12 gives 276; "01" equals none of the texts
        // and gets 16.
        if (t <= 10)
            return messages(5 + t);
        return messages(t == 11 ? 275 : 276);
    }
    return messages(16);
}

std::optional<long long> Mr5Time(std::string_view mr501) {
    // As the "%x" scan reads it: white space, an optional sign and "0x", then hex digits.
    size_t i = 0;
    while (i < mr501.size() && (mr501[i] == ' ' || (mr501[i] >= '\t' && mr501[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < mr501.size() && (mr501[i] == '+' || mr501[i] == '-'))
        negative = mr501[i++] == '-';
    // The prefix is skipped only before a hex digit, so "0x" alone reads as 0.
    if (i + 2 < mr501.size() + 1 && i + 1 < mr501.size() && mr501[i] == '0' &&
        (mr501[i + 1] == 'x' || mr501[i + 1] == 'X') && i + 2 < mr501.size() && HexDigit(mr501[i + 2]) >= 0)
        i += 2;
    if (i >= mr501.size() || HexDigit(mr501[i]) < 0)
        return std::nullopt;
    uint32_t v = 0;
    // More than eight digits wrap, leaving the low 32 bits.
    for (; i < mr501.size() && HexDigit(mr501[i]) >= 0; ++i)
        v = v * 16u + static_cast<uint32_t>(HexDigit(mr501[i]));
    if (negative)
        v = 0u - v;
    // The length counts the whole text, blanks, sign and prefix included: "00003C" is 60 minutes,
    // "000003C" is 60 seconds.
    if (mr501.size() > 6)
        return static_cast<long long>(v) + kDeviceEpoch;
    return static_cast<long long>(v) * 60 + kDeviceEpoch;
}

std::string FormatMr5Time(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm))
        return {};
    char buffer[64];
    const size_t n = std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &tm);
    return std::string(buffer, n);
}

} // namespace tarsino
