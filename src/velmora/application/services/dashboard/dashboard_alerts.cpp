/*
 * Turns minute counts the callers have already worked out into dashboard alerts for one employee
 * and work date. Each builder picks a stage, a message and the overtime to show, or gives nothing
 * when its condition is not met; only the open-shift builder always answers. Most go through a
 * common head that sets the key and the employee's data, while the weekly plan hint writes its own
 * JSON object. The builders keep no state and take the day from the subject, not from a clock.
 */
#include "velmora/application/services/dashboard/dashboard_alerts.h"

#include <algorithm>

#include "velmora/domain/text.h"
#include "velmora/domain/work_week.h"

namespace velmora::application {

namespace {

// Zero or less gives an empty text, so an alert without overtime shows no "zero" duration.
std::string short_text_when_positive(std::int64_t minutes)
{
    return minutes > 0 ? domain::format_hm(minutes) : std::string();
}

/// The members every builder fills.
DashboardAlert alert_head(const AlertSubject& subject, const std::string& kind)
{
    DashboardAlert alert;
    // The key holds employee, date and kind but not the stage, so a daily alert keeps its key when
    // it moves from a warning to overtime. Two alerts of one kind for the same employee and date
    // would share a key.
    alert.alert_key = std::to_string(subject.employee_id) + ":" + domain::format_date(subject.work_date) + ":" + kind;
    alert.employee_id = subject.employee_id;
    alert.employee = subject.employee_name;
    alert.employee_code = subject.employee_code;
    alert.employee_photo_data = subject.photo_data;
    alert.work_date = domain::format_date(subject.work_date);
    return alert;
}

// Serves both the weekly limit and the weekly overtime cap, which differ in what the counts mean:
// for the cap, the worked minutes are overtime minutes and the planned minutes are the cap.
DashboardAlert weekly_shaped_alert(const AlertSubject& subject,
                                   const std::string& kind,
                                   std::int64_t worked_minutes,
                                   std::int64_t planned_minutes,
                                   std::int64_t remaining_minutes,
                                   std::int64_t overtime_minutes,
                                   const char* stage,
                                   const std::string& message)
{
    DashboardAlert alert = alert_head(subject, kind);
    alert.worked_minutes = worked_minutes;
    alert.worked_display = domain::format_minutes(worked_minutes);
    alert.planned_minutes = planned_minutes;
    alert.planned_display = domain::format_minutes(planned_minutes);
    alert.remaining_minutes = remaining_minutes;
    alert.remaining_display = domain::format_remaining(remaining_minutes);
    alert.overtime_minutes = overtime_minutes;
    alert.overtime_display = short_text_when_positive(overtime_minutes);
    alert.stage = stage;
    alert.message = message;
    return alert;
}

} // namespace

// Rounds to the nearest whole number, with exact halves going to the even neighbour: 5 / 2 gives
// 2, 7 / 2 gives 4 and -5 / 2 gives -2. It works on the magnitude and puts the sign back at the
// end, so negative values round as their positive counterparts do.
std::int64_t divide_half_even(std::int64_t numerator, std::int64_t denominator)
{
    // A zero or negative denominator gives 0 instead of a division by zero; callers that need a
    // real share must rule it out first.
    if (denominator <= 0) {
        return 0;
    }
    const bool negative = numerator < 0;
    const std::int64_t magnitude = negative ? -numerator : numerator;
    std::int64_t quotient = magnitude / denominator;
    // Comparing twice the remainder with the denominator finds the half without fractions: for 7 /
    // 2 the quotient is 3 and twice the remainder is 2, an exact half, and the odd 3 goes up to 4.
    const std::int64_t twice_remainder = (magnitude % denominator) * 2;
    if (twice_remainder > denominator || (twice_remainder == denominator && quotient % 2 == 1)) {
        ++quotient;
    }
    return negative ? -quotient : quotient;
}

// The caller supplies both the excess and the remaining minutes; this function does not derive one
// from the other or check that they agree.
std::optional<DashboardAlert> build_daily_alert(const AlertSubject& subject,
                                                bool currently_working,
                                                std::int64_t worked_minutes,
                                                std::optional<std::int64_t> planned_minutes,
                                                std::optional<std::int64_t> remaining_minutes,
                                                std::int64_t threshold_minutes,
                                                std::int64_t excess_minutes,
                                                bool daily_control)
{
    if (!planned_minutes || !daily_control) {
        return std::nullopt;
    }
    const char* stage = nullptr;
    std::string message;
    std::int64_t overtime = 0;
    // Excess is tested first and does not depend on the employee still working, so the overtime
    // alert stays after they leave. The two stages below are only for someone at work now.
    if (excess_minutes > 0) {
        stage = alert_stage::DAILY_OVERTIME;
        overtime = excess_minutes;
        message = "Supero su jornada programada por " + domain::format_hm(excess_minutes);
    } else if (currently_working && remaining_minutes && *remaining_minutes <= threshold_minutes) {
        // With a threshold of 30, 20 minutes left gives the warning and 0 gives the reached stage.
        // A negative remainder without excess sets no stage, so no alert results.
        if (*remaining_minutes > 0) {
            stage = alert_stage::PRE_OVERTIME_DAILY;
            message = "Faltan " + domain::format_hm(*remaining_minutes) + " para exceder jornada diaria";
        } else if (*remaining_minutes == 0) {
            stage = alert_stage::DAILY_OVERTIME_START;
            message = "Alcanzo su jornada diaria programada";
        }
    }
    if (!stage) {
        return std::nullopt;
    }
    DashboardAlert alert = alert_head(subject, "daily");
    alert.worked_minutes = worked_minutes;
    alert.worked_display = domain::format_minutes(worked_minutes);
    alert.planned_minutes = *planned_minutes;
    alert.planned_display = domain::format_minutes(*planned_minutes);
    // Stays without a value when the caller had none, which can happen on the excess path, as that
    // one does not look at the remaining minutes.
    alert.remaining_minutes = remaining_minutes;
    alert.remaining_display =
        domain::format_remaining(remaining_minutes ? std::optional<long long>(*remaining_minutes) : std::nullopt);
    alert.overtime_minutes = overtime;
    alert.overtime_display = short_text_when_positive(overtime);
    alert.stage = stage;
    alert.message = message;
    return alert;
}

// The sign of the remaining minutes drives the choice: below zero is overtime, zero is the limit
// reached, and above zero is a warning once within the threshold.
std::optional<DashboardAlert> build_weekly_alert(const AlertSubject& subject,
                                                 bool currently_working,
                                                 std::int64_t weekly_worked_minutes,
                                                 std::int64_t weekly_limit_minutes,
                                                 std::int64_t weekly_remaining_minutes,
                                                 std::int64_t threshold_minutes)
{
    const auto make = [&](const char* stage, const std::string& message, std::int64_t overtime) {
        return weekly_shaped_alert(subject,
                                   "weekly",
                                   weekly_worked_minutes,
                                   weekly_limit_minutes,
                                   weekly_remaining_minutes,
                                   overtime,
                                   stage,
                                   message);
    };
    // Checked before the working test so that the overtime is reported for someone who has already
    // left. A remainder of -90 becomes 90 overtime minutes.
    if (weekly_remaining_minutes < 0) {
        const std::int64_t overtime = -weekly_remaining_minutes;
        return make(
            alert_stage::WEEKLY_OVERTIME, "Excedio el limite semanal por " + domain::format_hm(overtime), overtime);
    }
    if (!currently_working || weekly_remaining_minutes > threshold_minutes) {
        return std::nullopt;
    }
    if (weekly_remaining_minutes > 0) {
        return make(alert_stage::PRE_OVERTIME_WEEKLY,
                    "Faltan " + domain::format_hm(weekly_remaining_minutes) + " para overtime semanal",
                    0);
    }
    // Only a remainder of exactly 0 arrives here: negative ones returned first and positive ones
    // just above.
    return make(alert_stage::WEEKLY_OVERTIME_START, "Alcanzo el limite semanal de horas", 0);
}

// Works like the weekly alert but measures overtime against its own weekly maximum, so the
// remaining minutes are overtime still allowed, not ordinary hours.
std::optional<DashboardAlert> build_weekly_overtime_cap_alert(const AlertSubject& subject,
                                                              bool currently_working,
                                                              std::int64_t weekly_overtime_minutes,
                                                              std::int64_t weekly_limit_minutes,
                                                              std::int64_t weekly_remaining_minutes,
                                                              std::int64_t threshold_minutes)
{
    // A cap of zero or less switches this alert off, even when there is overtime.
    if (weekly_limit_minutes <= 0) {
        return std::nullopt;
    }
    if (weekly_remaining_minutes < 0) {
        const std::int64_t overtime = -weekly_remaining_minutes;
        return weekly_shaped_alert(subject,
                                   "weekly_cap",
                                   weekly_overtime_minutes,
                                   weekly_limit_minutes,
                                   weekly_remaining_minutes,
                                   overtime,
                                   alert_stage::WEEKLY_OVERTIME_CAP_EXCEEDED,
                                   "Excedio el maximo semanal de extra por " + domain::format_hm(overtime));
    }
    // Some overtime must already exist. Otherwise a cap below the threshold would warn at once:
    // with a cap of 30, a threshold of 60 and no overtime yet, the 30 minutes left would already
    // qualify. A remainder of 0 also lands here, as the cap has no separate stage for being
    // reached.
    if (currently_working && weekly_remaining_minutes <= threshold_minutes && weekly_overtime_minutes > 0) {
        return weekly_shaped_alert(subject,
                                   "weekly_cap",
                                   weekly_overtime_minutes,
                                   weekly_limit_minutes,
                                   weekly_remaining_minutes,
                                   0,
                                   alert_stage::WEEKLY_OVERTIME_CAP_NEAR,
                                   "Faltan " + domain::format_hm(weekly_remaining_minutes) +
                                       " para limite semanal de extra");
    }
    return std::nullopt;
}

// Does not test whether the limit was reached; the caller decides that and calls this only when
// the alert is wanted.
DashboardAlert
build_open_shift_alert(const AlertSubject& subject, std::int64_t worked_minutes, std::int64_t safety_limit_minutes)
{
    // Clamped at zero: 780 minutes against a limit of 720 give 60, and 700 give 0 instead of -20.
    const std::int64_t overtime = std::max<std::int64_t>(worked_minutes - safety_limit_minutes, 0);
    DashboardAlert alert = alert_head(subject, "open-shift-limit");
    alert.worked_minutes = worked_minutes;
    alert.worked_display = domain::format_minutes(worked_minutes);
    alert.with_plan = false;
    alert.overtime_minutes = overtime;
    // Formatted directly, so a shift exactly at the limit still shows its zero overtime, where the
    // other builders would leave the text empty.
    alert.overtime_display = domain::format_hm(overtime);
    alert.stage = alert_stage::OPEN_SHIFT_LIMIT;
    alert.message = "Jornada abierta alcanzó el límite de seguridad; verifique o corrija la marcación de salida";
    return alert;
}

std::optional<DashboardAlert> build_upcoming_observed_sunday_alert(const AlertSubject& subject,
                                                                   int observed_sunday_weekday,
                                                                   const std::string& observed_sunday_mode)
{
    // Counted from the subject's work date, so the notice belongs to the day before the rest day
    // even when it is built for another date than today.
    const domain::LocalDate tomorrow = domain::add_days(subject.work_date, 1);
    if (domain::weekday(tomorrow) != observed_sunday_weekday) {
        return std::nullopt;
    }
    DashboardAlert alert = alert_head(subject, "restday_tomorrow");
    // Here the planned text carries a weekday name, not a duration; code that shows or parses this
    // member must allow for both.
    alert.planned_display = domain::weekday_name(observed_sunday_weekday);
    alert.remaining_minutes = 0;
    alert.stage = alert_stage::RESTDAY_TOMORROW;
    // Any mode other than "fixed" is worded as "dinamico", including an empty or unknown one.
    alert.message = "Manana (" + domain::weekday_name(domain::weekday(tomorrow)) + ") es dominical (" +
                    (observed_sunday_mode == "fixed" ? "fijo" : "dinamico") + ") para este empleado.";
    return alert;
}

// Spreads the minutes left in the week over the days left. It applies only to employees without a
// schedule and only while ordinary time remains.
std::optional<domain::Json> build_weekly_plan_hint_alert(const AlertSubject& subject,
                                                         bool schedule_free,
                                                         std::int64_t weekly_remaining_minutes,
                                                         std::optional<int> remaining_workdays)
{
    if (!schedule_free || weekly_remaining_minutes <= 0) {
        return std::nullopt;
    }
    // The caller's count wins, even when it is 0. Without one, the days come from the weekday
    // number: 2 gives 4 days, and 6 or more gives 0.
    const int days_left =
        remaining_workdays ? *remaining_workdays : std::max(6 - domain::weekday(subject.work_date), 0);
    // No days left means no hint, and it also keeps the denominator below positive, where
    // divide_half_even would otherwise answer 0.
    if (days_left <= 0) {
        return std::nullopt;
    }
    // 500 minutes over 3 days give 167: the quotient is 166 and twice the remainder, 4, exceeds 3.
    // The rounded share times the days can therefore differ slightly from the total, which is why
    // the message marks it with "~".
    const std::int64_t suggested = divide_half_even(weekly_remaining_minutes, days_left);
    domain::Json alert = domain::Json::object();
    alert["alert_key"] =
        std::to_string(subject.employee_id) + ":" + domain::format_date(subject.work_date) + ":weekly_plan";
    alert["employee_id"] = subject.employee_id;
    alert["work_date"] = domain::format_date(subject.work_date);
    alert["employee"] = subject.employee_name;
    alert["employee_code"] = subject.employee_code;
    // The members mean something else than in the other alerts: worked and planned both hold the
    // minutes left in the week, and remaining holds the suggested share per day.
    alert["worked_minutes"] = weekly_remaining_minutes;
    alert["worked_display"] = domain::format_minutes(weekly_remaining_minutes);
    alert["planned_minutes"] = weekly_remaining_minutes;
    alert["planned_display"] = domain::format_minutes(weekly_remaining_minutes);
    alert["remaining_minutes"] = suggested;
    alert["remaining_display"] = domain::format_minutes(suggested);
    alert["stage"] = alert_stage::WEEKLY_PLAN_HINT;
    alert["message"] = "Para no aumentar extra semanal, distribuye " + domain::format_hm(weekly_remaining_minutes) +
                       " en " + std::to_string(days_left) + " dias (~" + domain::format_hm(suggested) + " por dia).";
    return alert;
}

} // namespace velmora::application
