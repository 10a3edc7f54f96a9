/*
 * Runs one edit field in two forms that share a layout and differ by constructor: both turn their
 * reference value into text, so one member serves for comparing and for prefilling. The flag
 * decides what OnOK does with the entry: 0 compares it with the reference, anything else checks
 * its length or range. The result is in m_typed, which OnOK fills before it checks, so callers
 * must read it only after the dialog has ended with IDOK.
 */
#include "kestrix/shell/dialogs/CPasswordDlg.h"

#include <QLineEdit>
#include <cstdlib>

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CPasswordDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(186, 62);
    t.caption = "Password";
    t.captionMsg = 454;
    t.controls = {
        {IDC_LABEL, ControlKind::Static, QRect(10, 10, 166, 9), "Enter password:", 455},
        {IDC_EDIT, ControlKind::Edit, QRect(10, 22, 166, 13), "", -1, ControlStyle::Password},
        {IDOK, ControlKind::Button, QRect(70, 42, 50, 14), "OK", 452, ControlStyle::Default},
        {IDCANCEL, ControlKind::Button, QRect(126, 42, 50, 14), "Cancel", 453},
    };
    return t;
}

CPasswordDlg::CPasswordDlg(const ShellContext& context, std::string expected, int flag, int maxLength,
                           QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_reference(FromCp1252(expected)),
      m_flag(flag), m_maxLength(maxLength), m_textForm(true) {}

CPasswordDlg::CPasswordDlg(const ShellContext& context, int32_t current, int flag, int32_t minimum,
                           int32_t maximum, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_reference(QString::number(current)),
      m_flag(flag), m_minimum(minimum), m_maximum(maximum), m_textForm(false) {}

int32_t LeadingNumber(const QString& text) {
    return static_cast<int32_t>(std::atol(text.toLatin1().constData()));
}

QString CheckNumberEntry(const ShellContext& context, const QString& text, int32_t minimum, int32_t maximum) {
    QString message;
    for (QChar c : text)
        if (c < '0' || c > '9') {
            message = context.Msg(100);
            break;
        }
    // An empty text passes the loop and counts as 0, so it is good whenever the range includes 0.
    // For 0 to 65535, "12a" keeps message 100 since 12 is in range, while "-5" ends with message
    // 693.
    const long long value = std::atoll(text.toLatin1().constData());
    if (value < minimum || value > maximum)
        message = context.FormatMsg(693, 0, static_cast<double>(minimum), 0, static_cast<double>(maximum));
    return message;
}

int32_t CPasswordDlg::GetValue() const {
    return LeadingNumber(m_typed);
}

bool CPasswordDlg::OnInitDialog() {
    if (m_flag != 0)
        SetDlgItemText(IDC_EDIT, m_reference);
    // OK starts disabled only where a non-empty password is asked for; OnChange enables it with
    // the first character.
    EnableItem(IDOK, !(m_textForm && m_flag == 0 && !m_reference.isEmpty()));
    OnNotify(IDC_EDIT, Notify::Changed, [this] { OnChange(); });
    return true;
}

void CPasswordDlg::OnChange() {
    // A prefilled entry may be emptied without losing OK; OnOK does the checking.
    if (m_flag != 0)
        return;
    m_typed = GetDlgItemText(IDC_EDIT);
    EnableItem(IDOK, !m_typed.isEmpty());
}

void CPasswordDlg::OnOK() {
    m_typed = GetDlgItemText(IDC_EDIT);
    QString message;
    if (m_flag == 0) {
        // An empty reference lets any entry through.
        if (!m_reference.isEmpty() && m_typed != m_reference)
            message = m_context.Msg(102);
    } else if (m_textForm) {
        if (m_typed.size() > m_maxLength)
            message = m_context.FormatMsg(99, m_maxLength);
    } else {
        message = CheckNumberEntry(m_context, m_typed, m_minimum, m_maximum);
    }
    if (!message.isEmpty()) {
        m_context.Warn(this, message);
        if (auto* edit = Item<QLineEdit>(IDC_EDIT)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    EndDialog(IDOK);
}

} // namespace kestrix::shell
