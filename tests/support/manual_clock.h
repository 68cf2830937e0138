#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include "velmora/domain/date_time.h"
#include "velmora/support/clock.h"

namespace velmora::test {

/// A clock the test sets and moves by hand: advancing moves wall, monotonic and local time together, so no test
/// waits for real time. Counts its local-time reads. Any thread may read it.
class ManualClock final : public support::Clock
{
public:
    ManualClock() = default;
    explicit ManualClock(const domain::LocalDateTime& local)
        : m_local(local)
    {}

    std::chrono::system_clock::time_point wall_now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_wall;
    }
    std::chrono::steady_clock::time_point monotonic_now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_monotonic;
    }
    domain::LocalDateTime local_now() const override
    {
        std::lock_guard lock(m_mutex);
        ++m_local_reads;
        return m_local;
    }

    void set_wall(std::chrono::system_clock::time_point value)
    {
        std::lock_guard lock(m_mutex);
        m_wall = value;
    }
    /// The wall time from a naive UTC date-time.
    void set_wall_utc(const domain::LocalDateTime& utc)
    {
        set_wall(std::chrono::system_clock::time_point(std::chrono::microseconds(domain::to_micros(utc))));
    }
    void set_monotonic(std::chrono::steady_clock::time_point value)
    {
        std::lock_guard lock(m_mutex);
        m_monotonic = value;
    }
    void set_local(const domain::LocalDateTime& value)
    {
        std::lock_guard lock(m_mutex);
        m_local = value;
    }

    /// Moves all three times forward by `by` (whole microseconds for the wall and local times).
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> by)
    {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(by);
        std::lock_guard lock(m_mutex);
        m_monotonic += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
        m_wall += micros;
        m_local = domain::add_micros(m_local, micros.count());
    }
    void advance_seconds(double seconds)
    {
        advance(std::chrono::duration<double>(seconds));
    }
    /// Moves only the monotonic time, for tests that pin the wall and local times.
    template <class Rep, class Period>
    void advance_monotonic(std::chrono::duration<Rep, Period> by)
    {
        std::lock_guard lock(m_mutex);
        m_monotonic += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by);
    }

    int local_reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_local_reads;
    }
    void reset_local_reads()
    {
        std::lock_guard lock(m_mutex);
        m_local_reads = 0;
    }

private:
    mutable std::mutex m_mutex;
    std::chrono::system_clock::time_point m_wall{std::chrono::seconds(1'767'225'600)}; // 2026-01-01 00:00 UTC
    std::chrono::steady_clock::time_point m_monotonic{std::chrono::seconds(1'000)};
    domain::LocalDateTime m_local = domain::make_date_time(2026, 1, 1, 0, 0);
    mutable int m_local_reads = 0;
};

} // namespace velmora::test
