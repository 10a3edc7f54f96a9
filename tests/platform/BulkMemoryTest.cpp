/*
 * Checks the two allocators through ordinary vectors: one is grown past the bulk size and shrunk
 * again with its items intact, the other reserves a large range and must use real memory only for
 * what is filled. Both must give blocks aligned to 2 MiB.
 */
#include "platform/core/BulkMemory.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Item {
    int64_t number = 7;
    std::string text;
};

TEST(BulkMemory, VectorsAcrossTheBulkSizeHoldTheirItems) {
    // Grown from small to bulk and back, with items that own memory: every item is kept, the new
    // ones value-initialised, and a bulk block lies on a huge-page boundary.
    std::vector<Item, platform::BulkAllocator<Item>> items(3);
    items[1].text = "kept";
    // Room for about three bulk blocks of items, well past the size where the allocator changes
    // its way of working.
    const size_t bulk = platform::kBulkBlock / sizeof(Item) * 3;
    items.resize(bulk);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(items.data()) % (size_t{2} << 20), 0u);
    EXPECT_EQ(items[1].text, "kept");
    // 7 is the member's default, so new items were constructed and not just zeroed.
    EXPECT_EQ(items[bulk - 1].number, 7);
    EXPECT_TRUE(items[bulk - 1].text.empty());
    for (size_t k = 0; k < items.size(); ++k)
        items[k].number = static_cast<int64_t>(k);
    items.resize(10);
    // resize alone keeps the capacity; this asks for the move back to a small block.
    items.shrink_to_fit();
    std::vector<int64_t> expected(10);
    std::iota(expected.begin(), expected.end(), 0);
    std::vector<int64_t> numbers;
    for (const Item& item : items)
        numbers.push_back(item.number);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(items[1].text, "kept");
}

// The resident bytes of the process.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The second field of statm is the resident size, counted in pages.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

TEST(BulkMemory, AnArrayReservedLargeTakesMemoryOnlyAsItFills) {
    constexpr size_t kReserved = size_t{256} << 20;
    const long before = ResidentBytes();
    std::vector<int64_t, platform::ReservedBulkAllocator<int64_t>> items;
    items.reserve(kReserved / sizeof(int64_t));
    for (int64_t k = 0; k < 1000; ++k)
        items.push_back(k);
    // The 1000 items need 8000 bytes. The limit of 32 MiB leaves room for unrelated growth, yet a
    // fully touched 256 MiB would exceed it.
    EXPECT_LT(ResidentBytes() - before, static_cast<long>(kReserved / 8));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(items.data()) % (size_t{2} << 20), 0u);
    EXPECT_EQ(items[999], 999);
}

} // namespace
