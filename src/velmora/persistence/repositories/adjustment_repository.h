#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// Table `adjustments` (inserts and the reads of the day computation) and the pending rows of
/// `attendance_adjustment_requests`. Approving and rejecting is the correction workflow's work. Every call is one
/// short session of its own.
class AdjustmentRepository
{
public:
    explicit AdjustmentRepository(SessionFactory session_factory);

    /// Inserts a `PENDING` adjustment.
    Adjustment create(std::int64_t employee_id,
                      const domain::LocalDate& work_date,
                      domain::AdjustmentType adjustment_type,
                      const std::string& reason,
                      std::optional<std::int64_t> created_by,
                      std::optional<std::int64_t> target_raw_event_id = std::nullopt,
                      std::optional<std::int64_t> target_result_id = std::nullopt,
                      const std::optional<std::string>& field_name = std::nullopt,
                      const std::optional<std::string>& old_value = std::nullopt,
                      const std::optional<std::string>& new_value = std::nullopt);
    std::vector<Adjustment> list_pending_for_employee_date(std::int64_t employee_id,
                                                           const domain::LocalDate& work_date) const;
    /// Newest created first; at most `limit` rows (none for a limit below 1).
    std::vector<Adjustment> list_all(int limit = 500) const;
    /// The applied corrections and voids of the given markings, in the order the overlay lays them:
    /// approval time ascending, then id. An empty list runs no query.
    std::vector<Adjustment> list_applied_for_event_ids(const std::vector<std::int64_t>& event_ids) const;
    /// The same for every marking of the employee whose stored time lies in [start, end]: one fixed statement,
    /// where an id list would compile a new text for every count of markings.
    std::vector<Adjustment> list_applied_for_employee_between(std::int64_t employee_id,
                                                              const domain::LocalDateTime& start,
                                                              const domain::LocalDateTime& end) const;
    /// The same for the markings of every employee whose stored time lies in [start, end].
    std::vector<Adjustment> list_applied_between(const domain::LocalDateTime& start,
                                                 const domain::LocalDateTime& end) const;
    std::vector<AttendanceAdjustmentRequest>
    list_pending_requests_for_employee_date(std::int64_t employee_id, const domain::LocalDate& work_date) const;

private:
    SessionFactory m_session_factory;
};

// Development reset, inside the caller's transaction.
/// Removes every adjustment, then every adjustment request.
void delete_all_adjustments(Session& session);

} // namespace velmora::persistence
