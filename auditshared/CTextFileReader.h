#pragma once
// Byte-level reader of text files: lines (up to LF) and fields (up to a delimiter). It reads as
// the Windows C runtime's text mode does when the mode has no 'b': a CR directly before an LF
// is dropped, so LF and CR LF files read alike. Every other byte, 0xFF included, is data.
// Lines and fields are returned as they stand (no comment or blank-line handling).
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class CTextFileReader {
public:
    // Results of ReadLine and ReadField.
    static constexpr int kFieldEnd = 0; // a field ended at a delimiter
    static constexpr int kLineEnd = 1;  // the line ended at an LF
    static constexpr int kFileEnd = 2;  // end of file (the text holds what came before it)
    // A line or field keeps at most this many bytes; the rest of it is read and dropped, so that
    // a file without line ends cannot take memory without bound.
    static constexpr size_t kMaxLineLength = size_t{16} << 20;

    CTextFileReader();
    CTextFileReader(const std::string& path, const char* mode);
    ~CTextFileReader(); // closes the stream if it is still open
    CTextFileReader(const CTextFileReader&) = delete;
    CTextFileReader& operator=(const CTextFileReader&) = delete;

    // Path and mode empty, delimiters one TAB.
    void Reset();
    // Opens the stored path with the mode (null: the stored mode). 0 on success, 1 when the path
    // is empty or the file cannot be opened or is not a plain file (a folder, pipe or device).
    int Open(const char* mode = nullptr);
    // Stores the path, then Open(mode).
    int OpenFile(const std::string& path, const char* mode);
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }

    // Reads up to the next LF (consumed, not stored). kLineEnd, or kFileEnd with whatever was
    // read before the end of the file.
    int ReadLine(std::string& out);
    // ReadLine without copying: out views the line in the reader's buffer, or in spill when the
    // line crosses the buffer's end. The view stays valid until the next read or Close.
    int ReadLineView(std::string_view& out, std::string& spill);
    // Reads up to a delimiter (kFieldEnd; kLineEnd when the delimiter is LF), an LF (kLineEnd)
    // or the end of file (kFileEnd). Consecutive delimiters give empty fields.
    int ReadField(std::string& out);
    // Consumes bytes up to and including the next LF or to end of file; returns the number of
    // bytes skipped before the LF.
    long long SkipLine();

    // True when a line or field longer than kMaxLineLength was cut since the open.
    bool LinesCut() const { return m_linesCut; }

    const std::string& GetPath() const { return m_path; }
    const std::string& GetDelimiters() const { return m_delimiters; }

private:
    bool Fill();
    void DropCrBeforeLf(std::string& out) const;
    void AppendBounded(std::string& out, const char* start, size_t length);

    std::string m_path;
    char m_mode[12] = {};
    std::FILE* m_stream = nullptr;
    std::string m_delimiters;
    bool m_textMode = true;
    std::unique_ptr<char[]> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    bool m_eof = false;
    bool m_linesCut = false;
};
