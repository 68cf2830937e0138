#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "velmora/domain/date_time.h"
#include "velmora/support/clock.h"

namespace velmora::application {

/// "Now" and "today" for all business code. In development mode the time can be set, paused and resumed without
/// touching the computer's clock. Wall and monotonic time stay the real clock's, so lockout, sessions and tokens
/// never follow the development time. Every operation is atomic; any thread may call them.
class AppClock final : public support::Clock
{
public:
    /// `real` is the computer's clock; tests pass a manual one. Null means the system clock.
    explicit AppClock(bool development_mode = false, std::shared_ptr<const support::Clock> real = nullptr);

    std::chrono::system_clock::time_point wall_now() const override;
    std::chrono::steady_clock::time_point monotonic_now() const override;
    /// The application time.
    domain::LocalDateTime local_now() const override;
    domain::LocalDate today() const override;
    bool is_development_mode() const;
    /// True only while development mode is on and the time stands still.
    bool is_paused() const;

    /// The application time continues from its current value; switching off returns to the real time at once.
    void set_development_mode(bool enabled);
    /// Ignored outside development mode.
    void set_paused(bool paused);
    /// Ignored outside development mode; keeps the paused state.
    void set_datetime(const domain::LocalDateTime& value);

private:
    domain::LocalDateTime current_locked(const domain::LocalDateTime& real_now) const;

    std::shared_ptr<const support::Clock> m_real;
    mutable std::recursive_mutex m_mutex;
    bool m_development_mode = false;
    bool m_paused = false;
    domain::LocalDateTime m_real_anchor;
    domain::LocalDateTime m_app_anchor;
};

/// Installs the process-wide clock, also as the support library's active clock that lower layers read. Done once at
/// start, before worker threads run.
void set_active_clock(std::shared_ptr<AppClock> clock);
/// The process-wide clock; a real-time clock until another is installed.
std::shared_ptr<AppClock> get_active_clock();
domain::LocalDateTime app_now();
domain::LocalDate app_today();

} // namespace velmora::application
