/*
 * Edits a key that carries a maximum cash amount next to the shared security codes. The template
 * and the bindings both start from the common key-security parts, and this page adds its one
 * amount, variable 750. Once the controls are loaded, the user code check box decides whether the
 * user code edit can be used, both at opening and after each click.
 */
#include "kestrix/editors/types/CMaxCashSecTplDlg.h"

#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/KeySecurityLayout.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace keysecurity;

CMaxCashSecTplDlg::CMaxCashSecTplDlg(CMemVarList& source, int type, uint8_t deviceKind,
                                     std::string cfgFileName, int pageKind, bool checksumFlag,
                                     const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {
    OnCommand(IDC_USER_CODE_CHECK, [this] { UpdateControls(); });
}

std::unique_ptr<CVarPageDlg> CMaxCashSecTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CMaxCashSecTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                               a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CMaxCashSecTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    // The page's own controls go between the shared blocks: the codes start at 30, the values box
    // spans 109 to 141, the line sits at 145 and the buttons at 150. A taller box would need the
    // later positions and the height of 170 moved with it.
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(Width, 170));
    AddSecurityAndCodes(t.controls, 30, true);
    const std::vector<ControlSpec> own = {
        {IDC_VALUES, K::GroupBox, QRect(7, 109, 227, 32), "VALUES", 567},
        {IDC_MAX_CASH_LABEL, K::Static, QRect(14, 124, 72, 8), "Max cash:", 732},
        {IDC_MAX_CASH, K::Edit, QRect(88, 122, 60, 12), "", -1, S::Number | S::Right, 733},
        {IDC_STATIC, K::EtchedLine, QRect(7, 145, 227, 1), ""},
    };
    t.controls.insert(t.controls.end(), own.begin(), own.end());
    pagelayout::AddSaveCancelOk(t.controls, Width, 150, "Ok");
    return t;
}

bool CMaxCashSecTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    if (!ShowTypeTitle())
        return false;
    // The shared bindings come first and the amount is added to the same list, so one BindControls
    // call covers the whole page.
    std::vector<VarBinding> bindings = SecurityBindings(true);
    bindings.push_back({IDC_MAX_CASH, 750, 0, BindKind::Amount, 0, IDC_MAX_CASH_LABEL});
    BindControls(bindings);
    LoadControls();
    ShowItem(IDC_USER_CODE_LABEL, false);
    // Must follow LoadControls, because it reads the check box state that loading has set.
    UpdateControls();
    return true;
}

// Ids without a binding are skipped, so this can also run before OnInitDialog has bound the
// controls.
void CMaxCashSecTplDlg::UpdateControls() {
    for (int id : std::initializer_list<int>{IDC_PIN1, IDC_PIN2, IDC_ACCESS1, IDC_ACCESS2, IDC_OPERATOR,
                                             IDC_USER_CODE_CHECK, IDC_MAX_CASH})
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(true);
    if (CVarCtrl* userCode = Bound(IDC_USER_CODE))
        userCode->Enable(IsDlgButtonChecked(IDC_USER_CODE_CHECK) == 1);
}

} // namespace kestrix::editors
