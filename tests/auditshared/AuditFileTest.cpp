#include "TestFiles.h"
#include "auditshared/AuditFormat.h"
#include "auditshared/CAuditFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using audittest::FixturePath;
using audittest::OpenText;
using audittest::WriteScratch;

namespace {

std::vector<std::string> Fields(const CAuditLine& line) {
    std::vector<std::string> fields;
    for (int n = 1; n <= line.GetFieldCount(); ++n)
        fields.emplace_back(line.FieldView(n));
    return fields;
}

using Strings = std::vector<std::string>;

// Reading one read at a time yields the reads Open holds: same indexes and lines, the last one
// marked as such.
void ExpectReadEachAgrees(const std::string& path, const CAuditFile& file, const char* what) {
    int visited = 0;
    const int result = CAuditFile::ReadEach(path, [&](CAuditRead& read, bool last) {
        const CAuditRead* held = file.GetRead(visited++);
        EXPECT_NE(held, nullptr) << what;
        if (held == nullptr)
            return false;
        EXPECT_EQ(read.GetIndex(), held->GetIndex()) << what;
        EXPECT_EQ(read.GetLineCount(), held->GetLineCount()) << what;
        for (int j = 0; j < std::min(read.GetLineCount(), held->GetLineCount()); ++j)
            EXPECT_EQ(read.GetLine(j)->GetRaw(), held->GetLine(j)->GetRaw()) << what;
        EXPECT_EQ(read.GetBalance().value, held->GetBalance().value) << what;
        EXPECT_EQ(last, visited == file.GetCount()) << what;
        return true;
    });
    EXPECT_EQ(result, file.GetCount()) << what;
    EXPECT_EQ(visited, file.GetCount()) << what;
}

TEST(AuditLine, ParseSplitsIdAndFieldsAndFollowsTheExtendedAuditMode) {
    struct Case {
        const char* text;
        bool modeIn;
        bool result;
        const char* id;
        Strings fields;
        bool modeOut;
    };
    const Case cases[] = {
        {"CA3**5", false, true, "CA3", {"", "5"}, false},
        {"ID1*A*B*", false, true, "ID1", {"A", "B", ""}, false},
        {"DXE", false, false, "", {}, false},
        {"NOSTAR", true, false, "MR5", {"NOSTAR"}, true}, // not 30 characters
        {"CA2*1", true, true, "CA2", {"1"}, false},       // another id ends the mode
        {"mr5*1*2", false, true, "mr5", {"1", "2"}, false},
        {"MR5*0D1A2B3C*0*3*0D1A2B40", false, true, "MR5", {"0D1A2B3C", "0", "3", "0D1A2B40"}, true},
        {"00012A001000150012000042000500",
         true,
         true,
         "MR5",
         {"00012A", "001", "000150", "012", "000042", "000500"},
         true},
        {"    00012B004000100000000043000400",
         true,
         true,
         "MR5",
         {"00012B", "004", "000100", "000", "000043", "000400"},
         true},
        {"\t00012B004000100000000043000400",
         true,
         true,
         "MR5",
         {"00012B", "004", "000100", "000", "000043", "000400"},
         true},
        {"00012C00100015001200004200050", true, false, "MR5", {"00012C00100015001200004200050"}, true},
        {"00012D0010001500120000420005001", true, false, "MR5", {"00012D0010001500120000420005001"}, true},
        {"MR5*  00012F003000250006000045000200",
         false,
         true,
         "MR5",
         {"00012F", "003", "000250", "006", "000045", "000200"},
         true},
        {"MR5*", false, false, "MR5", {""}, true},
        {"*lead", false, true, "", {"lead"}, false},
    };
    for (const Case& c : cases) {
        CAuditLine line;
        bool mode = c.modeIn;
        EXPECT_EQ(line.Parse(c.text, mode), c.result) << c.text;
        EXPECT_EQ(line.GetId(), c.id) << c.text;
        EXPECT_EQ(Fields(line), c.fields) << c.text;
        EXPECT_EQ(mode, c.modeOut) << c.text;
        EXPECT_EQ(line.GetRaw(), c.text);
    }
}

TEST(AuditLine, GetFieldAndConversionsOutsideTheFieldsFail) {
    CAuditLine line;
    bool mode = false;
    ASSERT_TRUE(line.Parse("CA3*12*  -7x**", mode));
    std::string out = "stale";
    EXPECT_FALSE(line.GetField(out, 0));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(line.GetField(out, 5));
    EXPECT_FALSE(line.GetField(out, 3)); // exists, empty
    EXPECT_TRUE(line.GetField(out, 2));
    EXPECT_EQ(out, "  -7x");
    EXPECT_EQ(line.GetFieldInt(1), 12);
    EXPECT_EQ(line.GetFieldInt(2), -7);
    EXPECT_EQ(line.GetFieldInt(3), 0);
    EXPECT_EQ(line.GetFieldInt(0), -1);
    EXPECT_EQ(line.GetFieldInt(5), -1);
}

TEST(AuditLine, SetFieldChangesOneFieldAndCopiesAreDeep) {
    CAuditLine line;
    bool mode = true;
    ASSERT_TRUE(line.Parse("00012A001000150012000042000500", mode));
    line.SetField("999", 3);
    line.SetField("ignored", 7);
    line.SetField("ignored", 0);
    EXPECT_EQ(Fields(line), (Strings{"00012A", "001", "999", "012", "000042", "000500"}));
    EXPECT_EQ(line.GetRaw(), "00012A001000150012000042000500");

    CAuditLine copy;
    copy.Copy(line);
    // A change to either side leaves the other as it was.
    copy.SetField("111", 1);
    line.SetField("222", 2);
    EXPECT_EQ(Fields(line), (Strings{"00012A", "222", "999", "012", "000042", "000500"}));
    EXPECT_EQ(Fields(copy), (Strings{"111", "001", "999", "012", "000042", "000500"}));
    line = CAuditLine();
    EXPECT_EQ(copy.GetId(), "MR5");
    EXPECT_EQ(Fields(copy), (Strings{"111", "001", "999", "012", "000042", "000500"}));
}

TEST(AuditLine, SetFieldOnALineOfManyFieldsTakesLinearTime) {
    // An extended-audit line of 200000 fields in a file: changing its first field must not
    // rescan the line once per field (that took minutes).
    std::string text = "MR5";
    for (int k = 0; k < 200000; ++k)
        text += "*" + std::to_string(k % 10);
    CAuditFile file;
    ASSERT_EQ(OpenText(file, text + "\n"), 1);
    CAuditLine* line = file.GetLine(0, 0);
    ASSERT_EQ(line->GetFieldCount(), 200000);
    const auto start = std::chrono::steady_clock::now();
    line->SetField("00012A", 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(60)); // only a hang guard: rescanning took minutes
    EXPECT_EQ(line->FieldView(1), "00012A");
    EXPECT_EQ(line->FieldView(2), "1");
    EXPECT_EQ(line->FieldView(199999), "8");
    EXPECT_EQ(line->FieldView(200000), "9");

    CAuditLine empties;
    bool mode = false;
    ASSERT_TRUE(empties.Parse("CA3**5*", mode));
    empties.SetField("7", 2);
    EXPECT_EQ(Fields(empties), (Strings{"", "7", ""}));
}

TEST(AuditFile, ReadsEndAtDxeAtBlankLinesAndAtTheEnd) {
    const std::string path = FixturePath("read-ends.dex");
    EXPECT_EQ(CAuditFile::CountReads(path), 5);
    CAuditFile file;
    ASSERT_EQ(file.Open(path), 5);
    const std::vector<Strings> raws = {{"ID1*A*B*", "DXE*1*1"},
                                       {"CA3**5", "NOSTAR", "CA2*1*2*3*4"},
                                       {"VA1*1*2*3"},
                                       {"DXE*1*1"},
                                       {"ID1*X", "LAST*1"}};
    for (int i = 0; i < 5; ++i) {
        const CAuditRead* read = file.GetRead(i);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetIndex(), i);
        EXPECT_EQ(read->GetName(), path);
        Strings got;
        for (int j = 0; j < read->GetLineCount(); ++j)
            got.emplace_back(read->GetLine(j)->GetRaw());
        EXPECT_EQ(got, raws[static_cast<size_t>(i)]) << "read " << i;
    }
    EXPECT_EQ(Fields(*file.GetLine(0, 0)), (Strings{"A", "B", ""}));
    const CAuditLine* noStar = file.GetLine(1, 1);
    EXPECT_EQ(noStar->GetId(), "");
    EXPECT_EQ(noStar->GetFieldCount(), 0);
    file.Clear();
    EXPECT_EQ(file.GetCount(), 0);
}

TEST(AuditFile, CountEqualsTheReadsParsedForAwkwardLayouts) {
    struct Case {
        const char* text;
        int reads;
    };
    const Case cases[] = {
        {"", 0},
        {"\n\n  \n\t\r\n", 0},
        {"CA3*1", 1},
        {"CA3*1\n\n\n", 1},
        {"CA3*1\n \t \nVA1*2\n", 2},
        {"DXE*1\nDXE*1\n", 2},
        {"CA3*1\n\nDXE*1\n\n", 2},
        {" DXE*1\nCA3*1", 1}, // only a line beginning with DXE ends a read
        {"CA3*1\r\n\r\nVA1*2\r\nDXE\r\n\r\n", 2},
    };
    for (const Case& c : cases) {
        const std::string path = WriteScratch(c.text);
        EXPECT_EQ(CAuditFile::CountReads(path), c.reads) << c.text;
        CAuditFile file;
        EXPECT_EQ(file.Open(path), c.reads) << c.text;
        EXPECT_EQ(file.GetCount(), c.reads);
        ExpectReadEachAgrees(path, file, c.text);
    }
}

// Reading one read at a time tells the file's line of each read's first line: blank lines
// around the reads, LF or CR LF ends, pieces that are no reads and a last line without its end
// all count as the file's lines.
TEST(AuditFile, ReadEachTellsTheFilesLineOfEachRead) {
    struct Case {
        const char* text;
        std::vector<int> firstLines;
    };
    const Case cases[] = {
        {"CA3*1\nDXE*1\nVA1*2\n", {1, 3}},
        {"\n\n  \nCA3*1\r\nDXE*1\r\n\r\n\r\nVA1*2\r\nCA3*1\r\n", {4, 8}},
        {"CA3*1\n\nplain\ntext\n\n\nVA1*2", {1, 7}},
        {"notes\nDXE\n\nCA3*1\n", {4}},
    };
    for (const Case& c : cases) {
        const std::string path = WriteScratch(c.text);
        std::vector<int> firstLines;
        CAuditFile::ReadEach(path, [&](CAuditRead& read, bool /*last*/) {
            firstLines.push_back(read.GetFirstLine());
            return true;
        });
        EXPECT_EQ(firstLines, c.firstLines) << c.text;
    }
}

TEST(AuditFile, PiecesWithoutAnAuditBlockAreNoReads) {
    struct Case {
        const char* text;
        std::vector<int> indexes; // of the reads found, as the reads keep them
    };
    const Case cases[] = {
        {"CA3*1\nDXE*1\n<AAAA|BBBB>\n", {0}},        // a trailer after the last DXE line
        {"CA3*1\nDXE*1\n<AAAA|BBBB>", {0}},          // ... without a final line end
        {"CA3*1\nDXE*1\n\nXX1 collected\n", {0}},    // a line of plain text of its own
        {"CA3*1\nDXE*1\n\nXX1*TOOL*2\n", {0}},       // a collecting tool's line with an id
        {"ID1*1\n\nXX1*81000-17122020 09:03", {0}},  // ... without a final line end
        {"CA3*1\n\nplain\ntext\n\nVA1*2\n", {0, 2}}, // the reads after it keep their numbers
        {"notes\nDXE*1\nCA3*1\n", {0, 1}},           // a DXE line with '*' is an audit block
        {"notes\nDXE\nCA3*1\n", {1}},
        {"CA3*1\n\nDXE\n", {0}},    // a bare DXE line on its own
        {"CA3*1\n\n*x*y\n", {0}},   // '*' first: an empty id
        {"CA3*1\n\nXCA3*1\n", {0}}, // ids are whole: no family, or a number after the letters
        {"CA3*1\n\nCA*1\n", {0}},
        {"CA3*1\n\nCA03*1\n", {0}},
        {"CA3*1\n\nCA100*1\n", {0}},
        {"CA3*1\n\nca3*1\n", {0}},
        {"CA3*1\n\nEA7*1\nXX1*2\n", {0, 1}}, // one audit block makes a read
        {"ST*1\n\nG85*1\n\nSE*1\n\nCA17*1\n\nMR5*1\n", {0, 1, 2, 3, 4}},
        {"MR5*1\n00012A00100015001200004200050\n\n00012A00100015001200004200050\n", {0}},
        {"only text\n", {}},
    };
    for (const Case& c : cases) {
        const std::string path = WriteScratch(c.text);
        const int count = static_cast<int>(c.indexes.size());
        EXPECT_EQ(CAuditFile::CountReads(path), count) << c.text;
        CAuditFile file;
        EXPECT_EQ(file.Open(path), count) << c.text;
        std::vector<int> indexes;
        for (int i = 0; i < file.GetCount(); ++i)
            indexes.push_back(file.GetRead(i)->GetIndex());
        EXPECT_EQ(indexes, c.indexes) << c.text;
        ExpectReadEachAgrees(path, file, c.text);
    }
}

TEST(AuditFile, MissingFileGivesMinusOneAndNoReads) {
    const std::string path = audittest::ScratchDir() + "does-not-exist.dex";
    EXPECT_EQ(CAuditFile::CountReads(path), -1);
    CAuditFile file;
    ASSERT_GT(file.Open(FixturePath("read-ends.dex")), 0);
    EXPECT_EQ(file.Open(path), -1);
    EXPECT_EQ(file.GetCount(), 0);
    EXPECT_EQ(file.GetPath(), path);
    EXPECT_EQ(file.Open(audittest::ScratchDir()), -1); // a folder is no audit file
    EXPECT_EQ(CAuditFile::CountReads(audittest::ScratchDir()), -1);
}

TEST(AuditFile, ExtendedAuditRecordsAndTheirCount) {
    CAuditFile file;
    ASSERT_EQ(file.Open(FixturePath("extended-audit.dex")), 1);
    const CAuditRead& read = *file.GetRead(0);
    EXPECT_EQ(read.GetLineCount(), 17);
    // The clock line, four records without '*' (two rejected), two more MR5 lines with '*'.
    EXPECT_EQ(read.GetMr5Count(), 7);
    std::vector<Strings> records;
    int position = 0;
    while (const CAuditLine* line = read.FindLine("MR5", 1, &position)) {
        records.push_back(Fields(*line));
        ++position;
    }
    const std::vector<Strings> expected = {
        {"0D1A2B3C", "0", "3", "0D1A2B40"},
        {"00012A", "001", "000150", "012", "000042", "000500"},
        {"00012B", "004", "000100", "000", "000043", "000400"},
        {"00012C00100015001200004200050"},
        {"00012D0010001500120000420005001"},
        {"00012E", "002", "000200", "005", "000044", "000300"},
        {"00012F", "003", "000250", "006", "000045", "000200"},
    };
    EXPECT_EQ(records, expected);
    // The line without '*' after the extended audit is kept with no id.
    EXPECT_EQ(read.GetLine(15)->GetRaw(), "NOSTARLINE");
    EXPECT_EQ(read.GetLine(15)->GetId(), "");
}

TEST(AuditFile, CrLfAndLfFilesReadAlike) {
    CAuditFile lf;
    CAuditFile crlf;
    ASSERT_EQ(lf.Open(FixturePath("extended-audit.dex")), 1);
    ASSERT_EQ(crlf.Open(FixturePath("extended-audit-crlf.dex")), 1);
    const CAuditRead& a = *lf.GetRead(0);
    const CAuditRead& b = *crlf.GetRead(0);
    ASSERT_EQ(a.GetLineCount(), b.GetLineCount());
    for (int j = 0; j < a.GetLineCount(); ++j) {
        EXPECT_EQ(a.GetLine(j)->GetRaw(), b.GetLine(j)->GetRaw());
        EXPECT_EQ(Fields(*a.GetLine(j)), Fields(*b.GetLine(j)));
    }
    EXPECT_EQ(a.GetMr5Count(), b.GetMr5Count());
    EXPECT_EQ(a.GetBalance().value, b.GetBalance().value);
    EXPECT_EQ(a.GetRevision(), b.GetRevision());
    EXPECT_EQ(a.GetDtsLevel(), b.GetDtsLevel());
}

TEST(AuditFile, CrLfLinesViewedInTheFileKeepOnlyTheirText) {
    // The lines of a mapped file stay in its text, their CR LF after them: the CR is no part of
    // the line nor of its last field, empty or not, while a CR before it is data. FieldViews
    // gives the fields FieldView gives.
    CAuditFile file;
    ASSERT_EQ(OpenText(file, "ID1*1*\r\nCA2*1*2\r\nCA3*\r\nVA1*x\r\r\nMR5*1\r\n"
                             "000001002000003004000005000006\r\nDXE*1*1\r\n"),
              1);
    const CAuditRead& read = *file.GetRead(0);
    struct Case {
        int line;
        std::string_view raw;
        std::vector<std::string> fields;
    } cases[] = {
        {0, "ID1*1*", {"1", ""}},
        {1, "CA2*1*2", {"1", "2"}},
        {2, "CA3*", {""}},
        {3, "VA1*x\r", {"x\r"}},
        {5, "000001002000003004000005000006", {"000001", "002", "000003", "004", "000005", "000006"}},
        {6, "DXE*1*1", {"1", "1"}},
    };
    for (const Case& c : cases) {
        const CAuditLine& line = *read.GetLine(c.line);
        EXPECT_EQ(line.GetRaw(), c.raw);
        EXPECT_EQ(Fields(line), c.fields) << c.raw;
        EXPECT_EQ(line.FieldView(line.GetFieldCount() + 1), "") << c.raw;
        // All fields in one pass, as one at a time, also past the line's fields.
        std::string_view views[8];
        line.FieldViews(views, 8);
        for (int f = 1; f <= 8; ++f)
            EXPECT_EQ(views[f - 1], line.FieldView(f)) << c.raw << " field " << f;
    }
}

TEST(AuditFile, AFileCutShortWhileHeldLosesItsTextButNotTheProgram) {
    // Another program cuts the file short while its reads are held: the lines past the new end
    // read as filler text, and every accessor still ends inside the file's memory.
    std::string text;
    for (int n = 0; n < 3000; ++n)
        text += "ID1*" + std::to_string(n) +
                "\r\nCA2*1*2*3*4\r\nMR5*1\r\n000001002000003004000005000006\r\n"
                "PA1*1*50\r\nDXE*1*1\r\n";
    const std::string path = WriteScratch(text);
    CAuditFile file;
    ASSERT_EQ(file.Open(path), 3000);
    ASSERT_EQ(::truncate(path.c_str(), 10), 0);
    size_t bytes = 0;
    for (int i = 0; i < file.GetCount(); ++i) {
        const CAuditRead& read = *file.GetRead(i);
        for (int j = 0; j < read.GetLineCount(); ++j) {
            const CAuditLine& line = *read.GetLine(j);
            bytes += line.GetRaw().size() + line.GetId().size();
            for (int f = 1; f <= 6; ++f)
                bytes += line.FieldView(f).size();
        }
        std::string out;
        read.GetField(out, "CA2", 2);
    }
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(file.GetRead(0)->GetLine(0)->GetRaw(), "ID1*0"); // the first page was read before
}

// Kilobytes of the process's memory that hold pages of the mapping around address
// (/proc/self/smaps), -1 when it is not found.
long MappedKbAround(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long begin = 0;
        unsigned long end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && line.find(' ') > line.find('-')) {
            inside = begin <= at && at < end;
        } else if (inside && line.starts_with("Rss:")) {
            return std::strtol(line.c_str() + 4, nullptr, 10);
        }
    }
    return -1;
}

TEST(AuditFile, ALargeFileReadThroughHoldsFewOfItsPagesAndKeepsItsLines) {
    // Some 12 MB of reads: the pages behind the reads parsed are let go as the reading goes on,
    // so the reads hold a few megabytes of the file's pages, and their lines read as the file's
    // text when looked at again.
    std::string text;
    for (int n = 0; text.size() < (size_t{12} << 20); ++n) {
        text += "ID1*" + std::to_string(n) + "*VX*\r\nCA2*" + std::to_string(n % 977) + "*2*3*4\r\n";
        for (int p = 1; p <= 10; ++p)
            text += "PA1*" + std::to_string(p) + "*" + std::to_string(50 + n % 40) + "\r\nPA2*3*150*0*0\r\n";
        text += "DXE*1*1\r\n";
    }
    const std::string path = WriteScratch(text);
    for (const CAuditFile::Sharing sharing : {CAuditFile::Sharing{1, 0}, CAuditFile::Sharing{4, 1}}) {
        const std::string what = std::to_string(sharing.threads) + " threads";
        CAuditFile file;
        ASSERT_GT(file.Open(path, {}, sharing), 10000) << what;
        const long held = MappedKbAround(file.GetRead(0)->GetLine(0)->GetRaw().data());
        EXPECT_GE(held, 0) << what;
        EXPECT_LT(held, 6 * 1024) << what;
        ExpectReadEachAgrees(path, file, what.c_str());
    }
}

TEST(AuditFile, AccessorsByReadIndexStopAtTheEnds) {
    CAuditFile file;
    ASSERT_EQ(file.Open(FixturePath("read-ends.dex")), 5);
    std::string out;
    EXPECT_TRUE(file.GetField(1, out, "CA2", 4, 1));
    EXPECT_EQ(out, "4");
    EXPECT_FALSE(file.GetField(5, out, "CA2", 4, 1));
    EXPECT_FALSE(file.GetField(-1, out, "CA2", 4, 1));
    EXPECT_EQ(out, "");
    EXPECT_NE(file.FindLine(1, "CA3", 1), nullptr);
    EXPECT_EQ(file.FindLine(1, "CA3", 2), nullptr);
    EXPECT_EQ(file.FindLine(7, "CA3", 1), nullptr);
    EXPECT_EQ(file.GetLine(1, 2)->GetRaw(), "CA2*1*2*3*4");
    EXPECT_EQ(file.GetLine(1, 3), nullptr);
    EXPECT_EQ(file.GetLine(1, -1), nullptr);
    EXPECT_EQ(file.GetLine(-1, 0), nullptr);
    EXPECT_EQ(file.GetLineCount(1), 3);
    EXPECT_EQ(file.GetLineCount(5), -1);
    EXPECT_EQ(file.GetLineCount(-3), -1);
}

TEST(AuditFile, CopyOfAReadOutlivesTheFile) {
    CAuditRead copy;
    {
        CAuditFile file;
        ASSERT_EQ(file.Open(FixturePath("extended-audit.dex")), 1);
        file.FindLine(0, "VA1", 1)->SetField("4700", 3);
        copy.Copy(*file.GetRead(0));
        file.Clear();
    }
    EXPECT_EQ(copy.GetLineCount(), 17);
    EXPECT_EQ(copy.GetMr5Count(), 7);
    EXPECT_EQ(copy.GetBalance().value, 750);
    EXPECT_EQ(copy.GetRevision(), "3");
    EXPECT_EQ(copy.GetDtsLevel(), "6.0");
    EXPECT_EQ(copy.GetIndex(), 0);
    std::string out;
    EXPECT_TRUE(copy.GetField(out, "VA1", 3));
    EXPECT_EQ(out, "4700");
    EXPECT_EQ(copy.GetLine(4)->GetRaw(), "VA1*5000*10*4500*9");
    CAuditRead second(copy);
    copy.Clear();
    EXPECT_EQ(copy.GetIndex(), -1);
    EXPECT_EQ(copy.GetLineCount(), 0);
    EXPECT_EQ(second.GetLine(16)->GetRaw(), "DXE*1*1");
}

TEST(AuditFile, BadInputGivesAClearResult) {
    CAuditFile file;
    // An empty file: no read.
    EXPECT_EQ(OpenText(file, ""), 0);

    // A binary file without NUL bytes: every byte is data; it parses without failing, into no
    // read, since none of its lines is an audit block.
    std::string binary(256 * 1024, '\0');
    std::mt19937 random(42);
    for (char& c : binary)
        c = static_cast<char>(random() % 255 + 1);
    EXPECT_EQ(OpenText(file, binary), 0);
    // With a NUL byte at its start it is no text file, so no audit file.
    binary[5000] = '\0';
    EXPECT_EQ(OpenText(file, binary), -1);
    EXPECT_EQ(file.GetCount(), 0);

    // A 10 MB line of fields: one read of one line with every field.
    std::string huge = "CA3";
    while (huge.size() < 10 * 1024 * 1024)
        huge += "*1234567";
    const int fields = static_cast<int>((huge.size() - 3) / 8);
    ASSERT_EQ(OpenText(file, huge + "\nDXE*1*1\n"), 1);
    EXPECT_EQ(file.GetLineCount(0), 2);
    EXPECT_EQ(file.GetLine(0, 0)->GetFieldCount(), fields);
    EXPECT_EQ(file.GetRead(0)->GetBalance().value, 3 * 1234567); // CA3.2 + CA3.3 + CA3.4

    // A decimals field far beyond an int: converted with saturation, formatted with a bounded
    // number of decimals.
    ASSERT_EQ(OpenText(file, "ID4*99999999999999999999999\nCA3*0*123\n"), 1);
    int decimals = 0;
    EXPECT_TRUE(file.GetRead(0)->GetFieldInt(decimals, "ID4", 1));
    EXPECT_EQ(decimals, 2147483647);
    const std::string amount = FormatAuditNumber(123, decimals, ',', '.', false);
    EXPECT_LE(amount.size(), 127u);
    EXPECT_EQ(amount.substr(0, 3), "0,0");

    // Truncated packed records stay as one unsplit field and are counted in the extended audit.
    ASSERT_EQ(OpenText(file, "MR5*1*0*3*2\n00012A00100015\n00012A001000150012000042\n000"), 1);
    const CAuditRead& read = *file.GetRead(0);
    EXPECT_EQ(read.GetMr5Count(), 4);
    EXPECT_EQ(read.GetLine(1)->GetFieldCount(), 1);
    EXPECT_EQ(read.GetLine(2)->FieldView(1), "00012A001000150012000042");
    EXPECT_EQ(read.GetLine(3)->FieldView(1), "000");
}

// Reading a file on several threads gives the reads of one pass: the same count, indexes,
// names, lines and derived values.
void ExpectSameReads(const CAuditFile& shared, const CAuditFile& single, const std::string& what) {
    ASSERT_EQ(shared.GetCount(), single.GetCount()) << what;
    for (int i = 0; i < single.GetCount(); ++i) {
        const CAuditRead& a = *shared.GetRead(i);
        const CAuditRead& b = *single.GetRead(i);
        EXPECT_EQ(a.GetIndex(), b.GetIndex()) << what << " read " << i;
        EXPECT_EQ(a.GetName(), b.GetName()) << what;
        ASSERT_EQ(a.GetLineCount(), b.GetLineCount()) << what << " read " << i;
        for (int j = 0; j < a.GetLineCount(); ++j) {
            EXPECT_EQ(a.GetLine(j)->GetRaw(), b.GetLine(j)->GetRaw()) << what << " read " << i;
            EXPECT_EQ(Fields(*a.GetLine(j)), Fields(*b.GetLine(j))) << what << " read " << i;
        }
        EXPECT_EQ(a.GetBalance().value, b.GetBalance().value) << what;
        EXPECT_EQ(a.GetMr5Count(), b.GetMr5Count()) << what;
        EXPECT_EQ(a.IsOldFormat(), b.IsOldFormat()) << what;
        EXPECT_EQ(a.GetDtsLevel(), b.GetDtsLevel()) << what;
        EXPECT_EQ(a.GetRevision(), b.GetRevision()) << what;
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AuditFile, ReadingOnSeveralThreadsGivesTheReadsOfOnePass) {
    // Every fixture, then layouts that a share may begin or end in: reads ended by blank lines
    // only, pieces without a block id, a bare DXE line, "DXE" not at a line's start, an extended
    // audit in progress, LF and CR LF ends, no final line end.
    std::string text;
    for (const char* name :
         {"read-ends.dex", "extended-audit.dex", "extended-audit-crlf.dex", "old-format.dex", "products.dex",
          "trailer-line.dex", "trailer-tag.dex", "evadts/sample-a.dex", "evadts/sample-b-shortened.dex",
          "evadts/sample-c-shortened.dex"})
        text += ReadFile(FixturePath(name)) + "\n";
    std::mt19937 random(7);
    const char* pieces[] = {"ID1*A*B\n",
                            "CA2*1*2*3*4\r\n",
                            "\n",
                            "\r\n \t\r\n",
                            "DXE*1*1\n",
                            "DXE\r\n",
                            "notes only\n",
                            " DXE*1\n",
                            "xDXE*2\n",
                            "MR5*1*0*3*2\n",
                            "00012A00100015001200004200050\n",
                            "DXE*1*1\r\n",
                            "VA1*100*2*90*1\n"};
    for (int i = 0; i < 3000; ++i)
        text += pieces[random() % std::size(pieces)];
    text += "ID1*LAST\nDXE*9";
    const std::string path = WriteScratch(text);

    CAuditFile single;
    ASSERT_GT(single.Open(path, {}, {1, 0}), 100);
    ExpectReadEachAgrees(path, single, "one pass");
    for (size_t threads : {2, 3, 5, 16, 64}) {
        CAuditFile shared;
        EXPECT_EQ(shared.Open(path, {}, {threads, 1}), single.GetCount());
        ExpectSameReads(shared, single, std::to_string(threads) + " threads");
    }
    // Small files too, where a share may be a read long or hold none.
    for (const std::string small :
         {"DXE*1\nDXE*1\n", "CA3*1\nDXE*1\n\nVA1*2\nDXE\n", "CA3*1\n\nVA1*2\n\nXX1*3", "DXE",
          "notes\nDXE*1\nCA3*1\nDXE*1\r\nVA1*1\r\n"}) {
        const std::string smallPath = WriteScratch(small, std::to_string(small.size()) + ".dex");
        CAuditFile one;
        CAuditFile many;
        one.Open(smallPath, {}, {1, 0});
        many.Open(smallPath, {}, {8, 1});
        ExpectSameReads(many, one, small);
    }
}

TEST(AuditFile, ReadingOnSeveralThreadsToldProgressStops) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "ID1*" + std::to_string(i) + "\r\nCA2*1*2*3*4\r\nDXE*1*1\r\n";
    const std::string path = WriteScratch(text);
    CAuditFile file;
    std::vector<int> told;
    ASSERT_EQ(file.Open(path, [&](int reads) { return told.push_back(reads), true; }, {4, 1}), 2000);
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_LE(told.back(), 2000);
    // Stopped at the first word (part of the way, or at the end when the other threads were
    // quicker than this one): nothing is kept.
    int calls = 0;
    EXPECT_EQ(file.Open(path, [&](int) { return ++calls < 1; }, {4, 1}), -1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(file.GetCount(), 0);
}

} // namespace
