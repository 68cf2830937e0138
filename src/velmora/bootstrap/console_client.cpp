/*
 * Runs the client without windows as one straight pass: take the installation guard, build the
 * container, print a status line, then dispose and shut down. Both ways out after the guard is
 * taken keep the same order, container first, then guard, then logging, because the later steps of
 * the shutdown still need the log.
 */
#include "velmora/bootstrap/console_client.h"

#include <exception>
#include <ostream>
#include <string>
#include <string_view>

#include "velmora/application/app_clock.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/infrastructure/single_instance_guard.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/runner.h"

namespace velmora::bootstrap {
namespace {

constexpr const char* kLogger = "velmora.app";
constexpr const char* kGuardLogger = "velmora.single_instance";

// Rethrows the stored exception to regain its type, so that catch-all handlers can still log a
// text. Something not derived from std::exception gets a fixed one.
std::string error_text(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "error desconocido";
    }
}

} // namespace

infrastructure::SingleInstanceGuard installation_guard(const std::filesystem::path& base_dir,
                                                       const std::filesystem::path& data_dir)
{
    auto guard = infrastructure::SingleInstanceGuard::for_current_installation(base_dir, data_dir);
    // The sink receives views, so the code is copied into a string for the log entry.
    guard.set_warning_sink([](std::string_view message, std::string_view code) {
        diagnostics::log_warning(kGuardLogger, message, {std::string(code), ""});
    });
    return guard;
}

int run_console_client(std::ostream& out, std::ostream& err)
{
    const auto& settings = config::settings();
    auto guard = installation_guard(settings.base_dir, settings.data_dir);
    // Taken before the container is built, so a second start never gets as far as the database. It
    // counts as a normal outcome: the message goes to the standard output and the exit code is 0.
    if (!guard.acquire()) {
        out << kAlreadyRunningMessage << '\n';
        return 0;
    }

    std::unique_ptr<AppContainer> container;
    std::size_t migrations = 0;
    try {
        auto clock = std::make_shared<application::AppClock>(false);
        // Installed before the container is built, and the same clock object is handed to it, so
        // both share one source of time.
        application::set_active_clock(clock);
        container = create_container(std::nullopt, clock);
        migrations = persistence::get_applied_migrations(*container->internals().database).size();
    } catch (...) {
        const std::string detail = error_text(std::current_exception());
        diagnostics::log_error(kLogger, "application bootstrap failed: " + detail);
        err << "No se pudo iniciar el programa.\n\nDetalle: " << detail << '\n';
        // The container may already exist here, when counting the migrations is what failed; it
        // goes before the guard lets another process in.
        container.reset();
        guard.release();
        diagnostics::shutdown_logging(true);
        return 1;
    }

    out << settings.app_name << ": base de datos lista en " << container->database_file.string() << " (" << migrations
        << " migraciones aplicadas). La interfaz de escritorio aún no está disponible en esta versión." << std::endl;
    diagnostics::log_info(kLogger, "console client started; database ready");

    try {
        // A failure to dispose is only logged: the status line has been printed and the exit code
        // stays 0.
        container->dispose();
    } catch (...) {
        diagnostics::log_error(kLogger,
                               "application container disposal failed: " + error_text(std::current_exception()));
    }
    // Released while the log is still open, so that a failed unlock is recorded.
    guard.release();
    diagnostics::shutdown_logging(true);
    return 0;
}

} // namespace velmora::bootstrap
