#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/ui/foundation/service_jobs.h"

class QWidget;

namespace velmora::application {
struct Services;
}

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;
class UiPrompts;

/// A service call in a job of the kiosk page or its geofence editor: counted in `running` while it runs (their busy
/// sign), keyed by kind and a fresh generation so several calls of one kind may run at once, and answered on the UI
/// thread only while the owner is not `closing`. The owner outlives its jobs, so its members are held by reference.
template <typename Call, typename Done>
void run_kiosk_job(ServiceJobs& jobs,
                   const bool& closing,
                   int& running,
                   std::uint64_t& generation,
                   const QString& kind,
                   Call call,
                   Done done,
                   std::function<void(const application::ErrorInfo&)> failed)
{
    if (closing) {
        return;
    }
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("kiosk");
    handlers.failed = [&closing, failed = std::move(failed)](const application::ErrorInfo& error) {
        if (!closing) {
            failed(error);
        }
    };
    handlers.finished = [&running] { --running; };
    ++running;
    const bool started = jobs.run(
        QStringLiteral("kiosk-%1-%2").arg(kind).arg(++generation),
        std::move(call),
        [&closing, done = std::move(done)](const auto&... result) mutable {
            if (!closing) {
                done(result...);
            }
        },
        std::move(handlers));
    if (!started) {
        --running;
    }
}

/// The service jobs of the QR station page and its groups: one task scope, one busy count, one closing flag, so the
/// page's shutdown silences every group's answers at once.
class KioskJobs
{
public:
    /// Without a runner every call runs on the spot. `failed` answers a call that brings no handler of its own.
    KioskJobs(ManagedTaskRunner* runner, QObject* context, std::function<void(const application::ErrorInfo&)> failed);
    ~KioskJobs();
    KioskJobs(const KioskJobs&) = delete;
    KioskJobs& operator=(const KioskJobs&) = delete;

    template <typename Call, typename Done>
    void run(const QString& kind, Call call, Done done, std::function<void(const application::ErrorInfo&)> failed = {})
    {
        run_kiosk_job(*m_jobs,
                      m_closing,
                      m_running,
                      m_generation,
                      kind,
                      std::move(call),
                      std::move(done),
                      failed ? std::move(failed) : m_failed);
    }

    /// No answer is applied afterwards and the scope's jobs are dropped.
    void shutdown();
    bool closing() const
    {
        return m_closing;
    }
    bool busy() const
    {
        return m_running > 0;
    }

private:
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::function<void(const application::ErrorInfo&)> m_failed;
    std::uint64_t m_generation = 0;
    bool m_closing = false;
    int m_running = 0;
};

/// What the station page's groups share: the services, the actor of their saves, the boxes shown over the page and
/// the page's jobs. The page outlives its groups' jobs and answers.
struct KioskPageContext
{
    const application::Services& services;
    std::int64_t user_id;
    UiPrompts& prompts;
    QWidget* page;
    KioskJobs& jobs;

    /// A save of values not yet read from storage would store the page's defaults: refused with a warning.
    bool refuse_save_before_load(bool loaded, const QString& title) const;
};

} // namespace velmora::ui
