// Controls bound to variable elements, driven with real key and mouse events on a small dialog.
#include "EditorsTestSupport.h"
#include "kestrix/editors/CVarCheck.h"
#include "kestrix/editors/CVarCombo.h"
#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/CVarRadio.h"
#include "kestrix/editors/VarBinding.h"
#include "platform/ui/Dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <limits>

using namespace kestrix;
using namespace kestrix::editors;
using namespace platform::ui;

namespace {

// Builds a numeric variable with element 0 set. Passing loaded = 0 gives the value the check box
// test expects to see marked, and count stays 1 in these tests, so index 1 names an element that
// does not exist.
CVar Numeric(int32_t min, int32_t max, int32_t value, uint8_t loaded = 1, int16_t count = 1) {
    CVar var(100, "NUMBER", true, 'N', loaded, "0", min, max, count, -1, false, false, 0);
    var.SetValue(value, 0);
    return var;
}

// maxLength goes where Numeric puts the maximum, and it counts the terminator: with 9, a text of 8
// characters still fits.
CVar Text(int32_t maxLength, const char* text) {
    CVar var(101, "TEXT", true, 'T', 1, "", 0, maxLength, 1, -1, false, false, 0);
    var.SetString(text, 0, false);
    return var;
}

class BoundControlsTest : public editorstest::EditorsTest {
protected:
    // The radio buttons take consecutive ids from 1100 to 1102. The radio test needs 1103 to stay
    // free, as its run of four must fail there.
    enum : int { Label = 1000, Value = 1001, Check = 1010, Combo = 1020, Radio = 1100 };

    // The context belongs to the base class, so it exists before the dialog is built from it.
    // Template is static because it runs while this object is still under construction.
    BoundControlsTest() : m_dlg(Template(), m_context.Lookup()) { m_dlg.Create(); }

    static DialogTemplate Template() {
        using K = ControlKind;
        DialogTemplate t;
        t.id = 900;
        t.dlu = QSize(200, 120);
        // Tristate lets the check box hold the value 2, and Group on the first radio button starts
        // the run that the other two continue.
        t.controls = {
            {Label, K::Static, QRect(5, 5, 60, 10), "Value"},
            {Value, K::Edit, QRect(70, 5, 80, 12)},
            {Check, K::Check, QRect(5, 25, 80, 10), "", -1, ControlStyle::Tristate},
            {Combo, K::Combo, QRect(5, 40, 80, 60)},
            {Radio, K::Radio, QRect(5, 60, 50, 10), "one", -1, ControlStyle::Group},
            {Radio + 1, K::Radio, QRect(5, 72, 50, 10), "two"},
            {Radio + 2, K::Radio, QRect(5, 84, 50, 10), "three"},
        };
        return t;
    }

    QLineEdit* Edit() { return m_dlg.Item<QLineEdit>(Value); }

    // Binds the edit and shows the element.
    void BindEdit(CVarEdit& edit, CVar* var, int decimals) {
        // The order matters: Attach ties the edit to the control and context, Init names the
        // element, label and decimals, and Load then has something to show.
        edit.Attach(m_dlg, Value, &m_context);
        edit.Init(m_dlg, var, 0, Label, decimals);
        edit.Load();
    }

    void TypeAtEnd(const QString& keys) {
        // Moves the caret without selecting, so the keys add to the text instead of replacing it.
        Edit()->end(false);
        QTest::keyClicks(Edit(), keys);
    }

    Dialog m_dlg;
};

// The variable holds a plain integer and the decimals exist just in the text: 1234 with 2 decimals
// reads 12.34. The table includes both ends of int32_t and -5, whose sign must survive a whole
// part of zero.
TEST_F(BoundControlsTest, EditShowsImpliedDecimalsAndStoresTheSameIntegerBack) {
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    struct Case {
        int32_t value;
        int decimals;
        const char* shown;
    } cases[] = {
        {1234, 2, "12.34"},
        {0, 2, "0.00"},
        {123456789, 2, "1234567.89"},
        {-5, 2, "-0.05"},
        {7, 0, "7"},
        {Max, 9, "2.147483647"},
        {Min, 2, "-21474836.48"},
        {1000000000, 9, "1.000000000"},
    };
    for (const Case& c : cases) {
        CVar var = Numeric(Min, Max, c.value);
        CVarEdit edit;
        BindEdit(edit, &var, c.decimals);
        EXPECT_EQ(Edit()->text(), c.shown) << c.value;
        // Overwrites the element so that the check after Store can pass only if Store wrote the
        // number back from the text.
        var.SetValue(42, 0);
        EXPECT_EQ(edit.Store(), 0);
        EXPECT_EQ(var.GetValue(0), c.value) << c.shown;
    }
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(BoundControlsTest, DigitsTypedIntoAFixedPointEditShiftInFromTheRight) {
    CVar var = Numeric(0, 1000000, 1234);
    CVarEdit edit;
    BindEdit(edit, &var, 2);
    // The point stays two places from the right while the digits move: 1234 followed by 5 becomes
    // 12345, shown as 123.45. Backspace drops the last digit again.
    TypeAtEnd("5");
    EXPECT_EQ(Edit()->text(), "123.45");
    EXPECT_EQ(Edit()->cursorPosition(), 6);
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    EXPECT_EQ(Edit()->text(), "12.34");
    // The caret keeps its distance from the end: a digit typed before the point.
    Edit()->setCursorPosition(2);
    // The caret stands after 12, three characters from the end. The 9 makes the digits 12934, and
    // the caret lands at 3, again three from the end of 129.34.
    QTest::keyClicks(Edit(), "9");
    EXPECT_EQ(Edit()->text(), "129.34");
    EXPECT_EQ(Edit()->cursorPosition(), 3);
    EXPECT_EQ(edit.Store(), 0);
    EXPECT_EQ(var.GetValue(0), 12934);

    // Changing the decimals keeps the digits 12934 and moves only the point.
    edit.SetDecimals(3);
    EXPECT_EQ(Edit()->text(), "12.934");
    edit.SetDecimals(0);
    EXPECT_EQ(Edit()->text(), "12934");
    EXPECT_EQ(m_boxes.Count(), 0);
}

TEST_F(BoundControlsTest, OutOfRangeNumbersAreReportedWithTheRangeButNotWhileBelowTheMinimum) {
    // The limits are stored integers too, so 100 and 500 appear in the message as 1.00 and 5.00.
    CVar var = Numeric(100, 500, 200);
    CVarEdit edit;
    BindEdit(edit, &var, 2);
    EXPECT_EQ(Edit()->text(), "2.00");

    Edit()->selectAll();
    QTest::keyClicks(Edit(), "0.99");
    EXPECT_EQ(Edit()->text(), "0.99");
    EXPECT_EQ(m_boxes.Count(), 0); // 99 is below the minimum: the user may still be typing
    // Validate, unlike typing, does report a number below the minimum. It also selects the text,
    // so the next key replaces it.
    EXPECT_EQ(edit.Validate(), 1);
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "The value must lie between 1.00 and 5.00");
    EXPECT_EQ(Edit()->selectedText(), "0.99");

    Edit()->selectAll();
    QTest::keyClicks(Edit(), "501");
    EXPECT_EQ(Edit()->text(), "5.01");
    ASSERT_EQ(m_boxes.Count(), 2); // above the maximum: at once
    EXPECT_EQ(m_boxes.Last().text, "The value must lie between 1.00 and 5.00");
    EXPECT_EQ(var.GetValue(0), 200); // nothing stored by checking

    // Dropping the 1 leaves 50, below the minimum and so without a new box. The added 0 makes 500,
    // which passes because the maximum itself is allowed.
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    EXPECT_EQ(Edit()->text(), "0.50");
    TypeAtEnd("0");
    EXPECT_EQ(Edit()->text(), "5.00");
    EXPECT_EQ(edit.Validate(), 0);
    EXPECT_EQ(m_boxes.Count(), 2);
}

TEST_F(BoundControlsTest, TextsAreLimitedToTheirStorageLessTheTerminator) {
    CVar var = Text(9, "abc");
    CVarEdit edit;
    BindEdit(edit, &var, 0);
    EXPECT_EQ(Edit()->text(), "abc");
    Edit()->selectAll();
    QTest::keyClicks(Edit(), "abcdefgh");
    EXPECT_EQ(edit.Validate(), 0);
    EXPECT_EQ(m_boxes.Count(), 0);
    EXPECT_EQ(edit.Store(), 0);
    EXPECT_EQ(var.GetString(0, false), "abcdefgh");

    // The ninth character brings the box on typing, before Validate is called. The variable keeps
    // the eight characters stored earlier.
    TypeAtEnd("i");
    ASSERT_EQ(m_boxes.Count(), 1);
    EXPECT_EQ(m_boxes.Last().text, "The text can hold at most 8 characters");
    EXPECT_EQ(edit.Validate(), 1);
    EXPECT_EQ(var.GetString(0, false), "abcdefgh");
}

TEST_F(BoundControlsTest, AMissingVariableOrElementKeepsControlAndLabelDisabled) {
    CVar single = Numeric(0, 10, 5);
    // Covers both ways to have no element: no variable at all, and an index past the end. The cast
    // gives both list entries one type, without which the braced list would not compile.
    for (CVar* var : {static_cast<CVar*>(nullptr), &single}) {
        CVarEdit edit;
        edit.Attach(m_dlg, Value, &m_context);
        edit.Init(m_dlg, var, var ? 1 : 0, Label, 0); // element 1 of a one-element variable
        Edit()->setText("3");
        EXPECT_EQ(edit.Load(), 1);
        EXPECT_EQ(Edit()->text(), "");
        edit.Enable(true);
        EXPECT_FALSE(m_dlg.IsItemEnabled(Value));
        EXPECT_FALSE(m_dlg.IsItemEnabled(Label));
        QTest::keyClicks(Edit(), "99");
        // With no element there is nothing to find fault with, so Validate returns 0, while Store
        // returns 1 because it stored nothing.
        EXPECT_EQ(edit.Validate(), 0);
        EXPECT_EQ(edit.Store(), 1);

        CVarCheck check;
        check.Attach(m_dlg, Check, &m_context);
        check.Init(m_dlg, var, var ? 1 : 0, 0);
        check.Enable(true);
        EXPECT_FALSE(m_dlg.IsItemEnabled(Check));
        EXPECT_EQ(check.Load(), 1);
        EXPECT_EQ(check.Store(), 1);
    }
    EXPECT_EQ(single.GetValue(0), 5);
    EXPECT_EQ(m_boxes.Count(), 0);

    // The same variable with a valid index shows the contrast: now Enable takes effect, and the
    // label follows the edit both ways.
    CVarEdit edit;
    BindEdit(edit, &single, 0);
    edit.Enable(true);
    EXPECT_TRUE(m_dlg.IsItemEnabled(Value));
    EXPECT_TRUE(m_dlg.IsItemEnabled(Label));
    edit.Enable(false);
    EXPECT_FALSE(m_dlg.IsItemEnabled(Label));
}

TEST_F(BoundControlsTest, CheckBoxesStoreTheirThreeStatesAndMarkValuesNotLoaded) {
    CVar loaded = Numeric(0, 2, 2);
    CVarCheck check;
    check.Attach(m_dlg, Check, &m_context);
    check.Init(m_dlg, &loaded, 0, 0);
    EXPECT_EQ(m_dlg.GetDlgItemText(Check), "");
    check.Load();
    EXPECT_EQ(m_dlg.IsDlgButtonChecked(Check), 2);
    QTest::mouseClick(m_dlg.Item<QCheckBox>(Check), Qt::LeftButton);
    EXPECT_EQ(check.Store(), 0);
    // The expected value is read from the dialog, so the check does not depend on which state
    // follows 2 on a click.
    EXPECT_EQ(loaded.GetValue(0), m_dlg.IsDlgButtonChecked(Check));

    CVar notLoaded = Numeric(0, 2, 1, 0);
    // Init alone sets the mark, without a Load. The loaded variable above left the caption empty.
    check.Init(m_dlg, &notLoaded, 0, 0);
    EXPECT_EQ(m_dlg.GetDlgItemText(Check), "*");
}

TEST_F(BoundControlsTest, RadioRunsCheckTheButtonOfTheValueAndStoreTheClickedOne) {
    CVar var = Numeric(0, 10, 3);
    CVarRadio radio;
    // The last argument is the value of the first button, so the run covers 1 to 3: value 3 checks
    // the third button, and a click on the first stores 1.
    ASSERT_EQ(radio.Init(m_dlg, &var, 0, Radio, 3, Label, 1), 0);
    radio.Load();
    EXPECT_EQ(radio.GetCheckedId(), Radio + 2);
    EXPECT_EQ(m_dlg.IsDlgButtonChecked(Radio), 0);

    // No button stands for 7, so none is checked, and Store returns 1 and leaves the 7 in place
    // rather than replacing it.
    var.SetValue(7, 0);
    radio.Load();
    EXPECT_EQ(radio.GetCheckedId(), 0);
    EXPECT_EQ(radio.Store(), 1);
    EXPECT_EQ(var.GetValue(0), 7);

    QTest::mouseClick(m_dlg.Item<QRadioButton>(Radio), Qt::LeftButton);
    EXPECT_EQ(radio.Store(), 0);
    EXPECT_EQ(var.GetValue(0), 1);

    CVarRadio tooLong;
    // One missing button fails the whole run, and Enable then leaves even the existing first
    // button disabled.
    EXPECT_EQ(tooLong.Init(m_dlg, &var, 0, Radio, 4, 0, 1), 1); // 1103 does not exist
    tooLong.Enable(true);
    EXPECT_FALSE(m_dlg.IsItemEnabled(Radio));
}

TEST_F(BoundControlsTest, CombosSelectByIndexItemDataOrTextAndStoreNothingWithoutSelection) {
    QComboBox* box = m_dlg.Item<QComboBox>(Combo);
    box->addItem("Alpha", 10);
    box->addItem("Beta", 20);
    box->addItem("Gamma", 30);
    struct Case {
        BindKind kind;
        int32_t value;
        int selected;      // after Load
        int32_t afterDown; // stored after one Down key
    } cases[] = {
        {BindKind::ComboIndex, 1, 0, 2},
        {BindKind::ComboIndex, 9, -1, 1}, // outside the list: nothing selected; Down picks the first
        {BindKind::ComboData, 20, 1, 30},
        {BindKind::ComboData, 99, 1, 30}, // no match keeps the selection
    };
    for (const Case& c : cases) {
        CVar var = Numeric(0, 100, c.value);
        CVarCombo combo;
        combo.Attach(m_dlg, Combo, &m_context);
        // The 1 is the value of the first entry when selecting by index: value 1 selects entry 0,
        // and Down moves to entry 1, stored as 2. The last argument switches to item data, where
        // 20 finds entry 1 and Down stores 30.
        combo.Init(m_dlg, &var, 0, false, 0, 1, c.kind == BindKind::ComboData);
        // The item data cases start on entry 1, which is where the unmatched 99 must leave the
        // selection. The index cases start with nothing selected.
        box->setCurrentIndex(1);
        if (c.kind == BindKind::ComboIndex)
            box->setCurrentIndex(-1);
        combo.Load();
        EXPECT_EQ(box->currentIndex(), c.selected) << c.value;
        if (c.selected < 0) {
            EXPECT_EQ(combo.Store(), 1);
        }
        QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(combo.Store(), 0);
        EXPECT_EQ(var.GetValue(0), c.afterDown) << c.value;
    }

    CVar text = Text(20, "gamma");
    CVarCombo byText;
    byText.Attach(m_dlg, Combo, &m_context);
    byText.Init(m_dlg, &text, 0, true, 0, 0, false);
    byText.Load();
    EXPECT_EQ(box->currentIndex(), 2); // letter case ignored
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(byText.Store(), 0);
    // Store takes the text as the list spells it.
    EXPECT_EQ(text.GetString(0, false), "Beta");
}

} // namespace

namespace {

TEST_F(BoundControlsTest, AValueShownAsNotValidIsNeitherCheckedNorStoredUntilTypedOver) {
    CVar var = Numeric(100, 500, 250);
    CVarEdit edit;
    BindEdit(edit, &var, 2);
    edit.ShowNotValid();
    EXPECT_EQ(Edit()->text(), "n/v");
    EXPECT_EQ(edit.Validate(), 0);
    EXPECT_EQ(edit.Store(), 1);
    EXPECT_EQ(var.GetValue(0), 250);

    // The first digit replaces the n/v text and starts a new number: 3 reads 0.03, below the
    // minimum but not reported while typing. Adding 45 gives 345, which is in range and can be
    // stored.
    TypeAtEnd("3");
    EXPECT_FALSE(edit.IsShowingNotValid());
    EXPECT_EQ(Edit()->text(), "0.03");
    TypeAtEnd("45");
    EXPECT_EQ(edit.Validate(), 0);
    EXPECT_EQ(edit.Store(), 0);
    EXPECT_EQ(var.GetValue(0), 345);
    EXPECT_EQ(m_boxes.Count(), 0);
}

} // namespace
