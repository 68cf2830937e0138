#include "velmora/application/services/markings/attendance_processing_service.h"

#include <algorithm>
#include <exception>
#include <type_traits>

#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/settings_report_rules.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::application {

using domain::LocalDate;

namespace {

// One write transaction per month of days: a company's month is one per employee, and a long range never holds the
// write lock for long.
constexpr std::size_t kDaysPerBatch = 31;

domain::Json run_metadata(const LocalDate& from_date, const LocalDate& to_date)
{
    domain::Json metadata = domain::Json::object();
    metadata["from_date"] = domain::format_date(from_date);
    metadata["to_date"] = domain::format_date(to_date);
    return metadata;
}

} // namespace

static_assert(std::is_same_v<AttendanceProcessingService::UnitOfWorkFactory, persistence::UnitOfWorkFactory>);

AttendanceProcessingService::AttendanceProcessingService(UnitOfWorkFactory units,
                                                         const persistence::AttendanceProjectionWriter& projection,
                                                         SettingsService& settings,
                                                         AuditService& audit)
    : m_units(std::move(units))
    , m_projection(projection)
    , m_settings(settings)
    , m_audit(audit)
{}

std::vector<ProcessedDay> AttendanceProcessingService::process(std::int64_t employee_id,
                                                               const LocalDate& from_date,
                                                               const LocalDate& to_date,
                                                               std::optional<std::int64_t> trigger_user_id)
{
    if (to_date < from_date) {
        throw domain::ValueError("Rango de fechas inválido");
    }
    // Read through the settings service, whose bounds differ from the projection's: workdays out of 1..7 are
    // bounded here instead of failing.
    persistence::ReprocessingTerms terms;
    terms.max_shift_hours = m_settings.get_int("max_shift_hours", 14);
    terms.max_break_minutes = m_settings.get_int("max_break_minutes", 180);
    terms.schedule_informative_only = m_settings.get_bool("schedule_informative_only_mode", false);
    terms.workdays_per_week = m_settings.get_workdays_per_week();

    const WeeklyHoursLimits limits(m_settings);

    std::vector<ProcessedDay> processed;
    LocalDate first = from_date;
    while (true) {
        // The batch's settings are read before its unit of work, so no settings read waits on its write lock.
        std::vector<persistence::ReprocessingTerms> days;
        LocalDate last = first;
        for (LocalDate date = first;; date = domain::add_days(date, 1)) {
            terms.weekly_hours_limit = std::max(0, limits.at(date));
            days.push_back(terms);
            last = date;
            if (date == to_date || days.size() == kDaysPerBatch) {
                break;
            }
        }
        const bool final_batch = last == to_date;
        auto outcome = persistence::run_in_unit_of_work(m_units, [&](persistence::UnitOfWork& unit) {
            auto range = m_projection.reproject_range(unit.session(), employee_id, first, days);
            // The run's entry goes with its last days: one commit fewer per employee, and no run is stored without
            // its entry.
            if (final_batch && !range.failure) {
                m_audit.log_in_session(unit.session(),
                                       trigger_user_id,
                                       "ATTENDANCE_REPROCESSED",
                                       "attendance_results",
                                       std::to_string(employee_id),
                                       run_metadata(from_date, to_date));
            }
            return range;
        });
        for (const auto& stored : outcome.rows) {
            processed.push_back(ProcessedDay{employee_id,
                                             stored.work_date,
                                             stored.worked_minutes,
                                             stored.break_minutes,
                                             stored.lateness_minutes,
                                             stored.overtime_minutes,
                                             std::string(domain::to_text(stored.status))});
        }
        // The days before the failing one were committed with the batch; the run ends without its audit entry.
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
        if (final_batch) {
            break;
        }
        first = domain::add_days(last, 1);
    }

    diagnostics::log_debug("velmora.processing",
                           "Attendance processed for employee=" + std::to_string(employee_id) +
                               " from=" + domain::format_date(from_date) + " to=" + domain::format_date(to_date) +
                               " count=" + std::to_string(processed.size()));
    return processed;
}

} // namespace velmora::application
