#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::application {
class AppClock;
} // namespace velmora::application

namespace velmora::bootstrap {

class AppContainer;

/// Exit codes of the post-update health check.
inline constexpr int kHealthy = 0;
inline constexpr int kHealthCheckError = 1;
inline constexpr int kHealthCheckUnexpectedAnswer = 2;

struct HealthCheckSteps
{
    /// Builds the container with the clock; `create_container` with the configured database when empty.
    std::function<std::unique_ptr<AppContainer>(std::shared_ptr<application::AppClock>)> create_container;
    /// Runs "SELECT 1" over the container's database and returns its scalar; the real query when empty.
    std::function<std::int64_t(AppContainer&)> select_one;
    /// Lists the settings; through the settings service when empty.
    std::function<void(AppContainer&)> list_settings;
};

/// Installs a real-time clock as the active one, builds the container, checks that the database answers and that
/// the settings can be listed, then disposes the container and shuts logging down. Returns kHealthy,
/// kHealthCheckError (any failure, the reason logged) or kHealthCheckUnexpectedAnswer. Never throws.
int run_health_check(const HealthCheckSteps& steps = {});

} // namespace velmora::bootstrap
