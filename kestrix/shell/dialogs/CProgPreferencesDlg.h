#pragma once
// The preferences: tooltips, language, decimals of NCU amounts, the serial ports of the
// programmer unit and the robot, traffic dump, the audit folders and the extension of the PREL
// copies, the audit-key options and the memory window font. OK stores into the settings; nothing
// is written to a file here.
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogs.h"

#include <vector>

namespace kestrix::shell {

class CProgPreferencesDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 131,
        IDC_PORT = 1017,
        IDC_ROBOT_PORT = 1018,
        IDC_ONLINE_HELP = 1025,
        IDC_DPP = 1061,
        IDC_BROWSE_HIST = 1014,
        IDC_BROWSE_AUTO = 1015,
        IDC_SET_FONT = 1159,
        IDC_FONT_FACE = 1160,
        IDC_FONT_SIZE = 1161,
        IDC_LANGUAGE = 1181,
        IDC_HIST_DIR = 1183,
        IDC_AUTO_DIR = 1184,
        IDC_ERASE = 1209,
        IDC_ASK_USER_CODE = 1210,
        IDC_ROBOT_PORT_LABEL = 1272,
        IDC_ROBOT = 1307,
        IDC_DUMP = 1310,
        IDC_TXT = 1318,
        IDC_DAT = 1319,
    };
    // files: the folder browser of the Browse buttons.
    CProgPreferencesDlg(const ShellContext& context, KestrixSettings& settings,
                        std::vector<std::string> languages, platform::ui::FileDialogs& files,
                        QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    // The serial ports offered: those of the system, and the current names.
    static std::vector<std::string> SerialPorts();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void FillPortCombo(int id, const std::string& current);
    void OnRobotMode();
    void Browse(int editId, int titleMsg);

    const ShellContext& m_context;
    KestrixSettings& m_settings;
    std::vector<std::string> m_languages;
    platform::ui::FileDialogs& m_files;
};

} // namespace kestrix::shell
