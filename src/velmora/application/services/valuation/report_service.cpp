/*
 * Builds the valuation service and routes its public cycle calls into one shared valuation,
 * `value_cycles`. The constructor wires the repositories, the settings-backed rules and
 * negotiation records, and a clock that the rest-day resolver shares. Calls for one employee, a
 * chosen set or the company differ only in the arguments passed on. The input marks need a reader
 * attached first and are stamped with the same clock that the valuation falls back to.
 */
#include "velmora/application/services/valuation/report_service.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/persistence/repositories/results_input_marks.h"

namespace velmora::application {

// `m_clock` is declared before `m_observed_sunday`, so it is already set when the resolver copies
// it; swapping those members would hand the resolver an empty pointer.
ReportService::ReportService(const persistence::AttendanceResultRepository& results,
                             const persistence::RawEventRepository& raw_events,
                             const persistence::AdjustmentRepository& adjustments,
                             const persistence::AssignmentRepository& assignments,
                             const persistence::EmployeeRepository& employees,
                             SettingsService& settings,
                             LeaveRangeLookup leave_ranges,
                             std::shared_ptr<const support::Clock> clock)
    : m_results(results)
    , m_raw_events(raw_events)
    , m_adjustments(adjustments)
    , m_assignments(assignments)
    , m_employees(employees)
    , m_settings(settings)
    , m_negotiations(settings)
    , m_clock(clock ? std::move(clock) : support::active_clock())
    , m_observed_sunday(std::make_unique<ObservedSundayResolver>(
          results, raw_events, adjustments, employees, std::move(leave_ranges), m_clock))
{}

// Defined here because destroying the `unique_ptr` needs the complete resolver type, which the
// header only forward-declares.
ReportService::~ReportService() = default;

const ObservedSundayResolver& ReportService::observed_sunday_resolver() const
{
    return *m_observed_sunday;
}

domain::LocalDateTime ReportService::now() const
{
    return m_clock->local_now();
}

domain::LocalDateTime ReportService::open_cycles_valued_until(const domain::LocalDate& to_date,
                                                              const domain::LocalDateTime& now)
{
    // With `to_date` 10 March, a clock at 12 March 08:00 gives 10 March 23:59:59.999999, while 10
    // March 15:00 stays as it is.
    const domain::LocalDateTime end_of_range =
        domain::make_date_time(to_date.year, to_date.month, to_date.day, 23, 59, 59, 999999);
    return std::min(now, end_of_range);
}

std::vector<AttendanceCycleRow>
ReportService::get_attendance_cycles(const domain::LocalDate& from_date,
                                     const domain::LocalDate& to_date,
                                     std::optional<std::int64_t> employee_id,
                                     const std::optional<domain::LocalDateTime>& reference_now) const
{
    // The null set leaves `employee_id` as the only filter; without it the whole company is
    // valued.
    return value_cycles(from_date, to_date, employee_id, nullptr, reference_now);
}

std::vector<AttendanceCycleRow>
ReportService::get_attendance_cycles_of(const domain::LocalDate& from_date,
                                        const domain::LocalDate& to_date,
                                        const std::set<std::int64_t>& employee_ids,
                                        const std::optional<domain::LocalDateTime>& reference_now,
                                        const HeldMarkings& held,
                                        const HeldResults& held_results) const
{
    // An empty set means nobody, not the company, so it returns before any read.
    if (employee_ids.empty()) {
        return {};
    }
    return value_cycles(from_date, to_date, std::nullopt, &employee_ids, reference_now, held, held_results);
}

void ReportService::attach_input_marks(const persistence::ResultsInputMarksReader& reader)
{
    // Only the address is kept, so the reader must outlive its use here.
    m_input_marks = &reader;
}

std::optional<persistence::ResultsInputMarks>
ReportService::input_marks(std::optional<std::int64_t> since_marking_id) const
{
    if (m_input_marks == nullptr) {
        return std::nullopt;
    }
    persistence::ResultsInputMarks marks = m_input_marks->read(since_marking_id);
    // Overwrites whatever time the reader returned.
    marks.now = now();
    return marks;
}

} // namespace velmora::application
