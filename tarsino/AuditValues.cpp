#include "tarsino/AuditValues.h"

#include "auditshared/AuditFormat.h"
#include "auditshared/CAuditFile.h"

namespace tarsino::av {

const CAuditRead* ReadAt(const CAuditFile& file, int index) {
    return file.GetRead(index);
}

auditshared::AuditSum Balance(const CAuditRead& read) {
    return read.GetBalance();
}

bool IsOld(const CAuditRead& read) {
    return read.IsOldAudit();
}

std::string FormatNumber(int64_t value, int decimals, char decChar, char sepChar, bool withSign) {
    // The common case is worked out on the integer, digit by digit, to the very text the general
    // rules give (a value scaled by at most 9 decimals rounds back to its own digits).
    if (decimals > 9)
        return FormatAuditNumber64(value, decimals, decChar, sepChar, withSign);
    const int d = decimals < 0 ? 0 : decimals;
    uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[24]; // least significant first, at least one before the decimal point
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count < d + 1)
        digits[count++] = '0';
    char out[48];
    char* p = out;
    if (value < 0)
        *p++ = '-';
    else if (withSign)
        *p++ = '+';
    const int integerDigits = count - d;
    for (int i = 0; i < integerDigits; ++i) {
        *p++ = digits[count - 1 - i];
        const int toCome = integerDigits - i - 1;
        if (sepChar != '\0' && toCome > 0 && toCome % 3 == 0)
            *p++ = sepChar;
    }
    if (d > 0) {
        *p++ = decChar != '\0' ? decChar : '.';
        for (int i = d - 1; i >= 0; --i)
            *p++ = digits[i];
    }
    return std::string(out, p);
}

} // namespace tarsino::av
