#pragma once

#include <memory>

#include "velmora/central_link/channel_secret_store.h"

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::central_link {

class HttpControlStateTransport;

/// A transport to the record's endpoint over the shared client; the network policy's refusals pass through.
std::unique_ptr<HttpControlStateTransport> link_transport(const ChannelRecord& record,
                                                          const std::shared_ptr<infrastructure::HttpClient>& client);

} // namespace velmora::central_link
