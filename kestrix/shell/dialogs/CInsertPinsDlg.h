#pragma once
// The PINs and the password to read a key with: typed, or taken from a configuration file (a
// template). OK stores them into the settings for the run, and the choice for the next start.
#include <functional>

#include "kestrix/model/CKvConfFile.h"
#include "kestrix/model/CVarList.h"
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace platform::ui {
class FileDialogs;
}

namespace kestrix::shell {

class CInsertPinsDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 136,
        IDC_FILE = 1013,
        IDC_BROWSE = 1014,
        IDC_PIN1 = 1020,
        IDC_PIN2 = 1021,
        IDC_PW1 = 1022,
        IDC_PW2 = 1023,
        IDC_PW3 = 1025,
        IDC_PIN2_LABEL = 1043,
        IDC_TYPED = 1056,
        IDC_FROM_FILE = 1057,
        IDC_PW_LABEL = 1469,
    };
    // Builds the configuration-file object that reads the chosen file, as the main window's
    // file commands do (type names in the filter, the maker's key recognised).
    using ConfFileMaker = std::function<CKvConfFile(ConfigFileDialogs* dialogs)>;

    CInsertPinsDlg(const ShellContext& context, KestrixSettings& settings, platform::ui::FileDialogs& files,
                   ConfFileMaker makeConfFile, QWidget* parent = nullptr);
    ~CInsertPinsDlg() override;
    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void UpdateControls();
    void OnBrowse();
    // Loads the configuration file into the list (the file dialog when the path is empty).
    bool Load(const std::string& path);

    const ShellContext& m_context;
    KestrixSettings& m_settings;
    platform::ui::FileDialogs& m_files;
    ConfFileMaker m_makeConfFile;
    CMemVarList m_list;
    std::string m_lastChosen;
};

} // namespace kestrix::shell
