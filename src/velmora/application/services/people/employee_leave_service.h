#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AdjustmentRepository;
class EmployeeLeaveRepository;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;
class AuthService;

/// A leave period with the range it was in effect.
struct LeavePeriodRecord
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    std::string leave_type; // "INCAPACITY" or "PERMISSION"
    std::string leave_type_label;
    domain::LocalDate starts_on;
    domain::LocalDate ends_on;
    domain::LocalDate effective_starts_on;
    /// Before `effective_starts_on` when the employee worked on the first day: the leave never took effect.
    domain::LocalDate effective_ends_on;
    std::string reason; // empty when none
    bool is_active = true;
};

/// What the leave dialog sends. `leave_type` is the member's text in any case, blanks around allowed.
struct LeavePeriodInput
{
    std::string leave_type;
    domain::LocalDate starts_on;
    domain::LocalDate ends_on;
    std::optional<std::string> reason;
};

/// The day before the first attendance day inside [starts_on, ends_on], or `ends_on` when there is none.
/// `attendance_days` ascending.
domain::LocalDate leave_effective_end(const domain::LocalDate& starts_on,
                                      const domain::LocalDate& ends_on,
                                      const std::vector<domain::LocalDate>& attendance_days);

/// Incapacities and permissions of the employees. A leave stops counting on the day before the employee's first
/// attendance inside it; attendance is read from the effective markings (applied corrections and voids laid over
/// the stored ones), so a voided mistaken marking does not end a leave. Changes need "manage_employee_leaves";
/// failures are domain::ValueError (or the permission error) raised before anything is stored.
class EmployeeLeaveService
{
public:
    EmployeeLeaveService(persistence::EmployeeLeaveRepository& leaves,
                         persistence::EmployeeRepository& employees,
                         persistence::RawEventRepository& raw_events,
                         persistence::AdjustmentRepository& adjustments,
                         AuditService& audit,
                         AuthService& auth);

    LeavePeriodRecord
    register_period(std::int64_t employee_id, const LeavePeriodInput& input, std::optional<std::int64_t> actor_user_id);
    LeavePeriodRecord
    update_period(std::int64_t period_id, const LeavePeriodInput& input, std::optional<std::int64_t> actor_user_id);
    void delete_period(std::int64_t period_id, std::optional<std::int64_t> actor_user_id);
    /// Newest first; the effective start is the start.
    std::vector<LeavePeriodRecord> list_periods(std::int64_t employee_id, bool active_only = true) const;
    /// Leaves in effect inside [from_date, to_date], ascending by start then end, both effective dates clipped to
    /// the window.
    std::vector<LeavePeriodRecord> list_effective_periods(std::int64_t employee_id,
                                                          const domain::LocalDate& from_date,
                                                          const domain::LocalDate& to_date) const;

    /// Distinct dates, ascending, of the employee's effective markings from `from_date` 00:00 through the end of
    /// `to_date`. One read of markings and one of their applied adjustments.
    std::vector<domain::LocalDate> attendance_days(std::int64_t employee_id,
                                                   const domain::LocalDate& from_date,
                                                   const domain::LocalDate& to_date) const;

private:
    void check_overlap(std::int64_t employee_id,
                       const domain::LocalDate& starts_on,
                       const domain::LocalDate& ends_on,
                       std::optional<std::int64_t> excluded_period_id) const;

    persistence::EmployeeLeaveRepository& m_leaves;
    persistence::EmployeeRepository& m_employees;
    persistence::RawEventRepository& m_raw_events;
    persistence::AdjustmentRepository& m_adjustments;
    AuditService& m_audit;
    AuthService& m_auth;
};

} // namespace velmora::application
