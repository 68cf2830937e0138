#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// Table `employee_schedule_assignments`: which schedule applies to an employee over a date range. Superseded
/// assignments keep their (cut) range, so earlier days are still computed with the schedule of their time.
/// Every call is one short session of its own.
class AssignmentRepository
{
public:
    explicit AssignmentRepository(SessionFactory session_factory);

    /// In one transaction: every active assignment of the employee that reaches `starts_on` (open or ending on or
    /// after it) becomes inactive and ends on `starts_on`; then the new active assignment is inserted.
    EmployeeScheduleAssignment assign(std::int64_t employee_id,
                                      std::int64_t schedule_id,
                                      int observed_sunday_weekday,
                                      const domain::LocalDate& starts_on,
                                      const std::optional<domain::LocalDate>& ends_on,
                                      std::optional<std::int64_t> assigned_by);
    /// Deactivates every active assignment of the employee, cutting an open or later end to the effective date (or
    /// to the assignment's own start when that is later). Returns how many assignments were deactivated.
    int clear_active_assignments(std::int64_t employee_id, const domain::LocalDate& effective_date);
    /// Newest created first, employee and schedule loaded.
    std::vector<EmployeeScheduleAssignment> list_all() const;
    /// The assignment covering the date, active or not: latest start, then highest id. Schedule loaded.
    std::optional<EmployeeScheduleAssignment> get_active_assignment_for_date(std::int64_t employee_id,
                                                                             const domain::LocalDate& date) const;

private:
    SessionFactory m_session_factory;
};

// Development reset, inside the caller's transaction.
void delete_all_assignments(Session& session);

} // namespace velmora::persistence
