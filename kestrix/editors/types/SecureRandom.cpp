#include "kestrix/editors/types/SecureRandom.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace kestrix::editors {

int32_t SecureRandom15() {
    uint16_t bits = 0;
    ssize_t got = 0;
    do {
        got = getrandom(&bits, sizeof bits, 0);
    } while (got < 0 && errno == EINTR);
    // Two bytes never come short from getrandom; without a random source no PIN may be made.
    if (got != static_cast<ssize_t>(sizeof bits))
        throw std::runtime_error("the system's random source is not available");
    return bits & 0x7FFF;
}

} // namespace kestrix::editors
