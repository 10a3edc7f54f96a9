#include "TestFiles.h"
#include "auditshared/CAuditFile.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

using audittest::FixturePath;
using audittest::OpenText;

namespace {

// One read parsed from text (the text must hold exactly one read).
class OneRead {
public:
    explicit OneRead(const std::string& text) { EXPECT_EQ(OpenText(m_file, text), 1) << text; }
    const CAuditRead& operator*() const { return *m_file.GetRead(0); }
    const CAuditRead* operator->() const { return m_file.GetRead(0); }

private:
    CAuditFile m_file;
};

const char* const kLookups = "PA1*1*150\n"
                             "PA2*5*750\n"
                             "PA1*2*200\n"
                             "PA1*3*\n"
                             "PA2*9*900\n"
                             "PA1*abc*77\n"
                             "PA1*004*400\n"
                             "PA1*3*300\n"
                             "PA1*5*1\n"
                             "CA11*10*1*2\n"
                             "CA11*20*3*\n"
                             "CA11*50*5*6\n"
                             "PA1*5*2\n"
                             "PA2*8*800\n"
                             "EA2*EKZ_Deposito*1*1*55\n"
                             "EA2*EKZ_DEPOSITO*1*1*66\n"
                             "PA1*7*70\n";

TEST(AuditRead, KeyedLookupsTakeTheFirstMatchingLine) {
    OneRead read(kLookups);
    std::string out;
    struct Case {
        int key;
        bool found;
        const char* text;
    };
    // PA1.2 keyed by PA1.1.
    const Case keyed[] = {
        {2, true, "200"}, {4, true, "400"}, // "004" reads as 4
        {3, false, ""}, // the first line keyed 3 has an empty field; the later one is not used
        {0, false, ""}, // a key field of letters never matches
        {6, false, ""},
    };
    for (const Case& c : keyed) {
        EXPECT_EQ(read->GetKeyedField(out, "PA1", 2, 1, c.key), c.found) << c.key;
        EXPECT_EQ(out, c.text) << c.key;
    }
    // PA2.2 of the PA2 line right after a PA1 line keyed by PA1.1.
    const Case following[] = {
        {1, true, "750"}, {2, false, ""},   // followed by another PA1 line, and no other candidate
        {3, true, "900"}, {5, true, "800"}, // the first candidate is followed by CA11: the search goes on
        {7, false, ""},                     // the read's last line
    };
    for (const Case& c : following) {
        EXPECT_EQ(read->GetFollowingField(out, "PA2", 2, "PA1", 1, c.key), c.found) << c.key;
        EXPECT_EQ(out, c.text) << c.key;
    }
    EXPECT_FALSE(read->GetKeyed2Field(out, "CA11", 3, 1, 20, 2, 3));
    EXPECT_TRUE(read->GetKeyed2Field(out, "CA11", 3, 1, 50, 2, 5));
    EXPECT_EQ(out, "6");
    EXPECT_FALSE(read->GetKeyed2Field(out, "CA11", 3, 1, 50, 2, 4));
    EXPECT_TRUE(read->GetTextKeyedField(out, "EA2", 4, 1, "ekz_deposito"));
    EXPECT_EQ(out, "55");
    EXPECT_FALSE(read->GetTextKeyedField(out, "ea2", 4, 1, "EKZ_DEPOSITO")); // ids are exact
}

TEST(AuditRead, OccurrencesAndPositions) {
    OneRead read(kLookups);
    std::string out;
    EXPECT_TRUE(read->GetField(out, "CA11", 1, 3));
    EXPECT_EQ(out, "50");
    EXPECT_FALSE(read->GetField(out, "CA11", 1, 4));
    EXPECT_FALSE(read->GetField(out, "CA11", 3, 2)); // exists, empty
    EXPECT_FALSE(read->GetField(out, "ca11", 1, 1));
    EXPECT_EQ(read->FindLine("PA1", 0), nullptr);

    int position = 0;
    const CAuditLine* second = read->FindLine("PA1", 2, &position);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetRaw(), "PA1*2*200");
    EXPECT_EQ(position, 2);
    position = 3;
    int value = -1;
    EXPECT_TRUE(read->GetFieldInt(value, "PA2", 2, 1, &position));
    EXPECT_EQ(value, 900);
    EXPECT_EQ(position, 4);
    position = 14;
    EXPECT_FALSE(read->GetFieldInt(value, "PA2", 2, 1, &position));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(position, 14);

    // Walking every line of one id with a moving position.
    int count = 0;
    for (position = 0; read->FindLine("PA1", 1, &position) != nullptr; ++position)
        ++count;
    EXPECT_EQ(count, 9);
}

TEST(AuditRead, DtsLevelAndOldFormatFlag) {
    struct Case {
        const char* id1;
        const char* level;
        bool oldFlag;
    };
    const Case cases[] = {
        {"ID1*1*X*3*4*5*6*6*2", "6.2", false},
        {"ID1*1*X*3*4*5*6*6", "6", false},
        {"ID1*1*TVX RV330S**1*V2.10**6*1", "6.1", false}, // field 7 decides first
        {"ID1*1*TVX RV330S**1*V2.10", "6.0", false},      // 210 >= 200
        {"ID1*1*TVX RV330S**1*1.9", "", false},           // two digits only: nothing set
        {"ID1*1*TVX RV330S**1*v2a1", "", true},           // "2a1" reads as 2
        {"ID1*1*TVX RV330S", "", false},                  // no firmware
        {"ID1*1*TVX RV310S**1*9.99", "", true},           // a model without threshold
        {"ID1*1*tvx sb310p**1*5.00", "", false},          // the prefix is case-sensitive
        {"ID1*1*TVX sb310p**1*5.00", "6.0", false},       // the model is not
        {"ID1*1*TVX SB310P**1*4.99", "", true},
        {"ID1*1*TVX SB310b**1*B5.0.0.1", "6.0", false}, // "5001" -> 500
        {"ID1*1*TVX RV330L**1*1.00  ", "6.0", false},
        {"ID1*1*TVX RV330L**1*0.99", "", true},
        {"ID1*1*OTHER**1*9.99", "", false},
        {"CA3*1", "", false}, // no ID1 line at all
    };
    for (const Case& c : cases) {
        OneRead read(c.id1);
        EXPECT_EQ(read->GetDtsLevel(), c.level) << c.id1;
        EXPECT_EQ(read->IsOldFormat(), c.oldFlag) << c.id1;
    }
}

TEST(AuditRead, RevisionAndNewFormat) {
    struct Case {
        const char* text;
        const char* revision;
        bool isNew;
    };
    const Case cases[] = {
        {"ID1*1*X*3*4*5*6*6*0", "", false}, // level 6.0 without revision
        {"ID1*1*X*3*4*5*6*6*0\nMA5*0*AUDIT FILE REVISION 1", "1", true},
        {"ID1*1*X*3*4*5*6*6*0\nMA5*000*AUDIT FILE REVISION 12 extra", "12", true},
        {"ID1*1*X*3*4*5*6*6*0\nMA5*0*AUDIT FILE REVISION 0", "0", false},
        {"ID1*1*X*3*4*5*6*6*0\nMA5*0*audit file revision 2", "", false},
        {"ID1*1*X*3*4*5*6*6*0\nMA5*0*AUDIT FILE REVISION", "", false},
        {"ID1*1*X*3*4*5*6*6*0\nMA5*1*AUDIT FILE REVISION 5", "", false},
        {"ID1*1*X*3*4*5*6*6*0\nMA5*X*AUDIT FILE REVISION 7\nMA5*0*AUDIT FILE REVISION 4", "4", true},
        {"ID1*1*X*3*4*5*6*6*2", "", true}, // above 6.0 whatever the revision
        {"ID1*1*X*3*4*5*6*5*9\nMA5*0*AUDIT FILE REVISION 3", "3", false},
        {"ID1*1*X*3*4*5*6", "", false}, // empty level
    };
    for (const Case& c : cases) {
        OneRead read(c.text);
        EXPECT_EQ(read->GetRevision(), c.revision) << c.text;
        EXPECT_EQ(read->IsNewAudit(), c.isNew) << c.text;
        EXPECT_EQ(read->IsOldAudit(), !c.isNew) << c.text;
    }
}

TEST(AuditRead, ReadsOfOneFileTakeTheirOwnLevelRevisionAndBalance) {
    // Reads one after another in one file, each with the level, revision and kind it has alone:
    // the same level under another revision, the same model under another firmware (and the
    // reverse), a case that differs only in letters, an old device between new ones.
    const std::string sales = "VA1*1*2*1000\nCA2*1*2*300\nDA2*1*2*50\nCA9*7\n";
    const std::string reads[] = {
        "ID1*1*X*3*4*5*6*6*0\nMA5*0*AUDIT FILE REVISION 12\n" + sales,
        "ID1*1*X*3*4*5*6*6*0\nMA5*0*AUDIT FILE REVISION 0\n" + sales,
        "ID1*1*X*3*4*5*6*6*0\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
        "ID1*1*X*3*4*5*6*6*1\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
        "ID1*1*X*3*4*5*6*5*9\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
        "ID1*1*TVX RV330S**1*V2.10\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
        "ID1*1*TVX RV330S**1*V1.90\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
        "ID1*1*TVX RV330L**1*V1.90\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
        "ID1*1*TVX rv330l**1*V1.90\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
        "ID1*1*TVX RV330L**1*V0.90\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
        "ID1*1*TVX RV330L**1*V0.90\nMA5*0*AUDIT FILE REVISION 2\n" + sales,
        "ID1*1*TVX RV330L**1*V0.90\n" + sales,
        "ID1*1*X*3*4*5*6*6*0\nMA5*0*AUDIT FILE REVISION 1\n" + sales,
    };
    std::string text;
    for (const std::string& read : reads)
        text += read + "DXE*1*1\n";
    CAuditFile file;
    ASSERT_EQ(OpenText(file, text), static_cast<int>(std::size(reads)));
    for (size_t i = 0; i < std::size(reads); ++i) {
        // Each read alone, on a thread of its own, which has parsed nothing before it.
        struct Values {
            std::string level, revision;
            bool isNew = false, oldFormat = false;
            long long balance = 0;
        } alone;
        std::thread([&] {
            OneRead read(reads[i]);
            alone = {read->GetDtsLevel(), read->GetRevision(), read->IsNewAudit(), read->IsOldFormat(),
                     read->GetBalance().value};
        }).join();
        const CAuditRead& read = *file.GetRead(static_cast<int>(i));
        EXPECT_EQ(read.GetDtsLevel(), alone.level) << i;
        EXPECT_EQ(read.GetRevision(), alone.revision) << i;
        EXPECT_EQ(read.IsNewAudit(), alone.isNew) << i;
        EXPECT_EQ(read.IsOldFormat(), alone.oldFormat) << i;
        EXPECT_EQ(read.GetBalance().value, alone.balance) << i;
    }
}

TEST(AuditRead, VendsTotalAndBalanceFormulas) {
    const std::string level60 = "ID1*1*X*3*4*5*6*6*0\n";
    const std::string rev1 = "MA5*0*AUDIT FILE REVISION 1\n";
    const std::string oldDevice = "ID1*1*TVX RV310S**1*1.00\n";
    const std::string sales = "VA1*1*2*1000\nCA2*1*2*300\nDA2*1*2*50\nCA9*7\n";
    const struct {
        std::string text;
        long long vends;
        long long balance;
    } table[] = {
        // New audit: V from VA1.3.
        {level60 + rev1 + sales, 1000, -1000},
        // Revision 0: V from CA2.3 + DA2.3 (+ CA9.1 since the read is old).
        {level60 + sales, 357, -357},
        // New audit with an empty VA1.3.
        {level60 + rev1 + "VA1*1*2*\nCA2*1*2*300\nCA7*20\nDA5*5\n", 275, -275},
        // Every term of the current formula once.
        {"CA3*0*1*2*4\nDA3*0*8*16\nDA4*0*32*64\nCA4*128*256\nCA8*512\nCA10*1024\nDA10*0*2048\n"
         "CA2*0*0*4096\nEA2*004*0*0*8192\nEA2*ekz_deposito*0*0*16384\n",
         4096, 1 + 2 + 4 + 8 + 16 + 64 + 256 - 128 - 32 - 512 - 1024 - 2048 - 4096 - 8192 - 16384},
        // The old formula (old device): no CA4.2, CA10.1 or deposit; CA7.1 and DA5.1 added.
        {oldDevice +
             "CA3*0*1*2*4\nDA3*0*8*16\nDA4*0*32*64\nCA4*128*256\nCA8*512\nCA10*1024\nDA10*0*2048\n"
             "CA2*0*0*4096\nDA2*0*0*8\nCA7*3\nDA5*5\nCA9*9\nEA2*4*0*0*8192\nEA2*EKZ_DEPOSITO*0*0*16384\n",
         4096 + 8 - 3 - 5 + 9, 1 + 2 + 4 + 8 + 16 + 64 + 3 + 5 - 4096 - 8 - 128 - 9 - 32 - 512 - 2048 - 8192},
        // Sums pass the 32 bits of a counter.
        {"CA3*0*2147483647*1\n", 0, 2147483648LL},
        {"CA2*0*0*3000000000\nDA2*0*0*3000000000\n", 6000000000LL, -6000000000LL},
        // Ids are compared exactly: "CA:" and "DA:" are not CA10 and DA10.
        {"CA3*0*100\nCA:*500\nDA:*0*7\nCA10*1\n", 0, 99},
        // An old read without CA2 line takes VA1.3; its balance keeps the CA2/DA2 formula.
        {"VA1*1*2*1000\nDA2*1*2*50\nCA3*0*70\n", 1000, 20},
        {oldDevice + "VA1*1*2*1000\nDA2*0*0*8\nCA3*0*70\n", 1000, 62},
        // ... but not when VA1.3 is empty.
        {"VA1*1*2*\nDA2*1*2*50\n", 50, -50},
    };
    for (const auto& c : table) {
        OneRead read(c.text);
        EXPECT_EQ(read->GetVendsTotal().value, c.vends) << c.text;
        EXPECT_EQ(read->GetBalance().value, c.balance) << c.text;
        EXPECT_TRUE(read->GetBalance().fits) << c.text;
    }
    // A number or a sum that does not fit 64 bits is told.
    for (const char* text : {"CA3*0*9223372036854775807*1\n", "CA2*0*0*99999999999999999999\n"}) {
        OneRead read(text);
        EXPECT_FALSE(read->GetBalance().fits) << text;
    }
    EXPECT_FALSE(OneRead("CA2*0*0*99999999999999999999\n")->GetVendsTotal().fits);
}

TEST(AuditRead, FixturesWorkedByHand) {
    CAuditFile file;
    ASSERT_EQ(file.Open(FixturePath("extended-audit.dex")), 1);
    // Level 6.0 (TVX RV330S, firmware 210), revision 3: new. V = VA1.3 = 4500.
    // B = 3000 + 2000 + 500 - 4500 - 150 (event 004) - 100 (deposit) = 750.
    const CAuditRead& modern = *file.GetRead(0);
    EXPECT_EQ(modern.GetVendsTotal().value, 4500);
    EXPECT_EQ(modern.GetBalance().value, 750);
    EXPECT_TRUE(modern.IsNewAudit());

    ASSERT_EQ(file.Open(FixturePath("old-format.dex")), 1);
    // TVX RV310S: old format. V = 300 - 5 - 7 + 11 = 299.
    // B = 100 + 50 + 25 + 5 + 7 - 300 - 20 - 11 - 15 = -159 (the deposit does not count).
    const CAuditRead& old = *file.GetRead(0);
    EXPECT_TRUE(old.IsOldFormat());
    EXPECT_EQ(old.GetVendsTotal().value, 299);
    EXPECT_EQ(old.GetBalance().value, -159);

    ASSERT_EQ(file.Open(FixturePath("missing-fields.dex")), 1);
    // Missing and empty fields count as 0: B = CA3.3 = 200.
    const CAuditRead& sparse = *file.GetRead(0);
    std::string out;
    EXPECT_FALSE(sparse.GetField(out, "CA3", 2));
    EXPECT_FALSE(sparse.GetField(out, "CA3", 4));
    EXPECT_FALSE(sparse.GetField(out, "ID4", 1)); // "ID4" without '*' has no id
    EXPECT_FALSE(sparse.GetField(out, "DA3", 1));
    EXPECT_EQ(sparse.GetBalance().value, 200);
}

TEST(AuditRead, VendsTotalSourceAndTheBalancesTotal) {
    const struct {
        std::string text;
        bool fromVa1;
        int balanceVends;
    } table[] = {
        {"VA1*1*2*1000\nDA2*1*2*50\n", true, 50},
        {"VA1*1*2*1000\nCA2*1*2*0\nDA2*1*2*50\n", false, 50}, // a CA2 line, even of zeros
        {"VA1*1*2*\nDA2*1*2*50\n", false, 50},
        {"ID1*1*X*3*4*5*6*6*1\nVA1*1*2*1000\nDA2*1*2*50\n", false, 1000}, // new: VA1.3 anyway
    };
    for (const auto& c : table) {
        OneRead read(c.text);
        EXPECT_EQ(read->HasVendsTotalFromVa1(), c.fromVa1) << c.text;
        EXPECT_EQ(read->GetBalanceVendsTotal().value, c.balanceVends) << c.text;
    }
}

TEST(AuditRead, ProductsOutsideTheTableNumberingAreListed) {
    const struct {
        const char* text;
        bool listed;
    } table[] = {
        {"PA1*1*50\nPA1*10*50\n", false},
        {"PA1* 004 *50\n", false}, // white space around a number
        {"PA1*11*50\n", true},     // above the 10 products of the table
        {"LA1*0*12*50\nPA1*11*50\nPA1*100*5\n", false},
        {"LA1*0*12*50\nPA1*101*50\n", true},
        {"PA1*0*50\n", true},
        {"PA1*A1*50\n", true},
        {"PA1*1A*50\n", true}, // read as 1 by a numeric key, but no number
        {"PA1**50\n", true},
        {"CA3*0\n", false},
    };
    for (const auto& c : table) {
        OneRead read(c.text);
        EXPECT_EQ(read->ListsProducts(), c.listed) << c.text;
    }

    OneRead read("PA1*A1*1\nPA1*7*2\nLA1*0*a1*10\nLA1*0* A1 *20\nLA1*1*007*30\nLA1*1*7*40\n");
    EXPECT_EQ(read->GetProductLines(), (std::vector<int>{0, 1}));
    std::string out;
    EXPECT_TRUE(read->GetProductPriceField(out, 3, 0, "A1")); // texts match exactly, around spaces
    EXPECT_EQ(out, "20");
    EXPECT_TRUE(read->GetProductPriceField(out, 3, 1, "7")); // numbers match as numeric keys
    EXPECT_EQ(out, "30");
    EXPECT_FALSE(read->GetProductPriceField(out, 3, 2, "7"));
    EXPECT_FALSE(read->GetProductPriceField(out, 3, 0, ""));
    EXPECT_EQ(out, "");
}

TEST(AuditRead, ProductCountAndPriceLists) {
    CAuditFile file;
    ASSERT_EQ(file.Open(FixturePath("products.dex")), 2);
    const CAuditRead& hundred = *file.GetRead(0);
    EXPECT_EQ(hundred.GetProductCount(), 100); // an LA1 line for product 12
    EXPECT_TRUE(hundred.HasPriceList8());
    EXPECT_FALSE(hundred.HasPriceList9());
    EXPECT_TRUE(hundred.HasExtraPriceLists());
    const CAuditRead& ten = *file.GetRead(1);
    EXPECT_EQ(ten.GetProductCount(), 10); // product 15's first LA1 line has no price list
    EXPECT_FALSE(ten.HasPriceList8());
    EXPECT_TRUE(ten.HasPriceList9());
    EXPECT_TRUE(ten.HasExtraPriceLists());
    OneRead none("LA1*0*1*50\nLA1*0*10*5\n");
    EXPECT_EQ(none->GetProductCount(), 10);
    EXPECT_FALSE(none->HasExtraPriceLists());
}

} // namespace
