#pragma once
// The maker-key code of the installation: a 24-bit value and two 16-bit values, held in the
// marker variables 1, 2 and 3 of the maker's own key and presented as its access code.
#include <cstdint>

namespace kestrix {

struct MakerKeyCode {
    uint32_t code1 = 0; // variable 1, 24 bits
    uint16_t code2 = 0; // variable 2
    uint16_t code3 = 0; // variable 3

    bool operator==(const MakerKeyCode&) const = default;
};

} // namespace kestrix
