/*
 * Checks that formatting follows printf when the arguments suit the text, returns the text itself
 * when they do not, and ignores the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/core/CheckedFormat.h"

using namespace platform;

TEST(CheckedFormat, FormatsFittingTexts) {
    EXPECT_EQ(FormatText("Key %d of %s", 3, "Rossi"), "Key 3 of Rossi");
    EXPECT_EQ(FormatText("%05.2f%%", 3.14159), "03.14%");
    EXPECT_EQ(FormatText("%-4s|%3c|%x", std::string("ab"), 'z', 255u), "ab  |  z|ff");
    EXPECT_EQ(FormatText("%*d", 4, 7), "   7");
    // %hd keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(FormatText("%hd %ld %I64d", 70000, 5L, 1LL << 40), "4464 5 1099511627776");
    EXPECT_EQ(FormatText("no conversions", 1, 2), "no conversions"); // extra arguments are unused
}

TEST(CheckedFormat, ReturnsTextUnformattedWhenItDoesNotFit) {
    // Each is given the single integer 1, which cannot satisfy it: a wrong kind, a missing second
    // argument, or a conversion that is refused.
    const char* bad[] = {"%s", "%d %d", "%f", "%n", "%ls", "%S", "%", "%99999999d", "%y"};
    for (const char* text : bad)
        EXPECT_EQ(FormatText(text, 1), text) << text;
    EXPECT_EQ(FormatText("%d", "text"), "%d");
    EXPECT_TRUE(FormatFits("%d %s", {FormatArg::Kind::Integer, FormatArg::Kind::String}));
    EXPECT_FALSE(FormatFits("%s %d", {FormatArg::Kind::Integer, FormatArg::Kind::String}));
}

TEST(CheckedFormat, NumbersIgnoreTheProcessLocale) {
    const char* names[] = {"de_DE.UTF-8", "it_IT.UTF-8", "de_DE.utf8"};
    const char* set = nullptr;
    for (const char* n : names)
        if ((set = std::setlocale(LC_ALL, n)))
            break;
    EXPECT_EQ(FormatText("%.2f", 1234.5), "1234.50");
    // 2.25 is an exact tie in binary and rounds to the even digit.
    EXPECT_EQ(FormatC("%.1f", 2.25), "2.2");
    // The locale belongs to the whole process, so it is put back before the skip can leave the
    // test.
    std::setlocale(LC_ALL, "C");
    if (!set)
        GTEST_SKIP() << "no German or Italian locale installed";
}
