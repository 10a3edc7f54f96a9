#include "platform/core/BulkMemory.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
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
    const size_t bulk = platform::kBulkBlock / sizeof(Item) * 3;
    items.resize(bulk);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(items.data()) % (size_t{2} << 20), 0u);
    EXPECT_EQ(items[1].text, "kept");
    EXPECT_EQ(items[bulk - 1].number, 7);
    EXPECT_TRUE(items[bulk - 1].text.empty());
    for (size_t k = 0; k < items.size(); ++k)
        items[k].number = static_cast<int64_t>(k);
    items.resize(10);
    items.shrink_to_fit();
    std::vector<int64_t> expected(10);
    std::iota(expected.begin(), expected.end(), 0);
    std::vector<int64_t> numbers;
    for (const Item& item : items)
        numbers.push_back(item.number);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(items[1].text, "kept");
}

} // namespace
