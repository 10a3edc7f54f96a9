/*
 * Edits the PINs, access keys, codes and credit survey settings of a key template. The binding
 * table links each input control to its variable, and OnInitDialog binds and loads them before it
 * sets m_bound. Two check boxes drive the page: a click on either runs UpdateControls, which opens
 * or locks the fields that depend on it. StoreControls validates the edits and then stores the
 * bound controls together.
 */
#include "kestrix/editors/types/CSurveySecTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;

namespace {

using D = CSurveySecTplDlg;
const VarBinding Bindings[] = {
    {D::IDC_PIN1, 2, 0, BindKind::Edit, 0, D::IDC_PIN1_LABEL},
    {D::IDC_PIN2, 3, 0, BindKind::Edit, 0, D::IDC_PIN2_LABEL},
    {D::IDC_ACCESS_KEY1, 900, 0, BindKind::Edit, 0, D::IDC_ACCESS_KEY1_LABEL},
    {D::IDC_ACCESS_KEY2, 901, 0, BindKind::Edit, 0, D::IDC_ACCESS_KEY2_LABEL},
    {D::IDC_OPERATOR_CODE, 16, 0, BindKind::Edit, 0, D::IDC_OPERATOR_CODE_LABEL},
    {D::IDC_USER_CODE_CHECK, 902, 0, BindKind::Check},
    {D::IDC_USER_CODE, 18, 0, BindKind::Edit},
    {D::IDC_ENABLE_SURVEY, 700, 0, BindKind::Check},
    {D::IDC_SURVEY_CODE, 702, 0, BindKind::Edit, 0, D::IDC_SURVEY_CODE_LABEL},
    {D::IDC_AUTO_INCREMENT, 701, 0, BindKind::Check},
};

} // namespace

CSurveySecTplDlg::CSurveySecTplDlg(const EditorArgs& a)
    : CVarPageDlg(Template(), *a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind, a.checksumFlag,
                  *a.context, a.parent) {
    // Both boxes must refresh the page on a click, since the edits they govern are enabled nowhere
    // but in UpdateControls.
    OnCommand(IDC_USER_CODE_CHECK, [this] { UpdateControls(); });
    OnCommand(IDC_ENABLE_SURVEY, [this] { OnEnableSurvey(); });
}

std::unique_ptr<CVarPageDlg> CSurveySecTplDlg::Make(const EditorArgs& args) {
    return std::make_unique<CSurveySecTplDlg>(args);
}

DialogTemplate CSurveySecTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    // PINs and access keys accept digits only and are hidden while typed; the other codes accept
    // digits too but stay readable.
    constexpr uint32_t Masked = S::Number | S::Password;
    constexpr uint32_t Number = S::Number | S::Right;
    DialogTemplate t = BaseTemplate(IDD);
    pagelayout::PlaceButtonsAtBottom(t, QSize(240, 236));
    t.controls.insert(
        t.controls.end(),
        {
            {IDC_SECURITY, K::GroupBox, QRect(7, 27, 226, 80), "SECURITY", 550},
            {IDC_PIN1_LABEL, K::Static, QRect(15, 43, 110, 8), "&PIN 1:", 554},
            {IDC_PIN1, K::Edit, QRect(130, 41, 90, 12), "", -1, Masked, 266},
            {IDC_PIN2_LABEL, K::Static, QRect(15, 59, 110, 8), "PI&N 2:", 555},
            {IDC_PIN2, K::Edit, QRect(130, 57, 90, 12), "", -1, Masked, 267},
            {IDC_ACCESS_KEY1_LABEL, K::Static, QRect(15, 75, 110, 8), "&Access Key 1:", 556},
            {IDC_ACCESS_KEY1, K::Edit, QRect(130, 73, 90, 12), "", -1, Masked, 268},
            {IDC_ACCESS_KEY2_LABEL, K::Static, QRect(15, 91, 110, 8), "Access &Key 2:", 557},
            {IDC_ACCESS_KEY2, K::Edit, QRect(130, 89, 90, 12), "", -1, Masked, 269},
            {IDC_CODES, K::GroupBox, QRect(7, 112, 226, 48), "CODES", 533},
            {IDC_OPERATOR_CODE_LABEL, K::Static, QRect(15, 128, 110, 8), "&Operator Code:", 534},
            {IDC_OPERATOR_CODE, K::Edit, QRect(130, 126, 90, 12), "", -1, Number, 270},
            {IDC_USER_CODE_CHECK, K::Check, QRect(15, 143, 110, 10), "&User Code", 535, S::None, 273},
            {IDC_USER_CODE, K::Edit, QRect(130, 142, 90, 12), "", -1, Number, 272},
            {IDC_SURVEY_GROUP, K::GroupBox, QRect(7, 165, 226, 44), ""},
            {IDC_ENABLE_SURVEY, K::Check, QRect(15, 175, 110, 10), "Enable credit survey", 551, S::None, 387},
            {IDC_AUTO_INCREMENT, K::Check, QRect(130, 175, 95, 10), "Auto increment", 553, S::None, 388},
            {IDC_SURVEY_CODE_LABEL, K::Static, QRect(15, 193, 110, 8), "Survey Code:", 552},
            {IDC_SURVEY_CODE, K::Edit, QRect(130, 191, 90, 12), "", -1, Number, 295},
        });
    return t;
}

bool CSurveySecTplDlg::OnInitDialog() {
    CVarPageDlg::OnInitDialog(); // the set-up goes on whatever the base reports
    // Returning true here leaves the page open but unbound: m_bound stays false, so UpdateControls
    // does nothing and StoreControls answers 1 without storing.
    if (!ShowTypeTitle())
        return true;
    BindControls(Bindings);
    LoadControls();
    // Must follow BindControls and come before UpdateControls, which returns at once while the
    // flag is false and otherwise dereferences the bound controls untested.
    m_bound = true;
    UpdateControls();
    return true;
}

void CSurveySecTplDlg::UpdateControls() {
    if (!m_bound)
        return;
    for (const int id : {IDC_PIN1, IDC_PIN2, IDC_ACCESS_KEY1, IDC_ACCESS_KEY2, IDC_OPERATOR_CODE,
                         IDC_USER_CODE_CHECK, IDC_ENABLE_SURVEY})
        Bound(id)->Enable(true);
    // The dependent fields follow the boxes as they stand on the page, so the boxes must be loaded
    // first. With the survey box off, both the survey code and the auto increment are locked, but
    // their contents are not cleared.
    Bound(IDC_USER_CODE)->Enable(IsDlgButtonChecked(IDC_USER_CODE_CHECK) == 1);
    const bool survey = IsDlgButtonChecked(IDC_ENABLE_SURVEY) == 1;
    Bound(IDC_AUTO_INCREMENT)->Enable(survey);
    Bound(IDC_SURVEY_CODE)->Enable(survey);
}

void CSurveySecTplDlg::OnEnableSurvey() {
    UpdateControls();
}

int CSurveySecTplDlg::StoreControls() {
    if (!m_bound)
        return 1;
    // The user code and the survey code are validated even when their boxes are off and the edits
    // are locked, so a bad value in a locked field still stops the store.
    for (const int id : {IDC_PIN1, IDC_PIN2, IDC_ACCESS_KEY1, IDC_ACCESS_KEY2, IDC_OPERATOR_CODE,
                         IDC_USER_CODE, IDC_SURVEY_CODE})
        if (Bound<CVarEdit>(id)->Validate() != 0)
            return 1;
    // Reached only when every edit above has passed, so a rejected page stores nothing.
    StoreBoundControls();
    return 0;
}

} // namespace kestrix::editors
