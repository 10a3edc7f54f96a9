// The key-reader features dialog and the key-reader setup page: the packed counts of free vends
// and special discounts, the amounts that follow the decimals choice, the cross-checks of the
// lists, and the conversion of a key read from a key reader into the programming layout.
#include "MiscEditorsTest.h"
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/types/CKrFeaturesDlg.h"
#include "kestrix/editors/types/CKrSetupTplDlg.h"

#include "tests/support/ScratchFolder.h"

#include <QComboBox>
#include <QLineEdit>
#include <filesystem>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;

namespace {

using F = CKrFeaturesDlg;
using S = CKrSetupTplDlg;

// Adds what the key-reader tests need beyond the shared fixture: the text of a field and the
// current upper limit of a variable, which the features dialog changes while it is open.
class KrEditorsTest : public misctest::MiscEditorsTest {
protected:
    // The variable must be in the list, because the search result is used without a check for
    // null.
    int32_t Max(uint16_t id) const { return FindMemVarById(m_list, id)->GetMax(0); }
    static QString Text(Dialog& dlg, int id) { return dlg.Item<QLineEdit>(id)->text(); }
};

// With feature 4 both counts share variable 316 as free vends times 4 plus discounts: 13 = 3 * 4 +
// 1 opens as 3 and 1. With feature 1 or 3 the variable is the plain count of that feature, and
// with 0 or 2 it is stored as 0.
TEST_F(KrEditorsTest, FeaturesUnpackAndPackTheCountsByFeature) {
    struct Case {
        const char* name;
        int32_t feature, counts;
        QString vends, discounts; // shown at opening
        int click;                // radio clicked, 0 none
        const char* typedVends;   // typed into the free vends, null none
        int32_t storedFeature, storedCounts;
    } cases[] = {
        {"both packed, then free vends", 4, 13, "3", "1", F::IDC_FREE_VENDS, "5", 1, 5},
        {"free vends alone", 1, 2, "2", "0", 0, nullptr, 1, 2},
        {"special discounts alone", 3, 7, "0", "7", 0, nullptr, 3, 7},
        {"both kept packed", 4, 13, "3", "1", 0, nullptr, 4, 13},
        {"free credits store no count", 4, 13, "3", "1", F::IDC_FREE_CREDITS, nullptr, 0, 0},
        {"single discount stores no count", 1, 2, "2", "0", F::IDC_SINGLE_DISCOUNT, nullptr, 2, 0},
    };
    for (const Case& c : cases) {
        // A fresh list for each case also brings back the limits of 908 and 909, which the dialog
        // of the previous case may have changed.
        LoadType(8);
        Set(309, c.feature);
        Set(316, c.counts);
        CKrFeaturesDlg dlg(m_list, m_context);
        dlg.Create();
        EXPECT_EQ(Text(dlg, F::IDC_NUM_FREE_VENDS), c.vends) << c.name;
        EXPECT_EQ(Text(dlg, F::IDC_NUM_DISCOUNTS), c.discounts) << c.name;
        // While both counts are packed, each has room for 0 to 3; a larger discount count would
        // run into the free vends.
        if (c.feature == 4) {
            EXPECT_EQ(Max(908), 3) << c.name;
            EXPECT_EQ(Max(909), 3) << c.name;
        }
        // The radio button comes before the typing because it sets the limits. In the first case 5
        // is above the packed limit of 3 and fits once free vends stand alone.
        if (c.click)
            dlg.SendCommand(c.click);
        if (c.typedVends)
            Type(dlg.Item<QLineEdit>(F::IDC_NUM_FREE_VENDS), c.typedVends);
        dlg.SendCommand(IDOK);
        EXPECT_EQ(dlg.Result(), IDOK) << c.name;
        EXPECT_EQ(Value(309), c.storedFeature) << c.name;
        EXPECT_EQ(Value(316), c.storedCounts) << c.name;
    }
}

// One dialog goes through all the choices, so each step must also switch off what the step before
// had enabled. The check for vends serves both counts and is enabled with either of them; the
// maximum credit does not depend on the choice.
TEST_F(KrEditorsTest, FeaturesEnableTheControlsOfTheChosenFeature) {
    LoadType(8);
    Set(309, 0);
    CKrFeaturesDlg dlg(m_list, m_context);
    dlg.Create();
    struct Case {
        int radio;
        bool credits, vends, discounts;
    } cases[] = {{F::IDC_FREE_CREDITS, true, false, false},
                 {F::IDC_FREE_VENDS, false, true, false},
                 {F::IDC_SINGLE_DISCOUNT, false, false, false},
                 {F::IDC_SPECIAL_DISCOUNTS, false, false, true},
                 {F::IDC_FREE_VENDS_AND_DISCOUNTS, false, true, true}};
    for (const Case& c : cases) {
        dlg.SendCommand(c.radio);
        for (const int id :
             {F::IDC_CREDITS_CHECK, F::IDC_CREDIT_AT_ONCE, F::IDC_FREE_CREDIT, F::IDC_DAY, F::IDC_MONTH})
            EXPECT_EQ(dlg.IsItemEnabled(id), c.credits) << c.radio << " " << id;
        EXPECT_EQ(dlg.IsItemEnabled(F::IDC_NUM_FREE_VENDS), c.vends) << c.radio;
        EXPECT_EQ(dlg.IsItemEnabled(F::IDC_NUM_DISCOUNTS), c.discounts) << c.radio;
        EXPECT_EQ(dlg.IsItemEnabled(F::IDC_VENDS_CHECK), c.vends || c.discounts) << c.radio;
        EXPECT_TRUE(dlg.IsItemEnabled(F::IDC_MAX_CREDIT)) << c.radio;
    }
}

// With 2 decimals the maximum of 150 shows as 1.50, so a free credit of 2.00 is refused and
// variable 249 keeps its 100. The same dialog then goes on to show what Cancel takes back.
TEST_F(KrEditorsTest, FeaturesRefuseAFreeCreditAboveTheMaximumAndCancelKeepsOnlyTheLimit) {
    LoadType(8);
    Set(100, 2);
    Set(248, 150);
    Set(309, 0);
    Set(249, 100);
    CKrFeaturesDlg dlg(m_list, m_context);
    dlg.Create();
    EXPECT_EQ(Text(dlg, F::IDC_MAX_CREDIT), "1.50");
    Type(dlg.Item<QLineEdit>(F::IDC_FREE_CREDIT), "200");
    EXPECT_EQ(Text(dlg, F::IDC_FREE_CREDIT), "2.00");
    dlg.SendCommand(IDOK);
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, m_context.Text(127) + m_context.Text(128));
    EXPECT_EQ(dlg.Item<QLineEdit>(F::IDC_FREE_CREDIT)->selectedText(), "2.00");
    EXPECT_EQ(Value(249), 100);

    // Choosing free vends raises the limit of 908 to 15. Cancel leaves the feature in 309 at 0,
    // but the raised limit stays, so a caller that wants nothing changed has to hand the dialog a
    // copy.
    dlg.SendCommand(F::IDC_FREE_VENDS);
    dlg.SendCommand(IDCANCEL);
    EXPECT_EQ(Value(309), 0);
    EXPECT_EQ(Max(908), 15); // limits change the opener's list at once
}

// OK on the contents page of a key of type 7 turns the list into type 8. The test follows this
// from the controls of the read layout, through the values carried over or replaced, to the
// controls bound to the new list.
TEST_F(KrEditorsTest, ReadKeyReaderKeyIsConvertedToTheProgrammingLayoutOnOk) {
    LoadType(7);
    Set(16, 55);
    Set(300, 1234);
    Set(320, 39);
    Set(318, 0); // with 319, 101 and 321 at 0: no conversion information
    CKrSetupTplDlg dlg(Args(7, CVarPageDlg::ContentsPage, false));
    dlg.Create();
    // Kept for comparison after OK, when the title must have changed along with the key type.
    const QString readTitle = dlg.GetDlgItemText(CVarPageDlg::IDC_TITLE);
    EXPECT_EQ(Text(dlg, S::IDC_CURRENCY), "39");
    EXPECT_TRUE(dlg.Item<QLineEdit>(S::IDC_CURRENCY)->isReadOnly());
    EXPECT_EQ(dlg.GetDlgItemText(S::IDC_CURRENCY_LABEL), m_context.Text(S::MsgCurrency));
    // No conversion information: both shown as not valid.
    EXPECT_EQ(Text(dlg, S::IDC_RATE), "n/v");
    EXPECT_EQ(Text(dlg, S::IDC_DPP_NCU), "n/v");
    EXPECT_EQ(m_boxes.Count(), 0);

    dlg.SendCommand(IDOK);
    ASSERT_GE(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Boxes()[0].text, m_context.Text(S::MsgConverted1) + m_context.Text(S::MsgConverted2));
    EXPECT_EQ(dlg.Result(), IDOK);
    // The dialog and the list each know the key type, and the two must agree after the conversion.
    EXPECT_EQ(dlg.GetKeyType(), 8);
    EXPECT_EQ(KeyType(), 8);
    EXPECT_NE(dlg.GetDlgItemText(CVarPageDlg::IDC_TITLE), readTitle);
    // The values move over; the type code, check word and markers are the programming key's.
    EXPECT_EQ(Value(16), 55);
    EXPECT_EQ(Value(300), 1234);
    EXPECT_EQ(Value(17), 65529);
    EXPECT_EQ(Value(18), 43605);
    EXPECT_EQ(Value(318), 0); // "n/v" stores no decimals
    // The currency variable of the read layout does not exist in the programming layout, where the
    // currency field is bound to 305 instead.
    EXPECT_FALSE(Has(320));
    uint8_t sum = 1;
    CKvConfFile conf(m_context.baseFolder, 0);
    conf.SetCipherKey(m_context.installation->cipherKey);
    // The converted list must already carry a valid main checksum: the sum over its span, checksum
    // included, is 0.
    ASSERT_TRUE(conf.CalcCheckSum(m_list, CVarPageDlg::MainChecksumId, sum, true));
    EXPECT_EQ(sum, 0);
    // The controls now show the converted list: the currency code of the programming layout.
    EXPECT_FALSE(dlg.Item<QLineEdit>(S::IDC_CURRENCY)->isReadOnly());
    EXPECT_EQ(dlg.GetDlgItemText(S::IDC_CURRENCY_LABEL), m_context.Text(S::MsgCurrencyCode));
    // After the conversion the fields have to point at variables of the present list. A field
    // still bound to the read layout would store its edits somewhere other than the list being
    // saved.
    EXPECT_EQ(dlg.Bound(S::IDC_CURRENCY)->GetVar(), FindMemVarById(m_list, 305));
    EXPECT_EQ(dlg.Bound(S::IDC_OPERATOR_CODE)->GetVar(), FindMemVarById(m_list, 16));
    Type(dlg.Item<QLineEdit>(S::IDC_OPERATOR_CODE), "77");
    // Storing through the control and reading the value back from the list proves the binding,
    // beyond comparing pointers.
    EXPECT_EQ(dlg.Bound<CVarEdit>(S::IDC_OPERATOR_CODE)->Store(), 0);
    EXPECT_EQ(Value(16), 77);
}

// Changing the decimals reinterprets the stored digits and does not convert them: 1250 goes from
// 12.50 to 0.1250 and 150 becomes 0.0150, while variable 248 still holds 1250. The decimals in 318
// are a separate setting and keep their 2.
TEST_F(KrEditorsTest, ProgrammingTemplateIsNotConvertedAndFollowsTheDecimalsChoice) {
    LoadType(8);
    Set(100, 2);
    Set(248, 1250);
    Set(200, 150);
    Set(220, 50);
    CKrSetupTplDlg dlg(Args(8));
    dlg.Create();
    EXPECT_EQ(Text(dlg, S::IDC_MAX_CREDIT), "12.50");
    EXPECT_EQ(Text(dlg, S::IDC_DPP_NCU), "###.##"); // 318 = 2 of at most 4
    Choose(dlg.Item<QComboBox>(S::IDC_DPP), 4);
    EXPECT_EQ(Text(dlg, S::IDC_MAX_CREDIT), "0.1250");
    EXPECT_EQ(Text(dlg, S::IDC_PRICE1), "0.0150");
    EXPECT_EQ(Text(dlg, S::IDC_DISCOUNT1), "0.0050");
    EXPECT_EQ(dlg.GetAmountDecimals(), 4);
    dlg.SendCommand(IDOK);
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(dlg.GetKeyType(), 8);
    EXPECT_EQ(Value(100), 4);
    EXPECT_EQ(Value(248), 1250);
    EXPECT_EQ(Value(318), 2);
    // Other messages may appear at OK; the one about a conversion must not, because the key is
    // already of type 8.
    for (int i = 0; i < m_boxes.Count(); ++i)
        EXPECT_NE(m_boxes.Boxes()[i].text,
                  m_context.Text(S::MsgConverted1) + m_context.Text(S::MsgConverted2));
}

// With a maximum of 10.00, each case breaks one rule: a discount of 1.50 on a price of 1.20, a
// price of 20.00, and a free credit of 15.00. For the last one this page selects the maximum
// credit, whereas the currency dialog selects the free credit.
TEST_F(KrEditorsTest, SetupRefusesListsThatDoNotFitTheMaximumCredit) {
    struct Case {
        const char* name;
        int row; // from 1
        int32_t price, discount, freeCredit;
        int message;
        int selected; // control holding the selection
    } cases[] = {
        {"discount above its price", 3, 120, 150, 0, S::MsgDiscountAbovePrice, S::IDC_DISCOUNT1 + 2},
        {"price above the maximum", 5, 2000, 0, 0, S::MsgPriceAboveMax, S::IDC_PRICE1 + 4},
        {"maximum below the free credit", 1, 0, 0, 1500, S::MsgMaxBelowFree1, S::IDC_MAX_CREDIT},
    };
    for (const Case& c : cases) {
        LoadType(8);
        Set(100, 2);
        Set(248, 1000);
        Set(249, c.freeCredit);
        // Rows count from 1, so row 3 is variables 202 and 222. The same offset of row - 1 leads
        // to the control that must hold the selection.
        Set(200 + c.row - 1, c.price);
        Set(220 + c.row - 1, c.discount);
        Set(16, 1);
        CKrSetupTplDlg dlg(Args(8));
        dlg.Create();
        Type(dlg.Item<QLineEdit>(S::IDC_OPERATOR_CODE), "9");
        m_boxes.Clear();
        dlg.SendCommand(IDOK);
        EXPECT_TRUE(dlg.isVisible()) << c.name;
        ASSERT_EQ(m_boxes.Count(), 1) << c.name;
        // The message about the free credit is made of two texts and names no row; the other two
        // are formatted with the row number.
        const QString expected = c.message == S::MsgMaxBelowFree1 ? m_context.Text(141) + m_context.Text(142)
                                                                  : m_context.Format(c.message, c.row);
        EXPECT_EQ(m_boxes.Last().text, expected) << c.name;
        EXPECT_TRUE(m_boxes.Last().text.contains(QString::number(c.row)) || c.row == 1) << c.name;
        EXPECT_FALSE(dlg.Item<QLineEdit>(c.selected)->selectedText().isEmpty()) << c.name;
        EXPECT_EQ(Value(16), 1) << c.name; // nothing stored
    }
}

// With 309 at 255 and 308 at 0 the page opens with the date features disabled and the features
// button off. Clicking the check box enables the button again. Without variable 308 in the list,
// both controls stay disabled.
TEST_F(KrEditorsTest, DateFeaturesOutOfRangeDisableTheFeaturesButton) {
    LoadType(8);
    Set(309, 255);
    Set(308, 0);
    // Reads the value back because Set may not be able to place 255 in the variable; the rest of
    // the test would then check a different state.
    if (Value(309) != 255)
        GTEST_SKIP() << "the feature variable cannot hold 255";
    CKrSetupTplDlg dlg(Args(8));
    dlg.Create();
    EXPECT_EQ(dlg.IsDlgButtonChecked(S::IDC_DISABLE_DATE), 1);
    EXPECT_FALSE(dlg.IsItemEnabled(S::IDC_FEATURES));
    dlg.SendCommand(S::IDC_DISABLE_DATE);
    EXPECT_TRUE(dlg.IsItemEnabled(S::IDC_FEATURES));

    size_t at = 0;
    // The search also fills in the index, which RemoveAt needs.
    ASSERT_NE(FindMemVarById(m_list, 308, &at), nullptr);
    m_list.RemoveAt(at);
    CKrSetupTplDlg without(Args(8));
    without.Create();
    EXPECT_FALSE(without.IsItemEnabled(S::IDC_DISABLE_DATE));
    EXPECT_FALSE(without.IsItemEnabled(S::IDC_FEATURES));
}

// The features dialog must see what has been typed on the page but not stored yet, and its own OK
// must not reach the page's list. The result arrives there with the page's OK and is dropped with
// Cancel.
TEST_F(KrEditorsTest, FeaturesEditWorkingCopiesThatOnlyOkOfThePageKeeps) {
    for (const int end : {IDCANCEL, IDOK}) {
        LoadType(8);
        Set(100, 2);
        Set(248, 1000);
        Set(309, 0);
        Set(316, 0);
        // Starts at values the list does not hold, so the checks below fail if the features dialog
        // was not opened.
        int seenDecimals = -1, seenMax = -1;
        // Stands in for the modal run: it creates the dialog, operates it and returns its result,
        // so that the test does not wait for a user.
        m_context.runModal = [&](Dialog& dialog) {
            auto& features = dynamic_cast<CKrFeaturesDlg&>(dialog);
            features.Create();
            // Reads from the list that the features dialog works on, not from m_list, to show that
            // the typed maximum of 1500 was handed over.
            seenDecimals = FindMemVarById(features.GetSource(), 100)->GetValue(0);
            seenMax = FindMemVarById(features.GetSource(), 248)->GetValue(0);
            features.SendCommand(CKrFeaturesDlg::IDC_SPECIAL_DISCOUNTS);
            Type(features.Item<QLineEdit>(CKrFeaturesDlg::IDC_NUM_DISCOUNTS), "4");
            features.SendCommand(IDOK);
            return features.Result();
        };
        CKrSetupTplDlg dlg(Args(8));
        dlg.Create();
        Type(dlg.Item<QLineEdit>(S::IDC_MAX_CREDIT), "1500");
        dlg.SendCommand(S::IDC_FEATURES);
        EXPECT_EQ(seenDecimals, 2);
        EXPECT_EQ(seenMax, 1500);
        EXPECT_EQ(Value(309), 0); // not yet in the list
        EXPECT_EQ(Text(dlg, S::IDC_MAX_CREDIT), "15.00");
        dlg.SendCommand(end);
        // Feature 3, special discounts, stores its count unpacked, so the typed 4 appears in 316
        // as it is.
        EXPECT_EQ(Value(309), end == IDOK ? 3 : 0) << end;
        EXPECT_EQ(Value(316), end == IDOK ? 4 : 0) << end;
        // The function holds references to locals of this round and must not outlive them.
        m_context.runModal = {};
    }
}

// A type 7 key reports its checksum groups separately, so changed lists give two messages and
// changed conversion data one, while a type 8 key has a single general message. In every case OK
// says that the checksum was recomputed and leaves a main checksum that verifies.
TEST_F(KrEditorsTest, ChecksumsThatDoNotVerifyAreToldAtOpeningAndStampedAtOk) {
    const auto joined = [this](int first) { return m_context.Text(first) + m_context.Text(160); };
    struct Case {
        const char* name;
        int type;
        std::vector<std::pair<uint16_t, int32_t>> values;
        std::vector<QString> told;
    } cases[] = {
        {"read key, lists changed", 7, {{248, 100}, {200, 5}, {318, 0}}, {joined(161), joined(162)}},
        {"read key, conversion data changed", 7, {{101, 7}}, {joined(159)}},
        {"programming key", 8, {{248, 100}, {200, 5}}, {m_context.Text(CVarPageDlg::MsgChecksumWrong)}},
    };
    for (const Case& c : cases) {
        LoadType(c.type);
        if (c.type == 7) {
            // Make the features group verify first, so that only the changes below show.
            CKvConfFile conf(m_context.baseFolder, 0);
            conf.SetCipherKey(m_context.installation->cipherKey);
            uint8_t sum = 0;
            // The last argument leaves the checksum variable out of the sum. The stored value then
            // completes the sum to a multiple of 256: 200 needs 56. For a sum of 0 the modulo
            // gives 0 and not 256, which does not fit in 8 bits.
            ASSERT_TRUE(conf.CalcCheckSum(m_list, 317, 323, sum, false));
            Set(323, (256 - sum) % 256);
            ASSERT_TRUE(conf.CalcCheckSum(m_list, 319, 321, sum, false));
            Set(321, (256 - sum) % 256);
        }
        for (const auto& [id, value] : c.values)
            Set(id, value);
        m_boxes.Clear();
        CKrSetupTplDlg dlg(Args(c.type)); // the template page: nothing is converted
        dlg.Create();
        std::vector<QString> told;
        for (const auto& box : m_boxes.Boxes())
            told.push_back(box.text);
        // Comparing the whole list checks the number and the order of the messages, not just their
        // presence.
        EXPECT_EQ(told, c.told) << c.name;
        // Drops the messages of the opening, so that the first box below comes from OK.
        m_boxes.Clear();
        dlg.SendCommand(IDOK);
        EXPECT_EQ(dlg.GetKeyType(), c.type) << c.name;
        ASSERT_GE(m_boxes.Count(), 1) << c.name;
        EXPECT_EQ(m_boxes.Boxes()[0].text, m_context.Text(CVarPageDlg::MsgChecksumRecomputed)) << c.name;
        CKvConfFile conf(m_context.baseFolder, 0);
        conf.SetCipherKey(m_context.installation->cipherKey);
        uint8_t sum = 1;
        ASSERT_TRUE(conf.CalcCheckSum(m_list, CVarPageDlg::MainChecksumId, sum, true));
        EXPECT_EQ(sum, 0) << c.name;
    }
}

// If the conversion fails, nothing may be half done: key type, list and field bindings stay those
// of the read key, and the user can still cancel.
TEST_F(KrEditorsTest, ARefusedConversionKeepsTheReadKeyAndTheDialogOpen) {
    LoadType(7);
    Set(16, 55);
    // A working folder without the programming key's description.
    testsupport::ScratchFolder base("kestrix-editors-misc");
    // Works on a copy, so that removing the description does not touch the data the other tests
    // use. The type 7 list was loaded earlier from the full folder.
    std::filesystem::copy(editorstest::DataBase, base.Path(), std::filesystem::copy_options::recursive);
    std::filesystem::remove(base.File("KeyDesc/ProgramKr.txt"));
    // Set before the dialog is created, so that its conversion looks for the description in the
    // reduced folder.
    m_context.baseFolder = base.Path();
    CKrSetupTplDlg dlg(Args(7, CVarPageDlg::ContentsPage, false));
    dlg.Create();
    Type(dlg.Item<QLineEdit>(S::IDC_OPERATOR_CODE), "66");
    m_boxes.Clear();
    dlg.SendCommand(IDOK);
    EXPECT_TRUE(dlg.isVisible());
    // Two boxes appear, and the test fixes the text of the last one, which says that the key was
    // not converted.
    ASSERT_EQ(m_boxes.Count(), 2);
    EXPECT_EQ(m_boxes.Last().text, m_context.Text(S::MsgNotConverted));
    EXPECT_EQ(dlg.GetKeyType(), 7);
    EXPECT_EQ(KeyType(), 7);
    EXPECT_TRUE(Has(320));
    EXPECT_EQ(dlg.Bound(S::IDC_OPERATOR_CODE)->GetVar(), FindMemVarById(m_list, 16));
    dlg.SendCommand(IDCANCEL);
    EXPECT_EQ(dlg.Result(), IDCANCEL);
}

// The currency's tooltip goes from message 342 to 343 within the same dialog once OK has converted
// the key, so the text has to be chosen when it is asked for and not when the dialog is created.
TEST_F(KrEditorsTest, ToolTipsAskedForWhenShown) {
    LoadType(7);
    CKrSetupTplDlg dlg(Args(7, CVarPageDlg::ContentsPage, false));
    dlg.Create();
    EXPECT_EQ(dlg.ToolTipFor(S::IDC_RATE), (m_context.Text(344) + m_context.Text(345)).left(79));
    EXPECT_EQ(dlg.ToolTipFor(S::IDC_CURRENCY), m_context.Text(342));
    EXPECT_EQ(dlg.ToolTipFor(S::IDC_FEATURES), m_context.Text(353));
    dlg.SendCommand(IDOK); // converted: the currency is now the programming key's
    EXPECT_EQ(dlg.ToolTipFor(S::IDC_CURRENCY), m_context.Text(343));

    // Opens on the list that the OK above has converted to the programming layout.
    CKrFeaturesDlg features(m_list, m_context);
    features.Create();
    EXPECT_EQ(features.ToolTipFor(F::IDC_VENDS_CHECK), (m_context.Text(329) + m_context.Text(330)).left(79));
    EXPECT_EQ(features.ToolTipFor(F::IDC_DAY), m_context.Text(334));
}

} // namespace
