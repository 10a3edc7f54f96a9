/*
 * Lets a value be replaced only after the present one has been typed, unless that is an empty
 * text: OnInitDialog locks the new field and OK, and OnOldChanged opens them while the two texts
 * agree. Text and number forms share this path, the number being kept as decimal text. m_current
 * has two roles: it is what the old field is compared with and, once OnOK accepts an entry, the
 * result.
 */
#include "kestrix/shell/dialogs/CSetPinDlg.h"

#include <QLineEdit>

#include "kestrix/shell/dialogs/CPasswordDlg.h"

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CSetPinDlg::Template() {
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(170, 80);
    t.caption = "Set";
    t.captionMsg = 634;
    t.controls = {
        {IDC_GROUP, ControlKind::GroupBox, QRect(7, 5, 156, 50), "VALUE", 635},
        {IDC_OLD_LABEL, ControlKind::Static, QRect(14, 19, 55, 9), "Current:", 636},
        {IDC_OLD, ControlKind::Edit, QRect(72, 17, 84, 13), "", -1, S::Password, 263},
        {IDC_NEW_LABEL, ControlKind::Static, QRect(14, 37, 55, 9), "New:", 637},
        {IDC_NEW, ControlKind::Edit, QRect(72, 35, 84, 13), "", -1, S::None, 264},
        {IDOK, ControlKind::Button, QRect(56, 61, 50, 14), "OK", 452, S::Default},
        {IDCANCEL, ControlKind::Button, QRect(113, 61, 50, 14), "Cancel", 453},
    };
    return t;
}

CSetPinDlg::CSetPinDlg(const ShellContext& context, std::string current, int maxLength, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_current(FromCp1252(current)),
      m_maxLength(maxLength), m_textForm(true) {}

CSetPinDlg::CSetPinDlg(const ShellContext& context, int32_t current, int32_t minimum, int32_t maximum,
                       QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_current(QString::number(current)),
      m_minimum(minimum), m_maximum(maximum), m_textForm(false) {}

int32_t CSetPinDlg::GetValue() const {
    // After Cancel or a refused entry this is still the old value.
    return LeadingNumber(m_current);
}

bool CSetPinDlg::OnInitDialog() {
    EnableToolTips(m_context.toolTips == 1);
    // The current value must be typed again, except an empty text.
    const bool confirm = !m_textForm || !m_current.isEmpty();
    EnableItem(IDC_OLD_LABEL, confirm);
    EnableItem(IDC_OLD, confirm);
    EnableItem(IDC_NEW_LABEL, !confirm);
    EnableItem(IDC_NEW, !confirm);
    EnableItem(IDOK, !confirm);
    OnNotify(IDC_OLD, Notify::Changed, [this] { OnOldChanged(); });
    return true;
}

void CSetPinDlg::OnOldChanged() {
    // Texts are compared, not numbers: for 123 the entry "0123" does not match. Changing the field
    // after a match locks the new field and OK again.
    const bool confirmed = GetDlgItemText(IDC_OLD) == m_current;
    EnableItem(IDC_NEW_LABEL, confirmed);
    EnableItem(IDC_NEW, confirmed);
    EnableItem(IDOK, confirmed);
    // Comes after the enabling, since a disabled widget does not accept the focus.
    if (confirmed)
        GetDlgItem(IDC_NEW)->setFocus();
}

void CSetPinDlg::OnOK() {
    const QString text = GetDlgItemText(IDC_NEW);
    QString message;
    if (m_textForm) {
        // An empty text is within the limit, so a password can be cleared this way.
        if (text.size() > m_maxLength)
            message = m_context.FormatMsg(99, m_maxLength);
    } else {
        message = CheckNumberEntry(m_context, text, m_minimum, m_maximum);
    }
    if (!message.isEmpty()) {
        m_context.Warn(this, message);
        if (auto* edit = Item<QLineEdit>(IDC_NEW)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    // Overwritten only after the checks, so that the old field still has the right text to match
    // while entries are refused.
    m_current = text;
    EndDialog(IDOK);
}

} // namespace kestrix::shell
