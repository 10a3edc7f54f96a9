/*
 * Asks for a search text and a search-all choice, starting from the values given to the
 * constructor. OnOK copies both controls back into the members, so a cancelled dialog keeps the
 * old values.
 */
#include "kestrix/shell/dialogs/CFindStringDlg.h"

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CFindStringDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(200, 72);
    t.caption = "Find";
    t.captionMsg = 638;
    t.controls = {
        {IDC_LABEL, ControlKind::Static, QRect(7, 7, 186, 9), "Find:", 639},
        {IDC_TEXT, ControlKind::Edit, QRect(7, 18, 186, 13)},
        {IDC_ALL, ControlKind::Check, QRect(7, 36, 186, 10), "Search all", 640},
        {IDOK, ControlKind::Button, QRect(86, 52, 50, 14), "Find", 510, ControlStyle::Default},
        {IDCANCEL, ControlKind::Button, QRect(143, 52, 50, 14), "Cancel", 453},
    };
    return t;
}

CFindStringDlg::CFindStringDlg(const ShellContext& context, QString text, bool searchAll, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_text(std::move(text)), m_searchAll(searchAll) {}

bool CFindStringDlg::OnInitDialog() {
    // Keeps Find disabled while the text is empty, so an empty search cannot be confirmed with the
    // button.
    OnNotify(IDC_TEXT, Notify::Changed, [this] { EnableItem(IDOK, !GetDlgItemText(IDC_TEXT).isEmpty()); });
    CheckDlgButton(IDC_ALL, m_searchAll ? 1 : 0);
    SetDlgItemText(IDC_TEXT, m_text);
    // Set directly as well, since putting an empty text into an empty edit need not raise a change
    // notice.
    EnableItem(IDOK, !m_text.isEmpty());
    return true;
}

void CFindStringDlg::OnOK() {
    m_searchAll = IsDlgButtonChecked(IDC_ALL) == 1;
    m_text = GetDlgItemText(IDC_TEXT);
    EndDialog(IDOK);
}

} // namespace kestrix::shell
