/*
 * Runs the criteria pane with an optional location and a choice between two radio buttons. OnStart
 * sets the defaults, CopyCriteria turns the controls into a CriteriaBlock and ShowCriteria does
 * the reverse.
 */
#include "morvello/reports/panes/CCriteriaCheckKeyCreditDlg.h"

#include "morvello/reports/panes/CriteriaLayout.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CCriteriaCheckKeyCreditDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 80);
    layout::AddTitle(t.controls, 22, t.dlu.width());
    layout::AddLocation(t.controls, true, 7, 22);
    t.controls.push_back({IDC_SEARCH, ControlKind::GroupBox, QRect(240, 20, 170, 48), "", 197});
    // The two radio ids, 1119 and 1120, are passed to CheckRadioButton as a range, so they must
    // stay next to each other.
    t.controls.push_back(
        {IDC_ALL, ControlKind::Radio, QRect(248, 33, 156, 10), "", 198, ControlStyle::Group, 216});
    t.controls.push_back(
        {IDC_GROWTH, ControlKind::Radio, QRect(248, 49, 156, 10), "", 199, ControlStyle::None, 217});
    return t;
}

CCriteriaCheckKeyCreditDlg::CCriteriaCheckKeyCreditDlg(ReportWindow& window, QWidget* parent)
    : CCriteriaDlg(Template(), window, parent) {
    BindCheck(IDC_USE_LOCATION, {IDC_LOCATION});
}

void CCriteriaCheckKeyCreditDlg::OnStart() {
    FillLocations();
    EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
    CheckRadioButton(IDC_ALL, IDC_GROWTH, IDC_ALL);
}

// Only the location can fail; one of the radio buttons is set from OnStart on.
bool CCriteriaCheckKeyCreditDlg::CheckCriteria() {
    if (!CheckChosen(IDC_USE_LOCATION, IDC_LOCATION, kNoLocation)) {
        return false;
    }
    return true;
}

void CCriteriaCheckKeyCreditDlg::CopyCriteria(CriteriaBlock& block) {
    block.useLocation = IsDlgButtonChecked(IDC_USE_LOCATION);
    block.location = ComboText(IDC_LOCATION);
    // Just the second button is asked; anything else is stored as 0, which ShowCriteria shows as
    // IDC_ALL.
    block.badCreditGrow = IsDlgButtonChecked(IDC_GROWTH) == 1 ? 1 : 0;
}

bool CCriteriaCheckKeyCreditDlg::ShowCriteria(const CriteriaBlock& block) {
    CheckRadioButton(IDC_ALL, IDC_GROWTH, block.badCreditGrow == 1 ? IDC_GROWTH : IDC_ALL);
    CheckDlgButton(IDC_USE_LOCATION, block.useLocation == 1 ? 1 : 0);
    EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
    // The selection is tried first in either case; its failure counts only while the criterion is
    // on.
    return SelectText(IDC_LOCATION, block.location) || block.useLocation != 1;
}

} // namespace morvello
