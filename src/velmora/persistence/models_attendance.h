#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/adjustment_requests.h"
#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_people.h"
#include "velmora/persistence/shared_relation.h"

namespace velmora::persistence {

/// Table `raw_events`: a marking as it was taken. Rows are append-only; corrections are laid over them.
struct RawEvent
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDateTime event_time; // local
    domain::EventType event_type = domain::EventType::CHECK_IN;
    domain::EventMethod method = domain::EventMethod::MANUAL;
    std::optional<std::string> observation;
    std::optional<std::int64_t> registered_by;
    domain::LocalDateTime created_at; // UTC
    std::optional<std::string> source_device_id;
    std::optional<std::string> external_ref;

    std::optional<Employee> employee;
    std::optional<User> registered_user;
};

/// What the day and valuation rules read of a stored marking: a `RawEvent` without its registration details and
/// relations, a tenth of its size, for reads of many markings.
struct MarkingRow
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDateTime event_time; // local
    domain::EventType event_type = domain::EventType::CHECK_IN;
    domain::EventMethod method = domain::EventMethod::MANUAL;
    std::optional<std::string> observation;
};

/// Table `attendance_results`: the projected result of one employee on one work day.
struct AttendanceResult
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;
    std::optional<std::int64_t> schedule_id;
    std::optional<domain::LocalDateTime> first_check_in; // local
    std::optional<domain::LocalDateTime> last_check_out; // local
    int worked_minutes = 0;
    int break_minutes = 0;
    int lateness_minutes = 0;
    int overtime_minutes = 0;
    domain::AttendanceStatus status = domain::AttendanceStatus::INCOMPLETE;
    std::optional<std::string> novelty_notes;
    int source_event_count = 0;
    domain::LocalDateTime processed_at; // local application time of processing
    std::string processor_version = "1.0.0";

    // Shared by every row of the read that names them.
    SharedRelation<Employee> employee;
    SharedRelation<WorkSchedule> schedule;
};

/// Table `adjustments`: an applied correction or void of a marking, or an older-style adjustment of a result.
struct Adjustment
{
    std::int64_t id = 0;
    std::optional<std::int64_t> request_id;
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;
    domain::AdjustmentType adjustment_type = domain::AdjustmentType::EVENT_CORRECTION;
    std::optional<std::int64_t> target_raw_event_id;
    std::optional<std::int64_t> target_result_id;
    std::optional<std::string> field_name;
    std::optional<std::string> old_value; // JSON text
    std::optional<std::string> new_value; // JSON text
    std::string reason;
    domain::AdjustmentStatus status = domain::AdjustmentStatus::PENDING;
    std::optional<std::int64_t> created_by;
    domain::LocalDateTime created_at; // UTC
    std::optional<std::int64_t> approved_by;
    std::optional<domain::LocalDateTime> approved_at; // local
};

using AttendanceAdjustmentRequest = domain::AttendanceAdjustmentRequest;

} // namespace velmora::persistence
