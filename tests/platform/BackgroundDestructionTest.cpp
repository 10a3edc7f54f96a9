/*
 * Hands three recorders to the background destroyer, waits for it to finish, then checks that they
 * died in the order given and on a thread other than the test's.
 */
#include "platform/core/BackgroundDestruction.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Records the thread and the order of its destruction; a moved-from one records nothing.
struct Recorder {
    // Guards the list, since destructors append to it from another thread. The test reads it
    // without the lock only after the wait.
    static inline std::mutex mutex;
    static inline std::vector<std::pair<int, std::thread::id>> destroyed;

    explicit Recorder(int n) : n(n) {}
    // Leaves 0 in the source, so the emptied objects destroyed on the test's own thread add no
    // entry.
    Recorder(Recorder&& other) noexcept : n(std::exchange(other.n, 0)) {}
    ~Recorder() {
        if (n != 0) {
            std::lock_guard lock(mutex);
            destroyed.emplace_back(n, std::this_thread::get_id());
        }
    }
    int n;
};

TEST(BackgroundDestruction, ValuesAreDestroyedOnAnotherThreadInTheOrderGiven) {
    Recorder first(1);
    platform::DestroyInBackground(std::move(first));
    platform::DestroyInBackground(Recorder(2));
    platform::DestroyInBackground(Recorder(3));
    platform::WaitForBackgroundDestruction();
    ASSERT_EQ(Recorder::destroyed.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Recorder::destroyed[k].first, k + 1);
        EXPECT_NE(Recorder::destroyed[k].second, std::this_thread::get_id()) << k;
    }
}

} // namespace
