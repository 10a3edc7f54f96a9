#pragma once
// The contents view of a service key with credit and counter (types 9, 14 to 17, 19 and 21 to
// 23): codes, credit and counter as read. It stores nothing.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CCreditCounterTplDlg : public CVarPageDlg {
public:
    enum : int {
        IDD = 171,
        IDC_CREDIT = 1028,
        IDC_COUNTER = 1030,
        IDC_CREDIT_LABEL = 1046,
        IDC_COUNTER_LABEL = 1047,
        IDC_CREDIT_INFO = 1144,
        IDC_CREDIT_BOX = 1258,
    };

    CCreditCounterTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                         int pageKind, bool checksumFlag, const EditorContext& context,
                         QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

    void OnCreditInfo();

protected:
    bool OnInitDialog() override;
    void UpdateControls() override;
};

} // namespace kestrix::editors
