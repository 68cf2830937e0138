#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/application/services/valuation/attendance_cycle_row.h"
#include "velmora/application/services/valuation/employee_calendar.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

class DashboardService;
class OvertimeNegotiationRecords;
class ReportService;
class SettingsService;

// What the monthly calendar of one employee shows of pay: the day composition in eight overlapping pay bands, the
// weekly compensation of overtime claimed against the week's unworked plan, and the week of a day's negotiation.

inline constexpr std::size_t kPayBandCount = 8;

/// "Base", "Base con rec. noche", ...; empty for an unknown code.
std::string pay_band_label(const std::string& code);
/// The four overtime bands, the only ones a week may claim.
bool is_overtime_band(const std::string& code);

/// One band of a day with minutes.
struct DayCompensationSegment
{
    std::string code;
    std::string label;
    std::int64_t minutes = 0;
    /// Never negative, rounded to cents.
    double value = 0.0;
    /// Minutes over the sum of the day's segment minutes, 0..1.
    double share = 0.0;

    bool operator==(const DayCompensationSegment&) const = default;
};

/// A day's valued cycles summed.
struct DayCompensationTotals
{
    domain::LocalDate work_date;
    std::int64_t worked_minutes = 0;
    double base_work_value = 0.0;
    double total_surcharge_value = 0.0;
    double estimated_compensation_value = 0.0;
    std::array<std::int64_t, kPayBandCount> band_minutes{};
    std::array<double, kPayBandCount> band_values{};
    std::vector<DayCompensationSegment> segments;
    /// Sum of the segments' minutes (the bands overlap, so it exceeds the worked time).
    std::int64_t compensation_total_minutes = 0;
    /// Minutes of the four overtime bands.
    std::int64_t payable_overtime_minutes = 0;
};

/// Sums the rows by work date (negative minutes count as 0, values unchanged) and derives segments and shares.
std::map<domain::LocalDate, DayCompensationTotals>
build_compensation_day_totals(const std::vector<AttendanceCycleRow>& rows);
std::vector<DayCompensationSegment> build_day_compensation_segments(const DayCompensationTotals& totals);

/// An overtime band of one day that can cover the week's unworked plan.
struct WeeklyClaimOption
{
    std::string code;
    std::string label;
    std::int64_t available_minutes = 0;
    /// The stored claim, at most the available minutes.
    std::int64_t claimed_minutes = 0;

    bool operator==(const WeeklyClaimOption&) const = default;
};

struct WeeklyCompensationDay
{
    domain::LocalDate date;
    /// "Lunes" .. "Domingo".
    std::string weekday;
    CalendarDayStatus status = CalendarDayStatus::NEUTRAL;
    std::int64_t worked_minutes = 0;
    std::int64_t planned_minutes = 0;
    /// Planned less worked, at least 0; only for days up to the reference end.
    std::int64_t deficit_minutes = 0;
    std::vector<DayCompensationSegment> segments;
    std::int64_t compensation_total_minutes = 0;
    std::vector<WeeklyClaimOption> claim_options;
};

struct WeeklyCompensationContext
{
    domain::LocalDate week_start;
    domain::LocalDate week_end;
    /// Monday first; empty without a dashboard service.
    std::vector<WeeklyCompensationDay> days;
    /// The week's free minutes.
    std::int64_t total_deficit_minutes = 0;
    std::int64_t claimed_minutes = 0;
    std::int64_t remaining_minutes = 0;
    std::int64_t week_worked_minutes = 0;
    bool enabled = false;
};

/// What the calendar reads to build a week; every member is read, none is changed.
struct WeeklyCompensationSources
{
    const DashboardService& dashboard;
    const SettingsService& settings;
    const OvertimeNegotiationRecords& records;
};

/// The week holding `week_start` (a Monday) seen on `today`, from the day totals and statuses of the visible range.
WeeklyCompensationContext
build_weekly_compensation_context(const WeeklyCompensationSources& sources,
                                  std::int64_t employee_id,
                                  const domain::LocalDate& week_start,
                                  const domain::LocalDate& today,
                                  const std::map<domain::LocalDate, DayCompensationTotals>& day_totals,
                                  const std::map<domain::LocalDate, CalendarDayStatus>& statuses);

/// Replaces the week's claims through the dashboard service (refused there while negotiation is off).
void save_weekly_compensation_claims(DashboardService& dashboard,
                                     std::int64_t employee_id,
                                     const domain::LocalDate& week_start,
                                     const WeeklyClaims& claims,
                                     std::optional<std::int64_t> actor_user_id);

/// The visible range of the calendar: statuses, day totals and, with a dashboard, the six week contexts.
struct EmployeeCalendarPage
{
    EmployeeCalendarRange range;
    std::map<domain::LocalDate, DayCompensationTotals> day_totals;
    /// Keyed by Monday; empty without week sources.
    std::map<domain::LocalDate, WeeklyCompensationContext> weeks;
};

struct EmployeeCalendarPageRequest
{
    std::int64_t employee_id = 0;
    domain::LocalDate from_date;
    domain::LocalDate to_date;
    std::optional<domain::LocalDate> employment_starts_on;
    std::optional<domain::LocalDate> employment_ends_on;
    domain::LocalDate today;
};

/// Reads everything the calendar shows of a range in one go; `week_sources` null leaves the weeks out. The weeks are
/// the Mondays from `from_date` on, seven days apart, up to `to_date`.
EmployeeCalendarPage load_employee_calendar_page(const ReportService& reports,
                                                 const WeeklyCompensationSources* week_sources,
                                                 const EmployeeCalendarPageRequest& request);

/// The negotiation week of `work_date`, the day itself as reference; throws the dashboard service's refusals.
OvertimeNegotiationContext load_calendar_negotiation_week(const DashboardService& dashboard,
                                                       std::int64_t employee_id,
                                                       const domain::LocalDate& work_date);

/// One answer of the negotiation dialog for a day.
struct NegotiationAnswer
{
    /// The part of the day's excess accepted as overtime.
    std::int64_t accepted_minutes = 0;
    /// A redistribution: the planned minutes of every remaining day of the week, zeros included; none when the
    /// answer only accepts part of the excess.
    std::optional<std::map<domain::LocalDate, std::int64_t>> plan_minutes_by_date;
};

/// Stores the answer for `work_date` (also the reference day) through the dashboard service; throws its refusals.
void store_calendar_negotiation_answer(DashboardService& dashboard,
                                       std::int64_t employee_id,
                                       const domain::LocalDate& work_date,
                                       const NegotiationAnswer& answer,
                                       std::optional<std::int64_t> actor_user_id);

} // namespace velmora::application
