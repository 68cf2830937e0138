/*
 * Shares the calls out between the caller's thread and helper threads, which take indexes from one
 * atomic counter until none is left.
 */
#include "velmora/central_link/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace velmora::central_link {

namespace {

// Below this many items a thread costs more than the signature checks it would share.
constexpr std::size_t kItemsPerThread = 4;

} // namespace

void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t max_threads)
{
    std::size_t hardware = std::max(1U, std::thread::hardware_concurrency());
    if (max_threads > 0) {
        hardware = std::min(hardware, max_threads);
    }
    // Rounded down: 7 items give 1 and 8 give 2, if the hardware allows; 0 or 1 starts no helper.
    const std::size_t threads = std::min(hardware, count / kItemsPerThread);
    std::atomic<std::size_t> next{0};
    const auto drain = [&] {
        for (std::size_t index = next++; index < count; index = next++) {
            work(index);
        }
    };
    // Declared after `next` and `drain`, so the helpers are joined before what they refer to is
    // destroyed.
    std::vector<std::jthread> helpers;
    for (std::size_t helper = 1; helper < threads; ++helper) {
        helpers.emplace_back(drain);
    }
    drain();
}

} // namespace velmora::central_link
