/*
 * Builds a window from a dialog template and brings Enter, Escape and closing together in one
 * command path. The keys go through RunCommand, and a command without a bound handler reaches
 * OnUnhandledCommand, which picks OnOK or OnCancel. Unless overridden, both end in EndDialog,
 * which stores the result that DoModal returns once the modal loop has ended.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/Fonts.h"

#include <QKeyEvent>
#include <QPushButton>

namespace platform::ui {

Dialog::Dialog(const DialogTemplate& tpl, TextLookup texts, QWidget* parent)
    : Dialog(tpl, std::move(texts), DialogFont(), parent) {}

Dialog::Dialog(const DialogTemplate& tpl, TextLookup texts, const QFont& font, QWidget* parent)
    : QDialog(parent), ControlHost(this), m_captionMsg(tpl.captionMsg) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    CreateControls(tpl, texts, font);
    if (tpl.dlu.isValid())
        setFixedSize(Units().ToPixels(tpl.dlu));
    setWindowTitle(m_captionMsg >= 0 ? Msg(m_captionMsg) : QString::fromStdString(tpl.caption));
    // The first button with the Default style wins; without one, m_defaultId stays IDOK.
    for (const ControlSpec& spec : tpl.controls)
        if (spec.kind == ControlKind::Button && (spec.style & ControlStyle::Default)) {
            m_defaultId = spec.id;
            break;
        }
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A focused push button takes Enter itself; a focused radio button or check box
            // does not (Enter there presses the default button, as on Windows).
            if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
                focused->click();
                return;
            }
            // Only a disabled button swallows Enter; an id that has no control still runs its
            // command.
            QWidget* button = GetDlgItem(m_defaultId);
            if (!button || button->isEnabled())
                RunCommand(m_defaultId);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            RunCommand(IDCANCEL);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void Dialog::Init() {
    if (m_initialised)
        return;
    // Set before OnInitDialog, so that a call to Create or DoModal from there does not initialise
    // again.
    m_initialised = true;
    m_result = IDCANCEL;
    OnInitDialog();
}

int Dialog::DoModal() {
    Init();
    exec();
    return m_result;
}

void Dialog::Create() {
    Init();
    show();
}

void Dialog::EndDialog(int result) {
    m_result = result;
    done(result);
}

void Dialog::ApplyAllTexts() {
    if (m_captionMsg >= 0)
        setWindowTitle(Msg(m_captionMsg));
    ApplyTexts();
}

void Dialog::OnUnhandledCommand(int id) {
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

// Leaves the closing to OnOK, so an override can keep the dialog open. EndDialog closes through
// done, not accept, so this does not recurse.
void Dialog::accept() {
    OnOK();
}

// QDialog also calls this when the window is closed by its frame, which therefore runs OnCancel
// directly, without a handler bound to IDCANCEL.
void Dialog::reject() {
    OnCancel();
}

} // namespace platform::ui
