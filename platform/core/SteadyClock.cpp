/*
 * Keeps one time scale for the process and a registry of peer probes behind a mutex. Time-outs are
 * multiplied by the scale, and the probes decide whether a wait cut short that way may end.
 */
#include "platform/core/SteadyClock.h"

#include <atomic>
#include <map>
#include <mutex>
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
    // A wait that scales to nothing becomes 1 ms: 20 ms at 0.01 is 0.2, cut to 0, then raised to
    // 1.
    return Milliseconds(scaled > 0 || ms.count() == 0 ? scaled : 1);
}

void SleepScaled(Milliseconds ms) {
    std::this_thread::sleep_for(Scaled(ms));
}

namespace {

std::mutex g_probesMutex;
std::map<int, std::function<PeerState()>> g_probes;
int g_nextProbe = 1;

} // namespace

int AddPeerProbe(std::function<PeerState()> probe) {
    std::lock_guard lock(g_probesMutex);
    const int id = g_nextProbe++;
    g_probes.emplace(id, std::move(probe));
    return id;
}

void RemovePeerProbe(int id) {
    std::lock_guard lock(g_probesMutex);
    g_probes.erase(id);
}

void DropPeerProbesAfterFork() {
    std::lock_guard lock(g_probesMutex);
    g_probes.clear();
}

bool ShortenedWaitMayEnd(const std::function<bool()>& inputWaiting) {
    // Held while the probes run, so a probe must not add or remove probes itself.
    std::lock_guard lock(g_probesMutex);
    if (g_probes.empty())
        return true;
    bool babbling = false;
    for (const auto& [id, probe] : g_probes) {
        const PeerState state = probe();
        if (state == PeerState::Busy)
            return false;
        // No early return here: a busy peer later in the map still outranks this one.
        babbling = babbling || state == PeerState::Babbling;
    }
    return babbling || !inputWaiting();
}

} // namespace platform
