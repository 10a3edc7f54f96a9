#include "auditshared/MessageTable.h"

#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"

#include <cstring>

bool ReadLanguageIndex(const std::string& indexPath, std::vector<std::string>& names,
                       std::vector<std::string>* fileNames, int& count) {
    count = 0;
    names.clear();
    if (fileNames != nullptr)
        fileNames->clear();
    const auto bytes = platform::ReadFileBytes(indexPath);
    if (!bytes || bytes->empty())
        return false;
    const std::string& text = *bytes;

    // Line 1: the display names (only its first 259 characters count).
    size_t lineEnd = text.find('\n');
    const size_t firstLength = lineEnd == std::string::npos ? text.size() : lineEnd;
    const size_t used = firstLength < 259 ? firstLength : 259;
    std::string name;
    bool open = false;
    auto closeName = [&] {
        if (open && count < kMaxLanguages) {
            names.push_back(name);
            ++count;
        }
        name.clear();
        open = false;
    };
    for (size_t i = 0; i < used; ++i) {
        const char c = text[i];
        if (c == ',' || c == '\r' || c == '\n') {
            closeName();
        } else {
            open = true;
            if (name.size() < kMaxLanguageNameLength)
                name += c;
        }
    }
    closeName();

    if (fileNames != nullptr) {
        size_t pos = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        for (int k = 0; k < count && pos < text.size(); ++k) {
            const size_t end = text.find('\n', pos);
            std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (line.size() > kMaxMessageFileNameLength)
                line.resize(kMaxMessageFileNameLength);
            fileNames->push_back(line);
            pos = end == std::string::npos ? text.size() : end + 1;
        }
    }
    return true;
}

bool ReadMessageFile(const std::string& path, char* buffer, int& count) {
    const int maximum = count;
    count = 0;
    // An empty file, or one that is no text (a binary or UTF-16 file), would leave the texts
    // blank or garbled: refused as a missing one is.
    const auto bytes = platform::ReadFileBytes(path);
    if (!bytes || !platform::IsPlainText(*bytes))
        return false;
    int i = 0;
    int j = 0;
    bool done = maximum <= 0;
    for (size_t k = 0; k < bytes->size() && !done; ++k) {
        const char c = (*bytes)[k];
        if (c == '\r')
            continue;
        char* slot = buffer + static_cast<size_t>(i) * kMessageSlotSize;
        if (c == '\n') {
            slot[j] = '\0';
            ++i;
            j = 0;
            done = i >= maximum;
        } else if (j < kMessageSlotSize - 1) {
            slot[j++] = c;
        }
        // Characters past the 79th of a line are dropped, so message numbers stay line numbers.
    }
    if (!done && j > 0) {
        buffer[static_cast<size_t>(i) * kMessageSlotSize + static_cast<size_t>(j)] = '\0';
        ++i;
    }
    count = i;
    return true;
}

MessageTable::MessageTable(std::string baseFolder, std::string indexName, int maximum)
    : m_baseFolder(std::move(baseFolder)), m_indexName(std::move(indexName)),
      m_maximum(maximum > 0 ? maximum : 0) {}

std::string MessageTable::GetIndexPath() const {
    return platform::JoinPath(platform::JoinPath(m_baseFolder, "data"), m_indexName);
}

bool MessageTable::LoadMessages(int language) {
    m_languageCount = 0;
    if (!ReadLanguageIndex(GetIndexPath(), m_names, &m_fileNames, m_languageCount))
        return false;
    if (language < 0 || language >= m_languageCount || static_cast<size_t>(language) >= m_fileNames.size())
        return false;
    const std::string& fileName = m_fileNames[static_cast<size_t>(language)];
    // The name comes from a file: it must name a file in the data folder and nothing else.
    if (!platform::IsSafeFileNameComponent(fileName))
        return false;
    const std::string path = platform::JoinPath(platform::JoinPath(m_baseFolder, "data"), fileName);
    // Read into a copy, so that a failed load leaves the texts in use as they were.
    std::vector<char> buffer = m_buffer;
    if (buffer.empty())
        buffer.assign(static_cast<size_t>(m_maximum) * kMessageSlotSize, '\0');
    int count = m_maximum;
    if (!ReadMessageFile(path, buffer.data(), count))
        return false;
    m_buffer = std::move(buffer);
    return true;
}

int MessageTable::LoadStartLanguage(int language, int defaultLanguage) {
    for (const int candidate : {language, defaultLanguage, 0}) {
        if (LoadMessages(candidate))
            return candidate;
        // Only a language the index does not list falls back; a file that cannot be read fails.
        if (m_languageCount == 0 || (candidate >= 0 && candidate < m_languageCount))
            return -1;
    }
    return -1;
}

void MessageTable::FreeMessages() {
    m_buffer.clear();
    m_buffer.shrink_to_fit();
}

const char* MessageTable::GetMessage(int n) const {
    if (n < 0 || n >= m_maximum || m_buffer.empty())
        return "";
    return m_buffer.data() + static_cast<size_t>(n) * kMessageSlotSize;
}
