/*
 * Keeps one employee's stored day results in a vector indexed by day, so that a projection can sum
 * and rewrite days without querying the table for each. A static reader fills the entries, write()
 * changes the table and then the matching entry, and prior_week_minutes() adds up entries, turning
 * to SQL where they cannot answer. An empty entry therefore means that the table has no row,
 * except for the days up to m_unread_until, which must be loaded before they are used.
 */
#include "velmora/persistence/projected_day_rows.h"

#include <algorithm>

#include "velmora/persistence/repositories/results_input_marks.h"

namespace velmora::persistence {

std::int64_t stored_prior_week_minutes(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date)
{
    // The upper bound is exclusive: a Wednesday sums Monday and Tuesday, and a Monday sums
    // nothing. An aggregate without GROUP BY gives one row even then, and coalesce turns its NULL
    // into 0.
    auto row = session.query("SELECT coalesce(sum(worked_minutes), 0) FROM attendance_results "
                             "WHERE employee_id = ? AND work_date >= ? AND work_date < ?",
                             employee_id,
                             domain::week_start(work_date),
                             work_date);
    row.step();
    return row.column_int64(0);
}

ProjectedDayRows::ProjectedDayRows(std::int64_t employee_id,
                                   const domain::LocalDate& first,
                                   const domain::LocalDate& last)
    : m_employee_id(employee_id)
    , m_first(first)
    , m_last(last)
    , m_first_day(domain::days_since_epoch(first))
    , m_rows(static_cast<std::size_t>(std::max<std::int64_t>(0, domain::days_between(first, last) + 1)))
{}

void ProjectedDayRows::keep(const domain::LocalDate& date, const Stored& stored)
{
    // The first row kept for a day stays, so a later read cannot replace what a write has left
    // there.
    if (holds(date)) {
        auto& row = row_of(date);
        if (!row) {
            row = stored;
        }
    }
}

ProjectedDayRows ProjectedDayRows::read(Session& session,
                                        std::int64_t employee_id,
                                        const domain::LocalDate& first,
                                        const domain::LocalDate& last)
{
    // Starts at the Monday of the first day's week, since that day's sum reaches back to it.
    ProjectedDayRows rows(employee_id, domain::week_start(first), last);
    rows.add_full_rows(session, rows.m_first, last);
    return rows;
}

void ProjectedDayRows::add_full_rows(Session& session, const domain::LocalDate& from, const domain::LocalDate& to)
{
    auto row = session.query("SELECT id, work_date, worked_minutes FROM attendance_results "
                             "WHERE employee_id = ? AND work_date >= ? AND work_date <= ?",
                             m_employee_id,
                             from,
                             to);
    while (row.step()) {
        keep(row.column_date(1), Stored{row.column_int64(0), row.column_int64(2), true});
    }
}

ProjectedDayRows ProjectedDayRows::read_for_range(Session& session,
                                                  std::int64_t employee_id,
                                                  const domain::LocalDate& first,
                                                  const domain::LocalDate& last)
{
    ProjectedDayRows rows(employee_id, domain::week_start(first), last);
    if (rows.m_first < first) {
        // For a range starting on a Thursday, Monday through Wednesday stay unread; one starting
        // on a Monday leaves nothing unread.
        rows.m_unread_until = domain::add_days(first, -1);
    }
    // The ids and dates alone are in the (employee, date) index: no row of the table is visited.
    auto row = session.query("SELECT id, work_date FROM attendance_results "
                             "WHERE employee_id = ? AND work_date >= ? AND work_date <= ?",
                             employee_id,
                             first,
                             last);
    while (row.step()) {
        // The 0 only fills the place of minutes not read; the false flag keeps it out of any sum.
        rows.keep(row.column_date(1), Stored{row.column_int64(0), 0, false});
    }
    return rows;
}

void ProjectedDayRows::read_week_before(Session& session)
{
    if (m_unread_until) {
        // Copied first, because the reset that makes this a single read also clears the value.
        const domain::LocalDate until = *m_unread_until;
        m_unread_until.reset();
        add_full_rows(session, m_first, until);
    }
}

std::int64_t ProjectedDayRows::prior_week_minutes(Session& session, const domain::LocalDate& work_date)
{
    const domain::LocalDate monday = domain::week_start(work_date);
    if (!holds(monday) || !holds(work_date)) {
        return stored_prior_week_minutes(session, m_employee_id, work_date);
    }
    // Only a date in the range's first week has its Monday among the unread days.
    if (m_unread_until && monday <= *m_unread_until) {
        read_week_before(session);
    }
    std::int64_t minutes = 0;
    const auto first = static_cast<std::size_t>(domain::days_since_epoch(monday) - m_first_day);
    // Exclusive end: for a Wednesday in the first week held, entries 0 and 1 are added.
    const auto past_last = static_cast<std::size_t>(domain::days_since_epoch(work_date) - m_first_day);
    for (std::size_t day = first; day < past_last; ++day) {
        const auto& row = m_rows[day];
        if (!row) {
            continue;
        }
        if (!row->minutes_known) {
            // The partial sum is dropped, as the query covers the whole span again.
            return stored_prior_week_minutes(session, m_employee_id, work_date);
        }
        minutes += row->worked_minutes;
    }
    return minutes;
}

AttendanceResultRewriter& ProjectedDayRows::rewriter(Session& session)
{
    if (!m_rewriter) {
        // Once for all the days it rewrites in place, which no trigger sees (an upsert marks its own day).
        mark_valuation_inputs(session, m_employee_id);
        // Later calls get this same rewriter whatever session they pass, so one object must be
        // used with one session.
        m_rewriter.emplace(session);
    }
    return *m_rewriter;
}

std::optional<AttendanceResult> ProjectedDayRows::write(Session& session,
                                                        const domain::LocalDate& work_date,
                                                        const std::optional<AttendanceResultValues>& values,
                                                        const domain::LocalDateTime& processed_at)
{
    // Without this, an unread day would look like one without a row, and its deletion would be
    // skipped.
    if (m_unread_until && work_date <= *m_unread_until) {
        read_week_before(session);
    }
    // Null means a date outside the days held, whose row is unknown; a pointer to an empty entry
    // means that no row exists. The vector is never resized after construction, so the pointer
    // stays valid.
    std::optional<Stored>* const known = holds(work_date) ? &row_of(work_date) : nullptr;
    if (!values) {
        // A day without a row read has nothing to delete.
        if (known && *known) {
            session.execute("DELETE FROM attendance_results WHERE id = ?", (*known)->id);
            known->reset();
        } else if (!known) {
            session.execute(
                "DELETE FROM attendance_results WHERE employee_id = ? AND work_date = ?", m_employee_id, work_date);
        }
        return std::nullopt;
    }
    AttendanceResult stored;
    // The upsert takes over when no row is known or the rewrite reports false.
    if (known && *known && rewriter(session).rewrite((*known)->id, *values, processed_at)) {
        stored = stored_attendance_result((*known)->id, m_employee_id, work_date, *values, processed_at);
    } else {
        stored = upsert_attendance_result(session, m_employee_id, work_date, *values, processed_at);
    }
    // Marks the minutes as known, so a Friday's sum can use the Thursday just written without a
    // query.
    if (known) {
        *known = Stored{stored.id, stored.worked_minutes, true};
    }
    return stored;
}

} // namespace velmora::persistence
