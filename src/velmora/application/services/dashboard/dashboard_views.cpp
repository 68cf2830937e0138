/*
 * Converts the dashboard's view structs to JSON and reads them back. Writing goes through
 * DistinctKeys, which appends members in statement order, so that order is the order of the
 * output. Reading goes through small accessors that turn absent, null or mistyped members into
 * defaults instead of failing, and the readers of nested lists are passed to a common template.
 * Optional fields and the `with_` flags of an alert carry the difference between an absent value
 * and an empty one across both directions. A key changed on one side must be changed on the other,
 * or it silently reads back as a default.
 */
#include "velmora/application/services/dashboard/dashboard_views.h"

#include <cmath>

#include "velmora/application/services/dashboard/dashboard_overtime_cost.h"
#include "velmora/domain/text.h"

namespace velmora::application {
namespace {

// Folds three cases into nullptr: the value is not an object, the key is missing, or the member is
// null. The accessors below rely on this to accept any JSON value. The pointer refers into
// `object` and is valid only while that object lives unchanged.
const domain::Json* member(const domain::Json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Accepts integers, floats, booleans and numeric strings, and gives nullopt for anything else, so
// that callers can tell an unreadable value from a real 0.
std::optional<std::int64_t> optional_integer(const domain::Json& object, const char* key)
{
    const domain::Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double real = value->get<double>();
        // Casting a double outside the range of int64 is undefined behaviour, so NaN, infinities
        // and values near the limit of about 9.22e18 are turned away first. The cast cuts toward
        // zero: 7.9 becomes 7 and -7.9 becomes -7.
        if (std::isfinite(real) && std::abs(real) < 9.0e18) {
            return static_cast<std::int64_t>(real);
        }
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    if (value->is_string()) {
        // `std::stoll` throws on text without a leading number and on overflow; both end as
        // nullopt. It also stops at the first character it can't use, so `used` must reach the end
        // of the text: "12" gives 12, while "12h" and "12.5" are rejected.
        try {
            std::size_t used = 0;
            const std::string text = value->get<std::string>();
            const long long parsed = std::stoll(text, &used);
            if (used == text.size()) {
                return parsed;
            }
        } catch (...) {
        }
    }
    return std::nullopt;
}

// For fields where a missing value and zero mean the same; use `optional_integer` where they must
// stay apart.
std::int64_t integer(const domain::Json& object, const char* key)
{
    return optional_integer(object, key).value_or(0);
}

double real(const domain::Json& object, const char* key)
{
    const domain::Json* value = member(object, key);
    // Stricter than the integer reader: a numeric string such as "1.5" or a boolean gives 0.0
    // here. A number that is not finite also becomes 0.0, so it can't spread through later sums.
    if (value != nullptr && value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? number : 0.0;
    }
    return 0.0;
}

// Numbers and booleans are accepted as text, so an employee code stored as the number 17 reads as
// "17". Arrays and objects give nullopt, and an empty string stays a value of its own.
std::optional<std::string> optional_text(const domain::Json& object, const char* key)
{
    const domain::Json* value = member(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_number_integer()) {
        return std::to_string(value->get<std::int64_t>());
    }
    if (value->is_number_float() || value->is_boolean()) {
        // For a float or a boolean, `dump` gives its JSON spelling, such as 1.5 or true, without
        // quotes.
        return value->dump();
    }
    return std::nullopt;
}

std::string text(const domain::Json& object, const char* key)
{
    return optional_text(object, key).value_or(std::string());
}

// Judges the value by its truthiness instead of demanding a boolean; a missing or null member is
// false.
bool flag(const domain::Json& object, const char* key)
{
    const domain::Json* value = member(object, key);
    return value != nullptr && domain::json_truthy(*value);
}

// Reads an array member by handing every entry to `read`. Entries that are not objects are not
// skipped: the accessors find no members in them, so they become items with default values and the
// list keeps its length. A missing member or one that is not an array gives an empty list.
template <typename Item, typename Reader>
std::vector<Item> list(const domain::Json& object, const char* key, Reader read)
{
    std::vector<Item> items;
    const domain::Json* value = member(object, key);
    if (value == nullptr || !value->is_array()) {
        return items;
    }
    items.reserve(value->size());
    for (const domain::Json& entry : *value) {
        items.push_back(read(entry));
    }
    return items;
}

// Reads one row of hours. Display texts that the writer derives from minutes, such as
// `overtime_display`, are not read, because the struct holds only their minutes; those it holds as
// text, such as `worked_display`, are taken as they stand.
DashboardEmployeeHours read_hours(const domain::Json& entry)
{
    DashboardEmployeeHours row;
    row.employee_id = integer(entry, "employee_id");
    row.employee_code = text(entry, "employee_code");
    row.employee = text(entry, "employee");
    row.employee_photo_data = text(entry, "employee_photo_data");
    row.position = text(entry, "position");
    row.schedule_display = text(entry, "schedule_display");
    row.live_status = text(entry, "live_status");
    row.first_check_in = optional_text(entry, "first_check_in");
    row.last_activity = text(entry, "last_activity");
    row.last_event_type = text(entry, "last_event_type");
    row.work_date = text(entry, "work_date");
    row.worked_hours = real(entry, "worked_hours");
    row.worked_minutes = integer(entry, "worked_minutes");
    row.worked_display = text(entry, "worked_display");
    row.overtime_minutes = integer(entry, "overtime_minutes");
    row.overtime_weekly_minutes = integer(entry, "overtime_weekly_minutes");
    row.overtime_weekly_day_minutes = integer(entry, "overtime_weekly_day_minutes");
    row.overtime_daily_minutes = integer(entry, "overtime_daily_minutes");
    row.remaining_for_overtime = integer(entry, "remaining_for_overtime");
    row.remaining_display = text(entry, "remaining_display");
    row.daily_excess_minutes = integer(entry, "daily_excess_minutes");
    row.daily_excess_display = text(entry, "daily_excess_display");
    // Stays optional because a day without overtime control has no remainder, which is not the
    // same as 0 minutes left.
    row.daily_remaining_minutes = optional_integer(entry, "daily_remaining_minutes");
    row.daily_remaining_display = text(entry, "daily_remaining_display");
    row.planned_today_minutes = integer(entry, "planned_today_minutes");
    row.planned_today_display = optional_text(entry, "planned_today_display");
    row.weekly_limit_minutes = integer(entry, "weekly_limit_minutes");
    row.weekly_worked_minutes = integer(entry, "weekly_worked_minutes");
    row.daily_overtime_limit_minutes = integer(entry, "daily_overtime_limit_minutes");
    row.daily_overtime_cap_remaining_minutes = integer(entry, "daily_overtime_cap_remaining_minutes");
    row.weekly_overtime_limit_minutes = integer(entry, "weekly_overtime_limit_minutes");
    row.weekly_overtime_cap_remaining_minutes = integer(entry, "weekly_overtime_cap_remaining_minutes");
    row.weekly_plan_remaining_days = static_cast<int>(integer(entry, "weekly_plan_remaining_days"));
    row.employee_workdays_per_week = static_cast<int>(integer(entry, "employee_workdays_per_week"));
    row.weekly_plan_suggested_minutes = integer(entry, "weekly_plan_suggested_minutes");
    // The fallback is 6, Sunday, and not the usual 0, which would make Monday the rest day for a
    // row that lacks the key.
    row.observed_sunday_weekday = static_cast<int>(optional_integer(entry, "observed_sunday_weekday").value_or(6));
    row.observed_sunday_mode = text(entry, "observed_sunday_mode");
    row.status = text(entry, "status");
    row.is_currently_working = flag(entry, "is_currently_working");
    return row;
}

DashboardRecentMarking read_recent(const domain::Json& entry)
{
    DashboardRecentMarking row;
    // An id that is missing or unreadable stays unset and is written back as null, not as 0, which
    // would look like a real id.
    row.id = optional_integer(entry, "id");
    row.employee_id = integer(entry, "employee_id");
    row.employee_name = text(entry, "employee_name");
    row.employee_photo_data = text(entry, "employee_photo_data");
    row.event_time = text(entry, "event_time");
    row.event_type = text(entry, "event_type");
    row.method = text(entry, "method");
    return row;
}

EmployeeMarkingRow read_marking(const domain::Json& entry)
{
    EmployeeMarkingRow row;
    row.id = optional_integer(entry, "id");
    row.event_time = text(entry, "event_time");
    row.event_type = text(entry, "event_type");
    row.method = text(entry, "method");
    row.observation = text(entry, "observation");
    // Both the id and the name of who registered the marking stay optional, so a marking without
    // that person is distinct from one with id 0 or an empty name.
    row.registered_by = optional_integer(entry, "registered_by");
    row.registered_by_name = optional_text(entry, "registered_by_name");
    return row;
}

// Serves both the alerts and the accepted overtime of the negotiation context, so a change to its
// keys affects the two.
OvertimeBreakdownItem read_breakdown(const domain::Json& entry)
{
    OvertimeBreakdownItem item;
    item.code = text(entry, "code");
    item.label = text(entry, "label");
    item.minutes = integer(entry, "minutes");
    item.rate = real(entry, "rate");
    item.value = real(entry, "value");
    return item;
}

NegotiationFutureDay read_future_day(const domain::Json& entry)
{
    NegotiationFutureDay day;
    day.date = text(entry, "date");
    day.weekday = text(entry, "weekday");
    day.planned_minutes = integer(entry, "planned_minutes");
    day.is_planned_workday = flag(entry, "is_planned_workday");
    return day;
}

// Writes an explicit null for an unset text, so the key is still present in the output. Both
// branches are built as Json because the conditional operator needs a common type.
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
    // `keys` only sizes the storage, so appending up to that many members does not reallocate.
    // Going past it is still correct and merely costs a reallocation.
    explicit DistinctKeys(std::size_t keys)
    {
        m_members.reserve(keys);
    }
    domain::Json& operator[](const char* key)
    {
        // Calls the vector's own `emplace_back`, which does not look for an equal key. Writing the
        // same key twice would therefore leave two members in the object. The returned reference
        // must be used before the next key is added, as growth of the vector can invalidate it.
        return m_members.Container::emplace_back(key, nullptr).second;
    }
    // Writes the number and its text from the same value, so the two can't disagree, with the
    // display key placed right after the minutes.
    void minutes(const char* key, const char* display_key, std::int64_t minutes)
    {
        (*this)[key] = minutes;
        (*this)[display_key] = domain::format_minutes(static_cast<long long>(minutes));
    }
    // The counterpart of `minutes` for amounts left, which can be negative once a cap is exceeded,
    // and so take the formatter for remainders.
    void remaining(const char* key, const char* display_key, std::int64_t minutes)
    {
        (*this)[key] = minutes;
        (*this)[display_key] = domain::format_remaining(static_cast<long long>(minutes));
    }
    // Moves the members out without copying them, so this is the last call on the object; keys
    // added afterwards would not reach the result.
    domain::Json take()
    {
        return domain::Json(std::move(m_members));
    }

private:
    domain::Json::object_t m_members;
};

// Some display texts come ready from the row and others are formed here from the minutes. The
// statements must keep their order, since it decides the order of the keys.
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
    entry["remaining_for_overtime"] = row.remaining_for_overtime;
    entry["remaining_display"] = row.remaining_display;
    entry["daily_excess_minutes"] = row.daily_excess_minutes;
    entry["daily_excess_display"] = row.daily_excess_display;
    // Null tells the reader that the day has no remainder to control; writing 0 would say that the
    // plan is exactly used up.
    entry["daily_remaining_minutes"] =
        row.daily_remaining_minutes ? domain::Json(*row.daily_remaining_minutes) : domain::Json(nullptr);
    entry["daily_remaining_display"] = row.daily_remaining_display;
    entry["planned_today_minutes"] = row.planned_today_minutes;
    entry["planned_today_display"] = text_or_null(row.planned_today_display);
    entry.minutes("weekly_limit_minutes", "weekly_limit_display", row.weekly_limit_minutes);
    entry.minutes("weekly_worked_minutes", "weekly_worked_display", row.weekly_worked_minutes);
    entry.minutes("daily_overtime_limit_minutes", "daily_overtime_limit_display", row.daily_overtime_limit_minutes);
    // The cap minus the minutes already used, so a row 30 minutes over its cap carries -30 here.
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
    // The four plan keys are left out together when the alert has no plan, instead of being
    // written as zeros. The reader looks for `planned_minutes` to set the flag again.
    if (alert.with_plan) {
        out["planned_minutes"] = alert.planned_minutes;
        out["planned_display"] = alert.planned_display;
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
        // Each item is repacked as an OvertimeBreakdownRow so that the writer declared for that
        // type decides its keys, and the alert does not spell them out a second time.
        breakdown.push_back(to_json(OvertimeBreakdownRow{item.code, item.label, item.minutes, item.rate, item.value}));
    }
    out["overtime_breakdown"] = std::move(breakdown);
    out["stage"] = alert.stage;
    out["message"] = alert.message;
    // As with the plan, the presence of `position` is what tells the reader that the alert carries
    // its shift, so it is written even when empty.
    if (alert.with_shift) {
        out["position"] = alert.position;
        out["first_check_in"] = text_or_null(alert.first_check_in);
    }
    // This tests whether a value is set, not whether it is true: a set false is written as false,
    // and only an unset one leaves the key out.
    if (alert.negotiable) {
        out["negotiable"] = *alert.negotiable;
    }
    return out.take();
}

domain::Json to_json(const DashboardDailySummary& summary)
{
    // The three nested lists are built before the outer object and later moved into it, so their
    // possibly long contents are not copied.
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
    // Counted from the list itself, so it can't differ from the alerts written below it. It is not
    // read back, as the struct has no field for it.
    out["alerts_count"] = static_cast<std::int64_t>(summary.pre_overtime_alerts.size());
    out["pre_overtime_alerts"] = std::move(alerts);
    out["hours_by_employee"] = std::move(hours);
    return out.take();
}

DashboardAlert read_dashboard_alert(const domain::Json& entry)
{
    DashboardAlert alert;
    alert.alert_key = text(entry, "alert_key");
    alert.stage = text(entry, "stage");
    alert.employee_id = integer(entry, "employee_id");
    alert.employee = text(entry, "employee");
    alert.employee_code = text(entry, "employee_code");
    alert.employee_photo_data = text(entry, "employee_photo_data");
    alert.position = text(entry, "position");
    alert.work_date = text(entry, "work_date");
    alert.overtime_minutes = integer(entry, "overtime_minutes");
    alert.overtime_display = text(entry, "overtime_display");
    alert.worked_display = text(entry, "worked_display");
    alert.planned_display = text(entry, "planned_display");
    alert.worked_minutes = integer(entry, "worked_minutes");
    alert.planned_minutes = integer(entry, "planned_minutes");
    alert.remaining_minutes = optional_integer(entry, "remaining_minutes");
    alert.remaining_display = text(entry, "remaining_display");
    alert.first_check_in = optional_text(entry, "first_check_in");
    alert.message = text(entry, "message");
    // Absent or null leaves the field unset, so the key is omitted again on writing; any other
    // value is reduced to true or false.
    if (const domain::Json* negotiable = member(entry, "negotiable")) {
        alert.negotiable = domain::json_truthy(*negotiable);
    }
    alert.estimated_cost_value = real(entry, "estimated_cost_value");
    alert.estimated_cost_display = text(entry, "estimated_cost_display");
    alert.estimated_rate_label = text(entry, "estimated_rate_label");
    alert.overtime_breakdown = list<OvertimeBreakdownItem>(entry, "overtime_breakdown", read_breakdown);
    // Looks at whether the key exists and not at its value, so a null `planned_minutes` still
    // counts as having a plan. Input that is not an object gets a plan but, by the line below, no
    // shift.
    alert.with_plan = !entry.is_object() || entry.contains("planned_minutes");
    alert.with_shift = entry.is_object() && entry.contains("position");
    return alert;
}

// Any JSON value is accepted: one that is not an object yields a view with empty lists, zeros and
// false flags instead of an error. The overtime text is taken as given and not formed again from
// the minutes.
DashboardDailySummary read_daily_summary(const domain::Json& summary)
{
    DashboardDailySummary view;
    view.date = text(summary, "date");
    view.reference_datetime = text(summary, "reference_datetime");
    view.is_current_day = flag(summary, "is_current_day");
    view.schedule_free_mode = flag(summary, "schedule_free_mode");
    view.active_employees = integer(summary, "active_employees");
    view.events_today = integer(summary, "events_today");
    view.total_overtime_display = text(summary, "total_overtime_display");
    view.total_overtime_minutes = integer(summary, "total_overtime_minutes");
    view.employees_with_overtime = integer(summary, "employees_with_overtime");
    view.incomplete_records = integer(summary, "incomplete_records");
    view.overtime_negotiation_enabled = flag(summary, "overtime_negotiation_enabled");
    view.pre_overtime_alerts = list<DashboardAlert>(summary, "pre_overtime_alerts", read_dashboard_alert);
    view.hours_by_employee = list<DashboardEmployeeHours>(summary, "hours_by_employee", read_hours);
    view.recent_markings = list<DashboardRecentMarking>(summary, "recent_markings", read_recent);
    return view;
}

std::vector<EmployeeMarkingRow> read_employee_markings(const domain::Json& rows)
{
    std::vector<EmployeeMarkingRow> markings;
    // The rows are the top-level value here and not a member under a key, so the `list` helper
    // does not fit. Anything but an array gives an empty result.
    if (!rows.is_array()) {
        return markings;
    }
    markings.reserve(rows.size());
    for (const domain::Json& entry : rows) {
        markings.push_back(read_marking(entry));
    }
    return markings;
}

OvertimeNegotiationContext read_negotiation_context(const domain::Json& context)
{
    OvertimeNegotiationContext view;
    view.week_start = text(context, "week_start");
    view.week_end = text(context, "week_end");
    view.worked_today_minutes = integer(context, "worked_today_minutes");
    view.planned_today_minutes = integer(context, "planned_today_minutes");
    view.daily_excess_minutes = integer(context, "daily_excess_minutes");
    // Kept optional so that a day with no accepted figure is not confused with one where 0 minutes
    // were accepted.
    view.accepted_today_minutes = optional_integer(context, "accepted_today_minutes");
    view.weekly_limit_minutes = integer(context, "weekly_limit_minutes");
    view.adjusted_worked_until_day_minutes = integer(context, "adjusted_worked_until_day_minutes");
    view.future_days = list<NegotiationFutureDay>(context, "future_days", read_future_day);
    view.accepted_overtime_breakdown =
        list<OvertimeBreakdownItem>(context, "accepted_overtime_breakdown", read_breakdown);
    // Must be a JSON number: text such as "5000" gives 0.0, although the minute fields above would
    // accept numeric text.
    view.hourly_base_value = real(context, "hourly_base_value");
    return view;
}

} // namespace velmora::application
