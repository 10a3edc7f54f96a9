#pragma once
// What the contents views of keys just read share: OK and Save As are there but hidden and
// disabled, Cancel is the default button and closes; the location code of a user key moves to
// variable 24 while the key carries caution money.
#include "kestrix/model/CVarList.h"
#include "platform/ui/DialogTemplate.h"

#include <vector>

namespace kestrix::editors::contents {

// The three buttons on the row at y, right-aligned to the dialog's width. Cancel is the default
// button unless okDefault makes it the hidden OK (Enter then does nothing).
inline void AddButtons(std::vector<platform::ui::ControlSpec>& controls, int width, int y,
                       bool okDefault = false) {
    using K = platform::ui::ControlKind;
    namespace S = platform::ui::ControlStyle;
    const uint32_t unseen = S::Hidden | S::Disabled;
    controls.push_back({1136, K::Button, QRect(7, y, 64, 14), "Save As...", 473, unseen});
    controls.push_back({platform::ui::IDOK, K::Button, QRect(width - 125, y, 56, 14), "Ok", 452,
                        unseen | (okDefault ? S::Default : S::None)});
    controls.push_back({platform::ui::IDCANCEL, K::Button, QRect(width - 63, y, 56, 14), "Cancel", 453,
                        okDefault ? S::None : S::Default});
}

enum : int {
    IDC_OPERATOR = 1025,
    IDC_USER_CODE = 1027,
    IDC_OPERATOR_LABEL = 1044,
    IDC_USER_CODE_LABEL = 1134
};

// The title edit and a CODES box with the operator code and, under it (stacked) or beside it,
// the user code with its label 1134.
inline void AddTitleAndCodes(std::vector<platform::ui::ControlSpec>& controls, int dialogWidth, QRect box,
                             bool stacked) {
    using K = platform::ui::ControlKind;
    namespace S = platform::ui::ControlStyle;
    const uint32_t number = S::Number | S::Right;
    const int x = box.x() + 7;
    const int y = box.y() + 14;
    const int userX = stacked ? x : x + 114;
    const int userY = stacked ? y + 16 : y;
    const int editWidth = stacked ? box.width() - 86 : 38;
    controls.push_back(
        {1019, K::Edit, QRect(7, 7, dialogWidth - 14, 14), "", -1, S::ReadOnly | S::Center | S::Bold});
    controls.push_back({1239, K::GroupBox, box, "CODES", 533});
    controls.push_back({IDC_OPERATOR_LABEL, K::Static, QRect(x, y + 2, 70, 8), "Operator Code:", 534});
    controls.push_back({IDC_OPERATOR, K::Edit, QRect(x + 72, y, editWidth, 12), "", -1, number, 270});
    controls.push_back({IDC_USER_CODE_LABEL, K::Static, QRect(userX, userY + 2, 70, 8), "User Code:", 535});
    controls.push_back(
        {IDC_USER_CODE, K::Edit, QRect(userX + 72, userY, editWidth, 12), "", -1, number, 272});
}

// The marker in the location code of a key with caution money: its location is in variable 24.
constexpr int32_t CautionLocationMarker = 65512;

struct LocationChoice {
    uint16_t varId; // the variable the location edit shows
    bool caution;   // the caution-money box starts checked
};

// The location variable to show and whether the key carries caution money: the marker in 17, or
// a location equal to 24 with a caution total. A key without variable 17 carries none.
inline LocationChoice ChooseLocation(const CMemVarList& list) {
    const CMemVar* location = FindMemVarById(list, 17);
    if (!location)
        return {17, false};
    const int32_t code = location->GetValue(0);
    if (code == CautionLocationMarker)
        return {24, true};
    const CMemVar* moved = FindMemVarById(list, 24);
    const CMemVar* total = FindMemVarById(list, 22);
    return {17, moved && total && code == moved->GetValue(0) && total->GetValue(0) != 0};
}

} // namespace kestrix::editors::contents
