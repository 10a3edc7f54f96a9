/*
 * Tests dialogs and form views that are built from a DialogTemplate: a list of controls with ids,
 * positions in dialog units, texts and styles. SampleTemplate supplies the layout, Texts the
 * messages by number, and SampleDialog the handlers attached by control id. A test constructs the
 * dialog, calls Create when it needs OnInitDialog to have run, then acts through commands, clicks
 * and keys and reads the controls back. The rest of the tests compare the placement, the radio
 * groups, the tool tips and the painted grid lines.
 */
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/FormView.h"
#include "platform/ui/Screenshot.h"
#include "tests/ui/TextTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <map>

using namespace platform::ui;

namespace {

constexpr int IDC_NAME = 1001;
constexpr int IDC_NAME_LABEL = 1002;
constexpr int IDC_ENABLE = 1003;
// The three ids follow one another because the radio functions take a first and a last id.
// IDC_OTHER, the next number, stays outside that range.
constexpr int IDC_FIRST = 1010;
constexpr int IDC_SECOND = 1011;
constexpr int IDC_THIRD = 1012;
constexpr int IDC_OTHER = 1013;
constexpr int IDC_APPLY = 1020;
constexpr int IDC_KIND = 1021;
constexpr int IDC_GROUP = 1022;

// Each control gives its id, kind, rectangle in dialog units, template text, message number, style
// and tool-tip message. A message number of -1 or none at all leaves the template's text. The
// order counts: the run of radio buttons is cut where IDC_OTHER carries the Group style.
DialogTemplate SampleTemplate() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.dlu = QSize(200, 120);
    t.caption = "Sample";
    t.captionMsg = 10;
    t.controls = {
        {IDC_GROUP, K::GroupBox, QRect(4, 4, 192, 60), "", 15},
        {IDC_NAME_LABEL, K::Static, QRect(10, 16, 60, 8), "Name:", 11},
        {IDC_NAME, K::Edit, QRect(74, 14, 110, 12), "", -1, S::Number, 20},
        {IDC_ENABLE, K::Check, QRect(10, 32, 100, 10), "Enable", 12, S::None, 21},
        {IDC_FIRST, K::Radio, QRect(10, 46, 40, 10), "1"},
        {IDC_SECOND, K::Radio, QRect(54, 46, 40, 10), "2"},
        {IDC_THIRD, K::Radio, QRect(98, 46, 40, 10), "3"},
        {IDC_OTHER, K::Radio, QRect(142, 46, 40, 10), "x", -1, S::Group},
        {IDC_KIND, K::Combo, QRect(10, 70, 80, 60)},
        {IDC_APPLY, K::Button, QRect(10, 100, 50, 14), "Apply", 13, S::Disabled},
        {IDOK, K::Button, QRect(90, 100, 50, 14), "OK", 3, S::Default},
        {IDCANCEL, K::Button, QRect(144, 100, 50, 14), "Cancel", 4},
    };
    return t;
}

// Messages by number in Italian, while the template's own texts are English, so a test can tell
// which of the two a control shows. The dialog reads the table again when its texts are applied,
// so the table must outlive the dialog.
struct Texts : TextTable {
    Texts() {
        table = {{3, "Va bene"},  {4, "Annulla"}, {10, "Prova"},   {11, "Nome:"}, {12, "Abilita"},
                 {13, "Applica"}, {15, "Gruppo"}, {20, "Il nome"}, {21, "Attiva"}};
    }
};

// Records what its handlers did in public counters. The handlers are registered in the
// constructor, by control id, and run later when the control is used or a command is sent.
class SampleDialog : public Dialog {
public:
    SampleDialog(TextLookup texts) : Dialog(SampleTemplate(), std::move(texts)) {
        // Apply starts disabled by the template and then follows the check box.
        OnCommand(IDC_ENABLE, [this] { EnableItem(IDC_APPLY, IsDlgButtonChecked(IDC_ENABLE) == 1); });
        OnCommand(IDC_APPLY, [this] { ++applied; });
        OnNotify(IDC_NAME, Notify::Changed, [this] { ++changes; });
    }
    int applied = 0;
    int changes = 0;
    // Set when OnOK turned the request down, which tells "OK ran and refused" from "OK never ran".
    bool okRefused = false;
    int inits = 0;

protected:
    bool OnInitDialog() override {
        ++inits;
        // Setting the text may itself raise the Changed notification, so tests compare the counter
        // with an earlier value and not with 0.
        SetDlgItemText(IDC_NAME, "42");
        CheckRadioButton(IDC_FIRST, IDC_THIRD, IDC_SECOND);
        return true;
    }
    // Returning without calling the base keeps the dialog open; Dialog::OnOK is what ends it with
    // IDOK.
    void OnOK() override {
        if (GetDlgItemText(IDC_NAME).isEmpty()) {
            okRefused = true;
            return;
        }
        Dialog::OnOK();
    }
};

} // namespace

TEST(Dialog, ControlsArePlacedInDialogUnitsOfTheFontUsed) {
    Texts texts;
    SampleDialog dialog(texts.Lookup());
    // Built from the same font as the dialog, so the expected pixels hold whatever font metrics
    // the machine has.
    const DialogUnits units(DialogFont());
    EXPECT_EQ(dialog.size(), QSize(units.ToPixelsX(200), units.ToPixelsY(120)));
    EXPECT_EQ(dialog.ItemRect(IDC_NAME), units.ToPixels(QRect(74, 14, 110, 12)));
    EXPECT_EQ(dialog.ItemRect(IDOK), units.ToPixels(QRect(90, 100, 50, 14)));
    // A larger font gives a proportionally larger layout.
    QFont big = DialogFont();
    // Twice the 8 points of the dialog font. Glyph widths do not grow exactly with the size, so
    // the test asks only for more than one and a half times the width.
    big.setPointSize(16);
    Dialog large(SampleTemplate(), texts.Lookup(), big, nullptr);
    EXPECT_GT(large.width(), dialog.width() * 3 / 2);
    // By hand: x = 4 base units of 6 px -> 6 px per 4 units; y = 8 units of 13 px.
    const DialogUnits fixed(6, 13);
    // 10 * 6 / 4 = 15, 16 * 13 / 8 = 26, 60 * 6 / 4 = 90 and 8 * 13 / 8 = 13.
    EXPECT_EQ(fixed.ToPixels(QRect(10, 16, 60, 8)), QRect(15, 26, 90, 13));
}

TEST(Dialog, PixelsOfTheDefaultUnitsScaleUpWithTheFontButNeverDown) {
    struct Case {
        int baseX, baseY, pixelsX, pixelsY, wantX, wantY;
    };
    const Case cases[] = {
        {6, 13, 260, 16, 260, 16}, // the default units: unchanged
        {5, 10, 260, 16, 260, 16}, // a smaller font keeps the default size
        {9, 26, 100, 16, 150, 32}, // half as wide again, twice as high
        {7, 14, 160, 32, 187, 34}, // 186.67 and 34.46 rounded
    };
    for (const Case& c : cases) {
        const DialogUnits units(c.baseX, c.baseY);
        // The factor is the font's base width over 6, and for the height its base height over 13,
        // but never below 1. A base width of 5 would turn 260 into 217; the expected result stays
        // 260.
        EXPECT_EQ(units.ScaleX(c.pixelsX), c.wantX) << c.baseX << "x" << c.baseY;
        EXPECT_EQ(units.ScaleY(c.pixelsY), c.wantY) << c.baseX << "x" << c.baseY;
    }
}

TEST(Dialog, TextsComeFromTheLookupAndFollowALanguageChange) {
    Texts texts;
    SampleDialog dialog(texts.Lookup());
    EXPECT_EQ(dialog.windowTitle(), "Prova");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_NAME_LABEL), "Nome:");
    EXPECT_EQ(dialog.GetDlgItemText(IDOK), "Va bene");
    EXPECT_EQ(dialog.Item<QGroupBox>(IDC_GROUP)->title(), "Gruppo");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_FIRST), "1"); // template text, no message

    // Changing the table alone does not touch the controls; they follow at ApplyAllTexts.
    texts.table[11] = "Name:";
    texts.table[10] = "Sample";
    // Message 4 still reads "Annulla" at this point. That the button ends up with "Cancel" shows
    // that the control keeps the number and looks the text up again.
    dialog.SetDlgItemMsg(IDC_APPLY, 4);
    texts.table[4] = "Cancel";
    dialog.ApplyAllTexts();
    EXPECT_EQ(dialog.GetDlgItemText(IDC_NAME_LABEL), "Name:");
    EXPECT_EQ(dialog.windowTitle(), "Sample");
    EXPECT_EQ(dialog.GetDlgItemText(IDC_APPLY), "Cancel");
}

TEST(Dialog, HandlersRunByIdAndStandardButtonsEndTheDialog) {
    Texts texts;
    SampleDialog dialog(texts.Lookup());
    // Create runs OnInitDialog, which fills the edit with "42" and checks the second radio button.
    dialog.Create();
    EXPECT_EQ(dialog.inits, 1);
    EXPECT_EQ(dialog.GetDlgItemText(IDC_NAME), "42");
    EXPECT_FALSE(dialog.IsItemEnabled(IDC_APPLY));

    dialog.Item<QCheckBox>(IDC_ENABLE)->click();
    EXPECT_TRUE(dialog.IsItemEnabled(IDC_APPLY));
    // Runs the handler by id without a click on the button.
    dialog.SendCommand(IDC_APPLY);
    EXPECT_EQ(dialog.applied, 1);

    const int before = dialog.changes;
    // The typed characters go after "42": the 7 is taken and the x is refused by the Number style,
    // which gives "427" and a single change.
    QTest::keyClicks(dialog.Item<QLineEdit>(IDC_NAME), "7x"); // digits only
    EXPECT_EQ(dialog.GetDlgItemText(IDC_NAME), "427");
    EXPECT_EQ(dialog.changes, before + 1);

    // An empty name makes OnOK refuse, so the dialog has to stay visible; with a name it ends.
    dialog.SetDlgItemText(IDC_NAME, "");
    dialog.SendCommand(IDOK);
    EXPECT_TRUE(dialog.okRefused);
    EXPECT_TRUE(dialog.isVisible());
    dialog.SetDlgItemText(IDC_NAME, "1");
    dialog.SendCommand(IDOK);
    EXPECT_EQ(dialog.Result(), IDOK);
    EXPECT_FALSE(dialog.isVisible());

    SampleDialog second(texts.Lookup());
    second.Create();
    QTest::keyClick(&second, Qt::Key_Escape);
    EXPECT_EQ(second.Result(), IDCANCEL);

    // Enter in an edit runs the default button's command, hidden or not.
    SampleDialog third(texts.Lookup());
    third.Create();
    third.ShowItem(IDOK, false);
    // The empty name again makes OK refuse, so the dialog stays open for the second half, where
    // Enter has to reach another default button.
    third.SetDlgItemText(IDC_NAME, "");
    QTest::keyClick(third.Item<QLineEdit>(IDC_NAME), Qt::Key_Return);
    EXPECT_TRUE(third.okRefused);
    EXPECT_TRUE(third.isVisible());
    third.SetDefaultId(IDC_APPLY);
    // The template disables Apply, so it is enabled before Enter is expected to run its command.
    third.EnableItem(IDC_APPLY, true);
    QTest::keyClick(third.Item<QLineEdit>(IDC_NAME), Qt::Key_Return);
    EXPECT_EQ(third.applied, 1);
    EXPECT_TRUE(third.isVisible());
}

TEST(Dialog, RadioGroupsAreExclusiveWithinTheirRunOnly) {
    Texts texts;
    SampleDialog dialog(texts.Lookup());
    dialog.Create();
    EXPECT_EQ(dialog.GetCheckedRadioButton(IDC_FIRST, IDC_THIRD), IDC_SECOND);

    // Checking the button that starts its own group must not clear the choice in the first group,
    // nor the other way round below.
    dialog.Item<QAbstractButton>(IDC_OTHER)->click(); // a group of its own
    EXPECT_EQ(dialog.GetCheckedRadioButton(IDC_FIRST, IDC_THIRD), IDC_SECOND);
    dialog.Item<QAbstractButton>(IDC_THIRD)->click();
    EXPECT_EQ(dialog.GetCheckedRadioButton(IDC_FIRST, IDC_THIRD), IDC_THIRD);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_OTHER), 1);

    // An id of 0 matches none of the three and clears them all; reading the group then returns 0
    // for no choice.
    dialog.CheckRadioButton(IDC_FIRST, IDC_THIRD, 0);
    EXPECT_EQ(dialog.GetCheckedRadioButton(IDC_FIRST, IDC_THIRD), 0);
}

// A group runs from one control whose style starts a group to the next: a label and a field
// between two choices leave them one group; a control of another kind that starts a group ends it.
TEST(Dialog, ARadioGroupRunsOverOtherControlsUntilTheNextGroupStarts) {
    using K = ControlKind;
    namespace S = ControlStyle;
    constexpr int kTyped = 1100, kField = 1101, kFromFile = 1102, kCheck = 1103, kApart = 1104;
    DialogTemplate t;
    t.dlu = QSize(120, 80);
    // Read in order, these form three groups: typed, field and file; check; apart. The last radio
    // has no Group style of its own, but the check box before it has already ended the first
    // group.
    t.controls = {
        {kTyped, K::Radio, QRect(4, 4, 50, 10), "typed", -1, S::Group},
        {kField, K::Edit, QRect(60, 4, 40, 12), "", -1, S::Number},
        {kFromFile, K::Radio, QRect(4, 20, 50, 10), "file"},
        {kCheck, K::Check, QRect(4, 36, 50, 10), "check", -1, S::Group},
        {kApart, K::Radio, QRect(4, 52, 50, 10), "apart"},
    };
    Texts texts;
    Dialog dialog(t, texts.Lookup());
    dialog.Create();
    dialog.Item<QAbstractButton>(kTyped)->click();
    // The edit between the two choices does not split them, so this clears "typed".
    dialog.Item<QAbstractButton>(kFromFile)->click();
    EXPECT_EQ(dialog.IsDlgButtonChecked(kTyped), 0);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kFromFile), 1);
    dialog.Item<QAbstractButton>(kApart)->click(); // a group of its own
    EXPECT_EQ(dialog.IsDlgButtonChecked(kFromFile), 1);
    // Clears "file", which is in the same group, and leaves "apart" as it was.
    dialog.Item<QAbstractButton>(kTyped)->click();
    EXPECT_EQ(dialog.IsDlgButtonChecked(kFromFile), 0);
    EXPECT_EQ(dialog.IsDlgButtonChecked(kApart), 1);
}

TEST(Dialog, ToolTipsByControlIdFollowTheSwitch) {
    Texts texts;
    SampleDialog dialog(texts.Lookup());
    EXPECT_EQ(dialog.ToolTipFor(IDC_NAME), "Il nome");
    EXPECT_EQ(dialog.ToolTipFor(IDC_ENABLE), "Attiva");
    EXPECT_EQ(dialog.ToolTipFor(IDC_APPLY), "");
    // The function is asked by control id. The empty string it returns for other ids leaves them
    // the tip of the template, as the name edit shows below.
    dialog.SetToolTipLookup([](int id) { return id == IDC_APPLY ? QString("Dynamic") : QString(); });
    EXPECT_EQ(dialog.ToolTipFor(IDC_APPLY), "Dynamic");
    EXPECT_EQ(dialog.ToolTipFor(IDC_NAME), "Il nome");

    // Off: the tool-tip event is swallowed without a tip; on: the tip shows.
    dialog.Create();
    QWidget* edit = dialog.GetDlgItem(IDC_NAME);
    // The event carries the position both in the edit and on the screen. The same one is sent
    // twice, with only the switch changed in between.
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
    EXPECT_FALSE(dialog.ToolTipsEnabled());
    QApplication::sendEvent(edit, &event);
    EXPECT_FALSE(QToolTip::isVisible());
    dialog.EnableToolTips(true);
    QApplication::sendEvent(edit, &event);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Il nome");
    // Qt has one tool tip for the whole application, so it is hidden to keep it out of later
    // tests.
    QToolTip::hideText();
}

TEST(Dialog, FormViewsAndScreenshots) {
    Texts texts;
    // Counts its calls and lays out one control by hand, to show that a form view passes its size
    // on.
    class Pane : public FormView {
    public:
        Pane(TextLookup texts) : FormView(SampleTemplate(), std::move(texts)) {}
        int sizes = 0;
        int inits = 0;

    protected:
        void OnInitialUpdate() override { ++inits; }
        // The control is moved only if it exists. Its new rectangle is in pixels, 10 px clear of
        // each side: a width of 500 gives 480.
        void OnSize(int w, int) override {
            ++sizes;
            if (GetDlgItem(IDC_KIND))
                MoveItem(IDC_KIND, QRect(10, 200, w - 20, 24));
        }
    } pane(texts.Lookup());
    pane.InitialUpdate();
    // The second call must not run OnInitialUpdate again.
    pane.InitialUpdate();
    EXPECT_EQ(pane.inits, 1);
    EXPECT_EQ(pane.sizeHint(), DialogUnits(DialogFont()).ToPixels(QSize(200, 120)));
    pane.resize(500, 300);
    pane.show();
    QApplication::processEvents();
    EXPECT_EQ(pane.ItemRect(IDC_KIND).width(), 480);

    const QString folder = ScreenshotFolder(SUITE_BIN_DIR);
    const QString path = SaveScreenshot(&pane, folder, "ui-form-view");
    ASSERT_FALSE(path.isEmpty());
    const QImage image(path);
    // On a scaled display the picture has more pixels than the widget has units, hence the ratio.
    EXPECT_EQ(image.size(), QSize(500, 300) * pane.devicePixelRatio());
}

// A list view with the grid-lines style draws a line at the right and the bottom of each cell;
// without the style its cells are plain.
TEST(Dialog, ListViewsDrawGridLinesOnlyWithTheirStyle) {
    using K = ControlKind;
    constexpr int IDC_PLAIN = 1030, IDC_GRID = 1031;
    DialogTemplate t;
    t.dlu = QSize(200, 120);
    // Two equal lists, of which only the second has the style, so a difference in the pixels can
    // come only from it.
    t.controls = {
        {IDC_PLAIN, K::ListView, QRect(4, 4, 192, 50)},
        {IDC_GRID, K::ListView, QRect(4, 60, 192, 50), "", -1, ControlStyle::GridLines},
    };
    Texts texts;
    Dialog dialog(t, texts.Lookup());
    dialog.show();
    for (const auto& [id, gridded] : {std::pair{IDC_PLAIN, false}, std::pair{IDC_GRID, true}}) {
        SCOPED_TRACE(id);
        auto* list = dialog.Item<QTreeWidget>(id);
        // Two columns of 60 px put the cells at x 0 to 59 and 60 to 119. The points checked below
        // are the last pixel of the first cell and the middle of each cell's bottom edge.
        list->setColumnCount(2);
        list->header()->resizeSection(0, 60);
        list->header()->resizeSection(1, 60);
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{"a", "b"}));
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{"c", "d"}));
        QApplication::processEvents();
        // Scaled back to the viewport's size, so that the positions hold on displays with another
        // pixel ratio.
        const QImage image = list->viewport()->grab().toImage().scaled(list->viewport()->size());
        // The second row, which is not the current one.
        const QRect row = list->visualItemRect(list->topLevelItem(1));
        const QRgb base = list->palette().color(QPalette::Base).rgb();
        const QRgb line = list->palette().color(QPalette::Midlight).rgb();
        // If the palette gave both the same colour, the pixels could not tell a line from the
        // background.
        ASSERT_NE(base, line);
        // The first cell's right edge, and the row's bottom edge under both cells.
        for (const QPoint at :
             {QPoint(59, row.center().y()), QPoint(30, row.bottom()), QPoint(90, row.bottom())})
            EXPECT_EQ(image.pixel(at), gridded ? line : base) << at.x() << "," << at.y();
    }
}
