#include "auditshared/AuditConvert.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>

namespace auditshared {

namespace {

// Parses sign and digits after leading white space in 64 bits; digits = number of digits read,
// fits cleared when the number is outside the 64-bit range (the value then saturates).
int64_t Scan64(std::string_view text, size_t& digits, bool& fits) {
    // Most fields are a few digits and nothing else: 18 digits never pass the 64-bit range.
    if (!text.empty() && text.size() <= 18 && text[0] >= '0' && text[0] <= '9') {
        int64_t value = 0;
        size_t k = 0;
        for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k)
            value = value * 10 + (text[k] - '0');
        digits = k;
        fits = true;
        return value;
    }
    size_t i = 0;
    while (i < text.size() && IsAuditSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude is gathered below zero, where the range reaches one further.
    int64_t value = 0;
    digits = 0;
    fits = true;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        ++digits;
        if (fits && (__builtin_mul_overflow(value, 10, &value) ||
                     __builtin_sub_overflow(value, text[i] - '0', &value)))
            fits = false;
    }
    if (!fits)
        return negative ? INT64_MIN : INT64_MAX;
    if (negative)
        return value;
    if (value == INT64_MIN) {
        fits = false;
        return INT64_MAX;
    }
    return -value;
}

// The int range's saturation of a scanned number.
int ToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

int AuditAtoi(std::string_view text) {
    size_t digits = 0;
    bool fits = true;
    return ToInt(Scan64(text, digits, fits));
}

std::optional<int> AuditScanInt(std::string_view text) {
    size_t digits = 0;
    bool fits = true;
    const int64_t value = Scan64(text, digits, fits);
    if (digits == 0)
        return std::nullopt;
    return ToInt(value);
}

std::optional<int> AuditWholeNumber(std::string_view text) {
    const std::string_view t = TrimAuditSpace(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    if (i == t.size())
        return std::nullopt;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
    return AuditScanInt(t);
}

int64_t AuditAtoi64(std::string_view text, bool& fits) {
    size_t digits = 0;
    return Scan64(text, digits, fits);
}

double AuditAtof(std::string_view text) {
    text = TrimAuditSpaceLeft(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // from_chars accepts neither a sign nor leading white space here, and never a locale's comma.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return 0.0;
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::invalid_argument)
        return 0.0;
    if (result.ec == std::errc::result_out_of_range) {
        // Very long or tiny numbers: fall back on the digits before the point.
        value = 0.0;
        for (char c : text) {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
        }
    }
    return negative ? -value : value;
}

std::string_view TrimAuditSpaceLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsAuditSpace(text[i]))
        ++i;
    return text.substr(i);
}

std::string_view TrimAuditSpaceRight(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && IsAuditSpace(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::string_view TrimAuditSpace(std::string_view text) {
    return TrimAuditSpaceRight(TrimAuditSpaceLeft(text));
}

} // namespace auditshared
