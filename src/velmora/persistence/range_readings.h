#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    // Whether the day's window holds every marking read, from the day's own window texts.
    bool window_holds_every_marking(const domain::LocalDate& work_date) const;
    // The days of the range (counted from its first) whose window holds every marking read, as [first, past last):
    // consecutive, as the windows move forward with the days.
    std::pair<std::int64_t, std::int64_t> whole_window_days() const;

    // Indices into m_events of the day's selection among the members stored inside the day's own window.
    std::vector<std::size_t> kept_on(const domain::LocalDate& work_date) const;

    std::string_view raw_time_of(std::size_t index) const
    {
        return std::string_view(m_raw_text).substr(m_raw_spans[index].first, m_raw_spans[index].second);
    }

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
    // Each marking's stored time text, as (offset, length) in one text holding them all.
    std::vector<std::pair<std::size_t, std::size_t>> m_raw_spans;
    std::string m_raw_text;
    std::string m_lowest_raw_time;
    std::string m_highest_raw_time;
    std::map<std::string, std::int64_t> m_pending;
    domain::LocalDate m_from_date;
    domain::LocalDate m_to_date;
    std::int64_t m_from_day = 0; // days_since_epoch(m_from_date)
    mutable std::optional<std::pair<std::int64_t, std::int64_t>> m_whole_window_days;
    // The current day's window as stored texts (kept_on's buffers).
    mutable std::string m_window_start;
    mutable std::string m_window_end;
    // The current day's date as stored text (day_input's buffer).
    mutable std::string m_date_text;
};

} // namespace velmora::persistence
