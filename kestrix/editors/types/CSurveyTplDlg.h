#pragma once
// The contents view of a credit-survey key (type 20): codes and the survey settings as read. It
// stores nothing.
#include "kestrix/editors/CVarPageDlg.h"

namespace kestrix::editors {

struct EditorArgs;

class CSurveyTplDlg : public CVarPageDlg {
public:
    enum : int {
        IDD = 182,
        IDC_SURVEY_CODE = 1175,
        IDC_SURVEY_LABEL = 1184,
        IDC_AUTO_INCREMENT = 1185,
        IDC_SURVEY = 1186
    };

    CSurveyTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName, int pageKind,
                  bool checksumFlag, const EditorContext& context, QWidget* parent = nullptr);
    static platform::ui::DialogTemplate Template();
    static std::unique_ptr<CVarPageDlg> Make(const EditorArgs& args);

protected:
    bool OnInitDialog() override;
    void UpdateControls() override;
};

} // namespace kestrix::editors
