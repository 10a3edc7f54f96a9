/*
 * Holds an INI document as a list of lines, each with a note of how it ended, and scans that list
 * again for each lookup. There is no index of sections or keys, so an edit has nothing to keep in
 * step. Lookups go from FindSection to FindKey, which SectionEnd bounds; Set and DeleteKey take
 * the same path and then change the lines. Edits stay in memory until Save or SaveAs hands Bytes
 * to WriteFileAtomic. The profile functions build a fresh IniFile for each call.
 */
#include "platform/core/IniFile.h"

#include <climits>
#include <cstdlib>

#include "platform/core/StringUtil.h"

namespace platform {

namespace {

// The section name of a header line, or nullopt when the line is not a header.
std::optional<std::string_view> HeaderName(std::string_view line) {
    // Text after the ']' is ignored and a missing ']' is tolerated: both "[ Main ] x" and "[Main"
    // give "Main".
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    t.remove_prefix(1);
    const auto close = t.find(']');
    if (close != std::string_view::npos)
        t = t.substr(0, close);
    return Trim(t);
}

// Splits a key line into name and raw value; false for lines without '='.
bool SplitKeyLine(std::string_view line, std::string_view& name, std::string_view& value) {
    // Splits at the first '=', so "a=b=c" is the key "a" with the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    name = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    return true;
}

std::string Unquote(std::string_view v) {
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

} // namespace

IniFile::IniFile(const std::string& path) : m_path(path) {
    if (auto bytes = ReadFileBytes(path)) {
        m_loaded = true;
        Parse(*bytes);
    }
}

IniFile IniFile::FromBytes(std::string_view bytes) {
    IniFile f;
    f.Parse(bytes);
    f.m_loaded = true;
    return f;
}

// "a\r\nb" becomes "a" with cr and eol set and "b" with neither. Only the last line can lack its
// eol, which Set relies on. A final line feed adds no empty line after it.
void IniFile::Parse(std::string_view bytes) {
    m_lines.clear();
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        Line line;
        line.eol = end != std::string_view::npos;
        if (!line.eol)
            end = bytes.size();
        size_t stop = end;
        line.cr = false;
        // A CR not followed by LF stays in the text, so Bytes gives it back unchanged.
        if (line.eol && stop > start && bytes[stop - 1] == '\r') {
            --stop;
            line.cr = true;
        }
        line.text.assign(bytes.substr(start, stop - start));
        m_lines.push_back(std::move(line));
        start = line.eol ? end + 1 : end;
    }
}

long IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        auto name = HeaderName(m_lines[i].text);
        if (name && EqualsNoCase(*name, section))
            return static_cast<long>(i);
    }
    return -1;
}

size_t IniFile::SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < m_lines.size() && !HeaderName(m_lines[i].text))
        ++i;
    return i;
}

long IniFile::FindKey(size_t header, std::string_view key) const {
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view name, value;
        if (SplitKeyLine(m_lines[i].text, name, value) && EqualsNoCase(name, key))
            return static_cast<long>(i);
    }
    return -1;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    const long header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    const long line = FindKey(static_cast<size_t>(header), key);
    if (line < 0)
        return std::nullopt;
    std::string_view name, value;
    SplitKeyLine(m_lines[static_cast<size_t>(line)].text, name, value);
    return Unquote(value);
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                               size_t bufferSize) const {
    std::string value;
    if (auto found = Find(section, key))
        value = std::move(*found);
    else
        value = std::string(TrimRight(def));
    // The cut applies to the default too, and leaves room for the terminating zero of the Windows
    // buffer: a size of 10 keeps 9 bytes.
    if (bufferSize > 0 && value.size() > bufferSize - 1)
        value.resize(bufferSize - 1);
    return value;
}

int IniFile::GetInt(std::string_view section, std::string_view key, int def) const {
    auto found = Find(section, key);
    if (!found)
        return def;
    const std::string& s = *found;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    int base = 10;
    // "0x1F" gives 31; "0x" alone has no digits and gives the default.
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    long long v = 0;
    size_t digits = 0;
    for (; i < s.size(); ++i, ++digits) {
        const char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        // Once v reaches 2^40, more digits are counted but not added, so v * base + d can't
        // overflow a long long.
        if (v < (1LL << 40))
            v = v * base + d;
    }
    if (digits == 0)
        return def;
    // "4294967295" ends as -1 after the wrap below.
    if (negative)
        v = -v;
    // Wraps to 32 bits as the Windows call does.
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(v)));
}

// Without this, a line "b=2" added after an unended "a=1" would join it as "a=1b=2".
void IniFile::EnsureFinalLineEnd() {
    if (!m_lines.empty() && !m_lines.back().eol) {
        m_lines.back().eol = true;
        m_lines.back().cr = true;
    }
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string text = std::string(key) + "=" + std::string(value);
    const long header = FindSection(section);
    if (header < 0) {
        EnsureFinalLineEnd();
        m_lines.push_back({"[" + std::string(section) + "]", true, true});
        m_lines.push_back({std::move(text), true, true});
        return;
    }
    const long line = FindKey(static_cast<size_t>(header), key);
    if (line >= 0) {
        // The whole line is replaced, so the key takes the caller's spelling and the line ends in
        // CR LF whatever it had before.
        Line& l = m_lines[static_cast<size_t>(line)];
        l.text = std::move(text);
        l.cr = true;
        l.eol = true;
        return;
    }
    // After the last non-blank line of the section.
    size_t at = SectionEnd(static_cast<size_t>(header));
    // With a header at 0, a key at 1, a blank line at 2 and the next header at 3, at goes from 3
    // to 2: the key lands above the blank line that parts the sections. It never goes below header
    // + 1, so the new line stays under its header.
    while (at > static_cast<size_t>(header) + 1 && Trim(m_lines[at - 1].text).empty())
        --at;
    if (at == m_lines.size())
        EnsureFinalLineEnd();
    m_lines.insert(m_lines.begin() + static_cast<long>(at), Line{std::move(text), true, true});
}

void IniFile::SetInt(std::string_view section, std::string_view key, int value) {
    Set(section, key, std::to_string(value));
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    const long header = FindSection(section);
    if (header < 0)
        return;
    const long line = FindKey(static_cast<size_t>(header), key);
    if (line >= 0)
        m_lines.erase(m_lines.begin() + line);
}

void IniFile::DeleteSection(std::string_view section) {
    const long header = FindSection(section);
    if (header < 0)
        return;
    const size_t end = SectionEnd(static_cast<size_t>(header));
    // Takes the header and all up to the next header, blank lines included. A later section of the
    // same name is then the first match.
    m_lines.erase(m_lines.begin() + header, m_lines.begin() + static_cast<long>(end));
}

// A name that occurs twice is listed twice, though lookups reach only the first section.
std::vector<std::string> IniFile::SectionNames() const {
    std::vector<std::string> names;
    for (const Line& l : m_lines)
        if (auto name = HeaderName(l.text))
            names.emplace_back(*name);
    return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    const long header = FindSection(section);
    if (header < 0)
        return keys;
    const size_t end = SectionEnd(static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        std::string_view name, value;
        if (SplitKeyLine(m_lines[i].text, name, value))
            keys.emplace_back(name);
    }
    return keys;
}

std::string IniFile::Bytes() const {
    std::string out;
    for (const Line& l : m_lines) {
        out += l.text;
        if (l.eol)
            out += l.cr ? "\r\n" : "\n";
    }
    return out;
}

bool IniFile::Save(FileMode mode) const {
    return SaveAs(m_path, mode);
}

bool IniFile::SaveAs(const std::string& path, FileMode mode) const {
    // A document from FromBytes has no path, so its Save ends here.
    if (path.empty())
        return false;
    return WriteFileAtomic(path, Bytes(), mode);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::string& path, size_t bufferSize) {
    return IniFile(path).GetString(section, key, def, bufferSize);
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int def, const std::string& path) {
    return IniFile(path).GetInt(section, key, def);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path) {
    if (!section)
        return false;
    IniFile file(path);
    if (!key)
        file.DeleteSection(section);
    else if (!value)
        file.DeleteKey(section, key);
    else
        file.Set(section, key, value);
    // Runs also when a deletion found nothing, so the file is rewritten either way.
    return file.Save();
}

} // namespace platform
