/*
 * Edits passwords and codes on member copies: OnInitDialog fills them, each Set button opens a
 * small entry dialog for one copy and overwrites that copy on IDOK, and OnOK moves them all into
 * the settings. The operator code takes another way: it has no copy and lives in its edit field
 * until OnOK reads and checks it. That check comes before the first assignment, so a refused code
 * leaves the settings wholly unchanged.
 */
#include "kestrix/shell/dialogs/CSecurityDlg.h"

#include <QLineEdit>
#include <cstdlib>

#include "kestrix/shell/dialogs/CPasswordDlg.h"
#include "kestrix/shell/dialogs/CSetPinDlg.h"

namespace kestrix::shell {

using namespace platform::ui;

namespace {
// Applied in two places: the entry dialog refuses a longer text, and OnOK cuts each password to
// this length.
constexpr int kMaxPassword = 5;
// The largest unsigned 16-bit number, used as the upper bound of the access keys, the pins and the
// operator code alike.
constexpr int32_t kMaxCode = 65535;
} // namespace

DialogTemplate CSecurityDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(282, 135);
    t.caption = "Security";
    t.captionMsg = 41;
    t.controls = {
        {1277, K::GroupBox, QRect(7, 7, 130, 32), "GENERAL PW", 665},
        {1278, K::Static, QRect(13, 21, 68, 8), "Access PW", 666},
        {IDC_SET_ACCESS_PW, K::Button, QRect(83, 18, 45, 14), "Set", 464, S::None, 252},
        {1048, K::GroupBox, QRect(7, 46, 130, 47), "AUDIT PW", 667},
        {1279, K::Static, QRect(13, 61, 68, 8), "Audit window", 35},
        {IDC_SET_WINDOW_PW, K::Button, QRect(83, 57, 45, 14), "Set", 464, S::None, 253},
        {1280, K::Static, QRect(13, 75, 68, 8), "Audit managment", 668},
        {IDC_SET_TOTALS_PW, K::Button, QRect(83, 73, 45, 14), "Set", 464, S::None, 254},
        {1216, K::GroupBox, QRect(141, 7, 134, 86), "KEY PW", 463},
        {1038, K::Static, QRect(148, 21, 70, 8), "Access Key 1", 465},
        {IDC_SET_ACCESS_KEY1, K::Button, QRect(220, 18, 45, 14), "Set", 464, S::None, 255},
        {1041, K::Static, QRect(148, 36, 70, 8), "Access Key 2", 466},
        {IDC_SET_ACCESS_KEY2, K::Button, QRect(220, 33, 45, 14), "Set", 464, S::None, 256},
        {IDC_STATIC, K::EtchedLine, QRect(145, 51, 124, 1)},
        {1042, K::Static, QRect(148, 61, 70, 8), "Pin 1", 379},
        {IDC_SET_PIN1, K::Button, QRect(220, 57, 45, 14), "Set", 464, S::None, 257},
        {1043, K::Static, QRect(148, 75, 70, 8), "Pin 2", 380},
        {IDC_SET_PIN2, K::Button, QRect(220, 73, 45, 14), "Set", 464, S::None, 258},
        {1239, K::GroupBox, QRect(7, 99, 130, 30), "CODES", 533},
        {1044, K::Static, QRect(13, 113, 70, 8), "Operator Code", 534},
        {IDC_OPERATOR_CODE, K::Edit, QRect(87, 111, 40, 14), "", -1, S::Number | S::Right, 259},
        {IDCANCEL, K::Button, QRect(146, 113, 50, 14), "Cancel", 453},
        {IDOK, K::Button, QRect(225, 113, 50, 14), "OK", 452, S::Default},
    };
    return t;
}

CSecurityDlg::CSecurityDlg(const ShellContext& context, KestrixSettings& settings, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_settings(settings) {}

bool CSecurityDlg::OnInitDialog() {
    EnableToolTips(m_context.toolTips == 1);
    m_accessPassword = m_settings.accessPassword;
    m_windowPassword = m_settings.totalsWindowPassword;
    m_totalsPassword = m_settings.totalsPassword;
    m_accessKey1 = m_settings.accessKey1;
    m_accessKey2 = m_settings.accessKey2;
    m_pin1 = m_settings.pin1;
    m_pin2 = m_settings.pin2;
    SetDlgItemInt(IDC_OPERATOR_CODE, m_settings.operatorCode);
    // The handlers hand over the member itself, so a change counts the next time the same button
    // is pressed: the new password is then the current one to confirm.
    OnCommand(IDC_SET_ACCESS_PW, [this] { SetText(m_accessPassword); });
    OnCommand(IDC_SET_WINDOW_PW, [this] { SetText(m_windowPassword); });
    OnCommand(IDC_SET_TOTALS_PW, [this] { SetText(m_totalsPassword); });
    OnCommand(IDC_SET_ACCESS_KEY1, [this] { SetNumber(m_accessKey1, false); });
    OnCommand(IDC_SET_ACCESS_KEY2, [this] { SetNumber(m_accessKey2, false); });
    OnCommand(IDC_SET_PIN1, [this] { SetNumber(m_pin1, true); });
    OnCommand(IDC_SET_PIN2, [this] { SetNumber(m_pin2, true); });
    return true;
}

void CSecurityDlg::SetText(std::string& value) {
    CSetPinDlg dlg(m_context, value, kMaxPassword, this);
    if (dlg.DoModal() == IDOK)
        value = dlg.GetText();
}

void CSecurityDlg::SetNumber(int32_t& value, bool confirmOld) {
    // Pins go through the dialog that wants the old value typed first; the access keys use the one
    // that shows the current value, which flag 1 puts into its edit.
    if (confirmOld) {
        CSetPinDlg dlg(m_context, value, 0, kMaxCode, this);
        if (dlg.DoModal() == IDOK)
            value = dlg.GetValue();
        return;
    }
    CPasswordDlg dlg(m_context, value, 1, 0, kMaxCode, this);
    if (dlg.DoModal() == IDOK)
        value = dlg.GetValue();
}

void CSecurityDlg::OnOK() {
    // Read as long long so that a long entry is not wrapped before the comparison: 4294967297 is
    // refused, where 32 bits would have made it 1. An empty field reads as 0 and is accepted.
    const long long code = std::atoll(GetDlgItemText(IDC_OPERATOR_CODE).toLatin1().constData());
    if (code < 0 || code > kMaxCode) {
        m_context.Warn(this, m_context.FormatMsg(693, 0, 0.0, 0, static_cast<double>(kMaxCode)));
        if (auto* edit = Item<QLineEdit>(IDC_OPERATOR_CODE)) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    m_settings.accessKey1 = m_accessKey1;
    m_settings.accessKey2 = m_accessKey2;
    m_settings.pin1 = m_pin1;
    m_settings.pin2 = m_pin2;
    m_settings.operatorCode = static_cast<int32_t>(code);
    // The cut also reaches a password that came longer from the settings and was not touched:
    // "abcdefg" is stored as "abcde".
    m_settings.accessPassword = m_accessPassword.substr(0, kMaxPassword);
    m_settings.totalsWindowPassword = m_windowPassword.substr(0, kMaxPassword);
    m_settings.totalsPassword = m_totalsPassword.substr(0, kMaxPassword);
    EndDialog(IDOK);
}

} // namespace kestrix::shell
