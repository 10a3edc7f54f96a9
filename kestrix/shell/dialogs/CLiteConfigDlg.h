#pragma once
// The operator-profile dialog: the codes, the operator code and the five flags of one operator,
// read from and saved to an enciphered ".clt" file. Save keeps the dialog open; Close asks before
// losing changes.
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

#include <array>

namespace platform::ui {
class FileDialogs;
}

namespace kestrix::shell {

class CLiteConfigDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 180,
        IDC_SET_ACCESS_KEY1 = 1021,
        IDC_SET_PIN1 = 1022,
        IDC_SET_PIN2 = 1023,
        IDC_SET_ACCESS_KEY2 = 1024,
        IDC_SAVE_AS = 1136,
        IDC_OPERATOR_CODE = 1138,
        IDC_SHOW_CODE = 1166,
        IDC_CODE_MODIFIABLE = 1167,
        IDC_AUDIT_KEYS = 1177,
        IDC_AUDIT_FORMAT = 1178,
        IDC_USER_KEYS = 1179,
    };
    CLiteConfigDlg(const ShellContext& context, const KestrixSettings& settings,
                   platform::ui::FileDialogs& files, std::string path, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    // What to tell of a profile that could not be read: one that is there but does not decipher
    // into a profile (another installation's, a damaged one) is named as such, not as a file that
    // cannot be opened.
    static QString ReadFailureText(const ShellContext& context, SecretFileStatus status,
                                   const std::string& path);

    const std::string& Path() const { return m_path; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    struct Values {
        int32_t accessKey1 = 0, accessKey2 = 0, pin1 = 0, pin2 = 0;
        QString operatorCode;
        std::array<int, 5> checks{};
        bool operator==(const Values&) const = default;
    };
    Values Current() const;
    bool ValidateCodeValue();
    // Saves under the file name (asked when there is none); false when nothing was written.
    bool Save();
    void OnSaveAs();
    void UpdateFormattingCheck();
    void SetNumber(int32_t& value, bool pin);

    const ShellContext& m_context;
    const KestrixSettings& m_settings;
    platform::ui::FileDialogs& m_files;
    std::string m_path;
    int32_t m_accessKey1, m_accessKey2, m_pin1, m_pin2;
    Values m_snapshot;
};

} // namespace kestrix::shell
