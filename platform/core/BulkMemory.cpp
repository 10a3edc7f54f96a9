#include "platform/core/BulkMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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

void* AllocateBulk(size_t bytes) {
    const size_t size = (std::max<size_t>(bytes, 1) + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, size);
    if (block == nullptr)
        throw std::bad_alloc();
    ::madvise(block, size, MADV_HUGEPAGE);
    char* const start = static_cast<char*>(block);
    const size_t threads =
        std::clamp<size_t>(std::min<size_t>(size / kTouchShare, std::thread::hardware_concurrency()), 1, 4);
    // Shares of whole huge pages.
    auto share = [&](size_t t) { return size / kHugePage * t / threads * kHugePage; };
    std::vector<std::thread> helpers;
    size_t next = 1;
    try {
        helpers.reserve(threads - 1);
        for (; next < threads; ++next)
            helpers.emplace_back([&, next] { Touch(start + share(next), share(next + 1) - share(next)); });
    } catch (const std::exception&) {
        // Fewer threads: this one touches the rest.
    }
    Touch(start, share(1));
    for (; next < threads; ++next)
        Touch(start + share(next), share(next + 1) - share(next));
    for (std::thread& helper : helpers)
        helper.join();
    return block;
}

void FreeBulk(void* block) {
    std::free(block);
}

} // namespace platform
