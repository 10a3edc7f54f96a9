// The currency conversion and euro price-list editors: the rate table and the scaling of an
// undefined currency's rate, the currency found again from its rate, the list checks, and the
// checksums stamped at OK.
#include "MiscEditorsTest.h"
#include "kestrix/editors/types/CEuroConversionTplDlg.h"
#include "kestrix/editors/types/CPriceListTplDlg.h"
#include "kestrix/editors/types/EuroRateTable.h"
#include "kestrix/model/CKvConfFile.h"

#include <QComboBox>
#include <QLineEdit>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;

namespace {

using C = CEuroConversionTplDlg;

// Holds what the currency and price-list tests share: reading a control's text or list position,
// checking a checksum, and copying m_list so that a test can show what a dialog changed in it.
class EuroEditorsTest : public misctest::MiscEditorsTest {
protected:
    static QString Text(Dialog& dlg, int id) { return dlg.Item<QLineEdit>(id)->text(); }
    static int Position(Dialog& dlg, int id) { return dlg.Item<QComboBox>(id)->currentIndex(); }
    // The 8-bit sum of the span from first to the checksum variable, checksum included; first
    // 0: the span of the description's checksum group.
    uint8_t Sum(uint16_t first, uint16_t checksum) {
        // The cipher key is set before the calculation, as for each CKvConfFile in these tests
        // that computes a checksum.
        CKvConfFile conf(m_context.baseFolder, 0);
        conf.SetCipherKey(m_context.installation->cipherKey);
        // Starts at 1 because the tests expect 0: a calculation that left the sum untouched could
        // not pass for a checksum that verifies.
        uint8_t sum = 1;
        EXPECT_TRUE(first == 0 ? conf.CalcCheckSum(m_list, checksum, sum, true)
                               : conf.CalcCheckSum(m_list, first, checksum, sum, true));
        return sum;
    }
    // Gives a snapshot separate from m_list, to be taken after the test's own Set calls and before
    // the dialog opens, so that a later difference comes from the dialog.
    CMemVarList Copy() const {
        CMemVarList copy;
        CKvConfFile::CopyVarList(m_list, copy);
        return copy;
    }
};

// Both directions shift the decimals by 2 minus the national decimals: down for display, up for
// storing. 193627 with 4 decimals and none national shows with 4 - 2 = 2. 5 with 1 decimal would
// reach -1, so it becomes 50 with 0. 123456 with 6 and three national decimals would reach 7, so
// one digit goes and 12345 with 6 remains.
TEST(EuroRates, ShownAndStoredRatesOfAnUndefinedCurrency) {
    struct Case {
        ScaledRate stored;
        int national;
        ScaledRate shown;
    } display[] = {
        {{193627, 4}, 0, {193627, 2}},                       // lira counted in cents of lire: shown per lira
        {{7875, 6}, 0, {7875, 4}},     {{5, 1}, 0, {50, 0}}, // below 0 decimals the number grows
        {{123456, 6}, 3, {12345, 6}},                        // above 6 it is cut
        {{1, 0}, 4, {1, 2}},           {{193627, 2}, 2, {193627, 2}}, // two national decimals: no scaling
        {{0, 1}, 0, {0, 1}},                                          // no rate: nothing to scale
    };
    for (const Case& c : display)
        EXPECT_EQ(ShiftRateForDisplay(c.stored, c.national), c.shown) << c.stored.rate << " N " << c.national;
    // The reverse shift meets the same limits of 0 and 6 decimals. 193627 with 2 gains two and is
    // stored with 4; 12 with 0 decimals and four national ones would need -2, so the number grows
    // to 1200 instead.
    struct StoreCase {
        ScaledRate shown;
        int national;
        ScaledRate stored;
    } store[] = {
        {{787564, 6}, 0, {7875, 6}}, // 0.787564 with no national decimals: the last two digits go
        {{193627, 2}, 0, {193627, 4}}, {{1, 2}, 4, {1, 0}},           {{5, 0}, 1, {5, 1}},
        {{12, 0}, 4, {1200, 0}},       {{340750, 3}, 2, {340750, 3}},
    };
    for (const StoreCase& c : store)
        EXPECT_EQ(ShiftRateForStore(c.shown, c.national), c.stored) << c.shown.rate << " N " << c.national;
    // The search takes the digits and the decimals together and gives the currency's position in
    // the list. A pair that matches no currency gives an empty optional, not position 0, which is
    // the undefined entry.
    EXPECT_EQ(FindEuroRate(193627, 2), 6);
    EXPECT_EQ(FindEuroRate(340750, 3), 11);
    EXPECT_EQ(FindEuroRate(403399, 5), std::nullopt);
}

// Variable 106 holds the national decimals. With it at 0, the stored 193627 with 4 decimals is
// shown with 2, as 1936.27, and that scaled pair is what identifies the lira at position 6. Cancel
// must leave the stored form alone, while OK replaces it with the recognised currency.
TEST_F(EuroEditorsTest, ConversionRecognisesTheCurrencyOfAnUndefinedRate) {
    ASSERT_EQ(LoadTemplate("CvrtEuro.CE1"), 6);
    Set(102, 0);
    Set(106, 0);
    Set(100, 4);
    Set(101, 193627);
    const CMemVarList before = Copy();
    {
        // This dialog has its own block so that it is gone before the second one opens on the same
        // list.
        C dlg(Args(6));
        dlg.Create();
        EXPECT_EQ(Text(dlg, C::IDC_RATE), "1936.27");
        EXPECT_EQ(Position(dlg, C::IDC_DPP), 2);
        EXPECT_EQ(Position(dlg, C::IDC_CURRENCY), 6); // Italian lira
        EXPECT_FALSE(dlg.IsItemEnabled(C::IDC_RATE));
        EXPECT_FALSE(dlg.IsItemEnabled(C::IDC_DPP));
        EXPECT_EQ(dlg.IsDlgButtonChecked(C::IDC_CONVERT_USER_KEYS), 1);
        EXPECT_FALSE(dlg.IsItemEnabled(C::IDC_CONVERT_USER_KEYS));
        // This tooltip is two messages joined and cut to 79 characters, so the expected text needs
        // the same cut.
        EXPECT_EQ(dlg.ToolTipFor(C::IDC_REPLACE_LISTS), (m_context.Text(315) + m_context.Text(316)).left(79));
        EXPECT_EQ(dlg.ToolTipFor(C::IDC_RATE), m_context.Text(313));
        dlg.SendCommand(IDCANCEL);
    }
    EXPECT_TRUE(CKvConfFile::SameLayout(m_list, before)); // nothing scaled behind the user's back
    C dlg(Args(6));
    dlg.Create();
    dlg.SendCommand(IDOK);
    EXPECT_EQ(dlg.Result(), IDOK);
    // OK on a recognised currency stores its position and the decimals of its own rate. Variable
    // 100 therefore goes from 4 to 2 although the digits in 101 stay the same; the national
    // scaling is for undefined currencies.
    EXPECT_EQ(Value(102), 6);
    EXPECT_EQ(Value(100), 2);
    EXPECT_EQ(Value(101), 193627);
}

// A listed currency brings its rate and decimals and locks both controls. Going back to the
// undefined entry unlocks them and resets the rate to 1 with 0 decimals, unlike the price-list
// dialog, which keeps the last rate.
TEST_F(EuroEditorsTest, ConversionChoosingACurrencyFillsItsRate) {
    ASSERT_EQ(LoadTemplate("CvrtEuro.CE1"), 6);
    Set(102, 0);
    C dlg(Args(6));
    dlg.Create();
    Choose(dlg.Item<QComboBox>(C::IDC_CURRENCY), 2); // German mark
    EXPECT_EQ(Text(dlg, C::IDC_RATE), "1.95583");
    EXPECT_EQ(Position(dlg, C::IDC_DPP), 5);
    EXPECT_FALSE(dlg.IsItemEnabled(C::IDC_RATE));
    EXPECT_FALSE(dlg.IsItemEnabled(C::IDC_DPP));
    Choose(dlg.Item<QComboBox>(C::IDC_CURRENCY), 0);
    EXPECT_EQ(Text(dlg, C::IDC_RATE), "1");
    EXPECT_EQ(Position(dlg, C::IDC_DPP), 0);
    EXPECT_TRUE(dlg.IsItemEnabled(C::IDC_RATE));
    EXPECT_TRUE(dlg.IsItemEnabled(C::IDC_DPP));
}

TEST_F(EuroEditorsTest, ConversionShippedTemplateShowsItsCurrencyAndOkKeepsItAsItIs) {
    ASSERT_EQ(LoadTemplate("CvrtEuro.CE1"), 6);
    // Variable 102 indexes the rate table, while the row's position says which entry of the
    // currency list is selected. The checks below use the row and not literal numbers, except for
    // the rate's text.
    const EuroRate& row = EuroRateTable[Value(102)];
    EXPECT_GT(row.position, 0);
    EXPECT_EQ(Value(101), row.rate);
    EXPECT_EQ(Value(100), row.decimals);
    // The checksum must verify before the dialog opens; otherwise OK would have a reason to
    // restamp it, and the comparison with the copy would fail.
    EXPECT_EQ(Sum(0, 250), 0) << "main checksum";
    const CMemVarList before = Copy();
    m_boxes.Clear();
    C dlg(Args(6));
    dlg.Create();
    EXPECT_EQ(Position(dlg, C::IDC_CURRENCY), row.position);
    EXPECT_EQ(Position(dlg, C::IDC_DPP), row.decimals);
    EXPECT_EQ(Text(dlg, C::IDC_RATE), "1.95583"); // the German mark
    dlg.SendCommand(IDOK);
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(m_boxes.Count(), 0);
    EXPECT_TRUE(CKvConfFile::SameLayout(m_list, before));
    // Compares each variable's formatted text as well, so that a changed value shows up whatever
    // SameLayout takes into account.
    for (size_t i = 0; i < m_list.GetSize(); ++i)
        EXPECT_EQ(m_list.GetAt(i)->Format(), before.GetAt(i)->Format());
}

// The typed 0.787564 does not survive the round trip in full. With no national decimals, storing
// would need 6 + 2 = 8 decimals; the limit is 6, so the last two digits go and 7875 with 6 is
// stored. Reopening shifts back to 4 decimals and shows 0.7875.
TEST_F(EuroEditorsTest, ConversionStoresATypedRateInNationalUnitsAndShowsItBack) {
    ASSERT_EQ(LoadTemplate("CvrtEuro.CE1"), 6);
    Set(102, 0);
    Set(106, 0);
    {
        C dlg(Args(6));
        dlg.Create();
        Choose(dlg.Item<QComboBox>(C::IDC_CURRENCY), 0);
        // The decimals are chosen before typing because the digits fill the field from the right:
        // 787564 reads as 0.787564 only with 6 decimals set.
        Choose(dlg.Item<QComboBox>(C::IDC_DPP), 6);
        Type(dlg.Item<QLineEdit>(C::IDC_RATE), "787564");
        ASSERT_EQ(Text(dlg, C::IDC_RATE), "0.787564");
        dlg.SendCommand(IDOK);
        EXPECT_EQ(dlg.Result(), IDOK);
    }
    EXPECT_EQ(Value(102), 0);
    EXPECT_EQ(Value(100), 6);
    EXPECT_EQ(Value(101), 7875);
    EXPECT_EQ(Sum(0, 250), 0) << "main checksum";
    C dlg(Args(6));
    dlg.Create();
    EXPECT_EQ(Text(dlg, C::IDC_RATE), "0.7875");
    EXPECT_EQ(Position(dlg, C::IDC_CURRENCY), 0);
}

// The currency at position 11 has no code of its own in variable 102: it is stored as 0 with its
// rate, and the next opening finds it again by searching for that rate.
TEST_F(EuroEditorsTest, ConversionLastCurrencyIsStoredAsUndefinedAndFoundAgain) {
    ASSERT_EQ(LoadTemplate("CvrtEuro.CE1"), 6);
    // With two national decimals the shift is 2 - 2 = 0, so 340750 with 3 decimals is stored
    // exactly as the search expects it.
    Set(106, 2);
    {
        C dlg(Args(6));
        dlg.Create();
        Choose(dlg.Item<QComboBox>(C::IDC_CURRENCY), 11);
        dlg.SendCommand(IDOK);
        EXPECT_EQ(Position(dlg, C::IDC_CURRENCY), 11);
    }
    EXPECT_EQ(Value(102), 0);
    EXPECT_EQ(Value(101), 340750);
    EXPECT_EQ(Value(100), 3);
    C dlg(Args(6));
    dlg.Create();
    EXPECT_EQ(Position(dlg, C::IDC_CURRENCY), 11);
    EXPECT_EQ(Text(dlg, C::IDC_RATE), "340.750");
}

// Each case breaks one rule and expects a single message, the open dialog, the offending field
// selected and an unchanged list. Rows in messages count from 1: variables 202 and 222 are the
// price and discount of row 3, whose control is IDC_DISCOUNT1 + 2.
TEST_F(EuroEditorsTest, ConversionRefusalsLeaveTheConfigurationUnchanged) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, int32_t>> values;
        QString message;
        int selected;
    };
    ASSERT_EQ(LoadTemplate("CvrtEuro.CE1"), 6);
    const Case cases[] = {
        {"discount above its price",
         {{248, 1000}, {249, 0}, {202, 120}, {222, 150}},
         m_context.Format(C::MsgDiscountAbovePrice, 3),
         C::IDC_DISCOUNT1 + 2},
        {"price above the maximum",
         {{248, 1000}, {249, 0}, {213, 1200}},
         m_context.Format(C::MsgPriceAboveMax, 14),
         C::IDC_PRICE1 + 13},
        {"maximum below the free credit",
         {{248, 100}, {249, 200}},
         m_context.Text(C::MsgMaxBelowFree1) + m_context.Text(C::MsgMaxBelowFree2),
         C::IDC_FREE_CREDIT},
        {"rate of zero", {{103, 2}, {102, 0}, {101, 0}}, m_context.Text(C::MsgRateZero), C::IDC_RATE},
    };
    for (const Case& c : cases) {
        // Reloads the template so that the values set for one case do not reach the next.
        ASSERT_EQ(LoadTemplate("CvrtEuro.CE1"), 6);
        Set(103, 1); // replace lists
        // A rate other than zero keeps the rate check out of the other cases. The case's own
        // values are applied afterwards, so the last case can put 0 here and 2 in variable 103.
        Set(101, 1);
        for (const auto& [id, value] : c.values)
            Set(id, value);
        const CMemVarList before = Copy();
        C dlg(Args(6));
        dlg.Create();
        // Leaves an unsaved edit in a field that has nothing to do with the refusal. Were it
        // stored before the checks, the comparison with the copy would fail.
        Type(dlg.Item<QLineEdit>(C::IDC_OPERATOR_CODE), "4");
        m_boxes.Clear();
        dlg.SendCommand(IDOK);
        EXPECT_TRUE(dlg.isVisible()) << c.name;
        ASSERT_EQ(m_boxes.Count(), 1) << c.name;
        EXPECT_EQ(m_boxes.Last().text, c.message) << c.name;
        EXPECT_FALSE(dlg.Item<QLineEdit>(c.selected)->selectedText().isEmpty()) << c.name;
        EXPECT_TRUE(CKvConfFile::SameLayout(m_list, before)) << c.name;
    }
}

} // namespace

namespace {

using P = CPriceListTplDlg;

class PriceListTest : public EuroEditorsTest {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no price-list test goes on
    // with a template of another type.
    void SetUp() override { ASSERT_EQ(LoadTemplate("UserEuro.UEV"), 5); }
};

// The three rates cover the three outcomes at OK: position 11 is recognised but stored as
// undefined, position 6 is stored as 6, and an unknown rate stays undefined with its rate and
// decimals open for editing.
TEST_F(PriceListTest, UndefinedCurrencyIsFoundByItsRateAndStoredUndefinedAgain) {
    struct Case {
        int32_t rate, decimals;
        int shown; // currency position
    } cases[] = {{340750, 3, 11}, {193627, 2, 6}, {403399, 5, 0}};
    for (const Case& c : cases) {
        // Loads the template again although SetUp did, because OK in the previous round has
        // written to the list.
        ASSERT_EQ(LoadTemplate("UserEuro.UEV"), 5);
        Set(102, 0);
        Set(101, c.rate);
        Set(100, c.decimals);
        P dlg(Args(5));
        dlg.Create();
        EXPECT_EQ(Position(dlg, P::IDC_CURRENCY), c.shown) << c.rate;
        EXPECT_EQ(dlg.IsItemEnabled(P::IDC_RATE), c.shown == 0) << c.rate;
        EXPECT_EQ(dlg.IsItemEnabled(P::IDC_DPP), c.shown == 0) << c.rate;
        EXPECT_EQ(Value(102), 0) << c.rate; // finding it changes nothing
        dlg.SendCommand(IDOK);
        EXPECT_EQ(dlg.Result(), IDOK) << c.rate;
        EXPECT_EQ(Value(102), c.shown == 11 ? 0 : c.shown) << c.rate;
        EXPECT_EQ(Value(101), c.rate) << c.rate;
        EXPECT_EQ(Value(100), c.decimals) << c.rate;
    }
}

// Returning to the undefined entry keeps the last rate as a starting point for editing. Changing
// the decimals then moves the point through the same digits: 193627 reads 1936.27 with 2 decimals
// and 19.3627 with 4.
TEST_F(PriceListTest, ChoosingACurrencyFillsRateAndDecimalsThatUndefinedKeeps) {
    P dlg(Args(5));
    dlg.Create();
    Choose(dlg.Item<QComboBox>(P::IDC_CURRENCY), 6); // Italian lira
    EXPECT_EQ(Text(dlg, P::IDC_RATE), "1936.27");
    EXPECT_EQ(Position(dlg, P::IDC_DPP), 2);
    EXPECT_FALSE(dlg.IsItemEnabled(P::IDC_RATE));
    EXPECT_FALSE(dlg.IsItemEnabled(P::IDC_DPP));
    Choose(dlg.Item<QComboBox>(P::IDC_CURRENCY), 0);
    EXPECT_EQ(Text(dlg, P::IDC_RATE), "1936.27");
    EXPECT_EQ(Position(dlg, P::IDC_DPP), 2);
    EXPECT_TRUE(dlg.IsItemEnabled(P::IDC_RATE));
    EXPECT_TRUE(dlg.IsItemEnabled(P::IDC_DPP));
    Choose(dlg.Item<QComboBox>(P::IDC_DPP), 4);
    EXPECT_EQ(Text(dlg, P::IDC_RATE), "19.3627");
}

TEST_F(PriceListTest, OkStoresTwoDecimalPricesAndStampsEveryChecksum) {
    // Changed behind the checksum's back, and the rate's decimals do not move the prices.
    Set(100, 4);
    P dlg(Args(5));
    dlg.Create();
    // The field shows two decimals although variable 100 was just set to 4, so the typed 150
    // becomes 1.50 and is stored as 150.
    Type(dlg.Item<QLineEdit>(P::IDC_PRICE1), "150");
    EXPECT_EQ(Text(dlg, P::IDC_PRICE1), "1.50");
    // Row 8 gets a discount of 5 and a price of 99, so it passes the check of discounts against
    // prices. The row is stored in variables 227 and 207.
    Type(dlg.Item<QLineEdit>(P::IDC_DISCOUNT1 + 7), "5");
    Type(dlg.Item<QLineEdit>(P::IDC_PRICE1 + 7), "99");
    Type(dlg.Item<QLineEdit>(P::IDC_MILK), "20");
    m_boxes.Clear();
    dlg.SendCommand(IDOK);
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(Value(200), 150);
    EXPECT_EQ(Value(207), 99);
    EXPECT_EQ(Value(227), 5);
    EXPECT_EQ(Value(210), 20);
    // The main checksum did not verify at opening: told once, then all five are stamped.
    ASSERT_GE(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Boxes()[0].text, m_context.Text(CVarPageDlg::MsgChecksumRecomputed));
    int recomputed = 0;
    for (const auto& box : m_boxes.Boxes())
        recomputed += box.text == m_context.Text(CVarPageDlg::MsgChecksumRecomputed);
    EXPECT_EQ(recomputed, 1);
    // Each pair gives the first variable of a span and the variable holding its checksum. No first
    // is 0 here, so Sum uses the form with an explicit start, also for the main checksum in 250.
    const std::pair<uint16_t, uint16_t> spans[] = {
        {200, 600}, {207, 601}, {220, 602}, {226, 603}, {100, 250}};
    for (const auto& [first, checksum] : spans)
        EXPECT_EQ(Sum(first, checksum), 0) << checksum;

    // Stamped: the next opening finds them right and tells nothing at OK.
    P again(Args(5));
    again.Create();
    m_boxes.Clear();
    again.SendCommand(IDOK);
    EXPECT_EQ(again.Result(), IDOK);
    for (const auto& box : m_boxes.Boxes())
        EXPECT_NE(box.text, m_context.Text(CVarPageDlg::MsgChecksumRecomputed));
}

// Variables 209 and 229 belong to row 10, where a discount of 1.50 exceeds the price of 1.00. The
// boxes are not cleared after opening, so the count of one also shows that the refusal comes
// before any notice about checksums.
TEST_F(PriceListTest, ADiscountAboveItsPriceIsRefusedWithItsRow) {
    Set(209, 100);
    Set(229, 150);
    Set(16, 3);
    const CMemVarList before = Copy();
    P dlg(Args(5));
    dlg.Create();
    Type(dlg.Item<QLineEdit>(P::IDC_OPERATOR_CODE), "8");
    dlg.SendCommand(IDOK);
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, m_context.Format(P::MsgDiscountAbovePrice, 10));
    EXPECT_EQ(dlg.Item<QLineEdit>(P::IDC_DISCOUNT1 + 9)->selectedText(), "1.50");
    EXPECT_TRUE(CKvConfFile::SameLayout(m_list, before));
}

} // namespace
