// The shipped language files: complete, aligned line for line, and with format texts that fit
// what the program passes them.
#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "kestrix/model/MessageTable.h"
#include "platform/core/CheckedFormat.h"
#include "platform/core/TextFile.h"
#include "tests/support/ScratchFolder.h"

using kestrix::MessageLoadResult;
using kestrix::MessageTable;
using Kind = platform::FormatArg::Kind;

namespace {

const std::string DataFolder = std::string(SUITE_DATA_DIR) + "/kestrix/Data";
constexpr int Italian = 0;
constexpr int English = 1;

// The messages the program uses as formats, with the kinds of the arguments it passes.
const std::map<int, std::vector<Kind>>& FormatMessages() {
    static const std::map<int, std::vector<Kind>> table = {
        {0, {Kind::Integer}},
        {1, {Kind::Integer, Kind::Integer}},
        {4, {Kind::Integer}},
        {6, {Kind::Integer}},
        {9, {Kind::String, Kind::Integer, Kind::Integer, Kind::Integer, Kind::Integer}},
        {16, {Kind::Integer}},
        {24, {Kind::Integer}},
        {73, {Kind::String}},
        {99, {Kind::Integer}},
        {111, {Kind::Integer}}, // success messages get the processed count
        {116, {Kind::Integer}},
        {121, {Kind::Integer}},
        {129, {Kind::Integer}},
        {130, {Kind::Integer}},
        {143, {Kind::String}},
        {144, {Kind::String}},
        {165, {Kind::String}}, // shown joined to message 164
        {170, {Kind::Integer, Kind::Integer}},
        {175, {Kind::String}},
        {178, {Kind::Integer, Kind::Integer}},
        {192, {Kind::Integer, Kind::Integer}},
        {193, {Kind::Integer}},
        {217, {Kind::String}},
        {218, {Kind::String}},
        {219, {Kind::String}},
        {693, {Kind::Integer, Kind::Floating, Kind::Integer, Kind::Floating}},
        {694, {Kind::Integer}},
        {702, {Kind::String}},
        {703, {Kind::String}},
        {723, {Kind::Integer, Kind::Integer}},
        {795, {Kind::Integer}},
        {796, {Kind::Integer}},
        {797, {Kind::String}},
        {815, {Kind::String}},
        {816, {Kind::Integer}},
        {817, {Kind::Integer}},
        {826, {Kind::Integer}},
        {829, {Kind::Integer}},
        {859, {Kind::Integer}},
        {846, {Kind::String}},
        {860, {Kind::Integer, Kind::Integer}},
        {868, {Kind::Integer, Kind::Floating}}, // the credit management's amount checks
        {869, {Kind::Integer, Kind::Floating}},
        {876, {Kind::String}}, // a change in doubt settled by reading its medium: when it was noted
        {877, {Kind::String}},
        {878, {Kind::String}},
        {879, {Kind::String}},
        // its type, user code and amount as money (decimals, value)
        {880, {Kind::Integer, Kind::Integer, Kind::Integer, Kind::Floating}},
        {881, {Kind::Integer, Kind::Integer, Kind::Integer, Kind::Floating}},
        {882, {Kind::Integer, Kind::Integer, Kind::Integer, Kind::Floating}},
        // a PIN change: the key's type and user code; the master's type
        {1008, {Kind::Integer, Kind::Integer}},
        {1009, {Kind::Integer}},
        {887, {Kind::String}}, // a medium of the note that a reading cannot settle: when it was noted
        {888, {Kind::String}},
        {890, {Kind::String, Kind::Integer, Kind::Integer}}, // a language file short of texts
        {891, {Kind::String}},                               // the start-up goes on in a language
        {892, {Kind::Integer, Kind::Integer}},               // a template's user code not saved
        {893, {Kind::Integer}},
        {896, {Kind::Integer, Kind::Integer}}, // a run stopped with End: media done, media asked
        {897, {Kind::Integer}},                // a medium left unwritten: its user code
        {920, {Kind::String, Kind::Integer}},  // a user code left unused: the template, the code
        // a change in doubt settled by hand: when it was noted, where the choice is noted, why
        // it could not be written
        {910, {Kind::String}},
        {912, {Kind::String}},
        {914, {Kind::String}},
        {915, {Kind::String, Kind::String}},
        {916, {Kind::String, Kind::String}},
        {917, {Kind::String}},
        {918, {Kind::String, Kind::String}},
        {921, {Kind::String, Kind::String}},
        {922, {Kind::String, Kind::String}}, // a change left open at start: when noted, the change
        {923, {Kind::String, Kind::String}},
        {924, {Kind::String}},
        {925, {Kind::String}},
        // whether a medium read is that of a change in doubt: its number, when it was noted
        {926, {Kind::Integer, Kind::String}},
        {927, {Kind::Integer, Kind::String}},
        {932, {Kind::String}},                  // the change
        {933, {Kind::Integer, Kind::Floating}}, // the credit it leaves
        {934, {Kind::String}},                  // the medium as read, before and after this operation
        {935, {Kind::String}},
        {936, {Kind::String}},
        {937, {Kind::String}},
        {938, {Kind::String}},
        {940, {Kind::Integer, Kind::Integer, Kind::Integer, Kind::Floating}}, // type, code, credit
        {941, {Kind::Integer, Kind::Integer, Kind::Floating}},
        {942, {Kind::Integer, Kind::Integer}},
        {943, {Kind::Integer}},
        {951, {Kind::Integer, Kind::String}}, // count or drop: the change's number, when noted
        {952, {Kind::Integer, Kind::String}},
        {955, {Kind::Integer, Kind::String}},
        {957, {Kind::Integer}}, // the medium's place in the run
        {958, {Kind::Integer}},
        {965, {Kind::Integer}}, // the changes kept
        {967, {Kind::Integer}},
        {985, {Kind::Integer}}, // the changes kept that the start box does not list
        // What matches a note to its medium: the start's lines (number, noted, serial, change), the
        // credit it leaves, the totals window's cells and questions, a card's serial number.
        {1030, {Kind::Integer, Kind::String, Kind::String}},
        {1031, {Kind::Integer, Kind::String, Kind::String, Kind::String}},
        {1048, {Kind::Integer, Kind::String, Kind::String}},
        {1032, {Kind::Integer, Kind::Floating}},
        {1036, {Kind::Integer, Kind::Integer}},
        {1037, {Kind::Integer, Kind::Integer}},
        {1038, {Kind::Integer, Kind::Floating}},
        {1039, {Kind::Integer, Kind::Floating}},
        {1040, {Kind::Integer, Kind::Floating}},
        {1041, {Kind::Integer, Kind::String}},
        {1042, {Kind::Integer, Kind::String}},
        {1043, {Kind::Integer, Kind::String}},
        {1044, {Kind::Integer, Kind::String}},
        {1045, {Kind::String}},
        {1046, {Kind::String}},
        // a record of changes in doubt or an operation log that cannot be written: the file, why
        {973, {Kind::String, Kind::String}},
        {981, {Kind::String, Kind::String}},
        {986, {Kind::String, Kind::String}}, // a settings file that cannot be written: the file, why
        // an installation file the user may not read: the file, its group, the user and the group
        {1060, {Kind::String}},
        {1061, {Kind::String}},
        {1062, {Kind::String, Kind::String}},
        // an installation file that still holds example values: the file, the entries, the file
        {1065, {Kind::String}},
        {1066, {Kind::String}},
        {1069, {Kind::String}},
        // what a medium put on in place of the one read may hold: a card's serial number, and the
        // sector cleared
        {1070, {Kind::String}},
        {1071, {Kind::String}},
        {1072, {Kind::Integer, Kind::String}},
        // the credit window's amount label: what a typed 1 is worth
        {1090, {Kind::String}},
        // a PIN change's note: another of the same change kept (its number, when noted), the key
        // as read (type, user code; a master: type), the question naming the key the operation
        // wrote or the master (the change's number, when noted)
        {1092, {Kind::Integer, Kind::String}},
        {1094, {Kind::Integer, Kind::Integer}},
        {1095, {Kind::Integer}},
        {1096, {Kind::Integer, Kind::String}},
        {1097, {Kind::Integer, Kind::String}},
        {1098, {Kind::Integer, Kind::String}},
    };
    return table;
}

bool Fits(std::string_view text, const std::vector<Kind>& kinds) {
    switch (kinds.size()) {
    case 1:
        return platform::FormatFits(text, {kinds[0]});
    case 2:
        return platform::FormatFits(text, {kinds[0], kinds[1]});
    case 3:
        return platform::FormatFits(text, {kinds[0], kinds[1], kinds[2]});
    case 4:
        return platform::FormatFits(text, {kinds[0], kinds[1], kinds[2], kinds[3]});
    case 5:
        return platform::FormatFits(text, {kinds[0], kinds[1], kinds[2], kinds[3], kinds[4]});
    }
    ADD_FAILURE() << "no case for " << kinds.size() << " arguments";
    return false;
}

class ShippedMessages : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_EQ(m_table.LoadMessageTable(GetParam(), DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
                  MessageLoadResult::Ok);
    }
    MessageTable m_table;
};

} // namespace

TEST(ShippedLanguages, IndexNamesItalianFirstAndEnglishSecond) {
    std::vector<std::string> names, files;
    ASSERT_TRUE(kestrix::ReadLanguageIndex(DataFolder + "/Kestr.lng", names, &files));
    EXPECT_EQ(names, (std::vector<std::string>{"Italiano", "English"}));
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files) {
        // One line per slot (the original 864 messages and the program's own), none longer than
        // a slot holds, so that line n + 1 is message n.
        auto bytes = platform::ReadFileBytes(DataFolder + "/" + file);
        ASSERT_TRUE(bytes) << file;
        auto lines = platform::SplitLines(*bytes);
        EXPECT_EQ(lines.size(), static_cast<size_t>(MessageTable::KestrixSlots)) << file;
        EXPECT_EQ(bytes->back(), '\n') << file;
        for (size_t n = 0; n < lines.size(); ++n)
            EXPECT_LE(lines[n].size(), 79u) << file << " message " << n;
    }
}

TEST_P(ShippedMessages, FillEverySlotAndNameEveryMessageOfTheModelAndTheLink) {
    EXPECT_EQ(m_table.FilledCount(), MessageTable::KestrixSlots);
    std::vector<int> shown;
    for (int n = 0; n <= 27; ++n)
        shown.push_back(n); // the device link's texts
    for (int n : {75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,
                  89,  91,  92,  93,  94,  95,  96,  97,  712, 730, 731, 734, 735, 104,
                  693, 694, 864, 865, 866, 867, 868, 869, 890, 891, 892, 893, 894})
        shown.push_back(n); // type names and the texts the model shows
    for (int n : shown)
        EXPECT_FALSE(m_table.Get(n).empty()) << "message " << n;
}

TEST_P(ShippedMessages, FormatTextsFitTheArgumentsTheirCallersPass) {
    const auto& formats = FormatMessages();
    for (const auto& [n, kinds] : formats)
        EXPECT_TRUE(Fits(m_table.Get(n), kinds)) << "message " << n << ": " << m_table.Get(n);
    // A text that is not used as a format must not look like one: it would be shown with its
    // conversions as they stand.
    for (int n = 0; n < MessageTable::KestrixSlots; ++n) {
        if (formats.find(n) == formats.end()) {
            EXPECT_EQ(m_table.Get(n).find('%'), std::string_view::npos) << "message " << n;
        }
    }
}

// The transfer dialog's End button and the warning pressing it gives name it alike.
TEST_P(ShippedMessages, TheWarningOfEndNamesTheButtonAsItReads) {
    std::string button(m_table.Get(672));
    button.erase(std::remove(button.begin(), button.end(), '&'), button.end());
    ASSERT_FALSE(button.empty());
    for (const int n : {870, 871})
        EXPECT_EQ(m_table.Get(n).substr(0, button.size() + 1), button + " ") << "message " << n;
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ShippedMessages, ::testing::Values(Italian, English),
                         [](const auto& info) { return info.param == Italian ? "Italian" : "English"; });

TEST(ShippedLanguages, BothLanguagesHaveTextsForTheSameMessages) {
    MessageTable italian, english;
    ASSERT_EQ(italian.LoadMessageTable(Italian, DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
              MessageLoadResult::Ok);
    ASSERT_EQ(english.LoadMessageTable(English, DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
              MessageLoadResult::Ok);
    for (int n = 0; n < MessageTable::KestrixSlots; ++n)
        EXPECT_EQ(italian.Get(n).empty(), english.Get(n).empty()) << "message " << n;
}

// The English file cut at many lengths, as a copy or a transfer left short can leave it. Cut
// inside a text, the program's load refuses it as a file it cannot read, names the file and what
// it lacks, and keeps the texts it showed before. Cut after a whole text (a translation made from
// an older table, such as the 864 texts of the original one), it loads: the texts it lacks are
// the program's own English, and the table tells which they are; an Italian file of as many
// texts, ending the same way, keeps its own. Whole, or with a line more, it loads with none
// lacking. A last text without its line end is whole where it completes the program's table or
// the original one; anywhere else the file was cut inside it.
TEST(ShippedLanguages, AFileCutInsideATextIsRefusedAndOneShortOfTextsTakesThemFromEnglish) {
    const std::string english = platform::ReadFileBytes(DataFolder + "/Kestr_eng.txt").value_or("");
    const std::string italianFile = platform::ReadFileBytes(DataFolder + "/Kestr_ita.txt").value_or("");
    ASSERT_FALSE(english.empty());
    const size_t lastLine = english.rfind('\n', english.size() - 2) + 1; // where the last text starts
    const size_t secondLast = english.rfind('\n', lastLine - 2) + 1;
    const int last = MessageTable::KestrixSlots - 1;
    // Where text n of a file starts.
    const auto textStart = [](const std::string& file, int n) {
        size_t at = 0;
        for (int k = 0; k < n; ++k)
            at = file.find('\n', at) + 1;
        return at;
    };
    struct Case {
        const char* name;
        size_t length;
        bool refused;
        std::string reason; // after "PATH: " when refused; "" : not checked
        // A file cut inside its last text cannot be told from one whose last text has no line end:
        // it loads with the part of the text it holds.
        bool lastTextCut = false;
    };
    // The tail of the reason: the program's texts, and those missing from the first one cut.
    const int slots = MessageTable::KestrixSlots;
    const auto ofTheProgram = [slots](int first) {
        return " of the program's " + std::to_string(slots) + ": texts " + std::to_string(first) + " to " +
               std::to_string(slots - 1) + " are missing or cut off";
    };
    // The first place from `at` that cuts a text, not the end of a line.
    const auto insideAText = [&english](size_t at) {
        while (at < english.size() && (english[at - 1] == '\n' || english[at - 1] == '\r'))
            ++at;
        return at;
    };
    const std::vector<Case> cases = {
        {"ten bytes", 10, true, "the file ends inside text 0, so it holds 0 whole texts" + ofTheProgram(0)},
        {"at a tenth", insideAText(english.size() / 10), true, ""},
        {"at half", insideAText(english.size() / 2), true, ""},
        {"before its last two lines", secondLast, false, ""},
        {"the 864 texts of the original table", textStart(english, 864), false, ""},
        {"the 864 texts without their last line end", textStart(english, 864) - 2, false, ""},
        {"inside text 868", textStart(english, 868) + 12, true,
         "the file ends inside text 868, so it holds 868 whole texts" + ofTheProgram(868)},
        {"inside text 894", textStart(english, 894) + 7, true,
         "the file ends inside text 894, so it holds 894 whole texts" + ofTheProgram(894)},
        {"before the last text, without the line end of the one before", lastLine - 2, true,
         "the file ends inside text " + std::to_string(slots - 2) + ", so it holds " +
             std::to_string(slots - 2) + " whole texts" + ofTheProgram(slots - 2)},
        {"after the last text's first byte", lastLine + 1, false, "", true},
        {"without its last line end", english.size() - 2, false, ""},
        {"without its last byte", english.size() - 1, false, ""},
    };
    testsupport::ScratchFolder base;
    base.Write("Data/Kestr.lng", "Italiano,English\r\nKestr_ita.txt\r\nKestr_eng.txt\r\n");
    MessageTable fullEnglish, fullItalian;
    ASSERT_EQ(fullEnglish.LoadMessageTable(English, DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
              MessageLoadResult::Ok);
    ASSERT_EQ(fullItalian.LoadMessageTable(Italian, DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
              MessageLoadResult::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        base.Write("Data/Kestr_ita.txt", italianFile);
        MessageTable table;
        ASSERT_EQ(table.LoadFromBase(base.Path(), Italian), MessageLoadResult::Ok);
        const std::string italian864(table.Get(864));
        const std::string cut = english.substr(0, c.length);
        base.Write("Data/Kestr_eng.txt", cut);
        if (c.refused) {
            EXPECT_EQ(table.LoadFromBase(base.Path(), English), MessageLoadResult::MessagesNotRead);
            const std::string prefix = base.File("Data/Kestr_eng.txt") + ": ";
            EXPECT_EQ(table.LoadFailure().rfind(prefix, 0), 0u) << table.LoadFailure();
            if (!c.reason.empty()) {
                EXPECT_EQ(table.LoadFailure(), prefix + c.reason);
            }
            EXPECT_NE(table.LoadFailure().find(std::to_string(last)), std::string::npos);
            EXPECT_EQ(table.Get(864), italian864);
            continue;
        }
        // The line end the cut leaves off its last text: "\r\n", "\n" or nothing.
        const size_t unended = cut.back() == '\n' ? 0 : cut.back() == '\r' ? 1 : 2;
        const int held = static_cast<int>(std::count(cut.begin(), cut.end(), '\n')) + (unended ? 1 : 0);
        const int lacking = held > last ? -1 : held;
        ASSERT_EQ(table.LoadFromBase(base.Path(), English), MessageLoadResult::Ok) << table.LoadFailure();
        EXPECT_EQ(table.FirstLackingText(), lacking);
        EXPECT_EQ(table.LastLackingText(), held > last ? -1 : last);
        for (int n = 0; n <= last; ++n)
            ASSERT_EQ(table.Get(n),
                      n == last && c.lastTextCut ? fullEnglish.Get(n).substr(0, 1) : fullEnglish.Get(n))
                << "message " << n;
        if (c.lastTextCut)
            continue;
        const std::string italianCut = italianFile.substr(0, textStart(italianFile, held));
        base.Write("Data/Kestr_ita.txt", italianCut.substr(0, italianCut.size() - unended));
        ASSERT_EQ(table.LoadFromBase(base.Path(), Italian), MessageLoadResult::Ok) << table.LoadFailure();
        EXPECT_EQ(table.FirstLackingText(), lacking);
        EXPECT_EQ(table.LastLackingText(), held > last ? -1 : last);
        for (int n = 0; n <= last; ++n)
            ASSERT_EQ(table.Get(n), n < held ? fullItalian.Get(n) : fullEnglish.Get(n)) << "message " << n;
    }
    for (const std::string& whole : {english, english + "a line more\r\n", english + "a line more"}) {
        MessageTable table;
        base.Write("Data/Kestr_eng.txt", whole);
        EXPECT_EQ(table.LoadFromBase(base.Path(), English), MessageLoadResult::Ok) << table.LoadFailure();
        EXPECT_EQ(table.FirstLackingText(), -1);
        EXPECT_EQ(table.Get(869), "The credit would go above %.*f, the most it can hold.");
    }
}

// Editors save a file's last line without its line end: each shipped file so saved, whole or
// as the 864 texts of the original table, loads with every text as the shipped file gives it
// (and after the 864, the program's English).
TEST(ShippedLanguages, AFileWhoseLastTextHasNoLineEndLoadsWithEveryText) {
    testsupport::ScratchFolder base;
    base.Write("Data/Kestr.lng", "Italiano,English\r\nKestr_ita.txt\r\nKestr_eng.txt\r\n");
    MessageTable english;
    ASSERT_EQ(english.LoadMessageTable(English, DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
              MessageLoadResult::Ok);
    for (const int language : {Italian, English}) {
        const std::string name = language == Italian ? "Kestr_ita.txt" : "Kestr_eng.txt";
        const std::string file = platform::ReadFileBytes(DataFolder + "/" + name).value_or("");
        MessageTable shipped;
        ASSERT_EQ(shipped.LoadMessageTable(language, DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
                  MessageLoadResult::Ok);
        for (const int texts : {MessageTable::KestrixSlots, MessageTable::OriginalTexts}) {
            SCOPED_TRACE(name + ", " + std::to_string(texts) + " texts");
            size_t end = 0;
            for (int n = 0; n < texts; ++n)
                end = file.find('\n', end) + 1;
            ASSERT_EQ(file.substr(end - 2, 2), "\r\n");
            base.Write("Data/" + name, file.substr(0, end - 2));
            MessageTable table;
            ASSERT_EQ(table.LoadFromBase(base.Path(), language), MessageLoadResult::Ok)
                << table.LoadFailure();
            EXPECT_EQ(table.FirstLackingText(), texts == MessageTable::KestrixSlots ? -1 : texts);
            for (int n = 0; n < MessageTable::KestrixSlots; ++n)
                ASSERT_EQ(table.Get(n), n < texts ? shipped.Get(n) : english.Get(n)) << "message " << n;
        }
    }
}

// The built-in English is the shipped English file, text for text.
TEST(ShippedLanguages, TheBuiltInEnglishIsTheShippedFile) {
    MessageTable english;
    ASSERT_EQ(english.LoadMessageTable(English, DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
              MessageLoadResult::Ok);
    const std::vector<std::string> builtIn =
        kestrix::SplitMessageSlots(kestrix::BuiltInEnglishMessages(), MessageTable::KestrixSlots);
    ASSERT_EQ(builtIn.size(), static_cast<size_t>(MessageTable::KestrixSlots));
    for (int n = 0; n < MessageTable::KestrixSlots; ++n)
        EXPECT_EQ(builtIn[static_cast<size_t>(n)], english.Get(n)) << "message " << n;
}

// At start, a language whose file cannot be used (cut inside a text, missing) gives the other
// language, and with no usable file at all the program's own English; the start-up failure names
// the file and why.
TEST(ShippedLanguages, AtStartAFileThatCannotBeUsedGivesTheOtherLanguage) {
    const std::string englishFile = platform::ReadFileBytes(DataFolder + "/Kestr_eng.txt").value_or("");
    const std::string italianFile = platform::ReadFileBytes(DataFolder + "/Kestr_ita.txt").value_or("");
    testsupport::ScratchFolder base;
    base.Write("Data/Kestr.lng", "Italiano,English\r\nKestr_ita.txt\r\nKestr_eng.txt\r\n");
    base.Write("Data/Kestr_eng.txt", englishFile);
    // Cut five bytes into its text 400.
    size_t inside = 0;
    for (int n = 0; n < 400; ++n)
        inside = italianFile.find('\n', inside) + 1;
    base.Write("Data/Kestr_ita.txt", italianFile.substr(0, inside + 5));
    {
        MessageTable table;
        int language = Italian;
        ASSERT_EQ(table.LoadStartLanguage(base.Path(), language, English), MessageLoadResult::Ok);
        EXPECT_EQ(language, English);
        EXPECT_FALSE(table.UsesBuiltInTexts());
        EXPECT_EQ(
            table.StartFailure().rfind(base.File("Data/Kestr_ita.txt") + ": the file ends inside text", 0),
            0u)
            << table.StartFailure();
    }
    std::filesystem::remove(base.File("Data/Kestr_eng.txt"));
    MessageTable english;
    ASSERT_EQ(english.LoadMessageTable(English, DataFolder, "Kestr.lng", MessageTable::KestrixSlots),
              MessageLoadResult::Ok);
    for (const bool noIndex : {false, true}) {
        SCOPED_TRACE(noIndex ? "no index" : "no usable file");
        if (noIndex)
            std::filesystem::remove(base.File("Data/Kestr.lng"));
        MessageTable table;
        int language = English;
        ASSERT_EQ(table.LoadStartLanguage(base.Path(), language, English), MessageLoadResult::Ok);
        EXPECT_EQ(language, English);
        EXPECT_TRUE(table.UsesBuiltInTexts());
        EXPECT_EQ(table.StartFailure(),
                  (noIndex ? base.File("Data/Kestr.lng") : base.File("Data/Kestr_eng.txt")) +
                      ": No such file or directory");
        for (int n = 0; n < MessageTable::KestrixSlots; ++n)
            ASSERT_EQ(table.Get(n), english.Get(n)) << "message " << n;
    }
}
