#pragma once
// The new-window dialog through which every report window is opened: a new window on the main
// database, a new window on a history database, or a window used before (the window profiles
// of the Init folder).
#include <functional>
#include <string>

#include "morvello/viewer/MorvelloSettings.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/MessageBoxes.h"

namespace morvello {

class CNewWindowDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 160,
        IDC_GROUP = 1117,
        IDC_MAIN = 1113,
        IDC_NAME_LABEL = 1128,
        IDC_NAME = 1127,
        IDC_HISTORY = 1114,
        IDC_SET = 1104,
        IDC_PATH = 1129,
        IDC_RECENT = 1115,
        IDC_LIST = 1118,
        IDC_REMOVE = 1019,
    };
    // Messages.
    enum : int {
        kFolderError = 3,
        kNoSelection = 189,
        kNoName = 284,
        kWindowOpen = 287,
        kBadName = 288,
    };
    // activate: ActivateReportWindow of the application (false when a window of that name is
    // open, which it activates).
    CNewWindowDlg(MorvelloConfig& config, std::string baseFolder, platform::ui::TextLookup texts,
                  platform::ui::MessageBoxes& boxes, platform::ui::FileDialogs& files,
                  std::function<bool(const std::string&)> activate, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

    // The results.
    bool MainDatabase() const { return m_mainDatabase; }
    const std::string& HistoryPath() const { return m_historyPath; }
    const std::string& WindowName() const { return m_name; }

    // A window name that can name the window's files: not empty, no path separator or control
    // character, not starting with a dot, at most 64 characters.
    static bool IsValidWindowName(const std::string& name);
    // The window name of a history database: its file name without the extension.
    static std::string NameFromPath(const std::string& path);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    bool FillRecentList();
    void UpdateControls();
    void OnSet();
    void OnRemove();
    int Mode() const;

    MorvelloConfig& m_config;
    std::string m_baseFolder;
    platform::ui::MessageBoxes& m_boxes;
    platform::ui::FileDialogs& m_files;
    std::function<bool(const std::string&)> m_activate;
    bool m_mainDatabase = true;
    std::string m_historyPath;
    std::string m_name;
};

} // namespace morvello
