#pragma once
// The contents view of a maximum-cash key (type 24): codes and the maximum cash as read. It
// stores nothing.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CMaxCashTplDlg : public CVarPageDlg {
public:
    enum : int { IDD = 191, IDC_MAX_CASH_LABEL = 1315, IDC_MAX_CASH = 1316, IDC_VALUES = 1317 };

    CMaxCashTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName, int pageKind,
                   bool checksumFlag, const EditorContext& context, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
    void UpdateControls() override;
};

} // namespace kestrix::editors
