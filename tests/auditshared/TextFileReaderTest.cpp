/*
 * Checks how CTextFileReader cuts a file into lines and tab-separated fields, and what it reports
 * at each cut. Each test writes exact bytes to a scratch file, opens it and reads to the end,
 * comparing result code and text. The code names what ended the piece, so the last piece arrives
 * together with kFileEnd and a caller must use the text before it stops.
 */
#include "TestFiles.h"
#include "auditshared/CTextFileReader.h"

#include <gtest/gtest.h>

using audittest::WriteScratch;

namespace {

TEST(TextFileReader, OpenFailsOnEmptyPathMissingFileAndFolder) {
    CTextFileReader empty;
    EXPECT_EQ(empty.Open("r"), 1);
    EXPECT_FALSE(empty.IsOpen());
    CTextFileReader missing(audittest::ScratchDir() + "no-such-file.txt", "r");
    EXPECT_EQ(missing.Open(), 1);
    CTextFileReader folder;
    // On Linux a folder can be opened for reading and fail only at the first read, so the refusal
    // has to show in OpenFile's result.
    EXPECT_EQ(folder.OpenFile(audittest::ScratchDir(), "r"), 1);
}

TEST(TextFileReader, LinesEndAtLfAndTheLastLineAtEndOfFile) {
    CTextFileReader reader;
    ASSERT_EQ(reader.OpenFile(WriteScratch("first\n\nlast"), "r"), 0);
    std::string line = "stale";
    EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kLineEnd);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kLineEnd);
    EXPECT_EQ(line, "");
    EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kFileEnd);
    EXPECT_EQ(line, "last");
    // Reading past the end is repeatable: kFileEnd again, with the line emptied rather than left
    // at "last".
    EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kFileEnd);
    EXPECT_EQ(line, "");
}

TEST(TextFileReader, EmptyFileGivesEndOfFileAtOnce) {
    CTextFileReader reader(WriteScratch(""), "r");
    ASSERT_EQ(reader.Open(), 0);
    std::string line = "stale";
    EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kFileEnd);
    EXPECT_EQ(line, "");
}

TEST(TextFileReader, TextModeDropsCrBeforeLfOnlyAndKeepsEveryOtherByte) {
    // The length 12 is given because the NUL would otherwise end the string after \xFF.
    const std::string bytes = std::string("a\r\nb\rc\r\n\xFF\x00z\r", 12);
    std::string line;
    CTextFileReader text(WriteScratch(bytes), "r");
    ASSERT_EQ(text.Open(), 0);
    text.ReadLine(line);
    EXPECT_EQ(line, "a");
    text.ReadLine(line);
    EXPECT_EQ(line, "b\rc");
    EXPECT_EQ(text.ReadLine(line), CTextFileReader::kFileEnd);
    EXPECT_EQ(line, std::string("\xFF\x00z\r", 4)); // a CR without LF is data

    // The other suffix gives a second file; the same name would truncate the one the text reader
    // still has open.
    CTextFileReader binary(WriteScratch(bytes, ".bin"), "rb");
    ASSERT_EQ(binary.Open(), 0);
    binary.ReadLine(line);
    EXPECT_EQ(line, "a\r");
}

TEST(TextFileReader, CrLfSplitAcrossTheReadBufferIsStillOneLineEnd) {
    // Taking blocks of 65536 bytes, 65535 puts the CR last in one block and the LF first in the
    // next, 65536 puts both in the second block, and 200000 spreads the line over four.
    for (size_t before : {65535u, 65536u, 200000u}) {
        const std::string bytes = std::string(before, 'x') + "\r\nnext";
        CTextFileReader reader(WriteScratch(bytes), "r");
        ASSERT_EQ(reader.Open(), 0);
        std::string line;
        EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kLineEnd);
        EXPECT_EQ(line.size(), before) << before;
        EXPECT_EQ(reader.ReadLine(line), CTextFileReader::kFileEnd);
        EXPECT_EQ(line, "next");
    }
}

TEST(TextFileReader, FieldsEndAtTabLineEndAndEndOfFile) {
    CTextFileReader reader;
    ASSERT_EQ(reader.OpenFile(WriteScratch("a\t\tb\r\nc\td"), "r"), 0);
    struct Step {
        int result;
        const char* text;
    };
    // Adjacent tabs enclose an empty field and are not merged.
    const Step steps[] = {{CTextFileReader::kFieldEnd, "a"}, {CTextFileReader::kFieldEnd, ""},
                          {CTextFileReader::kLineEnd, "b"},  {CTextFileReader::kFieldEnd, "c"},
                          {CTextFileReader::kFileEnd, "d"},  {CTextFileReader::kFileEnd, ""}};
    std::string field;
    for (const Step& step : steps) {
        EXPECT_EQ(reader.ReadField(field), step.result) << step.text;
        EXPECT_EQ(field, step.text);
    }
}

TEST(TextFileReader, SkipLineDropsTheRestOfTheLine) {
    CTextFileReader reader;
    ASSERT_EQ(reader.OpenFile(WriteScratch("a\tmore\tfields\r\nnext\ntail"), "r"), 0);
    std::string field;
    EXPECT_EQ(reader.ReadField(field), CTextFileReader::kFieldEnd);
    EXPECT_EQ(reader.SkipLine(), 11); // "more\tfields" (the CR of CR LF is no byte of the line)
    EXPECT_EQ(reader.ReadField(field), CTextFileReader::kLineEnd);
    EXPECT_EQ(field, "next");
    // The read of "next" already consumed its LF, so this skip drops the whole following line.
    EXPECT_EQ(reader.SkipLine(), 4); // "tail", then end of file
    EXPECT_EQ(reader.ReadField(field), CTextFileReader::kFileEnd);
}

} // namespace
