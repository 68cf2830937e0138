/*
 * Supplies the time through a replaceable process-wide clock and converts time points to other
 * forms. The forwarding clock looks up the installed one at each read and falls back to the shared
 * system clock, so an installation also reaches objects that took their clock earlier.
 */
#include "velmora/support/clock.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <utility>

namespace velmora::support {

namespace {

// The clock is copied out under the lock and read outside it, so a slow or re-entrant clock blocks no one.
std::mutex s_active_mutex;
std::shared_ptr<const Clock> s_active;

std::shared_ptr<const Clock> installed_or_system()
{
    std::shared_ptr<const Clock> installed;
    {
        std::lock_guard lock(s_active_mutex);
        // The copy shares ownership, so the clock stays alive during the read even if another
        // thread installs a different one.
        installed = s_active;
    }
    return installed ? installed : system_clock();
}

/// Forwards each read to whatever clock is installed at that moment.
class ActiveClock final : public Clock
{
public:
    std::chrono::system_clock::time_point wall_now() const override
    {
        return installed_or_system()->wall_now();
    }
    std::chrono::steady_clock::time_point monotonic_now() const override
    {
        return installed_or_system()->monotonic_now();
    }
    domain::LocalDateTime local_now() const override
    {
        return installed_or_system()->local_now();
    }
    // Forwarded instead of left to the base class, so an installed clock's own today() is
    // respected.
    domain::LocalDate today() const override
    {
        return installed_or_system()->today();
    }
};

} // namespace

std::chrono::system_clock::time_point SystemClock::wall_now() const
{
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::monotonic_now() const
{
    return std::chrono::steady_clock::now();
}

domain::LocalDateTime SystemClock::local_now() const
{
    return system_local_now();
}

domain::LocalDateTime system_local_now()
{
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    auto seconds = micros / domain::kMicrosPerSecond;
    auto fraction = micros % domain::kMicrosPerSecond;
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder and one
    // second is borrowed: -1 microsecond gives 0 seconds and -1, which become -1 second and
    // 999999.
    if (fraction < 0) {
        fraction += domain::kMicrosPerSecond;
        --seconds;
    }
    const auto stamp = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&stamp, &local);
    domain::LocalDateTime result;
    // std::tm counts years from 1900 and months from 0.
    result.date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = std::min(local.tm_sec, 59);
    result.microsecond = static_cast<int>(fraction);
    return result;
}

std::shared_ptr<const Clock> system_clock()
{
    static const auto s_system = std::make_shared<const SystemClock>();
    return s_system;
}

void set_active_clock(std::shared_ptr<const Clock> clock)
{
    std::lock_guard lock(s_active_mutex);
    s_active = std::move(clock);
}

std::shared_ptr<const Clock> active_clock()
{
    // The forwarder has no state of its own, so one instance serves all callers.
    static const auto s_forwarding = std::make_shared<const ActiveClock>();
    return s_forwarding;
}

domain::LocalDateTime utc_date_time(std::chrono::system_clock::time_point when)
{
    return domain::from_micros(std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count());
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point when)
{
    // floor, unlike duration_cast, rounds down before the epoch too: -0.5 s gives -1, not 0.
    return std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
}

double monotonic_seconds(std::chrono::steady_clock::time_point when)
{
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

} // namespace velmora::support
