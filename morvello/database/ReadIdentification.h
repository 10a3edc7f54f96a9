#pragma once
// The identification by which the import knows a read (machine, location, read number, date and
// time of the read), and the words that tell what a read refused for want of it lacks: in the
// program's language with its messages, in English for the tools.
#include <array>
#include <functional>
#include <string>
#include <vector>

class CAuditRead;

struct IdentificationField {
    const char* record; // the record that holds it ("ID1", "EA3")
    int field;          // its field, from 1
    int message;        // the program's message of its name ("machine", ...)
};

// In the order the import takes them: machine, location, read number, date, time.
constexpr std::array<IdentificationField, 5> kIdentificationFields = {{
    {"ID1", 1, 371},
    {"ID1", 4, 372},
    {"EA3", 1, 373},
    {"EA3", 2, 374},
    {"EA3", 3, 375},
}};

// What the read refused with ImportResult::kMissingIdentification lacks.
struct MissingIdentification {
    int read = 0;                 // its number in the file, from 1
    std::vector<size_t> fields;   // indexes in kIdentificationFields of the fields it lacks
    bool noExtendedAudit = false; // it has no extended audit (MR5 records) either
    int line = 0;                 // the file's line (from 1) where the read begins; 0: not known
};

// The identification of the read in values (in kIdentificationFields' order); the indexes of
// the fields it lacks, none when it has them all.
std::vector<size_t> ReadIdentificationValues(const CAuditRead& read, std::array<std::string, 5>& values);

// "read 2 (from line 20) lacks ID1 field 4 (location), and has no extended audit (MR5 records) to
// import" with the program's messages (message: a message's text by its number, in UTF-8).
std::string MissingIdentificationText(const MissingIdentification& missing,
                                      const std::function<std::string(int)>& message);
// The same in English, for the tools.
std::string MissingIdentificationText(const MissingIdentification& missing);
