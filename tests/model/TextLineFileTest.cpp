/*
 * Runs CTextLineFile over small files written byte for byte, so that line ends and unusual bytes
 * reach the reader exactly as given. Most checks pair the text of a read with the code for what
 * ended it: 0 for a separator, 1 for a line end, 2 for the end of the file. The same object also
 * skips, counts and indexes lines, and the expected numbers are character counts or byte offsets
 * in the written text.
 */
#include "kestrix/model/CTextLineFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace kestrix;

namespace {

// Collects each field with its end code up to and including the one that ends the file, so a text
// that ends in a line end yields one more empty field with code 2. The open is checked with EXPECT
// because a fatal ASSERT cannot be used in a function that returns a value.
std::vector<std::pair<std::string, int>> ReadAllFields(const std::string& path,
                                                       const std::string& separators = "\t") {
    CTextLineFile file(path, "r");
    EXPECT_EQ(file.OpenFile(), 0);
    file.SetSeparators(separators);
    std::vector<std::pair<std::string, int>> fields;
    std::string field;
    for (int code = EndBySeparator; code != EndByFile;) {
        code = file.ReadField(field);
        fields.emplace_back(field, code);
    }
    file.Close();
    return fields;
}

} // namespace

TEST(TextLineFile, FieldsReportWhatEndedThem) {
    testsupport::ScratchFolder dir;
    using Fields = std::vector<std::pair<std::string, int>>;
    const Fields expected{{"a", 0}, {"b", 0}, {"", 0}, {"", 1}, {"last", 2}};
    // The same records with LF, with CR LF, and a last line without a line end.
    EXPECT_EQ(ReadAllFields(dir.Write("lf.txt", "a\tb\t\t\nlast")), expected);
    EXPECT_EQ(ReadAllFields(dir.Write("crlf.txt", "a\tb\t\t\r\nlast")), expected);
    // A lone CR is data; 0xFF is data too.
    EXPECT_EQ(ReadAllFields(dir.Write("cr.txt", "x\ry\n")), (Fields{{"x\ry", 1}, {"", 2}}));
    // The literal is split because \xffb would be read as a single hex escape. The byte matters
    // because 0xFF held in a signed char equals -1, the usual end-of-file value.
    EXPECT_EQ(ReadAllFields(dir.Write("ff.txt", "a\xff"
                                                "b\tc")),
              (Fields{{"a\xff"
                       "b",
                       0},
                      {"c", 2}}));
}

TEST(TextLineFile, LinesAndSkipping) {
    testsupport::ScratchFolder dir;
    CTextLineFile file;
    EXPECT_EQ(file.Open(dir.Write("t.txt", "one\ttwo\r\nthree\nlast line"), "r"), 0);
    std::string text;
    EXPECT_EQ(file.ReadLineRaw(text), EndByLine);
    EXPECT_EQ(text, "one\ttwo");
    // The count is the length without the line end: 5 for "three".
    EXPECT_EQ(file.SkipLine(), 5);
    EXPECT_EQ(file.GetLineNumber(), 2);
    EXPECT_FALSE(file.IsAtEnd());
    EXPECT_EQ(file.SkipLine(), 9);
    EXPECT_TRUE(file.IsAtEnd());
    EXPECT_EQ(file.ReadLineRaw(text), EndByFile);
    EXPECT_EQ(text, "");
    file.Close();
    // Line ends are counted, so the unfinished third line adds nothing. A file that cannot be
    // opened counts as 0.
    EXPECT_EQ(CTextLineFile::CountLines(dir.File("t.txt")), 2);
    EXPECT_EQ(CTextLineFile::CountLines(dir.File("missing.txt")), 0);
}

TEST(TextLineFile, OpenFailuresAreResults) {
    CTextLineFile none;
    EXPECT_EQ(none.OpenFile("r"), 1); // no path
    CTextLineFile missing("/nonexistent/folder/file.txt", "r");
    EXPECT_EQ(missing.OpenFile(), 1);
    EXPECT_FALSE(missing.IsOpen());
}

TEST(TextLineFile, CommentFields) {
    CTextLineFile file;
    file.SetSeparators("\t ");
    // Leading separators are passed over before the # is looked for. The two methods differ on
    // blank text: an empty field is no comment, but an empty line is treated as one.
    EXPECT_EQ(file.IsCommentField("  #x"), 1);
    EXPECT_EQ(file.IsCommentField(""), 0);
    EXPECT_EQ(file.IsCommentField("x#"), 0);
    EXPECT_EQ(file.IsComment(""), 1);
    EXPECT_EQ(file.IsComment("  "), 1);
    EXPECT_EQ(file.IsComment("x#"), 0);
}

TEST(TextLineFile, LineIndexAndBoundedReads) {
    testsupport::ScratchFolder dir;
    CTextLineFile file(dir.Write("three.txt", "a\nbb\nccc\n"), "r");
    ASSERT_EQ(file.OpenFile(), 0);
    // The entries are the offsets just after each line end: 2, 5 and 9. The first line at offset 0
    // has no entry, and the last entry is the end of the file.
    EXPECT_EQ(file.IndexLines(5, false), 3);
    EXPECT_EQ(file.GetLineStart(0), 2);
    EXPECT_EQ(file.GetLineStart(1), 5);
    EXPECT_EQ(file.GetLineStart(2), 9);
    EXPECT_EQ(file.GetLineStart(3), -1);
    std::string text;
    EXPECT_EQ(file.ReadIndexedLine(text, 80, 0), EndByLine);
    EXPECT_EQ(text, "bb");
    // An index past the stored entries returns 3, which is distinct from the three end codes.
    EXPECT_EQ(file.ReadIndexedLine(text, 80, 3), 3);

    // From the end: newest line first; the one-character first line is not stored.
    EXPECT_EQ(file.IndexLines(5, true), 2);
    EXPECT_EQ(file.GetLineStart(0), 5);
    EXPECT_EQ(file.GetLineStart(1), 2);
    EXPECT_EQ(file.ReadIndexedLine(text, 2, 0), 0); // cut after two characters
    EXPECT_EQ(text, "cc");
    // The first argument limits the number of entries, so one is stored although two would fit the
    // text.
    EXPECT_EQ(file.IndexLines(1, true), 1);
    file.Close();

    CTextLineFile fields(dir.Write("f.txt", "abcdef\tg"), "r");
    ASSERT_EQ(fields.OpenFile(), 0);
    // A full buffer returns the same code as a separator, so the code alone does not show that a
    // field was cut. The rest, "ef", comes with the next read.
    EXPECT_EQ(fields.ReadFieldBuf(text, 4), EndBySeparator);
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(fields.ReadFieldBuf(text, 4), EndBySeparator);
    EXPECT_EQ(text, "ef");
    EXPECT_EQ(fields.ReadFieldBuf(text, 4), EndByFile);
    EXPECT_EQ(text, "g");
}
