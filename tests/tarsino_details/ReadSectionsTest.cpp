// The section contents of one read in the three forms (pane, paper, export).
#include <gtest/gtest.h>

#include "DetailsTestSupport.h"
#include "tarsino/AuditCodeTables.h"
#include "tarsino/ReadSections.h"
#include "tests/support/ScratchFolder.h"

using namespace details_test;
using namespace tarsino;

namespace {

ReadSections Sections(int read, SectionForm form) {
    return ReadSections(FixtureRead(read), kFormat, Message, form);
}

} // namespace

TEST(AuditCodeTables, EventAndTypeTexts) {
    const std::pair<const char*, const char*> events[] = {
        {"001", "m50"},  {"0089", "m57"},  {"099", "m58"},           {"093x", "m63"},
        {"092", "m274"}, {"0921", "m274"}, {"EKZ_DEPOSITO", "m122"}, {"ekz_deposito", "ekz_deposito"},
        {"095", "095"},  {"", ""},
    };
    for (const auto& [code, text] : events)
        EXPECT_EQ(GetEventText(code, Message), text) << code;
    // Every code of the table with its own message, followed by more characters as the machines
    // send them.
    const std::pair<const char*, int> table[] = {
        {"001", 50}, {"002", 51}, {"003", 52},  {"004", 53},           {"005", 54}, {"006", 55},
        {"007", 56}, {"008", 57}, {"099", 58},  {"098", 59},           {"097", 60}, {"096", 61},
        {"094", 62}, {"093", 63}, {"092", 274}, {"EKZ_DEPOSITO", 122},
    };
    for (const auto& [code, message] : table) {
        EXPECT_EQ(GetEventText(code, Message), Message(message)) << code;
        if (std::string(code) != "EKZ_DEPOSITO") {
            EXPECT_EQ(GetEventText(std::string(code) + "7", Message), Message(message)) << code;
        }
    }
    const std::pair<const char*, const char*> types[] = {
        {"0", "m5"},    {"10", "m15"}, {"11", "m275"}, {"12", "m276"},
        {"001", "m16"}, {" 1", "m16"}, {"13", "m16"},
    };
    for (const auto& [type, text] : types)
        EXPECT_EQ(GetMr5TypeText(type, Message), text) << type;
    for (int type = 0; type <= 12; ++type)
        EXPECT_EQ(GetMr5TypeText(std::to_string(type), Message), Message(type <= 10 ? 5 + type : 264 + type))
            << type;
}

TEST(AuditCodeTables, ExtendedAuditTimes) {
    // Six digits count minutes, more count seconds, both from 1998-01-01 on the device's clock.
    EXPECT_EQ(Mr5Time("000001"), 883612860);
    EXPECT_EQ(Mr5Time("0000003C"), 883612860);
    EXPECT_EQ(Mr5Time("05A0"), 883612800 + 86400);
    EXPECT_EQ(Mr5Time("zz"), std::nullopt);
    EXPECT_EQ(FormatMr5Time(883612860), "01/01/1998 00:01:00");
    // Beyond 2038 on a 64-bit clock.
    EXPECT_EQ(FormatMr5Time(*Mr5Time("FFFFFFFF")), "07/02/2134 06:28:15");
}

TEST(ReadSections, IdentificationInEachForm) {
    const auto pane = Sections(0, SectionForm::Pane).Identification();
    EXPECT_EQ(pane[0][0].text, "ZUNA EXE/MDB");
    EXPECT_EQ(pane[1][1].text, "13/12/13 10:15");
    EXPECT_EQ(pane[4][1].text, "---"); // no EA5 line
    EXPECT_EQ(pane[2][2].text, "2");
    EXPECT_EQ(pane[3][2].text, "6.1");
    EXPECT_EQ(pane[4][2].text, "-54,90");
    const auto paper = Sections(0, SectionForm::Paper).Identification();
    EXPECT_EQ(paper[1][1].id, "EA302 EA303");
    EXPECT_EQ(paper[2][2].id, "MA502-0");
    EXPECT_EQ(paper[4][2].id, "m188");
    EXPECT_EQ(paper[0][2].id, "CA501");
    const auto old = Sections(1, SectionForm::Pane).Identification();
    EXPECT_EQ(old[0][0].text, "VELDRO");
    EXPECT_EQ(old[3][2].text, "---"); // an old-format device has no DTS level
    EXPECT_EQ(old[4][2].text, "+14,5");
    EXPECT_EQ(Sections(2, SectionForm::Pane).Identification()[4][2].text, "0");
    EXPECT_EQ(Sections(0, SectionForm::Export).IdentificationLabel(4, 2), 40);
    EXPECT_EQ(Sections(0, SectionForm::Pane).IdentificationLabel(4, 2), 165);
}

// The read number is written alike on screen, on paper and in the exports: as the file has it,
// with no thousands separator.
TEST(ReadSections, ReadNumberAlikeInEachForm) {
    testsupport::ScratchFolder scratch("tarsino-details");
    CAuditFile file;
    ASSERT_EQ(file.Open(scratch.Write("number.txt", "ID1*A\nEA3*9999*261130*0900\nDXE*1*1\n")), 1);
    for (SectionForm form : {SectionForm::Pane, SectionForm::Paper, SectionForm::Export}) {
        const SectionCell number =
            ReadSections(*file.GetRead(0), kFormat, Message, form).Identification()[0][1];
        EXPECT_EQ(number.text, "9999") << static_cast<int>(form);
        EXPECT_EQ(number.id, "EA301");
    }
}

// Newer machines write dates with their century, times with their seconds, and the dates of EA4
// and EA5 without a time: each shows as the date and time it is, on screen, on paper and in the
// exports.
TEST(ReadSections, NewerMachinesDatesInEachForm) {
    CAuditFile file;
    ASSERT_EQ(file.Open(std::string(SUITE_FIXTURES_DIR) + "/audit/newer-machine.dex"), 2);
    for (SectionForm form : {SectionForm::Pane, SectionForm::Paper, SectionForm::Export}) {
        const auto first = ReadSections(*file.GetRead(0), kFormat, Message, form).Identification();
        EXPECT_EQ(first[1][1].text, "09/07/25 15:08");
        EXPECT_EQ(first[2][1].text, "---"); // EA3 fields 5 and 6 absent
        EXPECT_EQ(first[3][1].text, "12/06/18");
        EXPECT_EQ(first[4][1].text, "05/02/24");
        EXPECT_EQ(first[3][2].text, "6.1");
        const auto second = ReadSections(*file.GetRead(1), kFormat, Message, form).Identification();
        EXPECT_EQ(second[1][1].text, "10/07/25 08:15");
        EXPECT_EQ(second[2][1].text, "09/07/25 15:08");
    }
}

TEST(ReadSections, ProductsCountsListsAndIds) {
    const ProductsSection ten = Sections(0, SectionForm::Paper).Products();
    ASSERT_EQ(ten.productCount, 10);
    EXPECT_EQ(ten.extraList, 8);
    ASSERT_EQ(ten.rows.size(), 10u);
    ASSERT_EQ(ten.rows[0].size(), 15u);
    EXPECT_EQ(ten.rows[0][13].text, "1,00"); // list 8 keeps the decimals
    EXPECT_EQ(ten.rows[6][1].id, "PA102-07");
    EXPECT_EQ(ten.rows[6][2].id, "PA203-07");
    EXPECT_EQ(ten.rows[6][7].id, "LA103-2-07");
    EXPECT_EQ(ten.rows[6][8].id, "LA104-2-07");
    const ProductsSection hundred = Sections(1, SectionForm::Pane).Products();
    EXPECT_EQ(hundred.productCount, 100);
    EXPECT_EQ(hundred.extraList, 9);
    EXPECT_EQ(hundred.rows.size(), 100u);
    EXPECT_EQ(hundred.rows[0][13].text, "150"); // list 9 without decimals
    EXPECT_EQ(Sections(2, SectionForm::Pane).Products().rows[0].size(), 13u);
}

TEST(ReadSections, VendsTotalsAreNumbersEvenWithoutLines) {
    const auto rows = Sections(2, SectionForm::Paper).Vends();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].cells[0].text, "---");
    EXPECT_EQ(rows[5].label, kSeparatorRow);
    EXPECT_EQ(rows[6].label, 83);
    for (const auto& cell : rows[6].cells)
        EXPECT_EQ(cell.text, "0");
    EXPECT_EQ(rows[6].cells[1].id, "(3)");
    EXPECT_EQ(Sections(0, SectionForm::Paper).Vends()[6].cells[1].id, "VA103 (3)");
}

TEST(ReadSections, CashAndBalanceDifferOnScreenAndPaper) {
    // Coins and bills: the pane counts a missing field as 0, paper shows "---" in rows 2 and 4.
    const CashSection pane = Sections(2, SectionForm::Pane).Cash();
    const CashSection paper = Sections(2, SectionForm::Paper).Cash();
    EXPECT_EQ(pane.coinsAndBills[1].cells[0].text, "0");
    EXPECT_EQ(paper.coinsAndBills[1].cells[0].text, "---");
    EXPECT_EQ(paper.coinsAndBills[0].cells[0].text, "0");
    EXPECT_EQ(paper.coinsAndBills[3].cells[1].text, "---");
    EXPECT_EQ(paper.coins[4][1].id, "CA1101-05");
    EXPECT_EQ(paper.summary[5].cells[0].text, "---");
    // Old format: other labels, the tubes add CA10.2 - CA4.4.
    const CashSection old = Sections(1, SectionForm::Pane).Cash();
    EXPECT_EQ(old.summary[0].label, 267);
    EXPECT_EQ(old.summary[2].label, 268);
    EXPECT_EQ(old.summary[5].cells[0].text, "0,2");

    // Balance of the old-format read: the pane sums its rows (with the deposit), paper prints the
    // read's balance.
    const BalanceSection b1 = Sections(1, SectionForm::Pane).Balance();
    EXPECT_EQ(b1.result.text, "10,5");
    EXPECT_EQ(b1.resultSign, "+");
    const BalanceSection p1 = Sections(1, SectionForm::Paper).Balance();
    EXPECT_EQ(p1.result.text, "14,5");
    EXPECT_EQ(p1.rows[2].cells[0].id, "CA303");
    EXPECT_EQ(p1.rows[7].cells[0].id, "CA401");
    EXPECT_EQ(p1.rows[11].cells[0].text, "---"); // no event 4
    // Missing terms: the pane shows 0, paper "---" except its three computed rows.
    const BalanceSection b2 = Sections(2, SectionForm::Pane).Balance();
    const BalanceSection p2 = Sections(2, SectionForm::Paper).Balance();
    for (int r = 0; r < 13; ++r) {
        EXPECT_EQ(b2.rows[r].cells[0].text, "0") << r;
        const bool computed = r == 2 || r == 6 || r == 7;
        EXPECT_EQ(p2.rows[r].cells[0].text, computed ? "0" : "---") << r;
    }
    EXPECT_EQ(p2.resultSign, "");
    const BalanceSection b0 = Sections(0, SectionForm::Pane).Balance();
    EXPECT_EQ(b0.result.text, "54,90");
    EXPECT_EQ(b0.resultSign, "-");
    EXPECT_EQ(b0.rows[2].cells[0].id, "CA303-CA1001");
}

TEST(ReadSections, EventsAndExtendedAudit) {
    const auto events = Sections(1, SectionForm::Paper).Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0][0].text, "m274");
    EXPECT_EQ(events[0][3].text, "250");
    EXPECT_EQ(events[1][3].id, "EA204-02");

    const ExtendedAuditSection pane = Sections(0, SectionForm::Pane).ExtendedAudit();
    ASSERT_EQ(pane.rows.size(), 4u);
    // The pane takes the status from the last record (8-digit time), the export from the first.
    EXPECT_EQ(pane.status, "m18 4");
    EXPECT_EQ(Sections(0, SectionForm::Export).ExtendedAudit().status, "m19 4");
    EXPECT_EQ(pane.rows[0][0].data, 883612800 + 3600);
    EXPECT_EQ(pane.rows[0][5].text, "-1,50");
    EXPECT_EQ(pane.rows[0][5].data, -150);
    EXPECT_EQ(pane.rows[1][1].text, "m16");
    EXPECT_EQ(pane.rows[1][1].data, 1);
    EXPECT_EQ(pane.rows[1][3].data, 12);
    EXPECT_EQ(pane.rows[2][2].text, "150");
    EXPECT_EQ(pane.rows[3][1].text, "m5");
    EXPECT_EQ(pane.rows[3][2].text, "");
    EXPECT_EQ(pane.rows[3][2].data, 0);
    EXPECT_TRUE(Sections(2, SectionForm::Pane).ExtendedAudit().rows.empty());
}

TEST(ReadSections, RawLines) {
    const auto lines = Sections(2, SectionForm::Pane).RawLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ID1*BARE");
    EXPECT_EQ(lines[1], "DXE*1*1");
}

namespace {

// A read of the reader's own fixtures (tests/fixtures/audit).
struct AuditFixture {
    explicit AuditFixture(const std::string& name) {
        EXPECT_GT(file.Open(std::string(SUITE_FIXTURES_DIR) + "/audit/" + name), 0) << name;
    }
    ReadSections Sections(int read, SectionForm form) const {
        return ReadSections(*file.GetRead(read), kFormat, Message, form);
    }
    CAuditFile file;
};

} // namespace

TEST(ReadSections, ProductsOutsideTheTableAreListedUnderTheirIds) {
    const struct {
        const char* file;
        int layout;
        std::vector<std::string> ids;
    } table[] = {
        {"products-numbered.dex", 10, {"101", "102", "103"}},
        {"products-letters.dex", 10, {"A1", "A2", "E9"}},
        {"products-empty-id.dex", 10, {"1", "", "2"}},
        {"evadts/sample-b-shortened.dex",
         100,
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "18"}},
    };
    for (const auto& c : table) {
        const AuditFixture fixture(c.file);
        const ProductsSection s = fixture.Sections(0, SectionForm::Pane).Products();
        EXPECT_EQ(s.productCount, c.layout) << c.file;
        EXPECT_EQ(ReadSections::ProductLayoutCount(*fixture.file.GetRead(0)), c.layout) << c.file;
        std::vector<std::string> ids;
        for (const auto& row : s.rows)
            ids.push_back(row[0].text);
        EXPECT_EQ(ids, c.ids) << c.file;
    }
    // The table keeps its numbering where the ids fit it.
    EXPECT_EQ(ReadSections::ProductLayoutCount(FixtureRead(0)), 10);
    EXPECT_EQ(ReadSections::ProductLayoutCount(FixtureRead(1)), 100);

    const AuditFixture letters("products-letters.dex");
    const ProductsSection s = letters.Sections(0, SectionForm::Paper).Products();
    EXPECT_EQ(s.extraList, 9);
    const std::vector<std::string> e9 = {"E9",  "2,50", "0",   "---", "---", "---", "---", "---",
                                         "---", "---",  "---", "---", "---", "250", "0"};
    std::vector<std::string> texts;
    for (const auto& cell : s.rows[2])
        texts.push_back(cell.text);
    EXPECT_EQ(texts, e9);
    EXPECT_EQ(s.rows[0][1].id, "PA102-A1");
    EXPECT_EQ(s.rows[0][2].id, "PA203-A1");
    EXPECT_EQ(s.rows[0][3].text, "1,00");
    EXPECT_EQ(s.rows[2][13].id, "LA103-9-E9");
}

TEST(ReadSections, VendsTotalFromVa1LeavesTheBalanceAlone) {
    const AuditFixture fixture("no-ca2.dex");
    for (SectionForm form : {SectionForm::Pane, SectionForm::Paper}) {
        // Read 0: no CA2 line, so the vends total is VA1.3; the balance subtracts CA2.3 + DA2.3.
        const SectionCell total = fixture.Sections(0, form).Vends()[6].cells[1];
        EXPECT_EQ(total.text, "60.857,00");
        EXPECT_EQ(total.id, "VA103 (3)");
        const BalanceSection balance = fixture.Sections(0, form).Balance();
        EXPECT_EQ(balance.rows[6].cells[0].text, "5.518,25");
        EXPECT_EQ(balance.rows[6].cells[0].id, "(3)");
        EXPECT_EQ(balance.result.text, "5.368,25");
        EXPECT_EQ(balance.resultSign, "-");
        // Read 1 has a CA2 line: the formula as before.
        const SectionCell formula = fixture.Sections(1, form).Vends()[6].cells[1];
        EXPECT_EQ(formula.text, "39,00");
        EXPECT_EQ(formula.id, "(3)");
    }
    EXPECT_EQ(fixture.file.GetRead(0)->GetBalance().value, -536825);
}

// The pane's sums of a read's counters are summed in 64 bits: sums past the 32 bits of a counter
// show as they are, and a number or a sum that does not fit 64 bits is told too large (m285).
TEST(ReadSections, SumsInSixtyFourBitsAndValuesTooLargeAreTold) {
    testsupport::ScratchFolder scratch("tarsino-details");
    const std::string path =
        scratch.Write("large.txt", "ID1*A\nID4*2\nCA2*3000000000*2000000000*3000000000*2000000000\n"
                                   "DA2*3000000000*2000000000*3000000000*2000000000\n"
                                   "CA3*3000000000**0*-2000000000\nEA3*1*261130*0900\nDXE*1*1\n"
                                   "ID1*B\nID4*2\nCA2*0*0*0*9223372036854775807\nDA2*0*0*0*1\n"
                                   "CA3*0*99999999999999999999\nEA3*2*261130*1000\nDXE*1*1\n");
    CAuditFile file;
    ASSERT_EQ(file.Open(path), 2);
    auto sections = [&](int read, SectionForm form) {
        return ReadSections(*file.GetRead(read), kFormat, Message, form);
    };
    for (SectionForm form : {SectionForm::Pane, SectionForm::Paper}) {
        const auto vends = sections(0, form).Vends()[6].cells;
        EXPECT_EQ(vends[0].text, "4.000.000.000");
        EXPECT_EQ(vends[1].text, "60.000.000,00");
        EXPECT_EQ(vends[2].text, "4.000.000.000");
        EXPECT_EQ(vends[3].text, "60.000.000,00");
        EXPECT_EQ(sections(0, form).Cash().coinsAndBills[0].cells[0].text, "50.000.000,00"); // CA3.1 - CA3.4
        const BalanceSection balance = sections(0, form).Balance();
        EXPECT_EQ(balance.result.text, "80.000.000,00");
        EXPECT_EQ(balance.resultSign, "-");
        EXPECT_EQ(sections(0, form).Identification()[4][2].text, "-80.000.000,00");

        EXPECT_EQ(sections(1, form).Vends()[6].cells[0].text, "m285"); // the sum passes 64 bits
        const BalanceSection tooLarge = sections(1, form).Balance();
        EXPECT_EQ(tooLarge.rows[0].cells[0].text, "m285"); // CA3.2
        EXPECT_EQ(tooLarge.result.text, "m285");
        EXPECT_EQ(tooLarge.resultSign, "");
        EXPECT_EQ(sections(1, form).Identification()[4][2].text, "m285");
    }
}
