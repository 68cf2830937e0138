/*
 * Builds a transport from a channel record's endpoint, token and private HTTP flag, passing on the
 * given client; the caller owns the returned transport.
 */
#include "velmora/central_link/link_transport.h"

#include "velmora/central_link/central_transport_control_state.h"

namespace velmora::central_link {

std::unique_ptr<HttpControlStateTransport> link_transport(const ChannelRecord& record,
                                                          const std::shared_ptr<infrastructure::HttpClient>& client)
{
    return std::make_unique<HttpControlStateTransport>(
        record.endpoint, record.token, client, record.allow_private_http_testing);
}

} // namespace velmora::central_link
