#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/application/services/valuation/settings_report_rules.h"
#include "velmora/application/services/valuation/valuation_values.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AssignmentRepository;
class AttendanceResultRepository;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

class ObservedSundayResolver;
class SettingsService;

/// Turns stored day results and their markings into valued cycle rows. Keeps nothing between calls, so calls may run
/// on several threads at once.
class ReportService
{
public:
    /// `leave_ranges` may be empty (no leave exclusions in the rest-day inference); without a clock the process-wide
    /// one is read.
    ReportService(const persistence::AttendanceResultRepository& results,
                  const persistence::RawEventRepository& raw_events,
                  const persistence::AdjustmentRepository& adjustments,
                  const persistence::AssignmentRepository& assignments,
                  const persistence::EmployeeRepository& employees,
                  SettingsService& settings,
                  LeaveRangeLookup leave_ranges = {},
                  std::shared_ptr<const support::Clock> clock = nullptr);
    ~ReportService();

    /// Valued cycles of the range, work date descending, then employee name (by code unit), then cycle. Days of the
    /// first week before `from_date` count towards weekly overtime but give no rows. Open cycles are evaluated up to
    /// `reference_now` (default now), never past the end of `to_date`.
    std::vector<AttendanceCycleRow>
    get_attendance_cycles(const domain::LocalDate& from_date,
                          const domain::LocalDate& to_date,
                          std::optional<std::int64_t> employee_id = std::nullopt,
                          const std::optional<domain::LocalDateTime>& reference_now = std::nullopt) const;

    /// Whole minutes worked in the result's day up to the reference time.
    std::int64_t get_effective_worked_minutes(const StoredDayResult& result,
                                              const domain::LocalDateTime& reference_now) const;

    /// Stored day results of the range as maps, work date descending then employee id.
    std::vector<domain::Json> get_results(const domain::LocalDate& from_date,
                                          const domain::LocalDate& to_date,
                                          std::optional<std::int64_t> employee_id = std::nullopt) const;

    /// Values a row again from its own fields (after its overtime changed), with the current settings.
    void apply_surcharge_breakdown(AttendanceCycleRow& row, const domain::LocalDate& valuation_date) const;

    const ObservedSundayResolver& observed_sunday_resolver() const;

private:
    domain::LocalDateTime now() const;

    const persistence::AttendanceResultRepository& m_results;
    const persistence::RawEventRepository& m_raw_events;
    const persistence::AdjustmentRepository& m_adjustments;
    const persistence::AssignmentRepository& m_assignments;
    const persistence::EmployeeRepository& m_employees;
    SettingsReportRules m_settings;
    OvertimeNegotiationRecords m_negotiations;
    std::shared_ptr<const support::Clock> m_clock;
    // Behind a pointer: the resolver speaks persistence rows, so its header is private to this area.
    std::unique_ptr<ObservedSundayResolver> m_observed_sunday;
};

} // namespace velmora::application
