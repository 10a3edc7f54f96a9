/*
 * Builds the page that shows an operator code, a user code and a cash amount from a key's variable
 * list. Make unpacks an EditorArgs, the constructor passes the static Template to the base, and
 * OnInitDialog ties the edits to variables 16, 18 and 750. The order there matters: the controls
 * are bound, then loaded, then enabled by UpdateControls, which finds them through their bindings.
 */
#include "kestrix/editors/types/CMaxCashTplDlg.h"

#include "kestrix/editors/EditorDispatch.h"
#include "kestrix/editors/types/ContentsView.h"
#include "kestrix/editors/types/PageLayout.h"

namespace kestrix::editors {

using namespace platform::ui;
using namespace contents;

CMaxCashTplDlg::CMaxCashTplDlg(CMemVarList& source, int type, uint8_t deviceKind, std::string cfgFileName,
                               int pageKind, bool checksumFlag, const EditorContext& context, QWidget* parent)
    : CVarPageDlg(Template(), source, type, deviceKind, std::move(cfgFileName), pageKind, checksumFlag,
                  context, parent) {}

// The list and the context are dereferenced here, so neither pointer in the arguments may be null.
std::unique_ptr<CVarPageDlg> CMaxCashTplDlg::Make(const EditorArgs& a) {
    return std::make_unique<CMaxCashTplDlg>(*a.list, a.type, a.deviceKind, a.cfgFileName, a.pageKind,
                                            a.checksumFlag, *a.context, a.parent);
}

DialogTemplate CMaxCashTplDlg::Template() {
    using K = ControlKind;
    namespace S = ControlStyle;
    DialogTemplate t = pagelayout::KeyCardTemplate(IDD, QSize(241, 116));
    AddTitleAndCodes(t.controls, 241, QRect(7, 25, 227, 30), false);
    const std::vector<ControlSpec> own = {
        {IDC_VALUES, K::GroupBox, QRect(7, 59, 227, 32), "VALUES", 567},
        {IDC_MAX_CASH_LABEL, K::Static, QRect(14, 74, 72, 8), "Max cash:", 732},
        {IDC_MAX_CASH, K::Edit, QRect(88, 72, 60, 12), "", -1, S::Number | S::Right, 733},
    };
    t.controls.insert(t.controls.end(), own.begin(), own.end());
    // The values box ends at 59 + 32 = 91, so buttons placed at 96 clear it; a taller box needs a
    // taller page too.
    AddButtons(t.controls, 241, 96);
    return t;
}

bool CMaxCashTplDlg::OnInitDialog() {
    if (!CVarPageDlg::OnInitDialog())
        return false;
    if (!ShowTypeTitle())
        return false;
    static const VarBinding bindings[] = {
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_USER_CODE, 18, 0, BindKind::Edit, 0, IDC_USER_CODE_LABEL},
        {IDC_MAX_CASH, 750, 0, BindKind::Amount, 0, IDC_MAX_CASH_LABEL},
    };
    BindControls(bindings);
    LoadControls();
    UpdateControls();
    return true;
}

void CMaxCashTplDlg::UpdateControls() {
    // An id for which Bound returns null is skipped.
    for (int id : std::initializer_list<int>{IDC_OPERATOR, IDC_USER_CODE, IDC_MAX_CASH})
        if (CVarCtrl* ctrl = Bound(id))
            ctrl->Enable(true);
}

} // namespace kestrix::editors
