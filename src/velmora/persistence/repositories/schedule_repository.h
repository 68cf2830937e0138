#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// The columns a work schedule is created or overwritten with.
struct WorkScheduleValues
{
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
};

/// Table `work_schedules`. Stores what it gets (trimming, unique names and minutes are the schedule service's
/// checks; a duplicate name is refused by the unique index). Every call is one short session of its own.
class ScheduleRepository
{
public:
    explicit ScheduleRepository(SessionFactory session_factory);

    /// Inserts an active schedule; `updated_by` equals `created_by`.
    WorkSchedule create(const WorkScheduleValues& values, std::optional<std::int64_t> created_by);
    /// Overwrites the fields; `is_active` and `created_by` stay. Nothing when no schedule has the id.
    std::optional<WorkSchedule>
    update(std::int64_t schedule_id, const WorkScheduleValues& values, std::optional<std::int64_t> updated_by);
    std::optional<WorkSchedule>
    set_active(std::int64_t schedule_id, bool active, std::optional<std::int64_t> updated_by);
    std::optional<WorkSchedule> get_by_id(std::int64_t schedule_id) const;
    /// Exact, case-sensitive comparison with the stored name.
    std::optional<WorkSchedule> get_by_name(std::string_view name) const;
    /// Ordered by name.
    std::vector<WorkSchedule> list_all(bool include_inactive = true) const;

private:
    SessionFactory m_session_factory;
};

// Development reset, inside the caller's transaction.
std::int64_t count_schedules(Session& session);
/// Removes every schedule; the assignments that name them must be gone first.
void delete_all_schedules(Session& session);

} // namespace velmora::persistence
