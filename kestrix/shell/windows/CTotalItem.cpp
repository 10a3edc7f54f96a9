/*
 * Turns the operation log into the items the totals window lists. ReadOperationLog splits the file
 * into fields and asks the caller's typeName for each type's text. It then marks the lines
 * InDoubtRecords notes as PIN changes, and GetOperationText later looks at that mark before the
 * kind.
 */
#include "kestrix/shell/windows/CTotalItem.h"

#include <cstdlib>
#include <map>

#include "kestrix/model/CTextLineFile.h"
#include "kestrix/model/KeyCardType.h"
#include "kestrix/model/MessageTable.h"
#include "kestrix/operations/InDoubtRecords.h"

namespace kestrix::shell {

namespace {

// Leading decimal digits (after blanks and a sign) as a number; 0 without any.
long long DecimalField(const std::string& field) {
    // Reading stops at the first character that is no digit, so "12x" gives 12. The callers narrow
    // the result: a user code of 65537 is stored as 1.
    return std::strtoll(field.c_str(), nullptr, 10);
}

} // namespace

CTotalItem::CTotalItem(std::string date, uint32_t type, uint16_t userCode, uint8_t kind, uint16_t amount,
                       std::string typeName)
    : date(std::move(date)), type(type), userCode(userCode), kind(kind), amount(amount),
      typeName(std::move(typeName)) {}

std::string CTotalItem::GetOperationText(const MessageTable& messages) const {
    // Tested before the kind, because the log writes a PIN change as a programming and the switch
    // would name it so.
    if (pinChange)
        return std::string(messages.Get(kPinChangeOperationMsg));
    switch (kind) {
    case OperationKind::Programmed:
        return std::string(messages.Get(201));
    case OperationKind::Added:
        return std::string(messages.Get(202));
    default:
        return std::string(messages.Get(203));
    }
}

std::string TypeNameOf(const MessageTable& messages, uint32_t type) {
    // The range is tested while the type is still unsigned: a field of "-1" arrives as 4294967295
    // and gets an empty name instead of a lookup with -1.
    const KeyCardTypeInfo* info =
        type <= LastKeyCardType ? GetKeyCardTypeInfo(static_cast<int>(type)) : nullptr;
    return info ? std::string(messages.Get(info->nameMessage)) : std::string();
}

CTotalArray ReadOperationLog(const std::string& path,
                             const std::function<std::string(uint32_t type)>& typeName) {
    CTotalArray items;
    CTextLineFile file(path, "rb");
    if (file.OpenFile() != 0)
        return items;
    // The PIN changes' lines, each standing for one line of the log.
    std::map<std::string, int> pinChanges;
    // Counted, not just collected, because identical log lines can occur: a line noted twice marks
    // its first two occurrences and leaves a third as it is.
    for (const std::string& line : operations::InDoubtRecords::PinChangeLines(path))
        ++pinChanges[line];
    std::string fields[5];
    for (;;) {
        // The first four fields must end with a TAB; a line that ends sooner is dropped.
        int end = EndBySeparator;
        int read = 0;
        for (; read < 4; ++read) {
            end = file.ReadField(fields[read]);
            if (end != EndBySeparator)
                break;
        }
        // A line of three fields stops here with read at 2, since its third field ended with the
        // line and not with a TAB.
        if (read < 4) {
            if (end == EndByFile)
                break;
            continue;
        }
        end = file.ReadField(fields[4]);
        // Only a TAB after the fifth field leaves a rest to skip; skipping after a line end would
        // lose the next record.
        if (end == EndBySeparator)
            file.SkipLine();
        const auto type = static_cast<uint32_t>(DecimalField(fields[1]));
        items.emplace_back(fields[0], type, static_cast<uint16_t>(DecimalField(fields[2])),
                           static_cast<uint8_t>(DecimalField(fields[3])),
                           static_cast<uint16_t>(DecimalField(fields[4])), typeName(type));
        if (!pinChanges.empty()) {
            // The key is joined from the texts as read, not from the converted numbers, so "07"
            // does not match a line noted with "7".
            const auto noted = pinChanges.find(fields[0] + '\t' + fields[1] + '\t' + fields[2] + '\t' +
                                               fields[3] + '\t' + fields[4]);
            if (noted != pinChanges.end() && noted->second > 0) {
                --noted->second;
                items.back().pinChange = true;
            }
        }
        if (end == EndByFile)
            break;
    }
    file.Close();
    return items;
}

} // namespace kestrix::shell
