/*
 * Shows the codes, credit and counter of a service key and offers a button for further credit
 * details. OnInitDialog selects the credit and counter variables, binds and loads the edits, then
 * marks those whose selection was not valid. The same outcome decides whether the button stays.
 * The details themselves come from a callback in the editor context.
 */
#include "kestrix/editors/types/CCreditCounterTplDlg.h"

#include "kestrix/editors/CVarEdit.h"
#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/ContentsView.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace contents;

CCreditCounterTplDlg::CCreditCounterTplDlg(CMemVarList& source, int type, uint8_t deviceKind,
                                           std::string cfgFileName, int pageKind, bool checksumFlag,
                                           const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {
    OnCommand(IDC_CREDIT_INFO, [this] { OnCreditInfo(); });
}

std::unique_ptr<CVarPageDlg> CCreditCounterTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CCreditCounterTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                                  a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CCreditCounterTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    const uint32_t number = S::Number | S::Right;
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(241, 134));
    AddTitleAndCodes(t.controls, 241, QRect(7, 25, 227, 30), false);
    const std::vector<ControlSpec> own = {
        {IDC_CREDIT_BOX, K::GroupBox, QRect(7, 59, 227, 50), "CREDIT", 602},
        {IDC_CREDIT_LABEL, K::Static, QRect(14, 74, 44, 8), "Credit:", 603},
        {IDC_CREDIT, K::Edit, QRect(60, 72, 56, 12), "", -1, number, 274},
        {IDC_COUNTER_LABEL, K::Static, QRect(122, 74, 44, 8), "Counter:", 604},
        {IDC_COUNTER, K::Edit, QRect(170, 72, 56, 12), "", -1, number, 323},
        {IDC_CREDIT_INFO, K::Button, QRect(154, 89, 72, 14), "Credit Info", 655, S::None, 294},
    };
    t.controls.insert(t.controls.end(), own.begin(), own.end());
    AddButtons(t.controls, 241, 114);
    return t;
}

bool CCreditCounterTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    if (!ShowTypeTitle())
        return false;
    bool creditValid = false;
    bool counterValid = false;
    // The pointers are needed only while the bindings are built, so they stay local. Pointer and
    // flag are separate results: a variable can be found and still not be valid.
    const CMemVar* credit = SelectCreditVar(creditValid);
    const CMemVar* counter = SelectCounterVar(counterValid);
    // Built anew for each dialog, since the ids depend on the key's selection. With nothing
    // selected, credit is bound to variable 10 and the counter to 401.
    const VarBinding bindings[] = {
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_USER_CODE, 18, 0, BindKind::Edit, 0, IDC_USER_CODE_LABEL},
        {IDC_CREDIT, static_cast<uint16_t>(credit ? credit->GetId() : 10), 0, BindKind::Amount, 0,
         IDC_CREDIT_LABEL},
        {IDC_COUNTER, static_cast<uint16_t>(counter ? counter->GetId() : 401), 0, BindKind::Edit, 0,
         IDC_COUNTER_LABEL},
    };
    BindControls(bindings);
    LoadControls();
    // Marking follows binding, because Bound can only return an edit that has been bound.
    if (!creditValid)
        if (auto* edit = Bound<CVarEdit>(IDC_CREDIT))
            edit->ShowNotValid();
    if (!counterValid)
        if (auto* edit = Bound<CVarEdit>(IDC_COUNTER))
            edit->ShowNotValid();
    // Credit Info stays for a selection that found its variable but not its mode.
    const bool creditWrong = credit && !creditValid;
    const bool counterWrong = counter && !counterValid;
    // One wrong selection is enough to keep the button. If the credit variable is absent and the
    // counter is valid, the credit edit is marked not valid, yet the button is hidden.
    if (!creditWrong && !counterWrong)
        ShowItem(IDC_CREDIT_INFO, false);
    UpdateControls();
    return true;
}

void CCreditCounterTplDlg::UpdateControls() {
    // The element type is spelled out because a braced list mixing different enum types gives the
    // compiler no single type to deduce.
    for (int id : std::initializer_list<int>{IDC_OPERATOR, IDC_USER_CODE, IDC_CREDIT, IDC_COUNTER})
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(true);
    // Type 9 shows no user code. The field is bound and enabled like the others, and only its
    // display is suppressed together with the label.
    if (GetKeyType() == 9) {
        ShowItem(IDC_USER_CODE, false);
        ShowItem(IDC_USER_CODE_LABEL, false);
    }
}

void CCreditCounterTplDlg::OnCreditInfo() {
    // The callback is optional; without one, a click does nothing. It receives the whole variable
    // list, not just the selected credit variable.
    if (m_context.showCreditInfo)
        m_context.showCreditInfo(GetAmountDecimals(), m_source);
}

} // namespace kestrix::editors
