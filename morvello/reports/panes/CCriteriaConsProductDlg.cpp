/*
 * Runs the criteria pane with a required location, an optional machine and product, a period and
 * an hourly or weekly choice. The location has no check box here: CheckCriteria demands it, and
 * CopyCriteria stores it as always in use. The machine list follows the location, and ShowCriteria
 * restores the controls in that order.
 */
#include "morvello/reports/panes/CCriteriaConsProductDlg.h"

#include <QComboBox>
#include <cstdlib>

#include "morvello/reports/panes/CriteriaLayout.h"

namespace morvello {

using namespace platform::ui;

namespace {

// Fills the box with 00 to 99, each at the index equal to its number, so that ShowCriteria can use
// a product's number as its index.
void FillProducts(QComboBox* combo) {
    combo->clear();
    for (int p = 0; p < 100; ++p) {
        combo->addItem(QString::asprintf("%02d", p));
    }
    combo->setCurrentIndex(0);
}

} // namespace

DialogTemplate CCriteriaConsProductDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 106);
    layout::AddTitle(t.controls, 23, t.dlu.width());
    t.controls.push_back({IDC_FILTERS, ControlKind::GroupBox, QRect(4, 20, 226, 68), "", 165});
    layout::AddLocation(t.controls, false, 10, 32);
    layout::AddCheckCombo(t.controls, IDC_USE_MACHINE, 166, 221, IDC_MACHINE, 222, 10, 50);
    layout::AddCheckCombo(t.controls, IDC_USE_PRODUCT, 92, 223, IDC_PRODUCT, 224, 10, 68);
    layout::AddPeriod(t.controls, 240, 24);
    t.controls.push_back({IDC_PERIOD_GROUP, ControlKind::GroupBox, QRect(240, 44, 194, 44), "", 95});
    t.controls.push_back(
        {IDC_HOURLY, ControlKind::Radio, QRect(248, 57, 178, 10), "", 93, ControlStyle::Group, 227});
    t.controls.push_back(
        {IDC_WEEKLY, ControlKind::Radio, QRect(248, 72, 178, 10), "", 94, ControlStyle::None, 228});
    return t;
}

CCriteriaConsProductDlg::CCriteriaConsProductDlg(ReportWindow& window, QWidget* parent)
    : CCriteriaDlg(Template(), window, parent) {
    BindCheck(IDC_USE_MACHINE, {IDC_MACHINE});
    BindCheck(IDC_USE_PRODUCT, {IDC_PRODUCT});
    // Each change of location offers another set of machines, with no check box to ask first.
    OnNotify(IDC_LOCATION, Notify::SelChange, [this] { FillMachines(nullptr, ComboText(IDC_LOCATION)); });
}

void CCriteriaConsProductDlg::OnStart() {
    FillLocations();
    FillMachines();
    FillProducts(Combo(IDC_PRODUCT));
    EnableWith(IDC_USE_MACHINE, {IDC_MACHINE});
    EnableWith(IDC_USE_PRODUCT, {IDC_PRODUCT});
    // Hourly is the default, so one of the two buttons is set before CopyCriteria reads them.
    CheckRadioButton(IDC_HOURLY, IDC_WEEKLY, IDC_HOURLY);
}

bool CCriteriaConsProductDlg::CheckCriteria() {
    // This form takes no check box: the location must be chosen whatever else is set.
    if (!CheckChosen(IDC_LOCATION, kNoLocation)) {
        return false;
    }
    if (!CheckChosen(IDC_USE_MACHINE, IDC_MACHINE, kNoMachine)) {
        return false;
    }
    if (!CheckChosen(IDC_USE_PRODUCT, IDC_PRODUCT, kNoProduct)) {
        return false;
    }
    return CheckPeriod();
}

void CCriteriaConsProductDlg::CopyCriteria(CriteriaBlock& block) {
    // Constant, as the pane offers no way to switch the location off.
    block.useLocation = 1;
    block.location = ComboText(IDC_LOCATION);
    block.useMachine = IsDlgButtonChecked(IDC_USE_MACHINE);
    block.machine = ComboText(IDC_MACHINE);
    block.useProduct = IsDlgButtonChecked(IDC_USE_PRODUCT);
    block.product = ComboText(IDC_PRODUCT);
    CopyPeriod(block);
    // 1 means weekly and 0 hourly; ShowCriteria likewise treats every value but 1 as hourly.
    block.period = IsDlgButtonChecked(IDC_WEEKLY) == 1 ? 1 : 0;
}

bool CCriteriaConsProductDlg::ShowCriteria(const CriteriaBlock& block) {
    CheckDlgButton(IDC_USE_PRODUCT, block.useProduct == 1 ? 1 : 0);
    EnableWith(IDC_USE_PRODUCT, {IDC_PRODUCT});
    // "12" selects index 12, while a number of 100 or more, or a negative one, leaves the
    // selection unchanged.
    const int product = std::atoi(block.product.c_str());
    if (product >= 0 && product < Combo(IDC_PRODUCT)->count()) {
        Combo(IDC_PRODUCT)->setCurrentIndex(product);
    }
    ShowPeriod(block);
    CheckRadioButton(IDC_HOURLY, IDC_WEEKLY, block.period == 1 ? IDC_WEEKLY : IDC_HOURLY);
    // The location is always in use, so one that is no longer offered makes the result false
    // without asking for a flag.
    bool shown = SelectText(IDC_LOCATION, block.location);
    // Filled from what the box now shows, so it must follow the selection above and precede that
    // of the machine.
    FillMachines(nullptr, ComboText(IDC_LOCATION));
    CheckDlgButton(IDC_USE_MACHINE, block.useMachine == 1 ? 1 : 0);
    EnableWith(IDC_USE_MACHINE, {IDC_MACHINE});
    // As in the other panes, a machine no longer offered matters only with its criterion on.
    if (!SelectText(IDC_MACHINE, block.machine) && block.useMachine == 1) {
        shown = false;
    }
    return shown;
}

} // namespace morvello
