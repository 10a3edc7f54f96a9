#pragma once
// The template page of the audit key (type 18): system password, operator code and user code.
// OK also sets the key's clock to the present local time.
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/EditorDispatch.h"

#include <ctime>
#include <functional>
#include <memory>

namespace kestrix::editors {

class CSystemPasswordTplDlg : public CVarPageDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 178,
        IDC_SYSTEM_PASSWORD = 1371,
        IDC_SYSTEM_PASSWORD_LABEL = 1469,
        IDC_OPERATOR_CODE = 1025,
        IDC_OPERATOR_CODE_LABEL = 1044,
        IDC_USER_CODE_CHECK = 1029,
        IDC_USER_CODE = 1027,
        IDC_GENERAL = 1241,
    };
    // The present local date and time.
    using Clock = std::function<std::tm()>;

    CSystemPasswordTplDlg(const EditorArgs& args, Clock clock = {});
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

    void OnUserCode();

protected:
    bool OnInitDialog() override;
    int StoreControls() override;
    void UpdateControls() override;

private:
    Clock m_clock;
    bool m_bound = false;
};

} // namespace kestrix::editors
