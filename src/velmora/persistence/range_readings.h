#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/day_result.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// What the days of one employee's range read, read once: the day path's queries over the whole range, with the
/// dates and times compared as the stored texts, as those queries compare them.
class RangeReadings
{
public:
    /// `free_adjustments`: pending free adjustments count as pending items besides pending correction requests.
    static RangeReadings read(Session& session,
                              std::int64_t employee_id,
                              const domain::LocalDate& from_date,
                              const domain::LocalDate& to_date,
                              bool bounded_marking_reads,
                              bool free_adjustments);

    /// The day's schedule, markings and pending items; the settings are the caller's.
    domain::DayInput day_input(const domain::LocalDate& work_date) const;

private:
    struct Cover
    {
        std::int64_t id = 0;
        std::string starts_on;
        std::optional<std::string> ends_on;
        WorkSchedule schedule;
    };
    // Indices into m_events of the day's selection among the members stored inside the day's own window.
    std::vector<std::size_t> kept_on(const domain::LocalDate& work_date) const;

    // read_day_schedule's choice: the covering assignment with the latest start, then the highest id.
    const WorkSchedule* schedule_on(const std::string& date) const;

    void read_schedules(Session& session,
                        std::int64_t employee_id,
                        const domain::LocalDate& from_date,
                        const domain::LocalDate& to_date);

    // Each marking gets its corrections once: a correction changes only its own marking, so the effective marking
    // is the same whichever day's window it is read in. Each day keeps the members stored inside its own window.
    void read_events(Session& session,
                     std::int64_t employee_id,
                     const domain::LocalDate& from_date,
                     const domain::LocalDate& to_date,
                     bool bounded);

    // Pending correction requests (and pending free adjustments), by the stored work date text.
    void count_pending(Session& session,
                       std::int64_t employee_id,
                       const domain::LocalDate& from_date,
                       const domain::LocalDate& to_date,
                       bool free_adjustments);

    std::vector<Cover> m_covers;
    // The effective markings in time then id order, each one's selection key and stored time text.
    std::vector<domain::EffectiveAttendanceEvent> m_events;
    std::vector<domain::MarkingKey> m_keys;
    bool m_keys_ordered = false;
    std::vector<std::string> m_raw_times;
    std::string m_lowest_raw_time;
    std::string m_highest_raw_time;
    std::map<std::string, std::int64_t> m_pending;
    // The current day's window as stored texts (kept_on's buffers).
    mutable std::string m_window_start;
    mutable std::string m_window_end;
};

} // namespace velmora::persistence
