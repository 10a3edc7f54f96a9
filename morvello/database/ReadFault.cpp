#include "morvello/database/ReadFault.h"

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

} // namespace

std::string ReadFaultText(const ReadFault& fault, const std::function<std::string(int)>& message) {
    const std::string field = platform::FormatText(message(kField), fault.record.c_str(), fault.field);
    const char* value = fault.value.c_str();
    std::string what;
    switch (fault.kind) {
    case ReadFault::Kind::None:
        return std::string();
    case ReadFault::Kind::NoDate: {
        const std::string date(auditshared::TrimAuditSpace(fault.value));
        if (fault.dateFault == AuditDateFault::Month && date.size() >= 4) {
            what = platform::FormatText(message(kNoMonth), field.c_str(), date.c_str(),
                                        date.substr(date.size() - 4, 2).c_str());
        } else if (fault.dateFault == AuditDateFault::Day && date.size() >= 2) {
            what = platform::FormatText(message(kNoDay), field.c_str(), date.c_str(),
                                        date.substr(date.size() - 2).c_str());
        } else {
            what = platform::FormatText(message(kNotDigits), field.c_str(), date.c_str());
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

std::string ReadFaultText(const ReadFault& fault) {
    return ReadFaultText(fault, [](int number) { return std::string(kEnglish[number - kFirstMessage]); });
}
