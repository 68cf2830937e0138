#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/persistence/unit_of_work.h"

namespace velmora::application {
class AppClock;
class ApplicationSessionState;
class MessageBus;
} // namespace velmora::application

namespace velmora::persistence {
class DatabaseRuntime;
} // namespace velmora::persistence

namespace velmora::bootstrap {

inline constexpr const char* kContainerClosedMessage = "El contenedor de la aplicación ya fue cerrado";

/// One service's part in the container's lifecycle. An empty step is skipped, as for a service without that
/// operation.
struct LifecycleService
{
    std::string name;
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> close;
};

/// Everything one process of the program needs, built once by `create_container` and owned until `dispose`.
/// Windows and tabs receive it (or single services) and never own it. Built and disposed on the main thread.
class AppContainer
{
public:
    AppContainer();
    /// Disposes quietly when still open; errors are swallowed here, so callers that care call `dispose` first.
    ~AppContainer();
    AppContainer(const AppContainer&) = delete;
    AppContainer& operator=(const AppContainer&) = delete;

    // Declared first so it is destroyed last: every service holds sessions of it.
    std::unique_ptr<persistence::DatabaseRuntime> database;
    persistence::UnitOfWorkFactory unit_of_work_factory;
    std::unique_ptr<application::MessageBus> command_bus;
    std::unique_ptr<application::MessageBus> query_bus;
    std::unique_ptr<application::ApplicationSessionState> session_state;
    std::shared_ptr<application::AppClock> app_clock;

    /// The database file (absolute) and its folder, where the settings snapshot and the sealed files live.
    std::filesystem::path database_file;
    std::filesystem::path database_dir;

    /// Lifecycle services in start order; stop and close run in reverse order.
    std::vector<LifecycleService> lifecycle_services;

    /// Starts every lifecycle service in order. Throws std::runtime_error(kContainerClosedMessage) after close.
    AppContainer& start();
    /// Stops the lifecycle services in reverse order; nothing after close.
    void stop();
    /// Stops, then closes the lifecycle services in reverse order, then closes the database runtime. Final and
    /// idempotent. An error leaves the later steps undone and propagates.
    void close();
    void dispose()
    {
        close();
    }
    bool is_closed() const
    {
        return m_closed;
    }

private:
    bool m_closed = false;
};

/// Builds and starts the container: logging, the database runtime with schema and migrations, the settings and
/// audit services with the seeded settings, the buses, the session state, then the wired services.
/// `db_url` defaults to the configured URL, `app_clock` to the process-wide active clock. Any failure propagates;
/// logging stays configured.
std::unique_ptr<AppContainer> create_container(std::optional<std::string> db_url = std::nullopt,
                                               std::shared_ptr<application::AppClock> app_clock = nullptr);

/// The database file a URL names: the path after "sqlite:///" made absolute, or the configured database file.
std::filesystem::path database_file_for_url(const std::string& db_url);

} // namespace velmora::bootstrap
