/*
 * Edits a private copy of the settings, so the caller's values change only when it takes over
 * Config() after IDOK. OnInitDialog puts four values of the copy into the controls and OnOK reads
 * the same four back; the other settings pass through unchanged. For the two combo boxes the index
 * of the selected row is itself the setting.
 */
#include "morvello/viewer/dialogs/CPreferencesDlg.h"
#include "morvello/database/dialogs/EnterPressesDefault.h"

#include <QComboBox>

namespace morvello {

using namespace platform::ui;

// Static, since the constructor passes the template to the base class before this class has
// members to use.
DialogTemplate CPreferencesDlg::Template() {
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(250, 168);
    t.caption = "Preferences";
    t.captionMsg = 138;
    t.controls = {
        {IDC_LANGUAGE_GROUP, K::GroupBox, QRect(7, 5, 236, 30), "", 139},
        {IDC_LANGUAGE_LABEL, K::Static, QRect(15, 18, 70, 9), "", 140},
        {IDC_LANGUAGE, K::Combo, QRect(90, 16, 110, 100), "", -1, ControlStyle::None, 271},
        {IDC_DECIMALS_GROUP, K::GroupBox, QRect(7, 40, 236, 30), "", 201},
        {IDC_DECIMALS_LABEL, K::Static, QRect(15, 53, 70, 9), "", 202},
        {IDC_DECIMALS, K::Combo, QRect(90, 51, 110, 100), "", -1, ControlStyle::None, 272},
        {IDC_TOOLTIPS, K::Check, QRect(15, 78, 220, 10), "", 203, ControlStyle::None, 273},
        {IDC_IMPORT_GROUP, K::GroupBox, QRect(7, 94, 236, 46), "", 295},
        {IDC_IMPORT_LABEL, K::Static, QRect(15, 106, 220, 9), "", 296},
        {IDC_IMPORT_DIR, K::Edit, QRect(15, 119, 170, 12), "", -1, ControlStyle::None, 297},
        {IDC_SET, K::Button, QRect(190, 118, 45, 14), "", 170, ControlStyle::None, 298},
        {IDOK, K::Button, QRect(125, 147, 56, 15), "", 60, ControlStyle::Default},
        {IDCANCEL, K::Button, QRect(187, 147, 56, 15), "", 61},
    };
    return t;
}

// languages must be in the order in which the settings count them, because the language setting is
// an index into this list.
CPreferencesDlg::CPreferencesDlg(const MorvelloConfig& config, std::vector<std::string> languages,
                                 TextLookup texts, FileDialogs& files, QWidget* parent)
    : Dialog(Template(), std::move(texts), parent), m_config(config), m_languages(std::move(languages)),
      m_files(files) {
    OnCommand(IDC_SET, [this] { OnSet(); });
    EnterPressesDefault::Install(*this, IDC_SET);
}

bool CPreferencesDlg::OnInitDialog() {
    EnableToolTips(m_config.database.toolTips != 0);
    QComboBox* languages = Item<QComboBox>(IDC_LANGUAGE);
    for (const std::string& name : m_languages) {
        languages->addItem(FromCp1252(name));
    }
    languages->setCurrentIndex(m_config.language);
    QComboBox* decimals = Item<QComboBox>(IDC_DECIMALS);
    // The row number equals the count of decimals: row 2, "###.##", stands for a dpp of 2, so the
    // order must not change.
    decimals->addItems({"#####", "####.#", "###.##", "##.###", "#.####"});
    decimals->setCurrentIndex(m_config.dpp);
    CheckDlgButton(IDC_TOOLTIPS, m_config.database.toolTips != 0 ? 1 : 0);
    SetDlgItemText(IDC_IMPORT_DIR, FromPath(m_config.database.defImportDir));
    return true;
}

void CPreferencesDlg::OnSet() {
    const auto folder = m_files.BrowseForFolder(this, Msg(296), GetDlgItemText(IDC_IMPORT_DIR));
    // A cancelled dialog gives no folder and the field keeps its text. A chosen folder reaches the
    // settings only through OnOK.
    if (folder) {
        SetDlgItemText(IDC_IMPORT_DIR, *folder);
    }
}

void CPreferencesDlg::OnOK() {
    m_config.language = Item<QComboBox>(IDC_LANGUAGE)->currentIndex();
    m_config.dpp = Item<QComboBox>(IDC_DECIMALS)->currentIndex();
    m_config.database.toolTips = IsDlgButtonChecked(IDC_TOOLTIPS);
    m_config.database.defImportDir = ToPath(GetDlgItemText(IDC_IMPORT_DIR));
    EndDialog(IDOK);
}

} // namespace morvello
