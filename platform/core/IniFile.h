#pragma once
// Private-profile (INI) files with the Windows semantics the programs were written against:
// section and key names compare case-insensitively, the first matching section and key win,
// values are trimmed and lose one pair of enclosing quotes, a write changes one line in place
// and keeps every other line byte for byte. The file is rewritten through a temporary file and
// a rename. Bytes are Windows-1252 and are not converted.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/TextFile.h"

namespace platform {

class IniFile {
public:
    IniFile() = default;
    // Loads the file; a missing or unreadable file gives an empty document.
    explicit IniFile(const std::string& path);

    const std::string& Path() const { return m_path; }
    // True when the file existed and was read.
    bool Loaded() const { return m_loaded; }

    // The value of the first matching key of the first matching section.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // GetPrivateProfileString: the value, or the default (right-trimmed) when missing; cut to
    // bufferSize - 1 bytes when bufferSize is not 0.
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          size_t bufferSize = 0) const;
    // GetPrivateProfileInt: a decimal (or 0x hex) number with optional sign; a missing key or
    // one without digits gives the default.
    int GetInt(std::string_view section, std::string_view key, int def) const;

    // WritePrivateProfileString with a value: replaces the key's line, or adds the key at the end
    // of its section, or adds the section at the end of the file.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void SetInt(std::string_view section, std::string_view key, int value);
    // WritePrivateProfileString with a null value / a null key.
    void DeleteKey(std::string_view section, std::string_view key);
    void DeleteSection(std::string_view section);

    std::vector<std::string> SectionNames() const;
    std::vector<std::string> Keys(std::string_view section) const;

    // The file's bytes as they would be written.
    std::string Bytes() const;
    // Writes the document back to its path (or another), atomically.
    bool Save(FileMode mode = FileMode::KeepOrDefault) const;
    bool SaveAs(const std::string& path, FileMode mode = FileMode::KeepOrDefault) const;

    // Parses bytes as a document (no path).
    static IniFile FromBytes(std::string_view bytes);

private:
    struct Line {
        std::string text;
        bool cr = true;  // line end was CR LF
        bool eol = true; // line had a line end
    };
    void Parse(std::string_view bytes);
    // Index of the header line of the first matching section, or -1.
    long FindSection(std::string_view section) const;
    // One past the last line of the section whose header is at index header.
    size_t SectionEnd(size_t header) const;
    long FindKey(size_t header, std::string_view key) const;
    void EnsureFinalLineEnd();

    std::string m_path;
    bool m_loaded = false;
    std::vector<Line> m_lines;
};

// The Win32 calls, each reading (and writing back) the file.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::string& path, size_t bufferSize = 0);
int GetPrivateProfileInt(std::string_view section, std::string_view key, int def, const std::string& path);
// key == nullptr deletes the section, value == nullptr deletes the key. False when the file
// could not be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& path);

} // namespace platform
