// The per-read exports against files written by hand.
#include <gtest/gtest.h>

#include "DetailsTestSupport.h"
#include "platform/core/TextFile.h"
#include "tarsino/AuditExports.h"

using namespace details_test;
using tarsino::AuditExports;

namespace {

// Reads the hand-made file as raw bytes, line ends included. A file that can't be read adds a
// failure carrying its name and yields an empty string, so the caller's comparison still runs and
// the other cases are still tried.
std::string Golden(const std::string& name) {
    const auto bytes = platform::ReadFileBytes(Fixture(name));
    EXPECT_TRUE(bytes.has_value()) << name;
    return bytes.value_or(std::string());
}

} // namespace

TEST(AuditExports, FilesMatchTheHandMadeOnes) {
    // Reads are counted from 0 here while the file names count from 1, so read 2 belongs to
    // ..._003.
    struct Case {
        int read;
        bool extended;
        const char* golden;
    };
    const Case cases[] = {
        {0, false, "EXPORT_details_001.golden.txt"},       {2, false, "EXPORT_details_003.golden.txt"},
        {0, true, "EXTENDEDAUDIT_details_001.golden.txt"}, {1, true, "EXTENDEDAUDIT_details_002.golden.txt"},
        {2, true, "EXTENDEDAUDIT_details_003.golden.txt"},
    };
    for (const Case& c : cases) {
        const AuditExports exports(FixtureRead(c.read), kFormat, Message);
        const std::string text = c.extended ? exports.ExtendedAuditFileText() : exports.ExportFileText();
        // The exports end their lines with a bare line feed, as the searches in the next tests
        // show, so the text is turned to CR LF before it is compared with the file's bytes.
        EXPECT_EQ(platform::ToCrLf(text), Golden(c.golden)) << c.golden;
    }
}

TEST(AuditExports, OldFormatReadWithPriceList9) {
    const AuditExports exports(FixtureRead(1), kFormat, Message);
    // The extra group is list 9, its prices without decimals; event 0921 loses its decimals too,
    // and the lower-case deposit code is written as it stands.
    const std::string products = exports.ExportProducts();
    EXPECT_NE(products.find("\tm183 5\t\tm278\n"), std::string::npos);
    // Twelve dashed cells are the product's own pair and the pairs of lists 1 to 5; only the extra
    // group, in cells 13 and 14, has a price and a count.
    EXPECT_NE(products.find("\n1\t---\t---\t---\t---\t---\t---\t---\t---\t---\t---\t---\t---\t150\t3"),
              std::string::npos);
    // The cells run in pairs after the id: own price 13,0 without a count, list 1 empty, then 12,0
    // and 2 in list 2.
    EXPECT_NE(products.find("\n12\t13,0\t---\t---\t---\t12,0\t2\t"), std::string::npos);
    EXPECT_NE(products.find("\n100\t"), std::string::npos);
    const std::string events = exports.ExportEvents();
    EXPECT_NE(events.find("\nm274\t1\t1\t250\nekz_deposito\t1\t1\t4,0\n"), std::string::npos);
    // Old-format labels and terms; the deposit counts in its own line; the total is the read's.
    const std::string cash = exports.ExportCash();
    EXPECT_NE(cash.find("\tm267\t5,0\n"), std::string::npos);
    EXPECT_NE(cash.find("\tm268\t3,0\n"), std::string::npos);
    EXPECT_NE(cash.find("\tm95\t0,2\n"), std::string::npos);
    const std::string balance = exports.ExportBalance();
    EXPECT_NE(balance.find("m113\t5,0\t+\n"), std::string::npos);
    EXPECT_NE(balance.find("m118\t3,0\t-\n"), std::string::npos);
    // The total stays 14,5 although the row above takes off the deposit's 4,0; the pane, which
    // sums its rows, shows 10,5 for this read.
    EXPECT_NE(balance.find("m122\t4,0\t-\nm40\t14,5\t+\n"), std::string::npos);
}

TEST(AuditExports, BalanceEndsWithTheSignedValueThenItsSign) {
    // The last line of the balance section: the read's balance with its own sign, the separator
    // and the sign again; a balance of 0 ends with the separator alone.
    const struct {
        int read;
        const char* last;
    } cases[] = {{0, "\nm40\t-54,90\t-\n"}, {1, "\nm40\t14,5\t+\n"}, {2, "\nm40\t0\t\n"}};
    for (const auto& c : cases) {
        const std::string balance = AuditExports(FixtureRead(c.read), kFormat, Message).ExportBalance();
        const std::string last(c.last);
        // Without this stop a shorter text would make the unsigned subtraction below wrap round
        // and substr throw.
        ASSERT_GE(balance.size(), last.size()) << c.read;
        EXPECT_EQ(balance.substr(balance.size() - last.size()), last) << "read " << c.read;
    }
}

TEST(AuditExports, ProposedNames) {
    EXPECT_EQ(AuditExports::BaseName("C:\\Audit\\A1.txt"), "A1");
    // Both kinds of slash end the folder part, and only the last extension is dropped, so A1.b
    // keeps its inner dot.
    EXPECT_EQ(AuditExports::BaseName("/data/audit/A1.b.dex"), "A1.b");
    EXPECT_EQ(AuditExports::BaseName("plain"), "plain");
    EXPECT_EQ(AuditExports::ProposedFileName(FixtureRead(2), false), "EXPORT_details_003.txt");
    EXPECT_EQ(AuditExports::ProposedFileName(FixtureRead(0), true), "EXTENDEDAUDIT_details_001.txt");
    // A read that was never filled has no file name and number 0: nothing stands between the two
    // underscores, and the number is still padded to three digits.
    const CAuditRead cleared;
    EXPECT_EQ(AuditExports::ProposedFileName(cleared, false), "EXPORT__000.txt");
}

TEST(AuditExports, ProductsOutsideTheTableAreWrittenUnderTheirIds) {
    CAuditFile file;
    // The next statement dereferences the first read, so the test stops here unless the file
    // opened.
    ASSERT_EQ(file.Open(std::string(SUITE_FIXTURES_DIR) + "/audit/products-letters.dex"), 1);
    const std::string products = AuditExports(*file.GetRead(0), kFormat, Message).ExportProducts();
    // Eight cells are the empty price and count pairs of lists 2 to 5.
    const std::string dashes = "\t---\t---\t---\t---\t---\t---\t---\t---";
    EXPECT_NE(products.find("\tm183 5\t\tm278\n"), std::string::npos);
    // One search over three rows also proves their order and that no row stands between them. E9
    // has no list 1 pair but an extra one, whose price is written as 250 while the product's own
    // is 2,50.
    EXPECT_NE(products.find("\nA1\t1,00\t4\t1,00\t4" + dashes + "\t---\t---\nA2\t1,20\t2\t1,20\t2" + dashes +
                            "\t---\t---\nE9\t2,50\t0\t---\t---" + dashes + "\t250\t0\n"),
              std::string::npos)
        << products;
}
