#include "platform/core/BulkMemory.h"

#include "platform/core/WorkShares.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace platform {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// Each thread touches at least this much.
constexpr size_t kTouchShare = size_t{4} << 20;

void Touch(char* begin, size_t bytes) {
    if (::madvise(begin, bytes, MADV_POPULATE_WRITE) == 0)
        return;
    // A system without the advice: one write a page.
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    for (size_t at = 0; at < bytes; at += page)
        static_cast<volatile char*>(begin)[at] = 0;
}
} // namespace

void* ReserveBulk(size_t bytes) {
    const size_t size = (std::max<size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, size);
    if (block == nullptr)
        throw std::bad_alloc();
    ::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void* AllocateBulk(size_t bytes) {
    const size_t size = (std::max<size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
    void* block = ReserveBulk(bytes);
    // Shares of whole huge pages, each touched on a thread of its own.
    char* const start = static_cast<char*>(block);
    const size_t pages = size / kHugePage;
    RunWorkShares(WorkShareCount(size, kTouchShare, 4), pages, [&](size_t, size_t first, size_t last) {
        Touch(start + first * kHugePage, (last - first) * kHugePage);
    });
    return block;
}

void FreeBulk(void* block) {
    std::free(block);
}

} // namespace platform
