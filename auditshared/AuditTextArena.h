#pragma once
// Memory for the texts and line tables of audit reads: pieces are handed out one after another
// from large blocks that are all freed together with the arena, so that parsing a file does not
// allocate per line or per read. The reads of one file share its arena.
#include <cstddef>
#include <memory>
#include <vector>

namespace auditshared {

class AuditFileMap;

class AuditTextArena {
public:
    // The first block holds firstBlock bytes; each further one twice the one before, up to a
    // limit (or what one piece needs).
    explicit AuditTextArena(size_t firstBlock = size_t{16} << 10);
    ~AuditTextArena();
    AuditTextArena(const AuditTextArena&) = delete;
    AuditTextArena& operator=(const AuditTextArena&) = delete;

    // size bytes at a multiple of align (a power of two up to 16); never null.
    char* Allocate(size_t size, size_t align = 1);
    // Before the first piece: the first block takes at least bytes (the size expected of the
    // pieces, so that a large file starts with a large block).
    void ExpectPieces(size_t bytes);
    // A block of at least size bytes of its own, beside the pieces (for a text read in place).
    char* AllocateBlock(size_t size);
    // Gives back to the system the whole pages of the current block that no piece has taken
    // (once no more pieces are wanted; a later piece may still be handed out there).
    void ReleaseRest();
    // Keeps a mapped file for the arena's life (pieces may view its text).
    void KeepMap(std::unique_ptr<AuditFileMap> map);
    // Takes over the other arena's blocks and mapped files, with every piece handed out from them; the other
    // arena is left empty.
    void Adopt(AuditTextArena& other);

private:
    void AddBlock(size_t atLeast);
    // Allocates a block of at least size bytes and keeps it; size receives its real size.
    char* NewBlock(size_t& size);

    std::vector<void*> m_blocks;
    std::vector<std::unique_ptr<AuditFileMap>> m_maps;
    char* m_next = nullptr;
    char* m_end = nullptr;
    size_t m_nextSize;
};

// Gives back to the system the whole pages from `from` up to `to`, which are read as zeros (or
// taken again) when next touched.
void ReleasePages(const char* from, const char* to);

} // namespace auditshared
