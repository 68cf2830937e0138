/*
 * Builds the program's object graph and runs its lifecycle. create_container settles the clock and
 * the database file, opens the database, lets the wiring functions fill the container, then starts
 * it. start walks lifecycle_services forwards while stop and close walk it backwards, so a service
 * can rely on those listed before it until its own step has run. The database closes after them,
 * and m_closed is set only when a close has met no exception.
 */
#include "velmora/bootstrap/app_container.h"

#include <stdexcept>
#include <utility>

#include "velmora/application/app_clock.h"
#include "velmora/application/message_bus.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/session_state.h"
#include "velmora/bootstrap/service_wiring.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/schema.h"

namespace velmora::bootstrap {
namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:///";

} // namespace

// Defined here because the header only forward-declares DatabaseRuntime, and a constructor must be
// able to destroy the unique_ptr members if it fails.
AppContainer::AppContainer() = default;

AppContainer::~AppContainer()
{
    // After a failed dispose the caller has already reported the error; running the steps again would repeat it.
    if (m_close_attempted) {
        // Skips only the lifecycle steps; the members are still destroyed afterwards, in reverse
        // order of declaration.
        return;
    }
    try {
        close();
    } catch (...) {
        // A destructor must not throw; callers that need the error call dispose themselves.
    }
}

AppContainer& AppContainer::start()
{
    if (m_closed) {
        throw std::runtime_error(kContainerClosedMessage);
    }
    // If a step throws, the services started before it stay started. In create_container the
    // container is then destroyed, which runs the stop and close steps of the whole list, so those
    // steps must accept a service that never started.
    for (const auto& service : lifecycle_services) {
        // Calling an empty std::function would throw std::bad_function_call.
        if (service.start) {
            service.start();
        }
    }
    return *this;
}

void AppContainer::stop()
{
    if (m_closed) {
        return;
    }
    // No flag records a stop, so a later close runs these steps again.
    for (auto it = lifecycle_services.rbegin(); it != lifecycle_services.rend(); ++it) {
        if (it->stop) {
            it->stop();
        }
    }
}

void AppContainer::close()
{
    if (m_closed) {
        return;
    }
    m_close_attempted = true;
    // Every service is stopped before the first one is closed: with A and B in the list, the order
    // is stop B, stop A, close B, close A.
    stop();
    for (auto it = lifecycle_services.rbegin(); it != lifecycle_services.rend(); ++it) {
        if (it->close) {
            it->close();
        }
    }
    // Null when construction failed before the database was built.
    if (m_database) {
        m_database->close();
    }
    m_closed = true;
}

application::Services AppContainer::services() const
{
    // Each pointer dereferenced below needs its term here, since dereferencing a null one is
    // undefined behaviour. The update services are left out because they may stay null.
    const bool wired = auth_service && audit_service && settings_service && employee_service &&
                       employee_leave_service && schedule_service && assignment_service && event_service &&
                       processing_service && report_service && adjustment_service && overtime_negotiation_records &&
                       dashboard_service && backup_service &&
                       dev_seed_service && session_state && command_bus && query_bus && app_clock &&
                       central_recovery && mobile_account_activation && report_sharing && program_settings &&
                       kiosk_setup && geocoding;
    if (!wired) {
        throw std::logic_error("Los servicios del contenedor aún no están construidos");
    }
    return application::Services{*auth_service,
                                 *audit_service,
                                 *settings_service,
                                 *employee_service,
                                 *employee_leave_service,
                                 *schedule_service,
                                 *assignment_service,
                                 *event_service,
                                 *processing_service,
                                 *report_service,
                                 *adjustment_service,
                                 *overtime_negotiation_records,
                                 *dashboard_service,
                                 *backup_service,
                                 *dev_seed_service,
                                 *session_state,
                                 *command_bus,
                                 *query_bus,
                                 *app_clock,
                                 *central_recovery,
                                 *mobile_account_activation,
                                 *report_sharing,
                                 *program_settings,
                                 *kiosk_setup,
                                 *geocoding};
}

std::filesystem::path database_file_for_url(const std::string& db_url)
{
    if (db_url.starts_with(kSqlitePrefix)) {
        return std::filesystem::absolute(std::filesystem::path(db_url.substr(kSqlitePrefix.size())));
    }
    // A URL with another prefix raises no error; it yields the configured file.
    return std::filesystem::absolute(config::settings().db_path);
}

std::unique_ptr<AppContainer> create_container(std::optional<std::string> db_url,
                                               std::shared_ptr<application::AppClock> app_clock)
{
    auto container = std::make_unique<AppContainer>();
    container->app_clock = app_clock ? std::move(app_clock) : application::get_active_clock();
    const std::string url = db_url ? *db_url : config::settings().db_url;
    container->database_file = database_file_for_url(url);
    container->database_dir = container->database_file.parent_path();

    diagnostics::configure_logging(config::settings().logs_dir);

    // Holds references to the container's private members, so the assignments below fill the
    // container itself.
    const auto internals = container->internals();
    internals.database = std::make_unique<persistence::DatabaseRuntime>(url, persistence::install_schema);
    internals.database->start();
    internals.database->create_schema();

    internals.unit_of_work_factory = persistence::make_unit_of_work_factory(internals.database->session_factory());
    container->session_state = std::make_unique<application::ApplicationSessionState>();

    // Every later step may read settings, so the defaults are seeded before anything else is built.
    build_settings_and_audit(*container);

    container->command_bus = std::make_unique<application::MessageBus>();
    container->query_bus = std::make_unique<application::MessageBus>();

    wire_services(*container);

    // Must follow the wiring: an entry added to lifecycle_services after this call would be
    // stopped and closed but not started here.
    container->start();
    return container;
}

} // namespace velmora::bootstrap
