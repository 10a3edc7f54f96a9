#pragma once
// The program's texts: a table of 80-byte slots, message n in slot n, filled from the message
// file of the chosen language. The language index "Kestr.lng" in the "Data" folder names the
// languages (first line, comma-separated) and, one per following line, their message files.
// Texts are Windows-1252 bytes; a text used as a printf format goes through Format, which
// returns a text whose conversions do not fit the arguments unformatted.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/CheckedFormat.h"

namespace kestrix {

// Why a load failed. The table keeps its previous contents on every failure.
enum class MessageLoadResult {
    Ok,
    IndexNotRead,       // the language index is missing, unreadable or empty
    LanguageOutOfRange, // the language number is not below the number of languages
    BadFileName,        // the index names a message file outside the language folder
    MessagesNotRead,    // the message file is missing, unreadable, empty, not text or cut inside a text
};

// Reads a language index: the names of the first line (empty items skipped, each cut to 19
// characters, at most 10) and, when fileNames is given, one file name per language from the
// following lines (line ends removed, each cut to 17 characters; fewer when the file ends).
// False when the file cannot be read or is empty.
bool ReadLanguageIndex(const std::string& path, std::vector<std::string>& names,
                       std::vector<std::string>* fileNames);

// Splits message-file bytes into slot texts: CR is ignored, LF ends a slot, a slot holds at most
// 79 bytes (the byte that would be the 80th ends the slot and is dropped; the rest of the line
// goes on in the next slot), a last line without LF counts when not empty, and no more than
// capacity slots are produced.
std::vector<std::string> SplitMessageSlots(std::string_view bytes, int capacity);

// The program's own English texts, one a line, as the shipped English file holds them (built in
// when the program is built).
std::string_view BuiltInEnglishMessages();

// Texts of the reasons a file cannot be written that the operator meets most.
constexpr int kDiskFullReason = 989, kNoPermissionReason = 990, kReadOnlyReason = 991;

class MessageTable {
public:
    // The 864 messages of the original table and the program's own after them.
    static constexpr int OriginalTexts = 864;
    static constexpr int KestrixSlots = 1100;
    static constexpr int SlotSize = 80; // bytes, terminating zero included
    static constexpr int LinkMessageCount = 29;
    static constexpr int MaxLanguages = 10;
    static constexpr int MaxLanguageNameLength = 19;
    static constexpr int MaxFileNameLength = 17;
    static constexpr const char* DataFolder = "Data";
    static constexpr const char* IndexName = "Kestr.lng";

    // Loads the messages of the language from the index in the folder ("folder/indexName", then
    // "folder/<file of the language>"). The table is made, empty, with slotCount slots at the
    // first successful read; a later load overwrites only the slots its file fills.
    // With ownTexts (the program's own load), a file cut inside a text fails as one that cannot
    // be read: none of its texts is taken; a file of fewer whole texts (a translation made from
    // an older table) loads, and the texts it lacks, up to ownTexts, are the built-in English.
    // A last text without a line end is whole when the file then holds ownTexts texts or more,
    // or the OriginalTexts of the original table; ending so at any other text, the file was cut.
    MessageLoadResult LoadMessageTable(int languageNumber, const std::string& folder,
                                       const std::string& indexName, int slotCount, int ownTexts = 0);
    // The program's own load: "Data/Kestr.lng" under the base folder, KestrixSlots slots.
    MessageLoadResult LoadFromBase(const std::string& baseFolder, int languageNumber);
    // The start-up load: the language of the settings, or, when the index does not list it, the
    // default language (or else the first); when the file of that language cannot be used, the
    // other languages of the index in turn, and when none can, the built-in English texts.
    // languageNumber becomes the language loaded (unchanged with the built-in texts); the file
    // that could not be used and why stays in StartFailure(). Ok unless nothing at all loads.
    MessageLoadResult LoadStartLanguage(const std::string& baseFolder, int& languageNumber,
                                        int defaultLanguage);
    // What kept the start-up load from the language asked ("PATH: reason"), or empty.
    const std::string& StartFailure() const { return m_startFailure; }
    // The table holds the built-in English texts only (no language file could be used).
    bool UsesBuiltInTexts() const { return m_builtIn; }
    // The texts the last successful load took from the built-in English, first and last; -1
    // when its file held them all.
    int FirstLackingText() const { return m_firstLacking; }
    int LastLackingText() const { return m_lastLacking; }
    // The built-in English texts alone, as when no language file can be used.
    bool LoadBuiltIn();
    // Frees the table (every text becomes empty).
    void Free();

    bool IsLoaded() const { return !m_slots.empty(); }
    int SlotCount() const { return static_cast<int>(m_slots.size() / SlotSize); }
    // Number of slots the last successful load filled.
    int FilledCount() const { return m_filled; }
    // The file the last failed load could not use and why ("PATH: reason"); empty after a load
    // that succeeded.
    const std::string& LoadFailure() const { return m_failure; }

    // Message n; empty when n is outside the table or nothing is loaded.
    std::string_view Get(int n) const;
    // The device link's texts are the first 29 messages.
    std::string_view LinkMessage(int i) const { return i < LinkMessageCount ? Get(i) : std::string_view(); }

    // Message n used as a printf format with the arguments; a text whose conversions do not fit
    // the arguments is returned as it stands.
    template <class... Args> std::string Format(int n, const Args&... args) const {
        return platform::FormatText(Get(n), args...);
    }

    // Languages of the last index read by a load (names in index order).
    const std::vector<std::string>& LanguageNames() const { return m_languageNames; }
    int LanguageCount() const { return static_cast<int>(m_languageNames.size()); }
    // The message file of the last successful load ("Kestr_ita.txt"), and its path.
    const std::string& FileName() const { return m_fileName; }
    const std::string& FilePath() const { return m_filePath; }

private:
    std::vector<char> m_slots; // SlotCount() * SlotSize bytes
    std::vector<std::string> m_languageNames;
    std::string m_fileName;
    std::string m_filePath;
    std::string m_failure;
    std::string m_startFailure;
    int m_filled = 0;
    int m_firstLacking = -1;
    int m_lastLacking = -1;
    bool m_builtIn = false;
};

// Why a file could not be written, in the table's language where the cause is a common one (the
// disk full, no permission, a read-only file system); the system's own words for any other.
std::string WriteFailureReason(const MessageTable& messages, int error);

} // namespace kestrix
