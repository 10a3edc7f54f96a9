/*
 * Takes a PIN pair either from two edits or from rand(), as the radio pair says. UpdateControls
 * reads the radios to enable the edits, and OnOK reads them again to pick the source. The chosen
 * pair stays in the object, so a caller takes NewPin1 and NewPin2 once the dialog has closed with
 * IDOK; on Cancel both keep their starting 0.
 */
#include "kestrix/shell/dialogs/CUpdateMasterPinDlg.h"

#include <cstdlib>
#include <ctime>

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CUpdateMasterPinDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(186, 92);
    t.caption = "Master PIN";
    t.captionMsg = 689;
    t.controls = {
        {1299, K::GroupBox, QRect(7, 5, 172, 62), "NEW PIN", 690},
        {IDC_RANDOM, K::Radio, QRect(14, 17, 75, 10), "Random values", 691, S::Group, 378},
        {IDC_MANUAL, K::Radio, QRect(96, 17, 75, 10), "Manual values", 692, S::None, 377},
        {1042, K::Static, QRect(14, 34, 40, 9), "Pin 1:", 578},
        {IDC_PIN1, K::Edit, QRect(60, 32, 60, 13), "", -1, S::Number | S::Password, 379},
        {1043, K::Static, QRect(14, 50, 40, 9), "Pin 2:", 579},
        {IDC_PIN2, K::Edit, QRect(60, 48, 60, 13), "", -1, S::Number | S::Password, 380},
        {IDOK, K::Button, QRect(72, 72, 50, 14), "OK", 452, S::Default},
        {IDCANCEL, K::Button, QRect(129, 72, 50, 14), "Cancel", 453},
    };
    return t;
}

CUpdateMasterPinDlg::CUpdateMasterPinDlg(const ShellContext& context, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context) {}

bool CUpdateMasterPinDlg::OnInitDialog() {
    EnableToolTips(m_context.toolTips == 1);
    SetDlgItemText(IDC_PIN1, "0");
    SetDlgItemText(IDC_PIN2, "0");
    CheckRadioButton(IDC_RANDOM, IDC_MANUAL, IDC_MANUAL);
    OnCommand(IDC_RANDOM, [this] { UpdateControls(); });
    OnCommand(IDC_MANUAL, [this] { UpdateControls(); });
    // Brings the edits into line with the radio set above; Manual is chosen, so both start
    // enabled.
    UpdateControls();
    return true;
}

void CUpdateMasterPinDlg::UpdateControls() {
    const bool manual = IsDlgButtonChecked(IDC_MANUAL) == 1;
    EnableItem(IDC_PIN1, manual);
    EnableItem(IDC_PIN2, manual);
}

void CUpdateMasterPinDlg::OnOK() {
    EndDialog(IDOK);
    if (IsDlgButtonChecked(IDC_MANUAL) != 1) {
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        // The remainder keeps the value within 0 to 32767 even where RAND_MAX is larger: 40000
        // becomes 7232.
        m_pin1 = static_cast<uint16_t>(std::rand() % 32768);
        m_pin2 = static_cast<uint16_t>(std::rand() % 32768);
        return;
    }
    // An edit left empty gives 0, since atol finds no digits in it.
    m_pin1 = static_cast<uint16_t>(std::atol(GetDlgItemText(IDC_PIN1).toLatin1().constData()));
    m_pin2 = static_cast<uint16_t>(std::atol(GetDlgItemText(IDC_PIN2).toLatin1().constData()));
}

} // namespace kestrix::shell
