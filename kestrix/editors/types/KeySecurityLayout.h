#pragma once
// The upper half that the template editors of user and service keys share: a SECURITY box with
// the two access keys and the two PINs, and a CODES box with the operator code and the user code
// behind a check. The controls of the CODES box start a row that an editor may continue.
#include "kestrix/editors/VarBinding.h"
#include "platform/ui/DialogTemplate.h"

#include <vector>

namespace kestrix::editors::keysecurity {

enum : int {
    IDC_PIN1 = 1020,
    IDC_PIN2 = 1021,
    IDC_ACCESS1 = 1022,
    IDC_ACCESS2 = 1023,
    IDC_OPERATOR = 1025,
    IDC_USER_CODE = 1027,
    IDC_USER_CODE_CHECK = 1029,
    IDC_ACCESS1_LABEL = 1038,
    IDC_ACCESS2_LABEL = 1041,
    IDC_PIN1_LABEL = 1042,
    IDC_PIN2_LABEL = 1043,
    IDC_OPERATOR_LABEL = 1044,
    IDC_USER_CODE_LABEL = 1134,
    IDC_CODES = 1239,
    IDC_SECURITY = 1242,
};

// Dialog units of the layout: dialog width, and the top of the CODES box.
constexpr int Width = 241;
constexpr int CodesTop = 75;

// The title edit, both boxes (the CODES box codesHeight high) and their controls. withLabel: the
// user-code edit has the static 1134 in front of it, hidden.
inline void AddSecurityAndCodes(std::vector<platform::ui::ControlSpec>& controls, int codesHeight,
                                bool withLabel) {
    using K = platform::ui::ControlKind;
    namespace S = platform::ui::ControlStyle;
    const uint32_t secret = S::Number | S::Password;
    const uint32_t number = S::Number | S::Right;
    const std::vector<platform::ui::ControlSpec> upper = {
        {1019, K::Edit, QRect(7, 7, 227, 14), "", -1, S::ReadOnly | S::Center | S::Bold},
        {IDC_SECURITY, K::GroupBox, QRect(7, 25, 227, 46), "SECURITY", 550},
        {IDC_ACCESS1_LABEL, K::Static, QRect(14, 39, 72, 8), "&Access Key 1:", 556},
        {IDC_ACCESS1, K::Edit, QRect(88, 37, 30, 12), "", -1, secret, 268},
        {IDC_ACCESS2_LABEL, K::Static, QRect(122, 39, 72, 8), "Access &Key 2:", 557},
        {IDC_ACCESS2, K::Edit, QRect(196, 37, 30, 12), "", -1, secret, 269},
        {IDC_PIN1_LABEL, K::Static, QRect(14, 55, 72, 8), "&PIN 1:", 554},
        {IDC_PIN1, K::Edit, QRect(88, 53, 30, 12), "", -1, secret, 266},
        {IDC_PIN2_LABEL, K::Static, QRect(122, 55, 72, 8), "PI&N 2:", 555},
        {IDC_PIN2, K::Edit, QRect(196, 53, 30, 12), "", -1, secret, 267},
        {IDC_CODES, K::GroupBox, QRect(7, CodesTop, 227, codesHeight), "CODES", 533},
        {IDC_OPERATOR_LABEL, K::Static, QRect(14, CodesTop + 14, 72, 8), "&Operator Code:", 534},
        {IDC_OPERATOR, K::Edit, QRect(88, CodesTop + 12, 30, 12), "", -1, number, 270},
        {IDC_USER_CODE_CHECK, K::Check, QRect(122, CodesTop + 13, 72, 10), "&User Code", 535, S::None, 273},
        {IDC_USER_CODE, K::Edit, QRect(196, CodesTop + 12, 30, 12), "", -1, number, 272},
    };
    controls.insert(controls.end(), upper.begin(), upper.end());
    if (withLabel)
        controls.push_back(
            {IDC_USER_CODE_LABEL, K::Static, QRect(122, CodesTop + 28, 72, 8), "User Code:", -1, S::Hidden});
}

// The shared bindings, edits first in the order they are validated.
inline std::vector<VarBinding> SecurityBindings(bool withLabel) {
    return {
        {IDC_PIN1, 2, 0, BindKind::Edit, 0, IDC_PIN1_LABEL},
        {IDC_PIN2, 3, 0, BindKind::Edit, 0, IDC_PIN2_LABEL},
        {IDC_ACCESS1, 900, 0, BindKind::Edit, 0, IDC_ACCESS1_LABEL},
        {IDC_ACCESS2, 901, 0, BindKind::Edit, 0, IDC_ACCESS2_LABEL},
        {IDC_OPERATOR, 16, 0, BindKind::Edit, 0, IDC_OPERATOR_LABEL},
        {IDC_USER_CODE, 18, 0, BindKind::Edit, 0, withLabel ? IDC_USER_CODE_LABEL : 0},
        {IDC_USER_CODE_CHECK, 902, 0, BindKind::Check},
    };
}

} // namespace kestrix::editors::keysecurity
