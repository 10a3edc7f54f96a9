/*
 * Lays out the page, binds its controls to variables of the source list and keeps dependent
 * controls in step with their check boxes. OnInitDialog lowers the location maximum, picks the
 * credit variable, then binds and loads; clicks on four check boxes lead back to UpdateControls.
 * The lowered maximum is written into the list's own variable, not just the edit, so both storing
 * and cancelling have to raise it again. m_locationLowered records whether that is still due.
 */
#include "kestrix/editors/types/CUserKeySecTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/KeySecurityLayout.h"
#include "kestrix/editors/types/PageLayout.h"
#include "kestrix/model/NumberFormat.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace keysecurity;

namespace {
constexpr uint16_t LocationVar = 17;
constexpr uint16_t CautionTotalVar = 22;
constexpr uint16_t CautionToPayVar = 23;
} // namespace

CUserKeySecTplDlg::CUserKeySecTplDlg(CMemVarList& source, int type, uint8_t deviceKind,
                                     std::string cfgFileName, int pageKind, bool checksumFlag,
                                     const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {
    // These four boxes decide whether other controls are enabled, so each click recomputes the
    // whole page.
    for (int id :
         {int(IDC_USER_CODE_CHECK), int(IDC_UPDATE_DATE), int(IDC_WRITE_CREDIT), int(IDC_CAUTION_CHECK)})
        OnCommand(id, [this] { UpdateControls(); });
    SetToolTipLookup([this](int id) { return id == IDC_UPDATE_DATE ? JoinedTip(275, 276) : QString(); });
    // The order matters: storing raises the location maximum, so it can only be lowered again
    // after OnSaveAs has run.
    OnCommand(IDC_SAVEAS, [this] {
        OnSaveAs();
        KeepLocationLowered();
    });
}

std::unique_ptr<CVarPageDlg> CUserKeySecTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CUserKeySecTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                               a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CUserKeySecTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t number = S::Number | S::Right;
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(Width, 288));
    // A height of 44 takes the CODES box from 75 to 119, which leaves room for the location row at
    // 103 to 115 and keeps clear of the FLAGS box at 123.
    AddSecurityAndCodes(t.controls, 44, false);
    const std::vector<ControlSpec> own = {
        {IDC_LOCATION_LABEL, K::Static, QRect(14, CodesTop + 30, 72, 8), "&Location Code:", 590},
        {IDC_LOCATION, K::Edit, QRect(88, CodesTop + 28, 30, 12), "", -1, number, 271},
        {IDC_FLAGS, K::GroupBox, QRect(7, 123, 227, 62), "FLAGS", 609},
        {IDC_SPECIAL1, K::Check, QRect(14, 135, 116, 10), "&Special Discounts Level 1", 610, S::None, 279},
        {IDC_SPECIAL2, K::Check, QRect(14, 147, 116, 10), "S&pecial Discounts Level 2", 611, S::None, 280},
        {IDC_SPECIAL3, K::Check, QRect(14, 159, 116, 10), "Sp&ecial Discounts Level 3", 612, S::None, 281},
        {IDC_SPECIAL4, K::Check, QRect(14, 171, 116, 10), "Special Di&scounts Level 4", 613, S::None, 282},
        {IDC_DISCOUNTS, K::Check, QRect(134, 135, 94, 10), "&Discounts", 614, S::None, 283},
        {IDC_FREE_CREDITS, K::Check, QRect(134, 147, 94, 10), "&Free Credits", 615, S::None, 284},
        {IDC_FREE_VENDS, K::Check, QRect(134, 159, 94, 10), "Free &Vends", 616, S::None, 285},
        {IDC_STATIC, K::GroupBox, QRect(7, 189, 100, 46), ""},
        {IDC_UPDATE_DATE, K::Check, QRect(12, 188, 80, 10), "Upda&te date", 606},
        {IDC_DAY, K::Radio, QRect(16, 204, 80, 10), "Da&y", 607, S::Group, 277},
        {IDC_MONTH, K::Radio, QRect(16, 218, 80, 10), "&Month", 608, S::None, 278},
        {IDC_CREDIT_BOX, K::GroupBox, QRect(111, 189, 123, 72), "CREDIT", 602},
        {IDC_WRITE_CREDIT, K::Check, QRect(118, 201, 19, 10), "", -1, S::None, 235},
        {IDC_WRITE_CREDIT_TEXT, K::Static, QRect(139, 202, 87, 8), "Write credit", 605},
        {IDC_CREDIT_LABEL, K::Static, QRect(118, 217, 40, 8), "&Value:", 491},
        {IDC_CREDIT, K::Edit, QRect(160, 215, 66, 12), "", -1, number, 274},
        {IDC_CAUTION_CHECK, K::Check, QRect(118, 231, 108, 10), "Enable caution money", 834, S::None, 842},
        {IDC_CAUTION_LABEL, K::Static, QRect(118, 246, 40, 8), "&Value:", 491},
        {IDC_CAUTION, K::Edit, QRect(160, 244, 66, 12), "", -1, number, 840},
    };
    t.controls.insert(t.controls.end(), own.begin(), own.end());
    pagelayout::AddSaveCancelOk(t.controls, Width, 268, "Ok");
    return t;
}

// False for types 10 to 13 only; UpdateControls then hides the location edit and its label.
bool CUserKeySecTplDlg::HasLocation() const {
    return GetKeyType() < 10 || GetKeyType() > 13;
}

// Acts on types 1 to 4 only, and leaves a missing or empty variable alone. The flag follows the
// value set: 65500 turns it on, 65535 turns it off. The lower limit also keeps out 65512, the
// location code that marks caution money in ContentsView.h.
void CUserKeySecTplDlg::SetLocationMax(int32_t max) {
    if (GetKeyType() < 1 || GetKeyType() > 4)
        return;
    if (CMemVar* location = FindMemVarById(m_source, LocationVar); location && location->GetCount() > 0) {
        location->SetMax(max, 0);
        m_locationLowered = max == LocationMaxWhileOpen;
    }
}

bool CUserKeySecTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    // Giving up here comes before the maximum is lowered, so there is nothing to undo.
    if (!ShowTypeTitle())
        return false;
    SetLocationMax(LocationMaxWhileOpen);
    bool creditValid = false;
    // The result may be null; the credit edit is then bound to variable 10. creditValid is kept
    // for after the load.
    m_credit = SelectCreditVar(creditValid);
    std::vector<VarBinding> bindings = SecurityBindings(false);
    const std::vector<VarBinding> own = {
        {IDC_LOCATION, LocationVar, 0, BindKind::Edit, 0, IDC_LOCATION_LABEL},
        {IDC_CREDIT, static_cast<uint16_t>(m_credit ? m_credit->GetId() : 10), 0, BindKind::Amount, 0,
         IDC_CREDIT_LABEL},
        {IDC_CAUTION, CautionTotalVar, 0, BindKind::Amount, 0, IDC_CAUTION_LABEL},
        {IDC_WRITE_CREDIT, 903, 0, BindKind::Check},
        {IDC_CAUTION_CHECK, 920, 0, BindKind::Check},
        {IDC_UPDATE_DATE, 904, 0, BindKind::Check},
        {IDC_DAY, 905, 0, BindKind::Radio, 0, 0, 0, 2},
        {IDC_DISCOUNTS, 19, 0, BindKind::Check},
        {IDC_FREE_CREDITS, 21, 0, BindKind::Check},
        {IDC_FREE_VENDS, 44, 0, BindKind::Check},
        {IDC_SPECIAL1, 46, 0, BindKind::Check},
        {IDC_SPECIAL2, 48, 0, BindKind::Check},
        {IDC_SPECIAL3, 50, 0, BindKind::Check},
        {IDC_SPECIAL4, 52, 0, BindKind::Check},
    };
    bindings.insert(bindings.end(), own.begin(), own.end());
    BindControls(bindings);
    LoadControls();
    // Marked only after LoadControls, which fills the bound edits from their variables.
    if (!creditValid)
        if (auto* credit = Bound<CVarEdit>(IDC_CREDIT))
            credit->ShowNotValid();
    UpdateControls();
    return true;
}

// Recomputes every state from the check boxes, so it can be called at any time after binding. Ids
// without a bound control are skipped. The caution block has to come after the credit lines,
// because it overrides what they have just set.
void CUserKeySecTplDlg::UpdateControls() {
    const auto enable = [this](int id, bool on) {
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(on);
    };
    const auto checked = [this](int id) { return IsDlgButtonChecked(id) == 1; };
    for (int id : {IDC_PIN1, IDC_PIN2, IDC_ACCESS1, IDC_ACCESS2, IDC_OPERATOR})
        enable(id, true);
    if (HasLocation()) {
        enable(IDC_LOCATION, true);
    } else {
        ShowItem(IDC_LOCATION, false);
        ShowItem(IDC_LOCATION_LABEL, false);
    }
    enable(IDC_USER_CODE_CHECK, true);
    enable(IDC_USER_CODE, checked(IDC_USER_CODE_CHECK));
    enable(IDC_UPDATE_DATE, true);
    enable(IDC_DAY, checked(IDC_UPDATE_DATE));
    enable(IDC_CAUTION_CHECK, true);
    enable(IDC_CAUTION, checked(IDC_CAUTION_CHECK));
    enable(IDC_WRITE_CREDIT, true);
    enable(IDC_CREDIT, checked(IDC_WRITE_CREDIT));
    // The write-credit box is ticked and locked, and the credit edit shows zero and is disabled.
    // When caution money is switched off, the next pass enables both again, but nothing here
    // brings back the earlier tick or amount.
    if (checked(IDC_CAUTION_CHECK)) {
        // Caution money: the key is written with no credit.
        CheckDlgButton(IDC_WRITE_CREDIT, 1);
        enable(IDC_WRITE_CREDIT, false);
        SetDlgItemText(IDC_CREDIT, QString::fromStdString(FormatFixedPoint(0, GetAmountDecimals())));
        enable(IDC_CREDIT, false);
    }
    for (int id : {IDC_DISCOUNTS, IDC_FREE_CREDITS, IDC_FREE_VENDS, IDC_SPECIAL1, IDC_SPECIAL2, IDC_SPECIAL3,
                   IDC_SPECIAL4})
        enable(id, true);
}

// Returns 1 when validation fails, before anything is stored, and 0 once all steps are done.
int CUserKeySecTplDlg::StoreControls() {
    if (ValidateControls() != 0)
        return 1;
    StoreBoundControls();
    // A non-zero result makes the edit load again, so that it shows what the credit variable now
    // holds.
    if (RepairCreditVar(m_credit) != 0)
        if (auto* credit = Bound<CVarEdit>(IDC_CREDIT))
            credit->Load();
    SetLocationMax(LocationMax);
    // Variable 23 takes over the total just stored in 22: a total of 500 makes 23 hold 500 as
    // well. Done before StoreBoundControls, it would copy the previous total. If either variable
    // is missing, the copy is skipped.
    const CMemVar* total = FindMemVarById(m_source, CautionTotalVar);
    if (CMemVar* toPay = FindMemVarById(m_source, CautionToPayVar); total && toPay)
        toPay->SetValue(total->GetValue(0), 0);
    return 0;
}

// The base call comes first because the store raises the maximum; lowering it earlier would be
// undone.
void CUserKeySecTplDlg::OnOK() {
    CVarPageDlg::OnOK();
    KeepLocationLowered();
}

// Visibility tells an open editor from a closed one, whose list must keep the full maximum of
// 65535.
void CUserKeySecTplDlg::KeepLocationLowered() {
    // Storing gave the location its full range back; an editor that stays open (after Save As,
    // or an OK that did not close it) still refuses the type codes.
    if (isVisible())
        SetLocationMax(LocationMaxWhileOpen);
}

// The flag is off for types outside 1 to 4 and when set-up ended early, so those variables stay
// untouched. Otherwise the maximum becomes 65535, not a remembered earlier value.
void CUserKeySecTplDlg::OnCancel() {
    // The lowered maximum belongs to the open editor only.
    if (m_locationLowered)
        SetLocationMax(LocationMax);
    CVarPageDlg::OnCancel();
}

} // namespace kestrix::editors
