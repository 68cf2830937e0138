#pragma once

#include <cstdint>
#include <functional>

#include "velmora/domain/date_time.h"

namespace velmora::application {

/// The two clocks of the account services: a monotonic one for the in-memory lockout, and naive UTC for sessions,
/// the persistent lockout, reset tokens and TOTP steps. An empty function reads the system's clock.
struct AuthClock
{
    std::function<double()> monotonic_fn;
    std::function<domain::LocalDateTime()> wall_time_fn;

    double monotonic_now() const;
    domain::LocalDateTime wall_now() const;
    /// Whole seconds since the Unix epoch, rounded down.
    std::int64_t unix_now() const;
};

} // namespace velmora::application
