/*
 * Shows the codes and credit survey settings held in a key's variable list. Make unpacks an
 * EditorArgs, the constructor passes the static Template to the base, and OnInitDialog binds the
 * controls to their variables, loads them and calls UpdateControls. The enabling depends on the
 * loaded state of the survey box, so loading has to come first.
 */
#include "kestrix/editors/types/CSurveyTplDlg.h"

#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/ContentsView.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace contents;

CSurveyTplDlg::CSurveyTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                             int pageKind, bool checksumFlag, const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {}

std::unique_ptr<CVarPageDlg> CSurveyTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CSurveyTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                           a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CSurveyTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(241, 132));
    AddTitleAndCodes(t.controls, 241, QRect(7, 25, 227, 30), false);
    // The check box at y 59 lies across the top edge of the group box at y 60 and serves as its
    // caption, which is why the group box has no text. Moving one means moving the other.
    const std::vector<ControlSpec> own = {
        {IDC_STATIC, K::GroupBox, QRect(7, 60, 227, 46), ""},
        {IDC_SURVEY, K::Check, QRect(12, 59, 136, 10), "Enable credit survey", 551, S::None, 387},
        {IDC_SURVEY_LABEL, K::Static, QRect(14, 75, 80, 8), "Survey Code:", 552},
        {IDC_SURVEY_CODE, K::Edit, QRect(96, 73, 40, 12), "", -1, S::Number | S::Right, 295},
        {IDC_AUTO_INCREMENT, K::Check, QRect(14, 90, 136, 10), "Auto increment", 553, S::None, 388},
    };
    t.controls.insert(t.controls.end(), own.begin(), own.end());
    AddButtons(t.controls, 241, 112, true);
    return t;
}

bool CSurveyTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    if (!ShowTypeTitle())
        return false;
    static const VarBinding bindings[] = {
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_USER_CODE, 18, 0, BindKind::Edit, 0, IDC_USER_CODE_LABEL},
        {IDC_SURVEY, 700, 0, BindKind::Check},
        {IDC_SURVEY_CODE, 702, 0, BindKind::Edit, 0, IDC_SURVEY_LABEL},
        {IDC_AUTO_INCREMENT, 701, 0, BindKind::Check},
    };
    BindControls(bindings);
    LoadControls();
    // Called after LoadControls so that it reads the survey box as loaded from variable 700, not
    // its initial state.
    UpdateControls();
    return true;
}

void CSurveyTplDlg::UpdateControls() {
    for (int id : std::initializer_list<int>{IDC_OPERATOR, IDC_USER_CODE, IDC_SURVEY})
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(true);
    const bool survey = IsDlgButtonChecked(IDC_SURVEY) == 1;
    // With the survey box off, the survey code and the auto increment still show their loaded
    // values but are locked. An id for which Bound returns null is skipped.
    for (int id : std::initializer_list<int>{IDC_AUTO_INCREMENT, IDC_SURVEY_CODE})
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(survey);
}

} // namespace kestrix::editors
