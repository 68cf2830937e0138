#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class ScheduleRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;
class AuthService;

/// What the schedule dialog sends. Times, weekdays and the alert threshold are stored as given.
struct ScheduleInput
{
    std::string name;
    domain::LocalTime expected_check_in;
    domain::LocalTime expected_check_out;
    int expected_break_minutes = 60;
    int lateness_tolerance_minutes = 5;
    bool apply_overtime = false;
    std::vector<int> active_weekdays = {0, 1, 2, 3, 4};
    bool allow_overnight = false;
    bool allow_multiple_breaks = false;
    std::optional<int> alert_threshold_minutes;
};

/// A work schedule as the service returns it, with the weekdays parsed.
struct ScheduleRecord
{
    std::int64_t id = 0;
    std::string name;
    domain::LocalTime expected_check_in;
    domain::LocalTime expected_check_out;
    int expected_break_minutes = 0;
    int lateness_tolerance_minutes = 0;
    bool apply_overtime = false;
    std::vector<int> active_weekdays;
    bool allow_overnight = false;
    bool allow_multiple_breaks = false;
    std::optional<int> alert_threshold_minutes;
    bool is_active = true;
    domain::LocalDateTime created_at;
    domain::LocalDateTime updated_at;
};

/// The integers of a stored weekday list in their order; text that is not a JSON list of integers gives none.
std::vector<int> parse_active_weekdays(std::string_view active_weekdays_json);
/// "[0, 1, 2]": the stored form of a weekday list.
std::string active_weekdays_text(const std::vector<int>& active_weekdays);

/// The named work schedules. Changes need "manage_schedules" and are audited; failures are domain::ValueError
/// (or the permission error) raised before anything is stored.
class ScheduleService
{
public:
    ScheduleService(persistence::ScheduleRepository& schedules, AuditService& audit, AuthService& auth);

    ScheduleRecord create_schedule(const ScheduleInput& input, std::optional<std::int64_t> actor_user_id);
    ScheduleRecord
    update_schedule(std::int64_t schedule_id, const ScheduleInput& input, std::optional<std::int64_t> actor_user_id);
    ScheduleRecord
    set_schedule_active(std::int64_t schedule_id, bool is_active, std::optional<std::int64_t> actor_user_id);
    /// Ordered by name.
    std::vector<ScheduleRecord> list_schedules(bool include_inactive = true) const;
    std::optional<ScheduleRecord> get_schedule(std::int64_t schedule_id) const;

private:
    persistence::ScheduleRepository& m_schedules;
    AuditService& m_audit;
    AuthService& m_auth;
};

} // namespace velmora::application
