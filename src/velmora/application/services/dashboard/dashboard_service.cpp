/*
 * Prices overtime alerts, lists an employee's markings of one day and works out up to which moment
 * a stored day counts. For a summary, price_pending_alerts first has the cycles of each work date
 * valued for all employees concerned, then price_alert prices the items one by one; that order
 * lets the breakdowns use what the shared estimator already holds. Worked minutes and the observed
 * rest day go through report(), which throws when no report service was given. The marking list
 * needs only the repositories, the settings and the optional name resolver.
 */
#include "velmora/application/services/dashboard/dashboard_service.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include "velmora/application/services/dashboard/dashboard_marking_source.h"
#include "velmora/application/services/dashboard/dashboard_overtime_cost.h"
#include "velmora/application/services/dashboard/dashboard_summary_stages.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/attendance_week.h"
#include "velmora/application/services/valuation/overtime_negotiation_record.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/domain/attendance_rules.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/domain_values.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::application {

namespace {

// Last microsecond of the date, the upper bound when a plain calendar day is read.
domain::LocalDateTime end_of_day(const domain::LocalDate& date)
{
    return domain::make_date_time(date.year, date.month, date.day, 23, 59, 59, 999999);
}

} // namespace

// The repositories and settings are kept by reference and the report by raw pointer, so they must
// outlive the service. A null clock is replaced here because now() dereferences the pointer
// without a check.
DashboardService::DashboardService(const persistence::EmployeeRepository& employees,
                                   const persistence::RawEventRepository& raw_events,
                                   const persistence::AttendanceResultRepository& results,
                                   SettingsService& settings,
                                   const ReportService* report,
                                   std::shared_ptr<const support::Clock> clock,
                                   UserNameResolver user_name_resolver,
                                   const persistence::AdjustmentRepository& adjustments,
                                   const persistence::DashboardReadRepository& reads)
    : m_employees(employees)
    , m_raw_events(raw_events)
    , m_results(results)
    , m_settings(settings)
    , m_report(report)
    , m_clock(clock ? std::move(clock) : support::active_clock())
    , m_user_name_resolver(std::move(user_name_resolver))
    , m_adjustments(adjustments)
    , m_reads(reads)
    , m_negotiations(std::make_unique<OvertimeNegotiationRecords>(settings))
{}

// Defined here because the header only forward-declares OvertimeNegotiationRecords, and the
// unique_ptr needs the complete type to delete it.
DashboardService::~DashboardService() = default;

domain::LocalDateTime DashboardService::now() const
{
    return m_clock->local_now();
}

// Fails at the first use rather than at construction, so operations that need no report, such as
// the marking list, still work without one.
const ReportService& DashboardService::report() const
{
    if (!m_report) {
        throw domain::ValueError(kDashboardNeedsReportMessage);
    }
    return *m_report;
}

// `now` is the moment the day is evaluated at, while this->now() reads the clock. With Monday
// evaluated at 23:59:59.999999 and a check-out on Tuesday at 06:00, the result is Tuesday 06:00
// once that has passed, but 03:00 if the clock still reads Tuesday 03:00. A check-out on Monday at
// 17:00 leaves `now` as it is, since the result is never earlier than `now`.
domain::LocalDateTime DashboardService::reference_now_for_result(const persistence::AttendanceResult& result,
                                                                 const domain::LocalDateTime& now) const
{
    if (!result.last_check_out) {
        return now;
    }
    // A past day's overnight shift counts up to its check-out on the next day, never beyond the present.
    return std::max(now, std::min(this->now(), *result.last_check_out));
}

// Hands the report only the employee, the date and the schedule, so the minutes are counted anew
// and not taken from the stored result. A result without a schedule passes none on, and a negative
// count becomes 0.
std::int64_t DashboardService::effective_worked_for_result(const persistence::AttendanceResult& result,
                                                           const domain::LocalDateTime& now) const
{
    StoredDayResult stored{result.employee_id, result.work_date, std::nullopt};
    if (result.schedule) {
        stored.schedule = persistence::to_day_schedule(*result.schedule);
    }
    return std::max<std::int64_t>(report().get_effective_worked_minutes(stored, reference_now_for_result(result, now)),
                                  0);
}

void DashboardService::price_alert(DashboardAlert& alert,
                                   const domain::LocalDate& work_date,
                                   const OvertimeCostEstimator& costs,
                                   bool with_breakdown,
                                   int observed_sunday_weekday,
                                   const std::optional<domain::LocalDateTime>& reference_time) const
{
    const std::int64_t employee_id = alert.employee_id;
    const std::int64_t overtime = alert.overtime_minutes;
    OvertimeCostEstimate estimate = costs.estimate_overtime_cost(work_date, overtime, employee_id);
    alert.estimated_cost_value = estimate.value;
    alert.estimated_cost_display = std::move(estimate.display);
    alert.estimated_rate_label = std::move(estimate.rate_label);
    // Weekly alerts stop here with the single-rate estimate. With no overtime the estimate is zero
    // with empty texts, and there are no minutes to split.
    if (!with_breakdown || overtime <= 0) {
        return;
    }
    OvertimeBreakdown breakdown = costs.build_daily_overtime_breakdown(employee_id,
                                                                       work_date,
                                                                       observed_sunday_weekday,
                                                                       overtime,
                                                                       costs.hourly_base_value(work_date, employee_id),
                                                                       reference_time);
    // Emptied first so that pricing an alert which already carries rows does not list them twice.
    alert.overtime_breakdown.clear();
    alert.overtime_breakdown.reserve(breakdown.rows.size());
    for (OvertimeBreakdownRow& row : breakdown.rows) {
        alert.overtime_breakdown.push_back(
            {std::move(row.code), std::move(row.label), row.minutes, row.rate, row.value});
    }
    // The rows' strings have been moved out by now, but their number and the total still hold. The
    // total takes the place of the estimate so that the amount agrees with the rows, and the label
    // goes because it named the single rate of that estimate.
    if (!breakdown.rows.empty()) {
        alert.estimated_cost_value = breakdown.total_value;
        alert.estimated_cost_display = domain::format_money(breakdown.total_value);
        alert.estimated_rate_label.clear();
    }
}

// Consumes `pending`: the alerts are moved out in their given order, so the caller must not read
// them there afterwards. `costs` has to be the same estimator for the prefetch and the pricing,
// because it holds the valued cycles in between.
std::vector<DashboardAlert> DashboardService::price_pending_alerts(std::vector<PendingSummaryAlert>& pending,
                                                                  OvertimeCostEstimator& costs,
                                                                  const SpanMarkings& markings,
                                                                  const std::vector<persistence::AttendanceResult>& week,
                                                                  const domain::LocalDate& monday,
                                                                  const domain::LocalDateTime& reference) const
{
    const domain::LocalDate sunday = domain::add_days(monday, 6);
    // The daily breakdowns of one work date come from one valuation of all the employees concerned.
    std::map<domain::LocalDate, std::set<std::int64_t>> breakdown_groups;
    // Takes only daily alerts with overtime, as price_alert builds no breakdown for the others; a
    // date without such an alert costs no valuation. The set keeps an employee with several alerts
    // on one date from being listed twice.
    for (const auto& item : pending) {
        if (item.daily && item.alert.overtime_minutes > 0) {
            breakdown_groups[item.work_date].insert(item.alert.employee_id);
        }
    }
    // The valuation takes the employee's markings from the span's read when they cover what it would read.
    const HeldMarkings held = [&markings](std::int64_t employee_id, const domain::EventWindow& span) {
        const domain::EventWindow& read = markings.span();
        return span.start >= read.start && span.end <= read.end ? &markings.of(employee_id) : nullptr;
    };
    // And its day results from the week's read when it asks for that week.
    const HeldResults held_results = [&week, &monday, &sunday](const domain::LocalDate& from_date,
                                                               const domain::LocalDate& to_date) {
        return from_date == monday && to_date == sunday ? &week : nullptr;
    };
    for (const auto& [work_date, employees] : breakdown_groups) {
        // The range runs from the work date to the reference date: a Monday alert seen on
        // Wednesday values Monday to Wednesday. The max keeps a work date after the reference from
        // giving a range that ends before it starts. The reference must be the one passed to
        // price_alert below, or the stored cycles do not match.
        costs.prefetch_cycles(work_date, std::max(work_date, reference.date), reference, employees, held, held_results);
    }
    std::vector<DashboardAlert> priced;
    priced.reserve(pending.size());
    for (auto& item : pending) {
        // A negative weekday marks an alert to pass through unpriced, with its cost fields as they
        // were gathered.
        if (item.observed_weekday >= 0) {
            price_alert(item.alert, item.work_date, costs, item.daily, item.observed_weekday, reference);
        }
        priced.push_back(std::move(item.alert));
    }
    return priced;
}

// The window depends on how the day is treated: schedule-free, by the schedule of its result, or
// as a plain calendar day when there is no result. Changing the order of these branches changes
// which markings are listed around midnight.
std::vector<EmployeeMarkingRow> DashboardService::get_employee_markings(std::int64_t employee_id,
                                                                        const domain::LocalDate& work_date) const
{
    const std::optional<persistence::AttendanceResult> result = m_results.get_by_employee_date(employee_id, work_date);
    const bool informative_only = m_settings.get_bool(domain::kSettings.schedule_informative_only_mode);
    std::vector<persistence::RawEvent> markings;
    // Informative mode comes first, so it overrides the schedule of a stored result and also
    // covers a day without a result. With the mode off, a missing result does not count as
    // schedule-free and falls to the last branch.
    if (informative_only || (result && !result->schedule)) {
        const domain::EventWindow window = domain::build_schedule_free_window(work_date);
        // The window read yields only candidates; the domain rule then selects those of the work
        // date, using the id, time and type that the lambda takes from each marking.
        markings = domain::select_schedule_free_events_for_day(
            m_raw_events.list_for_employee_between(employee_id, window.start, window.end),
            work_date,
            [](const persistence::RawEvent& marking) {
                return domain::MarkingKey{marking.id, marking.event_time, marking.event_type};
            });
    } else if (result) {
        const domain::EventWindow window =
            domain::build_event_window(work_date,
                                       domain::ScheduleWindowFields{result->schedule->expected_check_in,
                                                                    result->schedule->expected_check_out,
                                                                    result->schedule->allow_overnight});
        markings = m_raw_events.list_for_employee_between(employee_id, window.start, window.end);
    } else {
        // No result means no schedule to shape a window, so the read runs from 00:00:00 to
        // 23:59:59.999999 of the work date.
        markings =
            m_raw_events.list_for_employee_between(employee_id, domain::at_midnight(work_date), end_of_day(work_date));
    }

    std::vector<EmployeeMarkingRow> rows;
    rows.reserve(markings.size());
    for (const auto& marking : markings) {
        EmployeeMarkingRow row;
        row.id = marking.id;
        row.event_time = domain::format_storage(marking.event_time);
        row.event_type = std::string(domain::to_text(marking.event_type));
        row.method = std::string(domain::to_text(marking.method));
        row.observation = marking.observation.value_or("");
        row.registered_by = marking.registered_by;
        std::optional<std::string> name;
        // The user loaded with the marking takes precedence. The resolver is asked only when that
        // user is absent, an id exists and a resolver was given; otherwise the name stays null
        // while the id is still listed.
        if (marking.registered_user) {
            name = marking.registered_user->full_name;
        } else if (marking.registered_by && m_user_name_resolver) {
            try {
                name = m_user_name_resolver(marking.registered_by);
            } catch (const std::exception&) {
                // An unknown or unreadable user leaves the name empty; the listing goes on.
                name = std::nullopt;
            }
        }
        row.registered_by_name = std::move(name);
        rows.push_back(std::move(row));
    }
    return rows;
}

// An employee who is not found is treated like one without a value of their own. The configured
// number is clamped first, so 0 becomes 1 and 9 becomes 7, while the employee's own number reaches
// the domain rule as stored.
int DashboardService::resolve_employee_workdays_per_week(std::int64_t employee_id) const
{
    const std::optional<persistence::Employee> employee = m_employees.get_by_id(employee_id);
    const std::optional<std::int64_t> own =
        employee && employee->schedule_free_workdays_per_week
            ? std::optional<std::int64_t>(*employee->schedule_free_workdays_per_week)
            : std::nullopt;
    return domain::resolve_employee_workdays_per_week(own, std::clamp(m_settings.get_workdays_per_week(), 1, 7));
}

// Uses the report service's own resolver, so unlike the workdays above it throws when there is no
// report.
domain::ObservedSunday DashboardService::resolve_observed_sunday_weekday(std::int64_t employee_id,
                                                                         const domain::LocalDate& reference_day) const
{
    return report().observed_sunday_resolver().resolve(employee_id, reference_day);
}

} // namespace velmora::application
