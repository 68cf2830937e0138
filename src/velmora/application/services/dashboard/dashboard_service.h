#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/work_week.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AttendanceResultRepository;
class DashboardReadRepository;
class EmployeeRepository;
class RawEventRepository;
struct AttendanceResult;
} // namespace velmora::persistence

namespace velmora::application {

class OvertimeCostEstimator;
class OvertimeNegotiationRecords;
class SpanMarkings;
struct PendingSummaryAlert;
class ReportService;
class SettingsService;

inline constexpr const char* kDashboardNeedsReportMessage =
    "ReportService es requerido para interpretar minutos del Dashboard";
inline constexpr const char* kNegotiationDisabledMessage =
    "La negociacion de horas extra esta desactivada en ajustes de logica";
inline constexpr const char* kNegotiationDayMissingMessage = "No se encontro la jornada para negociar";
inline constexpr const char* kNegotiationFixedScheduleMessage =
    "La negociacion no aplica para empleados con horario fijo";
inline constexpr const char* kNegotiationReferenceWeekMessage =
    "El dia de referencia debe estar en la semana de la jornada negociada";
inline constexpr const char* kNegotiationWeekFullMessage =
    "Ya se supero el limite semanal. Acepta mas horas extra hoy o reduce el plan de la semana.";

/// What the live dashboard shows for one day (hours rows, live statuses, recent markings, staged alerts with their
/// overtime cost) and the weekly overtime negotiation of schedule-free employees. Keeps nothing between calls:
/// every call reads afresh, so the summary may run on a worker while the UI thread calls the other operations.
/// Lists come in the order the desktop shows them; dates in the views are ISO text, times "YYYY-MM-DD HH:MM:SS".
class DashboardService
{
public:
    /// Returns a user's display name (null when unknown); may be empty.
    using UserNameResolver = std::function<std::optional<std::string>(std::optional<std::int64_t>)>;

    /// `report` may be null: every worked-minute count then fails with kDashboardNeedsReportMessage. Without a
    /// clock the process-wide one is read.
    DashboardService(const persistence::EmployeeRepository& employees,
                     const persistence::RawEventRepository& raw_events,
                     const persistence::AttendanceResultRepository& results,
                     SettingsService& settings,
                     const ReportService* report,
                     std::shared_ptr<const support::Clock> clock,
                     UserNameResolver user_name_resolver,
                     const persistence::AdjustmentRepository& adjustments,
                     const persistence::DashboardReadRepository& reads);
    ~DashboardService();

    /// The summary of `target_date` (default today), evaluated now for today and at 23:59:59.999999 for any other
    /// day. A 1,000-employee company costs the same few queries as a small one.
    DashboardDailySummary get_daily_summary(const std::optional<domain::LocalDate>& target_date = std::nullopt) const;

    /// The employee's raw markings of the work day (no corrections laid over), by time then id.
    std::vector<EmployeeMarkingRow> get_employee_markings(std::int64_t employee_id,
                                                          const domain::LocalDate& work_date) const;

    /// 1 to 7: the employee's own schedule-free workdays, else the configured ones.
    int resolve_employee_workdays_per_week(std::int64_t employee_id) const;
    /// The employee's rest weekday in the week of `reference_day`.
    domain::ObservedSunday resolve_observed_sunday_weekday(std::int64_t employee_id,
                                                           const domain::LocalDate& reference_day) const;

    // Weekly overtime negotiation of schedule-free employees. The operations that change the record take the acting
    // user's id (may be null); they validate everything before they write, and a refusal changes nothing. They throw
    // domain::ValueError with the Spanish message (kNegotiation*Message or the overflow text).

    bool is_overtime_negotiation_enabled() const;
    /// The week seen from `reference_day` (the work date when absent or earlier).
    OvertimeNegotiationContext
    get_overtime_negotiation_context(std::int64_t employee_id,
                                     const domain::LocalDate& work_date,
                                     const std::optional<domain::LocalDate>& reference_day = std::nullopt) const;
    /// Accepts at most the day's excess; 0 or less removes the day's entry. `accepted_rate_code` is not stored.
    void accept_daily_overtime_negotiation(std::int64_t employee_id,
                                           const domain::LocalDate& work_date,
                                           std::int64_t accepted_minutes,
                                           const std::optional<std::string>& accepted_rate_code,
                                           std::optional<std::int64_t> actor_user_id);
    /// Only the context's future days of `plan_minutes_by_date` are kept. Replaces the week's custom plans of the
    /// days after the context day, keeping those up to it.
    void set_weekly_negotiation_plan(std::int64_t employee_id,
                                     const domain::LocalDate& work_date,
                                     const NegotiationPlan& plan_minutes_by_date,
                                     std::int64_t accepted_minutes,
                                     const std::optional<domain::LocalDate>& reference_day,
                                     std::optional<std::int64_t> actor_user_id);
    /// The claims of the week of `reference_day`; readable while negotiation is off.
    WeeklyClaims get_weekly_compensation_claims(std::int64_t employee_id, const domain::LocalDate& reference_day) const;
    /// Replaces the week's claims by the cleaned ones (dates of that week, trimmed upper-cased codes, minutes
    /// above 0).
    void save_weekly_compensation_claims(std::int64_t employee_id,
                                         const domain::LocalDate& reference_day,
                                         const WeeklyClaims& claim_minutes_by_date_code,
                                         std::optional<std::int64_t> actor_user_id);

private:
    struct NegotiationWeek;
    /// The stages of one daily summary (dashboard_summary.cpp).
    class SummaryRun;

    domain::LocalDateTime now() const;
    const ReportService& report() const;
    domain::LocalDateTime reference_now_for_result(const persistence::AttendanceResult& result,
                                                   const domain::LocalDateTime& now) const;
    std::int64_t effective_worked_for_result(const persistence::AttendanceResult& result,
                                             const domain::LocalDateTime& now) const;
    /// Prices a daily or weekly alert; the daily one takes the overtime breakdown of its day.
    void price_alert(DashboardAlert& alert,
                     const domain::LocalDate& work_date,
                     const OvertimeCostEstimator& costs,
                     bool with_breakdown,
                     int observed_sunday_weekday,
                     const std::optional<domain::LocalDateTime>& reference_time) const;
    /// The summary's gathered alerts priced, the daily breakdowns of a date valued together from the summary's reads.
    std::vector<DashboardAlert> price_pending_alerts(std::vector<PendingSummaryAlert>& pending,
                                                     OvertimeCostEstimator& costs,
                                                     const SpanMarkings& markings,
                                                     const std::vector<persistence::AttendanceResult>& week,
                                                     const domain::LocalDate& monday,
                                                     const domain::LocalDateTime& reference) const;
    /// The day result allowed to negotiate, or the refusal.
    persistence::AttendanceResult ensure_employee_negotiation_allowed(std::int64_t employee_id,
                                                                      const domain::LocalDate& work_date) const;
    NegotiationWeek build_negotiation_week(std::int64_t employee_id,
                                           const domain::LocalDate& work_date,
                                           const std::optional<domain::LocalDate>& reference_day,
                                           const OvertimeCostEstimator& costs) const;

    const persistence::EmployeeRepository& m_employees;
    const persistence::RawEventRepository& m_raw_events;
    const persistence::AttendanceResultRepository& m_results;
    SettingsService& m_settings;
    const ReportService* m_report;
    std::shared_ptr<const support::Clock> m_clock;
    UserNameResolver m_user_name_resolver;
    const persistence::AdjustmentRepository& m_adjustments;
    const persistence::DashboardReadRepository& m_reads;
    std::unique_ptr<OvertimeNegotiationRecords> m_negotiations;
};

} // namespace velmora::application
