#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"

namespace velmora::application {

// The staged alerts of the dashboard. The builders only decide the stage and fill the texts; the cost fields start
// empty (0.0, "", "", no breakdown) and the service prices the alert.

namespace alert_stage {
inline constexpr const char* PRE_OVERTIME_DAILY = "PRE_OVERTIME_DAILY";
inline constexpr const char* DAILY_OVERTIME_START = "DAILY_OVERTIME_START";
inline constexpr const char* DAILY_OVERTIME = "DAILY_OVERTIME";
inline constexpr const char* PRE_OVERTIME_WEEKLY = "PRE_OVERTIME_WEEKLY";
inline constexpr const char* WEEKLY_OVERTIME_START = "WEEKLY_OVERTIME_START";
inline constexpr const char* WEEKLY_OVERTIME = "WEEKLY_OVERTIME";
inline constexpr const char* WEEKLY_OVERTIME_CAP_NEAR = "WEEKLY_OVERTIME_CAP_NEAR";
inline constexpr const char* WEEKLY_OVERTIME_CAP_EXCEEDED = "WEEKLY_OVERTIME_CAP_EXCEEDED";
inline constexpr const char* RESTDAY_TOMORROW = "RESTDAY_TOMORROW";
inline constexpr const char* WEEKLY_PLAN_HINT = "WEEKLY_PLAN_HINT";
inline constexpr const char* OPEN_SHIFT_LIMIT = "OPEN_SHIFT_LIMIT";
} // namespace alert_stage

/// Whom an alert is about, and the work date its key carries.
struct AlertSubject
{
    std::int64_t employee_id = 0;
    std::string employee_name;
    std::string employee_code;
    std::string photo_data;
    domain::LocalDate work_date;
};

/// Past the day's plan (working or not), or close to it / exactly at it while working. None without a plan or when
/// the day is not controlled.
std::optional<DashboardAlert> build_daily_alert(const AlertSubject& subject,
                                                bool currently_working,
                                                std::int64_t worked_minutes,
                                                std::optional<std::int64_t> planned_minutes,
                                                std::optional<std::int64_t> remaining_minutes,
                                                std::int64_t threshold_minutes,
                                                std::int64_t excess_minutes,
                                                bool daily_control);

/// Past the weekly limit (working or not), or close to it / exactly at it while working.
std::optional<DashboardAlert> build_weekly_alert(const AlertSubject& subject,
                                                 bool currently_working,
                                                 std::int64_t weekly_worked_minutes,
                                                 std::int64_t weekly_limit_minutes,
                                                 std::int64_t weekly_remaining_minutes,
                                                 std::int64_t threshold_minutes);

/// Past the weekly overtime cap, or close to it while working with weekly overtime; none without a cap.
std::optional<DashboardAlert> build_weekly_overtime_cap_alert(const AlertSubject& subject,
                                                              bool currently_working,
                                                              std::int64_t weekly_overtime_minutes,
                                                              std::int64_t weekly_limit_minutes,
                                                              std::int64_t weekly_remaining_minutes,
                                                              std::int64_t threshold_minutes);

/// An open shift at or past the safety limit (`safety_limit_minutes`); the caller decides that it applies.
DashboardAlert
build_open_shift_alert(const AlertSubject& subject, std::int64_t worked_minutes, std::int64_t safety_limit_minutes);

/// The day after `reference_day` is the employee's rest day. `subject.work_date` is the reference day.
std::optional<DashboardAlert> build_upcoming_observed_sunday_alert(const AlertSubject& subject,
                                                                   int observed_sunday_weekday,
                                                                   const std::string& observed_sunday_mode);

/// How to spread the week's remaining minutes (a map: the summary does not show it) over the days left; only for
/// schedule-free days. Days left are `remaining_workdays` when given, else the days to Saturday.
std::optional<domain::Json> build_weekly_plan_hint_alert(const AlertSubject& subject,
                                                         bool schedule_free,
                                                         std::int64_t weekly_remaining_minutes,
                                                         std::optional<int> remaining_workdays);

/// `numerator` / `denominator` rounded to the nearest whole number, halves to the even neighbour; 0 for a
/// denominator of 0 or less.
std::int64_t divide_half_even(std::int64_t numerator, std::int64_t denominator);

} // namespace velmora::application
