#pragma once
// A whole audit file's lines, for reads that keep their lines where they are. Lines come out as
// CTextFileReader gives them (a CR before the LF dropped, a line cut at kMaxLineLength), but in
// place: a plain file is mapped (AuditFileMap, kept by the arena) and its lines are views of the
// mapped text, each followed by its LF or CR LF; a line cut at the limit, and the text past the
// mapped size (the last line without an LF, what a growing file adds) are read into blocks of
// the arena instead, where every line handed out is moved down over the line ends already
// dropped and followed by an LF. A file that cannot be mapped is read that way whole. So the
// text of the lines takes the file's size at most, and is mostly not copied at all.
#include "auditshared/CTextFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace auditshared {

class AuditFileMap;
class AuditTextArena;

class AuditTextFile {
public:
    explicit AuditTextFile(AuditTextArena& arena) : m_arena(arena) {}
    // A share of an opened file: the lines of its bytes from `from` up to `to` (to the file's end
    // when to is kToEnd). A mapped file's share views them (text is not used); otherwise they are
    // read through the file's descriptor, their text placed from `text` on; text + (to - from)
    // must be free to write (text + one more byte when to is kToEnd). Further blocks, if the
    // share's text needs them, come from arena. Shares of one file read at once on different
    // threads.
    static constexpr size_t kToEnd = ~size_t{0};
    AuditTextFile(AuditTextArena& arena, const AuditTextFile& file, size_t from, size_t to, char* text);
    ~AuditTextFile();
    AuditTextFile(const AuditTextFile&) = delete;
    AuditTextFile& operator=(const AuditTextFile&) = delete;

    // Opens a plain file for reading, as CTextFileReader does; false when it cannot be opened.
    bool Open(const std::string& path);
    // The file's size when it was opened.
    size_t GetOpenedSize() const { return m_openedSize; }
    // After Open: whether the file is mapped (its shares need no block).
    bool IsMapped() const { return m_map != nullptr; }
    // After Open of a mapped file: its text as mapped (the opened size).
    std::string_view GetMappedText() const { return {m_map, m_map != nullptr ? m_openedSize : 0}; }
    // After Open of a file not mapped: the first block, and how many bytes of it are free for the
    // file's text.
    char* GetBlock() const { return m_block; }
    size_t GetBlockRoom() const { return static_cast<size_t>(m_limit - m_block); }
    // After a share's last line: gives back to the system the whole pages of its room that its
    // text, shorter than the share's bytes by the line ends dropped, did not take.
    void ReleaseRoom();
    // Of a mapped file: lets go of the pages behind the lines handed out, a few megabytes at a
    // time (AuditFileMap::LetGo), so that reading a large file through does not hold all of it.
    // The lines handed out stay as they are (their pages are read again when touched). At the end
    // of the mapped text, every page behind is let go.
    void LetGoBehind() {
        if (m_mapped && static_cast<size_t>(m_scan - m_letGoFrom) >= kLetGoStep)
            LetGoTo(m_scan);
    }
    // Copies up to size bytes of the file from offset on into buffer (the reading position
    // stays); the number copied.
    size_t Peek(size_t offset, char* buffer, size_t size) const;
    // The next line, as CTextFileReader::ReadLineView in text mode: kLineEnd, or kFileEnd with
    // what came before the end of the file. The line lives in the arena, followed by an LF, and
    // stays there for the arena's life.
    int ReadLine(std::string_view& line) {
        if (m_mapped) {
            if (const char* lf = NextMappedLf())
                return View(lf, line);
        } else if (m_scan != m_end) {
            if (const char* lf = FindLf(m_scan, m_end))
                return Take(lf, 1, kLineEnd, line);
        }
        return ReadLineAcross(line);
    }

    // Hands the next lines, as ReadLine gives them, to take(line, result) until it returns false
    // or has been given the file's last one (kFileEnd). The mapped text's lines are found here
    // one after another, the search's place held at hand rather than in the object.
    template <class Take> void ReadLines(Take&& take) {
        std::string_view line;
        if (m_mapped) {
            const char* base = m_maskBase;
            uint64_t mask = m_lfMask;
            const char* scan = m_scan;
            for (;;) {
                while (mask == 0) {
                    base = base != nullptr ? base + kChunk : ChunkOf(scan);
                    if (base >= m_end)
                        break;
                    mask = LfMask(base);
                    if (base < scan)
                        mask &= ~uint64_t{0} << (scan - base);
                    if (static_cast<size_t>(m_end - base) < kChunk)
                        mask &= (uint64_t{1} << (m_end - base)) - 1;
                }
                if (mask == 0)
                    break; // the end of the mapped text: ReadLine reads on
                const char* lf = base + __builtin_ctzll(mask);
                mask &= mask - 1;
                m_scan = const_cast<char*>(scan);
                View(lf, line);
                scan = m_scan;
                if (!take(line, kLineEnd)) {
                    m_maskBase = base;
                    m_lfMask = mask;
                    return;
                }
            }
            m_maskBase = base;
            m_lfMask = mask;
            m_scan = const_cast<char*>(scan);
        }
        for (;;) {
            const int result = ReadLine(line);
            if (!take(line, result) || result == kFileEnd)
                return;
        }
    }

    // The first LF from p up to end, null when there is none.
    static const char* FindLf(const char* p, const char* end) {
#if defined(__SSE2__)
        // Lines are short: a search 16 bytes at a time, without a call, finds their ends sooner.
        const __m128i lf = _mm_set1_epi8('\n');
        for (; end - p >= 16; p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf));
            if (found != 0)
                return p + __builtin_ctz(static_cast<unsigned>(found));
        }
#endif
        return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    }

private:
    // The mapped text is looked at 64 bytes at a time, on 64-byte boundaries (never across a
    // page's end, so never past the mapping: see AuditFileMap), each time taking a mask of where
    // its LFs are; a line's end is then the lowest bit left of the mask.
    static constexpr size_t kChunk = 64;
    // The LFs of the chunk at base, one bit each.
    static uint64_t LfMask(const char* base) {
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8('\n');
        auto mask16 = [&](int k) {
            const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(base + 16 * k));
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))));
        };
        return mask16(0) | mask16(1) << 16 | mask16(2) << 32 | mask16(3) << 48;
#else
        uint64_t mask = 0;
        for (size_t i = 0; i < kChunk; ++i)
            mask |= static_cast<uint64_t>(base[i] == '\n') << i;
        return mask;
#endif
    }
    // The chunk that holds p.
    static const char* ChunkOf(const char* p) {
        return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) &
                                             ~static_cast<uintptr_t>(kChunk - 1));
    }
    // The first LF of the mapped text from m_scan up to m_end, null when there is none.
    const char* NextMappedLf() {
        for (;;) {
            if (m_lfMask != 0) {
                const char* lf = m_maskBase + __builtin_ctzll(m_lfMask);
                m_lfMask &= m_lfMask - 1;
                return lf;
            }
            const char* base = m_maskBase != nullptr ? m_maskBase + kChunk : ChunkOf(m_scan);
            if (base >= m_end)
                return nullptr;
            uint64_t mask = LfMask(base);
            if (base < m_scan)
                mask &= ~uint64_t{0} << (m_scan - base);
            if (static_cast<size_t>(m_end - base) < kChunk)
                mask &= (uint64_t{1} << (m_end - base)) - 1;
            m_maskBase = base;
            m_lfMask = mask;
        }
    }

    static constexpr int kLineEnd = CTextFileReader::kLineEnd;
    static constexpr int kFileEnd = CTextFileReader::kFileEnd;
    static constexpr size_t kMaxLineLength = CTextFileReader::kMaxLineLength;
    static constexpr size_t kLetGoStep = size_t{1} << 20;

    void LetGoTo(const char* to);
    // ReadLine for a line that the text read so far does not hold whole.
    int ReadLineAcross(std::string_view& line);
    // Reads the next piece of the file behind the text not yet handed out; false at its end.
    bool Fill();
    // Hands out the mapped text from m_scan to the LF at lf as a line, where it lies.
    int View(const char* lf, std::string_view& line) {
        size_t length = static_cast<size_t>(lf - m_scan);
        if (length > kMaxLineLength)
            return TakeCut(lf, line);
        if (length > 0 && m_scan[length - 1] == '\r')
            --length;
        line = std::string_view(m_scan, length);
        m_scan = const_cast<char*>(lf) + 1;
        return kLineEnd;
    }
    // View for a line over the length limit: its start, copied into the arena.
    int TakeCut(const char* lf, std::string_view& line);
    // After the mapped text: reads on into a block of the arena, beginning with the text not yet
    // handed out.
    void LeaveMap();
    // Hands out the text from m_scan to end as a line; the next one begins skip bytes after end
    // (1 after an LF, whose CR before it is dropped; 0 at the end of the file).
    int Take(const char* end, size_t skip, int result, std::string_view& line) {
        size_t length = static_cast<size_t>(end - m_scan);
        if (length > kMaxLineLength)
            length = kMaxLineLength;
        if (skip != 0 && length > 0 && m_scan[length - 1] == '\r')
            --length;
        if (m_out != m_scan)
            std::memmove(m_out, m_scan, length);
        m_out[length] = '\n';
        line = std::string_view(m_out, length);
        m_out += length + 1;
        m_scan += (end - m_scan) + static_cast<ptrdiff_t>(skip);
        return result;
    }

    AuditTextArena& m_arena;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_eof = true;
    size_t m_at = 0;                         // the file's offset read next (a share reads at its offsets)
    size_t m_to = kToEnd;                    // where a share's bytes end
    const char* m_map = nullptr;             // the mapped text of the file (of its share's file)
    const AuditFileMap* m_mapFile = nullptr; // its mapping
    const char* m_letGoFrom = nullptr;       // the first mapped byte not let go (LetGoBehind)
    bool m_mapped = false;                   // the lines are views of the mapped text from m_scan to m_end
    const char* m_maskBase = nullptr;        // the chunk of mapped text m_lfMask tells of (null: none yet)
    uint64_t m_lfMask = 0;                   // its LFs from m_scan on, before m_end
    char* m_block = nullptr;                 // the first block
    size_t m_openedSize = 0;
    size_t m_blockSize = 0;
    char* m_out = nullptr;   // where the next line handed out goes
    char* m_scan = nullptr;  // the first byte read that is not handed out
    char* m_end = nullptr;   // the end of what has been read
    char* m_limit = nullptr; // the end of the block, less one byte for an LF
};

} // namespace auditshared
