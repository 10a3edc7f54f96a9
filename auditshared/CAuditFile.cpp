#include "auditshared/CAuditFile.h"

#include "auditshared/AuditBlocks.h"
#include "auditshared/AuditConvert.h"
#include "auditshared/AuditFileCheck.h"
#include "auditshared/AuditTextArena.h"
#include "auditshared/AuditTextFile.h"
#include "auditshared/CTextFileReader.h"
#include "platform/core/WorkShares.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The offset just after the first line that begins with "DXE" at or after from (at least 1)
// and ends with an LF; npos when there is none.
size_t AfterReadEnd(std::string_view text, size_t from) {
    for (size_t lf = text.find('\n', from - 1); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
        if (text.compare(lf + 1, 3, "DXE") == 0) {
            const size_t end = text.find('\n', lf + 1);
            return end == std::string_view::npos ? end : end + 1;
        }
    }
    return std::string_view::npos;
}

// A piece of the file is a read when one of its lines is an audit block. (Its first line
// mostly is one; an extended-audit record without '*' follows an "MR5*" line of the same piece.)
bool HoldsAuditBlock(const CAuditRead& read) {
    for (int j = 0; j < read.GetLineCount(); ++j)
        if (auditshared::IsAuditBlockId(read.GetLine(j)->GetId()))
            return true;
    return false;
}

} // namespace

CAuditFile::~CAuditFile() {
    Clear();
}

int CAuditFile::CountReads(const std::string& path) {
    if (auditshared::CheckAuditFile(path) != auditshared::AuditFileState::Readable)
        return -1;
    CTextFileReader reader(path, "r");
    if (reader.Open() != 0)
        return -1;
    // A piece of the file ends like a read; it counts only when one of its lines is an audit
    // block (a collecting tool's trailer is no read).
    int count = 0;
    bool content = false;
    bool withBlock = false;
    std::string spill;
    std::string_view line;
    for (;;) {
        const int result = reader.ReadLineView(line, spill);
        if (line.starts_with("DXE")) {
            if (withBlock || auditshared::StartsWithAuditBlock(line))
                ++count;
            content = withBlock = false;
        } else if (auditshared::TrimAuditSpace(line).empty()) {
            if (content && withBlock)
                ++count;
            content = withBlock = false;
        } else {
            content = true;
            withBlock = withBlock || auditshared::StartsWithAuditBlock(line);
        }
        if (result == CTextFileReader::kFileEnd)
            break;
    }
    if (content && withBlock)
        ++count;
    reader.Close();
    return count;
}

int CAuditFile::Open(const std::string& path) {
    return Open(path, {}, DefaultSharing());
}

int CAuditFile::Open(const std::string& path, const std::function<bool(int reads)>& progress) {
    return Open(path, progress, DefaultSharing());
}

CAuditFile::Sharing CAuditFile::DefaultSharing() {
    return {std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8), size_t{8} << 20};
}

int CAuditFile::Open(const std::string& path, const std::function<bool(int reads)>& progress,
                     const Sharing& sharing) {
    return Open(path, progress, sharing, nullptr);
}

int CAuditFile::Open(const std::string& path, const std::function<bool(int reads)>& progress,
                     const Sharing& sharing, ReadHook* hook) {
    Clear();
    m_path = path;
    if (auditshared::CheckAuditFile(path) != auditshared::AuditFileState::Readable)
        return -1;
    // One pass: the reads follow one another with the same rules that count them, so parsing
    // until a piece comes back empty yields exactly the counted reads. A piece without an audit
    // block (auditshared/AuditBlocks.h) is passed over; every read keeps its position among the
    // pieces as its index, so the reads around such a piece keep their numbers. The reads keep
    // their lines where the file's text lies: mapped, or read once into the arena.
    const auto arena = std::make_shared<auditshared::AuditTextArena>();
    auditshared::AuditTextFile text(*arena);
    if (!text.Open(path))
        return -1;
    m_arena = arena;
    const auto name = std::make_shared<const std::string>(path);
    const size_t size = text.GetOpenedSize();
    // Never more threads than bytes, nor than a machine could use.
    constexpr size_t kMostThreads = 64;
    const size_t threads =
        std::min({sharing.threads, size / std::max<size_t>(sharing.minBytes, 1), kMostThreads});
    return ParseShared(text, std::max<size_t>(threads, 1), name, progress, hook);
}

int CAuditFile::ParseShared(auditshared::AuditTextFile& file, size_t threads,
                            const std::shared_ptr<const std::string>& name,
                            const std::function<bool(int reads)>& progress, ReadHook* hook) {
    // The shares begin just after a line beginning with "DXE": a read ends there, whatever came
    // before it, so each share holds whole reads and parses as it would in one pass. Such a line
    // is looked for a little way after each even split of the file; where none is found, the
    // share before takes the next one's part too. Each share's text goes to the file's block
    // where its bytes would lie, one byte further than the share before (room for an LF after
    // the share's last line). The last share reads on to the file's end, if it has grown.
    // With several threads the file is cut into a few shares for each, which the threads take
    // one after another as they come free, so that a thread slower than the others (a busy
    // processor) holds the whole up less.
    constexpr size_t kLookAhead = size_t{256} << 10;
    constexpr size_t kSharesPerThread = 4;
    constexpr size_t kLeastShare = size_t{1} << 20;
    const size_t opened = file.GetOpenedSize();
    const size_t parts =
        threads > 1 ? std::min(threads * kSharesPerThread, std::max(threads, opened / kLeastShare)) : 1;
    const size_t shared = file.IsMapped() ? opened : std::min(opened, file.GetBlockRoom() - parts);
    std::vector<size_t> starts{0};
    if (parts > 1) {
        // A mapped file is looked at where it lies; another is copied a window at a time.
        const std::string_view mapped = file.GetMappedText();
        const auto window = file.IsMapped() ? nullptr : std::make_unique_for_overwrite<char[]>(kLookAhead);
        for (size_t t = 1; t < parts; ++t) {
            const size_t from = shared * t / parts;
            if (from <= starts.back())
                continue;
            const size_t size = std::min(kLookAhead, shared - (from - 1));
            const std::string_view ahead =
                window ? std::string_view(window.get(), file.Peek(from - 1, window.get(), size))
                       : mapped.substr(from - 1, size);
            const size_t end = AfterReadEnd(ahead, 1);
            if (end != std::string_view::npos)
                starts.push_back(from - 1 + end);
        }
    }

    struct Share {
        auditshared::AuditTextArena memory;
        std::unique_ptr<auditshared::AuditTextFile> ownLines;
        auditshared::AuditTextFile* lines = nullptr;
        std::vector<CAuditRead*> reads;
        int pieces = 0;
        std::atomic<int> held{0};
        std::atomic<bool> done{false};
        std::exception_ptr error;
    };
    std::vector<std::unique_ptr<Share>> shares;
    for (size_t k = 0; k < starts.size(); ++k) {
        auto share = std::make_unique<Share>();
        const bool last = k + 1 == starts.size();
        const size_t to = last ? auditshared::AuditTextFile::kToEnd : starts[k + 1];
        if (starts.size() == 1) {
            share->lines = &file; // one share: the file's own reader reads it through
        } else {
            char* text = file.IsMapped() ? nullptr : file.GetBlock() + starts[k] + k;
            share->ownLines =
                std::make_unique<auditshared::AuditTextFile>(share->memory, file, starts[k], to, text);
            share->lines = share->ownLines.get();
        }
        // The line tables and reads take some 40% of the text.
        share->memory.ExpectPieces(((last ? shared : to) - starts[k]) / 2);
        shares.push_back(std::move(share));
    }

    if (hook)
        hook->BeginShares(shares.size());
    std::atomic<bool> stop{false};
    bool stopped = false; // by progress
    auto held = [&] {
        int count = 0;
        for (const auto& share : shares)
            count += share->held.load(std::memory_order_relaxed);
        return count;
    };
    // Parses share k; the calling thread (caller) tells progress as it goes.
    auto parse = [&](size_t k, bool caller) {
        Share& share = *shares[k];
        auditshared::AuditTextFile& lines = *share.lines;
        CAuditRead* read = nullptr;
        try {
            // The share's reads hold the file's name and arena through a keeper of the share's
            // own, so that the threads do not all count on one shared count; each read takes it
            // while it is still in this thread's cache.
            const auto keeper = std::make_shared<const CAuditRead::Held>(CAuditRead::Held{m_arena, name});
            for (int index = 0; !stop.load(std::memory_order_relaxed); ++index) {
                if (read == nullptr) {
                    if (share.reads.size() == share.reads.capacity())
                        share.reads.reserve(share.reads.size() * 2 + 16);
                    read = new (share.memory.Allocate(sizeof(CAuditRead), alignof(CAuditRead))) CAuditRead();
                }
                if (!read->Parse(lines, share.memory, index))
                    break;
                share.pieces = index + 1;
                if (HoldsAuditBlock(*read)) {
                    if (hook)
                        hook->OnRead(k, share.reads.size(), *read);
                    share.reads.push_back(read);
                    read->m_held = keeper;
                    read = nullptr;
                    share.held.store(static_cast<int>(share.reads.size()), std::memory_order_relaxed);
                }
                // The reads parsed (and told) keep their lines; the pages of text behind them
                // are read again when they are looked at.
                lines.LetGoBehind();
                if (caller && progress && !progress(held())) {
                    stopped = true;
                    stop = true;
                }
            }
        } catch (...) {
            share.error = std::current_exception();
            stop = true;
        }
        if (read != nullptr)
            std::destroy_at(read);
        lines.ReleaseRoom();
        share.memory.ReleaseRest();
        share.done = true;
    };
    // Each thread takes the next share not yet taken until none is left.
    std::atomic<size_t> next{0};
    auto work = [&](bool caller) {
        for (size_t k = next++; k < shares.size() && !stop.load(std::memory_order_relaxed); k = next++)
            parse(k, caller);
    };
    // The helpers begin together once all are started: one that began at once would slow the
    // starting of the others (each start waits for the memory map, which its page faults take).
    std::atomic<bool> go{false};
    std::vector<std::thread> helpers;
    const size_t helperCount = std::min(threads, shares.size()) - 1;
    helpers.reserve(helperCount);
    try {
        while (helpers.size() < helperCount)
            helpers.emplace_back([&] {
                go.wait(false);
                work(false);
            });
    } catch (const std::system_error&) {
        // No more threads: those started (this one at least) parse the rest.
    }
    go = true;
    go.notify_all();
    work(true);
    std::exception_ptr error;
    if (progress) {
        // Progress is told on this thread, also while the others finish.
        auto allDone = [&] {
            return std::all_of(shares.begin(), shares.end(),
                               [](const auto& share) { return share->done.load(); });
        };
        try {
            while (!stop && !allDone()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (!progress(held())) {
                    stopped = true;
                    stop = true;
                }
            }
        } catch (...) {
            error = std::current_exception();
            stop = true;
        }
    }
    for (std::thread& helper : helpers)
        helper.join();
    // Told once more with every read held, so that progress hears of the reading (and may stop
    // it) even when the other threads did all of it before this one looked.
    if (progress && !stop && !error) {
        try {
            if (!progress(held()))
                stopped = true;
        } catch (...) {
            error = std::current_exception();
        }
    }

    auto dropReads = [&] {
        for (const auto& share : shares)
            for (CAuditRead* read : share->reads)
                std::destroy_at(read);
    };
    for (const auto& share : shares)
        if (share->error && !error)
            error = share->error;
    if (!error && !stopped) {
        try {
            for (const auto& share : shares)
                m_arena->Adopt(share->memory);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error || stopped) {
        dropReads();
        Clear();
        if (error)
            std::rethrow_exception(error);
        return -1;
    }
    // Each share counted its pieces from 0; a read's index is its place among all of them. The
    // reads are told theirs on a few threads, some shares each (those of the first share have it).
    std::vector<size_t> firstRead(shares.size() + 1, 0);
    std::vector<int> bases(shares.size() + 1, 0);
    for (size_t k = 0; k < shares.size(); ++k) {
        firstRead[k + 1] = firstRead[k] + shares[k]->reads.size();
        bases[k + 1] = bases[k] + shares[k]->pieces;
    }
    constexpr size_t kReadsPerThread = 20000;
    const size_t placers =
        std::min(platform::WorkShareCount(firstRead.back(), kReadsPerThread, threads), shares.size());
    try {
        m_reads.resize(firstRead.back());
        platform::RunWorkShares(placers, shares.size(), [&](size_t, size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) {
                const std::vector<CAuditRead*>& reads = shares[k]->reads;
                std::copy(reads.begin(), reads.end(), m_reads.begin() + static_cast<ptrdiff_t>(firstRead[k]));
                if (bases[k] == 0)
                    continue;
                // The reads lie far apart in memory another thread has just written: asking for
                // those a little ahead lets their fetches overlap.
                constexpr size_t kAhead = 16;
                for (size_t i = 0; i < reads.size(); ++i) {
                    if (i + kAhead < reads.size())
                        __builtin_prefetch(reads[i + kAhead], 1);
                    reads[i]->m_index += bases[k];
                }
            }
        });
    } catch (...) {
        m_reads.clear();
        dropReads();
        Clear();
        throw;
    }
    return GetCount();
}

int CAuditFile::ReadEach(const std::string& path, const std::function<bool(CAuditRead&, bool)>& visit) {
    if (auditshared::CheckAuditFile(path) != auditshared::AuditFileState::Readable)
        return -1;
    CTextFileReader reader(path, "r");
    if (reader.Open() != 0)
        return -1;
    // The pieces as Open takes them; each read has its own memory, freed when the next but one
    // is parsed. The read after the current one is parsed first, to tell whether it is the last.
    int index = 0;
    int linesRead = 0;
    auto next = [&](CAuditRead& read) {
        while (read.Parse(reader, path, index++, linesRead))
            if (HoldsAuditBlock(read))
                return true;
        return false;
    };
    CAuditRead current;
    CAuditRead ahead;
    int count = 0;
    for (bool more = next(current); more;) {
        more = next(ahead);
        ++count;
        if (!visit(current, !more))
            break;
        std::swap(current, ahead);
    }
    reader.Close();
    return count;
}

void CAuditFile::Clear() {
    // The reads first: they live in the arena.
    for (CAuditRead* read : m_reads)
        std::destroy_at(read);
    m_reads.clear();
    m_reads.shrink_to_fit();
    m_arena.reset();
}

CAuditRead* CAuditFile::GetRead(int i) {
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_reads[static_cast<size_t>(i)];
}

const CAuditRead* CAuditFile::GetRead(int i) const {
    if (i < 0 || i >= GetCount())
        return nullptr;
    return m_reads[static_cast<size_t>(i)];
}

bool CAuditFile::GetField(int i, std::string& out, std::string_view id, int field, int occurrence) const {
    out.clear();
    const CAuditRead* read = GetRead(i);
    return read != nullptr && read->GetField(out, id, field, occurrence);
}

CAuditLine* CAuditFile::FindLine(int i, std::string_view id, int occurrence) {
    CAuditRead* read = GetRead(i);
    return read != nullptr ? read->FindLine(id, occurrence) : nullptr;
}

CAuditLine* CAuditFile::GetLine(int i, int j) {
    CAuditRead* read = GetRead(i);
    return read != nullptr ? read->GetLine(j) : nullptr;
}

int CAuditFile::GetLineCount(int i) const {
    const CAuditRead* read = GetRead(i);
    return read != nullptr ? read->GetLineCount() : -1;
}
