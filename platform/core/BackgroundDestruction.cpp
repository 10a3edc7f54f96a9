/*
 * Destroys large values away from the thread that owned them. A given value is queued under a
 * mutex, and a single worker takes the values out in order and destroys each with the mutex
 * released. Givers, waiters and the worker share that mutex and one condition variable, so every
 * wait tests its own condition again.
 */
#include "platform/core/BackgroundDestruction.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// One thread, started with the first value, destroys the values in the order given; it ends
// with the process, after the last one.
class Destroyer {
public:
    ~Destroyer() {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Give(std::shared_ptr<void> owned) {
        std::unique_lock lock(m_mutex);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // Unlocked first, so that a long destruction on the caller's thread does not hold
                // up others.
                lock.unlock();
                owned.reset();
                return;
            }
        }
        m_values.push_back(std::move(owned));
        m_changed.notify_all();
    }

    void Wait() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_values.empty() && !m_destroying; });
    }

private:
    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_ending || !m_values.empty(); });
            // The end flag only wakes the thread; it returns once the queue is empty, so values
            // still waiting at exit are destroyed first.
            if (m_values.empty())
                return;
            std::shared_ptr<void> value = std::move(m_values.front());
            m_values.pop_front();
            m_destroying = true;
            lock.unlock();
            value.reset();
            lock.lock();
            m_destroying = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<void>> m_values;
    // True while a value has left the queue but still exists; without it Wait could return during
    // the last destruction.
    bool m_destroying = false;
    bool m_ending = false;
    std::thread m_thread;
};

Destroyer& TheDestroyer() {
    static Destroyer destroyer;
    return destroyer;
}

} // namespace

void detail::DestroyInBackground(std::shared_ptr<void> owned) {
    TheDestroyer().Give(std::move(owned));
}

void WaitForBackgroundDestruction() {
    TheDestroyer().Wait();
}

} // namespace platform
