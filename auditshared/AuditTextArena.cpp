/*
 * Pieces are cut from the current block by moving m_next towards m_end; one that does not fit
 * starts a new block, and the rest of the old one stays unused. m_blocks owns the blocks until the
 * destructor frees them or Adopt moves them to another arena.
 */
#include "auditshared/AuditTextArena.h"

#include "auditshared/AuditFileMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace auditshared {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargestBlock = size_t{64} << 20;
} // namespace

// The floor of 64 keeps the size from being 0, which the doubling in AddBlock could never raise.
AuditTextArena::AuditTextArena(size_t firstBlock) : m_nextSize(firstBlock < 64 ? 64 : firstBlock) {}

AuditTextArena::~AuditTextArena() {
    for (void* block : m_blocks)
        std::free(block);
}

void AuditTextArena::AddBlock(size_t atLeast) {
    size_t size = m_nextSize;
    while (size < atLeast)
        size *= 2;
    m_next = NewBlock(size);
    m_end = m_next + size;
    if (m_nextSize < kLargestBlock)
        m_nextSize *= 2;
}

void AuditTextArena::ExpectPieces(size_t bytes) {
    if (m_next == nullptr && bytes > m_nextSize)
        m_nextSize = std::min(bytes, kLargestBlock);
}

char* AuditTextArena::AllocateBlock(size_t size) {
    return NewBlock(size);
}

void ReleasePages(const char* from, const char* to) {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounded inwards, so that pages shared with bytes outside the range are kept: with 4096-byte
    // pages, 5000 to 13000 releases 8192 to 12288.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(from) + page - 1) / page * page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(to) / page * page;
    if (begin < end)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void AuditTextArena::ReleaseRest() {
    if (m_next != nullptr)
        ReleasePages(m_next, m_end);
}

void AuditTextArena::KeepMap(std::unique_ptr<AuditFileMap> map) {
    m_maps.push_back(std::move(map));
}

void AuditTextArena::Adopt(AuditTextArena& other) {
    for (auto& map : other.m_maps)
        m_maps.push_back(std::move(map));
    other.m_maps.clear();
    m_blocks.insert(m_blocks.end(), other.m_blocks.begin(), other.m_blocks.end());
    other.m_blocks.clear();
    // Without this the other arena would go on cutting pieces from a block it no longer owns.
    other.m_next = other.m_end = nullptr;
}

char* AuditTextArena::NewBlock(size_t& size) {
    // Room in the list is made first, so that push_back cannot throw and leak the new block.
    m_blocks.reserve(m_blocks.size() + 1);
    void* block = nullptr;
    if (size >= kHugePage) {
        // Large blocks are filled from start to end: huge pages spare most of the page faults.
        size = (size + kHugePage - 1) / kHugePage * kHugePage;
        // aligned_alloc wants a multiple of the alignment, hence the rounding: 3 MiB becomes 4
        // MiB.
        block = std::aligned_alloc(kHugePage, size);
        if (block != nullptr)
            ::madvise(block, size, MADV_HUGEPAGE);
    } else {
        block = std::malloc(size);
    }
    if (block == nullptr)
        throw std::bad_alloc();
    m_blocks.push_back(block);
    return static_cast<char*>(block);
}

char* AuditTextArena::Allocate(size_t size, size_t align) {
    auto aligned = [&] {
        const auto address = reinterpret_cast<uintptr_t>(m_next);
        return m_next + ((align - address % align) % align);
    };
    // Alignment may step past m_end; testing that first keeps the subtraction from going negative
    // and turning into a huge size_t.
    if (m_next == nullptr || aligned() > m_end || size > static_cast<size_t>(m_end - aligned()))
        AddBlock(size + align);
    char* piece = aligned();
    m_next = piece + size;
    return piece;
}

} // namespace auditshared
