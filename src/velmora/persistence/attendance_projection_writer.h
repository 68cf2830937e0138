#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// "Now" in local application time. The container passes the application clock.
using LocalNow = std::function<domain::LocalDateTime()>;

/// What the projection falls back to when a setting row is missing, and the version it stamps on each row; the
/// container fills it from the configuration.
struct ProjectionDefaults
{
    int max_shift_hours = 14;
    int max_break_minutes = 180;
    std::string processor_version = "1.0.0";
};

/// Computes the day result of one employee and work date from the effective markings and stores it in
/// `attendance_results` (or deletes the row when the day has nothing left). Works inside the caller's session and
/// transaction and never commits, so a marking, its day results and its audit row are stored together. Holds no
/// mutable state; one instance serves every caller.
class AttendanceProjectionWriter
{
public:
    explicit AttendanceProjectionWriter(LocalNow now, ProjectionDefaults defaults = {});

    /// Recomputes one day; the stored row, or nothing when the day's row was deleted (or there was none to write).
    /// Throws domain::ValueError "Empleado no encontrado" for an unknown employee, the workdays message for a
    /// `workdays_per_week` setting outside 1..7, and the decoding errors of stored corrections.
    std::optional<AttendanceResult>
    project_day(Session& session, std::int64_t employee_id, const domain::LocalDate& work_date) const;

    /// Re-projects the date of each time and the date before it, each date once in ascending order; returns the
    /// rows that exist afterwards, in date order.
    std::vector<AttendanceResult> project_affected_dates(Session& session,
                                                         std::int64_t employee_id,
                                                         const std::vector<domain::LocalDateTime>& event_times) const;

private:
    LocalNow m_now;
    ProjectionDefaults m_defaults;
};

} // namespace velmora::persistence
