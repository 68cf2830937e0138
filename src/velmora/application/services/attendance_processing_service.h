#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AdjustmentRepository;
class AssignmentRepository;
class AttendanceResultRepository;
class EmployeeRepository;
class RawEventRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;
class SettingsService;

/// One day stored by a reprocessing run.
struct ProcessedDay
{
    std::int64_t employee_id = 0;
    domain::LocalDate work_date;
    int worked_minutes = 0;
    int break_minutes = 0;
    int lateness_minutes = 0;
    int overtime_minutes = 0;
    std::string status;

    bool operator==(const ProcessedDay&) const = default;
};

/// Recomputes and stores the day results of one employee over a date range, with the same computation as the
/// projection of a marking. Each day is stored on its own (the run is not one transaction) and the audit entry is
/// written last, so a failure keeps the days done so far and writes no entry.
class AttendanceProcessingService
{
public:
    AttendanceProcessingService(persistence::AssignmentRepository& assignments,
                                persistence::EmployeeRepository& employees,
                                persistence::RawEventRepository& raw_events,
                                persistence::AttendanceResultRepository& results,
                                persistence::AdjustmentRepository& adjustments,
                                SettingsService& settings,
                                AuditService& audit);

    /// The days that have a result after the run, in date order. Throws "Rango de fechas inválido" when `to_date`
    /// is before `from_date`.
    std::vector<ProcessedDay> process(std::int64_t employee_id,
                                      const domain::LocalDate& from_date,
                                      const domain::LocalDate& to_date,
                                      std::optional<std::int64_t> trigger_user_id);

private:
    persistence::AssignmentRepository& m_assignments;
    persistence::EmployeeRepository& m_employees;
    persistence::RawEventRepository& m_raw_events;
    persistence::AttendanceResultRepository& m_results;
    persistence::AdjustmentRepository& m_adjustments;
    SettingsService& m_settings;
    AuditService& m_audit;
};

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
    persistence::AdjustmentRepository& m_adjustments;
    persistence::AttendanceResultRepository& m_results;
    AuditService& m_audit;
};

} // namespace velmora::application
