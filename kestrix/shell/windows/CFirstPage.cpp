/*
 * Runs the main form, whose choices live in the application's settings: OnInitialUpdate loads the
 * controls from them and SaveControls stores them back. OnInitialUpdate must come before the
 * template commands, since it creates the m_idList they pass to the configuration file. New and
 * Open obtain a variable list through a CKvConfFile and give it to EditKeyTemplate, while Browse
 * keeps only the path and type. Reading a key and managing credit get the PINs first, fill a list
 * through RunTransfer, and go on to an editor or dialog only when the transfer succeeded.
 */
#include "kestrix/shell/windows/CFirstPage.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPixmap>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/EditorFileDialogs.h"
#include "kestrix/model/CKvConfFile.h"
#include "kestrix/operations/TransferOp.h"
#include "kestrix/shell/CKestrixApp.h"
#include "kestrix/shell/CProgTransferDlg.h"
#include "kestrix/shell/ModelMessages.h"
#include "kestrix/shell/dialogs/CCreditManagementDlg.h"
#include "kestrix/shell/dialogs/CKeyTypeDlg.h"
#include "kestrix/shell/windows/CChildFrame.h"

namespace kestrix::shell {

using namespace platform::ui;
using namespace operations;

namespace {

constexpr int kTitleMsg = 34;
constexpr int kLoadMasterMsg = 223, kUnloadMasterMsg = 224;
constexpr int kLoadMasterTipMsg = 242, kUnloadMasterTipMsg = 241;
constexpr int kMakerKeyMsg = 713, kMakerCardMsg = 758;
constexpr int kAuditKeyType = 18, kMakerKeyType = 27;
// Limits that SaveControls applies through Cut. They count bytes of the stored text, without a
// terminator.
constexpr size_t kTemplatePathChars = 259, kTypeTextChars = 127;

// The two labels of the form: the program's name in the top left corner, and the padlock shown
// while a master key is loaded in the top right one.
QPixmap Label(const QString& word, bool padlock) {
    QPixmap pixmap(50, 14);
    pixmap.fill(padlock ? QColor(255, 255, 192) : QColor(0, 0, 128));
    QPainter painter(&pixmap);
    painter.setPen(padlock ? Qt::black : Qt::white);
    int textLeft = 2;
    if (padlock) {
        // Qt takes arc angles in sixteenths of a degree, so 180 * 16 draws the upper half circle,
        // the shackle of the padlock.
        painter.drawArc(3, 1, 6, 8, 0, 180 * 16);
        painter.fillRect(2, 5, 9, 7, QColor(192, 128, 0));
        painter.drawRect(2, 5, 8, 6);
        textLeft = 13;
    }
    // One pixel stays free on the right. Beside the padlock the word has 50 - 13 - 1 = 36 pixels,
    // without it 47.
    const QRect room(textLeft, 0, 50 - textLeft - 1, 14);
    QFont font = painter.font();
    font.setBold(true);
    // The word fits whole beside the padlock: the type gets smaller where it would not.
    for (int size = 9; size >= 6; --size) {
        // Tries 9, 8, 7 and 6 pixels. If the word fits at none of them, the font keeps the last
        // size, 6.
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(word) <= room.width())
            break;
    }
    painter.setFont(font);
    painter.drawText(room, Qt::AlignCenter, word);
    return pixmap;
}

constexpr int kRangeMsg = 693;
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

// The count edit's text read as a decimal number (empty: 0); none when it is no count of keys
// the settings can hold.
std::optional<int32_t> CountOf(const QString& text) {
    const QByteArray digits = text.trimmed().toLatin1();
    // strtoll sets errno on overflow but does not clear it on success, so an ERANGE left from an
    // earlier call would refuse a good count.
    errno = 0;
    const long long value = std::strtoll(digits.constData(), nullptr, 10);
    // Two bounds work together: 2147483648 still fits long long and is refused by kMaxCount, while
    // a number of twenty nines overflows the parse itself and is caught by ERANGE.
    if (errno == ERANGE || value < 0 || value > kMaxCount)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// A text cut to at most n bytes of its stored form.
std::string Cut(std::string text, size_t n) {
    if (text.size() > n)
        text.resize(n);
    return text;
}

} // namespace

DialogTemplate CFirstPage::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(266, 233);
    // Load Master has no tooltip number in its row, because the constructor's lookup chooses its
    // tip. The type label has -1 as its text number, because ShowTemplateType fills it.
    t.controls = {
        {IDC_TITLE, K::Static, QRect(7, 7, 252, 14), "KESTRIX MAIN WINDOW", 515, S::Center | S::Sunken},
        {IDC_HEADER, K::Picture, QRect(10, 9, 33, 9)},
        {IDC_MASTER_LABEL, K::Picture, QRect(222, 9, 33, 9)},
        {IDC_TEMPLATE_GROUP, K::GroupBox, QRect(7, 28, 87, 60), "TEMPLATE", 516},
        {IDC_NEW, K::Button, QRect(14, 43, 72, 17), "&New", 517, S::None, 225},
        {IDC_OPEN, K::Button, QRect(14, 63, 72, 17), "&Open", 518, S::None, 226},
        {IDC_UTILITIES_GROUP, K::GroupBox, QRect(99, 28, 160, 61), "UTILITIES", 519},
        {IDC_READ, K::Button, QRect(106, 43, 72, 17), "&Read key/card", 520, S::None, 227},
        {IDC_CREDIT, K::Button, QRect(181, 43, 72, 17), "&Credit Managment", 485, S::None, 234},
        {IDC_CHANGE_MASTER_PIN, K::Button, QRect(106, 63, 72, 17), "Change Master Pin", 521, S::None, 239},
        {IDC_UPDATE_PIN, K::Button, QRect(181, 63, 72, 17), "Update Pin", 522, S::None, 240},
        {IDC_FORMAT_GROUP, K::GroupBox, QRect(7, 101, 252, 125), "FORMAT KEYS/CARDS", 523},
        {IDC_STATIC, K::GroupBox, QRect(13, 116, 239, 50)},
        {IDC_USE_TEMPLATE, K::Check, QRect(17, 116, 84, 10), "Use Te&mplate", 524, S::None, 228},
        {IDC_TYPE, K::Static, QRect(18, 134, 168, 11), "USER KEY TYPE 1", -1, S::None, 230},
        {IDC_BROWSE, K::Button, QRect(205, 127, 40, 17), "&Browse", 461, S::None, 231},
        {IDC_TEMPLATE_PATH, K::Edit, QRect(17, 145, 228, 12), "", -1, S::ReadOnly, 229},
        {IDC_OPTIONS_GROUP, K::GroupBox, QRect(13, 171, 150, 48), "Options", 727},
        {IDC_COUNT_LABEL, K::Static, QRect(20, 186, 96, 8), "&Number of keys/cards:", 525},
        {IDC_COUNT, K::Edit, QRect(118, 184, 38, 14), "", -1, S::Number | S::Right, 233},
        {IDC_INCREMENT, K::Check, QRect(20, 201, 103, 10), "Incrementa codice utente", 728, S::None, 729},
        {IDC_LOAD_MASTER, K::Button, QRect(176, 176, 76, 17), "Load Master", kLoadMasterMsg},
        {IDC_FORMAT, K::Button, QRect(176, 200, 76, 17), "&Format", 526, S::None, 232},
    };
    return t;
}

CFirstPage::CFirstPage(CKestrixApp& app, QWidget* parent)
    : FormView(Template(), app.Context().Texts(), parent), m_app(app) {
    setObjectName("CFirstPage");
    // The button and the card command share one routine and differ only in the operation code they
    // pass.
    OnCommand(IDC_FORMAT, [this] { FormatKeys(CodeProgram); });
    OnCommand(ID_FORMAT_CARDS, [this] { FormatKeys(CodeAddApplication); });
    OnCommand(IDC_READ, [this] { OnReadKey(); });
    OnCommand(IDC_USE_TEMPLATE, [this] { OnUseTemplate(); });
    OnCommand(IDC_INCREMENT, [this] { OnIncrementUserCode(); });
    OnCommand(IDC_BROWSE, [this] { OnBrowseTemplate(); });
    OnCommand(IDC_NEW, [this] { OnNewTemplate(); });
    OnCommand(IDC_OPEN, [this] { OnOpenTemplate(); });
    OnCommand(IDC_CREDIT, [this] { OnCreditManagement(); });
    OnCommand(IDC_LOAD_MASTER, [this] { OnLoadMaster(); });
    OnCommand(IDC_CHANGE_MASTER_PIN, [this] { OnChangeMasterPin(); });
    OnCommand(IDC_UPDATE_PIN, [this] { OnUpdatePin(); });
    // Load Master's tooltip follows the master key; every other control has the table's.
    SetToolTipLookup([this](int id) -> QString {
        // Decided at each lookup, so loading or unloading a master key needs no call to refresh
        // the tip.
        if (id == IDC_LOAD_MASTER)
            return Msg(m_app.MasterKey() ? kUnloadMasterTipMsg : kLoadMasterTipMsg);
        for (const ControlSpec& c : Template().controls)
            if (c.id == id && c.tipMsg >= 0)
                return Msg(c.tipMsg);
        // A control without a tip number, or one that is not in the table, gets an empty tip.
        return QString();
    });
}

void CFirstPage::OnInitialUpdate() {
    const KestrixSettings& s = m_app.Settings();
    EnableToolTips(s.toolTips == 1);
    if (CChildFrame* frame = CChildFrame::Of(this)) {
        // The frame takes the size of the form exactly.
        if (QMdiSubWindow* sub = frame->SubWindow()) {
            // The window's size less the frame's is what the border and title take: 408 x 328 less
            // 400 x 300 leaves 8 x 28, which is added to the form's size. A difference that is
            // negative in either direction is not valid and leaves the window as it is.
            const QSize decoration = sub->size() - frame->size();
            if (decoration.isValid())
                sub->resize(TemplateSize() + decoration);
        }
    }
    Item<QLabel>(IDC_HEADER)->setPixmap(Label(QStringLiteral("KESTRIX"), false));
    Item<QLabel>(IDC_MASTER_LABEL)->setPixmap(Label(QStringLiteral("MASTER"), true));
    SetTexts();
    m_idList = std::make_unique<CVarList>();
    CheckDlgButton(IDC_USE_TEMPLATE, s.useTmpl ? 1 : 0);
    SetDlgItemText(IDC_TEMPLATE_PATH, FromPath(s.tmplName));
    // The stored name is shown first. It stands if the type cannot be found below; otherwise
    // ShowTemplateType replaces it with the name in the present language.
    SetDlgItemText(IDC_TYPE, FromCp1252(s.tmplType));
    m_templateType = TemplateTypeOf(s.tmplType, s.tmplName);
    ShowTemplateType();
    SetDlgItemInt(IDC_COUNT, s.numOfKey);
    CheckDlgButton(IDC_INCREMENT, s.userCode ? 1 : 0);
    // Has to follow the filling of the check box and the path, as it reads both to decide what is
    // enabled.
    UpdateControls();
    UpdateMasterControls();
    ApplyPreferences();
}

void CFirstPage::SetTexts() {
    if (CChildFrame* frame = CChildFrame::Of(this))
        frame->SetTitle(Msg(kTitleMsg));
    ApplyTexts();
    // Must come after ApplyTexts: the table holds the Load text for this button, which would
    // otherwise stand while a master key is loaded.
    SetDlgItemMsg(IDC_LOAD_MASTER, m_app.MasterKey() ? kUnloadMasterMsg : kLoadMasterMsg);
    ShowTemplateType();
    repaint();
}

// Finds the type code behind a stored type name. The name is compared with the type list first,
// which needs no access to the template; only without a match is the template file opened to learn
// its type. The result 0 means unknown.
int CFirstPage::TemplateTypeOf(const std::string& typeName, const std::string& path) const {
    CKvConfFile conf = MakeConfFile(nullptr);
    std::vector<std::string> names;
    std::vector<int> codes;
    conf.FillTypeList(names, codes);
    // The two lists are parallel, names[i] belonging to codes[i]. The loop ends with the shorter
    // one, and an empty stored name matches nothing.
    for (size_t i = 0; i < names.size() && i < codes.size(); ++i)
        if (!typeName.empty() && names[i] == typeName)
            return codes[i];
    // A name kept in another language: the file tells the type. Its messages are not shown, the
    // name standing as it was kept when the file cannot be read.
    int type = 0;
    // Without a path there is no file to ask, and one that cannot be opened tells no type: both
    // give 0, which makes ShowTemplateType leave the label alone.
    if (path.empty() || !conf.OpenCfgOfType(path, m_app.Settings().idFile, type, nullptr))
        return 0;
    return type;
}

void CFirstPage::ShowTemplateType() {
    if (m_templateType == 0)
        return;
    CKvConfFile conf = MakeConfFile(nullptr);
    std::string name;
    // A type for which no name is found also leaves the label unchanged.
    if (conf.GetTypeName(m_templateType, name))
        SetDlgItemText(IDC_TYPE, FromCp1252(name));
}

void CFirstPage::UpdateControls() {
    const bool useTemplate = IsDlgButtonChecked(IDC_USE_TEMPLATE) == 1;
    EnableItem(IDC_BROWSE, useTemplate);
    EnableItem(IDC_TYPE, useTemplate);
    EnableItem(IDC_TEMPLATE_PATH, useTemplate);
    // Format is blocked in one case only: a template is wanted but none is chosen. With the box
    // clear an empty path does not matter, and the button stays enabled.
    EnableItem(IDC_FORMAT, !(useTemplate && GetDlgItemText(IDC_TEMPLATE_PATH).isEmpty()));
}

void CFirstPage::SaveControls() {
    KestrixSettings& s = m_app.Settings();
    s.useTmpl = IsDlgButtonChecked(IDC_USE_TEMPLATE) == 1 ? 1 : 0;
    s.tmplName = Cut(ToPath(GetDlgItemText(IDC_TEMPLATE_PATH)), kTemplatePathChars);
    // A count that does not fit leaves the last good one in the settings.
    if (const std::optional<int32_t> count = CountOf(GetDlgItemText(IDC_COUNT)))
        s.numOfKey = *count;
    // The text is stored in the language shown at this moment. After a language change it may
    // match no name in the list, which is why TemplateTypeOf can fall back on the file.
    s.tmplType = Cut(ToCp1252(GetDlgItemText(IDC_TYPE)), kTypeTextChars);
    s.userCode = IsDlgButtonChecked(IDC_INCREMENT) == 1 ? 1 : 0;
}

void CFirstPage::OnIncrementUserCode() {
    // Stored on the click itself, without waiting for SaveControls.
    m_app.Settings().userCode = IsDlgButtonChecked(IDC_INCREMENT) == 1 ? 1 : 0;
}

// Lookups that must not ask the user for a file pass null. The commands pass file dialogs of their
// own, declared before the configuration file so that they outlive it.
CKvConfFile CFirstPage::MakeConfFile(ConfigFileDialogs* dialogs) const {
    return m_app.MakeConfFile(dialogs);
}

// An empty result means the user has already been warned, so a caller only has to stop. An empty
// edit is no error: it counts as 0.
std::optional<int32_t> CFirstPage::ReadCount() {
    if (const std::optional<int32_t> count = CountOf(GetDlgItemText(IDC_COUNT)))
        return count;
    m_app.Context().Warn(this,
                         m_app.Context().FormatMsg(kRangeMsg, 0, 0.0, 0, static_cast<double>(kMaxCount)));
    // Puts the focus on the refused text with all of it selected, so that typing replaces it.
    if (auto* edit = Item<QLineEdit>(IDC_COUNT)) {
        edit->setFocus();
        edit->selectAll();
    }
    return std::nullopt;
}

void CFirstPage::ShowMessage(int number) {
    m_app.Context().Warn(this, Msg(number));
}

int CFirstPage::EditKeyTemplate(int type, int deviceType, CMemVarList& list, std::string& fileName, int table,
                                int newTemplate) {
    const editors::EditorContext context = m_app.EditorContextFor();
    // Only TemplateEditors opens the template page; every other table value opens the contents
    // page.
    const int page = table == TemplateEditors ? editors::TemplatePageArg : editors::ContentsPageArg;
    return editors::EditKeyTemplate(context, type, deviceType, list, fileName, page, newTemplate ? 1 : 0,
                                    this);
}

// Runs one transfer from setup to result. All the setters have to come before DoModal, which
// blocks until the dialog closes, and the results are copied out afterwards because the dialog
// ends with this function. The list is the caller's and must live through the call.
CFirstPage::TransferResult CFirstPage::RunTransfer(int operation, CMemVarList* list, int32_t count,
                                                   const std::string& port, const KeyData* keys,
                                                   operations::PinChange pinChange,
                                                   std::function<std::string(int32_t, int32_t)> saveUserCode,
                                                   std::vector<operations::AskedChange> askedChanges) {
    CProgTransferDlg dlg(m_app.TransferContextFor(), port, list, count, this);
    dlg.SetPinChange(pinChange);
    dlg.SetAskedChanges(std::move(askedChanges));
    dlg.SetUserCodeSaver(std::move(saveUserCode));
    // Without key data none of these three setters is called, and the dialog keeps its own
    // starting values.
    if (keys) {
        dlg.SetKeyData(keys->password[0], keys->password[1], keys->password[2], keys->pin1, keys->pin2);
        dlg.SetUserKeyOnly(keys->userKeyOnly);
        dlg.SetPinsFromMaster(keys->fromMaster);
    }
    dlg.DoModal(operation);
    TransferResult result;
    // Only the value 1 counts as success. The unknown outcome is kept apart, so a caller can tell
    // it from a plain failure.
    result.success = dlg.IsSuccess() == 1;
    result.outcomeUnknown = dlg.IsOutcomeUnknown();
    result.keyType = dlg.GetThreadResult();
    result.deviceType = dlg.GetDeviceType();
    result.card = dlg.IsCard() != 0;
    result.count = dlg.GetCount();
    result.auditFile = dlg.GetAuditFileName();
    result.askedChanges = dlg.GetAskedChanges();
    result.mediumShown = dlg.GetMediumShown();
    return result;
}

// Puts the PINs, access keys and operator code of the settings over those in a configuration.
// OnNewTemplate applies it to a fresh list; OnOpenTemplate does not, so an opened template keeps
// the values of its file.
void CFirstPage::ApplySecurityValues(CMemVarList& configuration) const {
    const KestrixSettings& s = m_app.Settings();
    SetVarValueById(configuration, 2, s.pin1, 0);
    SetVarValueById(configuration, 3, s.pin2, 0);
    SetVarValueById(configuration, 900, s.accessKey1, 0);
    SetVarValueById(configuration, 901, s.accessKey2, 0);
    SetVarValueById(configuration, 16, s.operatorCode, 0);
}

void CFirstPage::OnBrowseTemplate() {
    editors::EditorFileDialogs dialogs(m_app.Files(), this);
    CKvConfFile conf = MakeConfFile(&dialogs);
    CMemVarList list;
    int type = 0;
    std::string path;
    const bool opened = conf.OpenMemCfg(list, m_idList.get(), type, m_app.Settings().idFile, path) != 0;
    // Shown before the result is tested, so that the messages of a failed opening reach the user
    // too.
    ShowModelMessages(m_app.Context(), conf, this);
    // Leaving here changes neither the path, the type label nor m_templateType, so the template
    // chosen before stays in force.
    if (!opened || !AcceptConfigDamage(m_app.Context(), conf, this))
        return;
    std::string name;
    conf.GetTypeName(type, name);
    // The code is kept besides the name, so that a language change can name the type anew. The
    // variables just read into the list are dropped: browsing only chooses a file.
    m_templateType = type;
    SetDlgItemText(IDC_TEMPLATE_PATH, FromPath(path));
    SetDlgItemText(IDC_TYPE, FromCp1252(name));
    // The path has just been filled, which may enable Format.
    UpdateControls();
}

void CFirstPage::OnNewTemplate() {
    editors::EditorFileDialogs dialogs(m_app.Files(), this);
    CKvConfFile conf = MakeConfFile(&dialogs);
    CKeyTypeDlg typeDlg(m_app.Context(), false, false, false, this);
    // Cancel and an OK without a type, which is 0, both end the command before a configuration is
    // made.
    if (typeDlg.DoModal() != IDOK || typeDlg.GetType() == 0)
        return;
    const int type = typeDlg.GetType();
    CMemVarList list;
    const bool made = conf.GetTypeCfg(list, m_idList.get(), type, m_app.Settings().idFile, false) != 0;
    ShowModelMessages(m_app.Context(), conf, this);
    if (!made)
        return;
    ApplySecurityValues(list);
    // A new template has no file yet, so the editor starts with an empty name and the new-template
    // flag set to 1.
    std::string fileName;
    EditKeyTemplate(type, 0, list, fileName, TemplateEditors, 1);
}

void CFirstPage::OnOpenTemplate() {
    editors::EditorFileDialogs dialogs(m_app.Files(), this);
    CKvConfFile conf = MakeConfFile(&dialogs);
    CMemVarList list;
    int type = 0;
    std::string path;
    const bool opened = conf.OpenMemCfg(list, m_idList.get(), type, m_app.Settings().idFile, path) != 0;
    ShowModelMessages(m_app.Context(), conf, this);
    // The path goes to the editor along with the list, and the flag 0 marks a template that
    // already exists. Damage the user does not accept ends the command without an editor.
    if (opened && AcceptConfigDamage(m_app.Context(), conf, this))
        EditKeyTemplate(type, 0, list, path, TemplateEditors, 0);
}

void CFirstPage::OnReadKey() {
    KeyData keys;
    // When no PINs are obtained, no transfer is started.
    if (!m_app.GetReadPins(keys.pin1, keys.pin2, keys.password[0], keys.password[1], keys.password[2]))
        return;
    // Tells the transfer whether a master key was loaded when the PINs were obtained.
    keys.fromMaster = m_app.MasterKey() != nullptr;
    CMemVarList list;
    const TransferResult read = RunTransfer(CodeReadKey, &list, 1, m_app.Settings().driverName, &keys);
    if (!read.success)
        return;
    // The type read decides what follows. An audit key goes with its historical file to the audit
    // dialog, type 27 only gets a message worded for a key or a card, and the rest open in the
    // contents editor.
    if (read.keyType == kAuditKeyType) {
        RunAuditKeyDialog(list, read.auditFile);
    } else if (read.keyType == kMakerKeyType) {
        m_app.Boxes().MessageBox(this, Msg(read.card ? kMakerCardMsg : kMakerKeyMsg),
                                 MB_OK | MB_ICONINFORMATION);
    } else {
        // The contents come from a key or card and not from a file, so the editor gets an empty
        // name.
        std::string fileName;
        EditKeyTemplate(read.keyType, read.deviceType, list, fileName, ContentsEditors, 0);
    }
}

void CFirstPage::OnCreditManagement() {
    KeyData keys;
    if (!m_app.GetReadPins(keys.pin1, keys.pin2, keys.password[0], keys.password[1], keys.password[2]))
        return;
    keys.fromMaster = m_app.MasterKey() != nullptr;
    CMemVarList list;
    // Runs as OnReadKey does but with the credit operation. The asked changes and the medium shown
    // are handed on, since the credit dialog needs both to continue from this reading.
    const TransferResult read = RunTransfer(CodeReadCredit, &list, 1, m_app.Settings().driverName, &keys);
    if (read.success)
        RunCreditDialog(list, read.keyType, read.deviceType, read.askedChanges, read.mediumShown);
}

void CFirstPage::RunCreditDialog(CMemVarList& list, int keyType, int deviceType,
                                 std::vector<operations::AskedChange> askedChanges,
                                 operations::MediumShown mediumShown) {
    const editors::EditorContext editor = m_app.EditorContextFor();
    CCreditManagementDlg dlg(
        list, keyType, deviceType,
        CCreditManagementDlg::Services{editor, m_app.TransferContextFor(), m_app.Settings()}, this);
    // The reading asked about the changes in doubt this key may hold: its credits do not again.
    dlg.SetAskedChanges(std::move(askedChanges));
    // Its credits write only the medium the reading read.
    dlg.SetMediumShown(std::move(mediumShown));
    // Both setters above have to come first, since the dialog does its work inside this call.
    dlg.DoModal();
}

void CFirstPage::RunAuditKeyDialog(CMemVarList& list, const std::string& auditFile) {
    // The variables and the historical file go together to the application's dialog, with this
    // window as its parent.
    m_app.RunReadAuditDialog(list, auditFile, std::nullopt, true, this);
}

} // namespace kestrix::shell
