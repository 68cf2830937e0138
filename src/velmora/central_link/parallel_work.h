#pragma once

#include <cstddef>
#include <functional>

namespace velmora::central_link {

/// Runs `work(index)` for every index below `count` on up to as many threads as the machine has, and at most
/// `max_threads` when it is above zero (the caller's among them), and returns when all ended. `work` must not throw;
/// a short list runs on the caller's thread alone.
void for_each_in_parallel(std::size_t count,
                          const std::function<void(std::size_t)>& work,
                          std::size_t max_threads = 0);

} // namespace velmora::central_link
