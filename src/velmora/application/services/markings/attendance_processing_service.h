#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::persistence {
class AttendanceProjectionWriter;
class UnitOfWork;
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

/// Recomputes and stores the day results of one employee over a date range with the projection writer's day rule,
/// with the settings read once through the settings service. Each batch of up to a month of days is one unit of
/// work (the run is not one transaction) and the audit entry is written with the last batch, so a failure keeps the
/// days done so far and writes no entry.
///
/// `process_employees` runs several employees' ranges one after the other with what one call to `process` each
/// would store: the settings are read once for all of them, and consecutive batches share a unit of work, each
/// behind a savepoint of its own, so a failing batch is undone alone and what came before it is kept.
class AttendanceProcessingService
{
public:
    /// persistence::UnitOfWorkFactory, spelled out so this header needs only a forward declaration.
    using UnitOfWorkFactory = std::function<std::unique_ptr<persistence::UnitOfWork>()>;

    AttendanceProcessingService(UnitOfWorkFactory units,
                                const persistence::AttendanceProjectionWriter& projection,
                                SettingsService& settings,
                                AuditService& audit);

    /// The days that have a result after the run, in date order. Throws "Rango de fechas inválido" when `to_date`
    /// is before `from_date`.
    std::vector<ProcessedDay> process(std::int64_t employee_id,
                                      const domain::LocalDate& from_date,
                                      const domain::LocalDate& to_date,
                                      std::optional<std::int64_t> trigger_user_id);

    /// Called after each employee's run, with the count of employees done; what it throws ends the call after the
    /// employees done so far were stored.
    using EmployeeDone = std::function<void(std::size_t done)>;

    /// `process` of each employee in the given order; the days of all of them, employee after employee. The first
    /// failure ends the call: the employees before it keep their days and entries, the failing one keeps what
    /// `process` would keep, and no later employee is touched.
    std::vector<ProcessedDay> process_employees(const std::vector<std::int64_t>& employee_ids,
                                                const domain::LocalDate& from_date,
                                                const domain::LocalDate& to_date,
                                                std::optional<std::int64_t> trigger_user_id,
                                                const EmployeeDone& employee_done = {});

private:
    UnitOfWorkFactory m_units;
    const persistence::AttendanceProjectionWriter& m_projection;
    SettingsService& m_settings;
    AuditService& m_audit;
};

} // namespace velmora::application
