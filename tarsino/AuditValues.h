#pragma once
// The few lookups of an audit read that the reads grid needs, in the form the grid uses
// them: texts with "---" for a missing field, integers with 0 for a missing field.
#include <cstdint>
#include <string>

class CAuditFile;
class CAuditRead;

namespace tarsino::av {

const CAuditRead* ReadAt(const CAuditFile& file, int index);
// Field f of the first line with the block id, "---" when missing or empty.
std::string FieldText(const CAuditRead& read, const char* id, int field);
bool HasField(const CAuditRead& read, const char* id, int field);
// Field f of the first line with the block id as an integer, 0 when missing or empty.
int32_t FieldInt(const CAuditRead& read, const char* id, int field);
// Field a of the first line whose field b reads as the integer key, as an integer (0 when none).
int32_t KeyedInt(const CAuditRead& read, const char* id, int field, int keyField, int key);
// The date and time shown for a date field and a time field, and its sort value.
std::string DateTimeText(const CAuditRead& read, const char* id, int dateField, int timeField);
int32_t DateTimeValue(const CAuditRead& read, const char* id, int dateField, int timeField);
int32_t Balance(const CAuditRead& read);
bool IsOld(const CAuditRead& read);
std::string FormatNumber(int32_t value, int decimals, char decChar, char sepChar, bool withSign);

} // namespace tarsino::av
