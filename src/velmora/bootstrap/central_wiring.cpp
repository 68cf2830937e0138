#include "velmora/bootstrap/central_wiring.h"

#include <chrono>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/channel_secret_store.h"
#include "velmora/central_link/control_state_service.h"
#include "velmora/central_link/vendor_key.h"
#include "velmora/config/app_settings.h"
#include "velmora/infrastructure/http_client.h"

namespace velmora::bootstrap {

void wire_central_link(AppContainer& container)
{
    auto& repos = container.internals().repositories;
    infrastructure::HttpClientOptions client_options;
    client_options.timeouts = {std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(15)};
    container.central_http_client = infrastructure::make_http_client(std::move(client_options));
    container.lifecycle_services.push_back({"central_http_client", {}, {}, [client = container.central_http_client] {
                                                client->close();
                                            }});

    auto& auth = *container.auth_service;
    // No clock given: validity windows of central documents follow real UTC, never the development time.
    container.control_state_service = &container.keep(std::make_unique<central_link::ControlStateService>(
        central_link::ControlStateStores{*repos.installation,
                                         *repos.control_state,
                                         *repos.update_offers,
                                         *repos.recovery_grants,
                                         *repos.audit_log,
                                         *repos.users,
                                         repos.security},
        [&auth](std::string_view password) { return auth.hash_password(password); },
        central_link::vendor_public_key_from_environment(config::is_packaged_run())));
}

std::unique_ptr<central_link::HttpControlStateTransport> control_state_transport(AppContainer& container)
{
    if (container.channel_secret_store == nullptr) {
        return nullptr;
    }
    const auto record = container.channel_secret_store->load();
    if (!record) {
        return nullptr;
    }
    return std::make_unique<central_link::HttpControlStateTransport>(
        record->endpoint, record->token, container.central_http_client, record->allow_private_http_testing);
}

} // namespace velmora::bootstrap
