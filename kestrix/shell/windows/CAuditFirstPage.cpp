/*
 * Reads an audit key in a modal transfer and passes the historical file it leaves on to be written
 * as audit text. The application's settings are the state that the form and a reading share:
 * OnInitialUpdate fills the controls from them, and each control's handler stores its change back
 * at once. OnReadKey then chooses the target and the write mode, and hands both to the installed
 * contents dialog or, without one, to WriteAuditKeyContents.
 */
#include "kestrix/shell/windows/CAuditFirstPage.h"

#include <ctime>

#include "kestrix/operations/TransferOp.h"
#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/CProgTransferDlg.h"
#include "kestrix/shell/windows/CChildFrame.h"
#include "platform/core/TextFile.h"
#include "platform/ui/ChildFrame.h"
#include "platform/ui/FileDialogs.h"

namespace kestrix::shell {

using namespace platform::ui;

namespace {

// The key/card type of an audit key and its user-code variable.
constexpr int32_t kAuditKeyType = 18;
constexpr uint16_t kUserCodeVar = 18;

} // namespace

DialogTemplate CAuditFirstPage::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(300, 132);
    t.controls = {
        {IDC_PROFILE, ControlKind::Static, QRect(7, 7, 286, 9)},
        {IDC_GROUP, ControlKind::GroupBox, QRect(7, 20, 286, 105), "AUDIT KEY", 471},
        {IDC_READ, ControlKind::Button, QRect(16, 34, 110, 16), "&Read key/card", 520, ControlStyle::None,
         227},
        {IDC_FILE_LABEL, ControlKind::Static, QRect(16, 60, 110, 9), "Audit file:", 699},
        {IDC_DEFAULT_NAME, ControlKind::Check, QRect(16, 72, 250, 10), "Use the default name", 753,
         ControlStyle::None, 754},
        {IDC_AUDIT_FILE, ControlKind::Edit, QRect(16, 86, 210, 12), "", -1, ControlStyle::None, 700},
        {IDC_SET_FILE, ControlKind::Button, QRect(232, 85, 52, 14), "&Browse", 461, ControlStyle::None, 701},
        {IDC_OVERWRITE, ControlKind::Radio, QRect(16, 106, 120, 10), "Overwrite", 704, ControlStyle::Group,
         706},
        {IDC_APPEND, ControlKind::Radio, QRect(140, 106, 120, 10), "Append", 705, ControlStyle::None, 707},
    };
    return t;
}

CAuditFirstPage::CAuditFirstPage(CKestrixApp& app, QWidget* parent)
    : FormView(Template(), app.Context().Texts(), parent), m_app(app) {
    setObjectName("AuditView");
    OnCommand(IDC_READ, [this] { OnReadKey(); });
    OnCommand(IDC_SET_FILE, [this] { OnSetAuditFile(); });
    OnCommand(IDC_OVERWRITE, [this] { OnOverwrite(); });
    OnCommand(IDC_APPEND, [this] { OnAppend(); });
    OnCommand(IDC_DEFAULT_NAME, [this] { OnUseDefName(); });
    // The typed file is the one a reading writes.
    OnNotify(IDC_AUDIT_FILE, Notify::Changed, [this] {
        // Only the stored name is cut to kMaxAuditFile bytes; the edit is not rewritten, so a
        // longer text stays visible as typed.
        m_app.Settings().liteAuditFile = ToPath(GetDlgItemText(IDC_AUDIT_FILE)).substr(0, kMaxAuditFile);
    });
}

void CAuditFirstPage::OnInitialUpdate() {
    const KestrixSettings& settings = m_app.Settings();
    EnableToolTips(settings.toolTips == 1);
    SetTexts();
    CheckDlgButton(IDC_DEFAULT_NAME, settings.useDefName != 0 ? 1 : 0);
    SetDlgItemText(IDC_AUDIT_FILE, FromPath(settings.liteAuditFile));
    CheckRadioButton(IDC_OVERWRITE, IDC_APPEND, settings.overwriteFile != 0 ? IDC_OVERWRITE : IDC_APPEND);
    // Called directly so that the controls for the fixed file follow the check box from the start.
    // It also writes the setting back, which turns a nonzero value such as 5 into 1.
    OnUseDefName();
}

void CAuditFirstPage::SetTexts() {
    if (CChildFrame* frame = CChildFrame::Of(this))
        frame->SetTitle(Msg(34));
    ApplyTexts();
    SetDlgItemText(IDC_PROFILE, FromPath(m_app.Settings().liteCfg));
}

void CAuditFirstPage::OnUseDefName() {
    const bool useDefault = IsDlgButtonChecked(IDC_DEFAULT_NAME) == 1;
    // With the default name, a reading uses neither the fixed file nor the overwrite/append
    // choice, so the four controls go on and off together.
    for (const int id : {IDC_AUDIT_FILE, IDC_SET_FILE, IDC_OVERWRITE, IDC_APPEND})
        EnableItem(id, !useDefault);
    m_app.Settings().useDefName = useDefault ? 1 : 0;
}

void CAuditFirstPage::OnOverwrite() {
    m_app.Settings().overwriteFile = 1;
}

void CAuditFirstPage::OnAppend() {
    m_app.Settings().overwriteFile = 0;
}

void CAuditFirstPage::OnSetAuditFile() {
    FileDialogOptions options;
    options.defaultExt = QStringLiteral("txt");
    options.filter = QStringLiteral("Text Files (*.txt)|*.txt||");
    options.initialName = GetDlgItemText(IDC_AUDIT_FILE);
    const auto path = m_app.Files().GetSaveFileName(this, options);
    if (!path)
        return;
    // The same limit as for a typed name. The edit is then filled from the cut setting, so the
    // form shows the name a reading will use. A cancelled file dialog has returned above and
    // changes neither.
    m_app.Settings().liteAuditFile = ToPath(*path).substr(0, kMaxAuditFile);
    SetDlgItemText(IDC_AUDIT_FILE, FromPath(m_app.Settings().liteAuditFile));
}

void CAuditFirstPage::OnReadKey() {
    // Must outlive the contents dialog called at the end, because AuditKeyContents carries only a
    // pointer to it.
    CMemVarList list;
    const TransferContext context = m_app.TransferContextFor();
    CProgTransferDlg dlg(context, m_app.Settings().driverName, &list, 1, this);
    dlg.SetKeyData(0, 0, 0, 0, 0);
    dlg.DoModal(operations::CodeReadKey);
    // A failed transfer and a medium that is no audit key have been reported by the transfer.
    if (!dlg.IsSuccess() || dlg.GetThreadResult() != kAuditKeyType)
        return;

    const KestrixSettings& settings = m_app.Settings();
    AuditKeyContents contents;
    contents.list = &list;
    contents.sourceFile = dlg.GetAuditFileName();
    // The default name is built from the key's user code and the present time, and that file is
    // replaced whole. Otherwise the target comes from the settings and the mode from the radios.
    if (settings.useDefName != 0) {
        CMemVar* userCode = FindMemVarById(list, kUserCodeVar);
        std::string code = userCode ? userCode->GetString(0, false) : std::string();
        // The user code is a number: a key that holds none holds 0.
        if (userCode && userCode->GetValue(0) == 0 && settings.askUserCode != 0 &&
            !contents.sourceFile.empty() && context.userCodeDlg) {
            // The user is asked only when the key has the variable, its value is 0, the setting
            // allows the question, there is a historical file and a dialog is installed. The
            // dialog receives the variable itself, so the code has to be read from it again
            // afterwards.
            context.userCodeDlg(*userCode);
            code = userCode->GetString(0, false);
        }
        // The code is empty when the key has no user-code variable at all.
        contents.targetFile = m_app.MakeAutoAuditFileName(code, std::time(nullptr));
        contents.overwrite = true;
    } else {
        contents.targetFile = settings.liteAuditFile;
        contents.overwrite = GetCheckedRadioButton(IDC_OVERWRITE, IDC_APPEND) == IDC_OVERWRITE;
    }
    if (m_contentsDialog)
        m_contentsDialog(contents, this);
    else
        WriteAuditKeyContents(contents);
}

void CAuditFirstPage::WriteAuditKeyContents(const AuditKeyContents& contents) {
    // A reading that left no historical file has nothing to write, and this is no failure: the
    // user gets no warning.
    if (contents.sourceFile.empty())
        return;
    if (!WriteAuditText(contents.sourceFile, contents.targetFile, contents.overwrite))
        m_app.Context().Warn(this, FormatMsg(143, contents.targetFile));
}

bool CAuditFirstPage::WriteAuditText(const std::string& source, const std::string& target, bool overwrite) {
    // The source is read whole before the target is touched, so an unreadable source leaves the
    // target as it was. A source that is readable but empty still counts as text and is written.
    const std::optional<std::string> text = platform::ReadFileBytes(source);
    if (!text || target.empty())
        return false;
    return overwrite ? platform::WriteFileAtomic(target, *text) : platform::AppendFile(target, *text);
}

} // namespace kestrix::shell
