#include "platform/ui/Dialog.h"
#include "tests/ui/TextTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::ui;

namespace {

enum : int {
    IDC_VALUE_LABEL = 1101,
    IDC_VALUE,
    IDC_KEY_LABEL,
    IDC_KEY,
    IDC_KEY2,
    IDC_NOTE_LABEL,
    IDC_NOTE,
    IDC_OPTIONS,
    IDC_LIMIT,
    IDC_CHECK,
    IDC_APPLY_LABEL,
    IDC_APPLY,
    IDC_LAST_LABEL,
};
constexpr int kValueMsg = 31;

DialogTemplate MnemonicTemplate() {
    using K = ControlKind;
    DialogTemplate t;
    t.dlu = QSize(220, 150);
    t.caption = "Mnemonics";
    t.controls = {
        {IDC_VALUE_LABEL, K::Static, QRect(6, 6, 80, 8), "", kValueMsg},
        {IDC_VALUE, K::Edit, QRect(90, 4, 60, 12)},
        {IDC_KEY_LABEL, K::Static, QRect(6, 22, 80, 8), "Chiave &accesso 1:"},
        {IDC_KEY, K::Edit, QRect(90, 20, 60, 12)},
        {IDC_KEY2, K::Edit, QRect(154, 20, 60, 12)},
        {IDC_NOTE_LABEL, K::Static, QRect(6, 38, 80, 8), "A && B"},
        {IDC_NOTE, K::Edit, QRect(90, 36, 60, 12)},
        {IDC_OPTIONS, K::GroupBox, QRect(4, 54, 212, 40), "&Options"},
        {IDC_LIMIT, K::Edit, QRect(10, 66, 60, 12)},
        {IDC_CHECK, K::Check, QRect(10, 80, 100, 10), "&Check && go"},
        {IDC_APPLY_LABEL, K::Static, QRect(6, 100, 80, 8), "A&pply to all:"},
        {IDC_APPLY, K::Button, QRect(90, 98, 50, 14), "Apply"},
        {IDC_LAST_LABEL, K::Static, QRect(6, 130, 80, 8), "&Zeta"},
    };
    return t;
}

// Mnemonic underlines off, so that a label's pixels tell only which characters it shows.
class NoUnderlineStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_UnderlineShortcut)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

// Whether the label draws exactly as a plain label with the text, at the same place and in the
// same font, draws.
::testing::AssertionResult Shows(QLabel* label, const QString& text, QStyle* style) {
    QLabel plain(text, label->parentWidget());
    plain.setTextFormat(Qt::PlainText);
    plain.setAlignment(label->alignment());
    plain.setWordWrap(label->wordWrap());
    plain.setFont(label->font());
    plain.setGeometry(label->geometry());
    plain.setStyle(style);
    label->setStyle(style);
    if (label->grab().toImage() == plain.grab().toImage())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\"" << label->text().toStdString() << "\" does not show as \"" << text.toStdString() << "\"";
}

class MnemonicTest : public ::testing::Test {
protected:
    void SetUp() override {
        texts.table = {{kValueMsg, "&Value:"}};
        dialog = std::make_unique<Dialog>(MnemonicTemplate(), texts.Lookup());
        dialog->Create();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        dialog->GetDlgItem(IDC_VALUE)->setFocus();
    }

    // Presses Alt+key and tells the id of the control that has the focus then.
    int AltKey(Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : dialog.get(), key, Qt::AltModifier);
        for (int id : dialog->ControlIds())
            if (dialog->GetDlgItem(id) == QApplication::focusWidget())
                return id;
        return 0;
    }

    QLabel* Label(int id) { return dialog->Item<QLabel>(id); }

    NoUnderlineStyle style;
    TextTable texts;
    std::unique_ptr<Dialog> dialog;
};

} // namespace

TEST_F(MnemonicTest, StaticsShowTheirCaptionWithoutPrefixCharacters) {
    struct Case {
        int id;
        QString caption; // what GetDlgItemText gives back
        QString shown;
    };
    const Case cases[] = {
        {IDC_VALUE_LABEL, "&Value:", "Value:"}, {IDC_KEY_LABEL, "Chiave &accesso 1:", "Chiave accesso 1:"},
        {IDC_NOTE_LABEL, "A && B", "A & B"},    {IDC_APPLY_LABEL, "A&pply to all:", "Apply to all:"},
        {IDC_LAST_LABEL, "&Zeta", "Zeta"}, // nothing after it to lead to
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(dialog->GetDlgItemText(c.id), c.caption);
        EXPECT_TRUE(Shows(Label(c.id), c.shown, &style));
        EXPECT_FALSE(Shows(Label(c.id), c.caption, &style)); // the comparison sees a stray "&"
    }
    EXPECT_EQ(Label(IDC_VALUE_LABEL)->buddy(), dialog->GetDlgItem(IDC_VALUE));
    EXPECT_EQ(Label(IDC_KEY_LABEL)->buddy(), dialog->GetDlgItem(IDC_KEY));

    // Captions set after creation, by text, by message number and after a language change.
    dialog->SetDlgItemText(IDC_NOTE_LABEL, "&Note:");
    dialog->SetDlgItemText(IDC_LAST_LABEL, "Z&&Z");
    texts.table[kValueMsg] = "&Wert && Zahl:";
    dialog->ApplyTexts();
    dialog->SetDlgItemMsg(IDC_KEY_LABEL, kValueMsg);
    EXPECT_TRUE(Shows(Label(IDC_NOTE_LABEL), "Note:", &style));
    EXPECT_TRUE(Shows(Label(IDC_LAST_LABEL), "Z&Z", &style));
    EXPECT_TRUE(Shows(Label(IDC_VALUE_LABEL), "Wert & Zahl:", &style));
    EXPECT_TRUE(Shows(Label(IDC_KEY_LABEL), "Wert & Zahl:", &style));
    EXPECT_EQ(dialog->GetDlgItemText(IDC_VALUE_LABEL), "&Wert && Zahl:");
    EXPECT_EQ(dialog->GetDlgItemText(IDC_NOTE_LABEL), "&Note:");
}

TEST_F(MnemonicTest, AltLetterOfAStaticOrGroupBoxFocusesTheNextControl) {
    struct Case {
        Qt::Key key;
        int focused;
    };
    const Case cases[] = {
        {Qt::Key_A, IDC_KEY},   // "Chiave &accesso 1:"
        {Qt::Key_V, IDC_VALUE}, // "&Value:"
        {Qt::Key_O, IDC_LIMIT}, // group box "&Options"
        {Qt::Key_P, IDC_APPLY}, // focus only: the button is not clicked
        {Qt::Key_Z, IDC_APPLY}, // "&Zeta" has nothing after it: the focus stays
    };
    int clicks = 0;
    dialog->OnCommand(IDC_APPLY, [&clicks] { ++clicks; });
    for (const Case& c : cases)
        EXPECT_EQ(AltKey(c.key), c.focused) << QKeySequence(c.key).toString().toStdString();
    EXPECT_EQ(clicks, 0);

    // A disabled or hidden control is passed over for the next one.
    dialog->EnableItem(IDC_KEY, false);
    EXPECT_EQ(AltKey(Qt::Key_A), IDC_KEY2);
    dialog->EnableItem(IDC_KEY, true);
    dialog->ShowItem(IDC_LIMIT, false);
    EXPECT_EQ(AltKey(Qt::Key_O), IDC_CHECK);
    EXPECT_EQ(dialog->IsDlgButtonChecked(IDC_CHECK), 0);

    // A caption set later leads the same way; "&&" is no mnemonic.
    dialog->SetDlgItemText(IDC_NOTE_LABEL, "&Note && more:");
    EXPECT_EQ(AltKey(Qt::Key_N), IDC_NOTE);
    texts.table[kValueMsg] = "&Wert:";
    dialog->ApplyTexts();
    EXPECT_EQ(AltKey(Qt::Key_W), IDC_VALUE);
    dialog->GetDlgItem(IDC_NOTE)->setFocus();
    EXPECT_EQ(AltKey(Qt::Key_V), IDC_NOTE); // the old key is gone
}

TEST_F(MnemonicTest, ButtonsKeepTheirCaptionAndTheirOwnMnemonic) {
    auto* check = dialog->Item<QCheckBox>(IDC_CHECK);
    EXPECT_EQ(dialog->GetDlgItemText(IDC_CHECK), "&Check && go");
    EXPECT_EQ(dialog->Item<QGroupBox>(IDC_OPTIONS)->title(), "&Options");
    EXPECT_EQ(check->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    dialog->SetDlgItemText(IDC_APPLY, "&Apply && close");
    EXPECT_EQ(dialog->Item<QPushButton>(IDC_APPLY)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_A));
    EXPECT_EQ(dialog->GetDlgItemText(IDC_APPLY), "&Apply && close");

    // The check box's own key toggles it once (not once per mnemonic owner).
    EXPECT_EQ(AltKey(Qt::Key_C), IDC_CHECK);
    QTest::qWait(200); // the key's animated click (a second toggle would follow it at once)
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->IsDlgButtonChecked(IDC_CHECK) == 1; }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(dialog->IsDlgButtonChecked(IDC_CHECK), 1);
}
