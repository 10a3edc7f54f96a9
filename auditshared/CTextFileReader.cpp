/*
 * Hands out a file's bytes as lines, delimited fields or skipped lines through one buffer that
 * Fill refills. An open must succeed before anything can be read; until then, and after Close,
 * reads report the end of file. The read methods share one position, so they can be mixed on the
 * same file, each going on where the last one stopped. The bytes are read raw, and the CR of a CR
 * LF is dropped here when the mode has no 'b'.
 */
#include "auditshared/CTextFileReader.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kBufferSize = 1 << 16;
}

CTextFileReader::CTextFileReader() {
    Reset();
}

CTextFileReader::CTextFileReader(const std::string& path, const char* mode) {
    // Reset comes first because it empties the path and the mode that are stored next.
    Reset();
    m_path = path;
    if (mode != nullptr) {
        std::strncpy(m_mode, mode, sizeof m_mode - 1);
        // strncpy writes no terminator when the mode fills the space, so one is set here; at most
        // 11 characters are kept.
        m_mode[sizeof m_mode - 1] = '\0';
    }
}

CTextFileReader::~CTextFileReader() {
    Close();
}

void CTextFileReader::Reset() {
    m_path.clear();
    m_mode[0] = '\0';
    m_delimiters = "\t";
}

int CTextFileReader::Open(const char* mode) {
    if (m_path.empty())
        return 1;
    const char* useMode = mode != nullptr ? mode : m_mode;
    if (useMode[0] == '\0')
        useMode = "r";
    // Closing first means that an open failing further down leaves the reader closed, not still
    // reading the earlier file.
    Close();
    // Plain files only: a folder is no file to read, and a pipe or device could keep a read
    // waiting for ever or never end. The open itself must not wait either (a pipe without a
    // writer), so it is made without blocking and checked before the stream takes it.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 1;
    struct stat st {};
    // Setting the flags to 0 takes O_NONBLOCK off again once the file is known to be a plain one.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return 1;
    }
    // From here on the stream owns the descriptor, and fclose closes both; only a failed fdopen
    // leaves it to be closed by hand.
    m_stream = ::fdopen(fd, useMode);
    if (m_stream == nullptr) {
        ::close(fd);
        return 1;
    }
    m_textMode = std::strchr(useMode, 'b') == nullptr;
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    m_pos = m_end = 0;
    m_eof = false;
    m_linesCut = false;
    return 0;
}

int CTextFileReader::OpenFile(const std::string& path, const char* mode) {
    m_path = path;
    return Open(mode);
}

void CTextFileReader::Close() {
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    // Dropping the buffered bytes matters as much as the flag, since Fill would otherwise still
    // offer them.
    m_pos = m_end = 0;
    m_eof = true;
}

// True means at least one unread byte is buffered. It refills only when every byte is consumed and
// then overwrites the buffer, which is what ends the life of a view from ReadLineView.
bool CTextFileReader::Fill() {
    if (m_pos < m_end)
        return true;
    if (m_stream == nullptr || m_eof)
        return false;
    const size_t n = std::fread(m_buffer.get(), 1, kBufferSize, m_stream);
    m_pos = 0;
    m_end = n;
    if (n == 0) {
        m_eof = true;
        return false;
    }
    return true;
}

void CTextFileReader::DropCrBeforeLf(std::string& out) const {
    if (m_textMode && !out.empty() && out.back() == '\r')
        out.pop_back();
}

void CTextFileReader::AppendBounded(std::string& out, const char* start, size_t length) {
    // Room is 0 at the limit, so the subtraction cannot wrap. With 10 bytes of room and a piece of
    // 500, 10 are added and the cut is recorded, while the caller still moves past all 500.
    const size_t room = out.size() < kMaxLineLength ? kMaxLineLength - out.size() : 0;
    if (length > room) {
        m_linesCut = true;
        length = room;
    }
    out.append(start, length);
}

int CTextFileReader::ReadLine(std::string& out) {
    out.clear();
    while (Fill()) {
        const char* start = m_buffer.get() + m_pos;
        const size_t avail = m_end - m_pos;
        const void* lf = std::memchr(start, '\n', avail);
        if (lf != nullptr) {
            const size_t len = static_cast<const char*>(lf) - start;
            AppendBounded(out, start, len);
            m_pos += len + 1;
            // Checked on the joined text, so a CR that ended one buffer is found when its LF
            // starts the next.
            DropCrBeforeLf(out);
            return kLineEnd;
        }
        AppendBounded(out, start, avail);
        m_pos = m_end;
    }
    return kFileEnd;
}

int CTextFileReader::ReadLineView(std::string_view& out, std::string& spill) {
    if (!Fill()) {
        out = {};
        return kFileEnd;
    }
    const char* start = m_buffer.get() + m_pos;
    const size_t avail = m_end - m_pos;
    const void* lf = std::memchr(start, '\n', avail);
    if (lf != nullptr) {
        size_t len = static_cast<const char*>(lf) - start;
        // The position moves by the length with the CR still counted: for "DXE", CR, LF it
        // advances 5 bytes, while the view holds 3.
        m_pos += len + 1;
        if (m_textMode && len > 0 && start[len - 1] == '\r')
            --len;
        out = std::string_view(start, len);
        return kLineEnd;
    }
    // The position has not moved yet, so ReadLine takes the line from its start. This also serves
    // a last line without an LF.
    const int result = ReadLine(spill);
    out = spill;
    return result;
}

int CTextFileReader::ReadField(std::string& out) {
    out.clear();
    const bool singleDelimiter = m_delimiters.size() == 1;
    while (Fill()) {
        const char* start = m_buffer.get() + m_pos;
        const size_t avail = m_end - m_pos;
        size_t i = 0;
        for (; i < avail; ++i) {
            const char c = start[i];
            if (c == '\n')
                break;
            if (singleDelimiter ? c == m_delimiters[0] : m_delimiters.find(c) != std::string::npos)
                break;
        }
        AppendBounded(out, start, i);
        m_pos += i;
        if (i < avail) {
            const char c = start[i];
            ++m_pos;
            if (c == '\n') {
                DropCrBeforeLf(out);
                return kLineEnd;
            }
            return kFieldEnd;
        }
    }
    return kFileEnd;
}

long long CTextFileReader::SkipLine() {
    long long skipped = 0;
    char last = '\0';
    while (Fill()) {
        const char* start = m_buffer.get() + m_pos;
        const size_t avail = m_end - m_pos;
        const void* lf = std::memchr(start, '\n', avail);
        if (lf != nullptr) {
            const size_t len = static_cast<const char*>(lf) - start;
            skipped += static_cast<long long>(len);
            // When the LF is the first byte of a buffer, last keeps the final byte of the previous
            // one, so a CR split from its LF is still seen.
            if (len > 0)
                last = start[len - 1];
            m_pos += len + 1;
            // In text mode the CR of a CR LF is no byte of the line.
            if (m_textMode && last == '\r')
                --skipped;
            return skipped;
        }
        skipped += static_cast<long long>(avail);
        last = start[avail - 1];
        m_pos = m_end;
    }
    return skipped;
}
