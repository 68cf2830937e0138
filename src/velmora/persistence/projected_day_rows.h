#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// Worked minutes stored for the employee from the Monday of the date's week through the day before, as the
/// caller's transaction sees them.
std::int64_t stored_prior_week_minutes(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date);

/// One employee's stored day results over the days a projection writes and the days of the week before the first
/// of them, read once and kept as the projection's own writes leave them: a day is rewritten through its row's id,
/// and a schedule-free day's prior-week sum needs no read. Only inside the caller's write transaction, where
/// nothing else writes those rows meanwhile.
class ProjectedDayRows
{
public:
    static ProjectedDayRows
    read(Session& session, std::int64_t employee_id, const domain::LocalDate& first, const domain::LocalDate& last);

    /// read() for a range whose days are each rewritten, in date order, before a later day's sum counts them:
    /// only the week before the first day is read whole, the range's own rows by id and date alone. A sum that
    /// meets a day of the range not rewritten yet reads the table.
    static ProjectedDayRows read_for_range(Session& session,
                                           std::int64_t employee_id,
                                           const domain::LocalDate& first,
                                           const domain::LocalDate& last);

    /// Worked minutes stored from the Monday of the date's week through the day before (a date outside what was
    /// read is summed from the table).
    std::int64_t prior_week_minutes(Session& session, const domain::LocalDate& work_date);

    /// Stores the day's values (none: deletes the day's row) and gives the stored row. Marks the employee's
    /// valuation inputs (mark_valuation_inputs), once for all the days rewritten in place.
    std::optional<AttendanceResult> write(Session& session,
                                          const domain::LocalDate& work_date,
                                          const std::optional<AttendanceResultValues>& values,
                                          const domain::LocalDateTime& processed_at);

private:
    ProjectedDayRows(std::int64_t employee_id, const domain::LocalDate& first, const domain::LocalDate& last);

    struct Stored
    {
        std::int64_t id = 0;
        std::int64_t worked_minutes = 0;
        /// False for a range's row not rewritten yet, whose minutes were not read.
        bool minutes_known = true;
    };

    /// Prepared at the first rewrite, which marks the employee's valuation inputs, and kept for the others.
    AttendanceResultRewriter& rewriter(Session& session);
    /// Adds the stored rows from `from` through `to` with their minutes.
    void add_full_rows(Session& session, const domain::LocalDate& from, const domain::LocalDate& to);
    /// Reads the week before a range's first day, left for the first day that needs it.
    void read_week_before(Session& session);

    bool holds(const domain::LocalDate& date) const
    {
        return m_first <= date && date <= m_last;
    }

    /// The row stored for a date held, if any.
    std::optional<Stored>& row_of(const domain::LocalDate& date)
    {
        return m_rows[static_cast<std::size_t>(domain::days_since_epoch(date) - m_first_day)];
    }
    /// Keeps a row read for a date held; a date outside is left out, as no lookup would reach it.
    void keep(const domain::LocalDate& date, const Stored& stored);

    std::int64_t m_employee_id = 0;
    domain::LocalDate m_first;
    domain::LocalDate m_last;
    std::int64_t m_first_day = 0; // days_since_epoch(m_first)
    // One entry a day from m_first through m_last: a month of rows without a tree node each.
    std::vector<std::optional<Stored>> m_rows;
    std::optional<AttendanceResultRewriter> m_rewriter;
    // The days before a range's first day not read yet: only a schedule-free day of its first week sums them, and
    // the range writes none of them meanwhile.
    std::optional<domain::LocalDate> m_unread_until;
};

} // namespace velmora::persistence
