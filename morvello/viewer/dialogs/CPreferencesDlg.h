#pragma once
// The preferences: language, decimals of amounts, tool tips and the default import folder.
#include <string>
#include <vector>

#include "morvello/viewer/MorvelloSettings.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogs.h"

namespace morvello {

class CPreferencesDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 155,
        IDC_LANGUAGE_GROUP = 1092,
        IDC_LANGUAGE_LABEL = 1091,
        IDC_LANGUAGE = 1090,
        IDC_DECIMALS_GROUP = 1093,
        IDC_DECIMALS_LABEL = 1094,
        IDC_DECIMALS = 1095,
        IDC_TOOLTIPS = 1122,
        IDC_IMPORT_GROUP = 1096,
        IDC_IMPORT_LABEL = 1130,
        IDC_IMPORT_DIR = 1132,
        IDC_SET = 1104,
    };
    // The dialog edits a copy of the settings; Config() holds the result after OK.
    CPreferencesDlg(const MorvelloConfig& config, std::vector<std::string> languages,
                    platform::ui::TextLookup texts, platform::ui::FileDialogs& files,
                    QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    const MorvelloConfig& Config() const { return m_config; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnSet();

    MorvelloConfig m_config;
    std::vector<std::string> m_languages;
    platform::ui::FileDialogs& m_files;
};

} // namespace morvello
