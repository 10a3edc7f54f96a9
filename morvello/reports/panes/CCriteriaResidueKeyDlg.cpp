/*
 * Moves a location, a range of user codes and a period between the pane's controls and a
 * CriteriaBlock. OnStart and RefillLists fill the lists before anything is selected in them,
 * CheckCriteria vets the choices, CopyCriteria writes them to the block and ShowCriteria puts a
 * stored block back. The check box decides whether the two codes count, both in checking and in
 * restoring.
 */
#include "morvello/reports/panes/CCriteriaResidueKeyDlg.h"

#include "morvello/reports/panes/CriteriaLayout.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CCriteriaResidueKeyDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 88);
    layout::AddTitle(t.controls, 19, t.dlu.width());
    layout::AddLocation(t.controls, false, 7, 22);
    layout::AddCodeRange(t.controls, 7, 38);
    layout::AddPeriod(t.controls, 240, 22);
    return t;
}

// Template is static because the base class needs it before this object is built.
CCriteriaResidueKeyDlg::CCriteriaResidueKeyDlg(ReportWindow& window, QWidget* parent)
    : CCriteriaDlg(Template(), window, parent) {
    BindCheck(IDC_USE_USERCODES, {IDC_FIRST_CODE_LABEL, IDC_LAST_CODE_LABEL, IDC_FIRST_CODE, IDC_LAST_CODE});
}

void CCriteriaResidueKeyDlg::OnStart() {
    FillLocations();
    FillUserCodes(Combo(IDC_FIRST_CODE));
    FillUserCodes(Combo(IDC_LAST_CODE));
    EnableWith(IDC_USE_USERCODES, {IDC_FIRST_CODE_LABEL, IDC_LAST_CODE_LABEL, IDC_FIRST_CODE, IDC_LAST_CODE});
}

bool CCriteriaResidueKeyDlg::CheckCriteria() {
    if (!CheckChosen(IDC_LOCATION, kNoLocation)) {
        return false;
    }
    if (IsDlgButtonChecked(IDC_USE_USERCODES) == 1 && !CheckCodeRange()) {
        return false;
    }
    return CheckPeriod();
}

void CCriteriaResidueKeyDlg::CopyCriteria(CriteriaBlock& block) {
    block.useLocation = 1;
    block.location = ComboText(IDC_LOCATION);
    block.useUserCode = IsDlgButtonChecked(IDC_USE_USERCODES);
    // The codes are copied even with the box off, so ShowCriteria can select them again.
    block.userCode = ComboText(IDC_FIRST_CODE);
    block.lastUserCode = ComboText(IDC_LAST_CODE);
    CopyPeriod(block);
}

bool CCriteriaResidueKeyDlg::ShowCriteria(const CriteriaBlock& block) {
    ShowPeriod(block);
    bool shown = SelectText(IDC_LOCATION, block.location);
    CheckDlgButton(IDC_USE_USERCODES, block.useUserCode == 1 ? 1 : 0);
    EnableWith(IDC_USE_USERCODES, {IDC_FIRST_CODE_LABEL, IDC_LAST_CODE_LABEL, IDC_FIRST_CODE, IDC_LAST_CODE});
    // SelectText stands first so that the code is selected even when the range is off; a code that
    // is not found fails the restore only when the range is on.
    if (!SelectText(IDC_FIRST_CODE, block.userCode) && block.useUserCode == 1) {
        shown = false;
    }
    if (!SelectText(IDC_LAST_CODE, block.lastUserCode) && block.useUserCode == 1) {
        shown = false;
    }
    return shown;
}

void CCriteriaResidueKeyDlg::RefillLists() {
    // The choices are kept as text across the refill, since an entry's position may change.
    const std::string location = ComboText(IDC_LOCATION);
    const std::string first = ComboText(IDC_FIRST_CODE);
    const std::string last = ComboText(IDC_LAST_CODE);
    FillLocations();
    FillUserCodes(Combo(IDC_FIRST_CODE));
    FillUserCodes(Combo(IDC_LAST_CODE));
    SelectText(IDC_LOCATION, location);
    SelectText(IDC_FIRST_CODE, first);
    SelectText(IDC_LAST_CODE, last);
}

} // namespace morvello
