/*
 * Checks how a language index and the message files it names become numbered text slots. The free
 * functions that read the index and split a file into slots are tried first, then MessageTable,
 * which joins the two steps: a language number picks a file from the index, and the file's lines
 * fill the slots in order. Stable cases read the fixture folder, while odd or broken files are
 * written to a scratch folder. Where a test loads one table several times, the order of the calls
 * matters, because a table keeps its texts from one load to the next.
 */
#include "kestrix/model/MessageTable.h"

#include <gtest/gtest.h>

#include "tests/support/ScratchFolder.h"

using kestrix::MessageLoadResult;
using kestrix::MessageTable;

namespace {

const std::string LangFolder = std::string(SUITE_FIXTURES_DIR) + "/kestrixdata/lang";

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

} // namespace

TEST(LanguageIndex, SkipsEmptyNamesAndPairsFileNamesWithCountedLanguages) {
    std::vector<std::string> names, files;
    // The first line of the index holds the names, separated by commas, and the lines below it
    // hold one file name each.
    ASSERT_TRUE(kestrix::ReadLanguageIndex(LangFolder + "/Kestr.lng", names, &files));
    EXPECT_EQ(names, (std::vector<std::string>{"English", "Italiano", "Deutsch"}));
    EXPECT_EQ(files, (std::vector<std::string>{"eng.txt", "ita.txt", "deu.txt"}));

    MessageTable table;
    // Languages count from 0 with the empty names left out, so 2 is Deutsch and picks deu.txt. The
    // "null" expected from slot 0 is the German word for zero, not a missing text.
    ASSERT_EQ(table.LoadMessageTable(2, LangFolder, "Kestr.lng", 864), MessageLoadResult::Ok);
    EXPECT_EQ(table.Get(0), "null"); // the file named on the index's fourth line
    EXPECT_EQ(table.Get(2), "zwei");
    EXPECT_EQ(table.LanguageCount(), 3);
}

TEST(LanguageIndex, CutsLongNamesAndKeepsTenLanguages) {
    testsupport::ScratchFolder dir;
    std::string first;
    // Builds twelve names of 22 characters, beginning with A to L. Ten are kept, so K and L fall
    // away, and each is cut to 19 characters: its letter and 18 of the 21 x.
    for (int i = 0; i < 12; ++i)
        first += (i ? "," : "") + std::string(1, static_cast<char>('A' + i)) + Repeat('x', 21);
    dir.Write("Idx.lng", first + "\nverylongmessagefilename.txt\n");
    std::vector<std::string> names, files;
    ASSERT_TRUE(kestrix::ReadLanguageIndex(dir.File("Idx.lng"), names, &files));
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[0], "A" + Repeat('x', 18));
    EXPECT_EQ(names[9], "J" + Repeat('x', 18));
    // The file ends early: only one file name, cut to 17 characters.
    EXPECT_EQ(files, (std::vector<std::string>{"verylongmessagefi"}));

    // An index that exists but holds nothing is reported in the same way as one that is missing.
    dir.Write("Empty.lng", "");
    EXPECT_FALSE(kestrix::ReadLanguageIndex(dir.File("Empty.lng"), names, nullptr));
    EXPECT_FALSE(kestrix::ReadLanguageIndex(dir.File("Missing.lng"), names, nullptr));
}

TEST(MessageSlots, SlotRulesForLongLinesLineEndsAndCapacity) {
    // 85 characters: 79 in the slot, the 80th dropped, the last 5 in the next slot.
    std::string line85 = Repeat('a', 79) + "X" + "bcdef";
    auto slots = kestrix::SplitMessageSlots(line85 + "\nnext\nlast", 864);
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0], Repeat('a', 79));
    EXPECT_EQ(slots[1], "bcdef");
    EXPECT_EQ(slots[2], "next"); // every later message moves down by one
    EXPECT_EQ(slots[3], "last"); // a last line without LF still counts

    // The CR of a CR LF pair must not end up in a text, nor may a blank line with CR LF count
    // differently from one with LF.
    EXPECT_EQ(kestrix::SplitMessageSlots("a\r\nb\r\n\r\nc\r\n", 10),
              kestrix::SplitMessageSlots("a\nb\n\nc\n", 10));
    // The second argument is the capacity: with two slots, c and d are dropped and the call still
    // gives a result.
    EXPECT_EQ(kestrix::SplitMessageSlots("a\nb\nc\nd\n", 2), (std::vector<std::string>{"a", "b"}));
    // A CR at the very end is removed even though no LF follows it.
    EXPECT_EQ(kestrix::SplitMessageSlots("ab\r", 5), (std::vector<std::string>{"ab"}));
}

TEST(MessageTable, CrLfFileLoadsLikeLfFile) {
    MessageTable lf, crlf;
    ASSERT_EQ(lf.LoadMessageTable(0, LangFolder, "Kestr.lng", 864), MessageLoadResult::Ok);
    ASSERT_EQ(crlf.LoadMessageTable(0, LangFolder, "Crlf.lng", 864), MessageLoadResult::Ok);
    // Every slot is compared, the empty ones behind the last line included, so a stray text
    // further down would show as well.
    for (int n = 0; n < 864; ++n)
        ASSERT_EQ(lf.Get(n), crlf.Get(n)) << n;
    EXPECT_EQ(lf.Get(3), "three");
    // Counts the slots that hold a text, here 0 to 3, and not the 864 that were asked for.
    EXPECT_EQ(lf.FilledCount(), 4);
}

TEST(MessageTable, MoreLinesThanSlotsFillEverySlotAndIgnoreTheRest) {
    testsupport::ScratchFolder dir;
    std::string text;
    // The file has 36 lines more than there are slots: m863 takes the last slot, and m864 to m899
    // are ignored without making the load fail.
    for (int n = 0; n < 900; ++n)
        text += "m" + std::to_string(n) + "\n";
    dir.Write("Kestr.lng", "Only\nmany.txt\n");
    dir.Write("many.txt", text);
    MessageTable table;
    ASSERT_EQ(table.LoadMessageTable(0, dir.Path(), "Kestr.lng", 864), MessageLoadResult::Ok);
    EXPECT_EQ(table.SlotCount(), 864);
    EXPECT_EQ(table.FilledCount(), 864);
    EXPECT_EQ(table.Get(863), "m863");
    // A number behind the last slot gives an empty text, the same as an empty slot.
    EXPECT_EQ(table.Get(864), "");
}

TEST(MessageTable, FailedLoadsKeepThePreviousTableAndShorterFilesOverwriteOnlyTheirSlots) {
    MessageTable table;
    EXPECT_EQ(table.Get(0), "");
    ASSERT_EQ(table.LoadMessageTable(0, LangFolder, "Kestr.lng", 864), MessageLoadResult::Ok);
    // Copies the texts into strings of their own, so the snapshot stays as it is whatever later
    // loads do to the table.
    auto texts = [&table]() {
        std::vector<std::string> all;
        for (int n = 0; n < 864; ++n)
            all.emplace_back(table.Get(n));
        return all;
    };
    const std::vector<std::string> loaded = texts();

    // Each failure names the file it could not use, and why.
    EXPECT_EQ(table.LoadMessageTable(3, LangFolder, "Kestr.lng", 864), MessageLoadResult::LanguageOutOfRange);
    // The index lists three languages, numbered 0 to 2, so 3 is the first number out of range.
    EXPECT_EQ(table.LoadFailure(), LangFolder + "/Kestr.lng: it lists no language 3");
    EXPECT_EQ(table.LoadMessageTable(-1, LangFolder, "Kestr.lng", 864),
              MessageLoadResult::LanguageOutOfRange);
    EXPECT_EQ(table.LoadMessageTable(0, LangFolder, "None.lng", 864), MessageLoadResult::IndexNotRead);
    EXPECT_EQ(table.LoadFailure(), LangFolder + "/None.lng: No such file or directory");
    EXPECT_EQ(table.LoadMessageTable(1, LangFolder, "Unsafe.lng", 864), MessageLoadResult::BadFileName);
    // A search with rfind from position 0 can match only at the start, so this compares the
    // beginning of the reason and leaves its end open.
    EXPECT_EQ(table.LoadFailure().rfind(LangFolder + "/Unsafe.lng: the message file it names for ", 0), 0u)
        << table.LoadFailure();
    testsupport::ScratchFolder dir;
    dir.Write("Kestr.lng", "Lost\nlost.txt\n");
    EXPECT_EQ(table.LoadMessageTable(0, dir.Path(), "Kestr.lng", 864), MessageLoadResult::MessagesNotRead);
    EXPECT_EQ(table.LoadFailure(), dir.File("lost.txt") + ": No such file or directory");
    // An empty file and one that is no text are refused as a missing one is.
    for (const std::string& bytes : {std::string(), std::string("\xff\xfez\0e\0r\0o\0\n\0", 12),
                                     std::string("zero\n\x01\x02\x03\n", 9)}) {
        // The second sample is the line "zero" in UTF-16 with a byte order mark. Its length of 12
        // is given because a string built from the bare pointer would stop at the first zero byte.
        // The third is plain text with control bytes in its second line.
        dir.Write("lost.txt", bytes);
        EXPECT_EQ(table.LoadMessageTable(0, dir.Path(), "Kestr.lng", 864),
                  MessageLoadResult::MessagesNotRead);
        EXPECT_EQ(table.LoadFailure(),
                  dir.File("lost.txt") + (bytes.empty() ? ": it is empty" : ": it is not a text file"));
    }
    // The index can be read but has no line for a file. The result is therefore MessagesNotRead,
    // while the reason names the index, where the entry is lacking.
    dir.Write("Kestr.lng", "Lost\n");
    EXPECT_EQ(table.LoadMessageTable(0, dir.Path(), "Kestr.lng", 864), MessageLoadResult::MessagesNotRead);
    EXPECT_EQ(table.LoadFailure(), dir.File("Kestr.lng") + ": it names no message file for Lost");
    dir.Write("Kestr.lng", "");
    EXPECT_EQ(table.LoadMessageTable(0, dir.Path(), "Kestr.lng", 864), MessageLoadResult::IndexNotRead);
    EXPECT_EQ(table.LoadFailure(), dir.File("Kestr.lng") + ": it is empty");
    EXPECT_EQ(table.Get(3), "three");
    // The snapshot was taken before the first failure, so this covers all the refused loads above
    // at once.
    EXPECT_EQ(texts(), loaded);
    EXPECT_TRUE(table.IsLoaded());

    // Italian has two lines: slots 0 and 1 change, slots 2 and 3 keep the English texts.
    ASSERT_EQ(table.LoadMessageTable(1, LangFolder, "Kestr.lng", 864), MessageLoadResult::Ok);
    EXPECT_EQ(table.Get(0), "zero-it");
    EXPECT_EQ(table.Get(1), "uno");
    EXPECT_EQ(table.Get(2), "Block n. %d");
    EXPECT_EQ(table.Get(3), "three");

    // Freeing is what empties the table: afterwards it answers as it did before its first load.
    table.Free();
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_EQ(table.Get(0), "");
}

TEST(MessageTable, LinkMessagesAreTheFirst29Slots) {
    testsupport::ScratchFolder dir;
    std::string text;
    for (int n = 0; n < MessageTable::KestrixSlots; ++n) // the program's load takes whole files only
        text += "t" + std::to_string(n) + "\n";
    std::filesystem::create_directories(dir.File("Data"));
    dir.Write("Data/Kestr.lng", "Only\nall.txt\n");
    dir.Write("Data/all.txt", text);
    MessageTable table;
    // LoadFromBase is given the folder above Data and finds the index and the message file inside
    // it by itself.
    ASSERT_EQ(table.LoadFromBase(dir.Path(), 0), MessageLoadResult::Ok);
    EXPECT_EQ(table.LinkMessage(28), "t28");
    // Slot 29 does hold a text, as the next check shows, but LinkMessage ends at 28 and gives an
    // empty text beyond it.
    EXPECT_EQ(table.LinkMessage(29), "");
    EXPECT_EQ(table.Get(29), "t29");
}

TEST(MessageTable, FormatTextThatDoesNotFitItsArgumentsIsShownUnformatted) {
    MessageTable table;
    ASSERT_EQ(table.LoadMessageTable(0, LangFolder, "Kestr.lng", 864), MessageLoadResult::Ok);
    // Message 1 is passed two numbers, but this file's text wants a string first.
    EXPECT_EQ(table.Format(1, 3, 40), "File %s n. %d");
    EXPECT_EQ(table.Format(2, 7), "Block n. 7");
    EXPECT_EQ(table.Format(2), "Block n. %d"); // too few arguments
    // The English file fills only four slots, so 500 has no text to format, and the spare argument
    // does no harm.
    EXPECT_EQ(table.Format(500, 1), "");       // an empty slot
}
