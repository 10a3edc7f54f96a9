/*
 * Shows a QMessageBox for a Windows-style type value and translates the clicked button back into
 * an ID* answer. The type is split into bit groups for icon, button set and default button; the
 * table of choices built from the button set then drives the buttons added, the default and the
 * result.
 */
#include "platform/ui/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace platform::ui {

int QtMessageBoxes::MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) {
    QMessageBox box(parent);
    box.setText(text);
    // Markup in the text is shown literally instead of being rendered.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
    switch (type & 0xF0) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        int result;
    };
    // The order matters: the default button is an index into this list, and the last entry is the
    // fallback answer. On screen, Qt arranges the buttons by platform style.
    std::vector<Choice> choices;
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        choices = {
            {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    default:
        choices = {{QMessageBox::Ok, IDOK}};
        break;
    }
    for (const Choice& choice : choices)
        box.addButton(choice.button);
    // An index beyond the set falls back to the first button: MB_DEFBUTTON3 with MB_YESNO gives 2,
    // which becomes 0, so Yes is the default.
    size_t defaultIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    if (defaultIndex >= choices.size())
        defaultIndex = 0;
    // The button must already have been added, since Qt looks it up in the box.
    box.setDefaultButton(choices[defaultIndex].button);
    // Escape answers Cancel where there is one, else the only button (OK) or No.
    const bool hasCancel =
        (type & 0x0F) == MB_OKCANCEL || (type & 0x0F) == MB_YESNOCANCEL || (type & 0x0F) == MB_RETRYCANCEL;
    if (hasCancel)
        box.setEscapeButton(box.button(QMessageBox::Cancel));
    else if ((type & 0x0F) == MB_YESNO)
        box.setEscapeButton(box.button(QMessageBox::No));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (const Choice& choice : choices)
        if (clicked == box.button(choice.button))
            return choice.result;
    // Reached when no listed button was clicked; without a Cancel the last choice answers, such as
    // IDNO for MB_YESNO.
    return hasCancel ? IDCANCEL : choices.back().result;
}

} // namespace platform::ui
