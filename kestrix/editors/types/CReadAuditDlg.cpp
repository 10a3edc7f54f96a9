/*
 * Shows what was read from an audit key and, on closing, copies the audit text to its destination.
 * OnInitDialog loads the codes and derives the status line from the source and target paths, so
 * both must be set before the dialog opens. The copy happens in OnCancel: it uses the preset
 * target or asks for one through AskTarget, lets CopyAudit replace or append, and ends with a
 * message naming the file that holds the audit.
 */
#include "kestrix/editors/types/CReadAuditDlg.h"

#include "platform/core/CheckedFormat.h"
#include "platform/core/Paths.h"
#include "platform/core/TextFile.h"
#include "platform/ui/UiText.h"

#include <unistd.h>

namespace kestrix::editors {

using namespace platform::ui;

namespace {

enum : int {
    MsgAuditSaved = 164, // followed by 165, "in %s"
    MsgAuditSavedIn = 165,
    MsgTargetChosenLater = 167,
    MsgNoAudit = 168,
    MsgCannotOpen = 702,
    MsgAuditGoesTo = 703,
    MsgAlreadyReadBlocks = 859,
};

constexpr const char* CreateError = "CReadAuditDlg::OnCancel\nError creating audit file";

// The audit text as a text-mode copy leaves it: every line ends with CR LF.
std::string TextModeCopy(std::string bytes) {
    // Existing CR LF pairs are reduced to LF first, so that ToCrLf starts from plain line feeds. A
    // CR that is not followed by LF is kept, also as the last byte: "a\r\nb\r" becomes "a\nb\r"
    // before the conversion.
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];
    return platform::ToCrLf(text);
}

// Tests the folder, not the file, since a temporary file and a rename need write and search
// permission there. "/a/b.txt" gives "/a", "/b.txt" gives "/", and a bare "b.txt" gives the
// current folder.
bool FolderWritable(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

CReadAuditDlg::CReadAuditDlg(CMemVarList& list, const EditorContext& context, AuditSaveServices services,
                             QWidget* parent)
    : CAuditKeyDlg(Template(), list, context, parent), m_services(std::move(services)) {
    SetToolTipLookup([this](int id) {
        if (id == IDC_OPERATOR)
            return m_context.Text(270);
        if (id == IDC_USERCODE)
            return m_context.Text(272);
        return QString();
    });
}

DialogTemplate CReadAuditDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t = Frame(IDD, QSize(230, 150), QRect(7, 7, 216, 14), QRect(85, 128, 60, 15));
    const std::vector<ControlSpec> own = {
        {IDC_GENERAL_GROUP, K::GroupBox, QRect(7, 26, 216, 46), "GENERAL", 548},
        {IDC_OPERATOR_LABEL, K::Static, QRect(14, 40, 84, 9), "", 534},
        {IDC_STATIC, K::Static, QRect(100, 38, 60, 12), "*****", -1, S::Hidden},
        {IDC_OPERATOR, K::Edit, QRect(100, 38, 60, 12), "", -1, S::Number},
        {IDC_USERCODE_LABEL, K::Static, QRect(14, 56, 84, 9), "", 535},
        {IDC_USERCODE, K::Edit, QRect(100, 54, 60, 12), "", -1, S::Number},
        {IDC_TIME_LABEL, K::Static, QRect(7, 80, 130, 9), "Ora sulla chiave (prima della lettura):", 793},
        {IDC_TIME, K::Static, QRect(140, 80, 83, 9), ""},
        {IDC_STATUS, K::Static, QRect(7, 94, 216, 26), "", -1, S::Center | S::Sunken | S::MultiLine},
    };
    // The controls go in after the first one of the frame and before the rest, so Frame must
    // deliver at least one control.
    t.controls.insert(t.controls.begin() + 1, own.begin(), own.end());
    return t;
}

bool CReadAuditDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    if (!ShowAuditTitle())
        return false;
    static const VarBinding codes[] = {
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_USERCODE, 18, 0, BindKind::Edit, 0, 0},
    };
    BindControls(codes);
    LoadControls();
    SetDlgItemText(IDC_STATUS, StatusText());
    SetDlgItemText(IDC_TIME, ClockText());
    return true;
}

// In the second wording only the block count decides, and a missing variable counts as 0 blocks.
// Otherwise the text follows the paths: no source means no audit, and no target means that
// OnCancel will ask for one.
QString CReadAuditDlg::StatusText() const {
    if (SecondWording()) {
        const int32_t blocks = Value(VarWrittenBlocks).value_or(0);
        return blocks != 0 ? FormatMsg(MsgAlreadyReadBlocks, static_cast<int>(blocks)) : Msg(MsgNoAudit);
    }
    if (m_sourceFile.empty())
        return Msg(MsgNoAudit);
    if (m_targetFile.empty())
        return Msg(MsgTargetChosenLater);
    return FormatMsg(MsgAuditGoesTo, m_targetFile);
}

std::string CReadAuditDlg::AskTarget() {
    std::string userCode = ToPath(GetDlgItemText(IDC_USERCODE));
    // atoi gives 0 for an empty or non-numeric text as well as for "0". The code is asked for only
    // if the option is on and a dialog was supplied; it is then read back from variable 18,
    // because the edit still shows the old text.
    if (std::atoi(userCode.c_str()) == 0 && m_services.askUserCode && m_services.userCodeDlg) {
        if (CMemVar* var = FindMemVarById(m_source, 18)) {
            m_services.userCodeDlg(*var, this);
            userCode = var->GetString(0, false);
        }
    }
    FileDialogOptions options;
    // The save dialog asks before an existing file is chosen, which is why OnCancel may replace a
    // target picked here.
    options.overwritePrompt = true;
    options.initialFolder = FromPath(m_services.autoAuditDir);
    options.defaultExt = FromPath(m_services.autoAuditExt);
    options.filter = QString::fromStdString(m_services.autoAuditExt).compare("TXT", Qt::CaseInsensitive) == 0
                         ? QStringLiteral("Text Files (*.txt)|*.txt||")
                         : QStringLiteral("Data Files (*.dat)|*.dat||");
    if (m_services.autoAuditFileName)
        options.initialName = FromPath(m_services.autoAuditFileName(userCode));
    const auto chosen = m_context.files.GetSaveFileName(this, options);
    return chosen ? ToPath(*chosen) : std::string();
}

bool CReadAuditDlg::CopyAudit(const std::string& path, bool replace) {
    // The source is read before the target is touched: an unreadable source leaves the target
    // as it was.
    const auto bytes = platform::ReadFileBytes(m_sourceFile);
    if (!bytes) {
        m_context.boxes.MessageBox(this, FormatMsg(MsgCannotOpen, m_sourceFile), MB_OK);
        return false;
    }
    const std::string text = TextModeCopy(*bytes);
    // Appending writes straight to the target, without the temporary file used for replacing.
    if (!replace) {
        if (platform::AppendFile(path, text))
            return true;
        m_context.boxes.MessageBox(this, FormatMsg(MsgCannotOpen, path), MB_OK);
        return false;
    }
    // A temporary file beside the target, renamed over it: the old target stays whole until
    // the new one is complete.
    if (platform::WriteFileAtomic(path, text))
        return true;
    // The write reports only that it failed, so the folder's permissions choose the message: a
    // folder that cannot be written gives "cannot open" with the path, anything else the creation
    // error.
    if (!FolderWritable(path))
        m_context.boxes.MessageBox(this, FormatMsg(MsgCannotOpen, path), MB_OK);
    else
        m_context.boxes.MessageBox(this, QString::fromLatin1(CreateError), MB_OK);
    return false;
}

void CReadAuditDlg::ShowEndMessage(const std::string& path) {
    const std::string format = (Msg(MsgAuditSaved) + Msg(MsgAuditSavedIn)).toStdString();
    const QString text = QString::fromStdString(platform::FormatText(format, path));
    if (m_services.messageDlg)
        m_services.messageDlg(text, this);
    else
        m_context.boxes.MessageBox(this, text, MB_OK | MB_ICONINFORMATION);
}

// Without a source file there is nothing to copy, and the dialog closes without a message.
// Otherwise it closes with IDCANCEL whether the copy worked or not, so the caller cannot tell a
// failed copy from the result code.
void CReadAuditDlg::OnCancel() {
    if (m_sourceFile.empty()) {
        EndDialog(IDCANCEL);
        return;
    }
    std::string target = m_targetFile;
    // The mode counts only for a preset target; a target picked by the user is replaced whatever
    // the mode.
    bool replace = QString::fromStdString(m_openMode).compare("w", Qt::CaseInsensitive) == 0;
    if (target.empty()) {
        target = AskTarget();
        replace = true;
    }
    // The end message names the file that holds the audit: the target when the copy was made,
    // the historical audit file otherwise.
    const bool copied = !target.empty() && CopyAudit(target, replace);
    ShowEndMessage(copied ? target : m_sourceFile);
    EndDialog(IDCANCEL);
}

} // namespace kestrix::editors
