#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {

// Entities are plain detached snapshots of one row each: fields are named as the columns, nullable columns are
// optional, and the member initialisers are the defaults a row created through the entity gets. Columns filled by
// the database (the "now" defaults) are left to it on insert and read back afterwards.

/// Table `users`: a login account of the desktop program.
struct User
{
    std::int64_t id = 0;
    std::string username;
    std::string full_name;
    std::string gender = "NO_DEFINIDO";
    std::string password_hash;
    std::string role = "SUPERVISOR";
    std::string permissions_json = "{}";
    bool is_active = true;
    domain::LocalDateTime created_at; // UTC, database default
    domain::LocalDateTime updated_at; // UTC, set on every change
};

/// Table `employees`: a person whose attendance the system records. `id` is the internal number other tables use;
/// `employee_id` is the visible code.
struct Employee
{
    std::int64_t id = 0;
    std::string employee_id;
    std::string full_name;
    std::string document_type = "GEN";
    std::string document_id;
    std::string position;
    std::optional<domain::LocalDate> employment_starts_on;
    std::optional<domain::LocalDate> employment_ends_on;
    std::optional<int> schedule_free_workdays_per_week;
    std::string observed_sunday_mode = "dynamic";
    std::optional<int> observed_sunday_fixed_weekday;
    std::optional<std::string> photo_data;
    bool is_active = true;
    domain::LocalDateTime created_at; // UTC
    domain::LocalDateTime updated_at; // UTC
    std::optional<std::int64_t> created_by;
    std::optional<std::int64_t> updated_by;
};

/// Table `work_schedules`: a named work schedule.
struct WorkSchedule
{
    std::int64_t id = 0;
    std::string name;
    domain::LocalTime expected_check_in;
    domain::LocalTime expected_check_out;
    int expected_break_minutes = 60;
    int lateness_tolerance_minutes = 5;
    bool apply_overtime = false;
    std::string active_weekdays_json = "[0,1,2,3,4]";
    bool allow_overnight = false;
    bool allow_multiple_breaks = false;
    std::optional<int> alert_threshold_minutes;
    bool is_active = true;
    domain::LocalDateTime created_at; // UTC
    domain::LocalDateTime updated_at; // UTC
    std::optional<std::int64_t> created_by;
    std::optional<std::int64_t> updated_by;
};

/// Table `employee_schedule_assignments`: a schedule assigned to an employee for a date range. `employee` and
/// `schedule` are filled only when the query loaded them together with the row.
struct EmployeeScheduleAssignment
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    std::int64_t schedule_id = 0;
    int observed_sunday_weekday = 6;
    domain::LocalDate starts_on;
    std::optional<domain::LocalDate> ends_on; // open-ended when absent
    bool is_active = true;
    std::optional<std::int64_t> assigned_by;
    domain::LocalDateTime created_at; // UTC

    std::optional<Employee> employee;
    std::optional<WorkSchedule> schedule;
};

/// Table `employee_leave_periods`: an incapacity or permission over an inclusive date range.
struct EmployeeLeavePeriod
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::EmployeeLeaveType leave_type = domain::EmployeeLeaveType::INCAPACITY;
    domain::LocalDate starts_on;
    domain::LocalDate ends_on;
    std::optional<std::string> reason;
    bool is_active = true;
    std::optional<std::int64_t> created_by;
    domain::LocalDateTime created_at; // UTC
    std::optional<std::int64_t> updated_by;
    domain::LocalDateTime updated_at; // UTC

    std::optional<Employee> employee;
};

/// Table `audit_log`: one audit entry; `created_at` is always left to the database (UTC).
struct AuditLog
{
    std::int64_t id = 0;
    std::optional<std::int64_t> actor_user_id;
    std::string action;
    std::string entity_type;
    std::optional<std::string> entity_id;
    std::optional<std::string> metadata_json;
    domain::LocalDateTime created_at;
};

/// Table `app_settings`: one program setting, keyed by `key`.
struct AppSetting
{
    std::string key;
    std::string value;
    std::optional<std::int64_t> updated_by;
    domain::LocalDateTime updated_at; // the settings repository writes local wall-clock time
};

} // namespace velmora::persistence
