#include "auditshared/AuditTextFile.h"

#include "auditshared/AuditFileMap.h"
#include "auditshared/AuditTextArena.h"
#include "auditshared/CTextFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace auditshared {

namespace {
// The file is read in pieces of this size, each parsed while it is still in the cache. (Inputs
// of a fuzzing build are small: short pieces make them cross the pieces' ends.)
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr size_t kPiece = 4096;
#else
constexpr size_t kPiece = size_t{512} << 10;
#endif
// A block takes at most this much (or what one line needs); larger files continue in further
// blocks.
constexpr size_t kLargestBlock = size_t{1} << 30;
// Room beyond the file's size, to find its end without another block.
constexpr size_t kEndRoom = 4096;
} // namespace

AuditTextFile::AuditTextFile(AuditTextArena& arena, const AuditTextFile& file, size_t from, size_t to,
                             char* text)
    : m_arena(arena), m_fd(file.m_fd), m_eof(file.m_fd < 0), m_at(from), m_to(to), m_out(text), m_scan(text),
      m_end(text) {
    if (file.m_map != nullptr) {
        // The share's mapped bytes; the last share reads on past them if the file has grown.
        const size_t end = std::min(to, file.m_openedSize);
        m_map = file.m_map;
        m_mapFile = file.m_mapFile;
        m_mapped = true;
        m_out = m_scan = const_cast<char*>(m_map + from);
        m_letGoFrom = m_scan;
        m_end = const_cast<char*>(m_map + end);
        m_at = end;
        return;
    }
    // A share that ends in the file's text block ends one byte before the next share's text
    // (room for the LF after its last line); one that reads to the file's end, where the block
    // ends. When its text does not fit, a new block takes it (as for a file that grows).
    m_limit = to == kToEnd ? file.m_limit : text + (to - from);
    m_blockSize = to == kToEnd ? file.m_blockSize : 0;
}

AuditTextFile::~AuditTextFile() {
    if (m_ownsFd)
        ::close(m_fd);
}

void AuditTextFile::ReleaseRoom() {
    if (m_out != nullptr && m_to != kToEnd && !m_mapped && m_limit != nullptr)
        ReleasePages(m_out, m_limit);
}

void AuditTextFile::LetGoTo(const char* to) {
    m_letGoFrom = m_mapFile->LetGo(m_letGoFrom, to);
}

size_t AuditTextFile::Peek(size_t offset, char* buffer, size_t size) const {
    size_t copied = 0;
    while (copied < size) {
        const ssize_t n = ::pread(m_fd, buffer + copied, size - copied, static_cast<off_t>(offset + copied));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        copied += static_cast<size_t>(n);
    }
    return copied;
}

bool AuditTextFile::Open(const std::string& path) {
    // A plain file only, opened without waiting (see CTextFileReader::Open).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_ownsFd = true;
    m_eof = false;
    m_openedSize = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
    if (m_openedSize > 0) {
        auto map = std::make_unique<AuditFileMap>(fd, m_openedSize);
        if (map->GetData() != nullptr) {
            m_map = map->GetData();
            m_mapFile = map.get();
            m_arena.KeepMap(std::move(map));
            m_mapped = true;
            m_out = m_scan = const_cast<char*>(m_map);
            m_letGoFrom = m_scan;
            m_end = m_scan + m_openedSize;
            m_at = m_openedSize;
            return true;
        }
    }
    // One block for the file as large as it is now (up to a bound, since a file may claim a
    // size it does not hold); one that grows while it is read, or that tells no size (as files
    // under /proc), continues in further blocks.
    m_blockSize = std::min(m_openedSize, kLargestBlock) + kEndRoom + 1;
    char* block = m_arena.AllocateBlock(m_blockSize);
    m_block = m_out = m_scan = m_end = block;
    m_limit = block + m_blockSize - 1;
    return true;
}

bool AuditTextFile::Fill() {
    if (m_eof)
        return false;
    if (m_at >= m_to) {
        m_eof = true; // a share's end
        return false;
    }
    // The text not handed out moves down over the line ends dropped, so that the file's text
    // takes no more memory than its lines; when the block is full, to a new block.
    const auto pending = static_cast<size_t>(m_end - m_scan);
    if (m_out != m_scan)
        std::memmove(m_out, m_scan, pending);
    m_scan = m_out;
    m_end = m_out + pending;
    if (m_end == m_limit) {
        m_blockSize = std::max(std::min(m_blockSize * 2, kLargestBlock), pending + kPiece + 1);
        char* block = m_arena.AllocateBlock(m_blockSize);
        std::memcpy(block, m_scan, pending);
        m_out = m_scan = block;
        m_end = block + pending;
        m_limit = block + m_blockSize - 1;
    }
    const size_t room = std::min({static_cast<size_t>(m_limit - m_end), kPiece, m_to - m_at});
    for (;;) {
        // The file's own reader reads on from where it is (a file under /proc may not take
        // offsets); a share, at its offsets.
        const ssize_t n =
            m_ownsFd ? ::read(m_fd, m_end, room) : ::pread(m_fd, m_end, room, static_cast<off_t>(m_at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A read error ends the file, as it ends a stream.
            m_eof = true;
            return false;
        }
        m_end += n;
        m_at += static_cast<size_t>(n);
        return true;
    }
}

int AuditTextFile::TakeCut(const char* lf, std::string_view& line) {
    size_t length = kMaxLineLength;
    if (m_scan[length - 1] == '\r')
        --length;
    char* text = m_arena.Allocate(length + 1);
    std::memcpy(text, m_scan, length);
    text[length] = '\n';
    line = std::string_view(text, length);
    m_scan = const_cast<char*>(lf) + 1;
    return kLineEnd;
}

void AuditTextFile::LeaveMap() {
    LetGoTo(m_scan);
    m_mapped = false;
    // Of a line longer than the limit only its start is kept (see ReadLineAcross).
    const size_t pending = std::min(static_cast<size_t>(m_end - m_scan), kMaxLineLength);
    if (m_at >= m_to) {
        m_eof = true; // a share's end
        if (pending == 0) {
            m_out = m_scan = m_end = m_limit = nullptr;
            return;
        }
    }
    m_blockSize = pending + (m_eof ? 0 : kPiece + kEndRoom) + 1;
    char* block = m_arena.AllocateBlock(m_blockSize);
    std::memcpy(block, m_scan, pending);
    m_out = m_scan = block;
    m_end = block + pending;
    m_limit = block + m_blockSize - 1;
    // The file's own reader reads on from the mapped size.
    if (m_ownsFd && ::lseek(m_fd, static_cast<off_t>(m_at), SEEK_SET) < 0)
        m_eof = true;
}

int AuditTextFile::ReadLineAcross(std::string_view& line) {
    if (m_mapped)
        LeaveMap();
    if (m_out == nullptr) {
        line = {};
        return kFileEnd;
    }
    size_t searched = 0; // bytes after m_scan known to hold no LF
    for (;;) {
        const char* from = m_scan + searched;
        const char* lf = FindLf(from, m_end);
        if (lf != nullptr)
            return Take(lf, 1, kLineEnd, line);
        searched = static_cast<size_t>(m_end - m_scan);
        if (searched > kMaxLineLength) {
            // Only the start of an overlong line is kept; the rest of it is read and dropped.
            m_end = m_scan + kMaxLineLength;
            searched = kMaxLineLength;
        }
        if (!Fill()) {
            if (m_scan == m_end) {
                line = {};
                return kFileEnd;
            }
            return Take(m_end, 0, kFileEnd, line);
        }
    }
}

} // namespace auditshared
