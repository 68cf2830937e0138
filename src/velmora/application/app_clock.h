#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "velmora/domain/date_time.h"

namespace velmora::application {

/// "Now" and "today" for all business code. In development mode the time can be set, paused and resumed without
/// touching the computer's clock. Every operation is atomic; any thread may call them.
class AppClock
{
public:
    using RealNow = std::function<domain::LocalDateTime()>;

    /// `real_now` reads the real local time; tests pass a settable one. Empty means the system clock.
    explicit AppClock(bool development_mode = false, RealNow real_now = {});

    domain::LocalDateTime now() const;
    domain::LocalDate today() const;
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

    RealNow m_real_now;
    mutable std::recursive_mutex m_mutex;
    bool m_development_mode = false;
    bool m_paused = false;
    domain::LocalDateTime m_real_anchor;
    domain::LocalDateTime m_app_anchor;
};

/// Installs the process-wide clock, also as the domain's active local "now" that lower layers read. Done once at
/// start, before worker threads run.
void set_active_clock(std::shared_ptr<AppClock> clock);
/// The process-wide clock; a real-time clock until another is installed.
std::shared_ptr<AppClock> get_active_clock();
domain::LocalDateTime app_now();
domain::LocalDate app_today();

} // namespace velmora::application
