#pragma once
// Monotonic time for time-outs, and the time scale that lets tests wait on a silent device
// without sleeping real seconds: every time-out is passed through Scaled().
#include <chrono>
#include <cstdint>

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

} // namespace platform
