#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

/// A stored day result as the report service hands it out, with the employee's and the schedule's names.
struct StoredResultRow
{
    std::int64_t employee_id = 0;
    std::string employee_name;
    std::string employee_code;
    domain::LocalDate work_date;
    std::string schedule_name;
    std::optional<domain::LocalDateTime> first_check_in;
    std::optional<domain::LocalDateTime> last_check_out;
    int worked_minutes = 0;
    int break_minutes = 0;
    int lateness_minutes = 0;
    int overtime_minutes = 0;
    domain::AttendanceStatus status = domain::AttendanceStatus::INCOMPLETE;
    /// Empty when none.
    std::string novelty_notes;
    domain::LocalDateTime processed_at;
};

} // namespace velmora::application
