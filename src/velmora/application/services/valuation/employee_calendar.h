#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

/// How the employee calendar paints a day.
enum class CalendarDayStatus
{
    INACTIVE,
    ATTENDED,
    EMERGENCY,
    LEAVE,
    ABSENT,
    REST,
    NEUTRAL,
};

/// "inactive", "attended", "emergency", "leave", "absent", "rest" or "neutral".
std::string_view to_text(CalendarDayStatus status);

/// One day of an employee's calendar.
struct EmployeeCalendarDay
{
    domain::LocalDate work_date;
    CalendarDayStatus status = CalendarDayStatus::NEUTRAL;
    /// False outside the contract.
    bool expected_workday = false;
    /// Effective markings on the day, or a stored result that saw markings.
    bool has_attendance = false;
    /// An effective check-out of the day carries the emergency tag, whatever the status.
    bool has_emergency = false;
    /// A leave covers the day and counts there (in contract and an expected workday).
    bool has_leave = false;
    /// In contract and not an expected workday.
    bool is_rest_day = false;
    /// Of the leave covering the day, counted or not; empty without one.
    std::string leave_type;
    std::string leave_type_label;
    std::string leave_reason;

    bool operator==(const EmployeeCalendarDay&) const = default;
};

/// Every day of a range in order, with the counts of the five counted statuses.
struct EmployeeCalendarRange
{
    domain::LocalDate from_date;
    domain::LocalDate to_date;
    std::vector<EmployeeCalendarDay> days;
    int attended_count = 0;
    int absent_count = 0;
    int emergency_count = 0;
    int leave_count = 0;
    int rest_count = 0;
};

struct EmployeeCalendarMonth : EmployeeCalendarRange
{
    domain::LocalDate month_start;
    domain::LocalDate month_end;
};

/// The leave periods in effect for an employee inside [from, to], ascending, dates clipped to the window (as
/// EmployeeLeaveService::list_effective_periods gives them).
using LeavePeriodLookup = std::function<std::vector<LeavePeriodRecord>(
    std::int64_t employee_id, const domain::LocalDate& from_date, const domain::LocalDate& to_date)>;

} // namespace velmora::application
