#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::application {

// What the dashboard service hands the desktop: typed values, so the desktop never reads a map by key.

/// One row of `hours_by_employee`; the service fills every member.
struct DashboardEmployeeHours
{
    std::int64_t employee_id = 0;
    std::string employee_code;
    std::string employee;
    std::string employee_photo_data;
    std::string position;
    /// "HH:MM - HH:MM", or "No fijo" without a schedule.
    std::string schedule_display;
    std::string live_status;
    /// "YYYY-MM-DD HH:MM:SS"; absent without a check-in.
    std::optional<std::string> first_check_in;
    std::string last_activity;
    std::string last_event_type;
    /// ISO date.
    std::string work_date;
    double worked_hours = 0.0;
    std::int64_t worked_minutes = 0;
    std::string worked_display;
    // The minutes below are shown with `format_minutes`, the remaining ones with `format_remaining` (the summary's
    // map forms those texts; the desktop reads the ones kept as members).
    std::int64_t overtime_minutes = 0;
    std::int64_t overtime_weekly_minutes = 0;
    std::int64_t overtime_weekly_day_minutes = 0;
    std::int64_t overtime_daily_minutes = 0;
    std::int64_t remaining_for_overtime = 0;
    std::string remaining_display;
    std::int64_t daily_excess_minutes = 0;
    std::string daily_excess_display;
    /// Absent when the day is not controlled.
    std::optional<std::int64_t> daily_remaining_minutes;
    std::string daily_remaining_display;
    std::int64_t planned_today_minutes = 0;
    /// Absent when the service gave no planned time for today.
    std::optional<std::string> planned_today_display;
    std::int64_t weekly_limit_minutes = 0;
    std::int64_t weekly_worked_minutes = 0;
    std::int64_t daily_overtime_limit_minutes = 0;
    std::int64_t daily_overtime_cap_remaining_minutes = 0;
    std::int64_t weekly_overtime_limit_minutes = 0;
    std::int64_t weekly_overtime_cap_remaining_minutes = 0;
    int weekly_plan_remaining_days = 0;
    int employee_workdays_per_week = 0;
    std::int64_t weekly_plan_suggested_minutes = 0;
    int observed_sunday_weekday = 6;
    std::string observed_sunday_mode;
    /// The day result's status ("COMPLETE", "INCOMPLETE", ...).
    std::string status;
    bool is_currently_working = false;

    bool operator==(const DashboardEmployeeHours&) const = default;
};

/// One valued share of accepted overtime.
struct OvertimeBreakdownItem
{
    std::string code;
    std::string label;
    std::int64_t minutes = 0;
    /// A fraction (0.25 for 25 %).
    double rate = 0.0;
    double value = 0.0;

    bool operator==(const OvertimeBreakdownItem&) const = default;
};

/// One staged overtime alert of `pre_overtime_alerts`.
struct DashboardAlert
{
    std::string alert_key;
    std::string stage;
    std::int64_t employee_id = 0;
    std::string employee;
    std::string employee_code;
    std::string employee_photo_data;
    std::string position;
    /// ISO date; empty when the alert has none.
    std::string work_date;
    std::int64_t overtime_minutes = 0;
    std::string overtime_display;
    std::string worked_display;
    std::string planned_display;
    std::int64_t worked_minutes = 0;
    std::int64_t planned_minutes = 0;
    std::optional<std::int64_t> remaining_minutes;
    std::string remaining_display;
    /// "YYYY-MM-DD HH:MM:SS" when the employee checked in.
    std::optional<std::string> first_check_in;
    std::string message;
    /// Absent means negotiable as far as the alert is concerned.
    std::optional<bool> negotiable;
    double estimated_cost_value = 0.0;
    std::string estimated_cost_display;
    std::string estimated_rate_label;
    std::vector<OvertimeBreakdownItem> overtime_breakdown;
    /// Whether the alert has a plan: the planned and remaining members belong to it (all but the open-shift one).
    bool with_plan = true;
    /// Whether the alert speaks of the shift shown: position and first check-in belong to it (the summary's alerts
    /// but the rest-day notice).
    bool with_shift = false;

    bool operator==(const DashboardAlert&) const = default;
};

/// One of the newest markings of the day (`recent_markings`).
struct DashboardRecentMarking
{
    std::optional<std::int64_t> id;
    std::int64_t employee_id = 0;
    std::string employee_name;
    std::string employee_photo_data;
    /// "YYYY-MM-DD HH:MM:SS".
    std::string event_time;
    std::string event_type;
    std::string method;

    bool operator==(const DashboardRecentMarking&) const = default;
};

struct DashboardDailySummary
{
    /// ISO date of the day summed up.
    std::string date;
    /// "YYYY-MM-DD HH:MM:SS": now for today, the end of the day for any other day.
    std::string reference_datetime;
    bool is_current_day = false;
    bool schedule_free_mode = false;
    std::int64_t active_employees = 0;
    std::int64_t events_today = 0;
    std::string total_overtime_display;
    std::int64_t total_overtime_minutes = 0;
    std::int64_t employees_with_overtime = 0;
    std::int64_t incomplete_records = 0;
    bool overtime_negotiation_enabled = false;
    std::vector<DashboardAlert> pre_overtime_alerts;
    std::vector<DashboardEmployeeHours> hours_by_employee;
    std::vector<DashboardRecentMarking> recent_markings;

    bool operator==(const DashboardDailySummary&) const = default;
};

/// One raw marking of an employee's work day.
struct EmployeeMarkingRow
{
    std::optional<std::int64_t> id;
    /// "YYYY-MM-DD HH:MM:SS" (with a fraction only when stored with one).
    std::string event_time;
    std::string event_type;
    std::string method;
    std::string observation;
    std::optional<std::int64_t> registered_by;
    std::optional<std::string> registered_by_name;

    bool operator==(const EmployeeMarkingRow&) const = default;
};

/// A rate the negotiation may pay overtime at; `rate` is the surcharge fraction (0.25 is 25 %).
struct OvertimeRateOption
{
    std::string code;
    std::string label;
    double rate = 0.0;

    bool operator==(const OvertimeRateOption&) const = default;
};

struct NegotiationFutureDay
{
    /// ISO date.
    std::string date;
    /// Spanish name without accents ("Miercoles").
    std::string weekday;
    std::int64_t planned_minutes = 0;
    /// `planned_minutes` as "2h 05m (125 min)".
    std::string planned_display;
    /// A workday of the plan, not the rest day.
    bool is_planned_workday = false;

    bool operator==(const NegotiationFutureDay&) const = default;
};

/// What the negotiation of one day's overtime starts from. The service forms every text: durations as
/// "2h 05m (125 min)", money as "$1,234.50".
struct OvertimeNegotiationContext
{
    std::int64_t employee_id = 0;
    /// ISO date of the day negotiated.
    std::string work_date;
    /// ISO date the week is seen from: the reference day, never before the work date.
    std::string context_day;
    /// ISO dates of the week's Monday and Sunday.
    std::string week_start;
    std::string week_end;
    /// The employee's rest weekday (0 Monday .. 6 Sunday) for the context day, and "fixed" or "dynamic".
    int observed_sunday_weekday = 6;
    std::string observed_sunday_mode;
    int employee_workdays_per_week = 0;
    /// Workdays of the plan still ahead in the week.
    int remaining_planned_days = 0;
    std::int64_t weekly_limit_minutes = 0;
    std::string weekly_limit_display;
    /// The weekly limit shared by the workdays: the plan of a day without a custom one.
    std::int64_t default_plan_minutes = 0;
    std::string default_plan_display;
    /// Worked in the week up to the context day, less the minutes accepted as overtime.
    std::int64_t adjusted_worked_until_day_minutes = 0;
    std::string adjusted_worked_until_day_display;
    /// Minutes accepted earlier for the day; absent when the service gave none.
    std::optional<std::int64_t> accepted_today_minutes;
    std::int64_t worked_today_minutes = 0;
    std::string worked_today_display;
    std::int64_t planned_today_minutes = 0;
    std::string planned_today_display;
    std::int64_t daily_excess_minutes = 0;
    std::string daily_excess_display;
    /// The day's excess split by surcharge, and its total value.
    std::vector<OvertimeBreakdownItem> accepted_overtime_breakdown;
    double accepted_overtime_total_value = 0.0;
    std::string accepted_overtime_total_display;
    std::vector<NegotiationFutureDay> future_days;
    /// Worked up to the day plus the future days' plans.
    std::int64_t projected_total_minutes = 0;
    std::string projected_total_display;
    /// Projected total less the weekly limit: negative below the limit.
    std::int64_t projected_excess_minutes = 0;
    /// "Exceso 1h 05m (65 min)" above the limit, else the minutes left to it.
    std::string projected_excess_display;
    double hourly_base_value = 0.0;
    std::vector<OvertimeRateOption> overtime_rate_options;
    /// The rate the negotiation proposes ("OT_SUNDAY_DAY" on a rest day that offers it, else "OT_DAY").
    std::string default_overtime_rate_code;

    bool operator==(const OvertimeNegotiationContext&) const = default;
};

/// Date -> minutes planned for that day.
using NegotiationPlan = std::map<domain::LocalDate, std::int64_t>;
/// Date -> band code -> minutes of one week's compensation claims.
using WeeklyClaims = std::map<domain::LocalDate, std::map<std::string, std::int64_t>>;

} // namespace velmora::application
