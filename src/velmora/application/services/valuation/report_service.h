#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/application/services/valuation/report_outputs.h"
#include "velmora/application/services/valuation/settings_report_rules.h"
#include "velmora/application/services/valuation/stored_result_row.h"
#include "velmora/application/services/valuation/valuation_values.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/date_time.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AssignmentRepository;
class AttendanceResultRepository;
class EmployeeRepository;
class RawEventRepository;
class ResultsInputMarksReader;
struct AttendanceResult;
struct ResultsInputMarks;
} // namespace velmora::persistence

namespace velmora::application {

class OperationContext;

class ObservedSundayResolver;
class SettingsService;
struct EmployeeMarkings;

/// Markings a caller already holds: the employee's markings with their corrections covering every stored time of
/// `span`, or null when it holds no such list (the call then reads them).
using HeldMarkings = std::function<const EmployeeMarkings*(std::int64_t employee_id, const domain::EventWindow& span)>;

/// Day results a caller already holds: every stored result of the whole range, as
/// `AttendanceResultRepository::list_between` gives them, or null when it holds no such list (the call then reads).
using HeldResults = std::function<const std::vector<persistence::AttendanceResult>*(const domain::LocalDate& from_date,
                                                                                    const domain::LocalDate& to_date)>;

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
    /// The rows of the company call for these employees only, in the same order; only they are valued. Markings
    /// `held` answers for, and results `held_results` answers for, are taken from them instead of being read again.
    std::vector<AttendanceCycleRow>
    get_attendance_cycles_of(const domain::LocalDate& from_date,
                             const domain::LocalDate& to_date,
                             const std::set<std::int64_t>& employee_ids,
                             const std::optional<domain::LocalDateTime>& reference_now = std::nullopt,
                             const HeldMarkings& held = {},
                             const HeldResults& held_results = {}) const;

    /// Wired once by the container: where the marks of the valuation's inputs are read (none when not wired).
    void attach_input_marks(const persistence::ResultsInputMarksReader& reader);
    /// The time an open cycle of a range ending on `to_date` is valued up to when the clock reads `now`.
    static domain::LocalDateTime open_cycles_valued_until(const domain::LocalDate& to_date,
                                                          const domain::LocalDateTime& now);
    /// The marks of what the cycles are valued from, with the employees marked after `since_marking_id` when given
    /// and the time of this service's clock; none when no reader is wired. Reads the database, a few rows per
    /// employee.
    std::optional<persistence::ResultsInputMarks> input_marks(std::optional<std::int64_t> since_marking_id) const;

    /// Whole minutes worked in the result's day up to the reference time.
    std::int64_t get_effective_worked_minutes(const StoredDayResult& result,
                                              const domain::LocalDateTime& reference_now) const;

    /// Stored day results of the range, work date descending then employee id; `to_json` in
    /// stored_result_row_json.h gives each as a map.
    std::vector<StoredResultRow> get_results(const domain::LocalDate& from_date,
                                             const domain::LocalDate& to_date,
                                             std::optional<std::int64_t> employee_id = std::nullopt) const;

    /// Values a row again from its own fields (after its overtime changed), with the current settings.
    void apply_surcharge_breakdown(AttendanceCycleRow& row, const domain::LocalDate& valuation_date) const;

    const ObservedSundayResolver& observed_sunday_resolver() const;

    // Report outputs on top of the valued cycles (summary, employee calendar, compensation modes, export); defined
    // in cycle_summary.cpp, employee_calendar.cpp, compensation_modes.cpp and cycle_export.cpp.

    /// Wired once by the container before any call: the audit log of exports, the leave periods the calendar
    /// shows (none when empty) and the database file in use, which no export replaces (none refused when empty).
    void attach_report_outputs(AuditService& audit,
                               LeavePeriodLookup leave_periods = {},
                               std::filesystem::path live_database = {});

    static std::vector<AttendanceCycleSummaryRow>
    summarize_attendance_cycles(const std::vector<AttendanceCycleRow>& rows);
    std::vector<AttendanceCycleSummaryRow>
    get_attendance_cycle_summary(const domain::LocalDate& from_date,
                                 const domain::LocalDate& to_date,
                                 std::optional<std::int64_t> employee_id = std::nullopt) const;

    /// Every day of the range classified for the calendar; an inverted range gives no days. The employment bounds
    /// are the caller's, not read from the employee.
    EmployeeCalendarRange get_employee_calendar_range(std::int64_t employee_id,
                                                      const domain::LocalDate& from_date,
                                                      const domain::LocalDate& to_date,
                                                      const std::optional<domain::LocalDate>& employment_starts_on,
                                                      const std::optional<domain::LocalDate>& employment_ends_on) const;
    EmployeeCalendarMonth get_employee_calendar_month(std::int64_t employee_id,
                                                      int year,
                                                      int month,
                                                      const std::optional<domain::LocalDate>& employment_starts_on,
                                                      const std::optional<domain::LocalDate>& employment_ends_on) const;

    /// Employee id → the modes that make sense for the employee's rows.
    std::map<std::int64_t, CompensationAdjustmentProfile>
    get_compensation_adjustment_profiles(const std::vector<AttendanceCycleRow>& rows) const;
    /// Revalued copies of the rows in the same order, the overtime of each employee compensated by the employee's
    /// mode ("none" when absent). Fixed-schedule rows and the given rows never change.
    std::vector<AttendanceCycleRow> apply_compensation_adjustment_modes(const std::vector<AttendanceCycleRow>& rows,
                                                                        const CompensationModes& modes = {}) const;

    /// Writes the compensated cycles of the range as CSV, or as a workbook with a per-employee summary sheet, then
    /// audits the export. Throws domain::ValueError "Formato no soportado" before writing for another format, and
    /// kLiveDatabaseFileMessage for a path that is the live database or one of its companions; a file that cannot be
    /// written throws and is not audited. Returns the path written.
    /// With a context the export reports its progress and stops once cancelled, leaving no partial file behind.
    std::filesystem::path export_results(const ResultsExportRequest& request,
                                         OperationContext* context = nullptr) const;

private:
    /// The same compensation on rows the caller owns, so an export needs no second copy of its rows. `valued_now`:
    /// the rows come straight from this call's valuation, so a row whose overtime the modes left alone keeps its
    /// valuation instead of being valued again with the same inputs.
    void apply_compensation_modes_in_place(std::vector<AttendanceCycleRow>& rows,
                                           const CompensationModes& modes,
                                           bool valued_now = false) const;

    const persistence::ResultsInputMarksReader* m_input_marks = nullptr;
    AuditService* m_output_audit = nullptr;
    LeavePeriodLookup m_leave_periods;
    std::filesystem::path m_live_database;
    // End of the report outputs.

private:
    domain::LocalDateTime now() const;
    /// Every valuation call: one employee, the employees of `among` (when given) or the company.
    std::vector<AttendanceCycleRow> value_cycles(const domain::LocalDate& from_date,
                                                 const domain::LocalDate& to_date,
                                                 std::optional<std::int64_t> employee_id,
                                                 const std::set<std::int64_t>* among,
                                                 const std::optional<domain::LocalDateTime>& reference_now,
                                                 const HeldMarkings& held = {},
                                                 const HeldResults& held_results = {}) const;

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
