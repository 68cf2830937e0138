#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "velmora/central_link/channel_secret_store.h"

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::support {
class Clock;
} // namespace velmora::support

namespace velmora::central_link {

/// Technical events for the central service: telemetry with technical members only, each code held back for its
/// minimum interval after its last delivery (a send that failed is due again at once). Any thread may send: the
/// delivery times are guarded by their own lock.
class TechnicalEvents
{
public:
    /// The client is shared with the facade; the clock times the intervals (monotonic) and dates the events (UTC).
    TechnicalEvents(std::shared_ptr<infrastructure::HttpClient> client, std::shared_ptr<const support::Clock> clock);

    /// True when the event reached the central service; false when held back or not delivered. Never throws for
    /// the transfer: a failure is logged at debug level.
    bool send(const ChannelRecord& record,
              const std::string& installation_id,
              const std::string& severity,
              const std::string& code,
              const std::string& message,
              std::chrono::seconds min_interval);

private:
    std::shared_ptr<infrastructure::HttpClient> m_client;
    std::shared_ptr<const support::Clock> m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> m_deliveries;
};

} // namespace velmora::central_link
