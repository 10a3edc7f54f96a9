#include "morvello/database/ReadFault.h"

#include <string_view>

#include "auditshared/AuditConvert.h"
#include "platform/core/CheckedFormat.h"

namespace {

// Messages of the fault's words.
constexpr int kReadLine = 377;     // "read %d, line %d: %s"
constexpr int kField = 378;        // "%s field %d"
constexpr int kNotDigits = 379;    // "%s "%s" is no date: it is not 6 or 8 digits (YYMMDD or CCYYMMDD)"
constexpr int kNoMonth = 380;      // "%s "%s" is no date: there is no month %s"
constexpr int kNoDay = 381;        // "%s "%s" is no date: its month has no day %s"
constexpr int kNoReadNumber = 382; // "%s "%s" is not a read number"
constexpr int kTooLong = 383;      // "%s "%s" is longer than the %d characters of column %s"
constexpr int kTimeRange = 384;    // "the operation time %s is out of range"
constexpr int kDoesNotFit = 385;   // "%s "%s" does not fit column %s"
constexpr int kFirstMessage = kReadLine;

// A value longer than this is shown by its start and an ellipsis: a damaged file can hold a
// field of thousands of characters, which the file's line named finds whole. Longer than any
// column's texts: a value a little too long for its column shows whole.
constexpr size_t kShownValueBytes = 48;

// The English messages, as the English message file holds them.
constexpr const char* kEnglish[] = {
    "read %d, line %d: %s",
    "%s field %d",
    "%s \"%s\" is no date: it is not 6 or 8 digits (YYMMDD or CCYYMMDD)",
    "%s \"%s\" is no date: there is no month %s",
    "%s \"%s\" is no date: its month has no day %s",
    "%s \"%s\" is not a read number",
    "%s \"%s\" is longer than the %d characters of column %s",
    "the operation time %s is out of range",
    "%s \"%s\" does not fit column %s",
};

// The value as a message shows it: whole, or its start and the ellipsis. The cut never falls
// inside a character of a UTF-8 text.
std::string ShownValue(std::string_view value, const char* ellipsis) {
    if (value.size() <= kShownValueBytes) {
        return std::string(value);
    }
    size_t end = kShownValueBytes;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(value.substr(0, end)) + ellipsis;
}

std::string FaultText(const ReadFault& fault, const std::function<std::string(int)>& message,
                      const char* ellipsis) {
    const std::string field = platform::FormatText(message(kField), fault.record.c_str(), fault.field);
    const std::string shown = ShownValue(fault.value, ellipsis);
    const char* value = shown.c_str();
    std::string what;
    switch (fault.kind) {
    case ReadFault::Kind::None:
        return std::string();
    case ReadFault::Kind::NoDate: {
        const std::string date(auditshared::TrimAuditSpace(fault.value));
        const std::string shownDate = ShownValue(date, ellipsis);
        if (fault.dateFault == AuditDateFault::Month && date.size() >= 4) {
            what = platform::FormatText(message(kNoMonth), field.c_str(), shownDate.c_str(),
                                        date.substr(date.size() - 4, 2).c_str());
        } else if (fault.dateFault == AuditDateFault::Day && date.size() >= 2) {
            what = platform::FormatText(message(kNoDay), field.c_str(), shownDate.c_str(),
                                        date.substr(date.size() - 2).c_str());
        } else {
            what = platform::FormatText(message(kNotDigits), field.c_str(), shownDate.c_str());
        }
        break;
    }
    case ReadFault::Kind::NoReadNumber:
        what = platform::FormatText(message(kNoReadNumber), field.c_str(), value);
        break;
    case ReadFault::Kind::TooLong:
        what =
            platform::FormatText(message(kTooLong), field.c_str(), value, fault.size, fault.column.c_str());
        break;
    case ReadFault::Kind::TimeOutOfRange:
        what = platform::FormatText(message(kTimeRange), value);
        break;
    case ReadFault::Kind::DoesNotFit:
        what = platform::FormatText(message(kDoesNotFit), field.c_str(), value, fault.column.c_str());
        break;
    }
    return platform::FormatText(message(kReadLine), fault.read, fault.line, what.c_str());
}

} // namespace

std::string ReadFaultText(const ReadFault& fault, const std::function<std::string(int)>& message) {
    return FaultText(fault, message, "\u2026");
}

std::string ReadFaultText(const ReadFault& fault) {
    // The tools write ASCII words around the file's bytes.
    return FaultText(
        fault, [](int number) { return std::string(kEnglish[number - kFirstMessage]); }, "...");
}
