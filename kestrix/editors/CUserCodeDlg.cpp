/*
 * Lets the user edit one variable through a single bound edit. Starting the dialog attaches, binds
 * and loads the edit; OK validates it, stores it and only then closes. The variable is held by
 * reference and must outlive the dialog.
 */
#include "kestrix/editors/CUserCodeDlg.h"

#include <QLineEdit>

namespace kestrix::editors {

using namespace platform::ui;

DialogTemplate CUserCodeDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(186, 62);
    t.caption = "User code";
    t.captionMsg = 183;
    t.controls = {
        {IDC_PROMPT, K::Static, QRect(7, 7, 172, 18)},
        {IDC_CODE, K::Edit, QRect(7, 27, 60, 14), "", -1, S::Number},
        {IDOK, K::Button, QRect(129, 41, 50, 14), "OK", 452, S::Default},
    };
    return t;
}

CUserCodeDlg::CUserCodeDlg(CVar& userCode, const EditorContext& context, QWidget* parent)
    : Dialog(Template(), context.Lookup(), parent), m_userCode(userCode), m_context(context) {}

CUserCodeDlg::~CUserCodeDlg() = default;

bool CUserCodeDlg::OnInitDialog() {
    SetDlgItemText(IDC_PROMPT, m_context.Text(763) + m_context.Text(764));
    m_edit.Attach(*this, IDC_CODE, &m_context);
    m_edit.Init(*this, &m_userCode, 0, 0, 0);
    m_edit.Load();
    // The loaded code is selected whole, so the first digit typed replaces it.
    if (QLineEdit* edit = m_edit.Edit()) {
        edit->setFocus();
        edit->selectAll();
    }
    return true;
}

void CUserCodeDlg::OnOK() {
    // A bad value is reported by the edit; the dialog stays open.
    if (m_edit.Validate() != 0)
        return;
    // Store comes before EndDialog so that a caller seeing IDOK finds the new value in the
    // variable.
    m_edit.Store();
    EndDialog(IDOK);
}

} // namespace kestrix::editors
