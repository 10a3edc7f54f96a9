#pragma once
// A value of an audit file that the import cannot store (ImportResult::kBadRead): the file's
// fault, told with the read, the file's line, the field, the value and the reason, in the
// program's language with its messages, or in English for the tools.
#include <functional>
#include <string>

#include "auditshared/AuditFormat.h"

struct ReadFault {
    enum class Kind {
        None,
        NoDate,         // EA3 field 2 is no date (dateFault says why)
        NoReadNumber,   // EA3 field 1 is not a whole number the column takes
        TooLong,        // a text longer than its column (size characters)
        TimeOutOfRange, // an operation time, corrected, outside the column's 32 bits
        DoesNotFit,     // an MR5 field outside its column's integers
    };
    Kind kind = Kind::None;
    int read = 0;       // the read's number in the file, from 1
    int line = 0;       // the file's line (from 1) that holds the value
    std::string record; // "ID1", "EA3", "MR5"
    int field = 0;      // its field, from 1
    std::string value;  // as the file holds it (TimeOutOfRange: the corrected time)
    std::string column; // the column (TooLong, DoesNotFit)
    int size = 0;       // the column's characters (TooLong)
    AuditDateFault dateFault = AuditDateFault::None;
};

// "read 2, line 25: EA3 field 2 "20261399" is no date: there is no month 13" with the program's
// messages (message: a message's text by its number, in UTF-8). A value of more than 48 bytes is
// shown by its first 48 and "…" ("..." in the English text): the line named holds it whole.
std::string ReadFaultText(const ReadFault& fault, const std::function<std::string(int)>& message);
// The same in English, for the tools.
std::string ReadFaultText(const ReadFault& fault);
