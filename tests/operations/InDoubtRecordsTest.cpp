// The records of changes in doubt: their file, a file that is not one, and what a start settles.
#include "kestrix/operations/InDoubtRecords.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using kestrix::operations::InDoubtRecords;
using Record = InDoubtRecords::Record;
using State = InDoubtRecords::State;

namespace {

class InDoubtRecordsTest : public ::testing::Test {
protected:
    InDoubtRecordsTest() { std::filesystem::create_directories(m_folder.File("Data")); }

    std::string Path() const { return InDoubtRecords::PathBeside(m_folder.File("Data/Report.txt")); }

    // A key credit of 5.00 added to a key of type 1, user code 123, leaving 17.00 on it.
    static Record CreditAdded() {
        Record r;
        r.noted = "16/12/26 04:31:07";
        r.type = 1;
        r.userCode = 123;
        r.kind = 1;
        r.amount = 500;
        r.credit = 1700;
        r.delta[kestrix::operations::TotalNcuAdded] = 500;
        return r;
    }

    testsupport::ScratchFolder m_folder{"indoubt"};
};

} // namespace

TEST_F(InDoubtRecordsTest, RecordsOfEveryStateComeBackFromTheFileAsTheyWere) {
    EXPECT_EQ(Path(), m_folder.File("Data/InDoubt.txt"));
    InDoubtRecords records(Path());
    ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok); // no file yet: no records
    EXPECT_TRUE(records.Records().empty());
    EXPECT_FALSE(std::filesystem::exists(Path()));

    Record card;
    card.medium = InDoubtRecords::MediumKind::Card;
    card.type = 6; // no user code, credit not known
    card.amount = 65535;
    card.delta = {1, -2, 3, -4, 5, -6, 7, 8};
    card.serial = 0x5A1F93C4;
    Record counting = CreditAdded();
    counting.state = State::Counting;
    counting.logLength = 1234567890123;
    counting.logLine = "16/12/26 04:31:09\t1\t123\t1\t500";
    counting.totalsBefore = {-2147483647 - 1, 2147483647, 0, 0, 0, 0, 0, 9};
    Record unknown = CreditAdded();
    unknown.state = State::Unknown;
    unknown.kind = 2;
    unknown.credit = -5;
    unknown.mark = 255;
    unknown.before = InDoubtRecords::MediumState{1, std::nullopt, 495, 1};

    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(records.Add(card, a));
    ASSERT_TRUE(records.Add(counting, b));
    ASSERT_TRUE(records.Add(unknown, c));
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 2, 3}));
    card.number = a, counting.number = b, unknown.number = c;

    const std::string text = platform::ReadFileBytes(Path()).value_or("");
    EXPECT_EQ(
        text,
        "Kestrix changes in doubt 3\r\n"
        "1\twritten\t\tcard\t6\t\t0\t65535\t\t1,-2,3,-4,5,-6,7,8\t\t\t5A1F93C4\r\n"
        "2\tcounting\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t\t\t\t1234567890123\t"
        "-2147483648,2147483647,0,0,0,0,0,9\t16/12/26 04:31:09\t1\t123\t1\t500\r\n"
        "3\tunknown\t16/12/26 04:31:07\tkey\t1\t123\t2\t500\t-5\t0,500,0,0,0,0,0,0\t255\t1,,495,1\t\r\n");
    InDoubtRecords again(Path());
    ASSERT_EQ(again.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_EQ(again.Records(), (std::vector<Record>{card, counting, unknown}));
    // A file of the form before serial numbers reads as the same records, without the card's.
    const auto second = InDoubtRecords::Parse(
        "Kestrix changes in doubt 2\r\n"
        "1\twritten\t\tcard\t6\t\t0\t65535\t\t1,-2,3,-4,5,-6,7,8\t\t\r\n"
        "2\tcounting\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t\t\t1234567890123\t"
        "-2147483648,2147483647,0,0,0,0,0,9\t16/12/26 04:31:09\t1\t123\t1\t500\r\n"
        "3\tunknown\t16/12/26 04:31:07\tkey\t1\t123\t2\t500\t-5\t0,500,0,0,0,0,0,0\t255\t1,,495,1\r\n");
    Record unnumbered = card;
    unnumbered.serial.reset();
    EXPECT_EQ(second, (std::vector<Record>{unnumbered, counting, unknown}));

    // Changed and dropped on disk; a new number follows the highest held.
    unknown.state = State::Written;
    ASSERT_TRUE(again.Replace(unknown));
    ASSERT_TRUE(again.Drop(b));
    ASSERT_TRUE(again.Drop(a));
    int d = 0;
    ASSERT_TRUE(again.Add(CreditAdded(), d));
    EXPECT_EQ(d, 4);
    InDoubtRecords third(Path());
    ASSERT_EQ(third.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(third.Records().size(), 2u);
    EXPECT_EQ(third.Records()[0], unknown);
    EXPECT_EQ(third.Find(4)->credit, 1700);
    EXPECT_EQ(third.Find(2), nullptr);
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.File("Data")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// A file that is not a record of changes in doubt (another file under its name, or one spoilt)
// is told, kept aside as it was, and a new record is started beside it.
TEST_F(InDoubtRecordsTest, AFileThatIsNoRecordIsToldAndKeptAside) {
    const std::string good =
        "Kestrix changes in doubt 1\r\n"
        "1\tunknown\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\r\n";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"another file", "[Config]\r\nLanguage=1\r\n"},
        {"empty", ""},
        {"binary", std::string("\0\1\2\xFF", 4)},
        {"a state unknown", "Kestrix changes in doubt 1\r\n1\tlost\t\tkey\t1\t\t0\t0\t\t0,0,0,0,0,0,0,0\r\n"},
        {"a field missing",
         "Kestrix changes in doubt 1\r\n1\tunknown\t\tkey\t1\t\t0\t0\t0,0,0,0,0,0,0,0\r\n"},
        {"totals cut short", "Kestrix changes in doubt 1\r\n1\tunknown\t\tkey\t1\t\t0\t0\t\t0,0,0\r\n"},
        {"a number that is none",
         "Kestrix changes in doubt 1\r\n1\tunknown\t\tkey\tx\t\t0\t0\t\t0,0,0,0,0,0,0,0\r\n"},
        {"counting without its line",
         "Kestrix changes in doubt 1\r\n1\tcounting\t\tkey\t1\t\t0\t0\t\t0,0,0,0,0,0,0,0\t12\r\n"},
        {"a number twice", good + good.substr(good.find("\r\n") + 2)},
        {"the second form without the mark",
         "Kestrix changes in doubt 2\r\n1\tunknown\t\tkey\t1\t\t0\t0\t\t0,0,0,0,0,0,0,0\r\n"},
        {"what was held before cut short",
         "Kestrix changes in doubt 2\r\n1\tunknown\t\tkey\t1\t\t0\t0\t\t0,0,0,0,0,0,0,0\t6\t1,123,1200\r\n"},
        {"a mark that is no byte",
         "Kestrix changes in doubt 2\r\n1\tunknown\t\tkey\t1\t\t0\t0\t\t0,0,0,0,0,0,0,0\t256\t\r\n"},
        {"cut in a line", good.substr(0, good.size() - 9)},
    };
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        ASSERT_TRUE(platform::WriteFileAtomic(Path(), c.bytes)) << c.name;
        InDoubtRecords records(Path());
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Foreign) << c.name;
        EXPECT_TRUE(records.Records().empty()) << c.name;
        const std::string kept = Path() + ".unreadable" + (n == 1 ? std::string() : "-" + std::to_string(n));
        EXPECT_EQ(records.KeptAs(), kept) << c.name;
        EXPECT_EQ(platform::ReadFileBytes(kept), c.bytes) << c.name;
        const std::string problem = records.LoadProblem();
        EXPECT_NE(problem.find(Path() + " is not a record of changes in doubt"), std::string::npos)
            << problem;
        EXPECT_NE(problem.find("kept as " + kept), std::string::npos) << problem;
        int number = 0;
        EXPECT_TRUE(records.Add(CreditAdded(), number)) << c.name;
        EXPECT_EQ(number, 1);
        std::filesystem::remove(Path());
    }
    // The good file itself reads.
    ASSERT_TRUE(platform::WriteFileAtomic(Path(), good));
    InDoubtRecords records(Path());
    EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_EQ(records.LoadProblem(), "");
    EXPECT_EQ(records.Records().size(), 1u);
}

// What a run killed while it counted a change leaves, at each point of the count, and what the next
// start makes of it: the log line once and the totals once, the record gone. A record still
// "written" becomes unknown, for the medium's next reading. A start killed after it appended the
// line or saved the totals settles again without counting twice.
TEST_F(InDoubtRecordsTest, AStartFinishesACountKilledAtAnyStepOnce) {
    const std::string report = m_folder.File("Data/Report.txt");
    const std::string earlier = "15/12/26 10:00:00\t1\t7\t0\t300\r\n";
    const std::string line = "16/12/26 04:31:09\t1\t123\t1\t500";
    InDoubtRecords::Totals before{300, 0, 0, 0, 0, 0, 1, 0};
    InDoubtRecords::Totals after = before;
    after[kestrix::operations::TotalNcuAdded] += 500;

    enum Kill { BeforeLog, AfterLogBeforeTotals, AfterTotalsBeforeDrop };
    const struct {
        const char* name;
        Kill kill;
    } cases[] = {{"killed before the log line", BeforeLog},
                 {"killed after the log line, before the totals", AfterLogBeforeTotals},
                 {"killed after the totals, before the record was dropped", AfterTotalsBeforeDrop}};
    for (const auto& c : cases) {
        for (int settles = 1; settles <= 2; ++settles) {
            SCOPED_TRACE(std::string(c.name) + (settles == 2 ? ", and the start killed once" : ""));
            std::filesystem::remove(Path());
            ASSERT_TRUE(platform::WriteFileAtomic(report, earlier));
            {
                InDoubtRecords run(Path());
                ASSERT_EQ(run.Load(), InDoubtRecords::LoadStatus::Ok);
                Record r = CreditAdded();
                r.state = State::Counting;
                r.logLength = static_cast<int64_t>(earlier.size());
                r.logLine = line;
                r.totalsBefore = before;
                int number = 0;
                ASSERT_TRUE(run.Add(r, number));
                Record written = CreditAdded();
                written.credit = 2200;
                ASSERT_TRUE(run.Add(written, number));
            }
            if (c.kill != BeforeLog) {
                ASSERT_TRUE(platform::AppendFile(report, line + "\r\n"));
            }
            InDoubtRecords::Totals totals = c.kill == AfterTotalsBeforeDrop ? after : before;

            for (int start = 1; start <= settles; ++start) {
                InDoubtRecords records(Path());
                ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
                InDoubtRecords::Totals saved = totals;
                const InDoubtRecords::Settling settling = records.SettleAtStart(report, saved);
                EXPECT_EQ(settling.counted, std::vector<int>{1});
                EXPECT_EQ(settling.logFailure, "");
                // The first start killed before it saved the totals and dropped the record.
                if (start < settles)
                    continue;
                totals = saved;
                ASSERT_TRUE(records.FinishSettling(settling));
            }
            EXPECT_EQ(platform::ReadFileBytes(report), earlier + line + "\r\n");
            EXPECT_EQ(totals, after);
            InDoubtRecords left(Path());
            ASSERT_EQ(left.Load(), InDoubtRecords::LoadStatus::Ok);
            ASSERT_EQ(left.Records().size(), 1u);
            EXPECT_EQ(left.Records()[0].state, State::Unknown);
            EXPECT_EQ(left.Records()[0].credit, 2200);
        }
    }
}

// A log emptied or removed by hand since the count began gets no line; a log left without the
// end of its last line gets one before the line.
TEST_F(InDoubtRecordsTest, AStartAppendsTheLineOnlyToTheLogItWasCountedFor) {
    const std::string report = m_folder.File("Data/Report.txt");
    const std::string line = "16/12/26 04:31:09\t1\t123\t1\t500";
    const struct {
        const char* name;
        std::optional<std::string> log; // nullopt: no log
        int64_t length;
        std::string expected;
        int appended;
    } cases[] = {
        {"the log removed", std::nullopt, 30, "<none>", 0},
        {"the log reset and started again", "x\r\n", 30, "x\r\n", 0},
        {"no log yet", std::nullopt, 0, line + "\r\n", 1},
        {"a last line without its end", "a\tb", 3, "a\tb\r\n" + line + "\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(report);
        if (c.log) {
            ASSERT_TRUE(platform::WriteFileAtomic(report, *c.log));
        }
        InDoubtRecords records(Path());
        Record r = CreditAdded();
        r.state = State::Counting;
        r.logLength = c.length;
        r.logLine = line;
        int number = 0;
        ASSERT_TRUE(records.Add(r, number));
        InDoubtRecords::Totals totals{};
        const InDoubtRecords::Settling settling = records.SettleAtStart(report, totals);
        EXPECT_EQ(settling.logLinesAppended, c.appended);
        EXPECT_EQ(platform::ReadFileBytes(report).value_or("<none>"), c.expected);
        EXPECT_TRUE(records.FinishSettling(settling));
        EXPECT_TRUE(records.Records().empty());
    }
}

// A file of the first form (no mark, nothing held before) is read: its records carry neither, so
// that no reading settles them. A name that is no regular file (a FIFO, a folder) is told and left
// alone, without waiting on it, and nothing is written there.
TEST_F(InDoubtRecordsTest, TheFirstFormIsReadAndANameThatIsNoFileIsLeftAlone) {
    ASSERT_TRUE(platform::WriteFileAtomic(
        Path(), "Kestrix changes in doubt 1\r\n"
                "4\tunknown\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\r\n"));
    InDoubtRecords first(Path());
    ASSERT_EQ(first.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(first.Records().size(), 1u);
    Record expected = CreditAdded();
    expected.number = 4;
    expected.state = State::Unknown;
    EXPECT_EQ(first.Records()[0], expected);
    EXPECT_EQ(InDoubtRecords::Judge(expected, {1, 123, 1700, 6}), InDoubtRecords::Verdict::Changed);

    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a folder");
        std::filesystem::remove(Path());
        if (fifo)
            ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);
        else
            std::filesystem::create_directory(Path());
        InDoubtRecords records(Path());
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::NotAFile);
        EXPECT_NE(records.LoadProblem().find(Path() + " is not a file"), std::string::npos)
            << records.LoadProblem();
        int number = 0;
        EXPECT_FALSE(records.Add(CreditAdded(), number));
        EXPECT_EQ(std::filesystem::is_fifo(Path()), fifo);
        EXPECT_EQ(std::filesystem::is_directory(Path()), !fifo);
        std::filesystem::remove(Path());
    }
}
