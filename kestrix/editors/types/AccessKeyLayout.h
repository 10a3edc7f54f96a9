/*
 * Supplies what the access key editors have in common: controls for the dialog template, bindings
 * that tie those controls to numbered variables, and the stamping of random numbers into a list.
 * An editor's Template() passes its control vector to AddValidationAndCodes and AddFlags. Its
 * OnInitDialog joins LeadingEdits, bindings of its own if it has them, and TrailingBindings into
 * one table, and its StoreControls calls StampRandom once the edits are stored. Layout and
 * bindings meet only through the control ids, so a control that is added or removed must be
 * changed in both.
 */
#pragma once
// What the two template editors of access keys share: the user identifiers, the user PIN and the
// validity in the KEY VALIDATION box, the codes, and the eleven enabling flags.
#include "kestrix/editors/VarBinding.h"
#include "kestrix/editors/types/SecureRandom.h"
#include "kestrix/model/CVarList.h"
#include "platform/ui/DialogTemplate.h"

#include <initializer_list>
#include <vector>

namespace kestrix::editors::accesskey {

// A plain enum based on int, so an editor can use these ids unqualified beside those of its own
// class. The class must not reuse a number from here, because one dialog holds both sets.
enum : int {
    IDC_USER_PIN = 1024,
    IDC_OPERATOR = 1025,
    IDC_USER_CODE = 1027,
    IDC_USER_CODE_CHECK = 1029,
    IDC_VALID_FIRST = 1032,
    IDC_VALID_SECOND = 1033,
    IDC_OPERATOR_LABEL = 1044,
    IDC_USER_PIN_LABEL = 1045,
    IDC_VALID_LABEL = 1050,
    IDC_MASTER = 1191,
    IDC_CREATE_ACCESS = 1192,
    IDC_WORK_STATIONS = 1193,
    IDC_OPEN_CONFIG = 1194,
    IDC_MODIFY_CONFIG = 1195,
    IDC_CREATE_USER = 1196,
    IDC_SYSTEM_PROGRAMMING = 1197,
    IDC_RESET_AUDIT = 1198,
    IDC_SEND_CONFIG = 1199,
    IDC_NO_PIN_VALIDATION = 1200,
    IDC_MODIFY_SYSTEM_PIN = 1201,
    IDC_USER_ID1 = 1203,
    IDC_USER_ID2 = 1204,
    IDC_USER_ID1_LABEL = 1205,
    IDC_USER_ID2_LABEL = 1206,
    IDC_VALIDATION = 1238,
    IDC_CODES = 1239,
    IDC_FLAGS = 1240,
};

// The full-width boxes start at x 7 and are 287 wide, so 7 + 287 + 7 gives 301 with equal margins.
constexpr int Width = 301;

// The title, KEY VALIDATION and CODES boxes from the top (they end at y 121).
inline void AddValidationAndCodes(std::vector<platform::ui::ControlSpec>& controls) {
    using K = platform::ui::ControlKind;
    namespace S = platform::ui::ControlStyle;
    const uint32_t number = S::Number | S::Right;
    // Positions are absolute: the validation box runs from y 25 to 87 and the codes box from 91 to
    // 121. A further row means moving what lies below it, including the y that the editors pass to
    // AddFlags.
    const std::vector<platform::ui::ControlSpec> items = {
        {1019, K::Edit, QRect(7, 7, 287, 14), "", -1, S::ReadOnly | S::Center | S::Bold},
        {IDC_VALIDATION, K::GroupBox, QRect(7, 25, 287, 62), "KEY VALIDATION", 528},
        {IDC_USER_ID1_LABEL, K::Static, QRect(14, 39, 52, 8), "User ID 1:", 529},
        {IDC_USER_ID1, K::Edit, QRect(68, 37, 84, 12), "", -1, S::None, 356},
        {IDC_USER_ID2_LABEL, K::Static, QRect(158, 39, 52, 8), "User ID 2:", 530},
        {IDC_USER_ID2, K::Edit, QRect(212, 37, 74, 12), "", -1, S::None, 356},
        {IDC_USER_PIN_LABEL, K::Static, QRect(14, 55, 60, 8), "User PIN:", 531},
        {IDC_USER_PIN, K::Edit, QRect(76, 53, 40, 12), "", -1, S::Number | S::Password, 357},
        {IDC_VALID_LABEL, K::Static, QRect(14, 71, 60, 8), "Valid until:", 532},
        {IDC_VALID_FIRST, K::Edit, QRect(76, 69, 30, 12), "", -1, S::Number, 358},
        {IDC_VALID_SECOND, K::Edit, QRect(108, 69, 30, 12), "", -1, S::Number, 359},
        {IDC_CODES, K::GroupBox, QRect(7, 91, 287, 30), "CODES", 533},
        {IDC_OPERATOR_LABEL, K::Static, QRect(14, 105, 70, 8), "&Operator Code:", 534},
        {IDC_OPERATOR, K::Edit, QRect(86, 103, 40, 12), "", -1, number, 270},
        {IDC_USER_CODE_CHECK, K::Check, QRect(158, 104, 72, 10), "&User Code", 535, S::None, 273},
        {IDC_USER_CODE, K::Edit, QRect(232, 103, 54, 12), "", -1, number, 272},
    };
    controls.insert(controls.end(), items.begin(), items.end());
}

// The enabling flags in a box at y (112 high); groupId IDC_FLAGS or IDC_STATIC.
inline void AddFlags(std::vector<platform::ui::ControlSpec>& controls, int y, int groupId) {
    using K = platform::ui::ControlKind;
    namespace S = platform::ui::ControlStyle;
    // Rows are offsets from y. With y 125 the first row is at 138, the last at 222 and the box
    // ends at 237; with y 256 these become 269, 353 and 368. The caller's button row has to start
    // below that end.
    const std::vector<platform::ui::ControlSpec> items = {
        {groupId, K::GroupBox, QRect(7, y, 287, 112), "ENABLING FLAGS", 536},
        {IDC_MASTER, K::Check, QRect(14, y + 13, 136, 10), "Master Key", 537, S::None, 360},
        {IDC_CREATE_ACCESS, K::Check, QRect(14, y + 27, 136, 10), "Create Access Key", 538, S::None, 361},
        {IDC_CREATE_USER, K::Check, QRect(14, y + 41, 136, 10), "Create new User Keys", 539, S::None, 362},
        {IDC_WORK_STATIONS, K::Check, QRect(14, y + 55, 136, 10), "Work stations", 540, S::None, 363},
        {IDC_OPEN_CONFIG, K::Check, QRect(14, y + 69, 136, 10), "Open configurations", 541, S::None, 364},
        {IDC_MODIFY_CONFIG, K::Check, QRect(14, y + 83, 136, 10), "Modify Configurations", 542, S::None, 365},
        {IDC_SEND_CONFIG, K::Check, QRect(152, y + 13, 136, 10), "Send Configurations", 543, S::None, 366},
        {IDC_SYSTEM_PROGRAMMING, K::Check, QRect(152, y + 27, 136, 10), "System programming", 544, S::None,
         367},
        {IDC_MODIFY_SYSTEM_PIN, K::Check, QRect(152, y + 41, 136, 10), "Modify System PIN/Pw", 545, S::None,
         368},
        {IDC_RESET_AUDIT, K::Check, QRect(152, y + 55, 136, 10), "Reset audit", 546, S::None, 369},
        {IDC_NO_PIN_VALIDATION, K::Check, QRect(14, y + 97, 272, 10), "No UserPIN validation", 547, S::None,
         370},
    };
    controls.insert(controls.end(), items.begin(), items.end());
}

// Bindings of the edits in the order they are validated (between the first three and the rest an
// editor puts its own), then the flags.
inline std::vector<VarBinding> LeadingEdits() {
    // The user code names no label because the User Code check box in front of it serves as its
    // caption.
    return {
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_USER_CODE, 18, 0, BindKind::Edit},
        {IDC_USER_PIN, 802, 0, BindKind::Edit, 0, IDC_USER_PIN_LABEL},
    };
}
inline std::vector<VarBinding> TrailingBindings() {
    // The second validity edit names no label, since the first already binds the one they share.
    // Variable 902 holds the tick of the User Code box, while the code itself is variable 18 in
    // LeadingEdits. Each call builds a new vector, so a caller must keep the result in a local
    // before taking begin and end from it.
    return {
        {IDC_VALID_FIRST, 813, 0, BindKind::Edit, 0, IDC_VALID_LABEL},
        {IDC_VALID_SECOND, 814, 0, BindKind::Edit},
        {IDC_USER_ID1, 827, 0, BindKind::Edit, 0, IDC_USER_ID1_LABEL},
        {IDC_USER_ID2, 829, 0, BindKind::Edit, 0, IDC_USER_ID2_LABEL},
        {IDC_USER_CODE_CHECK, 902, 0, BindKind::Check},
        {IDC_MASTER, 815, 0, BindKind::Check},
        {IDC_CREATE_ACCESS, 816, 0, BindKind::Check},
        {IDC_WORK_STATIONS, 817, 0, BindKind::Check},
        {IDC_OPEN_CONFIG, 818, 0, BindKind::Check},
        {IDC_MODIFY_CONFIG, 819, 0, BindKind::Check},
        {IDC_CREATE_USER, 820, 0, BindKind::Check},
        {IDC_SYSTEM_PROGRAMMING, 821, 0, BindKind::Check},
        {IDC_RESET_AUDIT, 822, 0, BindKind::Check},
        {IDC_SEND_CONFIG, 823, 0, BindKind::Check},
        {IDC_MODIFY_SYSTEM_PIN, 824, 0, BindKind::Check},
        {IDC_NO_PIN_VALIDATION, 825, 0, BindKind::Check},
    };
}

// Draws one fresh number and gives it to each of the variables (within its own range); variables
// the list lacks are skipped.
inline void StampRandom(CMemVarList& list, std::initializer_list<uint16_t> ids) {
    // Drawn once, outside the loop, so variables named in one call receive the same number: for
    // {2, 831} a draw of 1234 is passed to both. Separate calls make separate draws, so variables
    // that have to agree belong in one call.
    const int32_t number = SecureRandom15();
    for (uint16_t id : ids)
        if (CMemVar* var = FindMemVarById(list, id))
            var->SetValue(number, 0);
}

} // namespace kestrix::editors::accesskey
