#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "velmora/domain/date_time.h"

namespace velmora::support {

/// The one source of time. Wall and monotonic time are always the computer's (lockout, sessions, tokens and
/// intervals); local now and today are the business time, which the application clock may move in development.
/// Implementations are safe to read from any thread.
class Clock
{
public:
    virtual ~Clock() = default;

    /// UTC wall time.
    virtual std::chrono::system_clock::time_point wall_now() const = 0;
    /// Never jumps; for intervals and time-outs.
    virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
    /// Local civil time with microseconds.
    virtual domain::LocalDateTime local_now() const = 0;
    /// The date of local_now().
    virtual domain::LocalDate today() const
    {
        return local_now().date;
    }
};

/// The computer's clocks.
class SystemClock final : public Clock
{
public:
    std::chrono::system_clock::time_point wall_now() const override;
    std::chrono::steady_clock::time_point monotonic_now() const override;
    domain::LocalDateTime local_now() const override;
};

/// The computer's local wall-clock time with microseconds; a leap second reads as the last regular one.
domain::LocalDateTime system_local_now();

/// One shared SystemClock.
std::shared_ptr<const Clock> system_clock();

/// Installs the process-wide active clock (the application installs its clock here, so lower layers read the same
/// time); null restores the system clock. Any thread may call.
void set_active_clock(std::shared_ptr<const Clock> clock);
/// A clock that reads the installed active clock at every call (else the system clock), so it follows a later
/// installation.
std::shared_ptr<const Clock> active_clock();

/// Naive UTC date-time of a wall time, as sessions, lockouts and tokens store it.
domain::LocalDateTime utc_date_time(std::chrono::system_clock::time_point when);
/// Whole seconds since the Unix epoch, rounded down.
std::int64_t unix_seconds(std::chrono::system_clock::time_point when);
/// Seconds since the monotonic clock's epoch.
double monotonic_seconds(std::chrono::steady_clock::time_point when);

} // namespace velmora::support
