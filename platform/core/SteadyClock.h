#pragma once
// Monotonic time for time-outs, and the time scale that lets tests wait on a silent device
// without sleeping real seconds: every time-out is passed through Scaled().
#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

using Milliseconds = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock::time_point;

class SteadyClock {
public:
    static SteadyTime Now() { return std::chrono::steady_clock::now(); }
    static int64_t NowMs() {
        return std::chrono::duration_cast<Milliseconds>(Now().time_since_epoch()).count();
    }
};

// Factor applied to time-outs and delays (1.0 in the programs; tests set e.g. 0.01).
void SetTimeScale(double factor);
double TimeScale();
Milliseconds Scaled(Milliseconds ms);

class Deadline {
public:
    explicit Deadline(Milliseconds timeout) : m_end(SteadyClock::Now() + Scaled(timeout)) {}
    static Deadline Unscaled(Milliseconds timeout) {
        Deadline d(Milliseconds(0));
        d.m_end = SteadyClock::Now() + timeout;
        return d;
    }
    bool Expired() const { return SteadyClock::Now() >= m_end; }
    Milliseconds Remaining() const {
        const auto left = std::chrono::duration_cast<Milliseconds>(m_end - SteadyClock::Now());
        return left.count() > 0 ? left : Milliseconds(0);
    }

private:
    SteadyTime m_end;
};

// Sleeps for a scaled duration.
void SleepScaled(Milliseconds ms);

// A shortened time-out must end only on a silence made on purpose, never because a busy machine
// was slow to produce an answer. A simulated peer in the same process says where it stands.
enum class PeerState {
    Busy,    // it has input to read or an answer in hand: a wait for it runs its full length
    Silent,  // it waits for input with nothing to send, or holds an answer back on purpose
    Babbling // it sends noise on purpose and will never answer
};
// Registers a peer's probe; returns the number that removes it.
int AddPeerProbe(std::function<PeerState()> probe);
void RemovePeerProbe(int id);
// In a process forked from the one that holds the peers: they do not serve this process, and a
// probe of the copies left here would tell a state frozen at the fork. Drops them all, so that
// waits here run as against a device of its own. Called by the thread that forked, which is the
// one that asks the probes.
void DropPeerProbesAfterFork();
// Whether a shortened wait may end now: no peer is busy and, unless a peer babbles, nothing
// waits to be read. inputWaiting is asked after the peers, so that what a peer sent before it
// fell silent is found. True when no peer is registered.
bool ShortenedWaitMayEnd(const std::function<bool()>& inputWaiting);

} // namespace platform
