/*
 * Splits a range of items into nearly equal runs, works them on helper threads and the calling
 * thread, and passes on an exception from the work only after joining the helpers.
 */
#include "platform/core/WorkShares.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

size_t WorkShareCount(size_t count, size_t minEach, size_t most) {
    const size_t processors = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    return std::max<size_t>(std::min({count / std::max<size_t>(minEach, 1), most, processors}), 1);
}

void RunWorkShares(size_t shares, size_t count, const std::function<void(size_t, size_t, size_t)>& work) {
    shares = std::max<size_t>(shares, 1);
    std::vector<std::exception_ptr> errors(shares);
    auto run = [&](size_t share) {
        try {
            // Neighbouring runs share a bound, so no item is missed or done twice: 10 items in 3
            // shares give [0,3), [3,6) and [6,10).
            work(share, count * share / shares, count * (share + 1) / shares);
        } catch (...) {
            errors[share] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    size_t next = 1;
    try {
        helpers.reserve(shares - 1);
        for (; next < shares; ++next)
            helpers.emplace_back(run, next);
    } catch (const std::exception&) {
        // Fewer threads: this one runs the rest.
    }
    run(0);
    // If a thread failed to start, next still names its share, so the loop takes over from there.
    for (; next < shares; ++next)
        run(next);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace platform
