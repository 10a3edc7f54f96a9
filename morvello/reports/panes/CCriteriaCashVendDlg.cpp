/*
 * Runs the criteria pane with an optional location, an optional machine and a period. The
 * constructor keeps the machine list in step with the location box and its check box. CopyCriteria
 * writes the controls to a CriteriaBlock and ShowCriteria restores them from one, both after
 * OnStart has filled the lists.
 */
#include "morvello/reports/panes/CCriteriaCashVendDlg.h"

#include "morvello/reports/panes/CriteriaLayout.h"

namespace morvello {

using namespace platform::ui;

DialogTemplate CCriteriaCashVendDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 74);
    layout::AddTitle(t.controls, 311, t.dlu.width());
    layout::AddLocation(t.controls, true, 7, 22);
    layout::AddCheckCombo(t.controls, IDC_USE_MACHINE, 166, 221, IDC_MACHINE, 222, 7, 38);
    layout::AddPeriod(t.controls, 240, 22);
    return t;
}

CCriteriaCashVendDlg::CCriteriaCashVendDlg(ReportWindow& window, QWidget* parent)
    : CCriteriaDlg(Template(), window, parent) {
    // Switching the criterion changes which machines are offered: those of the chosen location
    // when it is on, else the list for an empty location.
    OnCommand(IDC_USE_LOCATION, [this] {
        EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
        FillMachines(nullptr,
                     IsDlgButtonChecked(IDC_USE_LOCATION) == 1 ? ComboText(IDC_LOCATION) : std::string());
    });
    BindCheck(IDC_USE_MACHINE, {IDC_MACHINE});
    OnNotify(IDC_LOCATION, Notify::SelChange, [this] { FillMachines(nullptr, ComboText(IDC_LOCATION)); });
}

void CCriteriaCashVendDlg::OnStart() {
    FillLocations();
    FillMachines();
    // Brings each box in line with its check box from the start, before any click.
    EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
    EnableWith(IDC_USE_MACHINE, {IDC_MACHINE});
}

// The first failing check ends the method, so the period is looked at only when location and
// machine passed.
bool CCriteriaCashVendDlg::CheckCriteria() {
    if (!CheckChosen(IDC_USE_LOCATION, IDC_LOCATION, kNoLocation)) {
        return false;
    }
    if (!CheckChosen(IDC_USE_MACHINE, IDC_MACHINE, kNoMachine)) {
        return false;
    }
    return CheckPeriod();
}

void CCriteriaCashVendDlg::CopyCriteria(CriteriaBlock& block) {
    // The flags go along with the texts, so an entry can be stored while its criterion is off.
    block.useLocation = IsDlgButtonChecked(IDC_USE_LOCATION);
    block.location = ComboText(IDC_LOCATION);
    block.useMachine = IsDlgButtonChecked(IDC_USE_MACHINE);
    block.machine = ComboText(IDC_MACHINE);
    CopyPeriod(block);
}

bool CCriteriaCashVendDlg::ShowCriteria(const CriteriaBlock& block) {
    ShowPeriod(block);
    CheckDlgButton(IDC_USE_LOCATION, block.useLocation == 1 ? 1 : 0);
    EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
    // A stored entry that is no longer offered hides the criteria only when its criterion is
    // on: the results of a run do not depend on an entry whose criterion was off (a database
    // without locations offers none, and the location stored is empty).
    bool shown = SelectText(IDC_LOCATION, block.location) || block.useLocation != 1;
    // The list is filled from the block before the machine is looked up; otherwise a machine of
    // the stored location could be missing from it and be reported as no longer offered.
    FillMachines(nullptr, block.useLocation == 1 ? block.location : std::string());
    CheckDlgButton(IDC_USE_MACHINE, block.useMachine == 1 ? 1 : 0);
    EnableWith(IDC_USE_MACHINE, {IDC_MACHINE});
    if (!SelectText(IDC_MACHINE, block.machine) && block.useMachine == 1) {
        shown = false;
    }
    return shown;
}

// Saves both choices as texts, then restores the location first because the machine list is built
// from it.
void CCriteriaCashVendDlg::RefillLists() {
    const std::string location = ComboText(IDC_LOCATION);
    const std::string machine = ComboText(IDC_MACHINE);
    FillLocations();
    SelectText(IDC_LOCATION, location);
    FillMachines(nullptr,
                 IsDlgButtonChecked(IDC_USE_LOCATION) == 1 ? ComboText(IDC_LOCATION) : std::string());
    SelectText(IDC_MACHINE, machine);
}

} // namespace morvello
