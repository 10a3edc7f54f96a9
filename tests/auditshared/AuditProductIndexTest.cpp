/*
 * Holds the product index to the answers of the read's own search methods: every lookup is run
 * through both, and the return value and the output text must agree. One helper builds an index
 * for a read and sweeps a grid of fields, products, price lists and product texts. The tests feed
 * it a parsed text, an edited copy of that read and the fixture files. Expected values come from
 * the read itself, so this shows agreement only; the AuditRead tests pin what those searches
 * return.
 */
#include "auditshared/AuditProductIndex.h"
#include "TestFiles.h"
#include "auditshared/CAuditFile.h"

#include <filesystem>
#include <gtest/gtest.h>

using audittest::FixturePath;
using audittest::OpenText;

namespace {

// Products as files hold them, and as they should not: keys written "004", " 7 ", "+5", "-3",
// "8x" or in letters of either case; the same key twice, the first time with the field empty;
// a PA1 line followed by another line before one followed by its PA2; a PA1 line last; lines
// whose id only begins like PA1 or LA1; an extended-audit record between them.
const char* const kProducts = "PA1*1*150\n"
                              "PA2*5*750\n"
                              "PA1*2*200\n"
                              "CA3*1*2\n"
                              "PA1*2*210\n"
                              "PA2*6*760\n"
                              "PA1*3*\n"
                              "PA2**\n"
                              "PA1*3*300\n"
                              "PA2*9*900\n"
                              "PA1*004*400\n"
                              "PA2*4*440\n"
                              "PA1* 7 *70\n"
                              "PA1*+5*50\n"
                              "PA2*1*2*3\n"
                              "PA1*-3*30\n"
                              "PA1*A1*11\n"
                              "PA2*1*1*1\n"
                              "PA1*a1*12\n"
                              "PA1**13\n"
                              "PA10*1*99\n"
                              "PA2*8*8*8\n"
                              "MR5*1\n"
                              "000001001000100001000001000001\n"
                              "LA1*0*1*100*10\n"
                              "LA1*0*1*101*11\n"
                              "LA1*0*2**\n"
                              "LA1*0*2*120*12\n"
                              "LA1*1*004*140*14\n"
                              "LA1*1*4*141*15\n"
                              "LA1*8x*12*180*18\n"
                              "LA1*9*12*190\n"
                              "LA1*0* A1 *111*1\n"
                              "LA1*0*a1*112*2\n"
                              "LA1*0*A1*113*3\n"
                              "LA1*0*1A*114*4\n"
                              "LA1*0*12B*115*5\n"
                              "LA1*2*x y*116*6\n"
                              "LA1**7*117*7\n"
                              "LA1*0**118*8\n"
                              "LA10*0*1*119*9\n"
                              "LA1*3*-3*130*13\n"
                              "LA1*4*+5*150*15\n"
                              "PA1*9*90\n";

// Every lookup of the index against the read's own search, over the numbers, texts, lists and
// fields the fixture holds and some it does not.
void ExpectSameAsSearch(const CAuditRead& read) {
    // Built here, after any edits a caller made to the read, which then stays unchanged for the
    // whole sweep.
    const auditshared::AuditProductIndex index(read);
    const char* const texts[] = {"",   " ",   "1",  "2",  " 1 ", "004", "4",   "A1",  "a1",  " A1 ",
                                 "1A", "12B", "12", "-3", "+5",  "7",   "x y", "X Y", "abc", "9"};
    std::string byIndex;
    std::string bySearch;
    // Field 1 is the first one after the id. The longest PA1, PA2 or LA1 line in kProducts has
    // four, so 0 and 5 ask outside them.
    for (int a = 0; a <= 5; ++a) {
        // Runs from just below the key "-3" to beyond 33, the number given to the edited copy, and
        // passes 0, which a key of letters must not match.
        for (int product = -4; product <= 120; ++product) {
            const std::string where = " a=" + std::to_string(a) + " product=" + std::to_string(product);
            // Both outputs start with the same marker, so a lookup that leaves its output alone
            // differs from one that clears it, and no earlier result can hide a mismatch.
            byIndex = bySearch = "?";
            // The first line with the key decides: product 3 has an empty field 2 there, so the
            // later 300 is not used.
            EXPECT_EQ(index.GetProductField(byIndex, a, product),
                      read.GetKeyedField(bySearch, "PA1", a, 1, product))
                << where;
            EXPECT_EQ(byIndex, bySearch) << where;
            byIndex = bySearch = "?";
            // Only a PA2 line right after the PA1 line counts. Product 2 is first followed by CA3,
            // so the search goes on to its second PA1 line and field 2 gives 760.
            EXPECT_EQ(index.GetVendsField(byIndex, a, product),
                      read.GetFollowingField(bySearch, "PA2", a, "PA1", 1, product))
                << where;
            EXPECT_EQ(byIndex, bySearch) << where;
            for (int list = -1; list <= 10; ++list) {
                byIndex = bySearch = "?";
                EXPECT_EQ(index.GetPriceListField(byIndex, a, list, product),
                          read.GetKeyed2Field(bySearch, "LA1", a, 1, list, 2, product))
                    << where << " list=" << list;
                EXPECT_EQ(byIndex, bySearch) << where << " list=" << list;
            }
        }
        for (const char* text : texts) {
            for (int list = -1; list <= 10; ++list) {
                byIndex = bySearch = "?";
                // Numbers match by value and other texts exactly, apart from spaces around them:
                // in list 1 "4" finds the "004" line and its price 140, while in list 0 "A1" gives
                // 111 and "a1" gives 112.
                EXPECT_EQ(index.GetProductPriceField(byIndex, a, list, text),
                          read.GetProductPriceField(bySearch, a, list, text))
                    << " a=" << a << " list=" << list << " product='" << text << "'";
                EXPECT_EQ(byIndex, bySearch) << " a=" << a << " list=" << list << " product='" << text << "'";
            }
        }
    }
}

TEST(AuditProductIndex, FindsWhatTheSearchOfTheReadFinds) {
    CAuditFile file;
    ASSERT_EQ(OpenText(file, kProducts), 1);
    ExpectSameAsSearch(*file.GetRead(0));

    // A line whose fields were changed is looked up with its new fields.
    CAuditRead changed(*file.GetRead(0));
    // Product 1 loses its only PA1 line, and the PA2 line after it must now be found under 33.
    changed.GetLine(0)->SetField("33", 1);
    changed.GetLine(24)->SetField("5", 2);
    ExpectSameAsSearch(changed);
}

TEST(AuditProductIndex, FindsWhatTheSearchFindsInEveryFixture) {
    for (const auto& entry : std::filesystem::directory_iterator(FixturePath(""))) {
        // The extension is compared exactly, and subfolders are not entered.
        if (!entry.is_regular_file() || entry.path().extension() != ".dex")
            continue;
        CAuditFile file;
        file.Open(entry.path().string());
        for (int i = 0; i < file.GetCount(); ++i) {
            // The helper's messages name only field, product and list, so the trace adds which
            // fixture and read failed.
            SCOPED_TRACE(entry.path().filename().string() + " read " + std::to_string(i));
            ExpectSameAsSearch(*file.GetRead(i));
        }
    }
}

} // namespace
