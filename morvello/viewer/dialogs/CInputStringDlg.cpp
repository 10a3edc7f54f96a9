/*
 * Runs a small modal prompt: the caller gives title and prompt, and after IDOK reads the entered
 * line through Text().
 */
#include "morvello/viewer/dialogs/CInputStringDlg.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CInputStringDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(200, 64);
    t.controls = {
        {IDC_PROMPT, ControlKind::Static, QRect(7, 7, 186, 9)},
        {IDC_TEXT, ControlKind::Edit, QRect(7, 20, 186, 12)},
        {IDOK, ControlKind::Button, QRect(75, 42, 56, 15), "", 60, ControlStyle::Default},
        {IDCANCEL, ControlKind::Button, QRect(137, 42, 56, 15), "", 61},
    };
    return t;
}

CInputStringDlg::CInputStringDlg(const QString& title, const QString& prompt, TextLookup texts,
                                 QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_title(title), m_prompt(prompt) {
    // The text is tested as it stands, so a single blank already enables OK.
    OnNotify(IDC_TEXT, Notify::Changed, [this] { EnableItem(IDOK, !GetDlgItemText(IDC_TEXT).isEmpty()); });
}

bool CInputStringDlg::OnInitDialog() {
    setWindowTitle(m_title);
    SetDlgItemText(IDC_PROMPT, m_prompt);
    EnableItem(IDOK, false);
    GetDlgItem(IDC_TEXT)->setFocus();
    // False, by the Windows convention, means that the focus was set here and is to stay there.
    return false;
}

void CInputStringDlg::OnOK() {
    m_text = GetDlgItemText(IDC_TEXT);
    EndDialog(IDOK);
}

} // namespace morvello
