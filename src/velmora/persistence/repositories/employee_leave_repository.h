#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// Table `employee_leave_periods`: incapacities and permissions over inclusive date ranges. Stores what it gets;
/// overlaps and formats are the leave service's checks. Every call is one short session of its own.
class EmployeeLeaveRepository
{
public:
    explicit EmployeeLeaveRepository(SessionFactory session_factory);

    /// Inserts an active period; `created_by` and `updated_by` are the acting user.
    EmployeeLeavePeriod create(std::int64_t employee_id,
                               domain::EmployeeLeaveType leave_type,
                               const domain::LocalDate& starts_on,
                               const domain::LocalDate& ends_on,
                               const std::optional<std::string>& reason,
                               std::optional<std::int64_t> actor_user_id);
    /// Periods overlapping [from, to], by start then end ascending.
    std::vector<EmployeeLeavePeriod> list_for_employee_between(std::int64_t employee_id,
                                                               const domain::LocalDate& from_date,
                                                               const domain::LocalDate& to_date,
                                                               bool active_only = true) const;
    /// By start then end descending.
    std::vector<EmployeeLeavePeriod> list_for_employee(std::int64_t employee_id, bool active_only = true) const;
    std::optional<EmployeeLeavePeriod> get_by_id(std::int64_t period_id) const;
    /// Overwrites type, dates and reason and sets `updated_by`; nothing when no period has the id.
    std::optional<EmployeeLeavePeriod> update(std::int64_t period_id,
                                              domain::EmployeeLeaveType leave_type,
                                              const domain::LocalDate& starts_on,
                                              const domain::LocalDate& ends_on,
                                              const std::optional<std::string>& reason,
                                              std::optional<std::int64_t> actor_user_id);
    /// Physical delete; false when no period had the id.
    bool delete_by_id(std::int64_t period_id);
    /// Deletes every period of the employee; returns how many.
    int delete_by_employee_id(std::int64_t employee_id);

private:
    SessionFactory m_session_factory;
};

// Development reset, inside the caller's transaction.
void delete_all_leave_periods(Session& session);

} // namespace velmora::persistence
