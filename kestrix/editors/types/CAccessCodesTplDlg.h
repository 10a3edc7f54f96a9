#pragma once
// The template page of the maker's key (type 27): its two access keys. Opening it stamps the
// installation's maker-key markers into the configuration and clears the operator and user
// codes, so that the configuration is the maker's key whatever it was before.
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/EditorDispatch.h"

#include <memory>

namespace kestrix::editors {

class CAccessCodesTplDlg : public CVarPageDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 188,
        IDC_ACCESS_KEY1 = 1022,
        IDC_ACCESS_KEY2 = 1023,
        IDC_ACCESS_KEY1_LABEL = 1038,
        IDC_ACCESS_KEY2_LABEL = 1041,
        IDC_SECURITY = 1242,
    };

    explicit CAccessCodesTplDlg(const EditorArgs& args);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
    int StoreControls() override;
    void UpdateControls() override;

private:
    void StampMakerKey();
    bool m_bound = false;
};

} // namespace kestrix::editors
