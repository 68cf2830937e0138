/*
 * Checks an installation by building the real container, running a trivial query and reading the
 * settings, then turns the outcome into an exit code. The steps can be replaced one by one through
 * HealthCheckSteps, and an empty one falls back to the real operation. Whatever happens, the
 * container is disposed if it was built, and logging is shut down last so that earlier failures
 * are recorded.
 */
#include "velmora/bootstrap/health_check.h"

#include <exception>
#include <string>
#include <typeinfo>

#include "velmora/application/app_clock.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/type_name.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/statement.h"

namespace velmora::bootstrap {
namespace {

constexpr const char* kLogger = "velmora.health_check";

// Puts the exception's type name before its message, as the message alone may not tell what kind
// of failure it was.
std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return application::bare_type_name(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::int64_t select_one(AppContainer& container)
{
    auto session = container.internals().database->session_factory().open();
    auto statement = session.query("SELECT 1");
    // A query without a row gives 0, which the caller reports as an unexpected answer and not as
    // an exception.
    if (!statement.step()) {
        return 0;
    }
    return statement.column_int64(0);
}

void list_settings(AppContainer& container)
{
    (void)container.settings_service->list_settings();
}

} // namespace

int run_health_check(const HealthCheckSteps& steps)
{
    int result = kHealthy;
    std::unique_ptr<AppContainer> container;
    try {
        auto clock = std::make_shared<application::AppClock>(false);
        application::set_active_clock(clock);
        container = steps.create_container ? steps.create_container(clock) : create_container(std::nullopt, clock);
        const std::int64_t answer = steps.select_one ? steps.select_one(*container) : select_one(*container);
        // A wrong answer gets its own exit code and skips the settings, which are read only once
        // the query has returned 1.
        if (answer != 1) {
            result = kHealthCheckUnexpectedAnswer;
            diagnostics::log_error(kLogger, "post-update health check got SELECT 1 = " + std::to_string(answer));
        } else {
            if (steps.list_settings) {
                steps.list_settings(*container);
            } else {
                list_settings(*container);
            }
        }
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "post-update health check failed", std::current_exception());
        // Covers a failure in any step, from creating the container to reading the settings.
        result = kHealthCheckError;
    }
    if (container) {
        try {
            // A failed disposal is logged but does not change the result, so a healthy check still
            // returns kHealthy.
            container->dispose();
        } catch (...) {
            diagnostics::log_error(kLogger,
                                   "health check container disposal failed: " + describe(std::current_exception()));
        }
    }
    diagnostics::shutdown_logging(true);
    return result;
}

} // namespace velmora::bootstrap
