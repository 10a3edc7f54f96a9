/*
 * Turns one of three choices into a window name, a database kind and a history path, which the
 * caller reads after IDOK. The constructor wires the controls, OnInitDialog fills them from the
 * shared MorvelloConfig, and UpdateControls enables those of the chosen mode after a change of
 * mode or selection. OnOK checks the fields of that mode alone, sets the results and only then
 * writes the choice back to the configuration, so a refusal leaves both untouched. Removing a
 * recent window deletes its files at once and is not undone by Cancel.
 */
#include "morvello/viewer/dialogs/CNewWindowDlg.h"

#include <QListWidget>
#include <filesystem>

#include "morvello/database/DatabaseErrorText.h"
#include "morvello/database/ReportProfiles.h"
#include "morvello/database/dialogs/DatabaseAddressField.h"
#include "morvello/database/dialogs/EnterPressesDefault.h"
#include "morvello/database/dialogs/FileFilterMessages.h"
#include "morvello/reports/CriteriaBlock.h"
#include "platform/core/IniFile.h"

namespace morvello {

using namespace platform::ui;
namespace fs = std::filesystem;

DialogTemplate CNewWindowDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(262, 206);
    t.caption = "New window";
    t.captionMsg = 190;
    t.controls = {
        {IDC_GROUP, K::GroupBox, QRect(7, 5, 248, 172), "", 191},
        {IDC_MAIN, K::Radio, QRect(14, 18, 234, 10), "", 192, S::Group, 265},
        {IDC_NAME_LABEL, K::Static, QRect(26, 34, 40, 9), "", 285},
        {IDC_NAME, K::Edit, QRect(70, 32, 176, 12), "", -1, S::None, 286},
        {IDC_HISTORY, K::Radio, QRect(14, 52, 234, 10), "", 193, S::None, 266},
        {IDC_SET, K::Button, QRect(26, 66, 40, 14), "", 170, S::None, 267},
        {IDC_PATH, K::Edit, QRect(70, 67, 176, 12), "", -1, S::None, 268},
        {IDC_RECENT, K::Radio, QRect(14, 86, 234, 10), "", 194, S::None, 269},
        {IDC_LIST, K::List, QRect(26, 99, 220, 52), "", -1, S::None, 270},
        {IDC_REMOVE, K::Button, QRect(26, 156, 60, 14), "", 135},
        {IDOK, K::Button, QRect(137, 184, 56, 15), "", 60, S::Default},
        {IDCANCEL, K::Button, QRect(199, 184, 56, 15), "", 16},
    };
    return t;
}

CNewWindowDlg::CNewWindowDlg(MorvelloConfig& config, std::string baseFolder, TextLookup texts,
                             MessageBoxes& boxes, FileDialogs& files,
                             std::function<bool(const std::string&)> activate, QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_config(config), m_baseFolder(std::move(baseFolder)),
      m_boxes(boxes), m_files(files), m_activate(std::move(activate)) {
    // The three modes are one choice, though other controls lie between their buttons.
    for (int id : {IDC_MAIN, IDC_HISTORY, IDC_RECENT}) {
        OnCommand(id, [this, id] {
            // The three ids are consecutive, 1113 to 1115, so the range given to CheckRadioButton
            // holds the radio buttons and nothing else.
            CheckRadioButton(IDC_MAIN, IDC_RECENT, id);
            UpdateControls();
        });
    }
    OnNotify(IDC_LIST, Notify::SelChange, [this] { UpdateControls(); });
    OnCommand(IDC_SET, [this] { OnSet(); });
    EnterPressesDefault::Install(*this, IDC_SET);
    OnCommand(IDC_REMOVE, [this] { OnRemove(); });
}

bool CNewWindowDlg::IsValidWindowName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') {
        return false;
    }
    // Read as unsigned char, or a letter such as 0xE8 would be negative where char is signed and
    // be refused as lying below 0x20.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|') {
            return false;
        }
    }
    return true;
}

std::string CNewWindowDlg::NameFromPath(const std::string& path) {
    return DatabaseWindowName(path);
}

// Turns the checked button into the number kept in openDocMode; with no button checked it is 0,
// the main database.
int CNewWindowDlg::Mode() const {
    switch (GetCheckedRadioButton(IDC_MAIN, IDC_RECENT)) {
    case IDC_HISTORY:
        return 1;
    case IDC_RECENT:
        return 2;
    default:
        return 0;
    }
}

bool CNewWindowDlg::OnInitDialog() {
    EnableToolTips(m_config.database.toolTips != 0);
    const int radios[] = {IDC_MAIN, IDC_HISTORY, IDC_RECENT};
    // The mode comes from the settings, so it is brought into range before it indexes the array: 7
    // becomes 2, -1 becomes 0.
    CheckRadioButton(IDC_MAIN, IDC_RECENT, radios[std::clamp(m_config.openDocMode, 0, 2)]);
    FillRecentList();
    SetDlgItemText(IDC_PATH, FromPath(m_config.openHistDocName));
    // The last name serves twice, as the proposal for a new window and as the selection in the
    // list, which must be filled by then.
    if (!m_config.openDocName.empty()) {
        const QString name = FromCp1252(m_config.openDocName);
        SetDlgItemText(IDC_NAME, name);
        QListWidget* list = Item<QListWidget>(IDC_LIST);
        const auto found = list->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty()) {
            list->setCurrentItem(found.first());
        }
    }
    UpdateControls();
    return true;
}

bool CNewWindowDlg::FillRecentList() {
    const std::string folder = m_baseFolder + "/Init";
    // The windows whose profiles are still being written are listed too.
    FlushWindowProfiles();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be read is reported, and the dialog goes on with an empty list; the two
    // other modes still work.
    if (ec) {
        m_boxes.MessageBox(this, FormatMsg(kFolderError, folder), MB_ICONEXCLAMATION);
        return false;
    }
    QListWidget* list = Item<QListWidget>(IDC_LIST);
    // increment(ec) does not throw; after an error the iterator equals the end and the loop stops
    // with the names found so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        // Sales.ini is listed as Sales; that stem is the window name from which WindowProfilePath
        // gets the profile's path again.
        if (!it->is_directory(ec) && p.extension() == ".ini") {
            list->addItem(FromPath(p.stem().string()));
        }
    }
    return true;
}

// Remove needs a selection besides mode 2, hence also the call from the list's selection change.
void CNewWindowDlg::UpdateControls() {
    const int mode = Mode();
    EnableItem(IDC_NAME, mode == 0);
    EnableItem(IDC_SET, mode == 1);
    EnableItem(IDC_PATH, mode == 1);
    EnableItem(IDC_LIST, mode == 2);
    EnableItem(IDC_REMOVE, mode == 2 && Item<QListWidget>(IDC_LIST)->currentRow() >= 0);
}

void CNewWindowDlg::OnSet() {
    FileDialogOptions options;
    options.defaultExt = QStringLiteral("mdb");
    options.filter = Msg(FileFilterMessage::kMdbFiles) + QStringLiteral("|*.mdb||");
    // A name that does not exist yet is taken: the window creates the history database empty.
    options.fileMustExist = false;
    const auto path = m_files.GetOpenFileName(this, options);
    if (path) {
        SetDlgItemText(IDC_PATH, *path);
    }
}

void CNewWindowDlg::OnRemove() {
    QListWidget* list = Item<QListWidget>(IDC_LIST);
    const int row = list->currentRow();
    if (row < 0) {
        return;
    }
    const std::string name = ToPath(list->item(row)->text());
    // Asked before anything is deleted: false means that a window of this name is open, and then
    // its files must stay.
    if (!m_activate(name)) {
        m_boxes.MessageBox(this, Msg(kWindowOpen), MB_ICONEXCLAMATION);
        return;
    }
    RemoveWindowProfile(WindowProfilePath(m_baseFolder, name));
    std::error_code ec;
    // A name can have eight result files, 0 to 7. The error code is not looked at, since a file
    // that does not exist is no failure.
    for (int n = 0; n <= 7; ++n) {
        fs::remove(ResultFilePath(m_baseFolder, name, n), ec);
    }
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete list->takeItem(row);
    if (list->count() > 0) {
        // The selection stays at the same row or moves to the new last one: of 5 rows, removing
        // row 4 leaves 4 and selects row 3.
        list->setCurrentRow(std::min(row, list->count() - 1));
    }
    UpdateControls();
}

void CNewWindowDlg::OnOK() {
    const int mode = Mode();
    const QListWidget* list = Item<QListWidget>(IDC_LIST);
    const std::string path = ToPath(GetDlgItemText(IDC_PATH));
    if (mode == 0) {
        const std::string name = ToCp1252(GetDlgItemText(IDC_NAME).trimmed());
        if (name.empty()) {
            m_boxes.MessageBox(this, Msg(kNoName), MB_ICONEXCLAMATION);
            GetDlgItem(IDC_NAME)->setFocus();
            return;
        }
        // The name names the window's files in the Init folder.
        if (!IsValidWindowName(name)) {
            m_boxes.MessageBox(this, Msg(kBadName), MB_ICONEXCLAMATION);
            GetDlgItem(IDC_NAME)->setFocus();
            return;
        }
        m_mainDatabase = true;
        m_historyPath.clear();
        m_name = name;
    } else if (mode == 1) {
        if (path.empty()) {
            m_boxes.MessageBox(this, Msg(DatabaseErrorMessage::kNoDatabaseName), MB_ICONEXCLAMATION);
            return;
        }
        // A server's address with a password is neither kept nor shown again.
        const DatabaseAddressCheck check = CheckDatabaseAddress(path, Texts());
        if (!check.refusal.isEmpty()) {
            SetDlgItemText(IDC_PATH, FromPath(check.shown));
            m_boxes.MessageBox(this, check.refusal, MB_ICONEXCLAMATION);
            GetDlgItem(IDC_PATH)->setFocus();
            return;
        }
        const std::string name = NameFromPath(path);
        if (!IsValidWindowName(name)) {
            m_boxes.MessageBox(this, Msg(kBadName), MB_ICONEXCLAMATION);
            return;
        }
        m_mainDatabase = false;
        m_historyPath = path;
        m_name = name;
    } else {
        if (list->currentRow() < 0) {
            m_boxes.MessageBox(this, Msg(kNoSelection), MB_ICONEXCLAMATION);
            return;
        }
        m_name = ToPath(list->currentItem()->text());
        const platform::IniFile profile = LoadWindowProfile(WindowProfilePath(m_baseFolder, m_name));
        // The window's own profile decides between main and history database; without the key it
        // is the main one.
        m_mainDatabase = profile.GetInt("DB", "Default", 1) != 0;
        m_historyPath = profile.GetString("DB", "HistDbName", "");
    }
    m_config.openDocMode = mode;
    m_config.openHistDocName = path;
    // The list's selection is kept in each mode, not the name typed for a new window.
    m_config.openDocName = list->currentRow() >= 0 ? ToPath(list->currentItem()->text()) : std::string();
    EndDialog(IDOK);
}

// Cancel keeps the mode, but no path or name.
void CNewWindowDlg::OnCancel() {
    m_config.openDocMode = Mode();
    EndDialog(IDCANCEL);
}

} // namespace morvello
