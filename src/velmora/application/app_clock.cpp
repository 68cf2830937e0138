/*
 * Derives the application time from a real clock and a pair of anchors, one real and one for the
 * application. Outside development mode the anchors are ignored and real time passes through.
 * Inside it, the time elapsed since the real anchor is added to the application anchor, unless the
 * clock is paused. A process-wide instance serves the free functions at the end.
 */
#include "velmora/application/app_clock.h"

#include <utility>

namespace velmora::application {

using domain::LocalDateTime;

AppClock::AppClock(bool development_mode, std::shared_ptr<const support::Clock> real)
    : m_real(real ? std::move(real) : support::system_clock())
{
    const LocalDateTime start = m_real->local_now();
    m_real_anchor = start;
    m_app_anchor = start;
    set_development_mode(development_mode);
}

// The caller must hold m_mutex. With the application anchor at 08:00 and the real anchor at 10:00,
// a real time of 10:05 gives 08:05; while paused the result stays 08:00.
LocalDateTime AppClock::current_locked(const LocalDateTime& real_now) const
{
    if (!m_development_mode) {
        return real_now;
    }
    if (m_paused) {
        return m_app_anchor;
    }
    return domain::add_micros(m_app_anchor, domain::micros_between(m_real_anchor, real_now));
}

std::chrono::system_clock::time_point AppClock::wall_now() const
{
    return m_real->wall_now();
}

std::chrono::steady_clock::time_point AppClock::monotonic_now() const
{
    return m_real->monotonic_now();
}

LocalDateTime AppClock::local_now() const
{
    std::lock_guard lock(m_mutex);
    return current_locked(m_real->local_now());
}

domain::LocalDate AppClock::today() const
{
    return local_now().date;
}

bool AppClock::is_development_mode() const
{
    std::lock_guard lock(m_mutex);
    return m_development_mode;
}

bool AppClock::is_paused() const
{
    std::lock_guard lock(m_mutex);
    return m_development_mode && m_paused;
}

void AppClock::set_development_mode(bool enabled)
{
    std::lock_guard lock(m_mutex);
    const LocalDateTime real_now = m_real->local_now();
    // Read before the flag changes, so it follows the old mode. Switching on therefore starts from
    // real time without a jump, and a repeated call with true keeps the shifted time but ends a
    // pause.
    const LocalDateTime current = current_locked(real_now);
    m_development_mode = enabled;
    m_paused = false;
    m_real_anchor = real_now;
    m_app_anchor = enabled ? current : real_now;
}

void AppClock::set_paused(bool paused)
{
    std::lock_guard lock(m_mutex);
    if (!m_development_mode) {
        m_paused = false;
        return;
    }
    if (paused == m_paused) {
        return;
    }
    const LocalDateTime real_now = m_real->local_now();
    if (paused) {
        m_app_anchor = current_locked(real_now);
    } else {
        // Only the real anchor moves on resuming, so the length of the pause is not counted: a
        // clock paused at 08:05 goes on from 08:05.
        m_real_anchor = real_now;
    }
    m_paused = paused;
}

void AppClock::set_datetime(const LocalDateTime& value)
{
    std::lock_guard lock(m_mutex);
    if (!m_development_mode) {
        return;
    }
    m_app_anchor = value;
    m_real_anchor = m_real->local_now();
}

namespace {

// Swapping the clock is rare, reading it frequent; a short lock keeps the shared pointer copy race-free.
std::mutex s_active_mutex;
std::shared_ptr<AppClock> s_active_clock;

} // namespace

void set_active_clock(std::shared_ptr<AppClock> clock)
{
    std::lock_guard lock(s_active_mutex);
    // Persistence cannot see this layer; it reads the same time through the support library's active clock.
    support::set_active_clock(clock);
    // Moved only after the call above, which still needs the pointer.
    s_active_clock = std::move(clock);
}

std::shared_ptr<AppClock> get_active_clock()
{
    std::lock_guard lock(s_active_mutex);
    // Created under the lock, so threads that race on first use share one clock.
    if (!s_active_clock) {
        s_active_clock = std::make_shared<AppClock>();
    }
    return s_active_clock;
}

LocalDateTime app_now()
{
    return get_active_clock()->local_now();
}

domain::LocalDate app_today()
{
    return get_active_clock()->today();
}

} // namespace velmora::application
