/*
 * Copies the settings into the controls when the dialog opens and back into the same settings
 * object on OK; until then nothing in that object changes, so Cancel has nothing to undo. In
 * between, the controls themselves hold the edited values. The decimals and the language are
 * stored as list positions, so the order of their items is part of what the settings mean. The
 * robot check and the font button are disabled at opening, yet the robot values and the font size
 * still pass through OnOK with the rest.
 */
#include "kestrix/shell/dialogs/CProgPreferencesDlg.h"

#include <QComboBox>
#include <algorithm>
#include <filesystem>

namespace kestrix::shell {

using namespace platform::ui;

DialogTemplate CProgPreferencesDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(310, 236);
    t.caption = "Preferences";
    t.captionMsg = 40;
    t.controls = {
        {1241, K::GroupBox, QRect(7, 5, 145, 86), "GENERALS", 548},
        {IDC_ONLINE_HELP, K::Check, QRect(15, 18, 130, 10), "&Online help", 641, S::None, 243},
        {1266, K::Static, QRect(15, 33, 130, 9), "Language:", 642},
        {IDC_LANGUAGE, K::Combo, QRect(15, 43, 130, 60), "", -1, S::None, 244},
        {1062, K::Static, QRect(15, 60, 130, 9), "Decimals (DPP):", 560},
        {IDC_DPP, K::Combo, QRect(15, 70, 130, 60), "", -1, S::None, 248},
        {1267, K::GroupBox, QRect(158, 5, 145, 86), "COMMUNICATION", 643},
        {1268, K::Static, QRect(166, 18, 130, 9), "Serial port:", 644},
        {IDC_PORT, K::ComboEdit, QRect(166, 28, 130, 60), "", -1, S::None, 245},
        {IDC_DUMP, K::Check, QRect(166, 44, 130, 10), "Dump communication", 725, S::None, 726},
        {IDC_ROBOT, K::Check, QRect(166, 56, 130, 10), "Robot Mode", 719, S::None, 720},
        {IDC_ROBOT_PORT_LABEL, K::Static, QRect(166, 68, 60, 9), "Serial port Robot:", 721},
        {IDC_ROBOT_PORT, K::ComboEdit, QRect(228, 66, 68, 60), "", -1, S::None, 722},
        {1269, K::GroupBox, QRect(7, 95, 296, 30), "MEMORY WINDOW", 645},
        {IDC_FONT_FACE, K::Static, QRect(15, 106, 120, 12), "", -1, S::Sunken},
        {IDC_FONT_SIZE, K::Static, QRect(140, 106, 30, 12), "", -1, S::Sunken},
        {IDC_SET_FONT, K::Button, QRect(206, 106, 90, 13), "Set  Font ", 646, S::None, 246},
        {1270, K::GroupBox, QRect(7, 129, 296, 82), "AUDIT KEY", 471},
        {IDC_ERASE, K::Check, QRect(15, 141, 140, 10), "Erase audit key after read", 649, S::None, 251},
        {IDC_ASK_USER_CODE, K::Check, QRect(160, 141, 142, 10), "Ask User Code if not set", 765, S::None,
         766},
        {1271, K::Static, QRect(15, 155, 120, 9), "Audit history folder:", 648},
        {IDC_HIST_DIR, K::Edit, QRect(15, 165, 230, 12), "", -1, S::None, 249},
        {IDC_BROWSE_HIST, K::Button, QRect(250, 164, 46, 13), "Set", 464, S::None, 250},
        {1273, K::Static, QRect(15, 180, 120, 9), "Automatic audit folder", 745},
        {IDC_AUTO_DIR, K::Edit, QRect(15, 190, 230, 12), "", -1, S::None, 750},
        {IDC_BROWSE_AUTO, K::Button, QRect(250, 189, 46, 13), "Set", 464, S::None, 250},
        {1274, K::Static, QRect(140, 155, 80, 9), "Extension of the copies:", 746},
        {IDC_TXT, K::Radio, QRect(222, 154, 34, 10), "TXT", 747, S::Group, 751},
        {IDC_DAT, K::Radio, QRect(258, 154, 34, 10), "DAT", 748, S::None, 752},
        {IDOK, K::Button, QRect(192, 217, 52, 14), "OK", 452, S::Default},
        {IDCANCEL, K::Button, QRect(251, 217, 52, 14), "Cancel", 453},
    };
    return t;
}

CProgPreferencesDlg::CProgPreferencesDlg(const ShellContext& context, KestrixSettings& settings,
                                         std::vector<std::string> languages, platform::ui::FileDialogs& files,
                                         QWidget* parent)
    : Dialog(Template(), context.Texts(), parent), m_context(context), m_settings(settings),
      m_languages(std::move(languages)), m_files(files) {}

std::vector<std::string> CProgPreferencesDlg::SerialPorts() {
    std::vector<std::string> ports;
    std::error_code error;
    // With the error code given, a /dev that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 finds the prefix only at the very start, so ttyUSB0 and ttyS1 pass
        // while tty1 and console do not.
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0 || name.rfind("ttyS", 0) == 0)
            ports.push_back(entry.path().string());
    }
    // Directory order is unspecified, so the list is sorted as text: /dev/ttyUSB10 comes before
    // /dev/ttyUSB2.
    std::sort(ports.begin(), ports.end());
    return ports;
}

void CProgPreferencesDlg::FillPortCombo(int id, const std::string& current) {
    auto* combo = Item<QComboBox>(id);
    if (!combo)
        return;
    std::vector<std::string> ports = SerialPorts();
    // Port names are paths here: the current one is offered even when the system lists no such
    // device (a pseudo-terminal, a port unplugged for now), so that OK keeps it.
    if (!current.empty() && std::find(ports.begin(), ports.end(), current) == ports.end())
        ports.insert(ports.begin(), current);
    for (const std::string& p : ports)
        combo->addItem(FromPath(p));
    // Qt makes the first item added to an empty combo box current. For an empty name findText
    // gives -1, which clears that choice, so that OK does not store a port nobody picked.
    combo->setCurrentIndex(combo->findText(FromPath(current)));
    combo->setEditText(FromPath(current));
}

bool CProgPreferencesDlg::OnInitDialog() {
    EnableToolTips(m_settings.toolTips == 1);
    CheckDlgButton(IDC_ONLINE_HELP, m_settings.toolTips);
    CheckDlgButton(IDC_ERASE, m_settings.eraseAuditKey);
    CheckDlgButton(IDC_ASK_USER_CODE, m_settings.askUserCode);
    CheckDlgButton(IDC_ROBOT, m_settings.robot);
    CheckDlgButton(IDC_DUMP, m_settings.dump);
    FillPortCombo(IDC_PORT, m_settings.driverName);
    FillPortCombo(IDC_ROBOT_PORT, m_settings.robotDriverName);
    if (auto* dpp = Item<QComboBox>(IDC_DPP)) {
        dpp->addItems({"#####", "####.#", "###.##", "##.###", "#.####"});
        // The position is the stored value: 2 shows "###.##". A value outside 0 to 4 selects
        // nothing.
        dpp->setCurrentIndex(m_settings.dpp >= 0 && m_settings.dpp <= 4 ? m_settings.dpp : -1);
    }
    SetDlgItemText(IDC_HIST_DIR, FromPath(m_settings.auditHistDir));
    SetDlgItemText(IDC_AUTO_DIR, FromPath(m_settings.autoAuditDir));
    // The two ids must stay neighbours (1318, 1319), since they are passed as a range. An
    // extension other than exactly "TXT" shows as DAT.
    CheckRadioButton(IDC_TXT, IDC_DAT, m_settings.autoAuditExt == "TXT" ? IDC_TXT : IDC_DAT);
    if (auto* language = Item<QComboBox>(IDC_LANGUAGE)) {
        for (const std::string& name : m_languages)
            language->addItem(FromCp1252(name));
        // The stored number is a position in the list given to the constructor, so callers must
        // pass the languages in a constant order. A number past the end, such as 5 with four
        // languages, selects nothing.
        language->setCurrentIndex(m_settings.language < language->count() ? m_settings.language : -1);
    }
    EnableItem(IDC_SET_FONT, false);
    SetDlgItemText(IDC_FONT_FACE, FromCp1252(m_settings.memFont.faceName));
    SetDlgItemText(IDC_FONT_SIZE, QString::number(static_cast<unsigned>(m_settings.memFontSize)));
    // Robot mode is not offered: shown off, and its port with it.
    CheckDlgButton(IDC_ROBOT, 0);
    EnableItem(IDC_ROBOT, false);
    // Called once by hand so that the port and its label match the cleared check from the start.
    OnRobotMode();

    // Takes effect on this dialog at once; the setting itself waits for OK.
    OnCommand(IDC_ONLINE_HELP, [this] { EnableToolTips(IsDlgButtonChecked(IDC_ONLINE_HELP) == 1); });
    OnCommand(IDC_ROBOT, [this] { OnRobotMode(); });
    OnCommand(IDC_BROWSE_HIST, [this] { Browse(IDC_HIST_DIR, 221); });
    OnCommand(IDC_BROWSE_AUTO, [this] { Browse(IDC_AUTO_DIR, 745); });
    SetToolTipLookup(
        [this](int id) { return id == IDC_SET_FONT ? (Msg(246) + Msg(247)).left(79) : QString(); });
    return true;
}

void CProgPreferencesDlg::OnRobotMode() {
    const bool robot = IsDlgButtonChecked(IDC_ROBOT) == 1;
    EnableItem(IDC_ROBOT_PORT, robot);
    EnableItem(IDC_ROBOT_PORT_LABEL, robot);
}

void CProgPreferencesDlg::Browse(int editId, int titleMsg) {
    // The browser gets the edit's present text along with the title. When no folder comes back,
    // the edit keeps its text.
    const auto folder = m_files.BrowseForFolder(this, Msg(titleMsg), GetDlgItemText(editId));
    if (folder)
        SetDlgItemText(editId, *folder);
}

void CProgPreferencesDlg::OnOK() {
    m_settings.toolTips = IsDlgButtonChecked(IDC_ONLINE_HELP);
    m_settings.eraseAuditKey = IsDlgButtonChecked(IDC_ERASE);
    m_settings.askUserCode = IsDlgButtonChecked(IDC_ASK_USER_CODE);
    // The size was displayed as unsigned, so a negative one survives the way there and back: -12
    // is shown as 4294967284, toUInt reads that number and the cast turns it into -12 again. A
    // text that is no number gives 0.
    m_settings.memFontSize = static_cast<int32_t>(GetDlgItemText(IDC_FONT_SIZE).toUInt());
    if (auto* dpp = Item<QComboBox>(IDC_DPP))
        m_settings.dpp = dpp->currentIndex();
    // The check was cleared and disabled at opening, so OK stores robot mode as off even where the
    // settings had it on.
    m_settings.robot = IsDlgButtonChecked(IDC_ROBOT);
    m_settings.dump = IsDlgButtonChecked(IDC_DUMP);
    m_settings.auditHistDir = ToPath(GetDlgItemText(IDC_HIST_DIR));
    m_settings.autoAuditDir = ToPath(GetDlgItemText(IDC_AUTO_DIR));
    m_settings.autoAuditExt = GetCheckedRadioButton(IDC_TXT, IDC_DAT) == IDC_TXT ? "TXT" : "DAT";
    // Keeps at most the first 127 bytes of a path; a shorter one such as /dev/ttyUSB0 stays whole.
    // A missing combo box gives an empty name.
    const auto portText = [this](int id) {
        auto* combo = Item<QComboBox>(id);
        return combo ? ToPath(combo->currentText()).substr(0, 127) : std::string();
    };
    m_settings.driverName = portText(IDC_PORT);
    // Though disabled, the robot's combo box still holds the name it was filled with, so OK keeps
    // it.
    m_settings.robotDriverName = portText(IDC_ROBOT_PORT);
    if (auto* language = Item<QComboBox>(IDC_LANGUAGE))
        m_settings.language = language->currentIndex();
    EndDialog(IDOK);
}

} // namespace kestrix::shell
