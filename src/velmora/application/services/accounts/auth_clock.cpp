/*
 * Supplies monotonic seconds and wall time, with Unix seconds derived from the wall reading, so
 * one injected wall function moves both.
 */
#include "velmora/application/services/accounts/auth_clock.h"

#include <chrono>

namespace velmora::application {

double AuthClock::monotonic_now() const
{
    if (monotonic_fn) {
        return monotonic_fn();
    }
    const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_start).count();
}

domain::LocalDateTime AuthClock::wall_now() const
{
    if (wall_time_fn) {
        return wall_time_fn();
    }
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return domain::from_micros(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
}

std::int64_t AuthClock::unix_now() const
{
    const std::int64_t micros = domain::to_micros(wall_now());
    // Integer division truncates toward zero, so negatives are rounded up in magnitude first: -1
    // microsecond gives -1 and -1,000,001 gives -2.
    return micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
}

} // namespace velmora::application
