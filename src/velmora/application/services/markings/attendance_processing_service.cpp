#include "velmora/application/services/markings/attendance_processing_service.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>
#include <type_traits>

#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/settings_report_rules.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/unit_of_work.h"
#include "velmora/persistence/wide_page_cache.h"

namespace velmora::application {

using domain::LocalDate;

namespace {

// A month of days per batch, each batch its own savepoint: a long range keeps its earlier months when a day fails.
constexpr std::size_t kDaysPerBatch = 31;

// Batches of several employees share a write transaction up to this many days: a commit writes each page once
// however many of its rows changed, and one employee's rows lie on pages shared with everybody's. Small enough that
// a marking waiting for the write lock meanwhile waits for a fraction of a second.
constexpr std::size_t kDaysPerUnit = 4096;

/// The consecutive days of one batch from its first, with their settings.
struct Batch
{
    LocalDate first;
    std::vector<persistence::ReprocessingTerms> days;
};

/// The range's days in batches of kDaysPerBatch, each day with `terms` and its own weekly limit.
std::vector<Batch> batches_of(const LocalDate& from_date,
                              const LocalDate& to_date,
                              persistence::ReprocessingTerms terms,
                              const WeeklyHoursLimits& limits)
{
    std::vector<Batch> batches;
    for (LocalDate first = from_date;;) {
        Batch batch{first, {}};
        LocalDate last = first;
        for (LocalDate date = first;; date = domain::add_days(date, 1)) {
            terms.weekly_hours_limit = std::max(0, limits.at(date));
            batch.days.push_back(terms);
            last = date;
            if (date == to_date || batch.days.size() == kDaysPerBatch) {
                break;
            }
        }
        batches.push_back(std::move(batch));
        if (last == to_date) {
            return batches;
        }
        first = domain::add_days(last, 1);
    }
}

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
    return process_employees({employee_id}, from_date, to_date, trigger_user_id);
}

std::vector<ProcessedDay> AttendanceProcessingService::process_employees(const std::vector<std::int64_t>& employee_ids,
                                                                         const LocalDate& from_date,
                                                                         const LocalDate& to_date,
                                                                         std::optional<std::int64_t> trigger_user_id,
                                                                         const EmployeeDone& employee_done)
{
    if (to_date < from_date) {
        throw domain::ValueError("Rango de fechas inválido");
    }
    // Read through the settings service, whose bounds differ from the projection's: workdays out of 1..7 are
    // bounded here instead of failing. Read before any unit of work, so no settings read waits on its write lock.
    persistence::ReprocessingTerms terms;
    terms.max_shift_hours = m_settings.get_int(domain::kSettings.max_shift_hours);
    terms.max_break_minutes = m_settings.get_int(domain::kSettings.max_break_minutes);
    terms.schedule_informative_only = m_settings.get_bool(domain::kSettings.schedule_informative_only_mode);
    terms.workdays_per_week = m_settings.get_workdays_per_week();
    const WeeklyHoursLimits limits(m_settings);

    // Every employee's entry holds the same details, encoded once.
    const std::string details = persistence::audit_details_text(run_metadata(from_date, to_date));
    // Every employee's range falls into the same batches.
    const std::vector<Batch> batches = batches_of(from_date, to_date, terms, limits);

    std::vector<ProcessedDay> processed;
    // At most a row per employee and day, reserved at once: grown by doubling, a thousand employees' month (a few
    // MiB) would be copied several times over, each copy into pages the process faults in afresh.
    std::size_t range_days = 0;
    for (const auto& each : batches) {
        range_days += each.days.size();
    }
    processed.reserve(employee_ids.size() * range_days);
    std::size_t employee = 0;
    std::size_t batch = 0;
    std::size_t employee_days = 0;
    std::exception_ptr failure;
    while (employee < employee_ids.size() && !failure) {
        persistence::run_in_unit_of_work(m_units, [&](persistence::UnitOfWork& unit) {
            persistence::Session& session = unit.session();
            // A unit's days dirty more pages than the default cache holds, and read the employees' ranges besides.
            const persistence::WidePageCache cache(session);
            // Prepared once a unit: the connection keeps no savepoint statement, and every employee takes two.
            persistence::Statement open_batch = session.prepare("SAVEPOINT reprocessed_batch");
            persistence::Statement close_batch = session.prepare("RELEASE reprocessed_batch");
            const auto run = [](persistence::Statement& statement) {
                statement.reset();
                statement.execute();
            };
            std::size_t unit_days = 0;
            while (employee < employee_ids.size() && unit_days < kDaysPerUnit) {
                const std::int64_t employee_id = employee_ids[employee];
                const bool final_batch = batch + 1 == batches.size();
                persistence::RangeReprojection range;
                run(open_batch);
                try {
                    range = m_projection.reproject_range(
                        session, employee_id, batches[batch].first, batches[batch].days);
                    // The run's entry goes with its last days: no run is stored without its entry.
                    if (final_batch && !range.failure) {
                        m_audit.log_encoded_in_session(session,
                                                       trigger_user_id,
                                                       "ATTENDANCE_REPROCESSED",
                                                       "attendance_results",
                                                       std::to_string(employee_id),
                                                       details);
                    }
                } catch (...) {
                    // The batch is undone as its own unit of work would be; the batches before it stay.
                    failure = std::current_exception();
                    try {
                        session.execute("ROLLBACK TO reprocessed_batch");
                        session.execute("RELEASE reprocessed_batch");
                    } catch (...) {
                        // The transaction itself is lost (SQLite ended it): the whole unit rolls back.
                        std::rethrow_exception(failure);
                    }
                    return;
                }
                run(close_batch);
                unit_days += batches[batch].days.size();
                employee_days += range.rows.size();
                for (const auto& stored : range.rows) {
                    processed.push_back(ProcessedDay{employee_id,
                                                     stored.work_date,
                                                     stored.worked_minutes,
                                                     stored.break_minutes,
                                                     stored.lateness_minutes,
                                                     stored.overtime_minutes,
                                                     std::string(domain::to_text(stored.status))});
                }
                // The days before the failing one are kept; the run ends without its audit entry.
                if (range.failure) {
                    failure = range.failure;
                    return;
                }
                if (!final_batch) {
                    ++batch;
                    continue;
                }
                // Formed only when someone reads it: a thousand employees would format a thousand messages.
                if (diagnostics::log_enabled(diagnostics::LogLevel::DEBUG)) {
                    diagnostics::log_debug("velmora.processing",
                                           "Attendance processed for employee=" + std::to_string(employee_id) +
                                               " from=" + domain::format_date(from_date) +
                                               " to=" + domain::format_date(to_date) +
                                               " count=" + std::to_string(employee_days));
                }
                batch = 0;
                employee_days = 0;
                ++employee;
                if (employee_done) {
                    try {
                        employee_done(employee);
                    } catch (...) {
                        failure = std::current_exception();
                        return;
                    }
                }
            }
        });
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return processed;
}

} // namespace velmora::application
