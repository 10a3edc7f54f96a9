/*
 * Edits a profile of access keys, PINs, an operator code and five flags, and writes it to a file.
 * The values start from the file given or, without a readable one, from the program's settings;
 * the keys and PINs live in members, while the code and flags live in their controls until Save
 * gathers them all. Current takes all of these as one value, and OnCancel compares it with the
 * last snapshot to decide whether to ask about saving. Saving leaves the dialog open, and Save
 * relies on its callers to have checked the operator code first.
 */
#include "kestrix/shell/dialogs/CLiteConfigDlg.h"

#include <QLineEdit>
#include <cstdlib>

#include "kestrix/shell/dialogs/CPasswordDlg.h"
#include "kestrix/shell/dialogs/CSetPinDlg.h"
#include "platform/ui/FileDialogs.h"

namespace kestrix::shell {

using namespace platform::ui;

namespace {
// The order is shared with the flags array in OnInitDialog and with Values::checks, which are
// matched to it by index; a change here needs the same change in that array.
constexpr int kChecks[5] = {CLiteConfigDlg::IDC_SHOW_CODE, CLiteConfigDlg::IDC_CODE_MODIFIABLE,
                            CLiteConfigDlg::IDC_AUDIT_KEYS, CLiteConfigDlg::IDC_AUDIT_FORMAT,
                            CLiteConfigDlg::IDC_USER_KEYS};
// The upper limit for the operator code and also for the keys and PINs entered through SetNumber.
constexpr int32_t kMaxCode = 65535;
// Messages: the dialog's title ("Lite Configuration"), a file that cannot be opened, a file that
// is not of the chosen type.
constexpr int MsgTitle = 462, MsgCannotOpen = 73, MsgNotOfTheType = 218;

// An empty line stands for a flag the profile does not give, and takes the default passed in. Text
// that does not start with a number reads as 0.
int LineFlag(const std::string& line, int missing) {
    return line.empty() ? missing : std::atoi(line.c_str());
}
} // namespace

DialogTemplate CLiteConfigDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(282, 170);
    t.caption = "Lite Configuration";
    t.captionMsg = MsgTitle;
    // The controls with a bare number as ID are labels and frames that no method here looks up.
    // IDOK is labelled Save and IDCANCEL Close, which is why OnOK does not end the dialog.
    t.controls = {
        {1216, K::GroupBox, QRect(7, 7, 134, 86), "KEY PW", 463},
        {1038, K::Static, QRect(14, 21, 70, 8), "Access Key 1", 465},
        {IDC_SET_ACCESS_KEY1, K::Button, QRect(88, 18, 45, 14), "Set", 464, S::None, 255},
        {1041, K::Static, QRect(14, 37, 70, 8), "Access Key 2", 466},
        {IDC_SET_ACCESS_KEY2, K::Button, QRect(88, 34, 45, 14), "Set", 464, S::None, 256},
        {1042, K::Static, QRect(14, 57, 70, 8), "Pin 1", 379},
        {IDC_SET_PIN1, K::Button, QRect(88, 54, 45, 14), "Set", 464, S::None, 257},
        {1043, K::Static, QRect(14, 73, 70, 8), "Pin 2", 380},
        {IDC_SET_PIN2, K::Button, QRect(88, 70, 45, 14), "Set", 464, S::None, 258},
        {1044, K::GroupBox, QRect(147, 7, 128, 60), "OPERATOR CODE", 467},
        {1217, K::Static, QRect(154, 21, 40, 8), "Code:", 468},
        {IDC_OPERATOR_CODE, K::Edit, QRect(200, 18, 66, 13), "", -1, S::Number | S::Right, 259},
        {IDC_SHOW_CODE, K::Check, QRect(154, 36, 116, 10), "Show operator code", 469, S::None, 261},
        {IDC_CODE_MODIFIABLE, K::Check, QRect(154, 50, 116, 10), "Operator code modifiable", 470, S::None,
         260},
        {1218, K::GroupBox, QRect(7, 97, 268, 50), "KEY FLAGS", 756},
        {IDC_AUDIT_KEYS, K::Check, QRect(14, 109, 250, 10), "Allow audit key management", 472, S::None, 262},
        {IDC_AUDIT_FORMAT, K::Check, QRect(14, 121, 250, 10), "Allow audit key formatting", 708, S::None,
         710},
        {IDC_USER_KEYS, K::Check, QRect(14, 133, 250, 10), "Allow user keys management", 709, S::None, 711},
        {IDC_SAVE_AS, K::Button, QRect(147, 74, 60, 14), "Save As", 473},
        {IDOK, K::Button, QRect(168, 151, 50, 14), "Save", 474, S::Default},
        {IDCANCEL, K::Button, QRect(225, 151, 50, 14), "Close", 475},
    };
    return t;
}

// The keys and PINs are copied from the settings, so a new profile, or one whose file cannot be
// read, starts with the program's own.
CLiteConfigDlg::CLiteConfigDlg(const ShellContext& context, const KestrixSettings& settings,
                               FileDialogs& files, std::string path, QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_settings(settings), m_files(files),
      m_path(std::move(path)), m_accessKey1(settings.accessKey1), m_accessKey2(settings.accessKey2),
      m_pin1(settings.pin1), m_pin2(settings.pin2) {}

// Only a file that was read but not deciphered is told as being of the wrong type, under the
// dialog's title; any other failure is told as a file that cannot be opened.
QString CLiteConfigDlg::ReadFailureText(const ShellContext& context, SecretFileStatus status,
                                        const std::string& path) {
    const std::string name = FromPath(path).toStdString();
    if (status == SecretFileStatus::NotDeciphered)
        return context.Msg(MsgTitle) + QStringLiteral(":\n") + context.FormatMsg(MsgNotOfTheType, name);
    return context.FormatMsg(MsgCannotOpen, name);
}

bool CLiteConfigDlg::OnInitDialog() {
    EnableToolTips(m_context.toolTips == 1);
    LiteConfig profile;
    bool loaded = false;
    if (!m_path.empty()) {
        const SecretFileStatus status = m_settings.ReadLiteConfig(m_path, profile);
        loaded = status == SecretFileStatus::Ok;
        if (!loaded) {
            m_context.Warn(this, ReadFailureText(m_context, status, m_path));
            // As a new profile: Save asks for a name rather than write over the file unasked.
            m_path.clear();
        }
    }
    if (loaded) {
        m_accessKey1 = profile.accessKey1;
        m_accessKey2 = profile.accessKey2;
        m_pin1 = profile.pin1;
        m_pin2 = profile.pin2;
        SetDlgItemInt(IDC_OPERATOR_CODE, profile.operatorCode);
        // The last three flags are kept as text lines, and their defaults differ when a line is
        // empty: 0 for audit key management, 1 for audit formatting and for user keys.
        const int flags[5] = {profile.showOperatorCode, profile.operatorCodeModifiable,
                              LineFlag(profile.line8, 0), LineFlag(profile.line9, 1),
                              LineFlag(profile.line10, 1)};
        for (int i = 0; i < 5; ++i)
            CheckDlgButton(kChecks[i], flags[i] ? 1 : 0);
        setWindowTitle(FromPath(m_path));
    } else {
        SetDlgItemInt(IDC_OPERATOR_CODE, m_settings.operatorCode);
        for (int id : kChecks)
            CheckDlgButton(id, 0);
    }
    // Each handler hands SetNumber a reference to the member itself, so a new number is in the
    // dialog's state at once but reaches the file only with Save.
    OnCommand(IDC_SET_ACCESS_KEY1, [this] { SetNumber(m_accessKey1, false); });
    OnCommand(IDC_SET_ACCESS_KEY2, [this] { SetNumber(m_accessKey2, false); });
    OnCommand(IDC_SET_PIN1, [this] { SetNumber(m_pin1, true); });
    OnCommand(IDC_SET_PIN2, [this] { SetNumber(m_pin2, true); });
    OnCommand(IDC_AUDIT_KEYS, [this] { UpdateFormattingCheck(); });
    OnCommand(IDC_SAVE_AS, [this] { OnSaveAs(); });
    m_snapshot = Current();
    UpdateFormattingCheck();
    return true;
}

// The operator code is compared as text, so 7 changed to 007 counts as a change although the
// number is the same.
CLiteConfigDlg::Values CLiteConfigDlg::Current() const {
    Values v{m_accessKey1, m_accessKey2, m_pin1, m_pin2, GetDlgItemText(IDC_OPERATOR_CODE), {}};
    for (int i = 0; i < 5; ++i)
        v.checks[i] = IsDlgButtonChecked(kChecks[i]);
    return v;
}

// Audit key formatting depends on audit key management: without it the box is cleared as well as
// disabled, so that Save writes 0 for it. Ticking management again enables the box but does not
// bring the tick back.
void CLiteConfigDlg::UpdateFormattingCheck() {
    const bool audit = IsDlgButtonChecked(IDC_AUDIT_KEYS) == 1;
    if (!audit)
        CheckDlgButton(IDC_AUDIT_FORMAT, 0);
    EnableItem(IDC_AUDIT_FORMAT, audit);
}

// The value changes only when the inner dialog ends with OK; a cancelled one leaves the key or PIN
// as it was.
void CLiteConfigDlg::SetNumber(int32_t& value, bool pin) {
    if (pin) {
        CSetPinDlg dlg(m_context, value, 0, kMaxCode, this);
        if (dlg.DoModal() == IDOK)
            value = dlg.GetValue();
        return;
    }
    CPasswordDlg dlg(m_context, value, 1, 0, kMaxCode, this);
    if (dlg.DoModal() == IDOK)
        value = dlg.GetValue();
}

bool CLiteConfigDlg::ValidateCodeValue() {
    // Read in 64 bits so that a large number is refused, not wrapped into range: 4294967296 cut to
    // 32 bits would pass as 0. Empty text reads as 0 and is accepted.
    const long long code = std::atoll(GetDlgItemText(IDC_OPERATOR_CODE).toLatin1().constData());
    if (code >= 0 && code <= kMaxCode)
        return true;
    m_context.Warn(this, m_context.FormatMsg(693, 0, 0.0, 0, static_cast<double>(kMaxCode)));
    if (auto* edit = Item<QLineEdit>(IDC_OPERATOR_CODE)) {
        edit->setFocus();
        edit->selectAll();
    }
    return false;
}

// Returns true only once the file is written; a cancelled file dialog and a failed write both give
// false, which keeps OnCancel from closing. The code is narrowed to 32 bits here without a range
// check, so ValidateCodeValue must have passed before.
bool CLiteConfigDlg::Save() {
    if (m_path.empty()) {
        FileDialogOptions options;
        options.defaultExt = QStringLiteral("clt");
        options.filter = QStringLiteral("Lite Configuration (*.clt)|*.clt||");
        options.overwritePrompt = true;
        const auto chosen = m_files.GetSaveFileName(this, options);
        if (!chosen)
            return false;
        m_path = ToPath(*chosen);
    }
    LiteConfig profile;
    profile.accessKey1 = m_accessKey1;
    profile.accessKey2 = m_accessKey2;
    profile.pin1 = m_pin1;
    profile.pin2 = m_pin2;
    profile.operatorCode =
        static_cast<int32_t>(std::atoll(GetDlgItemText(IDC_OPERATOR_CODE).toLatin1().constData()));
    profile.showOperatorCode = IsDlgButtonChecked(IDC_SHOW_CODE);
    profile.operatorCodeModifiable = IsDlgButtonChecked(IDC_CODE_MODIFIABLE);
    // An unticked box is written as "0", not left empty: LineFlag would read an empty line for
    // user keys back as 1.
    profile.line8 = std::to_string(IsDlgButtonChecked(IDC_AUDIT_KEYS));
    profile.line9 = std::to_string(IsDlgButtonChecked(IDC_AUDIT_FORMAT));
    profile.line10 = std::to_string(IsDlgButtonChecked(IDC_USER_KEYS));
    if (m_settings.WriteLiteConfig(m_path, profile) != SecretFileStatus::Ok) {
        m_context.Warn(this, m_context.FormatMsg(143, FromPath(m_path).toStdString()));
        return false;
    }
    setWindowTitle(FromPath(m_path));
    // What was just written becomes the state to compare with, so Close straight after a save asks
    // nothing.
    m_snapshot = Current();
    return true;
}

void CLiteConfigDlg::OnOK() {
    if (ValidateCodeValue())
        Save();
}

// Asks for a name even when the profile has one, starting from the present path. With m_path set,
// the Save that OnOK reaches does not ask a second time.
void CLiteConfigDlg::OnSaveAs() {
    FileDialogOptions options;
    options.defaultExt = QStringLiteral("clt");
    options.filter = QStringLiteral("Lite Configuration (*.clt)|*.clt||");
    options.initialName = FromPath(m_path);
    options.overwritePrompt = true;
    const auto chosen = m_files.GetSaveFileName(this, options);
    if (!chosen)
        return;
    m_path = ToPath(*chosen);
    OnOK();
}

// Every way out of the dialog here ends with IDCANCEL, even after a save, so the result does not
// tell the caller whether a file was written.
void CLiteConfigDlg::OnCancel() {
    if (Current() == m_snapshot) {
        EndDialog(IDCANCEL);
        return;
    }
    // Only No discards the changes; any other answer goes on to the check and the save below.
    if (m_context.boxes.MessageBox(this, m_context.Msg(180), MB_YESNO | MB_ICONQUESTION) == IDNO) {
        EndDialog(IDCANCEL);
        return;
    }
    // Changes the user chose to keep are not dropped when they could not be written.
    if (ValidateCodeValue() && Save())
        EndDialog(IDCANCEL);
}

} // namespace kestrix::shell
