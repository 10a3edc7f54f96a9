#pragma once
// The template editor of the key that restores the maximum cash (type 24): the shared security
// and codes and the maximum cash.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CMaxCashSecTplDlg : public CVarPageDlg {
public:
    enum : int { IDD = 189, IDC_MAX_CASH_LABEL = 1315, IDC_MAX_CASH = 1316, IDC_VALUES = 1317 };

    CMaxCashSecTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                      int pageKind, bool checksumFlag, const EditorContext& context,
                      QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
    void UpdateControls() override;
};

} // namespace kestrix::editors
