#pragma once
// The template editor of security access keys (type 25): what the PIN access key editor shows,
// and the system PINs and passwords, old and new. Every OK gives the key fresh PINs and key
// codes, and fresh new PINs unless the operator sets them by hand.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CAccessKeySecTplDlg : public CVarPageDlg {
public:
    enum : int {
        IDD = 183,
        IDC_NEW_PIN1 = 1020,
        IDC_NEW_PIN2 = 1021,
        IDC_OLD_PASSWORD = 1026,
        IDC_NEW_PASSWORD = 1028,
        IDC_AUDIT_PASSWORD = 1030,
        IDC_RESET_PASSWORD = 1031,
        IDC_NEW_PIN1_LABEL = 1042,
        IDC_NEW_PIN2_LABEL = 1043,
        IDC_OLD_PASSWORD_LABEL = 1046,
        IDC_NEW_PASSWORD_LABEL = 1047,
        IDC_AUDIT_PASSWORD_LABEL = 1048,
        IDC_RESET_PASSWORD_LABEL = 1049,
        IDC_OLD_PIN1_LABEL = 1187,
        IDC_OLD_PIN1 = 1188,
        IDC_OLD_PIN2_LABEL = 1189,
        IDC_OLD_PIN2 = 1190,
        IDC_MANUAL_PIN = 1202,
        IDC_SYSTEM_SECURITY = 1250,
        IDC_OLD_PINS = 1251,
        IDC_NEW_PINS = 1252,
    };

    CAccessKeySecTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                        int pageKind, bool checksumFlag, const EditorContext& context,
                        QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
    int StoreControls() override;
    void UpdateControls() override;
};

} // namespace kestrix::editors
