#include "platform/ui/Dialog.h"

#include "platform/ui/Fonts.h"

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
}

void Dialog::Init() {
    if (m_initialised)
        return;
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

void Dialog::accept() {
    OnOK();
}

void Dialog::reject() {
    OnCancel();
}

} // namespace platform::ui
