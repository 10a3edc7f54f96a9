/*
 * Lets the user choose a location, an optional machine and a period, and carries them to and from
 * the criteria block. The machine box depends on the location: a new choice there refills it from
 * the lists the base class holds. A run goes through CheckCriteria and then CopyCriteria.
 */
#include "morvello/reports/panes/CCriteriaProdRotIxDlg.h"

#include "morvello/reports/panes/CriteriaLayout.h"
#include "morvello/reports/panes/ReportWindow.h"
#include "platform/ui/StdCommands.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CCriteriaProdRotIxDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 74);
    layout::AddTitle(t.controls, 21, t.dlu.width());
    layout::AddLocation(t.controls, false, 7, 22);
    layout::AddCheckCombo(t.controls, IDC_USE_MACHINE, 166, 221, IDC_MACHINE, 222, 7, 38);
    layout::AddPeriod(t.controls, 240, 22);
    t.controls.push_back(
        {IDC_LIFE, ControlKind::Button, QRect(240, 38, 80, 15), "", 110, ControlStyle::None, 231});
    return t;
}

CCriteriaProdRotIxDlg::CCriteriaProdRotIxDlg(ReportWindow& window, QWidget* parent)
    : CCriteriaDlg(Template(), window, parent) {
    BindCheck(IDC_USE_MACHINE, {IDC_MACHINE});
    // The refill selects the first machine of the new location, so an earlier machine choice is
    // not kept.
    OnNotify(IDC_LOCATION, Notify::SelChange, [this] { FillMachines(nullptr, ComboText(IDC_LOCATION)); });
    OnCommand(IDC_LIFE, [this] {
        // The report runs again only when EditProductLife returns true, and through OnRun, so the
        // criteria are checked as for the run button.
        if (Window().EditProductLife(this)) {
            OnRun();
        }
    });
}

void CCriteriaProdRotIxDlg::OnStart() {
    FillLocations();
    FillMachines();
    EnableWith(IDC_USE_MACHINE, {IDC_MACHINE});
}

bool CCriteriaProdRotIxDlg::CheckCriteria() {
    if (!CheckChosen(IDC_LOCATION, kNoLocation)) {
        return false;
    }
    if (!CheckChosen(IDC_USE_MACHINE, IDC_MACHINE, kNoMachine)) {
        return false;
    }
    return CheckPeriod();
}

void CCriteriaProdRotIxDlg::CopyCriteria(CriteriaBlock& block) {
    // The location has no check box in this pane and counts in every run.
    block.useLocation = 1;
    block.location = ComboText(IDC_LOCATION);
    block.useMachine = IsDlgButtonChecked(IDC_USE_MACHINE);
    block.machine = ComboText(IDC_MACHINE);
    CopyPeriod(block);
}

bool CCriteriaProdRotIxDlg::ShowCriteria(const CriteriaBlock& block) {
    ShowPeriod(block);
    bool shown = SelectText(IDC_LOCATION, block.location);
    // Comes after the location is selected and before the machine is, since the machine can only
    // be found in the list of its location. If the stored location is not offered, the list
    // follows the one still selected.
    FillMachines(nullptr, ComboText(IDC_LOCATION));
    CheckDlgButton(IDC_USE_MACHINE, block.useMachine == 1 ? 1 : 0);
    EnableWith(IDC_USE_MACHINE, {IDC_MACHINE});
    // A stored machine that is no longer offered hides the criteria only when the machine
    // criterion is on: the results do not depend on it otherwise.
    if (!SelectText(IDC_MACHINE, block.machine) && block.useMachine == 1) {
        shown = false;
    }
    return shown;
}

} // namespace morvello
