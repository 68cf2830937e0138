/*
 * Declares the service that files an adjustment for one employee's day, and the plain record it
 * answers with. The record carries text in place of enums, so callers need no persistence types to
 * read it. The service keeps no state of its own beyond references to its collaborators.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
// Forward declarations are enough because the class holds these types by reference only.
class AdjustmentRepository;
class AttendanceResultRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// A free adjustment of a day, as `AdjustmentService` returns it.
struct AdjustmentRecord
{
    std::int64_t id = 0;
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;
    std::string adjustment_type;
    std::string reason;
    std::string status;
    domain::LocalDateTime created_at;
};

/// Files a pending adjustment of a day and puts the day's result in review.
class AdjustmentService
{
public:
    AdjustmentService(persistence::AdjustmentRepository& adjustments,
                      persistence::AttendanceResultRepository& results,
                      AuditService& audit);

    // An empty actor is accepted but must be passed explicitly, while the targets and the field
    // change may be left out for an adjustment of the day as a whole.
    AdjustmentRecord create_adjustment(std::int64_t employee_id,
                                       const domain::LocalDate& work_date,
                                       domain::AdjustmentType adjustment_type,
                                       const std::string& reason,
                                       std::optional<std::int64_t> actor_user_id,
                                       std::optional<std::int64_t> target_raw_event_id = std::nullopt,
                                       std::optional<std::int64_t> target_result_id = std::nullopt,
                                       const std::optional<std::string>& field_name = std::nullopt,
                                       const std::optional<std::string>& old_value = std::nullopt,
                                       const std::optional<std::string>& new_value = std::nullopt);

private:
    // Not owned: both repositories and the audit service must outlive this object.
    persistence::AdjustmentRepository& m_adjustments;
    persistence::AttendanceResultRepository& m_results;
    AuditService& m_audit;
};

} // namespace velmora::application
