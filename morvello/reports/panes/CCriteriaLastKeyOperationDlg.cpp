/*
 * Lets the user choose a user code, an optional location and a period, and carries them to and
 * from the criteria block. The base class calls OnStart before and after the first read of the
 * lists, RefillLists after a refresh, and CheckCriteria and then CopyCriteria for a run.
 */
#include "morvello/reports/panes/CCriteriaLastKeyOperationDlg.h"

#include "morvello/reports/panes/CriteriaLayout.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CCriteriaLastKeyOperationDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 74);
    layout::AddTitle(t.controls, 20, t.dlu.width());
    layout::AddLabelCombo(t.controls, IDC_USERCODE_LABEL, 33, IDC_USERCODE, 230, 7, 22);
    layout::AddLocation(t.controls, true, 7, 38);
    layout::AddPeriod(t.controls, 240, 22);
    return t;
}

CCriteriaLastKeyOperationDlg::CCriteriaLastKeyOperationDlg(ReportWindow& window, QWidget* parent)
    : CCriteriaDlg(Template(), window, parent) {
    BindCheck(IDC_USE_LOCATION, {IDC_LOCATION});
}

void CCriteriaLastKeyOperationDlg::OnStart() {
    FillUserCodes(Combo(IDC_USERCODE));
    FillLocations();
    // The first call sets the state that the base stores while it holds the controls.
    EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
}

bool CCriteriaLastKeyOperationDlg::CheckCriteria() {
    if (!CheckChosen(IDC_USERCODE, kNoUserCode)) {
        return false;
    }
    if (!CheckChosen(IDC_USE_LOCATION, IDC_LOCATION, kNoLocation)) {
        return false;
    }
    return CheckPeriod();
}

void CCriteriaLastKeyOperationDlg::CopyCriteria(CriteriaBlock& block) {
    block.useUserCode = 1;
    block.userCode = ComboText(IDC_USERCODE);
    block.useLocation = IsDlgButtonChecked(IDC_USE_LOCATION);
    // Copied even when the check box is off, so ShowCriteria can select it again; useLocation
    // tells whether it counts.
    block.location = ComboText(IDC_LOCATION);
    CopyPeriod(block);
}

bool CCriteriaLastKeyOperationDlg::ShowCriteria(const CriteriaBlock& block) {
    ShowPeriod(block);
    const bool codeShown = SelectText(IDC_USERCODE, block.userCode);
    CheckDlgButton(IDC_USE_LOCATION, block.useLocation == 1 ? 1 : 0);
    EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
    // An empty stored code does not count as shown, even if the box should offer an empty entry.
    bool shown = codeShown && !block.userCode.empty();
    // The selection is tried in either case, but a missing location matters only when its
    // criterion is on.
    if (!SelectText(IDC_LOCATION, block.location) && block.useLocation == 1) {
        shown = false;
    }
    return shown;
}

void CCriteriaLastKeyOperationDlg::RefillLists() {
    // Both texts are taken before the fills, which clear the boxes and select the first entry. A
    // text no longer offered leaves that first entry selected.
    const std::string location = ComboText(IDC_LOCATION);
    const std::string code = ComboText(IDC_USERCODE);
    FillLocations();
    FillUserCodes(Combo(IDC_USERCODE));
    SelectText(IDC_LOCATION, location);
    SelectText(IDC_USERCODE, code);
}

} // namespace morvello
