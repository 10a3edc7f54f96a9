#pragma once
// Numbers for PINs and key codes, drawn from the operating system's random source.
#include <cstdint>

namespace kestrix::editors {

// A number from 0 to 32767, uniformly distributed.
int32_t SecureRandom15();

} // namespace kestrix::editors
