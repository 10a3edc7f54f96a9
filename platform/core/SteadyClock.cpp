#include "platform/core/SteadyClock.h"

#include <atomic>
#include <thread>

namespace platform {

static std::atomic<double> g_timeScale{1.0};

void SetTimeScale(double factor) {
    g_timeScale.store(factor > 0 ? factor : 1.0);
}
double TimeScale() {
    return g_timeScale.load();
}

Milliseconds Scaled(Milliseconds ms) {
    const double f = g_timeScale.load();
    if (f == 1.0)
        return ms;
    const auto scaled = static_cast<int64_t>(static_cast<double>(ms.count()) * f);
    return Milliseconds(scaled > 0 || ms.count() == 0 ? scaled : 1);
}

void SleepScaled(Milliseconds ms) {
    std::this_thread::sleep_for(Scaled(ms));
}

} // namespace platform
