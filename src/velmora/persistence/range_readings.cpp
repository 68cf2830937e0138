#include "velmora/persistence/range_readings.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/number_text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/projection_markings.h"

namespace velmora::persistence {

RangeReadings RangeReadings::read(Session& session,
                                  std::int64_t employee_id,
                                  const domain::LocalDate& from_date,
                                  const domain::LocalDate& to_date,
                                  bool bounded_marking_reads,
                                  bool free_adjustments)
{
    RangeReadings readings;
    readings.read_schedules(session, employee_id, from_date, to_date);
    readings.read_events(session, employee_id, from_date, to_date, bounded_marking_reads);
    readings.count_pending(session, employee_id, from_date, to_date, free_adjustments);
    return readings;
}

domain::DayInput RangeReadings::day_input(const domain::LocalDate& work_date) const
{
    domain::DayInput input;
    input.work_date = work_date;
    const std::string date_text = domain::format_date(work_date);
    if (const WorkSchedule* schedule = schedule_on(date_text)) {
        input.schedule = to_day_schedule(*schedule);
    }
    const std::vector<std::size_t> kept = kept_on(work_date);
    input.kept.reserve(kept.size());
    for (const std::size_t index : kept) {
        input.kept.push_back(m_events[index]);
    }
    const auto pending = m_pending.find(date_text);
    input.pending_items = pending == m_pending.end() ? 0 : pending->second;
    return input;
}

std::vector<std::size_t> RangeReadings::kept_on(const domain::LocalDate& work_date) const
{
    if (m_events.empty()) {
        return {};
    }
    const domain::EventWindow window = domain::build_schedule_free_window(work_date);
    // Formatted into texts kept between days: a month of days would allocate two texts each.
    std::string& start = m_window_start;
    std::string& end = m_window_end;
    start.clear();
    end.clear();
    domain::append_storage(start, window.start);
    domain::append_storage(end, window.end);
    // The window of a day well inside the range holds every marking read: its selection runs over the keys
    // built and ordered once for the range.
    if (m_lowest_raw_time >= start && m_highest_raw_time <= end) {
        return m_keys_ordered ? domain::select_schedule_free_indices_for_ordered_day(m_keys, work_date)
                              : domain::select_schedule_free_indices_for_day(m_keys, work_date);
    }
    std::vector<domain::MarkingKey> keys;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const std::string& raw_time = m_raw_times[i];
        if (raw_time >= start && raw_time <= end) {
            keys.push_back(m_keys[i]);
            members.push_back(i);
        }
    }
    std::vector<std::size_t> kept = domain::select_schedule_free_indices_for_day(keys, work_date);
    for (std::size_t& index : kept) {
        index = members[index];
    }
    return kept;
}

const WorkSchedule* RangeReadings::schedule_on(const std::string& date) const
{
    const Cover* best = nullptr;
    for (const auto& cover : m_covers) {
        if (cover.starts_on > date || (cover.ends_on && *cover.ends_on < date)) {
            continue;
        }
        if (!best || std::tie(cover.starts_on, cover.id) > std::tie(best->starts_on, best->id)) {
            best = &cover;
        }
    }
    return best ? &best->schedule : nullptr;
}

void RangeReadings::read_schedules(Session& session,
                                   std::int64_t employee_id,
                                   const domain::LocalDate& from_date,
                                   const domain::LocalDate& to_date)
{
    auto row = session.query("SELECT a.id, a.starts_on, a.ends_on, " + qualify_columns(kWorkScheduleColumns, "s") +
                                 " FROM employee_schedule_assignments a JOIN work_schedules s ON s.id = "
                                 "a.schedule_id WHERE a.employee_id = ?1 AND a.starts_on <= ?3 "
                                 "AND (a.ends_on IS NULL OR a.ends_on >= ?2)",
                             employee_id,
                             from_date,
                             to_date);
    while (row.step()) {
        m_covers.push_back(
            Cover{row.column_int64(0), row.column_text(1), row.column_optional_text(2), read_work_schedule(row, 3)});
    }
}

void RangeReadings::read_events(Session& session,
                                std::int64_t employee_id,
                                const domain::LocalDate& from_date,
                                const domain::LocalDate& to_date,
                                bool bounded)
{
    ProjectionMarkings markings = bounded ? read_linking_markings(session, employee_id, from_date, to_date)
                                          : read_window_markings(session,
                                                                 employee_id,
                                                                 {domain::build_schedule_free_window(from_date).start,
                                                                  domain::build_schedule_free_window(to_date).end});
    m_events = std::move(markings.events);
    m_keys.reserve(m_events.size());
    m_raw_times.reserve(m_events.size());
    for (const auto& event : m_events) {
        m_keys.push_back(domain::marking_key_of(event));
        std::string* const stored_time = markings.raw_times.find(event.original_event_id);
        if (stored_time == nullptr) {
            throw std::out_of_range("marking without its stored time");
        }
        std::string& raw_time = *stored_time;
        if (m_raw_times.empty() || raw_time < m_lowest_raw_time) {
            m_lowest_raw_time = raw_time;
        }
        if (m_raw_times.empty() || raw_time > m_highest_raw_time) {
            m_highest_raw_time = raw_time;
        }
        m_raw_times.push_back(std::move(raw_time));
    }
    m_keys_ordered = domain::in_time_then_id_order(m_keys);
}

void RangeReadings::count_pending(Session& session,
                                  std::int64_t employee_id,
                                  const domain::LocalDate& from_date,
                                  const domain::LocalDate& to_date,
                                  bool free_adjustments)
{
    for (const char* table : {"attendance_adjustment_requests", "adjustments"}) {
        if (!free_adjustments && std::string_view(table) == "adjustments") {
            break;
        }
        auto row = session.query(std::string("SELECT work_date, count(*) FROM ") + table +
                                     " WHERE employee_id = ? AND work_date >= ? AND work_date <= ? "
                                     "AND status = ? GROUP BY work_date",
                                 employee_id,
                                 from_date,
                                 to_date,
                                 domain::to_text(domain::AdjustmentStatus::PENDING));
        while (row.step()) {
            m_pending[row.column_text(0)] += row.column_int64(1);
        }
    }
}

} // namespace velmora::persistence
