#include "velmora/bootstrap/outbox_update_wiring.h"

#include <memory>
#include <utility>

#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/control_state_service.h"
#include "velmora/central_link/sync_service.h"
#include "velmora/central_link/update_download_service.h"
#include "velmora/central_link/update_manifest_service.h"
#include "velmora/config/app_settings.h"

namespace velmora::bootstrap {

void wire_outbox_and_updates(AppContainer& container)
{
    auto& repos = container.internals().repositories;
    // The outbox keeps real UTC times, never the development time.
    central_link::SyncServiceOptions sync_options;
    sync_options.clock = support::system_clock();
    auto& sync = container.keep(std::make_unique<central_link::SyncService>(*repos.outbox, std::move(sync_options)));
    container.sync_service = &sync;
    container.lifecycle_services.insert(container.lifecycle_services.begin(),
                                        {"sync_service",
                                         [&sync] { sync.start(); },
                                         [&sync] { sync.stop(); },
                                         [&sync] {
                                             sync.close();
                                         }});

    // Without the maker's key nothing could prove an update genuine, so no update path is offered.
    const auto& vendor_key = container.control_state_service->vendor_public_key_pem();
    if (!vendor_key) {
        return;
    }
    // Downloads stay in the configured data folder even when the database lives elsewhere.
    container.update_download_service = &container.keep(std::make_unique<central_link::UpdateDownloadService>(
        config::settings().data_dir / "updates", container.central_http_client));
    container.update_manifest_service =
        &container.keep(std::make_unique<central_link::UpdateManifestService>(*vendor_key, support::system_clock()));
    container.lifecycle_services.push_back({"update_service", {}, {}, {}});
}

} // namespace velmora::bootstrap
