#pragma once
// The few lookups of an audit read that the reads grid needs besides its fields, and the
// grid's number format.
#include <cstdint>
#include <string>

#include "auditshared/AuditConvert.h"

class CAuditFile;
class CAuditRead;

namespace tarsino::av {

const CAuditRead* ReadAt(const CAuditFile& file, int index);
auditshared::AuditSum Balance(const CAuditRead& read);
bool IsOld(const CAuditRead& read);
std::string FormatNumber(int64_t value, int decimals, char decChar, char sepChar, bool withSign);

} // namespace tarsino::av
