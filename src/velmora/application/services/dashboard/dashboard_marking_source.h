#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/work_week.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/repositories/dashboard_read_repository.h"

namespace velmora::persistence {
class AdjustmentRepository;
} // namespace velmora::persistence

namespace velmora::application {

// Company-wide marking reads of one dashboard call. Private to the dashboard area (they speak persistence rows):
// a few bulk reads replace the per-employee, per-day reads, and the rules stay those of the week module.

/// Whole minutes of a day result's work up to `reference`, from the employee's markings with their corrections:
/// the same rule as the report service's effective worked minutes.
std::int64_t worked_minutes_from(const EmployeeMarkings& source,
                                 const persistence::AttendanceResult& result,
                                 bool schedule_free,
                                 const domain::LocalDateTime& reference);

/// The window of markings a day result reads.
domain::EventWindow result_window(const persistence::AttendanceResult& result, bool schedule_free);

/// Every employee's markings of one span, with their applied corrections, read in a few queries. A schedule-free
/// day also needs to know whether a shift was carried open into it from before the span: the latest check-in and
/// check-out before the span (and every corrected marking there) stand in for the older history.
class SpanMarkings
{
public:
    /// The stand-ins of the older history are read for the employees of `with_history` only (everyone when null):
    /// only a schedule-free day looks before the span.
    SpanMarkings(const persistence::AdjustmentRepository& adjustments,
                 const persistence::DashboardReadRepository& reads,
                 const domain::EventWindow& span,
                 const std::set<std::int64_t>* with_history = nullptr);

    const domain::EventWindow& span() const
    {
        return m_span;
    }
    /// Whether every marking the day result reads up to `reference` is here (else the caller reads them itself); a
    /// schedule-free day only for an employee whose older history was read.
    bool covers(const persistence::AttendanceResult& result,
                bool schedule_free,
                const domain::LocalDateTime& reference) const;
    /// Empty for an employee without markings in the span.
    const EmployeeMarkings& of(std::int64_t employee_id) const;
    /// Every employee's effective markings (corrections applied, voids left out) whose stored time lies in
    /// `window`, a window inside the span; in no particular order.
    std::vector<domain::EffectiveAttendanceEvent> effective_in(const domain::EventWindow& window) const;
    /// The stored marking `marking_id` of the employee, or null when it was not read.
    const persistence::MarkingRow* find(std::int64_t employee_id, std::int64_t marking_id) const;

    /// The stored times of the employee's latest check-in and check-out without an applied correction or void, among
    /// the markings stored from `since` to `moment`, when this read can tell (else the caller asks the database):
    /// `moment` lies in the span, `since` before the history read, and an uncorrected check-in was read (for an
    /// employee without the older history, in the span). An older uncorrected check-out is then left out: it is
    /// earlier than that check-in, so it never decides an open shift.
    std::optional<persistence::UncorrectedCheckTimes> latest_uncorrected_checks(
        std::int64_t employee_id, const domain::LocalDateTime& since, const domain::LocalDateTime& moment) const;

private:
    bool has_history(std::int64_t employee_id) const;

    domain::EventWindow m_span;
    domain::LocalDateTime m_history_start;
    std::optional<std::set<std::int64_t>> m_with_history;
    std::map<std::int64_t, EmployeeMarkings> m_by_employee;
    EmployeeMarkings m_empty;
};

/// Answers "has this employee an open shift at this moment" for many employees and moments with a few queries per
/// distinct moment: the latest effective check-in is later than the latest effective check-out among the markings
/// of the 365 days up to the moment.
class OpenShiftProbe
{
public:
    OpenShiftProbe(const persistence::AdjustmentRepository& adjustments,
                   const persistence::DashboardReadRepository& reads);

    using Question = std::pair<std::int64_t, domain::LocalDateTime>;
    /// The questions whose answer is "open". The markings of `held` answer for the employees it can (see
    /// SpanMarkings::latest_uncorrected_checks); the others are read.
    std::set<Question> open_shifts(const std::vector<Question>& questions, const SpanMarkings* held = nullptr) const;

private:
    const persistence::AdjustmentRepository& m_adjustments;
    const persistence::DashboardReadRepository& m_reads;
};

/// The inferred rest weekday of the week starting on `week_start`, evaluated through `evaluation_end`, from the
/// employee's day results and markings of that week (the week module's rule). `excluded` are the weekdays that cannot
/// be the rest day when the caller looked up leaves; without them only the contract limits exclude days.
int infer_rest_weekday(const std::vector<domain::DayAttendance>& week_days,
                       const EmployeeMarkings& markings,
                       const persistence::Employee* employee,
                       const domain::LocalDate& week_start,
                       const domain::LocalDate& evaluation_end,
                       const std::optional<std::set<int>>& excluded);

/// Days an open shift is looked back for.
inline constexpr int kOpenShiftLookbackDays = 365;

} // namespace velmora::application
