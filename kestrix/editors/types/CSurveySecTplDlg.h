#pragma once
// The template page of the credit survey key (type 20): PINs, access keys, operator and user
// codes, and the credit survey with its code and auto increment.
#include "kestrix/editors/CVarPageDlg.h"
#include "kestrix/editors/EditorDispatch.h"

#include <memory>

namespace kestrix::editors {

class CSurveySecTplDlg : public CVarPageDlg {
    Q_OBJECT
public:
    enum : int {
        IDD = 181,
        IDC_PIN1 = 1020,
        IDC_PIN2 = 1021,
        IDC_ACCESS_KEY1 = 1022,
        IDC_ACCESS_KEY2 = 1023,
        IDC_OPERATOR_CODE = 1025,
        IDC_USER_CODE_CHECK = 1029,
        IDC_USER_CODE = 1027,
        IDC_ENABLE_SURVEY = 1186,
        IDC_SURVEY_CODE = 1175,
        IDC_AUTO_INCREMENT = 1185,
        IDC_ACCESS_KEY1_LABEL = 1038,
        IDC_ACCESS_KEY2_LABEL = 1041,
        IDC_PIN1_LABEL = 1042,
        IDC_PIN2_LABEL = 1043,
        IDC_OPERATOR_CODE_LABEL = 1044,
        IDC_SURVEY_CODE_LABEL = 1184,
        IDC_SECURITY = 1242,
        IDC_CODES = 1239,
        IDC_SURVEY_GROUP = 1187,
    };

    explicit CSurveySecTplDlg(const EditorArgs& args);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

    void OnEnableSurvey();

protected:
    bool OnInitDialog() override;
    int StoreControls() override;
    void UpdateControls() override;

private:
    bool m_bound = false;
};

} // namespace kestrix::editors
