#pragma once
// The template editor of the service keys that carry a credit and a counter (types 7, 9, 14 to
// 17, 19 and 21 to 23): the shared security and codes, the credit and the counter. On type 7 it
// checks the three checksum spans when it opens and stamps them again on OK.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CCreditCounterSecTplDlg : public CVarPageDlg {
public:
    enum : int {
        IDD = 168,
        IDC_CREDIT = 1028,
        IDC_COUNTER = 1030,
        IDC_CREDIT_LABEL = 1046,
        IDC_COUNTER_LABEL = 1047,
        IDC_CREDIT_BOX = 1258,
    };

    CCreditCounterSecTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                            int pageKind, bool checksumFlag, const EditorContext& context,
                            QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
    int StoreControls() override;
    void UpdateControls() override;

private:
    CMemVar* m_credit = nullptr;
    CMemVar* m_counter = nullptr;
};

} // namespace kestrix::editors
