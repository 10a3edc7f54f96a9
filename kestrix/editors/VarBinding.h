#pragma once
// One row of an editor's binding table: which template control shows which element of which
// variable, and how.
#include <cstdint>

namespace kestrix::editors {

enum class BindKind : uint8_t {
    Edit,       // number with `decimals` implied decimals, or a text
    Amount,     // number with the editor's amount decimals
    Check,      // check box, 0 / 1 / 2
    ComboIndex, // drop-down list: value = index + offset
    ComboData,  // drop-down list: value = item data of the selection
    ComboText,  // drop-down list: the element takes the combo's text
    Radio,      // run of `count` radio buttons from controlId on: value = position + offset
};

struct VarBinding {
    int controlId = 0;
    uint16_t varId = 0;
    uint8_t element = 0;
    BindKind kind = BindKind::Edit;
    int decimals = 0; // Edit only
    int labelId = 0;  // the static in front of the control, 0 for none
    int offset = 0;   // combos and radio runs: the value of the first item or button
    int count = 0;    // radio runs: number of buttons (consecutive ids)
};

} // namespace kestrix::editors
