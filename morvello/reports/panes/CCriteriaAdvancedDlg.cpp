/*
 * Runs the criteria pane with five optional criteria and a period. Template lays out the controls,
 * the constructor ties each check box to the controls it enables, and OnStart fills the lists.
 * CheckCriteria validates the entries, CopyCriteria writes them to a CriteriaBlock and
 * ShowCriteria puts a block back into the controls. The machine list depends on the location, so
 * wherever both are set the location comes first.
 */
#include "morvello/reports/panes/CCriteriaAdvancedDlg.h"

#include <QComboBox>
#include <array>
#include <cstdlib>

#include "morvello/reports/panes/CriteriaLayout.h"

namespace morvello {

using namespace platform::ui;

namespace {

// The operation types offered, with the messages that name them.
constexpr std::array<std::pair<int, int>, 12> kOperationTypes = {{
    {1, 37},
    {2, 38},
    {3, 39},
    {4, 40},
    {5, 41},
    {6, 42},
    {7, 43},
    {8, 44},
    {9, 45},
    {11, 357},
    {12, 358},
    {13, 359},
}};

// The labels and boxes of the code range, enabled and disabled together.
constexpr std::initializer_list<int> kCodeControls = {
    CCriteriaDlg::IDC_FIRST_CODE_LABEL, CCriteriaDlg::IDC_LAST_CODE_LABEL, CCriteriaDlg::IDC_FIRST_CODE,
    CCriteriaDlg::IDC_LAST_CODE};

} // namespace

DialogTemplate CCriteriaAdvancedDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.dlu = QSize(470, 122);
    layout::AddTitle(t.controls, 313, t.dlu.width());
    layout::AddLocation(t.controls, true, 7, 22);
    layout::AddCheckCombo(t.controls, IDC_USE_MACHINE, 166, 221, IDC_MACHINE, 222, 7, 38);
    layout::AddCheckCombo(t.controls, IDC_USE_PRODUCT, 92, 223, IDC_PRODUCT, 224, 7, 54);
    layout::AddCheckCombo(t.controls, IDC_USE_OPERTYPE, 317, 318, IDC_OPERTYPE, 319, 7, 70);
    t.controls.push_back({IDC_PERIOD_GROUP, ControlKind::GroupBox, QRect(236, 18, 206, 32), "", 329});
    layout::AddPeriod(t.controls, 242, 31);
    layout::AddCodeRange(t.controls, 240, 56);
    return t;
}

CCriteriaAdvancedDlg::CCriteriaAdvancedDlg(ReportWindow& window, QWidget* parent)
    : CCriteriaDlg(Template(), window, parent) {
    OnCommand(IDC_USE_LOCATION, [this] {
        EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
        // Refilling the list would lose the chosen machine, so its text is kept and selected again
        // if the new list still has it.
        const std::string machine = ComboText(IDC_MACHINE);
        FillMachines(nullptr,
                     IsDlgButtonChecked(IDC_USE_LOCATION) == 1 ? ComboText(IDC_LOCATION) : std::string());
        SelectText(IDC_MACHINE, machine);
    });
    OnNotify(IDC_LOCATION, Notify::SelChange, [this] { FillMachines(nullptr, ComboText(IDC_LOCATION)); });
    BindCheck(IDC_USE_MACHINE, {IDC_MACHINE});
    BindCheck(IDC_USE_PRODUCT, {IDC_PRODUCT});
    BindCheck(IDC_USE_OPERTYPE, {IDC_OPERTYPE});
    BindCheck(IDC_USE_USERCODES, kCodeControls);
}

// Rebuilds the type list with the current messages. The entries keep their order, so the old index
// still means the same type.
void CCriteriaAdvancedDlg::SetTexts() {
    CCriteriaDlg::SetTexts();
    QComboBox* types = Combo(IDC_OPERTYPE);
    const int selected = types->currentIndex();
    types->clear();
    for (const auto& [code, message] : kOperationTypes) {
        // The code travels as item data, from which CopyCriteria reads it; the index would not do,
        // as 10 is left out and 11 stands at index 9.
        types->addItem(Msg(message), code);
    }
    // Qt selects the first item added to an empty combo box, so a former -1 must be put back to
    // leave no type chosen.
    types->setCurrentIndex(selected);
}

void CCriteriaAdvancedDlg::OnStart() {
    FillLocations();
    FillMachines();
    FillUserCodes(Combo(IDC_FIRST_CODE));
    FillUserCodes(Combo(IDC_LAST_CODE));
    QComboBox* products = Combo(IDC_PRODUCT);
    products->clear();
    // The entries 00 to 99 stand at the index equal to their number, which ShowCriteria relies on.
    for (int p = 0; p < 100; ++p) {
        products->addItem(QString::asprintf("%02d", p));
    }
    products->setCurrentIndex(0);
    for (int id : {IDC_LOCATION, IDC_MACHINE, IDC_PRODUCT, IDC_OPERTYPE}) {
        EnableItem(id, false);
    }
    for (int id : kCodeControls) {
        EnableItem(id, false);
    }
}

// Stops at the first criterion that fails, so the later ones are not checked; the period comes
// last.
bool CCriteriaAdvancedDlg::CheckCriteria() {
    if (!CheckChosen(IDC_USE_LOCATION, IDC_LOCATION, kNoLocation)) {
        return false;
    }
    if (!CheckChosen(IDC_USE_MACHINE, IDC_MACHINE, kNoMachine)) {
        return false;
    }
    if (!CheckChosen(IDC_USE_PRODUCT, IDC_PRODUCT, kNoProduct)) {
        return false;
    }
    // The type list can be without a selection, which an index of -1 shows.
    if (IsDlgButtonChecked(IDC_USE_OPERTYPE) == 1 && Combo(IDC_OPERTYPE)->currentIndex() < 0) {
        ShowMessage(kNoOperationType);
        return false;
    }
    // The range is checked only while its criterion is on; an unused range does not stop a run.
    if (IsDlgButtonChecked(IDC_USE_USERCODES) == 1 && !CheckCodeRange()) {
        return false;
    }
    return CheckPeriod();
}

void CCriteriaAdvancedDlg::CopyCriteria(CriteriaBlock& block) {
    // The entries are copied even when their check box is off; the use flags tell whether they
    // count.
    block.useLocation = IsDlgButtonChecked(IDC_USE_LOCATION);
    block.location = ComboText(IDC_LOCATION);
    block.useMachine = IsDlgButtonChecked(IDC_USE_MACHINE);
    block.machine = ComboText(IDC_MACHINE);
    block.useProduct = IsDlgButtonChecked(IDC_USE_PRODUCT);
    block.product = ComboText(IDC_PRODUCT);
    block.useOperType = IsDlgButtonChecked(IDC_USE_OPERTYPE);
    const QComboBox* types = Combo(IDC_OPERTYPE);
    // -1 stands for no type chosen. ShowCriteria finds no item with that code and so clears the
    // selection again.
    block.operType = types->currentIndex() >= 0 ? types->currentData().toInt() : -1;
    block.useUserCode = IsDlgButtonChecked(IDC_USE_USERCODES);
    block.userCode = ComboText(IDC_FIRST_CODE);
    block.lastUserCode = ComboText(IDC_LAST_CODE);
    CopyPeriod(block);
}

// Puts a stored block into the controls. The result is false when a location, machine or user code
// whose criterion is on is no longer offered, but the remaining controls are still set.
bool CCriteriaAdvancedDlg::ShowCriteria(const CriteriaBlock& block) {
    ShowPeriod(block);
    bool shown = true;
    CheckDlgButton(IDC_USE_LOCATION, block.useLocation == 1 ? 1 : 0);
    EnableWith(IDC_USE_LOCATION, {IDC_LOCATION});
    if (!SelectText(IDC_LOCATION, block.location) && block.useLocation == 1) {
        shown = false;
    }
    // Must come before the machine is selected, since the list still holds the machines of the
    // earlier location.
    FillMachines(nullptr, block.useLocation == 1 ? block.location : std::string());
    CheckDlgButton(IDC_USE_MACHINE, block.useMachine == 1 ? 1 : 0);
    EnableWith(IDC_USE_MACHINE, {IDC_MACHINE});
    if (!SelectText(IDC_MACHINE, block.machine) && block.useMachine == 1) {
        shown = false;
    }
    CheckDlgButton(IDC_USE_USERCODES, block.useUserCode == 1 ? 1 : 0);
    EnableWith(IDC_USE_USERCODES, kCodeControls);
    if (!SelectText(IDC_FIRST_CODE, block.userCode) && block.useUserCode == 1) {
        shown = false;
    }
    if (!SelectText(IDC_LAST_CODE, block.lastUserCode) && block.useUserCode == 1) {
        shown = false;
    }
    CheckDlgButton(IDC_USE_PRODUCT, block.useProduct == 1 ? 1 : 0);
    EnableWith(IDC_USE_PRODUCT, {IDC_PRODUCT});
    // The text "07" gives 7 and so the entry at index 7. A number outside the list leaves the
    // selection as it was, and text that is no number gives 0.
    const int product = std::atoi(block.product.c_str());
    if (product >= 0 && product < Combo(IDC_PRODUCT)->count()) {
        Combo(IDC_PRODUCT)->setCurrentIndex(product);
    }
    CheckDlgButton(IDC_USE_OPERTYPE, block.useOperType == 1 ? 1 : 0);
    EnableWith(IDC_USE_OPERTYPE, {IDC_OPERTYPE});
    QComboBox* types = Combo(IDC_OPERTYPE);
    types->setCurrentIndex(types->findData(block.operType));
    return shown;
}

// Reads the lists again without losing the choices. They are kept as texts because an index may
// point to another entry after a refill.
void CCriteriaAdvancedDlg::RefillLists() {
    const std::string location = ComboText(IDC_LOCATION);
    const std::string machine = ComboText(IDC_MACHINE);
    const std::string first = ComboText(IDC_FIRST_CODE);
    const std::string last = ComboText(IDC_LAST_CODE);
    FillLocations();
    SelectText(IDC_LOCATION, location);
    // Reads the location back from its box, so the location must have been selected again by now.
    FillMachines(nullptr,
                 IsDlgButtonChecked(IDC_USE_LOCATION) == 1 ? ComboText(IDC_LOCATION) : std::string());
    SelectText(IDC_MACHINE, machine);
    FillUserCodes(Combo(IDC_FIRST_CODE));
    FillUserCodes(Combo(IDC_LAST_CODE));
    SelectText(IDC_FIRST_CODE, first);
    SelectText(IDC_LAST_CODE, last);
}

} // namespace morvello
