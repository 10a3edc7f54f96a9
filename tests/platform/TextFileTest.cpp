#include <gtest/gtest.h>

#include <cstdio>

#include "platform/core/TextFile.h"

using namespace platform;

TEST(TextFile, SplitsLfAndCrLfAlike) {
    const std::vector<std::string> expected{"a", "", "b\xFF", "c"};
    EXPECT_EQ(SplitLines("a\n\nb\xFF\nc\n"), expected);
    EXPECT_EQ(SplitLines("a\r\n\r\nb\xFF\r\nc"), expected);
    EXPECT_EQ(SplitLines("x\ry\r\n"), std::vector<std::string>{"x\ry"}); // a lone CR is data
    EXPECT_TRUE(SplitLines("").empty());
}

TEST(TextFile, TextModeWritesCrLf) {
    EXPECT_EQ(ToCrLf("a\nb\n"), "a\r\nb\r\n");
}

TEST(TextFile, StreamReaderDropsCrBeforeLfOnly) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("one\r\ntwo\rthree\n\xFF", f);
    std::rewind(f);
    std::string line;
    ASSERT_TRUE(GetTextLine(f, line));
    EXPECT_EQ(line, "one");
    ASSERT_TRUE(GetTextLine(f, line));
    EXPECT_EQ(line, "two\rthree");
    ASSERT_TRUE(GetTextLine(f, line));
    EXPECT_EQ(line, "\xFF");
    EXPECT_FALSE(GetTextLine(f, line));
    std::fclose(f);
}
