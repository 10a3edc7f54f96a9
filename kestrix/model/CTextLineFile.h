#pragma once
// Reads the program's own text files one field or one line at a time. Fields end at any
// character of the separator set (TAB by default), a line at LF, everything at the end of the
// file; each read says which ended it. CR LF arrives as LF; a byte 0xFF is ordinary data.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kestrix {

enum ReadEnd : int { EndBySeparator = 0, EndByLine = 1, EndByFile = 2 };

class CTextLineFile {
public:
    CTextLineFile();
    CTextLineFile(std::string path, std::string_view mode);
    CTextLineFile(const CTextLineFile&) = delete;
    CTextLineFile& operator=(const CTextLineFile&) = delete;
    // Closes a stream a caller left open.
    ~CTextLineFile();

    // 0 on success, 1 when the path is empty or the open failed.
    int OpenFile(const char* mode = nullptr);
    int Open(std::string path, const char* mode = nullptr);
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }

    const std::string& GetSeparators() const { return m_separators; }
    void SetSeparators(std::string separators) { m_separators = std::move(separators); }
    bool IsSeparator(int c) const;

    // The field up to a separator, LF or the end of the file (the ending character consumed).
    int ReadField(std::string& out);
    // The line up to LF or the end of the file: 1 at LF, 2 at the end.
    int ReadLineRaw(std::string& out);
    // Drops up to and including the next LF; the number of characters dropped before it.
    int SkipLine();
    // Reads fields, trimmed of blanks, until one is not empty or a field ended the line or file.
    int ReadNonEmpty(std::string& out);
    // The first character of the field that is not a separator or LF is the comment character.
    int IsCommentField(std::string_view field) const;
    // As IsCommentField, but an empty or all-separator text also counts as a comment.
    int IsComment(std::string_view text) const;
    // As ReadField and ReadLineRaw, storing at most n characters: 0 also when n characters
    // were read without reaching an end.
    int ReadFieldBuf(std::string& out, size_t n);
    int ReadLineBuf(std::string& out, size_t n);
    // Stores the start positions of up to n lines (at most 100): from the start of the file the
    // position after every LF, or from the end the starts of the last lines, newest first.
    // Returns the number of positions stored.
    int IndexLines(int n, bool fromEnd);
    // Reads the line at index slot k as ReadLineBuf; 3 when the slot is empty or unreachable.
    int ReadIndexedLine(std::string& out, size_t length, int k);
    int64_t GetLineStart(int k) const {
        return k >= 0 && k < MaxLineStarts ? m_lineStarts[static_cast<size_t>(k)] : -1;
    }
    // Number of LF characters in the file; 0 when it cannot be opened.
    static int CountLines(const std::string& path);

    // True when no character is left to read.
    bool IsAtEnd();
    // Lines ended so far (LF characters consumed), for reporting where a record was.
    int GetLineNumber() const { return m_lines; }

private:
    static constexpr int MaxLineStarts = 100;
    int GetChar();

    std::string m_path;
    std::string m_mode;
    std::FILE* m_stream = nullptr;
    std::string m_separators = "\t";
    char m_comment = '#';
    int m_lines = 0;
    std::array<int64_t, MaxLineStarts> m_lineStarts;
};

} // namespace kestrix
