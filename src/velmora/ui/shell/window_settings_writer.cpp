/*
 * Turns each setting name into a job key and hands the write to the job runner under that key. A
 * write refused because its key is busy is parked in a map, and the finished callback of the
 * running job takes it out and starts it by the same path.
 */
#include "velmora/ui/shell/window_settings_writer.h"

#include <utility>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/service_jobs.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

QString job_key(const char* what)
{
    return QStringLiteral("setting-%1").arg(QLatin1String(what));
}

} // namespace

WindowSettingsWriter::WindowSettingsWriter(ServiceJobs& jobs,
                                           application::SettingsService& settings,
                                           std::function<std::optional<std::int64_t>()> actor)
    : m_jobs(jobs)
    , m_settings(settings)
    , m_actor(std::move(actor))
{}

void WindowSettingsWriter::store(const char* what, Write write)
{
    // Read at the call, not in the job, so a write that waits keeps the user who was signed in
    // when the choice was made.
    const std::optional<std::int64_t> actor = m_actor ? m_actor() : std::nullopt;
    start(job_key(what), [&settings = m_settings, write = std::move(write), actor] { write(settings, actor); });
}

bool WindowSettingsWriter::is_waiting(const char* what) const
{
    return m_waiting.count(job_key(what)) > 0;
}

void WindowSettingsWriter::start(const QString& key, std::function<void()> write)
{
    // The write is passed as a copy because a refused one is still needed below.
    const bool started =
        m_jobs.run(key,
                   write,
                   [] {},
                   {.failed =
                        [key](const application::ErrorInfo& error) {
                            diagnostics::log_error(kLogger,
                                                   "main_window.setting_store_failed key=" + key.toStdString() +
                                                       " code=" + error.code + " detail=" + error.technical_detail);
                        },
                    .finished =
                        [this, key] {
                            const auto waiting = m_waiting.find(key);
                            if (waiting == m_waiting.end()) {
                                return;
                            }
                            // Moved out and erased before the restart, since a refused restart
                            // parks under the same key again.
                            std::function<void()> next = std::move(waiting->second);
                            m_waiting.erase(waiting);
                            start(key, std::move(next));
                        },
                    .category = QStringLiteral("settings")});
    // Parked only while the key runs, as its finished callback does the pickup. With 110 being
    // written, 115 waits until 120 overwrites it.
    if (!started && m_jobs.is_running(key)) {
        m_waiting[key] = std::move(write);
    }
}

} // namespace velmora::ui
