/*
 * Asks for a number and ends with IDOK only when it equals the print code given to the
 * constructor; a wrong entry brings a warning and leaves the dialog open for another try.
 */
#include "kestrix/shell/dialogs/CDeleteReportDlg.h"

#include <QLineEdit>
#include <cstdlib>

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CDeleteReportDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(200, 74);
    t.caption = "Delete Report";
    t.captionMsg = 650;
    t.controls = {
        {IDC_LABEL, ControlKind::Static, QRect(7, 7, 186, 18)},
        {IDC_CODE, ControlKind::Edit, QRect(7, 30, 80, 13), "", -1, ControlStyle::Number},
        {IDOK, ControlKind::Button, QRect(86, 54, 50, 14), "Delete", 654, ControlStyle::Default},
        {IDCANCEL, ControlKind::Button, QRect(143, 54, 50, 14), "Keep", 653},
    };
    return t;
}

CDeleteReportDlg::CDeleteReportDlg(const ShellContext& context, int32_t printCode, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_printCode(printCode) {}

bool CDeleteReportDlg::OnInitDialog() {
    // The template leaves the label empty because its text is joined from two messages.
    SetDlgItemText(IDC_LABEL, Msg(651) + Msg(652));
    return true;
}

void CDeleteReportDlg::OnOK() {
    // The temporary byte array lives until the whole condition is evaluated, so the pointer given
    // to atol stays valid.
    if (std::atol(GetDlgItemText(IDC_CODE).toLatin1().constData()) == m_printCode) {
        EndDialog(IDOK);
        return;
    }
    m_context.Warn(this, Msg(204));
}

} // namespace kestrix::shell
