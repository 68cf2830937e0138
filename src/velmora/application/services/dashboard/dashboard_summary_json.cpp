/*
 * Turns the daily summary into the dashboard's JSON object. The function for the whole summary
 * builds the arrays of markings, alerts and hours rows through the overloads for one item, then
 * moves them into the result. Objects are written through DistinctKeys, which appends without
 * checking, so a key may be written only once per object, and the keys keep the order of the code.
 * Absent values become null in hours rows and markings, while an alert leaves out the groups of
 * keys that do not apply to it.
 */
#include "velmora/application/services/dashboard/dashboard_summary_json.h"

#include "velmora/application/services/dashboard/dashboard_overtime_cost.h"
#include "velmora/domain/text.h"

namespace velmora::application {
namespace {

// An absent value is written as null, so the key is still present. Both arms are built as Json
// because a string and nullptr have no common type for the conditional.
domain::Json text_or_null(const std::optional<std::string>& value)
{
    return value ? domain::Json(*value) : domain::Json(nullptr);
}

/// An object whose keys are each written once: they are appended, skipping the search for an existing key that
/// every `operator[]` of an insertion-ordered object runs (with the 50 keys of an hours row, about 1,200 comparisons
/// a row).
class DistinctKeys
{
public:
    // The count is only the room to reserve. Too low a number costs a regrowth but loses no key.
    explicit DistinctKeys(std::size_t keys)
    {
        m_members.reserve(keys);
    }
    domain::Json& operator[](const char* key)
    {
        // Appends through the base container, which does no lookup, so a name written twice would
        // leave two members. The value starts as null. Assign through the returned reference at
        // once, since a later append beyond the reserved room moves the members.
        return m_members.Container::emplace_back(key, nullptr).second;
    }
    // Number and text come from the same value, so they cannot disagree. The method below differs
    // only in the formatter it uses for the text.
    void minutes(const char* key, const char* display_key, std::int64_t minutes)
    {
        (*this)[key] = minutes;
        (*this)[display_key] = domain::format_minutes(static_cast<long long>(minutes));
    }
    void remaining(const char* key, const char* display_key, std::int64_t minutes)
    {
        (*this)[key] = minutes;
        (*this)[display_key] = domain::format_remaining(static_cast<long long>(minutes));
    }
    // Moves the members out, so it has to be the last call on the object.
    domain::Json take()
    {
        return domain::Json(std::move(m_members));
    }

private:
    domain::Json::object_t m_members;
};

// Writes the same 50 keys for each row whatever values are absent, so the rows of the array all
// have one shape. The 52 reserved leave room for two more keys before the members have to be
// moved.
domain::Json to_json(const DashboardEmployeeHours& row)
{
    DistinctKeys entry(52);
    entry["employee_id"] = row.employee_id;
    entry["employee_code"] = row.employee_code;
    entry["employee"] = row.employee;
    entry["employee_photo_data"] = row.employee_photo_data;
    entry["position"] = row.position;
    entry["schedule_display"] = row.schedule_display;
    entry["live_status"] = row.live_status;
    entry["first_check_in"] = text_or_null(row.first_check_in);
    entry["last_activity"] = row.last_activity;
    entry["last_event_type"] = row.last_event_type;
    entry["work_date"] = row.work_date;
    entry["worked_hours"] = row.worked_hours;
    entry["worked_minutes"] = row.worked_minutes;
    entry["worked_display"] = row.worked_display;
    entry.minutes("overtime_minutes", "overtime_display", row.overtime_minutes);
    entry.minutes("overtime_weekly_minutes", "overtime_weekly_display", row.overtime_weekly_minutes);
    entry.minutes("overtime_weekly_day_minutes", "overtime_weekly_day_display", row.overtime_weekly_day_minutes);
    entry.minutes("overtime_daily_minutes", "overtime_daily_display", row.overtime_daily_minutes);
    // The texts of this group come ready from the row, unlike the pairs above, whose texts are
    // formatted here. A change to either formatter does not reach them.
    entry["remaining_for_overtime"] = row.remaining_for_overtime;
    entry["remaining_display"] = row.remaining_display;
    entry["daily_excess_minutes"] = row.daily_excess_minutes;
    entry["daily_excess_display"] = row.daily_excess_display;
    // Null says that the row has no such figure, which differs from 0 minutes remaining.
    entry["daily_remaining_minutes"] =
        row.daily_remaining_minutes ? domain::Json(*row.daily_remaining_minutes) : domain::Json(nullptr);
    entry["daily_remaining_display"] = row.daily_remaining_display;
    entry["planned_today_minutes"] = row.planned_today_minutes;
    entry["planned_today_display"] = text_or_null(row.planned_today_display);
    entry.minutes("weekly_limit_minutes", "weekly_limit_display", row.weekly_limit_minutes);
    entry.minutes("weekly_worked_minutes", "weekly_worked_display", row.weekly_worked_minutes);
    entry.minutes("daily_overtime_limit_minutes", "daily_overtime_limit_display", row.daily_overtime_limit_minutes);
    // What is left under a cap goes through the formatter for remaining time, while the cap
    // itself, just above, is formatted as plain minutes.
    entry.remaining("daily_overtime_cap_remaining_minutes",
                    "daily_overtime_cap_remaining_display",
                    row.daily_overtime_cap_remaining_minutes);
    entry.minutes("weekly_overtime_limit_minutes", "weekly_overtime_limit_display", row.weekly_overtime_limit_minutes);
    entry.remaining("weekly_overtime_cap_remaining_minutes",
                    "weekly_overtime_cap_remaining_display",
                    row.weekly_overtime_cap_remaining_minutes);
    entry["weekly_plan_remaining_days"] = row.weekly_plan_remaining_days;
    entry["employee_workdays_per_week"] = row.employee_workdays_per_week;
    entry.minutes("weekly_plan_suggested_minutes", "weekly_plan_suggested_display", row.weekly_plan_suggested_minutes);
    entry["observed_sunday_weekday"] = row.observed_sunday_weekday;
    entry["observed_sunday_mode"] = row.observed_sunday_mode;
    entry["status"] = row.status;
    entry["is_currently_working"] = row.is_currently_working;
    return entry.take();
}

domain::Json to_json(const DashboardRecentMarking& marking)
{
    DistinctKeys item(7);
    // The id is optional in a marking, so a reader must accept null here; the other six keys are
    // copied as they are.
    item["id"] = marking.id ? domain::Json(*marking.id) : domain::Json(nullptr);
    item["employee_id"] = marking.employee_id;
    item["employee_name"] = marking.employee_name;
    item["employee_photo_data"] = marking.employee_photo_data;
    item["event_time"] = marking.event_time;
    item["event_type"] = marking.event_type;
    item["method"] = marking.method;
    return item.take();
}

} // namespace

// The set of keys varies with the alert: the plan figures, the shift details and the negotiable
// flag are each written only when the alert carries them. With all of them there are 23 keys,
// within the 24 reserved.
domain::Json to_json(const DashboardAlert& alert)
{
    DistinctKeys out(24);
    out["alert_key"] = alert.alert_key;
    out["employee_id"] = alert.employee_id;
    out["employee"] = alert.employee;
    out["employee_code"] = alert.employee_code;
    out["employee_photo_data"] = alert.employee_photo_data;
    out["work_date"] = alert.work_date;
    out["worked_minutes"] = alert.worked_minutes;
    out["worked_display"] = alert.worked_display;
    if (alert.with_plan) {
        out["planned_minutes"] = alert.planned_minutes;
        out["planned_display"] = alert.planned_display;
        // Inside the plan group the key is present even without a figure and then holds null, so a
        // missing key means no plan at all.
        out["remaining_minutes"] =
            alert.remaining_minutes ? domain::Json(*alert.remaining_minutes) : domain::Json(nullptr);
        out["remaining_display"] = alert.remaining_display;
    }
    out["overtime_minutes"] = alert.overtime_minutes;
    out["overtime_display"] = alert.overtime_display;
    out["estimated_cost_value"] = alert.estimated_cost_value;
    out["estimated_cost_display"] = alert.estimated_cost_display;
    out["estimated_rate_label"] = alert.estimated_rate_label;
    domain::Json breakdown = domain::Json::array();
    for (const OvertimeBreakdownItem& item : alert.overtime_breakdown) {
        // Each item is repacked as an OvertimeBreakdownRow to use the overload for that type. An
        // alert without items gets an empty array, not null.
        breakdown.push_back(to_json(OvertimeBreakdownRow{item.code, item.label, item.minutes, item.rate, item.value}));
    }
    out["overtime_breakdown"] = std::move(breakdown);
    out["stage"] = alert.stage;
    out["message"] = alert.message;
    if (alert.with_shift) {
        out["position"] = alert.position;
        out["first_check_in"] = text_or_null(alert.first_check_in);
    }
    // Tests whether the flag is set, not its value: false is written as false, and only an unset
    // flag leaves the key out.
    if (alert.negotiable) {
        out["negotiable"] = *alert.negotiable;
    }
    return out.take();
}

// The three arrays are built before the outer object so that they can be moved into it instead of
// copied. A list without entries becomes an empty array.
domain::Json to_json(const DashboardDailySummary& summary)
{
    domain::Json recent = domain::Json::array();
    for (const DashboardRecentMarking& marking : summary.recent_markings) {
        recent.push_back(to_json(marking));
    }
    domain::Json alerts = domain::Json::array();
    for (const DashboardAlert& alert : summary.pre_overtime_alerts) {
        alerts.push_back(to_json(alert));
    }
    domain::Json hours = domain::Json::array();
    for (const DashboardEmployeeHours& row : summary.hours_by_employee) {
        hours.push_back(to_json(row));
    }
    DistinctKeys out(15);
    out["date"] = summary.date;
    out["reference_datetime"] = summary.reference_datetime;
    out["is_current_day"] = summary.is_current_day;
    out["schedule_free_mode"] = summary.schedule_free_mode;
    out["active_employees"] = summary.active_employees;
    out["events_today"] = summary.events_today;
    out["recent_markings"] = std::move(recent);
    out["total_overtime_minutes"] = summary.total_overtime_minutes;
    out["total_overtime_display"] = summary.total_overtime_display;
    out["employees_with_overtime"] = summary.employees_with_overtime;
    out["incomplete_records"] = summary.incomplete_records;
    out["overtime_negotiation_enabled"] = summary.overtime_negotiation_enabled;
    // Counted from the summary's own list, so it equals the length of the alerts array built from
    // that list. The cast turns the unsigned size into the signed type used for the other counts.
    out["alerts_count"] = static_cast<std::int64_t>(summary.pre_overtime_alerts.size());
    out["pre_overtime_alerts"] = std::move(alerts);
    out["hours_by_employee"] = std::move(hours);
    return out.take();
}

} // namespace velmora::application
