// The window profile's report sections and the result files.
#include <cerrno>
#include <gtest/gtest.h>

#include "morvello/database/ReportProfiles.h"
#include "morvello/reports/CriteriaBlock.h"
#include "morvello/reports/ResultFile.h"
#include "tests/morvello/TestDatabase.h"

using namespace morvello;

namespace {

// The values of operType, badCreditGrow and selIndex (12, 0, 42) differ from the defaults (1, 1,
// -1), so a field lost on the way to the profile or back shows as a difference. The quotes inside
// the location test that the text survives the file's own syntax.
CriteriaBlock Sample() {
    CriteriaBlock c;
    c.useUserCode = 1;
    c.userCode = std::string(40, '7');
    c.lastUserCode = "120";
    c.useLocation = 1;
    c.location = "Piazza \"Verdi\"";
    c.useMachine = 1;
    c.machine = "1001";
    c.useProduct = 1;
    c.product = "07";
    c.useOperType = 1;
    c.operType = 12;
    c.time1 = 1000;
    c.time2 = 2000;
    c.period = 1;
    c.badCreditGrow = 0;
    c.selIndex = 42;
    return c;
}

} // namespace

TEST(ReportProfile, FirstOpeningGivesTheDefaults) {
    ScratchFolder dir("morvello-profile");
    CriteriaBlock c;
    DataState s;
    // Nothing was written to the scratch folder, so there is no section to read; the time passed
    // in, 12345, becomes both ends of the period.
    LoadReportProfile(dir.File("Init/W.ini"), 3, 12345, c, s);
    CriteriaBlock expected;
    expected.time1 = expected.time2 = 12345;
    EXPECT_EQ(c, expected);
    EXPECT_EQ(c.operType, 1);
    EXPECT_EQ(c.badCreditGrow, 1);
    EXPECT_EQ(c.selIndex, -1);
    EXPECT_EQ(s, DataState{});
}

TEST(ReportProfile, SectionsOfEachReportRoundTripWithLongTextsWhole) {
    ScratchFolder dir("morvello-profile");
    // The section already in the file has to outlive the saving of the reports' sections.
    const std::string path = dir.Write("Init/W.ini", "[DB]\r\nDefault=1\r\n");
    const CriteriaBlock c = Sample();
    const DataState s{3, -1, 1, 1};
    ASSERT_TRUE(SaveReportProfile(path, 5, c, s));
    // Report 2 is saved after report 5 and before 5 is read, so a section written under the wrong
    // number would spoil the values read back.
    ASSERT_TRUE(SaveReportProfile(path, 2, CriteriaBlock{}, DataState{}));
    CriteriaBlock read;
    DataState readState;
    LoadReportProfile(path, 5, 0, read, readState);
    // A 40-character user code comes back whole (a 32-byte buffer would cut it to 31).
    EXPECT_EQ(read, c);
    EXPECT_EQ(readState, s);
    // Loading gives the saved values before this call, but the file's bytes can be checked only
    // once the pending writes are on the disk.
    FlushWindowProfiles();
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("[DB]\r\nDefault=1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Criteria_5]"), std::string::npos);
    EXPECT_NE(text.find("[Data_2]"), std::string::npos);
}

TEST(ReportProfile, WritersPrepareAnotherReportAndSkipMinusOne) {
    ScratchFolder dir("morvello-profile");
    const std::string path = dir.Write("Init/W.ini", "");
    // A full profile first, so that each writer below shows what it replaces and what it leaves:
    // time2 goes from 2000 to 777 while time1 keeps its 1000.
    SaveReportProfile(path, 2, Sample(), DataState{});
    ASSERT_TRUE(WriteUserCodeCriteria(path, 2, 1, "345"));
    // The flag and the text are stored apart: with the flag at 0 the location is still kept.
    ASSERT_TRUE(WriteLocationCriteria(path, 2, 0, "CENTRO"));
    ASSERT_TRUE(WritePeriodCriteria(path, 2, -1, 777));
    ASSERT_TRUE(WriteSelIndex(path, 2, 9));
    CriteriaBlock c;
    DataState s;
    LoadReportProfile(path, 2, 0, c, s);
    EXPECT_EQ(c.userCode, "345");
    EXPECT_EQ(c.useLocation, 0);
    EXPECT_EQ(c.location, "CENTRO");
    EXPECT_EQ(c.time1, 1000); // -1 is not written
    EXPECT_EQ(c.time2, 777);
    EXPECT_EQ(c.selIndex, 9);
    // Written behind: on the disk before the folder goes, as a window waits for its own.
    FlushWindowProfiles();
}

TEST(ReportProfile, MissingInitFolderWritesNothing) {
    ScratchFolder dir("morvello-profile");
    EXPECT_FALSE(SaveReportProfile(dir.File("Init/W.ini"), 1, Sample(), DataState{}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Init")));
}

TEST(ResultFile, LinesOfTheReportsFieldCount) {
    struct Case {
        const char* name;
        const char* bytes;
        std::vector<ResultLine> lines;
    };
    const Case cases[] = {
        {"complete lines", "a\tb\tc\n1\t2\t3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"a short line is dropped", "a\tb\n1\t2\t3\n", {{"1", "2", "3"}}},
        {"fields after the last are skipped", "a\tb\tc\td\te\n1\t2\t3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"a last line without line end", "a\tb\tc", {{"a", "b", "c"}}},
        {"CR LF lines", "a\tb\tc\r\n", {{"a", "b", "c"}}},
        {"empty fields", "\t\t\n", {{"", "", ""}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        ScratchFolder dir("morvello-result");
        // Three fields are asked for: "a\tb" has two and is dropped, "a\tb\tc\td\te" keeps its
        // first three, and an empty file gives an empty list, not a missing one.
        const auto lines = ReadResultFile(dir.Write("r.txt", c.bytes), 3);
        ASSERT_TRUE(lines.has_value()) << c.name;
        EXPECT_EQ(*lines, c.lines) << c.name;
    }
}

TEST(ResultFile, WrittenLinesReadBackAndMissingFileReadsNothing) {
    ScratchFolder dir("morvello-result");
    {
        ResultFileWriter writer(dir.File("r.txt"));
        ASSERT_TRUE(writer.IsOpen());
        writer.Write({"15/03/2008 14:10:00", "345", "12,50"});
        // Empty fields at either end keep their tabs, so this line is written as tab, 7, tab and
        // still reads back as three fields.
        writer.Write({"", "7", ""});
        EXPECT_TRUE(writer.Close());
    }
    EXPECT_EQ(ReadFile(dir.File("r.txt")), "15/03/2008 14:10:00\t345\t12,50\n\t7\t\n");
    EXPECT_EQ(*ReadResultFile(dir.File("r.txt"), 3),
              (std::vector<ResultLine>{{"15/03/2008 14:10:00", "345", "12,50"}, {"", "7", ""}}));
    // No value means the file could not be read, which callers can tell from a file without lines.
    EXPECT_FALSE(ReadResultFile(dir.File("none.txt"), 3).has_value());
    ResultFileWriter nowhere(dir.File("no/folder/r.txt"));
    EXPECT_FALSE(nowhere.IsOpen());
    // A write without an open file is accepted here; the failure comes out at Close and Error.
    nowhere.Write({"x"});
    // Told as a failed write, with the system's reason.
    EXPECT_FALSE(nowhere.Close());
    EXPECT_EQ(nowhere.Error(), ENOENT);
}
