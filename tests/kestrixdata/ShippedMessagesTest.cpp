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
        {880, {Kind::Integer, Kind::Integer, Kind::Integer}}, // its type, user code and amount
        {881, {Kind::Integer, Kind::Integer, Kind::Integer}},
        {882, {Kind::Integer, Kind::Integer, Kind::Integer}},
        {890, {Kind::String, Kind::Integer, Kind::Integer}}, // a language file short of texts
        {891, {Kind::String}},                               // the start-up goes on in a language
        {892, {Kind::Integer, Kind::Integer}},               // a template's user code not saved
        {893, {Kind::Integer}},
        {896, {Kind::Integer, Kind::Integer}}, // a run stopped with End: media done, media asked
        {897, {Kind::Integer}},                // a medium left unwritten: its user code
        {898, {Kind::String, Kind::Integer}},  // a user code left unused: the template, the code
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
// texts keeps its own. Whole, or with a line more, it loads with none lacking.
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
        std::string reason; // after "PATH: " when refused; "" : not checked
    };
    const std::vector<Case> cases = {
        {"ten bytes", 10,
         "the file ends inside text 0, so it holds 0 whole texts of the program's 900: texts 0 "
         "to 899 are missing or cut off"},
        {"at a tenth", english.size() / 10, ""},
        {"at half", english.size() / 2, ""},
        {"before its last two lines", secondLast, ""},
        {"the 864 texts of the original table", textStart(english, 864), ""},
        {"inside text 868", textStart(english, 868) + 12,
         "the file ends inside text 868, so it holds 868 whole texts of the program's 900: texts 868 "
         "to 899 are missing or cut off"},
        {"after the last text's first byte", lastLine + 1,
         "the file ends inside text 899, so it holds 899 whole texts of the program's 900: text 899 is "
         "missing or cut off"},
        {"without its last line end", english.size() - 2, ""},
        {"without its last byte", english.size() - 1, ""},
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
        if (cut.back() != '\n') {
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
        const int held = static_cast<int>(std::count(cut.begin(), cut.end(), '\n'));
        ASSERT_EQ(table.LoadFromBase(base.Path(), English), MessageLoadResult::Ok) << table.LoadFailure();
        EXPECT_EQ(table.FirstLackingText(), held);
        EXPECT_EQ(table.LastLackingText(), last);
        for (int n = 0; n <= last; ++n)
            ASSERT_EQ(table.Get(n), fullEnglish.Get(n)) << "message " << n;
        base.Write("Data/Kestr_ita.txt", italianFile.substr(0, textStart(italianFile, held)));
        ASSERT_EQ(table.LoadFromBase(base.Path(), Italian), MessageLoadResult::Ok) << table.LoadFailure();
        EXPECT_EQ(table.FirstLackingText(), held);
        EXPECT_EQ(table.LastLackingText(), last);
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
