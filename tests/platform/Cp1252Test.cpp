#include <gtest/gtest.h>

#include "platform/core/Cp1252.h"

using namespace platform;

TEST(Cp1252, RoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    ASSERT_EQ(all.size(), 256u);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(Cp1252ToUtf8("\x80 \xE0\xE8"), "\xE2\x82\xAC \xC3\xA0\xC3\xA8"); // euro, a grave, e grave
    EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC\xE4\xB8\xAD\xC3"), "\x80??");         // CJK and a cut sequence
}
