/*
 * Puts the relay operations of one installation onto a CentralChannel, which owns the connection
 * and the bearer token. Each operation builds its path from the stored installation id, sends one
 * request and hands the decoded answer back. The inbox, route and binding calls check the answer's
 * outer shape first and throw ValueError when it is wrong. The policy and state calls return
 * whatever JSON comes back.
 */
#include "velmora/central_link/central_transport_relay.h"

#include <algorithm>

#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

using domain::Json;

infrastructure::HttpTimeouts own_timeouts()
{
    return {std::chrono::seconds(15), std::chrono::seconds(15), std::chrono::seconds(15)};
}

} // namespace

HttpPrivateRelayTransport::HttpPrivateRelayTransport(std::string_view endpoint,
                                                     std::string bearer_token,
                                                     std::string installation_id,
                                                     std::shared_ptr<infrastructure::HttpClient> client,
                                                     bool allow_private_http_testing)
    : m_channel(endpoint, std::move(bearer_token), std::move(client), allow_private_http_testing, own_timeouts())
    , m_installation_id(std::move(installation_id))
{}

// Joins plain text without escaping, so a tail must start with "/" and have its variable parts
// encoded already; "/relay/devices" gives "/api/v1/installations/<id>/relay/devices".
std::string HttpPrivateRelayTransport::path(std::string_view tail) const
{
    return "/api/v1/installations/" + m_installation_id + std::string(tail);
}

Json HttpPrivateRelayTransport::list_pending(int limit)
{
    // A limit of 0 is sent as 1 and 500 as 100.
    const Json answer = m_channel.request(
        "GET", path("/relay/envelopes") + query_string({{"limit", std::to_string(std::clamp(limit, 1, 100))}}));
    // An empty array is a valid, empty inbox. The elements are not examined here, so the caller
    // must check each envelope.
    if (!answer.is_array()) {
        throw domain::ValueError("El central devolvio una bandeja relay invalida");
    }
    return answer;
}

void HttpPrivateRelayTransport::acknowledge(const std::string& envelope_id,
                                            const std::string& outcome,
                                            const std::optional<Json>& response_envelope)
{
    Json body{{"outcome", domain::to_upper_ascii(outcome)}};
    // Without a response the member is left out of the body rather than sent as null.
    if (response_envelope) {
        body["response_envelope"] = *response_envelope;
    }
    // Encoding keeps an id that contains "/" or "?" within its one path segment.
    m_channel.request_unread("POST", path("/relay/envelopes/" + percent_encode_segment(envelope_id) + "/ack"), body);
}

Json HttpPrivateRelayTransport::register_device(const std::string& route_id)
{
    const Json answer = m_channel.request("POST", path("/relay/devices"), Json{{"route_id", route_id}});
    // Only the presence of both members is checked, not their types or whether the route equals
    // the one sent.
    if (!answer.is_object() || !answer.contains("route_id") || !answer.contains("relay_token")) {
        throw domain::ValueError("La Central no confirmo la ruta relay");
    }
    return answer;
}

Json HttpPrivateRelayTransport::list_device_bindings()
{
    const Json answer = m_channel.request("GET", path("/relay/devices"));
    if (!answer.is_array()) {
        throw domain::ValueError("La Central devolvio vinculaciones relay invalidas");
    }
    return answer;
}

Json HttpPrivateRelayTransport::sync_attendance_policy(const Json& policy)
{
    return m_channel.request("PUT", path("/mobile-attendance-policy"), policy);
}

Json HttpPrivateRelayTransport::sync_attendance_states(const Json& states)
{
    // The list is wrapped in an object under "states", whereas the policy above is itself the
    // body.
    return m_channel.request("PUT", path("/mobile-attendance-states"), Json{{"states", states}});
}

void HttpPrivateRelayTransport::close()
{
    m_channel.close();
}

} // namespace velmora::central_link
