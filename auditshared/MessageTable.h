#pragma once
// The audit programs' message table: every visible text is message N of the chosen language's
// message file (line N, from 0), held in fixed 80-byte slots. A language index file in the
// base folder's "data" folder lists the languages: line 1 their display names separated by
// ",", then one message-file name per line in the same order. Texts are Windows-1252 bytes.
#include <string>
#include <vector>

constexpr int kMessageSlotSize = 80; // bytes per message, terminator included
constexpr int kMaxLanguages = 10;    // display names and file names kept
constexpr int kMaxLanguageNameLength = 19;
constexpr int kMaxMessageFileNameLength = 17;
constexpr int kTarsinoMessageCount = 290;
constexpr int kMorvelloMessageCount = 435;
constexpr const char* kTarsinoLanguageIndex = "Tarsino.lng";
constexpr const char* kMorvelloLanguageIndex = "Morvello.lng";

// Reads a language index: display names from line 1 (at most 259 characters are read; ",", CR
// and LF end a name; empty names are skipped; at most 10 names of at most 19 characters), then,
// when fileNames is given, one message-file name per language from the following lines (at
// most 17 characters, line end removed), stopping early at end of file. False when the file
// cannot be opened or has no first line.
bool ReadLanguageIndex(const std::string& indexPath, std::vector<std::string>& names,
                       std::vector<std::string>* fileNames, int& count);

// Reads at most count messages, one per line, into buffer (count x 80 bytes); count receives the
// number read. CR is ignored. A line longer than 79 characters keeps its first 79. Slots past the
// last message read keep their text. False when the file cannot be read, is empty or is not text
// (platform::IsPlainText).
bool ReadMessageFile(const std::string& path, char* buffer, int& count);

class MessageTable {
public:
    // baseFolder: the program's base folder; indexName: kTarsinoLanguageIndex or
    // kMorvelloLanguageIndex; maximum: kTarsinoMessageCount or kMorvelloMessageCount.
    MessageTable(std::string baseFolder, std::string indexName, int maximum);

    // Reads the language index, then the message file of language L into the table. False when
    // the index cannot be read, L is not a listed language, or its file cannot be read; the
    // texts loaded before stay in use then.
    bool LoadMessages(int language);
    // The start-up load: the language of the settings, or, when the index does not list it, the
    // default language (or else the first). The language loaded, or -1 when none could be.
    int LoadStartLanguage(int language, int defaultLanguage);
    // Frees the texts; every message is empty afterwards.
    void FreeMessages();

    // Message n; an empty text for a number outside the table or before the first load.
    const char* GetMessage(int n) const;
    const char* operator[](int n) const { return GetMessage(n); }
    int GetMaximum() const { return m_maximum; }
    bool IsLoaded() const { return !m_buffer.empty(); }

    // The language tables of the last index read (display names in the order of the index).
    const std::vector<std::string>& GetLanguageNames() const { return m_names; }
    const std::vector<std::string>& GetMessageFileNames() const { return m_fileNames; }
    int GetLanguageCount() const { return m_languageCount; }
    std::string GetIndexPath() const;

private:
    std::string m_baseFolder;
    std::string m_indexName;
    int m_maximum;
    std::vector<char> m_buffer;
    std::vector<std::string> m_names;
    std::vector<std::string> m_fileNames;
    int m_languageCount = 0;
};
