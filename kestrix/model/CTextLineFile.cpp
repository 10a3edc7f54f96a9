/*
 * Reads text one character at a time from a C stream and tells with each piece what ended it. The
 * field and line readers share GetChar, which counts the LF characters, so the line number follows
 * whichever of them is used. IndexLines and IsAtEnd read the stream directly and leave that count
 * alone. Without an open stream GetChar gives EOF. IndexLines moves the read position and has to
 * fill the slots before ReadIndexedLine can seek to them.
 */
#include "kestrix/model/CTextLineFile.h"

#include "platform/core/StringUtil.h"
#include "platform/core/TextFile.h"

#include <algorithm>

namespace kestrix {

CTextLineFile::CTextLineFile() {
    // -1 marks an empty slot, since 0 is a valid start position.
    m_lineStarts.fill(-1);
}

CTextLineFile::CTextLineFile(std::string path, std::string_view mode) : m_path(std::move(path)) {
    m_mode = std::string(mode.substr(0, 11));
    m_lineStarts.fill(-1);
}

CTextLineFile::~CTextLineFile() {
    Close();
}

int CTextLineFile::OpenFile(const char* mode) {
    if (m_path.empty())
        return 1;
    Close();
    // Line ends are the reader's own business on this platform, so the stream is binary.
    const std::string_view wanted = mode ? std::string_view(mode) : std::string_view(m_mode);
    std::string binaryMode;
    // Both letters are dropped before one 'b' is added: "rt" becomes "rb", "r+t" becomes "r+b",
    // and an empty mode "rb".
    for (char c : wanted)
        if (c != 't' && c != 'b')
            binaryMode += c;
    if (binaryMode.empty())
        binaryMode += 'r';
    binaryMode += 'b';
    m_stream = std::fopen(m_path.c_str(), binaryMode.c_str());
    m_lines = 0;
    return m_stream ? 0 : 1;
}

int CTextLineFile::Open(std::string path, const char* mode) {
    m_path = std::move(path);
    return OpenFile(mode);
}

void CTextLineFile::Close() {
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
}

bool CTextLineFile::IsSeparator(int c) const {
    // EOF is ruled out before the cast, which would turn it into the character 0xFF and could
    // match a separator of that value.
    return c != EOF && m_separators.find(static_cast<char>(c)) != std::string::npos;
}

int CTextLineFile::GetChar() {
    if (!m_stream)
        return EOF;
    const int c = platform::GetTextChar(m_stream);
    if (c == '\n')
        ++m_lines;
    return c;
}

int CTextLineFile::ReadField(std::string& out) {
    out.clear();
    for (;;) {
        const int c = GetChar();
        if (c == EOF)
            return EndByFile;
        if (c == '\n')
            return EndByLine;
        if (IsSeparator(c))
            return EndBySeparator;
        out += static_cast<char>(c);
    }
}

int CTextLineFile::ReadLineRaw(std::string& out) {
    out.clear();
    for (;;) {
        const int c = GetChar();
        if (c == EOF)
            return EndByFile;
        if (c == '\n')
            return EndByLine;
        out += static_cast<char>(c);
    }
}

int CTextLineFile::SkipLine() {
    int dropped = 0;
    for (;;) {
        const int c = GetChar();
        if (c == EOF || c == '\n')
            return dropped;
        ++dropped;
    }
}

int CTextLineFile::ReadNonEmpty(std::string& out) {
    for (;;) {
        const int code = ReadField(out);
        out = std::string(platform::Trim(out));
        // An empty field is passed over only when a separator ended it, so a blank line still
        // returns, with an empty text and 1.
        if (!out.empty() || code != EndBySeparator)
            return code;
    }
}

int CTextLineFile::IsCommentField(std::string_view field) const {
    for (char c : field) {
        if (IsSeparator(static_cast<unsigned char>(c)) || c == '\n' || c == '\xff')
            continue;
        return c == m_comment ? 1 : 0;
    }
    return 0;
}

int CTextLineFile::IsComment(std::string_view text) const {
    for (char c : text) {
        if (IsSeparator(static_cast<unsigned char>(c)) || c == '\n')
            continue;
        return c == m_comment ? 1 : 0;
    }
    return 1;
}

int CTextLineFile::ReadFieldBuf(std::string& out, size_t n) {
    out.clear();
    // The loop stops at n without looking further. With n = 3 and "abc", TAB, the result is "abc"
    // with 0 and the TAB is the next character read.
    while (out.size() < n) {
        const int c = GetChar();
        if (c == EOF)
            return EndByFile;
        if (c == '\n')
            return EndByLine;
        if (IsSeparator(c))
            return EndBySeparator;
        out += static_cast<char>(c);
    }
    return EndBySeparator;
}

int CTextLineFile::ReadLineBuf(std::string& out, size_t n) {
    out.clear();
    while (out.size() < n) {
        const int c = GetChar();
        if (c == EOF)
            return EndByFile;
        if (c == '\n')
            return EndByLine;
        out += static_cast<char>(c);
    }
    return 0;
}

int CTextLineFile::IndexLines(int n, bool fromEnd) {
    m_lineStarts.fill(-1);
    if (!m_stream)
        return 0;
    n = std::min(n, MaxLineStarts);
    int stored = 0;
    if (!fromEnd) {
        std::rewind(m_stream);
        while (stored < n) {
            const int c = std::getc(m_stream);
            if (c == EOF)
                break;
            // "a", LF, "b", LF gives 2 and 4: the first line's start at 0 is not stored, and the
            // last entry can be the end of the file.
            if (c == '\n')
                m_lineStarts[static_cast<size_t>(stored++)] = std::ftell(m_stream);
        }
        return stored;
    }
    if (std::fseek(m_stream, 0, SEEK_END) != 0)
        return 0;
    long position = std::ftell(m_stream);
    while (stored < n) {
        long passed = 0;
        for (;;) {
            if (position == 0) {
                if (passed >= 2)
                    m_lineStarts[static_cast<size_t>(stored++)] = 0;
                return stored;
            }
            // Reading the byte moves the stream forward again, so the way back is kept in
            // position.
            std::fseek(m_stream, position - 1, SEEK_SET);
            const int c = std::getc(m_stream);
            --position;
            if (c == '\n')
                break;
            ++passed;
        }
        // position is now that of the LF, and the line starts one byte later. Empty lines and the
        // LF ending the file take no slot: "ab", LF, "cd", LF stores 3, then 0.
        if (passed >= 1)
            m_lineStarts[static_cast<size_t>(stored++)] = position + 1;
    }
    return stored;
}

int CTextLineFile::ReadIndexedLine(std::string& out, size_t length, int k) {
    out.clear();
    const int64_t start = GetLineStart(k);
    if (start < 0 || !m_stream || std::fseek(m_stream, static_cast<long>(start), SEEK_SET) != 0)
        return 3;
    return ReadLineBuf(out, length);
}

bool CTextLineFile::IsAtEnd() {
    if (!m_stream)
        return true;
    // Bypassing GetChar keeps an LF that is put back from being counted twice.
    const int c = std::getc(m_stream);
    if (c == EOF)
        return true;
    std::ungetc(c, m_stream);
    return false;
}

int CTextLineFile::CountLines(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    int lines = 0;
    // A last line without LF adds nothing: "a", LF, "b" gives 1.
    for (int c = std::getc(f); c != EOF; c = std::getc(f))
        if (c == '\n')
            ++lines;
    std::fclose(f);
    return lines;
}

} // namespace kestrix
