#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/central_link/central_transport.h"

namespace velmora::central_link {

/// The central relay's API for one installation (bound at construction): the private inbox of sealed envelopes,
/// relay routes of phones and the mobile attendance policy and states. Errors as HttpControlStateTransport's. The
/// token's length is not checked here.
class HttpPrivateRelayTransport final : public PrivateRelayTransport
{
public:
    /// Without a client it makes one with 15 seconds for every phase and closes it in `close`.
    HttpPrivateRelayTransport(std::string_view endpoint,
                              std::string bearer_token,
                              std::string installation_id,
                              std::shared_ptr<infrastructure::HttpClient> client = nullptr,
                              bool allow_private_http_testing = false);

    /// Asks for the limit clamped to 1..100.
    domain::Json list_pending(int limit = 50) override;
    /// Sends the outcome upper-cased; the answer is not read.
    void acknowledge(const std::string& envelope_id,
                     const std::string& outcome,
                     const std::optional<domain::Json>& response_envelope = std::nullopt) override;
    domain::Json register_device(const std::string& route_id);
    domain::Json list_device_bindings();
    domain::Json sync_attendance_policy(const domain::Json& policy);
    domain::Json sync_attendance_states(const domain::Json& states);

    void close();

private:
    std::string path(std::string_view tail) const;

    CentralChannel m_channel;
    std::string m_installation_id;
};

} // namespace velmora::central_link
