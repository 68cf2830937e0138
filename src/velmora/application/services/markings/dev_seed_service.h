#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "velmora/domain/date_time.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class SessionFactory;
} // namespace velmora::persistence

namespace velmora::application {

class AssignmentService;
class AuditService;
class AuthService;
class EmployeeService;
class EventService;
class ScheduleService;

/// Counts of a development reset or demo load; the demo keys stay 0 in clean mode.
struct DevSeedStatistics
{
    std::int64_t employees_removed = 0;
    std::int64_t schedules_removed = 0;
    std::int64_t events_removed = 0;
    std::int64_t employees = 0;
    std::int64_t schedules = 0;
    std::int64_t events_created = 0;

    bool operator==(const DevSeedStatistics&) const = default;
};

/// Development tool: empties the business data of a database without markings (employees with everything that points
/// at them: leaves, phones, activation codes and mobile markings not yet projected) and loads a small fixed demo set
/// dated by the application clock. Every operation needs "manage_business_data_reset".
class DevSeedService
{
public:
    DevSeedService(persistence::SessionFactory session_factory,
                   AuthService& auth,
                   AuditService& audit,
                   EmployeeService& employees,
                   ScheduleService& schedules,
                   AssignmentService& assignments,
                   EventService& events,
                   std::shared_ptr<const support::Clock> clock = nullptr);
    ~DevSeedService();

    DevSeedStatistics prepare_startup_mode(std::string_view mode, std::optional<std::int64_t> actor_user_id);
    DevSeedStatistics clear_business_data(std::optional<std::int64_t> actor_user_id);
    /// Fills `employees`, `schedules` and `events_created` only.
    DevSeedStatistics load_demo_data(std::optional<std::int64_t> actor_user_id);

private:
    void require_reset_permission(std::optional<std::int64_t> actor_user_id) const;
    DevSeedStatistics clear();
    void audit_reset(std::string_view mode, const DevSeedStatistics& statistics, std::optional<std::int64_t> actor);

    // Behind a pointer so this header needs only a forward declaration.
    std::unique_ptr<const persistence::SessionFactory> m_session_factory;
    AuthService& m_auth;
    AuditService& m_audit;
    EmployeeService& m_employees;
    ScheduleService& m_schedules;
    AssignmentService& m_assignments;
    EventService& m_events;
    std::shared_ptr<const support::Clock> m_clock;
};

} // namespace velmora::application
