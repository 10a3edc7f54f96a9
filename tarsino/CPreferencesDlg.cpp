/*
 * Lets the user edit a private copy of the settings, which the caller reads back through Config().
 * The constructor copies the settings, OnInitDialog writes them into the controls, and OnOK reads
 * the controls into the copy again. Until OnOK runs, edits and a browsed folder exist in the
 * controls alone, so a cancelled dialog leaves the copy as it was given.
 */
#include "tarsino/CPreferencesDlg.h"

#include <QComboBox>
#include <QLineEdit>

#include "platform/ui/UiText.h"

namespace tarsino {

using namespace platform::ui;

namespace {

// '\0' stands for no character and shows as an empty box; FirstChar turns an empty box back into
// '\0'.
QString CharText(char c) {
    return c == '\0' ? QString() : FromCp1252(std::string(1, c));
}

char FirstChar(const QString& text) {
    const std::string bytes = ToCp1252(text);
    return bytes.empty() ? '\0' : bytes[0];
}

} // namespace

DialogTemplate CPreferencesDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(262, 206);
    t.caption = "Preferences";
    t.captionMsg = 44;
    // The number after a quoted text is its message number; -1 gives the two character boxes none,
    // since OnInitDialog fills them.
    t.controls = {
        {1275, K::GroupBox, QRect(7, 5, 248, 34), "", 45},
        {1029, K::Static, QRect(15, 20, 96, 9), "", 46},
        {IDC_LANGUAGE, K::Combo, QRect(114, 18, 132, 80)},
        {1274, K::GroupBox, QRect(7, 44, 248, 50), "", 47},
        {1030, K::Static, QRect(15, 58, 186, 9), "", 48},
        {IDC_DECCHAR, K::Edit, QRect(214, 56, 32, 13), "", -1, S::Center},
        {1031, K::Static, QRect(15, 76, 186, 9), "", 49},
        {IDC_SEPCHAR, K::Edit, QRect(214, 74, 32, 13), "", -1, S::Center},
        {1276, K::GroupBox, QRect(7, 99, 248, 52), "", 260},
        {1003, K::Static, QRect(15, 112, 230, 9), "", 261},
        {IDC_AUDITDIR, K::Edit, QRect(15, 127, 180, 13)},
        {IDC_BROWSE, K::Button, QRect(199, 126, 47, 15), "", 262},
        {1277, K::GroupBox, QRect(7, 156, 248, 26), "", 271},
        {IDC_PRINTFILENAME, K::Check, QRect(15, 167, 230, 11), "", 272},
        {IDOK, K::Button, QRect(148, 187, 52, 15), "OK", 3, S::Default},
        {IDCANCEL, K::Button, QRect(204, 187, 52, 15), "Cancel", 4},
    };
    return t;
}

// The file dialogs are kept by reference and must outlive this dialog.
CPreferencesDlg::CPreferencesDlg(const TarsinoConfig& config, std::vector<std::string> languageNames,
                                 TextLookup texts, FileDialogs& files, QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_config(config),
      m_languageNames(std::move(languageNames)), m_files(files) {
    OnCommand(IDC_BROWSE, [this] { OnBrowse(); });
}

bool CPreferencesDlg::OnInitDialog() {
    auto* combo = Item<QComboBox>(IDC_LANGUAGE);
    combo->clear();
    for (const std::string& name : m_languageNames)
        combo->addItem(FromCp1252(name));
    // The language is stored as a position in the list, so languageNames must come in the order of
    // those numbers.
    combo->setCurrentIndex(m_config.language);
    Item<QLineEdit>(IDC_DECCHAR)->setMaxLength(1);
    Item<QLineEdit>(IDC_SEPCHAR)->setMaxLength(1);
    SetDlgItemText(IDC_DECCHAR, CharText(m_config.decChar));
    SetDlgItemText(IDC_SEPCHAR, CharText(m_config.sepChar));
    SetDlgItemText(IDC_AUDITDIR, FromPath(m_config.defaultAuditDir));
    CheckDlgButton(IDC_PRINTFILENAME, m_config.printFileName ? 1 : 0);
    return true;
}

void CPreferencesDlg::OnBrowse() {
    const auto folder = m_files.BrowseForFolder(this, Msg(263), GetDlgItemText(IDC_AUDITDIR));
    // Without a folder chosen, the text already in the box stays.
    if (folder && !folder->isEmpty())
        SetDlgItemText(IDC_AUDITDIR, *folder);
}

void CPreferencesDlg::OnOK() {
    const int language = Item<QComboBox>(IDC_LANGUAGE)->currentIndex();
    // With no entry selected the index is -1, and the former language is kept.
    if (language >= 0)
        m_config.language = language;
    const char dec = FirstChar(GetDlgItemText(IDC_DECCHAR));
    // An emptied decimal box becomes ',', whereas an emptied separator box is stored as '\0'.
    m_config.decChar = dec == '\0' ? ',' : dec;
    m_config.sepChar = FirstChar(GetDlgItemText(IDC_SEPCHAR));
    m_config.defaultAuditDir = ToPath(GetDlgItemText(IDC_AUDITDIR));
    m_config.printFileName = IsDlgButtonChecked(IDC_PRINTFILENAME) ? 1 : 0;
    Dialog::OnOK();
}

} // namespace tarsino
