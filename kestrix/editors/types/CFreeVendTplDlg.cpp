/*
 * Runs a display page for the contents of a user key with free vends. OnInitDialog chooses the
 * location, credit and free credit variables for the key at hand, binds and loads the controls,
 * then rewrites the dates and marks credits that are not valid. UpdateControls enables value and
 * date fields by the ticks that govern them, at the end of OnInitDialog and again after clicks on
 * the free-credit, free-vend and special-discount checks. The tables at the top tell it which
 * fields belong together.
 */
#include "kestrix/editors/types/CFreeVendTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/ContentsView.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;

namespace {

// Each free-vend or special-discount check and the value it governs.
struct CheckedValue {
    int check, value;
};
// UpdateControls walks this table. A new row also needs its check in the constructor's click list,
// or clicking it would not refresh the fields.
constexpr CheckedValue FreeVendValues[] = {
    {CFreeVendTplDlg::IDC_FREE_VENDS, CFreeVendTplDlg::IDC_FREE_VEND_VALUE},
    {CFreeVendTplDlg::IDC_SPECIAL1, CFreeVendTplDlg::IDC_SPECIAL1_VALUE},
    {CFreeVendTplDlg::IDC_SPECIAL2, CFreeVendTplDlg::IDC_SPECIAL2_VALUE},
    {CFreeVendTplDlg::IDC_SPECIAL3, CFreeVendTplDlg::IDC_SPECIAL3_VALUE},
    {CFreeVendTplDlg::IDC_SPECIAL4, CFreeVendTplDlg::IDC_SPECIAL4_VALUE},
};
// One date serves the five rows of FreeVendValues, so it is enabled while at least one of them is
// ticked.
constexpr int FreeVendDate[] = {CFreeVendTplDlg::IDC_FREE_VEND_DAY, CFreeVendTplDlg::IDC_FREE_VEND_MONTH,
                                CFreeVendTplDlg::IDC_FREE_VEND_YEAR};
// This date depends on IDC_FREE_CREDITS alone.
constexpr int FreeCreditDate[] = {CFreeVendTplDlg::IDC_FREE_CREDIT_DAY,
                                  CFreeVendTplDlg::IDC_FREE_CREDIT_MONTH,
                                  CFreeVendTplDlg::IDC_FREE_CREDIT_YEAR};

} // namespace

CFreeVendTplDlg::CFreeVendTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                                 int pageKind, bool checksumFlag, const EditorContext& context,
                                 QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {
    OnCommand(IDC_CREDIT_INFO, [this] { OnCreditInfo(); });
    for (int id : {IDC_FREE_CREDITS, IDC_FREE_VENDS, IDC_SPECIAL1, IDC_SPECIAL2, IDC_SPECIAL3, IDC_SPECIAL4})
        OnCommand(id, [this] { UpdateControls(); });
}

std::unique_ptr<CVarPageDlg> CFreeVendTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CFreeVendTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                             a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CFreeVendTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t number = S::Number | S::Right;
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(301, 300));
    // The assignment replaces whatever controls KeyCardTemplate put in the template, so the title
    // field has to be listed here too. The free-vend rows are 14 units apart, and the fifth value
    // field ends at 172, inside the frame that ends at 177. The Free credits check lies on the top
    // edge of an untitled frame and serves as its title.
    t.controls = {
        {IDC_TITLE, K::Edit, QRect(7, 7, 287, 14), "", -1, S::ReadOnly | S::Center | S::Bold},
        {IDC_CODES, K::GroupBox, QRect(7, 25, 140, 62), "CODES", 533},
        {IDC_OPERATOR_LABEL, K::Static, QRect(14, 39, 72, 8), "Operator Code:", 534},
        {IDC_STATIC, K::Static, QRect(88, 39, 52, 8), "*****", -1, S::Hidden},
        {IDC_OPERATOR, K::Edit, QRect(88, 37, 52, 12), "", -1, number, 270},
        {IDC_USER_CODE_LABEL, K::Static, QRect(14, 55, 72, 8), "User Code:", 535},
        {IDC_USER_CODE, K::Edit, QRect(88, 53, 52, 12), "", -1, number, 272},
        {IDC_LOCATION_LABEL, K::Static, QRect(14, 71, 72, 8), "Location Code:", 590},
        {IDC_LOCATION, K::Edit, QRect(88, 69, 52, 12), "", -1, number, 271},
        {IDC_GENERAL, K::GroupBox, QRect(151, 25, 143, 62), "GENERAL", 548},
        {IDC_CREDIT_LABEL, K::Static, QRect(158, 39, 78, 8), "Credit:", 603},
        {IDC_CREDIT, K::Edit, QRect(238, 37, 48, 12), "", -1, number, 274},
        {IDC_SURVEY_LABEL, K::Static, QRect(158, 55, 78, 8), "Survey Code:", 552},
        {IDC_SURVEY, K::Edit, QRect(238, 53, 48, 12), "", -1, number, 295},
        {IDC_CREDIT_INFO, K::Button, QRect(218, 68, 68, 14), "Credit Info", 655, S::None, 294},
        {IDC_FREE_VENDS_BOX, K::GroupBox, QRect(7, 91, 287, 86), "Free vends - Special discounts", 627},
        {IDC_FREE_VENDS, K::Check, QRect(14, 105, 124, 10), "Free vends", 616, S::None, 285},
        {IDC_FREE_VEND_VALUE, K::Edit, QRect(140, 104, 36, 12), "", -1, number, 310},
        {IDC_SPECIAL1, K::Check, QRect(14, 119, 124, 10), "Special discount 1", 610, S::None, 279},
        {IDC_SPECIAL1_VALUE, K::Edit, QRect(140, 118, 36, 12), "", -1, number, 306},
        {IDC_SPECIAL2, K::Check, QRect(14, 133, 124, 10), "Special discount 2", 611, S::None, 280},
        {IDC_SPECIAL2_VALUE, K::Edit, QRect(140, 132, 36, 12), "", -1, number, 307},
        {IDC_SPECIAL3, K::Check, QRect(14, 147, 124, 10), "Special discount 3", 612, S::None, 281},
        {IDC_SPECIAL3_VALUE, K::Edit, QRect(140, 146, 36, 12), "", -1, number, 308},
        {IDC_SPECIAL4, K::Check, QRect(14, 161, 124, 10), "Special discount 4", 613, S::None, 282},
        {IDC_SPECIAL4_VALUE, K::Edit, QRect(140, 160, 36, 12), "", -1, number, 309},
        {IDC_FREE_VEND_DATE_LABEL, K::Static, QRect(186, 106, 40, 8), "Date:", 661},
        {IDC_FREE_VEND_DAY, K::Edit, QRect(228, 104, 18, 12), "", -1, number, 304},
        {IDC_FREE_VEND_MONTH, K::Edit, QRect(248, 104, 18, 12), "", -1, number, 304},
        {IDC_FREE_VEND_YEAR, K::Edit, QRect(268, 104, 18, 12), "", -1, number, 304},
        {IDC_CAUTION_BOX, K::GroupBox, QRect(7, 181, 140, 62), "CAUTION MONEY", 835},
        {IDC_CAUTION, K::Check, QRect(14, 195, 126, 10), "Enabled", 836, S::None, 839},
        {IDC_TOTAL_LABEL, K::Static, QRect(14, 211, 72, 8), "Total value:", 837},
        {IDC_CAUTION_TOTAL, K::Edit, QRect(88, 209, 52, 12), "", -1, number, 840},
        {IDC_TO_PAY_LABEL, K::Static, QRect(14, 227, 72, 8), "Value to be payed:", 838},
        {IDC_CAUTION_TO_PAY, K::Edit, QRect(88, 225, 52, 12), "", -1, number, 841},
        {IDC_FLAGS, K::GroupBox, QRect(151, 181, 143, 26), "FLAGS", 609},
        {IDC_DISCOUNTS, K::Check, QRect(158, 193, 128, 10), "Discounts", 572, S::None, 283},
        {IDC_STATIC, K::GroupBox, QRect(151, 211, 143, 52), ""},
        {IDC_FREE_CREDITS, K::Check, QRect(156, 210, 110, 10), "Free credits", 615, S::None, 284},
        {IDC_FREE_CREDIT_DATE_LABEL, K::Static, QRect(158, 227, 40, 8), "Date:", 661},
        {IDC_FREE_CREDIT_DAY, K::Edit, QRect(228, 225, 18, 12), "", -1, number, 305},
        {IDC_FREE_CREDIT_MONTH, K::Edit, QRect(248, 225, 18, 12), "", -1, number, 305},
        {IDC_FREE_CREDIT_YEAR, K::Edit, QRect(268, 225, 18, 12), "", -1, number, 305},
        {IDC_FREE_CREDIT_LABEL, K::Static, QRect(158, 245, 40, 8), "Value:", 491},
        {IDC_FREE_CREDIT, K::Edit, QRect(228, 243, 58, 12), "", -1, number, 303},
    };
    // Must follow the assignment above, which would discard buttons added earlier.
    contents::AddButtons(t.controls, 301, 278);
    return t;
}

// Takes the number from the variable, not from the text on screen, so it can replace what
// LoadControls wrote. Two digits are a minimum: 7 becomes 07, 12 stays 12 and 2015 would appear in
// full. An unbound or not valid control keeps its text.
void CFreeVendTplDlg::ShowTwoDigits(int controlId) {
    if (const CVarCtrl* ctrl = Bound(controlId); ctrl && ctrl->IsValid())
        SetDlgItemText(controlId, QString::asprintf("%02d", ctrl->GetVar()->GetValue(ctrl->GetElement())));
}

// Returns false if the base page or the title fails, before the controls are bound.
bool CFreeVendTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    if (!ShowTypeTitle())
        return false;
    // The variable behind the location field depends on the key, and the same choice tells whether
    // caution money applies. The caution check has no binding, so its tick is set by hand for
    // UpdateControls to read later.
    const contents::LocationChoice location = contents::ChooseLocation(m_source);
    CheckDlgButton(IDC_CAUTION, location.caution ? 1 : 0);
    bool creditValid = false;
    bool freeCreditValid = false;
    // Either pointer may be null, so the bindings below fall back to variables 10 and 58. The two
    // flags are filled by the calls and used after loading.
    const CMemVar* credit = SelectCreditVar(creditValid);
    const CMemVar* freeCredit = SelectAltVar(freeCreditValid);
    // The free-vend and special-discount checks are directly followed by their values (44 and 45
    // up to 52 and 53), and the dates run year, month, day (41 to 43 and 55 to 57). The casts are
    // needed because choosing between an id and a plain int gives an int, which braces will not
    // narrow to uint16_t.
    const VarBinding bindings[] = {
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_LOCATION, location.varId, 0, BindKind::Edit, 0, IDC_LOCATION_LABEL},
        {IDC_CAUTION_TOTAL, 22, 0, BindKind::Amount, 0, IDC_TOTAL_LABEL},
        {IDC_CAUTION_TO_PAY, 23, 0, BindKind::Amount, 0, IDC_TO_PAY_LABEL},
        {IDC_USER_CODE, 18, 0, BindKind::Edit},
        {IDC_FREE_VENDS, 44, 0, BindKind::Check},
        {IDC_FREE_VEND_VALUE, 45, 0, BindKind::Edit},
        {IDC_SPECIAL1, 46, 0, BindKind::Check},
        {IDC_SPECIAL1_VALUE, 47, 0, BindKind::Edit},
        {IDC_SPECIAL2, 48, 0, BindKind::Check},
        {IDC_SPECIAL2_VALUE, 49, 0, BindKind::Edit},
        {IDC_SPECIAL3, 50, 0, BindKind::Check},
        {IDC_SPECIAL3_VALUE, 51, 0, BindKind::Edit},
        {IDC_SPECIAL4, 52, 0, BindKind::Check},
        {IDC_SPECIAL4_VALUE, 53, 0, BindKind::Edit},
        {IDC_FREE_VEND_DAY, 43, 0, BindKind::Edit, 0, IDC_FREE_VEND_DATE_LABEL},
        {IDC_FREE_VEND_MONTH, 42, 0, BindKind::Edit},
        {IDC_FREE_VEND_YEAR, 41, 0, BindKind::Edit},
        {IDC_CREDIT, static_cast<uint16_t>(credit ? credit->GetId() : 10), 0, BindKind::Amount, 0,
         IDC_CREDIT_LABEL},
        {IDC_FREE_CREDIT, static_cast<uint16_t>(freeCredit ? freeCredit->GetId() : 58), 0, BindKind::Amount,
         0, IDC_FREE_CREDIT_LABEL},
        {IDC_FREE_CREDITS, 21, 0, BindKind::Check},
        {IDC_FREE_CREDIT_DAY, 57, 0, BindKind::Edit, 0, IDC_FREE_CREDIT_DATE_LABEL},
        {IDC_FREE_CREDIT_MONTH, 56, 0, BindKind::Edit},
        {IDC_FREE_CREDIT_YEAR, 55, 0, BindKind::Edit},
        {IDC_DISCOUNTS, 19, 0, BindKind::Check},
        {IDC_SURVEY, 702, 0, BindKind::Edit, 0, IDC_SURVEY_LABEL},
    };
    BindControls(bindings);
    LoadControls();
    // Comes after LoadControls, which would otherwise overwrite the two-digit text.
    for (int id : FreeVendDate)
        ShowTwoDigits(id);
    for (int id : FreeCreditDate)
        ShowTwoDigits(id);
    // Also after loading, so that the mark replaces the amount just shown. The inner test skips a
    // credit field that has no bound control.
    if (!creditValid)
        if (auto* edit = Bound<CVarEdit>(IDC_CREDIT))
            edit->ShowNotValid();
    if (!freeCreditValid)
        if (auto* edit = Bound<CVarEdit>(IDC_FREE_CREDIT))
            edit->ShowNotValid();
    // The button goes away only when both credits are valid; otherwise it stays, to open the
    // details through OnCreditInfo.
    if (creditValid && freeCreditValid)
        ShowItem(IDC_CREDIT_INFO, false);
    // Runs after loading because it reads the ticks set by LoadControls and by the caution step.
    UpdateControls();
    return true;
}

// Works from the present ticks and the key type, so it can be run again after each click. With
// just Special discount 2 ticked, its value and the free-vend date are enabled, while the other
// four values are disabled.
void CFreeVendTplDlg::UpdateControls() {
    const auto enable = [this](int id, bool on) {
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(on);
    };
    const auto checked = [this](int id) { return IsDlgButtonChecked(id) == 1; };
    enable(IDC_FREE_CREDITS, true);
    for (int id : FreeCreditDate)
        enable(id, checked(IDC_FREE_CREDITS));
    enable(IDC_FREE_CREDIT, checked(IDC_FREE_CREDITS));
    bool anyFreeVend = false;
    for (const CheckedValue& row : FreeVendValues) {
        enable(row.check, true);
        enable(row.value, checked(row.check));
        anyFreeVend = anyFreeVend || checked(row.check);
    }
    for (int id : FreeVendDate)
        enable(id, anyFreeVend);
    for (int id : {IDC_OPERATOR, IDC_LOCATION, IDC_USER_CODE, IDC_DISCOUNTS, IDC_SURVEY, IDC_CREDIT})
        enable(id, true);
    // For these two key types the location is hidden, and the caution check is disabled but keeps
    // its tick, so the amounts below still follow it.
    if (GetKeyType() == 11 || GetKeyType() == 13) {
        ShowItem(IDC_LOCATION, false);
        ShowItem(IDC_LOCATION_LABEL, false);
        EnableItem(IDC_CAUTION, false);
    }
    enable(IDC_CAUTION_TOTAL, checked(IDC_CAUTION));
    enable(IDC_CAUTION_TO_PAY, checked(IDC_CAUTION));
}

// The callback is optional, and nothing happens without it. It gets the page's amount decimals, so
// that it can show credits on the same scale.
void CFreeVendTplDlg::OnCreditInfo() {
    if (m_context.showCreditInfo)
        m_context.showCreditInfo(GetAmountDecimals(), m_source);
}

} // namespace kestrix::editors
