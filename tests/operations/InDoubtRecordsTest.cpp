// The records of changes in doubt: their file, a file that is not one, and what a start settles.
#include "kestrix/operations/InDoubtRecords.h"
#include "kestrix/operations/PinChangeCodes.h"
#include "platform/core/FileSizeSignal.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        "Kestrix changes in doubt 4\r\n"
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
    // Its marks were written while a mark could be given twice: they prove nothing, and are kept
    // only for the start to move the counter past them.
    Record unnumbered = card;
    unnumbered.serial.reset();
    Record earlierMark = unknown;
    earlierMark.earlierFormMark = earlierMark.mark;
    earlierMark.mark.reset();
    EXPECT_EQ(second, (std::vector<Record>{unnumbered, counting, earlierMark}));
    EXPECT_EQ(InDoubtRecords::Judge((*second)[2], {1, 123, -5, 255}), InDoubtRecords::Verdict::Changed);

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
    EXPECT_FALSE(third.Find(2).has_value());
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.File("Data")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// A PIN change's note carries the codes it moves the key between, sealed with the installation's
// key: another text at every sealing, opened only with that key; the note comes back from the
// file with them, written and being counted alike.
TEST_F(InDoubtRecordsTest, APinChangesCodesAreSealedInItsNoteAndComeBackWithIt) {
    using kestrix::operations::PinChangeCodes;
    using kestrix::operations::PinCode;
    const kestrix::TeaKey key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    kestrix::TeaKey other = key;
    other[15] ^= 1;
    PinChangeCodes moved{PinCode{{0, 0, 0}, 101, 102}, PinCode{{0, 0, 0}, 201, 202}, std::nullopt};
    PinChangeCodes master{PinCode{{1, 2, 3}, 0, 0}, PinCode{{1, 2, 3}, 0, 0},
                          std::array<uint16_t, 2>{301, 65535}};
    for (const PinChangeCodes& codes : {moved, master}) {
        const std::string sealed = codes.Seal(key);
        ASSERT_EQ(sealed.size(), 64u);
        EXPECT_NE(codes.Seal(key), sealed) << "the same codes never read the same";
        EXPECT_EQ(PinChangeCodes::Open(sealed, key), codes);
        EXPECT_EQ(PinChangeCodes::Open(sealed, other), std::nullopt);
        EXPECT_EQ(PinChangeCodes::Open(sealed.substr(2), key), std::nullopt);
        EXPECT_EQ(PinChangeCodes::Open(std::string(64, 'x'), key), std::nullopt);
    }

    InDoubtRecords records(Path());
    ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
    Record pins;
    pins.noted = "16/12/26 04:31:07";
    pins.type = 1;
    pins.userCode = 123;
    pins.mark = 7;
    pins.pins = moved.Seal(key);
    EXPECT_TRUE(InDoubtRecords::IsPinChange(pins));
    Record counting = pins;
    counting.pins = master.Seal(key);
    counting.type = InDoubtRecords::kMasterKeyType;
    counting.userCode.reset();
    counting.state = State::Counting;
    counting.logLength = 40;
    counting.logLine = "16/12/26 04:31:09\t26\t\t0\t0";
    int a = 0, b = 0;
    ASSERT_TRUE(records.Add(pins, a));
    ASSERT_TRUE(records.Add(counting, b));
    pins.number = a, counting.number = b;
    const std::string text = platform::ReadFileBytes(Path()).value_or("");
    EXPECT_NE(text.find("\t\t" + pins.pins + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\t" + counting.pins + "\t40\t"), std::string::npos) << text;
    InDoubtRecords again(Path());
    ASSERT_EQ(again.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_EQ(again.Records(), (std::vector<Record>{pins, counting}));
    EXPECT_EQ(PinChangeCodes::Open(again.Find(b)->pins, key), master);
}

namespace {

// The memory the process holds in its pages, in bytes.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

// A record of many notes, whatever their state, takes little more memory than its file once read
// (so that a start on a million notes fits beside the file), and gives each note back as it was.
TEST_F(InDoubtRecordsTest, ManyNotesOfEveryStateTakeLittleMoreMemoryThanTheirFile) {
    constexpr int kNotes = 30000;
    const struct {
        const char* name;
        State state;
        bool pins; // a PIN change's, its codes sealed
    } cases[] = {{"written", State::Written, false},
                 {"unknown", State::Unknown, false},
                 {"being counted", State::Counting, false},
                 {"PIN changes being counted", State::Counting, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = [&](int n) {
            Record r = CreditAdded();
            r.number = n + 1;
            r.state = c.state;
            r.userCode = static_cast<uint16_t>(n);
            r.mark = static_cast<uint8_t>(n % 255 + 1);
            r.before = InDoubtRecords::MediumState{1, r.userCode, 1200, 6, std::nullopt};
            if (c.pins)
                r.pins = std::string(64, "0123456789ABCDEF"[n % 16]);
            if (c.state == State::Counting) {
                r.logLength = int64_t{31} * n;
                r.totalsBefore[kestrix::operations::TotalNcuAdded] = 500 * n;
                r.logLine =
                    InDoubtRecords::LogLine("16/12/26 04:31:09", r.type, r.userCode, r.kind, r.amount);
            }
            return r;
        };
        // Written a part at a time: no memory the reading could take up again is set free first.
        int next = 0;
        ASSERT_TRUE(platform::WriteFileAtomicInParts(Path(), [&](std::string& part) {
            std::vector<Record> some;
            for (; next < kNotes && some.size() < 1000; ++next)
                some.push_back(note(next));
            part = InDoubtRecords::Serialize(some);
            if (next > static_cast<int>(some.size()))
                part.erase(0, part.find('\n') + 1); // the heading once
            return !some.empty();
        }));
        const long fileSize = static_cast<long>(std::filesystem::file_size(Path()));

        // What earlier cases set free given back, so that the reading takes up no page of theirs.
        ::malloc_trim(0);
        const long before = ResidentBytes();
        InDoubtRecords records(Path());
        ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        const long held = ResidentBytes() - before;
        EXPECT_LE(held, 2 * fileSize) << "the file " << fileSize << " bytes";
        ASSERT_EQ(records.Records().size(), static_cast<size_t>(kNotes));
        for (const int n : {0, kNotes / 2, kNotes - 1})
            EXPECT_EQ(records.Records()[static_cast<size_t>(n)], note(n));
    }
}

// A line as the program writes it is read straight into the packed record, any other the long
// way: either way it reads as the same record (or is set aside alike), and a start writes the
// record it made unknown back as the program writes it.
TEST_F(InDoubtRecordsTest, ALineReadsAsTheSameRecordWhicheverWayItIsWritten) {
    const std::string pins(64, 'C');
    const std::string count = "\t77\t0,5,0,0,0,0,0,-3\t16/12/26 04:31:09\t1\t123\t1\t500";
    const std::string lines[] = {
        // As the program writes them: every optional field there and not.
        "1\twritten\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t7\t1,123,1200,6\t",
        "1\twritten\t16/12/26 "
        "04:31:07\tcard\t-2147483648\t\t255\t65535\t-5\t0,0,0,0,0,0,-9,0\t\t1,,,\t0A1B2C3D",
        "1\twritten\t31/01/99 23:59:59\tkey\t2147483647\t65535\t0\t0\t\t0,0,0,0,0,0,0,0\t0\t\t",
        "1\twritten\t16/12/26 04:31:07\tkey\t26\t\t0\t0\t\t0,0,0,0,0,0,0,0\t\t26,,,255\t\t" + pins,
        "1\tcounting\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t7\t\t" + count,
        "1\tcounting\t16/12/26 04:31:07\tkey\t1\t123\t0\t0\t\t0,0,0,0,0,0,0,0\t\t\t\t" + pins + count,
        "1\tunknown\t16/12/26 04:31:07\tkey\t1\t123\t2\t500\t-1700\t-500,0,0,0,0,0,0,500\t\t\t",
        // Written otherwise: read the long way.
        "1\twritten\t16/12/26 04:31:07\tkey\t007\t0123\t01\t0500\t-0\t0,+500,0,0,0,0,0,0\t07\t01,,,\t",
        "1\twritten\t16/12/26 04:31:07\tcard\t6\t\t0\t5\t\t0,0,0,0,0,0,0,0\t\t\t0a1b2c3d",
        "1\twritten\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t1,2,3,0,0,0,0,0\t\t\t",
        "1\twritten\t16/12/26 4:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t\t\t",
        "1\twritten\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t\t\t\tABC",
        "1\tcounting\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t\t\t\t77\t"
        "0,0,0,0,0,0,0,0\t16/12/26 04:31:09\t01\t123\t1\t500",
        // Spoilt either way.
        "1\twritten\t16/12/26 04:31:07\tkey\t1\t65536\t1\t500\t\t0,0,0,0,0,0,0,0\t\t\t",
        "1\twritten\t16/12/26 04:31:07\tkey\t1\t1\t1\t500\t\t0,0,0,0,0,0,0,0\t256\t\t",
        "1\twritten\t16/12/26 04:31:07\tkey\t1\t1\t1\t500\t\t0,0,0,0,0,0,0\t\t\t",
        "1\twritten\t16/12/26 04:31:07\tkey\t1\t1\t1\t500\t\t0,0,0,0,0,0,0,0\t\t1,2,3\t",
        "1\twritten\t16/12/26 04:31:07\tkey\t1\t1\t1\t500\t\t0,0,0,0,0,0,0,0\t\t\t\t",
        "1\tunknown\t16/12/26 04:31:07\tkey\t1\t1\t1\t500\t\t0,0,0,0,0,0,0,0\t\t\t" + count,
        "1\tcounting\t16/12/26 04:31:07\tkey\t1\t1\t1\t500\t\t0,0,0,0,0,0,0,0\t\t\t\t77\t"
        "0,0,0,0,0,0,0,0\t16/12/26 04:31:09\t1\t1\t3\t500",
        "0\twritten\t16/12/26 04:31:07\tkey\t1\t1\t1\t500\t\t0,0,0,0,0,0,0,0\t\t\t",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const std::string text = std::string(InDoubtRecords::Heading) + "\r\n" + line + "\r\n";
        std::vector<std::string> damaged;
        const std::vector<Record> expected = InDoubtRecords::Parse(text, &damaged).value();
        std::filesystem::remove(Path() + InDoubtRecords::DamagedSuffix);
        ASSERT_TRUE(platform::WriteFileAtomic(Path(), text));
        InDoubtRecords records(Path());
        EXPECT_EQ(records.Load(),
                  damaged.empty() ? InDoubtRecords::LoadStatus::Ok : InDoubtRecords::LoadStatus::Damaged);
        EXPECT_EQ(records.Records(), expected);
        if (expected.empty() || expected[0].state != State::Written)
            continue;
        InDoubtRecords::Totals totals{};
        const InDoubtRecords::Settling settling =
            records.SettleAtStart(m_folder.File("Data/Report.txt"), totals);
        ASSERT_TRUE(records.FinishSettling(settling));
        Record unknown = expected[0];
        unknown.state = State::Unknown;
        const std::string written = platform::ReadFileBytes(Path()).value_or("");
        const std::string serialized = InDoubtRecords::Serialize({unknown});
        EXPECT_EQ(written.substr(written.rfind('\n', written.size() - 3) + 1),
                  serialized.substr(serialized.find('\n') + 1));
    }
}

// A file that is not a record of changes in doubt (another file under its name) is told, kept
// aside as it was, and a new record is started beside it.
TEST_F(InDoubtRecordsTest, AFileThatIsNoRecordIsToldAndKeptAside) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"another file", "[Config]\r\nLanguage=1\r\n"},
        {"binary", std::string("\0\1\2\xFF", 4)},
        {"a heading spoilt", "Kestrix changes in doubt 9\r\n"},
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
}

// An empty file (created, and the disk full before its first line) is an empty record: nothing told
// or set aside, and the first note writes it whole.
TEST_F(InDoubtRecordsTest, AnEmptyFileIsAnEmptyRecord) {
    ASSERT_TRUE(platform::WriteFileAtomic(Path(), ""));
    InDoubtRecords records(Path());
    EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_TRUE(records.Records().empty());
    EXPECT_EQ(records.LoadProblem(), "");
    EXPECT_EQ(records.KeptAs(), "");
    EXPECT_FALSE(std::filesystem::exists(Path() + ".unreadable"));
    int number = 0;
    ASSERT_TRUE(records.Add(CreditAdded(), number));
    EXPECT_EQ(number, 1);
    InDoubtRecords again(Path());
    ASSERT_EQ(again.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(again.Records().size(), 1u);
    EXPECT_EQ(again.Records()[0].credit, 1700);
}

// A spoilt line of a records file is set aside alone: appended as it was to the file beside (each
// after those kept before), the record rewritten without it, and told; the notes around it stay
// open. A note being counted whose log line or totals are not well formed is one: it is never
// applied. When the line cannot be kept aside, the notes are read and nothing is written over the
// file.
TEST_F(InDoubtRecordsTest, ASpoiltLineIsSetAsideAloneAndTheOthersStayOpen) {
    const std::string tail = "\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t7\t1,123,1200,6\t";
    const std::string counting = "\tcounting\t16/12/26 04:31:07" + tail + "\t30\t0,0,0,0,0,0,0,0\t";
    const struct {
        const char* name;
        std::string line; // numbered 2, between notes 1 and 3
    } cases[] = {
        {"a state unknown", "2\tlost\t" + tail},
        {"a field missing", "2\tunknown\t\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t7"},
        {"totals cut short", "2\tunknown\t\tkey\t1\t123\t1\t500\t1700\t0,500,0\t7\t\t"},
        {"a number that is none", "2\tunknown\t\tkey\tx\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t7\t\t"},
        {"a mark that is no byte", "2\tunknown\t\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t256\t\t"},
        {"what was held before cut short",
         "2\tunknown\t\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t7\t1,123,1200\t"},
        {"a serial number that is none",
         "2\tunknown\t\tcard\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t7\t1,123,1200,6\t5A1F93"},
        {"a number twice", "1\tunknown\t16/12/26 04:31:07" + tail},
        {"cut in a line", "2\tunknown\t16/12/26 04:31:07\tkey\t1\t12"},
        {"counting without its line", "2\tcounting\t16/12/26 04:31:07" + tail + "\t30"},
        {"counting, totals before cut short",
         "2\tcounting\t16/12/26 04:31:07" + tail + "\t30\t0,0,0,0,0,0,0\t16/12/26 04:31:09\t1\t123\t1\t500"},
        {"counting, a log line of four fields", "2" + counting + "16/12/26 04:31:09\t1\t123\t1"},
        {"counting, a log line of six fields", "2" + counting + "16/12/26 04:31:09\t1\t123\t1\t500\t9"},
        {"counting, a log line without its date", "2" + counting + "16/12/26\t1\t123\t1\t500"},
        {"counting, a log line of another kind", "2" + counting + "16/12/26 04:31:09\t1\t123\t3\t500"},
        {"counting, a log line's amount past 16 bits",
         "2" + counting + "16/12/26 04:31:09\t1\t123\t1\t65536"},
        {"counting, a log line's user code that is none", "2" + counting + "16/12/26 04:31:09\t1\tx\t1\t500"},
    };
    const std::string heading = "Kestrix changes in doubt 3\r\n";
    const std::string one = "1\tunknown\t16/12/26 04:31:07" + tail + "\r\n";
    const std::string three = "3\tunknown\t16/12/26 05:00:00" + tail + "\r\n";
    const std::string kept = Path() + ".damaged";
    std::string keptBefore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::WriteFileAtomic(Path(), heading + one + c.line + "\r\n" + three));
        InDoubtRecords records(Path());
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Damaged);
        ASSERT_EQ(records.Records().size(), 2u);
        EXPECT_EQ(records.Records()[0].number, 1);
        EXPECT_EQ(records.Records()[1].number, 3);
        keptBefore += c.line + "\r\n";
        EXPECT_EQ(platform::ReadFileBytes(kept), keptBefore);
        EXPECT_EQ(records.KeptAs(), kept);
        // Written again whole, in the present form.
        EXPECT_EQ(platform::ReadFileBytes(Path()), "Kestrix changes in doubt 4\r\n" + one + three);
        const std::string problem = records.LoadProblem();
        EXPECT_NE(problem.find("1 line(s) of the record of changes in doubt " + Path() + " are spoilt"),
                  std::string::npos)
            << problem;
        EXPECT_NE(problem.find("kept as they were in " + kept), std::string::npos) << problem;
        // Read again: nothing more to set aside.
        InDoubtRecords again(Path());
        EXPECT_EQ(again.Load(), InDoubtRecords::LoadStatus::Ok);
        EXPECT_EQ(again.Records(), records.Records());
        // Nothing of a spoilt note is applied.
        InDoubtRecords::Totals totals{};
        EXPECT_TRUE(again.SettleAtStart(m_folder.File("Data/Report.txt"), totals).counted.empty());
        EXPECT_EQ(totals, InDoubtRecords::Totals{});
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder.File("Data/Report.txt")));

    // The place beside taken: the notes are read, and the file is left whole.
    std::filesystem::remove(kept);
    std::filesystem::create_directory(kept);
    const std::string spoilt = heading + one + "2\tlost\t" + tail + "\r\n" + three;
    ASSERT_TRUE(platform::WriteFileAtomic(Path(), spoilt));
    InDoubtRecords records(Path());
    EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Damaged);
    EXPECT_EQ(records.Records().size(), 2u);
    EXPECT_NE(records.LoadProblem().find("cannot be kept aside in " + kept), std::string::npos)
        << records.LoadProblem();
    EXPECT_FALSE(records.Drop(1));
    EXPECT_EQ(platform::ReadFileBytes(Path()), spoilt);
    std::filesystem::remove(kept);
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
    EXPECT_EQ(InDoubtRecords::Judge(expected, {1, 123, 1700, 6}), InDoubtRecords::Verdict::Other);
    EXPECT_EQ(InDoubtRecords::HowSettled(expected), InDoubtRecords::SettledBy::HandOnly);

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

// A start that cannot append a counted change's line (the log at a file-size limit, as on a full
// disk) applies nothing of it: the totals stay as they were, so that whatever is saved next agrees
// with the log, and the note, with the one counted after it, stays being counted. The next start
// with room finishes both, once.
TEST_F(InDoubtRecordsTest, AStartThatCannotAppendTheLineAddsNoTotals) {
    const std::string report = m_folder.File("Data/Report.txt");
    const std::string earlier = "15/12/26 10:00:00\t1\t7\t0\t300\r\n";
    const std::string line = "16/12/26 04:31:09\t1\t123\t1\t500";
    const std::string next = "16/12/26 04:32:00\t1\t124\t1\t200";
    ASSERT_TRUE(platform::WriteFileAtomic(report, earlier));
    InDoubtRecords::Totals before{300, 0, 0, 0, 0, 0, 1, 0};
    {
        InDoubtRecords run(Path());
        Record r = CreditAdded();
        r.state = State::Counting;
        r.logLength = static_cast<int64_t>(earlier.size());
        r.logLine = line;
        r.totalsBefore = before;
        int number = 0;
        ASSERT_TRUE(run.Add(r, number));
        r.amount = 200;
        r.delta[kestrix::operations::TotalNcuAdded] = 200;
        r.logLength += static_cast<int64_t>(line.size() + 2);
        r.logLine = next;
        r.totalsBefore[kestrix::operations::TotalNcuAdded] += 500;
        ASSERT_TRUE(run.Add(r, number));
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::IgnoreFileSizeSignal();
        const rlimit limit{static_cast<rlim_t>(earlier.size()), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(3);
        InDoubtRecords records(Path());
        if (records.Load() != InDoubtRecords::LoadStatus::Ok)
            ::_exit(4);
        InDoubtRecords::Totals totals = before;
        const InDoubtRecords::Settling settling = records.SettleAtStart(report, totals);
        const bool applied = !settling.counted.empty() || totals != before ||
                             settling.logLinesAppended != 0 || settling.totalsAdded != 0;
        const bool told = !settling.logFailure.empty() && settling.leftCounting == std::vector<int>{1, 2};
        ::_exit(applied ? 1 : !told ? 2 : records.FinishSettling(settling) ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: applied without its line, 2: not told, else set-up";
    EXPECT_EQ(platform::ReadFileBytes(report), earlier);
    InDoubtRecords kept(Path());
    ASSERT_EQ(kept.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(kept.Records().size(), 2u);
    EXPECT_EQ(kept.Records()[0].state, State::Counting);
    EXPECT_EQ(kept.Records()[1].state, State::Counting);

    InDoubtRecords::Totals totals = before;
    const InDoubtRecords::Settling settling = kept.SettleAtStart(report, totals);
    EXPECT_EQ(settling.counted, (std::vector<int>{1, 2}));
    EXPECT_TRUE(settling.leftCounting.empty());
    ASSERT_TRUE(kept.FinishSettling(settling));
    EXPECT_EQ(platform::ReadFileBytes(report), earlier + line + "\r\n" + next + "\r\n");
    InDoubtRecords::Totals after = before;
    after[kestrix::operations::TotalNcuAdded] += 700;
    EXPECT_EQ(totals, after);
    EXPECT_TRUE(kept.Records().empty());
}

// A count whose line the log holds elsewhere than the place it went to (the log rewritten by hand:
// lines before it taken out, others after it) is found where it is, whether its place now falls
// within a line or at another line's start: its line is not written again, and its totals are
// added only where the totals do not hold them yet. Each line there stands for one count: a second
// count of the same line whose place holds another is appended.
TEST_F(InDoubtRecordsTest, AStartFindsACountsLineWhereARewrittenLogHoldsIt) {
    const std::string report = m_folder.File("Data/Report.txt");
    // A first line as long as the note's (with their line ends), taken out, leaves the note's
    // place at the start of the line after the note's.
    const std::string first = "15/12/26 10:00:00\t1\t7\t0\t300\r\n",
                      second = "15/12/26 10:01:00\t1\t8\t0\t300\r\n",
                      firstAsLong = "15/12/26 10:00:00\t1\t107\t0\t300\r\n";
    const std::string line = "16/12/26 04:31:09\t1\t123\t1\t500";
    const std::string after = "17/12/26 09:00:00\t1\t200\t1\t100\r\n17/12/26 09:00:30\t1\t201\t1\t100\r\n";
    const InDoubtRecords::Totals before{600, 0, 0, 0, 0, 0, 2, 0};
    InDoubtRecords::Totals counted = before;
    counted[kestrix::operations::TotalNcuAdded] += 500;
    InDoubtRecords::Totals later = counted;
    later[kestrix::operations::TotalNcuAdded] += 200;
    struct Case {
        const char* name;
        std::string taken;            // the line before the note's taken out by hand
        bool twice;                   // a second note of the same line, its place past the first's
        InDoubtRecords::Totals saved; // the totals on the disk at the start
        InDoubtRecords::Totals totals;
        std::string log; // after the start
    };
    const std::string rewritten = second + line + "\r\n" + after;
    const std::vector<Case> cases = {
        {"totals saved with the later counts", first, false, later, later, rewritten},
        {"totals not saved since", first, false, before, counted, rewritten},
        {"the place now at another line's start", firstAsLong, false, before, counted, rewritten},
        {"the same line counted twice",
         first,
         true,
         before,
         {600, 1000, 0, 0, 0, 0, 2, 0},
         rewritten + line + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path());
        {
            InDoubtRecords run(Path());
            Record r = CreditAdded();
            r.state = State::Counting;
            r.logLength = static_cast<int64_t>(c.taken.size() + second.size());
            r.logLine = line;
            r.totalsBefore = before;
            int number = 0;
            ASSERT_TRUE(run.Add(r, number));
            if (c.twice) {
                r.logLength += static_cast<int64_t>(line.size() + 2);
                r.totalsBefore = counted;
                ASSERT_TRUE(run.Add(r, number));
            }
        }
        // The first line taken out by hand, and later counts after the note's line: its place
        // now within another line.
        ASSERT_TRUE(platform::WriteFileAtomic(report, rewritten));
        InDoubtRecords records(Path());
        ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        InDoubtRecords::Totals totals = c.saved;
        const InDoubtRecords::Settling settling = records.SettleAtStart(report, totals);
        ASSERT_TRUE(records.FinishSettling(settling));
        EXPECT_EQ(settling.counted, c.twice ? (std::vector<int>{1, 2}) : std::vector<int>{1});
        EXPECT_EQ(totals, c.totals);
        EXPECT_EQ(platform::ReadFileBytes(report), c.log);
        EXPECT_TRUE(records.Records().empty());
    }
}

// A heading as an editor or a cut-off write leaves it (a byte-order mark before it, blanks after
// it, NULs before it, lines ended by CR alone, of the present form or an earlier one) is read as
// the heading: every note is read, what was set aside is told once, and the file is written again
// in its own form.
TEST_F(InDoubtRecordsTest, AHeadingAsAnEditorLeavesItIsReadAndWhatWasSetAsideTold) {
    const std::string one =
        "1\tunknown\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t7\t1,123,1200,6\t";
    const std::string two =
        "2\twritten\t16/12/26 05:00:00\tkey\t1\t124\t1\t500\t1700\t0,500,0,0,0,0,0,0\t8\t\t";
    const struct {
        const char* name;
        std::string bytes;
        const char* told;
    } cases[] = {
        {"a byte-order mark", "\xEF\xBB\xBFKestrix changes in doubt 4\r\n" + one + "\r\n" + two + "\r\n",
         "a byte-order mark"},
        {"blanks after it", "Kestrix changes in doubt 4 \t \r\n" + one + "\r\n" + two + "\r\n",
         "3 blank(s) after it"},
        {"NULs before it",
         std::string(5, '\0') + "Kestrix changes in doubt 4\r\n" + one + "\r\n" + two + "\r\n",
         "5 NUL byte(s) before it"},
        {"CR alone", "Kestrix changes in doubt 4\r" + one + "\r" + two + "\r", "line ends of a CR alone"},
        {"all of them, the form before",
         std::string(2, '\0') + "\xEF\xBB\xBFKestrix changes in doubt 3  \r" + one + "\r" + two,
         "a byte-order mark, 2 NUL byte(s) before it, 2 blank(s) after it, line ends of a CR alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::WriteFileAtomic(Path(), c.bytes));
        InDoubtRecords records(Path());
        EXPECT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        ASSERT_EQ(records.Records().size(), 2u);
        EXPECT_EQ(records.Records()[0].userCode, 123);
        EXPECT_EQ(records.Records()[1].state, State::Written);
        EXPECT_EQ(records.LoadProblem(), "The heading of the record of changes in doubt " + Path() +
                                             " was read with " + c.told +
                                             " set aside; its notes are read as they are.");
        // In Italian, as the message file of the settings' language speaks (Windows-1252).
        const std::string italian = records.LoadProblem(InDoubtRecords::Language::Italian);
        EXPECT_EQ(italian.rfind("L'intestazione dell'elenco delle modifiche incerte " + Path() +
                                    " \xE8 stata letta mettendo da parte ",
                                0),
                  0u)
            << italian;
        EXPECT_FALSE(std::filesystem::exists(Path() + ".unreadable"));
        // Written again as it is written: told once.
        EXPECT_EQ(platform::ReadFileBytes(Path()),
                  "Kestrix changes in doubt 4\r\n" + one + "\r\n" + two + "\r\n");
        InDoubtRecords again(Path());
        EXPECT_EQ(again.Load(), InDoubtRecords::LoadStatus::Ok);
        EXPECT_EQ(again.LoadProblem(), "");
        EXPECT_EQ(again.Records(), records.Records());
    }
}

// A change of a record appends one line to the file, synced, leaving what is there as it was: a
// later line of a number is that record as changed, a drop line drops it. A run killed as it
// appended leaves a last line without its end, which is set aside as spoilt (told), the records
// as they were before it. Lines replaced outnumbering the records, the file is written again
// short, holding the records alone.
TEST_F(InDoubtRecordsTest, AChangeAppendsALineAndAnAppendCutShortIsSetAside) {
    InDoubtRecords records(Path());
    int number = 0;
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(records.Add(CreditAdded(), number));
    const std::string three = platform::ReadFileBytes(Path()).value_or("");
    Record changed = *records.Find(2);
    changed.state = State::Unknown;
    ASSERT_TRUE(records.Replace(changed));
    ASSERT_TRUE(records.Drop(1));
    const std::string after = platform::ReadFileBytes(Path()).value_or("");
    ASSERT_EQ(after.substr(0, three.size()), three) << "the file as it was, lines after it";
    EXPECT_EQ(after.substr(three.size()),
              "2\tunknown\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t\t\t\r\n"
              "1\tdropped\r\n");
    InDoubtRecords read(Path());
    ASSERT_EQ(read.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_EQ(read.Records(), records.Records());
    ASSERT_EQ(read.Records().size(), 2u);
    EXPECT_EQ(read.Records()[0], changed);
    // A new number follows every number the file gave, the dropped ones too.
    ASSERT_TRUE(read.Drop(3));
    ASSERT_TRUE(read.Add(CreditAdded(), number));
    EXPECT_EQ(number, 4);

    // Killed as it appended: the line cut short is no change.
    const std::string whole = platform::ReadFileBytes(Path()).value_or("");
    ASSERT_TRUE(platform::WriteFileAtomic(Path(), whole + "2\tcounting\t16/12/26 04:31:07\tkey\t1\t12"));
    InDoubtRecords cut(Path());
    EXPECT_EQ(cut.Load(), InDoubtRecords::LoadStatus::Damaged);
    EXPECT_EQ(cut.Records(), read.Records());
    EXPECT_EQ(platform::ReadFileBytes(Path() + ".damaged"), "2\tcounting\t16/12/26 04:31:07\tkey\t1\t12\r\n");

    // Changed many times: written again short.
    for (int n = 0; n < 1100; ++n) {
        changed.amount = static_cast<uint16_t>(n);
        ASSERT_TRUE(cut.Replace(changed));
    }
    InDoubtRecords many(Path());
    ASSERT_EQ(many.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_EQ(many.Records(), cut.Records());
    EXPECT_LT(platform::SplitLines(platform::ReadFileBytes(Path()).value_or("")).size(), 200u)
        << "not the 1100 lines of its changes";
}

// A change that cannot be written leaves the records, in memory and on the disk, as they were.
TEST_F(InDoubtRecordsTest, AChangeThatCannotBeWrittenLeavesTheRecordsAsTheyWere) {
    class FullDisk : public kestrix::operations::FileWrites {
    public:
        int Append(const std::string& path, const std::string& bytes, int64_t length, bool sync) override {
            return full ? ENOSPC : FileWrites::Append(path, bytes, length, sync);
        }
        int Replace(const std::string& path, const std::string& bytes) override {
            return full ? ENOSPC : FileWrites::Replace(path, bytes);
        }
        bool full = false;
    } disk;
    InDoubtRecords records(Path(), &disk);
    int number = 0;
    ASSERT_TRUE(records.Add(CreditAdded(), number));
    ASSERT_TRUE(records.Add(CreditAdded(), number));
    const std::vector<Record> before = records.Records();
    const std::string file = platform::ReadFileBytes(Path()).value_or("");
    disk.full = true;
    Record changed = before[0];
    changed.state = State::Counting;
    changed.logLine = "16/12/26 04:31:09\t1\t123\t1\t500";
    EXPECT_FALSE(records.Replace(changed));
    EXPECT_FALSE(records.Drop(2));
    EXPECT_FALSE(records.Add(CreditAdded(), number));
    EXPECT_EQ(number, 2) << "no number given";
    EXPECT_EQ(records.SaveFailure(), std::strerror(ENOSPC));
    EXPECT_EQ(records.Records(), before);
    EXPECT_EQ(records.Find(2), records.Records()[1]);
    EXPECT_EQ(platform::ReadFileBytes(Path()), file);
}

// A change is on the disk when it is told written: its line synced, and the folder too when the
// line made the file. A sync that fails fails the change as a full disk does: the line does not stay
// on the file (nor a file the line made), and the records stay as they were. A file replaced whole
// is synced, then its folder once it is renamed into place.
TEST_F(InDoubtRecordsTest, AChangeWhoseSyncFailsLeavesNothingOfIt) {
    // Notes each sync (of a file or a folder), failing those of one kind with EIO.
    class FailingSync : public kestrix::operations::FileWrites {
    public:
        int Sync(int fd) override {
            struct stat st {};
            const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
            synced.push_back(folder ? "folder" : "file");
            return (folder ? failFolder : failFile) ? EIO : FileWrites::Sync(fd);
        }
        std::vector<std::string> synced;
        bool failFile = false, failFolder = false;
    };
    const struct {
        const char* name;
        bool fileThere; // a record in the file before
        bool failFile, failFolder;
        bool added;
        std::vector<std::string> synced;
    } cases[] = {
        {"appended, synced", true, false, false, true, {"file"}},
        {"the file made, synced with its folder", false, false, false, true, {"file", "folder"}},
        {"the line's sync fails", true, true, false, false, {"file"}},
        {"the first line's sync fails", false, true, false, false, {"file"}},
        {"the new file's folder sync fails", false, false, true, false, {"file", "folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path());
        int number = 0;
        if (c.fileThere) {
            ASSERT_TRUE(InDoubtRecords(Path()).Add(CreditAdded(), number));
        }
        const std::optional<std::string> file = platform::ReadFileBytes(Path());
        FailingSync disk;
        disk.failFile = c.failFile;
        disk.failFolder = c.failFolder;
        InDoubtRecords records(Path(), &disk);
        ASSERT_EQ(records.Load(), InDoubtRecords::LoadStatus::Ok);
        const std::vector<Record> before = records.Records();
        EXPECT_EQ(records.Add(CreditAdded(), number), c.added);
        EXPECT_EQ(disk.synced, c.synced);
        if (c.added)
            continue;
        EXPECT_EQ(records.SaveFailure(), std::strerror(EIO));
        EXPECT_EQ(records.Records(), before);
        EXPECT_EQ(platform::ReadFileBytes(Path()), file) << "the change left on the disk";
    }
    {
        SCOPED_TRACE("a file replaced whole, its folder's sync failing");
        FailingSync disk;
        disk.failFolder = true;
        EXPECT_EQ(disk.Replace(Path(), "new"), EIO);
        EXPECT_EQ(disk.synced, (std::vector<std::string>{"file", "folder"}));
    }
}

// A count by the operator's hand whose log line cannot be appended counts nothing: the note goes
// back as it was (not left being counted for a later start to add totals that moved meanwhile),
// and the settle log notes no choice. Counted once the log can be written.
TEST_F(InDoubtRecordsTest, ACountByHandWhoseLineCannotBeLoggedCountsNothing) {
    const std::string report = m_folder.File("Data/Report.txt");
    std::filesystem::create_directories(report); // the log's name taken: no line goes there
    InDoubtRecords records(Path());
    Record noted = CreditAdded();
    noted.state = State::Unknown;
    int number = 0;
    ASSERT_TRUE(records.Add(noted, number));
    noted.number = number;
    InDoubtRecords::Totals totals{};
    totals[kestrix::operations::TotalNcuAdded] = 300;
    const InDoubtRecords::Totals before = totals;
    InDoubtRecords::Settling settling = records.CountByHand(number, report, "16/12/26 06:00:00", totals);
    EXPECT_TRUE(settling.counted.empty());
    EXPECT_TRUE(settling.leftCounting.empty());
    EXPECT_FALSE(settling.logFailure.empty());
    EXPECT_EQ(totals, before);
    EXPECT_TRUE(records.FinishSettling(settling));
    InDoubtRecords read(Path());
    ASSERT_EQ(read.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_EQ(read.Records(), std::vector<Record>{noted}) << "as it was";
    EXPECT_FALSE(std::filesystem::exists(records.SettledPath()));

    std::filesystem::remove(report);
    settling = read.CountByHand(number, report, "16/12/26 06:00:00", totals);
    EXPECT_EQ(settling.counted, std::vector<int>{number});
    EXPECT_EQ(totals[kestrix::operations::TotalNcuAdded], 800);
    EXPECT_TRUE(read.FinishSettling(settling));
    EXPECT_TRUE(read.Records().empty());
    EXPECT_EQ(platform::ReadFileBytes(report), "16/12/26 06:00:00\t1\t123\t1\t500\r\n");
    EXPECT_EQ(platform::SplitLines(platform::ReadFileBytes(read.SettledPath()).value_or("")).size(), 1u);
}
