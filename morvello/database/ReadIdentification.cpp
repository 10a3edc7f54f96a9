#include "morvello/database/ReadIdentification.h"

#include "auditshared/CAuditRead.h"
#include "platform/core/CheckedFormat.h"

namespace {

// Messages of the words around the fields' names.
constexpr int kReadLacks = 369;         // "read %d lacks %s"
constexpr int kRecordField = 370;       // "%s field %d (%s)"
constexpr int kNoExtendedAudit = 376;   // "and has no extended audit (MR5 records) to import"
constexpr int kReadFromLineLacks = 389; // "read %d (from line %d) lacks %s"
constexpr int kFirstMessage = kReadLacks;

// The English messages, as the English message file holds them.
constexpr const char* kEnglish[] = {
    "read %d lacks %s", "%s field %d (%s)", "machine",   "location",
    "read number",      "read date",        "read time", "and has no extended audit (MR5 records) to import",
};

} // namespace

std::vector<size_t> ReadIdentificationValues(const CAuditRead& read, std::array<std::string, 5>& values) {
    std::vector<size_t> missing;
    for (size_t i = 0; i < kIdentificationFields.size(); ++i) {
        if (!read.GetField(values[i], kIdentificationFields[i].record, kIdentificationFields[i].field, 1))
            missing.push_back(i);
    }
    return missing;
}

std::string MissingIdentificationText(const MissingIdentification& missing,
                                      const std::function<std::string(int)>& message) {
    std::string fields;
    for (const size_t i : missing.fields) {
        const IdentificationField& f = kIdentificationFields[i];
        fields += fields.empty() ? "" : ", ";
        fields += platform::FormatText(message(kRecordField), f.record, f.field, message(f.message).c_str());
    }
    std::string text =
        missing.line > 0
            ? platform::FormatText(message(kReadFromLineLacks), missing.read, missing.line, fields.c_str())
            : platform::FormatText(message(kReadLacks), missing.read, fields.c_str());
    if (missing.noExtendedAudit)
        text += ", " + message(kNoExtendedAudit);
    return text;
}

std::string MissingIdentificationText(const MissingIdentification& missing) {
    return MissingIdentificationText(missing, [](int number) {
        return number == kReadFromLineLacks ? std::string("read %d (from line %d) lacks %s")
                                            : std::string(kEnglish[number - kFirstMessage]);
    });
}
