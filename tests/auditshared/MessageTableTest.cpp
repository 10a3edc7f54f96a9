#include "auditshared/MessageTable.h"
#include "TestFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

using audittest::FixturePath;

namespace {

const std::string kLong79 = std::string(79, 'L');

TEST(MessageTable, LanguageIndexNamesAndFiles) {
    const std::string folder = FixturePath("messages/data/");
    std::vector<std::string> names;
    std::vector<std::string> files;
    int count = -1;
    ASSERT_TRUE(ReadLanguageIndex(folder + "Test.lng", names, &files, count));
    EXPECT_EQ(count, 2); // the trailing comma adds no language
    EXPECT_EQ(names, (std::vector<std::string>{"Italiano", "English"}));
    EXPECT_EQ(files, (std::vector<std::string>{"uno.txt", "due.txt"}));

    ASSERT_TRUE(ReadLanguageIndex(folder + "Bad.lng", names, nullptr, count));
    EXPECT_EQ(names, (std::vector<std::string>{"Solo", "Other"}));

    ASSERT_TRUE(ReadLanguageIndex(folder + "Many.lng", names, &files, count));
    EXPECT_EQ(count, kMaxLanguages);
    EXPECT_EQ(names.front(), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(names.back(), "j");
    EXPECT_TRUE(files.empty()); // no file-name lines

    EXPECT_FALSE(ReadLanguageIndex(folder + "Empty.lng", names, &files, count));
    EXPECT_FALSE(ReadLanguageIndex(folder + "Missing.lng", names, &files, count));
}

TEST(MessageTable, MessagesAreLinesOfAtMost79Characters) {
    std::vector<char> buffer(6 * kMessageSlotSize, '\0');
    int count = 5;
    ASSERT_TRUE(ReadMessageFile(FixturePath("messages/data/uno.txt"), buffer.data(), count));
    EXPECT_EQ(count, 5); // the sixth line is past the maximum
    auto slot = [&](int n) { return std::string(buffer.data() + n * kMessageSlotSize); };
    EXPECT_EQ(slot(0), "zero");
    EXPECT_EQ(slot(1), "uno");
    EXPECT_EQ(slot(2), kLong79); // the rest of the 100-character line is dropped
    EXPECT_EQ(slot(3), "tre");   // and the next line keeps its number
    EXPECT_EQ(slot(4), "quattro");
    EXPECT_EQ(slot(5), "");

    count = 5;
    ASSERT_TRUE(ReadMessageFile(FixturePath("messages/data/due.txt"), buffer.data(), count));
    EXPECT_EQ(count, 2); // CR LF, and a last line without LF
    EXPECT_EQ(slot(0), "ZERO");
    EXPECT_EQ(slot(1), "ONE");
    EXPECT_EQ(slot(2), kLong79);

    count = 5;
    EXPECT_FALSE(ReadMessageFile(FixturePath("messages/data/none.txt"), buffer.data(), count));
    EXPECT_EQ(slot(0), "ZERO");

    // An empty file and one that is no text are refused as a missing one is.
    const std::string spoilt = audittest::ScratchDir() + "spoilt.txt";
    for (const std::string& bytes :
         {std::string(), std::string("\xff\xfeZ\0E\0R\0O\0\n\0", 12), std::string("ZERO\n\x1b[2J\n", 10)}) {
        std::ofstream(spoilt, std::ios::binary | std::ios::trunc) << bytes;
        count = 5;
        EXPECT_FALSE(ReadMessageFile(spoilt, buffer.data(), count)) << bytes.size();
        EXPECT_EQ(slot(0), "ZERO");
    }
}

TEST(MessageTable, StartLanguageTheIndexDoesNotListFallsBackToTheDefault) {
    MessageTable table(FixturePath("messages"), "Test.lng", 5);
    EXPECT_EQ(table.LoadStartLanguage(1, 0), 1);
    EXPECT_STREQ(table[0], "ZERO");
    for (const int language : {2, -1, 99}) {
        MessageTable fresh(FixturePath("messages"), "Test.lng", 5);
        EXPECT_EQ(fresh.LoadStartLanguage(language, 1), 1) << language;
        EXPECT_STREQ(fresh[1], "ONE") << language;
    }
    // A default that is not listed either: the first language.
    MessageTable first(FixturePath("messages"), "Test.lng", 5);
    EXPECT_EQ(first.LoadStartLanguage(7, 5), 0);
    EXPECT_STREQ(first[1], "uno");
    // A listed language whose file cannot be read does not fall back.
    MessageTable bad(FixturePath("messages"), "Bad.lng", 5);
    EXPECT_EQ(bad.LoadStartLanguage(0, 1), -1);
    MessageTable none(FixturePath("messages"), "Nothing.lng", 5);
    EXPECT_EQ(none.LoadStartLanguage(0, 0), -1);
}

TEST(MessageTable, LoadSwitchesLanguagesAndKeepsTextsOnFailure) {
    MessageTable table(FixturePath("messages"), "Test.lng", 5);
    EXPECT_STREQ(table[0], ""); // before any load
    ASSERT_TRUE(table.LoadMessages(0));
    EXPECT_EQ(table.GetLanguageCount(), 2);
    EXPECT_STREQ(table[1], "uno");
    EXPECT_STREQ(table[4], "quattro");
    EXPECT_STREQ(table[5], "");
    EXPECT_STREQ(table[-1], "");

    // Language 1 is the second file: its two messages replace the first two; the rest stay.
    ASSERT_TRUE(table.LoadMessages(1));
    EXPECT_STREQ(table[0], "ZERO");
    EXPECT_STREQ(table[1], "ONE");
    EXPECT_STREQ(table[3], "tre");

    // No language 2: the texts in use stay.
    EXPECT_FALSE(table.LoadMessages(2));
    EXPECT_FALSE(table.LoadMessages(-1));
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_STREQ(table[0], "ZERO");
    EXPECT_STREQ(table[1], "ONE");
    EXPECT_STREQ(table[3], "tre");
    EXPECT_STREQ(table[4], "quattro");

    table.FreeMessages();
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_STREQ(table[0], "");
}

TEST(MessageTable, FileNamesFromTheIndexStayInTheDataFolder) {
    MessageTable table(FixturePath("messages"), "Bad.lng", 5);
    EXPECT_FALSE(table.LoadMessages(0)); // "../uno.txt"
    EXPECT_FALSE(table.LoadMessages(1)); // no file-name line
    EXPECT_FALSE(table.IsLoaded());
    MessageTable missing(FixturePath("messages"), "Nothing.lng", 5);
    EXPECT_FALSE(missing.LoadMessages(0));
}

TEST(MessageTable, InstalledLanguageFilesFillEverySlot) {
    struct Program {
        const char* folder;
        const char* index;
        int count;
    };
    for (const Program& p : {Program{"tarsino", kTarsinoLanguageIndex, kTarsinoMessageCount},
                             Program{"morvello", kMorvelloLanguageIndex, kMorvelloMessageCount}}) {
        // Install the program's data as the programs find it: <base>/data/.
        const std::filesystem::path base =
            std::filesystem::path(audittest::ScratchDir()) / (std::string("install_") + p.folder);
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base / "data");
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(SUITE_DATA_DIR) + "/" + p.folder))
            if (entry.is_regular_file()) // the demo audit folder is not a language file
                std::filesystem::copy_file(entry.path(), base / "data" / entry.path().filename());

        MessageTable table(base.string(), p.index, p.count);
        ASSERT_TRUE(table.LoadMessages(0)) << p.folder;
        EXPECT_EQ(table.GetLanguageNames(), (std::vector<std::string>{"Italiano", "English"}));
        for (int language = 0; language < 2; ++language) {
            const std::string path = (base / "data" / table.GetMessageFileNames()[language]).string();
            std::vector<char> buffer(static_cast<size_t>(p.count + 1) * kMessageSlotSize);
            int count = p.count + 1;
            ASSERT_TRUE(ReadMessageFile(path, buffer.data(), count)) << path;
            EXPECT_EQ(count, p.count) << path; // one line per slot, no more
            std::ifstream in(path, std::ios::binary);
            std::string line;
            while (std::getline(in, line))
                EXPECT_LE(line.size(), 80u) << path << ": " << line; // 79 characters and the CR
        }
    }
}

} // namespace
