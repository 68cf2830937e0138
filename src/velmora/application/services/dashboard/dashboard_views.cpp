#include "velmora/application/services/dashboard/dashboard_views.h"

#include <cmath>

namespace velmora::application {
namespace {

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
        if (std::isfinite(real) && std::abs(real) < 9.0e18) {
            return static_cast<std::int64_t>(real);
        }
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1 : 0;
    }
    if (value->is_string()) {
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

std::int64_t integer(const domain::Json& object, const char* key)
{
    return optional_integer(object, key).value_or(0);
}

double real(const domain::Json& object, const char* key)
{
    const domain::Json* value = member(object, key);
    if (value != nullptr && value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? number : 0.0;
    }
    return 0.0;
}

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
        return value->dump();
    }
    return std::nullopt;
}

std::string text(const domain::Json& object, const char* key)
{
    return optional_text(object, key).value_or(std::string());
}

bool flag(const domain::Json& object, const char* key)
{
    const domain::Json* value = member(object, key);
    return value != nullptr && domain::json_truthy(*value);
}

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

DashboardEmployeeHours read_hours(const domain::Json& entry)
{
    DashboardEmployeeHours row;
    row.employee_id = integer(entry, "employee_id");
    row.employee = text(entry, "employee");
    row.employee_code = text(entry, "employee_code");
    row.employee_photo_data = text(entry, "employee_photo_data");
    row.position = text(entry, "position");
    row.live_status = text(entry, "live_status");
    row.work_date = text(entry, "work_date");
    row.worked_display = text(entry, "worked_display");
    row.daily_excess_display = text(entry, "daily_excess_display");
    row.daily_remaining_display = text(entry, "daily_remaining_display");
    row.planned_today_display = optional_text(entry, "planned_today_display");
    row.remaining_display = text(entry, "remaining_display");
    row.is_currently_working = flag(entry, "is_currently_working");
    return row;
}

DashboardRecentMarking read_recent(const domain::Json& entry)
{
    DashboardRecentMarking row;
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
    row.registered_by = optional_integer(entry, "registered_by");
    row.registered_by_name = optional_text(entry, "registered_by_name");
    return row;
}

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

} // namespace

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
    alert.first_check_in = optional_text(entry, "first_check_in");
    alert.message = text(entry, "message");
    if (const domain::Json* negotiable = member(entry, "negotiable")) {
        alert.negotiable = domain::json_truthy(*negotiable);
    }
    return alert;
}

DashboardDailySummary read_daily_summary(const domain::Json& summary)
{
    DashboardDailySummary view;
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
    view.accepted_today_minutes = optional_integer(context, "accepted_today_minutes");
    view.weekly_limit_minutes = integer(context, "weekly_limit_minutes");
    view.adjusted_worked_until_day_minutes = integer(context, "adjusted_worked_until_day_minutes");
    view.future_days = list<NegotiationFutureDay>(context, "future_days", read_future_day);
    view.accepted_overtime_breakdown =
        list<OvertimeBreakdownItem>(context, "accepted_overtime_breakdown", read_breakdown);
    view.hourly_base_value = real(context, "hourly_base_value");
    return view;
}

} // namespace velmora::application
