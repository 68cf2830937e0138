/*
 * Records an adjustment in three steps: the repository stores it, the day's result is forced to
 * IN_REVIEW, and an audit entry is logged. The stored row comes first because its id names the
 * audit entry and its values fill the returned record. An exception in any step reaches the caller
 * and skips the steps after it.
 */
#include "velmora/application/services/markings/adjustment_service.h"

#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"

namespace velmora::application {

using domain::LocalDate;

AdjustmentService::AdjustmentService(persistence::AdjustmentRepository& adjustments,
                                     persistence::AttendanceResultRepository& results,
                                     AuditService& audit)
    : m_adjustments(adjustments)
    , m_results(results)
    , m_audit(audit)
{}

AdjustmentRecord AdjustmentService::create_adjustment(std::int64_t employee_id,
                                                      const LocalDate& work_date,
                                                      domain::AdjustmentType adjustment_type,
                                                      const std::string& reason,
                                                      std::optional<std::int64_t> actor_user_id,
                                                      std::optional<std::int64_t> target_raw_event_id,
                                                      std::optional<std::int64_t> target_result_id,
                                                      const std::optional<std::string>& field_name,
                                                      const std::optional<std::string>& old_value,
                                                      const std::optional<std::string>& new_value)
{
    // The arguments are handed on as given, with no check here that the targets belong to this
    // employee or day.
    const auto created = m_adjustments.create(employee_id,
                                              work_date,
                                              adjustment_type,
                                              reason,
                                              actor_user_id,
                                              target_raw_event_id,
                                              target_result_id,
                                              field_name,
                                              old_value,
                                              new_value);
    // Addressed by employee and date, not by target_result_id, so the day goes to review even when
    // the adjustment names no result.
    m_results.force_status(employee_id, work_date, domain::AttendanceStatus::IN_REVIEW);
    // The audit details hold just the employee and the day; the reason and the old and new values
    // are reached through the adjustment id logged beside them.
    domain::Json metadata = domain::Json::object();
    metadata["employee_id"] = employee_id;
    metadata["work_date"] = domain::format_date(work_date);
    m_audit.log(actor_user_id, "ADJUSTMENT_CREATED", "adjustments", std::to_string(created.id), metadata);
    // Built from the stored row rather than the arguments, with the enums turned into their text
    // codes. The targets, field name and old and new values are not carried back.
    return AdjustmentRecord{created.id,
                            created.employee_id,
                            created.work_date,
                            std::string(domain::to_text(created.adjustment_type)),
                            created.reason,
                            std::string(domain::to_text(created.status)),
                            created.created_at};
}

} // namespace velmora::application
