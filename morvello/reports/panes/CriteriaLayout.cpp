/*
 * Appends ready-placed control specifications to a template that the caller is building. The
 * functions keep no state and do not return the height they use, so the caller must choose each y
 * with room for the rows above. Labels, check boxes and combo boxes take their columns from the
 * shared widths, so rows added at the same x line up.
 */
#include "morvello/reports/panes/CriteriaLayout.h"

#include "morvello/reports/panes/CCriteriaDlg.h"

namespace morvello::layout {

using platform::ui::ControlKind;
namespace S = platform::ui::ControlStyle;
using D = CCriteriaDlg;

void AddTitle(Controls& c, int titleMsg, int /*width*/) {
    // The run button stands beside the title, where a narrow window still shows it.
    c.push_back({D::IDC_TITLE, ControlKind::Static, QRect(7, 3, 226, 14), "", titleMsg});
    c.push_back({D::IDC_RUN, ControlKind::Button, QRect(240, 3, 65, 14), "", 26, S::None, 220});
}

// Labels are 9 high and pickers 13, so the offset of 2 centres each label on its picker. The row
// reaches from x to x + 194.
void AddPeriod(Controls& c, int x, int y) {
    c.push_back({D::IDC_FROM_LABEL, ControlKind::Static, QRect(x, y + 2, 30, 9), "", 47});
    c.push_back({D::IDC_FROM, ControlKind::DateTime, QRect(x + 32, y, 62, 13), "", -1, S::None, 225});
    c.push_back({D::IDC_TO_LABEL, ControlKind::Static, QRect(x + 104, y + 2, 26, 9), "", 48});
    c.push_back({D::IDC_TO, ControlKind::DateTime, QRect(x + 132, y, 62, 13), "", -1, S::None, 226});
}

// The combo box starts at x + 124 and ends at x + 214, the same columns as in AddLabelCombo, so
// rows of both kinds can be mixed.
void AddCheckCombo(Controls& c, int checkId, int checkMsg, int checkTip, int comboId, int comboTip, int x,
                   int y, bool editable) {
    c.push_back(
        {checkId, ControlKind::Check, QRect(x, y + 1, kCheckWidth, 10), "", checkMsg, S::None, checkTip});
    c.push_back({comboId, editable ? ControlKind::ComboEdit : ControlKind::Combo,
                 QRect(x + kCheckWidth + 4, y, kComboWidth, 100), "", -1, S::None, comboTip});
}

void AddLabelCombo(Controls& c, int labelId, int labelMsg, int comboId, int comboTip, int x, int y) {
    c.push_back({labelId, ControlKind::Static, QRect(x, y + 2, kCheckWidth, 9), "", labelMsg});
    c.push_back({comboId, ControlKind::Combo, QRect(x + kCheckWidth + 4, y, kComboWidth, 100), "", -1,
                 S::None, comboTip});
}

// Both forms use the same id for the combo box, so the chosen location is found in one place; only
// the optional form has the check box IDC_USE_LOCATION.
void AddLocation(Controls& c, bool optional, int x, int y) {
    if (optional) {
        AddCheckCombo(c, D::IDC_USE_LOCATION, 79, 218, D::IDC_LOCATION, 219, x, y);
    } else {
        AddLabelCombo(c, D::IDC_LOCATION_LABEL, 25, D::IDC_LOCATION, 219, x, y);
    }
}

// The check box stands at y, and the two code rows start at y + 15 and y + 31, indented by 12 to
// show that they belong to it. Their combo boxes start at x + 12 + 55 + 2 = x + 69.
void AddCodeRange(Controls& c, int x, int y) {
    c.push_back(
        {D::IDC_USE_USERCODES, ControlKind::Check, QRect(x, y + 1, kCheckWidth, 10), "", 314, S::None, 229});
    c.push_back(
        {D::IDC_FIRST_CODE_LABEL, ControlKind::Static, QRect(x + 12, y + 17, kLabelWidth, 9), "", 315});
    c.push_back({D::IDC_FIRST_CODE, ControlKind::Combo, QRect(x + 12 + kLabelWidth + 2, y + 15, 60, 100), "",
                 -1, S::None, 320});
    c.push_back(
        {D::IDC_LAST_CODE_LABEL, ControlKind::Static, QRect(x + 12, y + 33, kLabelWidth, 9), "", 316});
    c.push_back({D::IDC_LAST_CODE, ControlKind::Combo, QRect(x + 12 + kLabelWidth + 2, y + 31, 60, 100), "",
                 -1, S::None, 321});
}

} // namespace morvello::layout
