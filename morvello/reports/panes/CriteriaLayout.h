#pragma once
// Rows of controls that several criteria panes share, placed in dialog units. Each adds the
// controls to a template at the given place with their texts and tool tips.
#include <vector>

#include "platform/ui/DialogTemplate.h"

namespace morvello::layout {

using Controls = std::vector<platform::ui::ControlSpec>;

// Widths in dialog units.
constexpr int kCheckWidth = 120;
constexpr int kComboWidth = 90;
constexpr int kLabelWidth = 55;

// The title at the top left and the run button beside it.
void AddTitle(Controls& c, int titleMsg, int width);
// "From" and "To" pickers in one row.
void AddPeriod(Controls& c, int x, int y);
// A check box with its combo box after it.
void AddCheckCombo(Controls& c, int checkId, int checkMsg, int checkTip, int comboId, int comboTip, int x,
                   int y, bool editable = false);
// A label with its combo box after it.
void AddLabelCombo(Controls& c, int labelId, int labelMsg, int comboId, int comboTip, int x, int y);
// The location: a check box or, where the criterion is always on, a label.
void AddLocation(Controls& c, bool optional, int x, int y);
// The check box of a user-code range and the two code combo boxes below it.
void AddCodeRange(Controls& c, int x, int y);

} // namespace morvello::layout
