#pragma once
// The preferences dialog: language, decimal and thousands characters, default audit folder,
// and whether printed pages show the file name.
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialogs.h"
#include "tarsino/TarsinoSettings.h"

namespace tarsino {

class CPreferencesDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 134,
        IDC_LANGUAGE = 1181,
        IDC_DECCHAR = 1032,
        IDC_SEPCHAR = 1033,
        IDC_AUDITDIR = 1035,
        IDC_BROWSE = 1036,
        IDC_PRINTFILENAME = 1038,
    };
    CPreferencesDlg(const TarsinoConfig& config, std::vector<std::string> languageNames,
                    platform::ui::TextLookup texts, platform::ui::FileDialogs& files,
                    QWidget* parent = nullptr);

    static platform::ui::DialogTemplate Template();

    // The settings as OK stored them (the values given to the constructor until then).
    const TarsinoConfig& Config() const { return m_config; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void OnBrowse();

    TarsinoConfig m_config;
    std::vector<std::string> m_languageNames;
    platform::ui::FileDialogs& m_files;
};

} // namespace tarsino
