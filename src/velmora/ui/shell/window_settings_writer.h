#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QString>

namespace velmora::application {
class SettingsService;
} // namespace velmora::application

namespace velmora::ui {

class ServiceJobs;

/// Stores the window's own settings (profile, zoom, sidebar state) in jobs: one write per setting at a time, and a
/// newer value waits for the running write, replacing an older waiting one, so the value chosen last is the one
/// stored and a burst of zoom steps costs at most two writes. UI thread only.
class WindowSettingsWriter
{
public:
    using Write = std::function<void(application::SettingsService&, std::optional<std::int64_t> actor)>;

    /// The jobs and the settings must outlive this object. `actor` gives the signed-in user when a write starts.
    WindowSettingsWriter(ServiceJobs& jobs,
                         application::SettingsService& settings,
                         std::function<std::optional<std::int64_t>()> actor);

    /// Stores the setting named `what` through `write` (its values captured now), the signed-in user as the actor.
    void store(const char* what, Write write);
    /// True while a write of `what` waits for the running one.
    bool is_waiting(const char* what) const;

private:
    void start(const QString& key, std::function<void()> write);

    ServiceJobs& m_jobs;
    application::SettingsService& m_settings;
    std::function<std::optional<std::int64_t>()> m_actor;
    std::map<QString, std::function<void()>> m_waiting;
};

} // namespace velmora::ui
