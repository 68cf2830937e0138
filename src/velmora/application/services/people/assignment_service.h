#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AssignmentRepository;
class EmployeeRepository;
class ScheduleRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// The weekday that stands in for Sunday under a schedule: the requested one, checked against the schedule's
/// non-working weekdays, or by default Sunday when free, else the first free weekday, else Sunday.
/// Throws domain::ValueError for a requested weekday outside 0..6 or on a working day.
int resolve_observed_sunday_weekday(std::string_view active_weekdays_json, std::optional<int> requested_weekday);

/// An assignment as created, listed or found for a date. The names are filled where the operation gives them.
struct AssignmentRecord
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    std::int64_t schedule_id = 0;
    int observed_sunday_weekday = 6;
    std::string observed_sunday_weekday_name;
    domain::LocalDate starts_on;
    std::optional<domain::LocalDate> ends_on;
    bool is_active = true;
    domain::LocalDateTime created_at;
    std::string employee_name; // listed assignments only; empty when the row is gone
    std::string schedule_name; // listed assignments and the assignment for a date
};

/// Assigns schedules to employees and ends them. A new assignment supersedes the employee's active ones that reach
/// its start; superseded rows are kept. Checks no permission itself (the employees tab gates it).
class AssignmentService
{
public:
    AssignmentService(persistence::AssignmentRepository& assignments,
                      persistence::EmployeeRepository& employees,
                      persistence::ScheduleRepository& schedules,
                      AuditService& audit);

    /// One assignment per known employee, in the order given; unknown ids are skipped. Each one is stored and
    /// audited on its own.
    std::vector<AssignmentRecord>
    assign_schedule_to_employees(std::int64_t schedule_id,
                                 const std::vector<std::int64_t>& employee_ids,
                                 const domain::LocalDate& starts_on,
                                 const std::optional<domain::LocalDate>& ends_on,
                                 std::optional<std::int64_t> actor_user_id,
                                 std::optional<int> observed_sunday_weekday = std::nullopt);
    /// Ends every active assignment of the employee at the date; returns how many.
    int clear_schedule_for_employee(std::int64_t employee_id,
                                    const domain::LocalDate& effective_on,
                                    std::optional<std::int64_t> actor_user_id);
    std::optional<AssignmentRecord> get_assignment_for_date(std::int64_t employee_id,
                                                            const domain::LocalDate& target_date) const;
    /// Newest first.
    std::vector<AssignmentRecord> list_assignments() const;

private:
    persistence::AssignmentRepository& m_assignments;
    persistence::EmployeeRepository& m_employees;
    persistence::ScheduleRepository& m_schedules;
    AuditService& m_audit;
};

} // namespace velmora::application
