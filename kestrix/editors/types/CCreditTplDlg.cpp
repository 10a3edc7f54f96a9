/*
 * Shows a credit key's codes, credit, date, flags and caution money. ChooseLocation decides both
 * which variable supplies the location code and whether the caution box is checked, and that box
 * in turn governs the two caution amounts. OnInitDialog must therefore set the box before
 * UpdateControls reads it. The location fields are hidden for two key types, and the credit button
 * remains only while the credit is not valid.
 */
#include "kestrix/editors/types/CCreditTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/ContentsView.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;

CCreditTplDlg::CCreditTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                             int pageKind, bool checksumFlag, const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {
    OnCommand(IDC_CREDIT_INFO, [this] { OnCreditInfo(); });
}

std::unique_ptr<CVarPageDlg> CCreditTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CCreditTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                           a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CCreditTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t number = S::Number | S::Right;
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(241, 212));
    // Assigning the list discards any controls the key card template brought along, so all the
    // page's controls except the buttons added below must be listed here. The template's other
    // settings are kept.
    t.controls = {
        {IDC_TITLE, K::Edit, QRect(7, 7, 227, 14), "", -1, S::ReadOnly | S::Center | S::Bold},
        {IDC_CODES, K::GroupBox, QRect(7, 25, 227, 46), "CODES", 533},
        {IDC_OPERATOR_LABEL, K::Static, QRect(14, 39, 70, 8), "Operator Code:", 534},
        {IDC_STATIC, K::Static, QRect(86, 39, 36, 8), "*****", -1, S::Hidden},
        {IDC_OPERATOR, K::Edit, QRect(86, 37, 36, 12), "", -1, number, 270},
        {IDC_USER_CODE_LABEL, K::Static, QRect(128, 39, 58, 8), "User Code:", 535},
        {IDC_USER_CODE, K::Edit, QRect(188, 37, 38, 12), "", -1, number, 272},
        {IDC_LOCATION_LABEL, K::Static, QRect(14, 55, 70, 8), "Location Code:", 590},
        {IDC_LOCATION, K::Edit, QRect(86, 53, 36, 12), "", -1, number, 271},
        {IDC_GENERAL, K::GroupBox, QRect(7, 75, 227, 48), "GENERAL", 548},
        {IDC_CREDIT_LABEL, K::Static, QRect(14, 89, 40, 8), "Credit:", 603},
        {IDC_CREDIT, K::Edit, QRect(56, 87, 60, 12), "", -1, number, 274},
        {IDC_DATE_LABEL, K::Static, QRect(122, 89, 30, 8), "Date:", 661},
        {IDC_DATE, K::Edit, QRect(154, 87, 72, 12), "", -1, number, 182},
        {IDC_SURVEY_LABEL, K::Static, QRect(14, 106, 78, 8), "Survey Code:", 552},
        {IDC_SURVEY, K::Edit, QRect(94, 104, 40, 12), "", -1, number, 295},
        {IDC_CREDIT_INFO, K::Button, QRect(154, 103, 72, 14), "Credit Info", 655, S::None, 294},
        {IDC_FLAGS, K::GroupBox, QRect(7, 127, 110, 60), "FLAGS", 609},
        {IDC_DISCOUNTS, K::Check, QRect(14, 141, 96, 10), "Discounts", 572, S::None, 283},
        {IDC_FREE_CREDITS, K::Check, QRect(14, 155, 96, 10), "Free credits", 615, S::None, 284},
        {IDC_CAUTION_BOX, K::GroupBox, QRect(121, 127, 113, 60), "CAUTION MONEY", 835},
        {IDC_CAUTION, K::Check, QRect(128, 141, 98, 10), "Enabled", 836, S::None, 839},
        {IDC_TOTAL_LABEL, K::Static, QRect(128, 156, 70, 8), "Total value:", 837},
        {IDC_CAUTION_TOTAL, K::Edit, QRect(198, 154, 30, 12), "", -1, number, 840},
        {IDC_TO_PAY_LABEL, K::Static, QRect(128, 171, 70, 8), "Value to be payed:", 838},
        {IDC_CAUTION_TO_PAY, K::Edit, QRect(198, 169, 30, 12), "", -1, number, 841},
    };
    contents::AddButtons(t.controls, 241, 192);
    return t;
}

bool CCreditTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    if (!ShowTypeTitle())
        return false;
    const contents::LocationChoice location = contents::ChooseLocation(m_source);
    // The caution box has no binding, as its state is derived from the location choice and not
    // read from one variable. It is set by hand here, and LoadControls has no bound control for
    // it.
    CheckDlgButton(IDC_CAUTION, location.caution ? 1 : 0);
    bool creditValid = false;
    // The flag starts as false, so a selection that never sets it is handled as not valid further
    // down.
    const CMemVar* credit = SelectCreditVar(creditValid);
    // The location id comes from ChooseLocation and the credit id from the selection, with 10 as
    // the fallback, so this table cannot be static. The user code entry names no label, unlike the
    // other edits.
    const VarBinding bindings[] = {
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_LOCATION, location.varId, 0, BindKind::Edit, 0, IDC_LOCATION_LABEL},
        {IDC_CAUTION_TOTAL, 22, 0, BindKind::Amount, 0, IDC_TOTAL_LABEL},
        {IDC_CAUTION_TO_PAY, 23, 0, BindKind::Amount, 0, IDC_TO_PAY_LABEL},
        {IDC_USER_CODE, 18, 0, BindKind::Edit},
        {IDC_DATE, 20, 0, BindKind::Edit, 0, IDC_DATE_LABEL},
        {IDC_SURVEY, 702, 0, BindKind::Edit, 0, IDC_SURVEY_LABEL},
        {IDC_CREDIT, static_cast<uint16_t>(credit ? credit->GetId() : 10), 0, BindKind::Amount, 0,
         IDC_CREDIT_LABEL},
        {IDC_DISCOUNTS, 19, 0, BindKind::Check},
        {IDC_FREE_CREDITS, 21, 0, BindKind::Check},
    };
    BindControls(bindings);
    LoadControls();
    // The button and the mark exclude each other: a valid credit hides the button, any other
    // outcome keeps it and marks the edit. Unlike CCreditCounterTplDlg, this does not ask whether
    // the variable was found.
    if (creditValid)
        ShowItem(IDC_CREDIT_INFO, false);
    else if (auto* edit = Bound<CVarEdit>(IDC_CREDIT))
        edit->ShowNotValid();
    // Called last, once the caution box is set and the controls are bound; earlier, Bound would
    // have nothing to enable.
    UpdateControls();
    return true;
}

void CCreditTplDlg::UpdateControls() {
    for (int id : {IDC_OPERATOR, IDC_LOCATION, IDC_USER_CODE, IDC_DATE, IDC_CREDIT, IDC_DISCOUNTS,
                   IDC_FREE_CREDITS, IDC_SURVEY})
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(true);
    // Types 10 and 12 show no location code, and their caution box can be seen but not changed.
    // Disabling it leaves its check mark as it was.
    if (GetKeyType() == 10 || GetKeyType() == 12) {
        ShowItem(IDC_LOCATION, false);
        ShowItem(IDC_LOCATION_LABEL, false);
        EnableItem(IDC_CAUTION, false);
    }
    // The state is read even when the box was just disabled, so on types 10 and 12 the amounts
    // still follow the mark set in OnInitDialog.
    const bool caution = IsDlgButtonChecked(IDC_CAUTION) == 1;
    for (int id : {IDC_CAUTION_TOTAL, IDC_CAUTION_TO_PAY})
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(caution);
}

void CCreditTplDlg::OnCreditInfo() {
    // Without a callback in the context the button has no effect. The decimals are passed along
    // with the list so that amounts can be formatted as on this page.
    if (m_context.showCreditInfo)
        m_context.showCreditInfo(GetAmountDecimals(), m_source);
}

} // namespace kestrix::editors
