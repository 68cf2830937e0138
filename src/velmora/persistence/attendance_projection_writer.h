#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/day_result.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/session.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {

class ProjectedDayRows;
struct AttendanceResultValues;

/// What the projection falls back to when a setting row is missing, and the version it stamps on each row; the
/// container fills it from the configuration.
struct ProjectionDefaults
{
    int max_shift_hours = 14;
    int max_break_minutes = 180;
    std::string processor_version = "1.0.0";
    /// Reads only the markings that can change a day (read_linking_markings); false reads each day's whole linking
    /// horizon, the reference the bounded reads are checked against.
    bool bounded_marking_reads = true;
    /// The days of one call share their reads (schedules, markings, pending items and the employee's stored rows,
    /// read once over the call's dates) and are written through the ids read; false reads and upserts every day on
    /// its own, the reference the shared reads are checked against.
    bool shared_day_reads = true;
};

/// The day settings of a range reprocessing, read by its caller through the settings service (whose fallbacks and
/// bounds differ from the projection's own reading of the table).
struct ReprocessingTerms
{
    std::int64_t max_shift_hours = 14;
    std::int64_t max_break_minutes = 180;
    bool schedule_informative_only = false;
    /// Already bounded to 1..7.
    std::int64_t workdays_per_week = 6;
    /// Whole hours of the day's date, never below 0.
    std::int64_t weekly_hours_limit = 0;
};

/// What a range reprocessing stored, in date order, and the failure that stopped it (null when every day was done).
/// The days before a failing one are kept, as when each day was its own transaction.
struct RangeReprojection
{
    std::vector<AttendanceResult> rows;
    std::exception_ptr failure;
};

/// Reads what the day result of one employee and work date needs, computes it with domain::compute_day_result and
/// stores it in `attendance_results` (or deletes the row when the day has nothing left). Works inside the caller's
/// session and transaction and never commits, so a marking, its day results and its audit row are stored together.
/// Holds no state but a count of the days it computed; one instance serves every caller.
class AttendanceProjectionWriter
{
public:
    /// Rows are stamped with the clock's local time; the container passes the application clock (null: the active
    /// clock).
    explicit AttendanceProjectionWriter(std::shared_ptr<const support::Clock> clock, ProjectionDefaults defaults = {});

    /// Recomputes one day; the stored row, or nothing when the day's row was deleted (or there was none to write).
    /// Throws domain::ValueError "Empleado no encontrado" for an unknown employee, the workdays message for a
    /// `workdays_per_week` setting outside 1..7, and the decoding errors of stored corrections.
    std::optional<AttendanceResult>
    project_day(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date) const;

    /// project_day of each date in the given order (a date may come twice), reading the settings and the employee
    /// once; one entry per date.
    std::vector<std::optional<AttendanceResult>>
    project_days(Session& session, std::int64_t employee_id, const std::vector<domain::LocalDate>& work_dates) const;

    /// project_days for an employee the caller read in the same transaction.
    std::vector<std::optional<AttendanceResult>>
    project_days(Session& session, const Employee& employee, const std::vector<domain::LocalDate>& work_dates) const;

    /// The date of each time and the date before it, each once, ascending.
    static std::vector<domain::LocalDate> affected_dates(const std::vector<domain::LocalDateTime>& event_times);

    /// Re-projects the date of each time and the date before it, each date once in ascending order; returns the
    /// rows that exist afterwards, in date order.
    std::vector<AttendanceResult> project_affected_dates(Session& session,
                                                         std::int64_t employee_id,
                                                         const std::vector<domain::LocalDateTime>& event_times) const;

    /// Recomputes one day of a range reprocessing with the same rule: the settings come from `terms`, a missing
    /// employee is no error, and the day's pending free adjustments keep it in review besides pending requests.
    std::optional<AttendanceResult> reproject_day(Session& session,
                                                  std::int64_t employee_id,
                                                  const domain::LocalDate& work_date,
                                                  const ReprocessingTerms& terms) const;

    /// Recomputes the consecutive days from `from_date`, one per entry of `terms`, with reproject_day's rule and in
    /// date order, reading the employee, schedules, markings, corrections and pending reviews of the whole range
    /// once. A day's failure ends the run and is returned, not thrown, so the caller can keep the days before it.
    RangeReprojection reproject_range(Session& session,
                                      std::int64_t employee_id,
                                      const domain::LocalDate& from_date,
                                      const std::vector<ReprocessingTerms>& terms) const;

    /// Days this instance has computed (stored or deleted), whoever asked; lets a probe see which writer a path uses.
    std::uint64_t days_computed() const
    {
        return m_days_computed.load(std::memory_order_relaxed);
    }

private:
    /// The day's computed values, none when the day has nothing left; `rows` (when given) answers the prior-week sum.
    std::optional<AttendanceResultValues>
    compute(Session& session, std::int64_t employee_id, domain::DayInput input, ProjectedDayRows* rows) const;
    std::optional<AttendanceResult>
    store_input(Session& session, std::int64_t employee_id, domain::DayInput input) const;
    std::optional<AttendanceResult> store_day(Session& session,
                                              std::int64_t employee_id,
                                              const domain::LocalDate& work_date,
                                              domain::DaySettings settings,
                                              std::int64_t pending_items) const;

    std::shared_ptr<const support::Clock> m_clock;
    ProjectionDefaults m_defaults;
    mutable std::atomic<std::uint64_t> m_days_computed{0};
};

} // namespace velmora::persistence
