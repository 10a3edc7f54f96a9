/*
 * Builds a fixed-size box from a template and fills it as it opens: the constructor only keeps the
 * text, and OnInitDialog puts it and a 32 by 32 icon into the controls.
 */
#include "kestrix/shell/dialogs/CMessageDlg.h"

#include <QLabel>
#include <QStyle>

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CMessageDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(220, 58);
    t.caption = "Kestrix";
    t.controls = {
        {IDC_ICON, ControlKind::Picture, QRect(9, 10, 21, 20)},
        {IDC_TEXT, ControlKind::Static, QRect(36, 10, 176, 20), "", -1, ControlStyle::Center},
        {IDOK, ControlKind::Button, QRect(85, 37, 50, 14), "OK", 452, ControlStyle::Default},
    };
    return t;
}

CMessageDlg::CMessageDlg(const ShellContext& context, QString text, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_text(std::move(text)) {}

bool CMessageDlg::OnInitDialog() {
    // The picture comes from the widget's style, so it follows the desktop's look.
    if (auto* icon = Item<QLabel>(IDC_ICON))
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    SetDlgItemText(IDC_TEXT, m_text);
    return true;
}

} // namespace kestrix::shell
