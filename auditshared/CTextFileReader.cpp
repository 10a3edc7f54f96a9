#include "auditshared/CTextFileReader.h"

#include <cstring>
#include <sys/stat.h>

namespace {
constexpr size_t kBufferSize = 1 << 16;
}

CTextFileReader::CTextFileReader() {
    Reset();
}

CTextFileReader::CTextFileReader(const std::string& path, const char* mode) {
    Reset();
    m_path = path;
    if (mode != nullptr) {
        std::strncpy(m_mode, mode, sizeof m_mode - 1);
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
    Close();
    m_stream = std::fopen(m_path.c_str(), useMode);
    if (m_stream == nullptr)
        return 1;
    struct stat st {};
    if (::fstat(::fileno(m_stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder opens on Linux but is no file to read.
        std::fclose(m_stream);
        m_stream = nullptr;
        return 1;
    }
    m_textMode = std::strchr(useMode, 'b') == nullptr;
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    m_pos = m_end = 0;
    m_eof = false;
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
    m_pos = m_end = 0;
    m_eof = true;
}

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

int CTextFileReader::ReadLine(std::string& out) {
    out.clear();
    while (Fill()) {
        const char* start = m_buffer.get() + m_pos;
        const size_t avail = m_end - m_pos;
        const void* lf = std::memchr(start, '\n', avail);
        if (lf != nullptr) {
            const size_t len = static_cast<const char*>(lf) - start;
            out.append(start, len);
            m_pos += len + 1;
            DropCrBeforeLf(out);
            return kLineEnd;
        }
        out.append(start, avail);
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
        m_pos += len + 1;
        if (m_textMode && len > 0 && start[len - 1] == '\r')
            --len;
        out = std::string_view(start, len);
        return kLineEnd;
    }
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
        out.append(start, i);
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
