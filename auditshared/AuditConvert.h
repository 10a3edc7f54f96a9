#pragma once
// Number conversions of audit texts as the C runtime does them, but independent of the process
// locale and without undefined behaviour on overflow (values saturate at the int range).
#include <cstdint>
#include <optional>
#include <string_view>

namespace auditshared {

// Decimal conversion like atoi: leading white space, an optional sign, digits; stops at the
// first non-digit; no digits give 0. Out-of-range values saturate.
int AuditAtoi(std::string_view text);

// Like a "%d" scan: the value when the text (after leading white space and an optional sign)
// begins with at least one decimal digit, otherwise nothing. Out-of-range values saturate.
std::optional<int> AuditScanInt(std::string_view text);

// The value of a text that is a whole number, white space around it allowed ("004", " 12 ");
// nothing for an empty text or one holding anything else ("A1", "12B").
std::optional<int> AuditWholeNumber(std::string_view text);

// AuditAtoi in 64 bits: fits is cleared when the number is outside the 64-bit range (the value
// then saturates), set otherwise.
int64_t AuditAtoi64(std::string_view text, bool& fits);

// A number of an audit text, or a sum of such numbers, in 64 bits, with whether it fits them: a
// sum or difference of numbers one of which does not fit does not fit either.
struct AuditSum {
    int64_t value = 0;
    bool fits = true;
};
// AuditAtoi64 of the text.
inline AuditSum AuditSumOf(std::string_view text) {
    // Most fields are a few digits and nothing else (or nothing): taken here, without a call;
    // 18 digits never pass the 64-bit range.
    if (text.size() <= 18) {
        int64_t value = 0;
        size_t k = 0;
        for (; k < text.size() && static_cast<unsigned char>(text[k] - '0') < 10; ++k)
            value = value * 10 + (text[k] - '0');
        if (k == text.size())
            return {value, true};
    }
    AuditSum sum;
    sum.value = AuditAtoi64(text, sum.fits);
    return sum;
}
inline AuditSum operator+(AuditSum a, AuditSum b) {
    AuditSum sum;
    sum.fits = a.fits && b.fits && !__builtin_add_overflow(a.value, b.value, &sum.value);
    return sum;
}
inline AuditSum operator-(AuditSum a, AuditSum b) {
    AuditSum difference;
    difference.fits = a.fits && b.fits && !__builtin_sub_overflow(a.value, b.value, &difference.value);
    return difference;
}

// Decimal conversion like atof in the "C" locale: 0 when the text does not begin with a number.
double AuditAtof(std::string_view text);

// White space as the C runtime's isspace in the "C" locale (space, TAB, LF, VT, FF, CR).
constexpr bool IsAuditSpace(char c) {
    // ' ', or one of '\t', '\n', '\v', '\f' and '\r' (which follow each other).
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}
std::string_view TrimAuditSpace(std::string_view text);
std::string_view TrimAuditSpaceLeft(std::string_view text);
std::string_view TrimAuditSpaceRight(std::string_view text);

} // namespace auditshared
