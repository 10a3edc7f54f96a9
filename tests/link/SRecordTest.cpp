/*
 * Exercises S-record reading, writing, relocation and the conversion between paged and linear
 * addresses, through files in a scratch folder where a file is needed. What the writer produces is
 * looked at in two ways: as text, split by Lines and summed by ChecksumHolds, and as records read
 * back through ReadAll. Both are needed, because the reader accepts a record whose checksum is
 * wrong, so reading back alone would not show a bad one. Expected check values come from the
 * writer's own CheckValue, which has a test with sums worked by hand.
 */
#include "kestrix/model/SRecord.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace kestrix;

namespace {

// One accepted record as ReadAll keeps it, with the data already turned from hexadecimal digits
// into bytes.
struct Record {
    int type = kSRecordNone;
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

// Collects the accepted records in file order. A rejected line is passed over without a trace, so
// a test that cares about such lines must count them with Lines.
std::vector<Record> ReadAll(const std::string& path) {
    std::vector<Record> records;
    CSRecordReader reader;
    EXPECT_TRUE(reader.Open(path));
    while (!reader.AtEnd()) {
        Record r;
        uint8_t buffer[256];
        // Goes in as the room in the buffer and comes back as the number of bytes stored, so it
        // has to be set afresh for each record. A count byte of at most 255 covers address and
        // checksum too, so 256 bytes hold the data of the longest record.
        uint16_t length = sizeof buffer;
        if (reader.ReadRecord(r.address, buffer, length, r.type, 1)) {
            r.data.assign(buffer, buffer + length);
            records.push_back(r);
        }
    }
    return records;
}

// Splits at LF only: a CR stays on its line, an empty line in the middle is kept, and a final LF
// adds no empty entry. That last point lets callers take the back of the list as the last record.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Without the test for npos, adding 1 would wrap to 0 and the loop would start again from
        // the first line.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The record's checksum byte agrees with its count, address and data.
bool ChecksumHolds(const std::string& line) {
    std::vector<uint8_t> bytes;
    // The S and the type digit are not part of the sum, so the bytes start at the count.
    if (!CSRecordWriter::HexToBytes(line.substr(2), bytes) || bytes.empty())
        return false;
    unsigned sum = 0;
    // Stops before the last byte, which is the checksum itself. For S9030000FC the sum is 03 + 00
    // + 00 = 3, and the low byte of its complement is FC.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(~sum) == bytes.back();
}

} // namespace

TEST(SRecordReader, RecordsAndRejectedLines) {
    struct Case {
        const char* why;
        std::string line;
        bool accepted;
        int type;
        uint32_t address;
        size_t bytes;
    };
    // 16 data bytes with a deliberately wrong checksum (00): the reader does not examine it.
    const std::string s1 = "S1131000" + std::string(32, '4') + "00";
    // The count covers address, data and checksum: 0x13 is 19 = 2 + 16 + 1, which makes 4 + 2 * 19
    // = 42 characters. Count 0x14 would need 44, so that line is rejected. An S2 record needs at
    // least 4 for its three address bytes and checksum, so a count of 3 cannot be right.
    const Case cases[] = {
        {"S1 of count 0x13, 42 characters", s1, true, kSRecordData, 0x1000, 16},
        {"termination of an S1 file", "S9030000FC", true, kSRecordTermination, 0, 0},
        {"header", "S00600004844521B", true, kSRecordHeader, 0, 3},
        {"S2 address", "S2080123456677889900", true, kSRecordData, 0x012345, 4},
        {"S3 address", "S30912345678AABBCCDD00", true, kSRecordData, 0x12345678, 4},
        {"lower-case type and digits", "s1061000aabbcc00", true, kSRecordData, 0x1000, 3},
        {"a CR before the LF", "S9030000FC\r", true, kSRecordTermination, 0, 0},
        {"count one higher than the line", "S1141000" + std::string(32, '4') + "00", false, kSRecordNone, 0,
         0},
        {"shorter than 10 characters", "S903000", false, kSRecordNone, 0, 0},
        {"unknown type", "S5030000FC", false, kSRecordNone, 0, 0},
        {"not a hexadecimal digit in the data", "S1061000AAGBCC00", false, kSRecordNone, 0, 0},
        {"count smaller than its address", "S2030000FC", false, kSRecordNone, 0, 0},
    };
    testsupport::ScratchFolder scratch;
    for (const Case& c : cases) {
        const std::string path = scratch.Write("r.s19", c.line + "\n");
        CSRecordReader reader;
        ASSERT_TRUE(reader.Open(path));
        uint32_t address = 77;
        uint8_t buffer[64];
        uint16_t length = sizeof buffer;
        int type = 5;
        EXPECT_EQ(reader.ReadRecord(address, buffer, length, type, 1), c.accepted) << c.why;
        // Checked for rejected lines too: the reader has to set the type to kSRecordNone itself
        // and not leave the caller's old value.
        EXPECT_EQ(type, c.type) << c.why;
        if (c.accepted) {
            EXPECT_EQ(address, c.address) << c.why;
            EXPECT_EQ(length, c.bytes) << c.why;
        }
        // The empty end of the file is no record.
        length = sizeof buffer;
        EXPECT_FALSE(reader.ReadRecord(address, buffer, length, type, 1)) << c.why;
        EXPECT_EQ(type, kSRecordNone);
        // Holds after a rejected line as well: the reader moves past what it rejects, and the loop
        // in ReadAll relies on that to end.
        EXPECT_TRUE(reader.AtEnd());
    }
}

TEST(SRecordReader, SmallBufferAndCharacterMode) {
    testsupport::ScratchFolder scratch;
    const std::string path = scratch.Write("r.s19", "S1071000AABBCCDD00\nS1071000AABBCCDD00\n");
    CSRecordReader reader;
    ASSERT_TRUE(reader.Open(path));
    uint32_t address = 0;
    int type = 0;
    uint8_t buffer[8] = {};
    // Less than the four data bytes of the record: the data is cut to fit and the record still
    // counts as accepted.
    uint16_t length = 2;
    ASSERT_TRUE(reader.ReadRecord(address, buffer, length, type, 1));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBB);
    EXPECT_EQ(buffer[2], 0x00); // nothing beyond the given length
    length = 5;
    // With 0 as the last argument the digits are stored as characters and the length counts
    // characters, so 5 ends in the middle of the third byte.
    ASSERT_TRUE(reader.ReadRecord(address, buffer, length, type, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "AABBC");
}

TEST(SRecordWriter, TextReadsBackToTheSameBytesAtEveryWidth) {
    struct Case {
        uint32_t start;
        char dataType;
        char endType;
    };
    // The width follows the highest address written: S1 up to 0xFFFF, S2 to 0xFFFFFF, then S3.
    const Case cases[] = {{0x0000, '1', '9'},
                          {0xFF00, '2', '8'},
                          {0x10000, '2', '8'},
                          {0xFFFFF0, '3', '7'},
                          {0x1000000, '3', '7'}};
    testsupport::ScratchFolder scratch;
    // A line over 128 characters, an empty line, a character above 127 and a CR LF line end.
    const std::string longLine(300, 'x');
    const std::string text = "first line\r\n" + longLine + "\n\nlast \xE9 line";
    const std::string source = scratch.Write("text.txt", text);
    // What the image must hold: the text without its CR and LF characters, 10 + 300 + 11 = 321 in
    // all. With the two check bytes, a start of 0xFF00 reaches 0x10042, so every line of that
    // image is S2, even the first, whose own address would fit S1.
    const std::string chars = "first line" + longLine + "last \xE9 line";
    for (const Case& c : cases) {
        const std::string dest = scratch.File("image.s");
        CSRecordWriter writer;
        ASSERT_TRUE(writer.TextToSRecords(source, dest, c.start, true, true, 0)) << c.start;
        const std::vector<std::string> lines = Lines(scratch.Read("image.s"));
        ASSERT_GE(lines.size(), 3u);
        for (const std::string& line : lines) {
            EXPECT_TRUE(ChecksumHolds(line)) << line;
            // The last line is told apart by its address in the vector, so the loop variable must
            // stay a reference; a copy would never match.
            EXPECT_EQ(line[1], &line == &lines.back() ? c.endType : c.dataType) << line;
        }
        const auto records = ReadAll(dest);
        ASSERT_EQ(records.front().type, kSRecordData);
        EXPECT_EQ(records.front().address, c.start);
        // One joined string gives the same value as the separate lines, because character numbers
        // run on from one string to the next.
        const uint16_t check = CSRecordWriter::CheckValue({chars}, c.start);
        // The check value stands in a record of its own at the start address, high byte first; the
        // text follows two bytes later.
        EXPECT_EQ(records.front().data, (std::vector<uint8_t>{uint8_t(check >> 8), uint8_t(check & 0xFF)}));
        std::string back;
        uint32_t next = c.start + 2;
        // Leaves out the check record in front and the termination record at the end. Each address
        // must equal the sum of what came before, so a gap or an overlap between records fails.
        for (size_t i = 1; i + 1 < records.size(); ++i) {
            EXPECT_EQ(records[i].address, next);
            EXPECT_LE(records[i].data.size(), 128u);
            back.append(records[i].data.begin(), records[i].data.end());
            next += static_cast<uint32_t>(records[i].data.size());
        }
        EXPECT_EQ(back, chars);
        EXPECT_EQ(records.back().type, kSRecordTermination);
        EXPECT_EQ(records.back().address, 0u);
    }
}

// The result is C - 1 - S in 16 bits, S being the sum of the character codes and C that of the
// masks, both shifted to the high byte at even numbers. For AB from 0 that is 0xFFFF - 1 - 0x4142
// = 0xBEBC.
TEST(SRecordWriter, CheckValueOverEvenAndOddCharacters) {
    // 'A' at an even number: S += 0x4100, C += 0xFF00; 'B' at an odd one: S += 0x42, C += 0xFF.
    EXPECT_EQ(CSRecordWriter::CheckValue({"AB"}, 0), 0xFFFF - 1 - 0x4142);
    // From an odd start the roles swap; a code above 127 counts negative at an odd number.
    EXPECT_EQ(CSRecordWriter::CheckValue({"A", "\x80"}, 1), uint16_t(0xFFFF - 1 - (0x41 + 0x8000)));
    // The code counts as -128, which is 0xFF80 in 16 bits. 0xFE - 0xFF80 is negative as an int,
    // and the outer cast wraps it to 0x017E as the function's result does.
    EXPECT_EQ(CSRecordWriter::CheckValue({"\x80"}, 1), uint16_t(0xFF - 1 - uint16_t(-128)));
}

TEST(SRecordWriter, RelocationMovesDataRecordsWithNewChecksums) {
    testsupport::ScratchFolder scratch;
    const std::string source = scratch.File("in.s19");
    CSRecordWriter writer;
    const uint8_t header[] = {'H', 'D', 'R'};
    ASSERT_TRUE(writer.WriteHeaderFile(source, header, sizeof header));
    const uint8_t a[] = {1, 2, 3, 4};
    const uint8_t b[] = {5, 6};
    // The higher address is written first, so the lowest one cannot simply be taken from the first
    // record.
    ASSERT_TRUE(writer.AppendDataRecord(source, 0x0200, a, sizeof a, true));
    ASSERT_TRUE(writer.AppendDataRecord(source, 0x0100, b, sizeof b, true));
    {
        std::FILE* f = std::fopen(source.c_str(), "ab");
        std::fputs("S9030000FC\nnot a record\n", f);
        // The added lines may sit in the stream's buffer until it is closed, so this has to come
        // before the scan.
        std::fclose(f);
    }
    uint32_t lowest = 0;
    uint32_t end = 0;
    ASSERT_TRUE(writer.Scan(source, lowest, end));
    EXPECT_EQ(lowest, 0x100u);
    // The end is one past the last byte: four bytes from 0x200 occupy 0x200 to 0x203.
    EXPECT_EQ(end, 0x204u);

    // The lowest data address moves to 0x20000: both records become S2 with fresh checksums;
    // header, termination and the line that is no record are dropped.
    const std::string moved = scratch.File("moved.s");
    ASSERT_TRUE(writer.Relocate(source, moved, 0x20000, false));
    const std::vector<std::string> lines = Lines(scratch.Read("moved.s"));
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.substr(0, 2), "S2");
        EXPECT_TRUE(ChecksumHolds(line)) << line;
    }
    const auto records = ReadAll(moved);
    ASSERT_EQ(records.size(), 2u);
    // Both records move by the same distance, 0x20000 - 0x100 = 0x1FF00, and keep their order in
    // the file, so the higher address still comes first.
    EXPECT_EQ(records[0].address, 0x20100u);
    EXPECT_EQ(records[0].data, std::vector<uint8_t>(a, a + 4));
    EXPECT_EQ(records[1].address, 0x20000u);
    EXPECT_EQ(records[1].data, std::vector<uint8_t>(b, b + 2));

    // Appending without a new start copies every line as it stands.
    ASSERT_TRUE(writer.Relocate(source, moved, CSRecordWriter::kNoRelocation, true));
    // The two records already there, then the source's five lines: header, two data records,
    // termination and the line that is no record.
    EXPECT_EQ(Lines(scratch.Read("moved.s")).size(), 2u + 5u);

    // A file without data records cannot be relocated; a missing one neither.
    const std::string empty = scratch.Write("empty.s", "S9030000FC\n");
    EXPECT_FALSE(writer.Relocate(empty, moved, 0, false));
    EXPECT_FALSE(writer.Relocate(scratch.File("missing"), moved, 0, false));
}

TEST(SRecordWriter, OpeningFailuresAreReported) {
    testsupport::ScratchFolder scratch;
    CSRecordWriter writer;
    EXPECT_FALSE(writer.TextToSRecords(scratch.File("missing.txt"), scratch.File("o.s"), 0, true, false, 0));
    const std::string source = scratch.Write("t.txt", "abc\n");
    EXPECT_FALSE(writer.TextToSRecords(source, scratch.File("no/such/folder/o.s"), 0, true, false, 0));
    // Messages pile up over calls on the same writer, and each names the file that could not be
    // opened: first the source, then the destination.
    ASSERT_EQ(writer.GetMessages().size(), 2u);
    EXPECT_EQ(writer.GetMessages()[0].text, "Error opening file " + scratch.File("missing.txt"));
    EXPECT_EQ(writer.GetMessages()[1].text, "Error opening file " + scratch.File("no/such/folder/o.s"));
}

TEST(SRecordAddresses, PagedAndLinearForms) {
    struct Case {
        int8_t kind;
        uint32_t paged;
        uint32_t linear;
        int linearWidth;
    };
    // Both directions of each row hold.
    const Case cases[] = {
        {4, 0x4000, 0x18000, 3},     // first fixed page of family A
        {5, 0xC000, 0x1C000, 3},     // second fixed page
        {4, 0x28000, 0x8000, 2},     // page 2 through the window
        {4, 0x8123, 0x0123, 2},      // page 0 through the window
        {-47, 0x4000, 0xF8000, 3},   // family B: page 62
        {-128, 0xFFFF, 0xFFFFF, 3},  // page 63
        {-47, 0x3DBFFF, 0xF7FFF, 3}, // page 61, just below the fixed pages
        {1, 0x4000, 0x4000, 2},      // a linear kind is never converted
    };
    for (const Case& c : cases) {
        int width = 0;
        EXPECT_EQ(SRecordPagedToLinear(c.kind, c.paged, &width), c.linear) << int(c.kind) << " " << c.paged;
        EXPECT_EQ(width, c.linearWidth);
        EXPECT_EQ(SRecordLinearToPaged(c.kind, c.linear, &width), c.paged) << int(c.kind) << " " << c.linear;
        // The width is that of the converted address, so a conversion can change the record type:
        // 0x28000 takes three bytes, its linear form 0x8000 only two.
        EXPECT_EQ(width, SRecordWidthOf(c.paged));
    }
    // Above the second fixed page the linear address stays as it is.
    EXPECT_EQ(SRecordLinearToPaged(4, 0x20000), 0x20000u);
    EXPECT_EQ(SRecordWidthOf(0xFFFF), 2);
    EXPECT_EQ(SRecordWidthOf(0x10000), 3);
    EXPECT_EQ(SRecordWidthOf(0x1000000), 4);
}

TEST(SRecordWriter, BankedImageConvertsBackToConsecutiveLinearAddresses) {
    testsupport::ScratchFolder scratch;
    // 300 characters from paged 0x7F80 (page 6, 0x80 bytes before page 7): the records cross
    // from the first to the second fixed page.
    const std::string text(300, 'k');
    const std::string source = scratch.Write("t.txt", text);
    const std::string dest = scratch.File("banked.s");
    CSRecordWriter writer;
    ASSERT_TRUE(writer.TextToSRecords(source, dest, 0x7F80, true, true, 4));
    std::vector<std::string> lines = Lines(scratch.Read("banked.s"));
    ASSERT_GE(lines.size(), 4u);
    std::map<uint32_t, uint8_t> memory;
    for (std::string& line : lines) {
        // S2 although the start 0x7F80 would fit S1: its linear address, page 6 at offset 0x3F80
        // or 0x1BF80, needs three bytes.
        EXPECT_EQ(line[1], &line == &lines.back() ? '8' : '2');
        // Rewrites the line in place, checksum included, which is why the lines are not const
        // here.
        ASSERT_TRUE(writer.LineToLinear(4, line));
        EXPECT_TRUE(ChecksumHolds(line)) << line;
        // Each converted line goes through a file of its own, since ReadAll takes a path; the
        // termination record is then left out by its type.
        const std::string path = scratch.Write("one.s", line + "\n");
        for (const Record& r : ReadAll(path))
            if (r.type == kSRecordData)
                for (size_t i = 0; i < r.data.size(); ++i)
                    memory[r.address + static_cast<uint32_t>(i)] = r.data[i];
    }
    // Check value and text lie at consecutive linear addresses from 0x1BF80.
    ASSERT_EQ(memory.size(), 302u);
    EXPECT_EQ(memory.begin()->first, 0x1BF80u);
    // The map is ordered and holds 302 different addresses, so a span of 301 from first to last
    // leaves no room for a gap.
    EXPECT_EQ(memory.rbegin()->first, 0x1BF80u + 301);
    const uint16_t check = CSRecordWriter::CheckValue({text}, 0x7F80);
    EXPECT_EQ(memory[0x1BF80], check >> 8);
    EXPECT_EQ(memory[0x1BF81], check & 0xFF);
    EXPECT_EQ(memory[0x1BF82 + 299], 'k');

    std::string unknown = "S5030000FC";
    EXPECT_FALSE(writer.LineToLinear(4, unknown));
    std::string term = "S804000000FB";
    EXPECT_TRUE(writer.LineToLinear(4, term));
    // A termination record is accepted, and its zero address comes through unchanged.
    EXPECT_EQ(term, "S804000000FB");
    EXPECT_TRUE(writer.MarkReadOnly(dest));
}
