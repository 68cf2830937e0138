/*
 * Loads what one employee's date range needs up front, then answers each day from memory. The
 * static read fills the schedule assignments, the markings and the pending counts; day_input then
 * takes a date and joins the markings chosen by kept_on, the schedule chosen by schedule_on and
 * the pending count. Window membership and assignment cover are decided by comparing texts, so
 * they rely on those texts sorting in time order. The const methods write to shared mutable
 * buffers and a cached day span, so calls on one object from several threads need a lock around
 * them.
 */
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

// The three reads fill separate members and do not depend on each other, but all of them must have
// run before day_input is asked for a day.
RangeReadings RangeReadings::read(Session& session,
                                  std::int64_t employee_id,
                                  const domain::LocalDate& from_date,
                                  const domain::LocalDate& to_date,
                                  bool bounded_marking_reads,
                                  bool free_adjustments)
{
    RangeReadings readings;
    readings.m_from_date = from_date;
    readings.m_to_date = to_date;
    // kept_on subtracts this from a date's day number to get the day's place in the range, counted
    // from 0 as whole_window_days counts it.
    readings.m_from_day = domain::days_since_epoch(from_date);
    readings.read_schedules(session, employee_id, from_date, to_date);
    readings.read_events(session, employee_id, from_date, to_date, bounded_marking_reads);
    readings.count_pending(session, employee_id, from_date, to_date, free_adjustments);
    return readings;
}

// Assignments and pending items were read for the range only, so a date outside it can come back
// without a schedule or pending items that are stored for it.
domain::DayInput RangeReadings::day_input(const domain::LocalDate& work_date) const
{
    domain::DayInput input;
    input.work_date = work_date;
    const std::vector<std::size_t> kept = kept_on(work_date);
    input.kept.reserve(kept.size());
    for (const std::size_t index : kept) {
        input.kept.push_back(m_events[index]);
    }
    // The date's text is compared with the assignments' and pending items' stored dates; without either there is
    // nothing to format it for. Formatted into a text kept between days, as the window texts are.
    if (m_covers.empty() && m_pending.empty()) {
        return input;
    }
    std::string& date_text = m_date_text;
    date_text.clear();
    domain::append_date(date_text, work_date);
    if (const WorkSchedule* schedule = schedule_on(date_text)) {
        input.schedule = to_day_schedule(*schedule);
    }
    // A lookup with find adds no entry to the map, which a const method could not do; a date
    // without an entry counts as 0.
    const auto pending = m_pending.find(date_text);
    input.pending_items = pending == m_pending.end() ? 0 : pending->second;
    return input;
}

// Checking the lowest and highest stored texts is enough, as every other text lies between them.
// Both ends of the window count as inside, matching the filter in kept_on. It needs at least one
// marking read; kept_on returns early when there is none.
bool RangeReadings::window_holds_every_marking(const domain::LocalDate& work_date) const
{
    const domain::EventWindow window = domain::build_schedule_free_window(work_date);
    m_window_start.clear();
    domain::append_storage(m_window_start, window.start);
    if (m_lowest_raw_time < m_window_start) {
        return false;
    }
    m_window_end.clear();
    domain::append_storage(m_window_end, window.end);
    return m_highest_raw_time <= m_window_end;
}

// Computed on the first call and kept, since the markings do not change after read. With 5 days,
// if the windows of days 0 to 3 start early enough and those of days 1 to 4 end late enough, the
// result is [1, 4): days 1, 2 and 3 hold everything. When no day does, the first value is not
// below the second and no day passes the test in kept_on.
std::pair<std::int64_t, std::int64_t> RangeReadings::whole_window_days() const
{
    if (!m_whole_window_days) {
        // A day's window starts and ends no earlier than the day before's: the days whose window starts at or
        // before the earliest marking come first, those whose window ends at or after the latest come last, and
        // both are found by halving instead of formatting every day's window.
        const std::int64_t days = domain::days_between(m_from_date, m_to_date) + 1;
        std::int64_t low = 0;
        std::int64_t high = days;
        // Finds the first day whose window starts after the earliest marking. In the 5-day example
        // the middles are 2, 4 and 3: day 2 passes, day 4 fails, day 3 passes, and low ends at 4.
        while (low < high) {
            const std::int64_t middle = low + (high - low) / 2;
            m_window_start.clear();
            domain::append_storage(m_window_start,
                                   domain::build_schedule_free_window(domain::add_days(m_from_date, middle)).start);
            if (m_window_start <= m_lowest_raw_time) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        const std::int64_t past_last = low;
        low = 0;
        high = days;
        // Finds the first day whose window reaches the latest marking, searching the whole range
        // again. In the example days 2 and 1 reach it and day 0 does not, so low ends at 1.
        while (low < high) {
            const std::int64_t middle = low + (high - low) / 2;
            m_window_end.clear();
            domain::append_storage(m_window_end,
                                   domain::build_schedule_free_window(domain::add_days(m_from_date, middle)).end);
            if (m_window_end >= m_highest_raw_time) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        m_whole_window_days = std::pair{low, past_last};
    }
    return *m_whole_window_days;
}

std::vector<std::size_t> RangeReadings::kept_on(const domain::LocalDate& work_date) const
{
    if (m_events.empty()) {
        return {};
    }
    bool whole = false;
    // The cached span covers only days of the range, so another date is tested against its own
    // window texts.
    if (m_from_date <= work_date && work_date <= m_to_date) {
        const auto [first, past_last] = whole_window_days();
        const std::int64_t day = domain::days_since_epoch(work_date) - m_from_day;
        whole = first <= day && day < past_last;
    } else {
        whole = window_holds_every_marking(work_date);
    }
    // The window of a day well inside the range holds every marking read: its selection runs over the keys
    // built and ordered once for the range.
    if (whole) {
        // The ordered variant may be used only when read_events found the keys in time then id
        // order.
        return m_keys_ordered ? domain::select_schedule_free_indices_for_ordered_day(m_keys, work_date)
                              : domain::select_schedule_free_indices_for_day(m_keys, work_date);
    }
    const domain::EventWindow window = domain::build_schedule_free_window(work_date);
    // Formatted into texts kept between days: a month of days would allocate two texts each.
    std::string& start = m_window_start;
    std::string& end = m_window_end;
    start.clear();
    end.clear();
    domain::append_storage(start, window.start);
    domain::append_storage(end, window.end);
    std::vector<domain::MarkingKey> keys;
    std::vector<std::size_t> members;
    // Membership goes by the stored time text and not by the corrected time, so a correction that
    // moves a marking does not move it into or out of a day's window. The key handed to the
    // selection is the one built from the effective marking.
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const std::string_view raw_time = raw_time_of(i);
        if (raw_time >= start && raw_time <= end) {
            keys.push_back(m_keys[i]);
            members.push_back(i);
        }
    }
    std::vector<std::size_t> kept = domain::select_schedule_free_indices_for_day(keys, work_date);
    // The selection returns places in the filtered keys, and members turns them back into places
    // in m_events: with members 3, 4, 7 and a selection of 0 and 2, the result is 3 and 7.
    for (std::size_t& index : kept) {
        index = members[index];
    }
    return kept;
}

// The pointer refers into m_covers, so it holds only while this object lives and its assignments
// stay unchanged. Null means no assignment covers the date. An end date is inclusive and a missing
// one leaves the assignment open. With equal starts, id 9 wins over id 4.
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
    // Built once: every employee's range runs it.
    static const std::string sql = "SELECT a.id, a.starts_on, a.ends_on, " +
                                   qualify_columns(kWorkScheduleColumns, "s") +
                                   " FROM employee_schedule_assignments a JOIN work_schedules s ON s.id = "
                                   "a.schedule_id WHERE a.employee_id = ?1 AND a.starts_on <= ?3 "
                                   "AND (a.ends_on IS NULL OR a.ends_on >= ?2)";
    // Parameters bind in the order employee, first day, last day, while the SQL compares the start
    // with ?3 and the end with ?2: an assignment is read when it overlaps the range at all.
    auto row = session.query(sql, employee_id, from_date, to_date);
    while (row.step()) {
        // Columns 0 to 2 belong to the assignment; the schedule's own columns begin at 3, so a
        // column added before them must shift that offset.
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
    // The unbounded read spans from the start of the first day's window to the end of the last
    // day's, so markings just outside the dates themselves are included.
    ProjectionMarkings markings = bounded ? read_linking_markings(session, employee_id, from_date, to_date)
                                          : read_window_markings(session,
                                                                 employee_id,
                                                                 {domain::build_schedule_free_window(from_date).start,
                                                                  domain::build_schedule_free_window(to_date).end});
    m_events = std::move(markings.events);
    m_keys.reserve(m_events.size());
    m_raw_spans.reserve(m_events.size());
    m_raw_text.reserve(markings.raw_times.text_size());
    std::size_t lowest = 0;
    std::size_t highest = 0;
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const auto& event = m_events[i];
        m_keys.push_back(domain::marking_key_of(event));
        // The markings come in time order and their ids mostly follow it: the same place is tried first.
        const auto stored_time = markings.raw_times.find(event.original_event_id, i);
        if (!stored_time) {
            // A marking without its text could not be placed in any window, so the whole read
            // fails instead of dropping it.
            throw std::out_of_range("marking without its stored time");
        }
        const std::string_view raw_time = *stored_time;
        // The span is recorded before the text is appended, so its offset is the old length. Both
        // must come before the comparisons below, which read entry 0 through raw_time_of on the
        // first pass.
        m_raw_spans.emplace_back(m_raw_text.size(), raw_time.size());
        m_raw_text.append(raw_time);
        if (raw_time < raw_time_of(lowest)) {
            lowest = i;
        }
        if (raw_time > raw_time_of(highest)) {
            highest = i;
        }
    }
    // The extremes are tracked as places and copied once at the end. They need their own search
    // because the markings are ordered by effective time, which a correction may have moved away
    // from the stored one.
    if (!m_events.empty()) {
        m_lowest_raw_time = raw_time_of(lowest);
        m_highest_raw_time = raw_time_of(highest);
    }
    m_keys_ordered = domain::in_time_then_id_order(m_keys);
}

void RangeReadings::count_pending(Session& session,
                                  std::int64_t employee_id,
                                  const domain::LocalDate& from_date,
                                  const domain::LocalDate& to_date,
                                  bool free_adjustments)
{
    // One statement for both tables, counted here: most ranges have no pending item at all.
    auto row = free_adjustments
                   ? session.query("SELECT work_date FROM attendance_adjustment_requests "
                                   "WHERE employee_id = ?1 AND work_date >= ?2 AND work_date <= ?3 AND status = ?4 "
                                   "UNION ALL SELECT work_date FROM adjustments "
                                   "WHERE employee_id = ?1 AND work_date >= ?2 AND work_date <= ?3 AND status = ?4",
                                   employee_id,
                                   from_date,
                                   to_date,
                                   domain::to_text(domain::AdjustmentStatus::PENDING))
                   : session.query("SELECT work_date FROM attendance_adjustment_requests "
                                   "WHERE employee_id = ?1 AND work_date >= ?2 AND work_date <= ?3 AND status = ?4",
                                   employee_id,
                                   from_date,
                                   to_date,
                                   domain::to_text(domain::AdjustmentStatus::PENDING));
    while (row.step()) {
        // A date seen for the first time starts at 0. UNION ALL keeps equal dates as separate
        // rows, so two requests and one free adjustment on a day count as 3; a plain UNION would
        // merge them into 1.
        ++m_pending[row.column_text(0)];
    }
}

} // namespace velmora::persistence
