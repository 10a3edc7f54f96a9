#include "kestrix/model/MessageTable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/core/CheckedFormat.h"
#include "platform/core/Paths.h"
#include "platform/core/StringUtil.h"
#include "platform/core/TextFile.h"

namespace kestrix {

namespace {

constexpr size_t MaxIndexFirstLine = 259;

// The lines of a text split at LF; a CR before the LF stays with its line (callers drop it).
std::vector<std::string> IndexLines(std::string_view bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        std::string_view line =
            bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

bool ReadLanguageIndex(const std::string& path, std::vector<std::string>& names,
                       std::vector<std::string>* fileNames) {
    names.clear();
    if (fileNames)
        fileNames->clear();
    auto bytes = platform::ReadFileBytes(path);
    if (!bytes || bytes->empty())
        return false;
    std::vector<std::string> lines = IndexLines(*bytes);

    std::string first = lines.front().substr(0, MaxIndexFirstLine);
    std::string current;
    auto closeName = [&] {
        if (!current.empty() && static_cast<int>(names.size()) < MessageTable::MaxLanguages)
            names.push_back(current.substr(0, MessageTable::MaxLanguageNameLength));
        current.clear();
    };
    for (char c : first) {
        if (c == ',' || c == '\r' || c == '\n')
            closeName();
        else
            current += c;
    }
    closeName();

    if (fileNames) {
        for (size_t i = 0; i < names.size() && i + 1 < lines.size(); ++i) {
            std::string name = lines[i + 1];
            // Up to two trailing line-end characters go.
            for (int k = 0; k < 2 && !name.empty() && (name.back() == '\r' || name.back() == '\n'); ++k)
                name.pop_back();
            fileNames->push_back(name.substr(0, MessageTable::MaxFileNameLength));
        }
    }
    return true;
}

std::vector<std::string> SplitMessageSlots(std::string_view bytes, int capacity) {
    std::vector<std::string> slots;
    if (capacity <= 0)
        return slots;
    constexpr size_t maxText = MessageTable::SlotSize - 1;
    std::string current;
    for (char c : bytes) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            slots.push_back(std::move(current));
            current.clear();
        } else if (current.size() < maxText) {
            current += c;
            continue;
        } else {
            // The slot is full: it ends here and this byte is lost.
            slots.push_back(std::move(current));
            current.clear();
        }
        if (static_cast<int>(slots.size()) >= capacity)
            return slots;
    }
    if (!current.empty())
        slots.push_back(std::move(current));
    return slots;
}

MessageLoadResult MessageTable::LoadMessageTable(int languageNumber, const std::string& folder,
                                                 const std::string& indexName, int slotCount, int ownTexts) {
    const std::string indexPath = platform::JoinPath(folder, indexName);
    const auto fail = [this](MessageLoadResult result, const std::string& path, const std::string& reason) {
        m_failure = path + ": " + reason;
        return result;
    };
    std::vector<std::string> names;
    std::vector<std::string> fileNames;
    if (!ReadLanguageIndex(indexPath, names, &fileNames)) {
        const bool read = platform::ReadFileBytes(indexPath).has_value();
        return fail(MessageLoadResult::IndexNotRead, indexPath, read ? "it is empty" : std::strerror(errno));
    }
    if (languageNumber < 0 || languageNumber >= static_cast<int>(names.size()))
        return fail(MessageLoadResult::LanguageOutOfRange, indexPath,
                    "it lists no language " + std::to_string(languageNumber));
    if (languageNumber >= static_cast<int>(fileNames.size()))
        return fail(MessageLoadResult::MessagesNotRead, indexPath,
                    "it names no message file for " + names[languageNumber]);
    const std::string& fileName = fileNames[languageNumber];
    // The name comes from a file: it may name a file of the language folder only.
    if (!platform::IsSafeFileNameComponent(fileName))
        return fail(MessageLoadResult::BadFileName, indexPath,
                    "the message file it names for " + names[languageNumber] + " is not in its folder");

    // An empty file, or one that is no text (a binary or UTF-16 file), would leave every text
    // blank or garbled: refused as a missing one is.
    const std::string path = platform::JoinPath(folder, fileName);
    auto bytes = platform::ReadFileBytes(path);
    if (!bytes)
        return fail(MessageLoadResult::MessagesNotRead, path, std::strerror(errno));
    if (!platform::IsPlainText(*bytes))
        return fail(MessageLoadResult::MessagesNotRead, path,
                    bytes->empty() ? "it is empty" : "it is not a text file");

    // A file cut inside a text (a copy or a transfer left short) would leave a box saying half of
    // what it must: it is refused with what it lacks. One that ends after a whole text is a
    // translation made before the program had its later texts: those come from its English.
    // Editors often save the last line without a line end: a last text without one is whole when
    // it completes the texts of a table, the original one or the program's; a file that stops at
    // any other text without a line end was cut inside that text.
    int whole = INT_MAX;
    if (ownTexts > 0) {
        const std::string_view text = platform::TrimRight(*bytes);
        const bool unended = !text.empty() && bytes->find('\n', text.size()) == std::string::npos;
        const int all = static_cast<int>(SplitMessageSlots(*bytes, INT_MAX).size());
        const bool cutInside = unended && all < ownTexts && all != OriginalTexts;
        whole = all - (cutInside ? 1 : 0);
        if (whole < ownTexts && cutInside) {
            std::string reason = platform::FormatC("the file ends inside text %d, so it holds %d whole "
                                                   "texts of the program's %d",
                                                   whole, whole, ownTexts);
            reason += whole + 1 == ownTexts
                          ? platform::FormatC(": text %d is missing or cut off", whole)
                          : platform::FormatC(": texts %d to %d are missing or cut off", whole, ownTexts - 1);
            return fail(MessageLoadResult::MessagesNotRead, path, reason);
        }
    }
    if (m_slots.empty())
        m_slots.assign(static_cast<size_t>(std::max(slotCount, 0)) * SlotSize, '\0');
    std::vector<std::string> texts = SplitMessageSlots(*bytes, SlotCount());
    m_filled = static_cast<int>(texts.size());
    m_firstLacking = m_lastLacking = -1;
    const int own = std::min(ownTexts, SlotCount());
    if (whole < own) {
        const std::vector<std::string> english = SplitMessageSlots(BuiltInEnglishMessages(), own);
        for (size_t n = texts.size(); n < english.size(); ++n)
            texts.push_back(english[n]);
        m_firstLacking = m_filled;
        m_lastLacking = own - 1;
    }
    for (size_t n = 0; n < texts.size(); ++n) {
        char* slot = m_slots.data() + n * SlotSize;
        std::memset(slot, 0, SlotSize);
        std::memcpy(slot, texts[n].data(), std::min(texts[n].size(), static_cast<size_t>(SlotSize - 1)));
    }
    m_languageNames = std::move(names);
    m_fileName = fileName;
    m_filePath = path;
    m_failure.clear();
    m_builtIn = false;
    return MessageLoadResult::Ok;
}

MessageLoadResult MessageTable::LoadFromBase(const std::string& baseFolder, int languageNumber) {
    return LoadMessageTable(languageNumber, platform::JoinPath(baseFolder, DataFolder), IndexName,
                            KestrixSlots, KestrixSlots);
}

MessageLoadResult MessageTable::LoadStartLanguage(const std::string& baseFolder, int& languageNumber,
                                                  int defaultLanguage) {
    m_startFailure.clear();
    // The language asked: a number the index does not list (settings of another installation)
    // gives the default language, or else the first, without a word.
    int asked = -1;
    MessageLoadResult result = MessageLoadResult::LanguageOutOfRange;
    for (const int language : {languageNumber, defaultLanguage, 0}) {
        result = LoadFromBase(baseFolder, language);
        if (result != MessageLoadResult::LanguageOutOfRange) {
            asked = language;
            break;
        }
    }
    if (result == MessageLoadResult::Ok) {
        languageNumber = asked;
        return result;
    }
    m_startFailure = m_failure;
    // Its file cannot be used: the other languages in turn.
    std::vector<std::string> names;
    ReadLanguageIndex(platform::JoinPath(platform::JoinPath(baseFolder, DataFolder), IndexName), names,
                      nullptr);
    for (int language = 0; language < static_cast<int>(names.size()); ++language) {
        if (language == asked)
            continue;
        if (LoadFromBase(baseFolder, language) == MessageLoadResult::Ok) {
            languageNumber = language;
            return MessageLoadResult::Ok;
        }
    }
    // None can: the program's own English.
    if (!LoadBuiltIn())
        return result;
    m_languageNames = names;
    return MessageLoadResult::Ok;
}

bool MessageTable::LoadBuiltIn() {
    const std::vector<std::string> english = SplitMessageSlots(BuiltInEnglishMessages(), KestrixSlots);
    if (english.empty())
        return false;
    m_slots.assign(static_cast<size_t>(KestrixSlots) * SlotSize, '\0');
    for (size_t n = 0; n < english.size(); ++n)
        std::memcpy(m_slots.data() + n * SlotSize, english[n].data(),
                    std::min(english[n].size(), static_cast<size_t>(SlotSize - 1)));
    m_filled = static_cast<int>(english.size());
    m_firstLacking = m_lastLacking = -1;
    m_languageNames.clear();
    m_fileName.clear();
    m_filePath.clear();
    m_builtIn = true;
    return true;
}

std::string WriteFailureReason(const MessageTable& messages, int error) {
    int text = 0;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        text = kDiskFullReason;
        break;
    case EACCES:
    case EPERM:
        text = kNoPermissionReason;
        break;
    case EROFS:
        text = kReadOnlyReason;
        break;
    default:
        break;
    }
    const std::string_view reason = text != 0 ? messages.Get(text) : std::string_view();
    return reason.empty() ? std::string(std::strerror(error)) : std::string(reason);
}

void MessageTable::Free() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_filled = 0;
}

std::string_view MessageTable::Get(int n) const {
    if (n < 0 || n >= SlotCount())
        return {};
    const char* slot = m_slots.data() + static_cast<size_t>(n) * SlotSize;
    return std::string_view(slot, strnlen(slot, SlotSize));
}

} // namespace kestrix
