#pragma once
// A window rectangle (left, top, right, bottom) in the coordinates of its parent, as the
// programs' settings files keep it.
#include <cstdint>

namespace platform {

struct WindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const WindowRect&) const = default;
};

} // namespace platform
