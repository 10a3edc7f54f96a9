#pragma once
// Work over a range of items shared out among a few threads: each thread takes a run of items
// of its own, the calling thread the first.
#include <cstddef>
#include <functional>

namespace platform {

// How many shares `count` items make: one per minEach items, at most `most` and at most the
// processors' count; 1 at least.
size_t WorkShareCount(size_t count, size_t minEach, size_t most);

// Runs work(share, first, last) for each of `shares` runs of [0, count) at once, the first on
// the calling thread, and returns once all have ended. A run whose thread cannot be started is
// run on the calling thread. When runs throw, the first exception (by share) is thrown again
// once every run has ended.
void RunWorkShares(size_t shares, size_t count,
                   const std::function<void(size_t share, size_t first, size_t last)>& work);

} // namespace platform
