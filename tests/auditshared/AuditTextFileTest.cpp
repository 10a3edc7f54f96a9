#include "auditshared/AuditTextFile.h"
#include "TestFiles.h"
#include "auditshared/AuditTextArena.h"
#include "auditshared/CTextFileReader.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using audittest::WriteScratch;

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

Lines ReadWithLineReader(const std::string& path) {
    Lines lines;
    CTextFileReader reader;
    EXPECT_EQ(reader.OpenFile(path, "r"), 0);
    std::string spill;
    for (;;) {
        std::string_view line;
        const int result = reader.ReadLineView(line, spill);
        lines.emplace_back(result, std::string(line));
        if (result == CTextFileReader::kFileEnd)
            return lines;
    }
}

// The lines of the whole-file reader, checked only once the whole file is read: every line must
// stay where it was handed out, followed by an LF (or by the CR LF of a mapped file's line), while
// the rest of the file moves behind it.
// appended is added to the file between Open and the first line (a file that grows while it is
// read).
Lines ReadInPlace(const std::string& path, const std::string& appended = {}) {
    auditshared::AuditTextArena arena;
    auditshared::AuditTextFile file(arena);
    EXPECT_TRUE(file.Open(path));
    if (!appended.empty()) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(appended.data(), static_cast<std::streamsize>(appended.size()));
    }
    std::vector<std::pair<int, std::string_view>> views;
    for (;;) {
        std::string_view line;
        const int result = file.ReadLine(line);
        views.emplace_back(result, line);
        if (result == CTextFileReader::kFileEnd)
            break;
    }
    Lines lines;
    for (const auto& [result, line] : views) {
        if (!line.empty()) {
            const char* after = line.data() + line.size();
            EXPECT_TRUE(after[0] == '\n' || (after[0] == '\r' && after[1] == '\n'));
        }
        lines.emplace_back(result, std::string(line));
    }
    return lines;
}

// The lines of ReadLines, taken in runs of a few lines (the caller stops it, and begins it again
// after a line or two by ReadLine), as ReadInPlace gives them; from..to as a share's bytes, when
// given.
Lines ReadInRuns(const std::string& path, size_t from = 0, size_t to = auditshared::AuditTextFile::kToEnd) {
    auditshared::AuditTextArena arena;
    auditshared::AuditTextFile file(arena);
    EXPECT_TRUE(file.Open(path));
    auditshared::AuditTextFile share(arena, file, from, to,
                                     file.IsMapped() ? nullptr : file.GetBlock() + from);
    auditshared::AuditTextFile& lines = from == 0 && to == auditshared::AuditTextFile::kToEnd ? file : share;
    Lines got;
    bool ended = false;
    for (int run = 0; !ended; ++run) {
        int taken = 0;
        lines.ReadLines([&](std::string_view line, int result) {
            got.emplace_back(result, std::string(line));
            ended = result == CTextFileReader::kFileEnd;
            return ++taken < 1 + run % 7;
        });
        for (int k = 0; k < run % 3 && !ended; ++k) {
            std::string_view line;
            const int result = lines.ReadLine(line);
            got.emplace_back(result, std::string(line));
            ended = result == CTextFileReader::kFileEnd;
        }
    }
    return got;
}

std::string Repeat(const std::string& text, size_t bytes) {
    std::string out;
    while (out.size() < bytes)
        out += text;
    return out;
}

TEST(AuditTextFile, GivesTheLinesOfTheLineReaderInPlace) {
    const std::string manyCrLf = Repeat("CA3*1*22*333\r\nPA1*1*50\r\n\r\nDXE*1*1\r\n", 1300 * 1024);
    const std::string mixed =
        Repeat("ID1*A\nx\r\r\n\r\n\n \t\nMR5*1\r\n000001002000003004000005000006\n", 700 * 1024);
    const std::string cases[] = {
        "",
        "\n",
        "\r\n",
        "A*1",
        "A*1\r",             // a CR at the end of the file stays
        "A*1\r\r\nB\rC\n\r", // only one CR, and only before an LF, goes
        "\n\nA*1\n\n",
        manyCrLf, // lines across the pieces the file is read in
        mixed + "tail without LF\r",
    };
    for (const std::string& text : cases) {
        const std::string path = WriteScratch(text);
        EXPECT_EQ(ReadInPlace(path), ReadWithLineReader(path)) << text.substr(0, 40);
    }
}

TEST(AuditTextFile, CutsOverlongLinesAndFollowsAGrowingFile) {
    // A line beyond the longest kept, whose kept part ends in a CR, between ordinary lines.
    std::string overlong = "CA3*" + Repeat("1234567*", CTextFileReader::kMaxLineLength);
    overlong[CTextFileReader::kMaxLineLength - 1] = '\r';
    const std::string path = WriteScratch("A*1\r\n" + overlong + "\r\nDXE*1*1\r\nB*2");
    EXPECT_EQ(ReadInPlace(path), ReadWithLineReader(path));

    // Text added after the reader took the file's size is read as well, in further blocks.
    const std::string start = "ID1*A\r\nCA2*1*2\r\nPA1*1*5";
    const std::string grown = WriteScratch(start);
    const Lines lines = ReadInPlace(grown, Repeat("0\r\nPA2*1*2*3*4\r\nDXE*1*1\r\n\r\nID1*B\n", 300 * 1024));
    EXPECT_EQ(lines, ReadWithLineReader(grown));
    EXPECT_GT(lines.size(), 45000u);
}

TEST(AuditTextFile, ReadLinesGivesTheLinesOfReadLine) {
    // Lines of every length about the 64 bytes the mapped text is looked at in, a line over the
    // longest kept, a file without a last LF, and shares that end inside a line and at a chunk's
    // edge.
    std::string lengths;
    for (size_t n = 0; n < 200; ++n)
        lengths += std::string(n, n % 5 == 0 ? ' ' : 'x') + (n % 3 == 0 ? "\r\n" : "\n");
    std::string overlong = "CA3*" + Repeat("1234567*", CTextFileReader::kMaxLineLength);
    overlong[CTextFileReader::kMaxLineLength - 1] = '\r';
    const std::string texts[] = {
        "",
        "\n",
        "A*1",
        "A*1\r\r\nB\rC\n\r",
        lengths,
        lengths + "A*1\r\n" + overlong + "\r\nDXE*1*1\r\nB*2",
        Repeat("CA3*1*22*333\r\nPA1*1*50\r\n\r\nDXE*1*1\r\n", 600 * 1024) + "tail\r",
    };
    for (const std::string& text : texts) {
        const std::string path = WriteScratch(text);
        const Lines expected = ReadWithLineReader(path);
        EXPECT_EQ(ReadInRuns(path), expected) << text.substr(0, 40);
        if (text.size() < 200)
            continue;
        for (const size_t cut : {size_t{64}, size_t{100}, text.size() / 2}) {
            const std::string first = WriteScratch(text.substr(0, cut), ".share");
            EXPECT_EQ(ReadInRuns(path, 0, cut), ReadWithLineReader(first)) << "cut " << cut;
            const std::string rest = WriteScratch(text.substr(cut), ".share");
            EXPECT_EQ(ReadInRuns(path, cut), ReadWithLineReader(rest)) << "cut " << cut;
        }
    }
}

TEST(AuditTextFile, SharesGiveTheLinesOfTheirBytesInPlace) {
    // Shares of one file, read one after another into its block as a file read on several
    // threads is: each gives the lines of its own bytes, also when it ends inside a line (its
    // last line then takes the byte kept free after its bytes) or in LF-only text, which leaves
    // no room to spare; the last share reads on as the file grows. Checked once all are read, so
    // a share writing over another's lines shows.
    const std::string text = Repeat("ID1*A\r\nCA3*1*22*333\r\n\r\nDXE*1*1\r\n", 1400 * 1024) +
                             Repeat("PA1*1*50\nPA2*1*2*3*4\nDXE*1*1\n", 700 * 1024) + "MR5*1\r\nlast line";
    const std::string appended = Repeat("\r\nVA1*1*2\r\nDXE", 300 * 1024);
    const std::string path = WriteScratch(text);
    const size_t cuts[] = {0, 7, 700 * 1024, 1500 * 1024 + 3, text.size() - 20};

    auditshared::AuditTextArena arena;
    auditshared::AuditTextFile file(arena);
    ASSERT_TRUE(file.Open(path));
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(appended.data(), static_cast<std::streamsize>(appended.size()));
    }
    std::vector<std::vector<std::string_view>> views(std::size(cuts));
    for (size_t k = 0; k < std::size(cuts); ++k) {
        const bool last = k + 1 == std::size(cuts);
        auditshared::AuditTextFile share(arena, file, cuts[k],
                                         last ? auditshared::AuditTextFile::kToEnd : cuts[k + 1],
                                         file.IsMapped() ? nullptr : file.GetBlock() + cuts[k] + k);
        for (;;) {
            std::string_view line;
            const int result = share.ReadLine(line);
            views[k].push_back(line);
            if (result == CTextFileReader::kFileEnd)
                break;
        }
        share.ReleaseRoom();
    }
    const std::string whole = text + appended;
    for (size_t k = 0; k < std::size(cuts); ++k) {
        const size_t end = k + 1 == std::size(cuts) ? whole.size() : cuts[k + 1];
        Lines expected = ReadWithLineReader(WriteScratch(whole.substr(cuts[k], end - cuts[k]), ".share"));
        Lines got;
        for (size_t j = 0; j < views[k].size(); ++j) {
            const std::string_view line = views[k][j];
            if (!line.empty()) {
                const char* after = line.data() + line.size();
                EXPECT_TRUE(after[0] == '\n' || (after[0] == '\r' && after[1] == '\n'));
            }
            got.emplace_back(j + 1 == views[k].size() ? CTextFileReader::kFileEnd : CTextFileReader::kLineEnd,
                             std::string(line));
        }
        EXPECT_EQ(got, expected) << "share " << k;
    }
}

} // namespace
