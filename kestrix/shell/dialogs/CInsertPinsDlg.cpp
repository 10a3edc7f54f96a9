/*
 * Lets the user type two PINs and a three-part password or take them from a configuration file,
 * and stores the result in the shared settings. Two radio buttons choose the source, and
 * UpdateControls enables just the controls that belong to it. Browse reads a file at once into
 * m_list; OK takes either the typed numbers or the values in that list, first reading the file
 * named in the box if the list is still empty. PINs and password reach the settings only in OnOK,
 * so Cancel leaves the earlier ones in force.
 */
#include "kestrix/shell/dialogs/CInsertPinsDlg.h"

#include <cstdlib>

#include "kestrix/editors/EditorFileDialogs.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/shell/ModelMessages.h"

namespace kestrix::shell {

using namespace platform::ui;

namespace {
// A variable the list lacks counts as 0, so a file without one of the PINs gives 0 for it and no
// error.
int32_t ValueOf(const CMemVarList& list, uint16_t id) {
    const CMemVar* var = FindMemVarById(list, id);
    return var ? var->GetValue(0) : 0;
}
// Empty text gives 0. Where long has 64 bits, a PIN above the signed range survives the cast:
// 4294967295 is stored as -1, which OnInitDialog shows as 4294967295 again.
int32_t EditNumber(const ControlHost& host, int id) {
    return static_cast<int32_t>(std::atol(host.GetDlgItemText(id).toLatin1().constData()));
}
} // namespace

DialogTemplate CInsertPinsDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t secret = S::Number | S::Password;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(260, 117);
    t.caption = "Insert Pins to read key";
    t.captionMsg = 456;
    t.controls = {
        {1138, K::GroupBox, QRect(7, 7, 246, 80), "PINs"},
        {IDC_TYPED, K::Radio, QRect(13, 22, 32, 10), "Pin &1:", 457, S::Group, 384},
        {IDC_PIN1, K::Edit, QRect(46, 20, 26, 14), "", -1, secret, 379},
        {IDC_PIN2_LABEL, K::Static, QRect(76, 23, 25, 8), "Pin &2:", 458},
        {IDC_PIN2, K::Edit, QRect(102, 20, 26, 14), "", -1, secret, 380},
        {IDC_PW_LABEL, K::Static, QRect(140, 23, 38, 8), "Password:", 459},
        {IDC_PW1, K::Edit, QRect(181, 20, 19, 14), "", -1, secret, 381},
        {IDC_PW2, K::Edit, QRect(203, 20, 19, 14), "", -1, secret, 382},
        {IDC_PW3, K::Edit, QRect(225, 20, 19, 14), "", -1, secret, 383},
        {IDC_FROM_FILE, K::Radio, QRect(13, 45, 76, 10), "Get from &template:", 460, S::None, 385},
        {IDC_BROWSE, K::Button, QRect(90, 43, 50, 14), "&Browse", 461, S::None, 231},
        {IDC_FILE, K::Edit, QRect(25, 63, 219, 14), "", -1, S::ReadOnly, 229},
        {IDCANCEL, K::Button, QRect(147, 96, 50, 14), "Cancel", 453},
        {IDOK, K::Button, QRect(203, 96, 50, 14), "OK", 452, S::Default},
    };
    return t;
}

CInsertPinsDlg::CInsertPinsDlg(const ShellContext& context, KestrixSettings& settings, FileDialogs& files,
                               ConfFileMaker makeConfFile, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_settings(settings), m_files(files),
      m_makeConfFile(std::move(makeConfFile)) {}

// The dialog owns the variables that Load put into m_list, so they are freed with it.
CInsertPinsDlg::~CInsertPinsDlg() {
    DeleteAllVars(m_list);
}

bool CInsertPinsDlg::OnInitDialog() {
    EnableToolTips(m_context.toolTips == 1);
    SetDlgItemText(IDC_PIN1, QString::number(static_cast<uint32_t>(m_settings.readPin1)));
    SetDlgItemText(IDC_PIN2, QString::number(static_cast<uint32_t>(m_settings.readPin2)));
    SetDlgItemText(IDC_PW1, QString::number(m_settings.readPassword[0]));
    SetDlgItemText(IDC_PW2, QString::number(m_settings.readPassword[1]));
    SetDlgItemText(IDC_PW3, QString::number(m_settings.readPassword[2]));
    SetDlgItemText(IDC_FILE, FromPath(m_settings.readTmpl));
    CheckRadioButton(IDC_TYPED, IDC_FROM_FILE, m_settings.readUseTmpl == 1 ? IDC_FROM_FILE : IDC_TYPED);
    OnCommand(IDC_TYPED, [this] { UpdateControls(); });
    OnCommand(IDC_FROM_FILE, [this] { UpdateControls(); });
    OnCommand(IDC_BROWSE, [this] { OnBrowse(); });
    // The radio buttons were set before their handlers were connected, so the first enabling is
    // done by hand.
    UpdateControls();
    return true;
}

void CInsertPinsDlg::UpdateControls() {
    const bool typed = IsDlgButtonChecked(IDC_TYPED) == 1;
    for (int id : {IDC_PIN1, IDC_PIN2, IDC_PW1, IDC_PW2, IDC_PW3, IDC_PIN2_LABEL, IDC_PW_LABEL})
        EnableItem(id, typed);
    EnableItem(IDC_BROWSE, !typed);
    EnableItem(IDC_FILE, !typed);
}

bool CInsertPinsDlg::Load(const std::string& path) {
    editors::EditorFileDialogs dialogs(m_files, this);
    CKvConfFile conf = m_makeConfFile(&dialogs);
    int type = 0;
    std::string chosen = path;
    // The path goes in through chosen, which afterwards names the file read; it is kept only when
    // the caller gave none, for OnBrowse to show.
    const bool loaded = conf.OpenMemCfg(m_list, nullptr, type, m_settings.idFile, chosen) != 0;
    ShowModelMessages(m_context, conf, this);
    if (loaded && path.empty())
        m_lastChosen = chosen;
    return loaded;
}

void CInsertPinsDlg::OnBrowse() {
    // The variables of an earlier file go first, so that the new ones are not added to them. The
    // box changes only after a successful load.
    DeleteAllVars(m_list);
    if (Load({}))
        SetDlgItemText(IDC_FILE, FromPath(m_lastChosen));
}

void CInsertPinsDlg::OnOK() {
    if (IsDlgButtonChecked(IDC_TYPED) == 1) {
        m_settings.readPin1 = EditNumber(*this, IDC_PIN1);
        m_settings.readPin2 = EditNumber(*this, IDC_PIN2);
        m_settings.readPassword = {static_cast<uint8_t>(EditNumber(*this, IDC_PW1)),
                                   static_cast<uint8_t>(EditNumber(*this, IDC_PW2)),
                                   static_cast<uint8_t>(EditNumber(*this, IDC_PW3))};
        m_settings.readUseTmpl = 0;
    } else {
        // A list filled by Browse is used without reading the file again. A failed load returns
        // before any setting is changed and leaves the dialog open.
        if (m_list.IsEmpty() && !Load(ToPath(GetDlgItemText(IDC_FILE))))
            return;
        m_settings.readUseTmpl = 1;
        // Variable 1 packs the password into its low 24 bits, first part highest: 0x010203 gives
        // 1, 2 and 3.
        const auto password = static_cast<uint32_t>(ValueOf(m_list, 1));
        m_settings.readPassword = {static_cast<uint8_t>(password >> 16), static_cast<uint8_t>(password >> 8),
                                   static_cast<uint8_t>(password)};
        m_settings.readPin1 = ValueOf(m_list, 2);
        m_settings.readPin2 = ValueOf(m_list, 3);
    }
    // Stored for typed PINs too, so that the box can offer the same file again.
    m_settings.readTmpl = ToPath(GetDlgItemText(IDC_FILE)).substr(0, 259);
    EndDialog(IDOK);
}

} // namespace kestrix::shell
