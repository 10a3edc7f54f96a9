// What the program's start settles of a run killed half way: the change it was counting, the
// change it was writing, and the temporary files of its saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kestrix/operations/InDoubtRecords.h"
#include "platform/core/FileSizeSignal.h"
#include "platform/core/TextFile.h"
#include "tests/kestrix_totals/TotalsSupport.h"

using kestrix::operations::InDoubtRecords;
using totalstest::LogLine;
using totalstest::TotalsProgram;
using totalstest::WorkFolder;

namespace {

// A process that has ended: the writer of a stale temporary file.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A file-size limit on the process while it lives, as a disk with that much room.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_was);
        const rlimit limit{bytes, m_was.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_was); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_was{};
};

std::vector<std::string> HiddenFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".") && entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

// Killed after the log line of a credit change and before its totals, while another key's change
// was being written: the start adds the totals (the line is there already), keeps the other change
// for its key's next reading and tells the operator of it (which change, how to settle it), and
// clears the temporary files of the saves killed with it. A second start counts and tells nothing
// again.
TEST(StartSettles, FinishesTheChangeARunWasCountingAndKeepsTheOneItWasWriting) {
    WorkFolder work;
    const std::string earlier = LogLine("15/12/26 10:00:00", 1, "7", 0, 300);
    const std::string line = "16/12/26 04:31:09\t1\t123\t1\t500";
    work.Write("Data/Report.txt", earlier + line + "\r\n");
    {
        InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
        InDoubtRecords::Record counting;
        counting.state = InDoubtRecords::State::Counting;
        counting.type = 1;
        counting.userCode = 123;
        counting.kind = 1;
        counting.amount = 500;
        counting.credit = 1700;
        counting.delta[kestrix::operations::TotalNcuAdded] = 500;
        counting.logLength = static_cast<int64_t>(earlier.size());
        counting.logLine = line;
        InDoubtRecords::Record written = counting;
        written.state = InDoubtRecords::State::Written;
        written.userCode = 124;
        int number = 0;
        ASSERT_TRUE(records.Add(counting, number));
        ASSERT_TRUE(records.Add(written, number));
    }
    const std::string ended = std::to_string(EndedProcess());
    for (const std::string name : {".Kestrix.ini.tmp", ".KestrStd.ini.tmp", "Data/.InDoubt.txt.tmp"})
        work.Write(name + ended + "-aBcDeF", "half");

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        // Every start tells the change kept, and how it can be settled (the note knows nothing of
        // what its key held, nor a mark: by hand only); the first, that the run stopped writing it.
        ASSERT_EQ(program.boxes().Boxes().size(), 1u);
        const kestrix::MessageTable& texts = program.app().Messages();
        // The change with its number and the credit it leaves, to match it to its key.
        const std::string change = texts.Format(881, 1, 124u, 0, 500.0) + " " + texts.Format(1032, 0, 1700.0);
        const std::string kept =
            "\n" + texts.Format(1030, 2, "", change.c_str()) + " \u2014 " + texts.Format(970);
        EXPECT_EQ(program.boxes().Boxes()[0].text.toStdString(),
                  texts.Format(965, 1) + (start == 1 ? "\n" + texts.Format(898) : std::string()) + kept +
                      "\n" + texts.Format(966));
        EXPECT_EQ(program.frame().ChangesInDoubtKeptText().toStdString(), texts.Format(967, 1));
        EXPECT_EQ(program.app().Settings().totals[kestrix::operations::TotalNcuAdded], 500);
        EXPECT_EQ(work.Read("Data/Report.txt"), earlier + line + "\r\n");
        InDoubtRecords left(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
        ASSERT_EQ(left.Load(), InDoubtRecords::LoadStatus::Ok);
        ASSERT_EQ(left.Records().size(), 1u);
        EXPECT_EQ(left.Records()[0].state, InDoubtRecords::State::Unknown);
        EXPECT_EQ(left.Records()[0].userCode, 124);
        // Only the lock the running program holds on its working folder.
        EXPECT_EQ(HiddenFiles(work.Path()),
                  std::vector<std::string>{kestrix::shell::CKestrixApp::kLockFileName});
        EXPECT_TRUE(HiddenFiles(work.File("Data")).empty());
    }
}

// Killed while it wrote a credit whose mark the counter on disk had not reached (a run of an
// earlier version, which saved the counter at the end of the operation): the start moves the
// counter to that mark, so that the next write gives another. A note whose mark lies behind the
// counter (a write long before) leaves it where it is.
TEST(StartSettles, MovesTheCounterPastTheMarkOfAChangeARunWasWriting) {
    const struct {
        const char* name;
        uint8_t counter, mark, after;
    } cases[] = {{"the mark one ahead", 6, 7, 7},
                 {"the mark ahead across the wrap", 254, 2, 2},
                 {"the mark behind", 6, 200, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder work;
        work.Write("Kestrix.ini", "[Config]\r\nAntyCopy=" + std::to_string(c.counter) + "\r\n");
        {
            InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
            InDoubtRecords::Record written;
            written.state = InDoubtRecords::State::Written;
            written.type = 1;
            written.userCode = 123;
            written.kind = 1;
            written.amount = 500;
            written.credit = 1700;
            written.mark = c.mark;
            int number = 0;
            ASSERT_TRUE(records.Add(written, number));
        }
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        EXPECT_EQ(program.app().Settings().antyCopy, c.after);
        EXPECT_NE(work.Read("Kestrix.ini").find("AntyCopy=" + std::to_string(c.after) + "\r\n"),
                  std::string::npos)
            << work.Read("Kestrix.ini");
    }
}

// A file under the records' name that is not one is told at start and kept aside.
TEST(StartSettles, TellsARecordFileItCannotUseAndKeepsItAside) {
    WorkFolder work;
    work.Write("Data/InDoubt.txt", "some notes\r\n");
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    ASSERT_EQ(program.boxes().Boxes().size(), 1u);
    const std::string text = program.boxes().Boxes()[0].text.toStdString();
    EXPECT_NE(text.find("is not a record of changes in doubt"), std::string::npos) << text;
    EXPECT_NE(text.find("kept as " + work.File("Data/InDoubt.txt.unreadable")), std::string::npos) << text;
    EXPECT_EQ(work.Read("Data/InDoubt.txt.unreadable"), "some notes\r\n");
}

// The same told in the language of the settings, before the message table is loaded: Italian
// when they choose the Italian message file, and the language of a message file by its name.
TEST(StartSettles, TellsARecordFileItCannotUseInTheSettingsLanguage) {
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        WorkFolder work;
        work.Write("Kestrix.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n");
        work.Write("Data/InDoubt.txt", "some notes\r\n");
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        ASSERT_FALSE(program.boxes().Boxes().empty());
        const std::string text = program.boxes().Boxes()[0].text.toStdString();
        EXPECT_NE(text.find(language == 0 ? "non \u00e8 un elenco delle modifiche incerte"
                                          : "is not a record of changes in doubt"),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(InDoubtRecords::LanguageOfMessageFile("Kestr_ita.txt"), InDoubtRecords::Language::Italian);
    EXPECT_EQ(InDoubtRecords::LanguageOfMessageFile("Data/KESTR_ITA.TXT"), InDoubtRecords::Language::Italian);
    EXPECT_EQ(InDoubtRecords::LanguageOfMessageFile("Kestr_eng.txt"), InDoubtRecords::Language::English);
}

// The records' name taken by a FIFO: the start is not held waiting for a writer; it says why no
// change in doubt can be recorded and goes on.
TEST(StartSettles, ARecordNameThatIsNoFileIsToldAndTheStartGoesOn) {
    WorkFolder work;
    ASSERT_EQ(::mkfifo(work.File("Data/InDoubt.txt").c_str(), 0600), 0);
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    ASSERT_EQ(program.boxes().Boxes().size(), 1u);
    const std::string text = program.boxes().Boxes()[0].text.toStdString();
    EXPECT_NE(text.find(work.File("Data/InDoubt.txt") + " is not a file"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_fifo(work.File("Data/InDoubt.txt")));
}

// One spoilt line among the notes: the start sets it aside alone and says so, and the good note
// beside it stays open, told as a run's change left open.
TEST(StartSettles, SetsASpoiltLineAsideAndKeepsTheNotesBesideIt) {
    WorkFolder work;
    const std::string spoilt =
        "2\tcounting\t16/12/26 04:31:07\tkey\t1\t123\t1\t500\t1700\t0,500,0,0,0,0,0,0\t\t\t0\t"
        "0,0,0,0,0,0,0,0\tnot a log line";
    work.Write("Data/InDoubt.txt",
               "Kestrix changes in doubt 2\r\n"
               "1\twritten\t16/12/26 04:30:00\tkey\t1\t124\t1\t500\t1700\t0,500,0,0,0,0,0,0\t\t\r\n" +
                   spoilt + "\r\n");
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    ASSERT_EQ(program.boxes().Boxes().size(), 2u);
    const std::string told = program.boxes().Boxes()[0].text.toStdString();
    EXPECT_NE(told.find("1 line(s) of the record of changes in doubt " + work.File("Data/InDoubt.txt") +
                        " are spoilt"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(work.File("Data/InDoubt.txt.damaged")), std::string::npos) << told;
    EXPECT_EQ(work.Read("Data/InDoubt.txt.damaged"), spoilt + "\r\n");
    EXPECT_NE(program.boxes().Boxes()[1].text.toStdString().find("16/12/26 04:30:00"), std::string::npos);
    EXPECT_EQ(program.app().Settings().totals, (std::array<int32_t, 8>{}));
    EXPECT_FALSE(std::filesystem::exists(work.File("Data/Report.txt")));
    InDoubtRecords left(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
    ASSERT_EQ(left.Load(), InDoubtRecords::LoadStatus::Ok);
    ASSERT_EQ(left.Records().size(), 1u);
    EXPECT_EQ(left.Records()[0].state, InDoubtRecords::State::Unknown);
    EXPECT_EQ(left.Records()[0].userCode, 124);
}

// A start that cannot append a counted change's line (a file-size limit at the log's length, as
// a full disk) adds none of its totals: a save of the settings afterwards writes totals that agree
// with the log. The operator is told, and the next start with room counts it once.
TEST(StartSettles, AddsNoTotalsWithoutTheirLogLine) {
    for (const int language : {1, 0}) {
        SCOPED_TRACE(language);
        WorkFolder work;
        work.Write("Kestrix.ini", "[Config]\r\nLanguage=" + std::to_string(language) + "\r\n");
        const std::string earlier = LogLine("15/12/26 10:00:00", 1, "7", 0, 300);
        const std::string line = "16/12/26 04:31:09\t1\t123\t1\t500";
        work.Write("Data/Report.txt", earlier);
        {
            InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
            InDoubtRecords::Record counting;
            counting.state = InDoubtRecords::State::Counting;
            counting.type = 1;
            counting.userCode = 123;
            counting.kind = 1;
            counting.amount = 500;
            counting.delta[kestrix::operations::TotalNcuAdded] = 500;
            counting.logLength = static_cast<int64_t>(earlier.size());
            counting.logLine = line;
            int number = 0;
            ASSERT_TRUE(records.Add(counting, number));
        }
        {
            TotalsProgram program(work);
            platform::IgnoreFileSizeSignal();
            rlimit was{};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
            const rlimit limit{static_cast<rlim_t>(earlier.size()), was.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
            const bool started = program.Start();
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
            ASSERT_TRUE(started);
            ASSERT_GE(program.boxes().Boxes().size(), 1u);
            const std::string told = program.boxes().Boxes()[0].text.toStdString();
            // Told in the language of the settings.
            EXPECT_NE(told.find(language == 0
                                    ? "modifica n\u00e9 registrata n\u00e9 conteggiata: il prossimo avvio la "
                                      "conteggia."
                                    : "the change is neither logged nor counted: the next start counts it."),
                      std::string::npos)
                << told;
            EXPECT_EQ(program.app().Settings().totals, (std::array<int32_t, 8>{}));
            EXPECT_TRUE(program.app().Settings().SaveSettings().empty());
            EXPECT_EQ(work.Read("Data/Report.txt"), earlier);
        }
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        EXPECT_TRUE(program.boxes().Boxes().empty());
        EXPECT_EQ(work.Read("Data/Report.txt"), earlier + line + "\r\n");
        EXPECT_EQ(program.app().Settings().totals[kestrix::operations::TotalNcuAdded], 500);
    }
}

// A start that appends a counted change's line but cannot save the totals (a file-size limit the
// log stays within and the settings file does not, as a disk filling up) keeps the note being
// counted, and says so; the program then ends with the disk still full, as one killed. The next
// start finds the line where it went and adds the totals once; the log keeps one line.
TEST(StartSettles, KeepsTheCountWhoseTotalsItCouldNotSave) {
    WorkFolder work;
    const std::string earlier = LogLine("15/12/26 10:00:00", 1, "7", 0, 300);
    const std::string line = "16/12/26 04:31:09\t1\t123\t1\t500";
    work.Write("Data/Report.txt", earlier);
    {
        InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
        InDoubtRecords::Record counting;
        counting.state = InDoubtRecords::State::Counting;
        counting.type = 1;
        counting.userCode = 123;
        counting.kind = 1;
        counting.amount = 500;
        counting.delta[kestrix::operations::TotalNcuAdded] = 500;
        counting.logLength = static_cast<int64_t>(earlier.size());
        counting.logLine = line;
        int number = 0;
        ASSERT_TRUE(records.Add(counting, number));
    }
    {
        // Room for the log's line and the record's changes, not for the settings, until the
        // program has ended.
        platform::IgnoreFileSizeSignal();
        const FileSizeLimit limit(512);
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        ASSERT_FALSE(program.boxes().Boxes().empty());
        const kestrix::MessageTable& texts = program.app().Messages();
        const std::string told = program.boxes().Boxes()[0].text.toStdString();
        EXPECT_NE(told.find(texts.Format(982) + "\n" + texts.Format(983)), std::string::npos) << told;
        EXPECT_EQ(work.Read("Data/Report.txt"), earlier + line + "\r\n");
        InDoubtRecords left(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
        ASSERT_EQ(left.Load(), InDoubtRecords::LoadStatus::Ok);
        ASSERT_EQ(left.Records().size(), 1u) << "the count kept until its totals are saved";
        EXPECT_EQ(left.Records()[0].state, InDoubtRecords::State::Counting);
    }
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    EXPECT_TRUE(program.boxes().Boxes().empty());
    EXPECT_EQ(work.Read("Data/Report.txt"), earlier + line + "\r\n");
    EXPECT_EQ(program.app().Settings().totals[kestrix::operations::TotalNcuAdded], 500);
    InDoubtRecords left(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
    ASSERT_EQ(left.Load(), InDoubtRecords::LoadStatus::Ok);
    EXPECT_TRUE(left.Records().empty());
}

// A count promised to the next start (its line logged, its totals not saved) whose log the operator
// then empties in the totals window, new counts growing the new log past the note's place and
// saving the totals with its amount in them: the next start writes its line into no log again and
// counts its amount once, whether new counts or the end of the run saved the totals.
TEST(StartSettles, CountsOncePromisedCountWhoseLogWasEmptiedAndGrewPastIt) {
    for (const bool savedSince : {true, false}) {
        SCOPED_TRACE(savedSince ? "new counts saved the totals" : "the totals saved as the run ended");
        WorkFolder work;
        const std::string earlier =
            LogLine("15/12/26 10:00:00", 1, "7", 0, 300) + LogLine("15/12/26 10:01:00", 1, "8", 0, 300);
        const std::string line = "16/12/26 04:31:09\t1\t123\t1\t500";
        work.Write("Data/Report.txt", earlier);
        {
            InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
            InDoubtRecords::Record counting;
            counting.state = InDoubtRecords::State::Counting;
            counting.type = 1;
            counting.userCode = 123;
            counting.kind = 1;
            counting.amount = 500;
            counting.delta[kestrix::operations::TotalNcuAdded] = 500;
            counting.logLength = static_cast<int64_t>(earlier.size());
            counting.logLine = line;
            int number = 0;
            ASSERT_TRUE(records.Add(counting, number));
        }
        // New counts after the log was emptied: more lines than it had before the note's place.
        const std::string later = LogLine("17/12/26 09:00:00", 1, "200", 1, 100) +
                                  LogLine("17/12/26 09:00:30", 1, "201", 1, 100) +
                                  LogLine("17/12/26 09:01:00", 1, "202", 1, 100);
        {
            // The start appends the line but cannot save the totals: the count is promised to the
            // next start, the program running on.
            platform::IgnoreFileSizeSignal();
            std::optional<FileSizeLimit> limit(std::in_place, 512);
            TotalsProgram program(work);
            ASSERT_TRUE(program.Start());
            ASSERT_EQ(work.Read("Data/Report.txt"), earlier + line + "\r\n");
            limit.reset();
            kestrix::shell::CKvTotDlg* view = program.OpenTotals();
            ASSERT_NE(view, nullptr);
            program.boxes().QueueAnswer(platform::msgbox::IDYES);
            view->SendCommand(kestrix::shell::CKvTotDlg::IDC_RESET_REPORT);
            ASSERT_FALSE(std::filesystem::exists(work.File("Data/Report.txt"))) << "the log emptied";
            work.Write("Data/Report.txt", later);
            if (savedSince) {
                program.app().Settings().totals[kestrix::operations::TotalNcuAdded] += 300;
                ASSERT_TRUE(program.app().Settings().SaveSettings().empty());
            }
        }
        TotalsProgram program(work);
        ASSERT_TRUE(program.Start());
        EXPECT_EQ(work.Read("Data/Report.txt"), later) << "no line written again";
        EXPECT_EQ(program.app().Settings().totals[kestrix::operations::TotalNcuAdded],
                  savedSince ? 800 : 500);
        InDoubtRecords left(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
        ASSERT_EQ(left.Load(), InDoubtRecords::LoadStatus::Ok);
        EXPECT_TRUE(left.Records().empty());
    }
}

// The box that tells of the changes a stopped run left open shows the language file's texts whole
// (Windows-1252 bytes, not UTF-8), and names each change's medium: a key's or a card's.
TEST(StartSettles, TellsTheChangesLeftOpenWholeInItalianWithTheirMedium) {
    WorkFolder work;
    work.Write("Kestrix.ini", "[Config]\r\nLanguage=0\r\n");
    {
        InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
        InDoubtRecords::Record written;
        written.state = InDoubtRecords::State::Written;
        written.noted = "16/12/26 04:31:07";
        written.type = 1;
        written.userCode = 124;
        written.kind = 1;
        written.amount = 500;
        int number = 0;
        ASSERT_TRUE(records.Add(written, number));
        written.medium = InDoubtRecords::MediumKind::Card;
        written.noted = "16/12/26 04:40:00";
        written.type = 21;
        written.serial = 0x0A1B2C3D;
        written.credit = 1700;
        ASSERT_TRUE(records.Add(written, number));
    }
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    ASSERT_EQ(program.boxes().Boxes().size(), 1u);
    const QString text = program.boxes().Boxes()[0].text;
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("Modifiche incerte annotate: 2. Ognuna può essere")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("\nKestrix si è fermato mentre scriveva")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("la modifica è incerta"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << text.toStdString();
    // Each with its number, a card with its serial number and the credit the change leaves.
    EXPECT_TRUE(text.contains("\nN. 1, 16/12/26 04:31:07, chiave: tipo 1, codice utente 124"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nN. 2, 16/12/26 04:40:00, carta 0A1B2C3D: tipo 21, codice utente 124"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(" aggiunto. Credito dopo la modifica: ")))
        << text.toStdString();
}

// A start after an orderly exit with changes still kept tells them too, a few in the box and how
// many more the totals window lists; the main window shows how many are kept.
TEST(StartSettles, TellsTheChangesKeptAfterAnOrderlyExitAFewInTheBox) {
    WorkFolder work;
    {
        InDoubtRecords records(InDoubtRecords::PathBeside(work.File("Data/Report.txt")));
        InDoubtRecords::Record kept;
        kept.state = InDoubtRecords::State::Unknown;
        kept.noted = "16/12/26 04:31:07";
        kept.type = 1;
        kept.kind = 1;
        kept.amount = 500;
        int number = 0;
        for (uint16_t code = 1; code <= 30; ++code) {
            kept.userCode = code;
            ASSERT_TRUE(records.Add(kept, number));
        }
    }
    TotalsProgram program(work);
    ASSERT_TRUE(program.Start());
    ASSERT_EQ(program.boxes().Boxes().size(), 1u);
    const kestrix::MessageTable& texts = program.app().Messages();
    const std::string told = program.boxes().Boxes()[0].text.toStdString();
    EXPECT_EQ(told.rfind(texts.Format(965, 30) + "\n", 0), 0u) << told;
    EXPECT_EQ(told.find(texts.Format(898)), std::string::npos) << told;
    size_t listed = 0;
    for (size_t at = told.find(", key: "); at != std::string::npos; at = told.find(", key: ", at + 1))
        ++listed;
    EXPECT_EQ(listed, 12u) << told;
    EXPECT_NE(told.find("\n" + texts.Format(985, 18) + "\n" + texts.Format(966)), std::string::npos) << told;
    EXPECT_EQ(program.frame().ChangesInDoubtKeptText().toStdString(), texts.Format(967, 30));
}
