#pragma once
// The contents view of an access key (types 25 and 26): user identifiers, validity, codes, the
// old system password and the enabling flags as read. A key with the master flag is titled as a
// master key. It stores nothing.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CAccessKeyTplDlg : public CVarPageDlg {
public:
    enum : int {
        IDD = 184,
        IDC_OLD_PASSWORD = 1026,
        IDC_VALID_FIRST = 1032,
        IDC_VALID_SECOND = 1033,
        IDC_OLD_PASSWORD_LABEL = 1046,
        IDC_VALID_LABEL = 1050,
        IDC_MASTER = 1191,
        IDC_CREATE_ACCESS = 1192,
        IDC_WORK_STATIONS = 1193,
        IDC_OPEN_CONFIG = 1194,
        IDC_MODIFY_CONFIG = 1195,
        IDC_CREATE_USER = 1196,
        IDC_SYSTEM_PROGRAMMING = 1197,
        IDC_RESET_AUDIT = 1198,
        IDC_SEND_CONFIG = 1199,
        IDC_NO_PIN_VALIDATION = 1200,
        IDC_MODIFY_SYSTEM_PIN = 1201,
        IDC_USER_ID1 = 1203,
        IDC_USER_ID2 = 1204,
        IDC_USER_ID1_LABEL = 1205,
        IDC_USER_ID2_LABEL = 1206,
        IDC_VALIDATION = 1238,
        IDC_FLAGS = 1240,
        IDC_SYSTEM_SECURITY = 1250,
    };
    static constexpr int MasterKeyType = 25;

    CAccessKeyTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName, int pageKind,
                     bool checksumFlag, const EditorContext& context, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
};

} // namespace kestrix::editors
