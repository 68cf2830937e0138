#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/ui/foundation/service_jobs.h"

namespace velmora::ui {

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

} // namespace velmora::ui
