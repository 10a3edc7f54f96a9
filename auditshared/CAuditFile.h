#pragma once
// An audit file as the reads it holds, in file order. Reads end at a line beginning with "DXE"
// (kept), at a blank line after content, or at the end of the file. A piece of the file that
// holds no line of an audit block (auditshared/AuditBlocks.h), such as a collecting tool's
// trailer, is no read: it is not counted, and the reads after it keep their position in the
// file as their index.
#include "auditshared/CAuditRead.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace auditshared {
class AuditTextArena;
}

class CAuditFile {
public:
    CAuditFile() = default;
    virtual ~CAuditFile();
    CAuditFile(const CAuditFile&) = delete;
    CAuditFile& operator=(const CAuditFile&) = delete;

    // Number of reads in the file, -1 when it cannot be opened or the audit file rule refuses it
    // (auditshared/AuditFileCheck.h: plain text files only).
    static int CountReads(const std::string& path);
    // Clears, then reads the file: the number of reads (also the count), 0 when the file holds
    // no read, -1 when it cannot be opened or is refused as CountReads says.
    int Open(const std::string& path);
    // As Open, telling progress the number of reads held as they are read (from the calling
    // thread); when progress returns false the reading stops, the file is cleared and -1 is
    // returned.
    int Open(const std::string& path, const std::function<bool(int reads)>& progress);
    // How Open shares the parsing of a large file out among threads: at most `threads` of them
    // (the calling one included, 64 at most), each with at least minBytes of the file. The reads
    // are the same however they are shared out.
    struct Sharing {
        size_t threads;
        size_t minBytes;
    };
    // The processors' count, up to eight, with 8 MiB each at least.
    static Sharing DefaultSharing();
    int Open(const std::string& path, const std::function<bool(int reads)>& progress, const Sharing& sharing);
    // Told of each read as soon as it is parsed, on the thread that parses its share of the file
    // (several shares are parsed at once), while the read is still in that thread's cache. The
    // file's reads are the reads of share 0 in their order, then those of share 1, and so on. A
    // read's index, name and arena are set once every share is done: use its lines and values.
    // An exception thrown by the hook ends the reading and leaves Open.
    class ReadHook {
    public:
        virtual ~ReadHook() = default;
        // On the calling thread, before any read: the number of shares.
        virtual void BeginShares(size_t shares) = 0;
        // Read n (from 0) of a share.
        virtual void OnRead(size_t share, size_t n, const CAuditRead& read) = 0;
    };
    // As Open, telling hook (when not null) of each read as it is parsed.
    int Open(const std::string& path, const std::function<bool(int reads)>& progress, const Sharing& sharing,
             ReadHook* hook);
    // Reads the file one read at a time, without holding it: visit receives each read that Open
    // would hold (with the same index) and whether it is the file's last one, and returns false
    // to stop. At most two reads are in memory at once. The number of reads visited, or -1 as
    // for Open.
    static int ReadEach(const std::string& path,
                        const std::function<bool(CAuditRead& read, bool last)>& visit);
    // Deletes every read; count 0.
    void Clear();

    int GetCount() const { return static_cast<int>(m_reads.size()); }
    const std::string& GetPath() const { return m_path; }
    // Read i, null when i is negative or not below the count.
    CAuditRead* GetRead(int i);
    const CAuditRead* GetRead(int i) const;

    // Accessors by read index; false, null or -1 past the end (a negative index included).
    bool GetField(int i, std::string& out, std::string_view id, int field, int occurrence) const;
    CAuditLine* FindLine(int i, std::string_view id, int occurrence);
    CAuditLine* GetLine(int i, int j);
    int GetLineCount(int i) const;

private:
    // Parses the opened file on up to `threads` threads (one: on the calling thread alone), each
    // taking a share of it that begins where a read ends; the reads as Open gives them.
    int ParseShared(auditshared::AuditTextFile& file, size_t threads,
                    const std::shared_ptr<const std::string>& name,
                    const std::function<bool(int reads)>& progress, ReadHook* hook);

    // The reads live in the file's arena, beside their lines.
    std::vector<CAuditRead*> m_reads;
    std::shared_ptr<auditshared::AuditTextArena> m_arena;
    std::string m_path;
};
