#pragma once
// The security values: the program's three passwords and the codes every new key or card
// receives. The dialog works on copies; the settings change only on OK.
#include "kestrix/shell/KestrixSettings.h"
#include "kestrix/shell/ShellContext.h"
#include "platform/ui/Dialog.h"

namespace kestrix::shell {

class CSecurityDlg : public platform::ui::Dialog {
    Q_OBJECT
public:
    enum : int {
        IDD = 133,
        IDC_SET_ACCESS_PW = 1018,
        IDC_SET_WINDOW_PW = 1019,
        IDC_SET_TOTALS_PW = 1020,
        IDC_SET_ACCESS_KEY1 = 1021,
        IDC_SET_PIN1 = 1022,
        IDC_SET_PIN2 = 1023,
        IDC_SET_ACCESS_KEY2 = 1024,
        IDC_OPERATOR_CODE = 1138,
    };
    CSecurityDlg(const ShellContext& context, KestrixSettings& settings, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void SetText(std::string& value);
    void SetNumber(int32_t& value, bool confirmOld);

    const ShellContext& m_context;
    KestrixSettings& m_settings;
    std::string m_accessPassword, m_windowPassword, m_totalsPassword;
    int32_t m_accessKey1 = 0, m_accessKey2 = 0, m_pin1 = 0, m_pin2 = 0;
};

} // namespace kestrix::shell
