#include "tarsino/AuditValues.h"

#include "auditshared/AuditConvert.h"
#include "auditshared/AuditFormat.h"
#include "auditshared/CAuditFile.h"

namespace tarsino::av {

const CAuditRead* ReadAt(const CAuditFile& file, int index) {
    return file.GetRead(index);
}

std::string FieldText(const CAuditRead& read, const char* id, int field) {
    std::string text;
    return read.GetField(text, id, field) ? text : std::string("---");
}

bool HasField(const CAuditRead& read, const char* id, int field) {
    std::string text;
    return read.GetField(text, id, field);
}

int32_t FieldInt(const CAuditRead& read, const char* id, int field) {
    int value = 0;
    read.GetFieldInt(value, id, field);
    return value;
}

int32_t KeyedInt(const CAuditRead& read, const char* id, int field, int keyField, int key) {
    std::string text;
    if (!read.GetKeyedField(text, id, field, keyField, key))
        return 0;
    return auditshared::AuditAtoi(text);
}

std::string DateTimeText(const CAuditRead& read, const char* id, int dateField, int timeField) {
    std::string date, time;
    read.GetField(date, id, dateField);
    read.GetField(time, id, timeField);
    return FormatAuditDateTime(date, time);
}

int32_t DateTimeValue(const CAuditRead& read, const char* id, int dateField, int timeField) {
    std::string date, time;
    read.GetField(date, id, dateField);
    read.GetField(time, id, timeField);
    return static_cast<int32_t>(AuditDateTimeToTime(date, time));
}

int32_t Balance(const CAuditRead& read) {
    return read.GetBalance();
}

bool IsOld(const CAuditRead& read) {
    return read.IsOldAudit();
}

std::string FormatNumber(int32_t value, int decimals, char decChar, char sepChar, bool withSign) {
    return FormatAuditNumber(value, decimals, decChar, sepChar, withSign);
}

} // namespace tarsino::av
