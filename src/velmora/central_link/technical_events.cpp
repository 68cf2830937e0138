/*
 * Sends a technical event over a channel's link and limits how often the same code goes out. A
 * call looks up when its code was last delivered, builds and sends the payload if the interval has
 * passed, and records a new time only after success. The lock covers the lookup and the update but
 * not the transfer, so a slow network does not block other senders.
 */
#include "velmora/central_link/technical_events.h"

#include <algorithm>
#include <exception>

#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/link_transport.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/support/clock.h"

namespace velmora::central_link {
namespace {

constexpr const char* kLogger = "velmora.central";
constexpr std::size_t kEventCodeLength = 80;
constexpr std::size_t kEventMessageLength = 500;

} // namespace

TechnicalEvents::TechnicalEvents(std::shared_ptr<infrastructure::HttpClient> client,
                                 std::shared_ptr<const support::Clock> clock)
    : m_client(std::move(client))
    , m_clock(std::move(clock))
{}

bool TechnicalEvents::send(const ChannelRecord& record,
                           const std::string& installation_id,
                           const std::string& severity,
                           const std::string& code,
                           const std::string& message,
                           std::chrono::seconds min_interval)
{
    // A negative interval becomes zero, which holds nothing back.
    const auto interval = std::max(min_interval, std::chrono::seconds::zero());
    {
        std::lock_guard lock(m_mutex);
        const auto last = m_deliveries.find(code);
        // With an interval of 60 s, a call 59 s after the last delivery is held back and one at
        // exactly 60 s goes out.
        if (last != m_deliveries.end() && m_clock->monotonic_now() - last->second < interval) {
            return false;
        }
    }
    try {
        const domain::Json payload{
            {"technical_only", true},
            {"source", "windows"},
            {"severity", domain::to_upper_ascii(severity)},
            {"code", domain::cut_code_points(code, kEventCodeLength)},
            {"message", domain::cut_code_points(message, kEventMessageLength)},
            {"app_version", config::APP_VERSION},
            {"occurred_at", domain::format_iso(support::utc_date_time(m_clock->wall_now())) + "+00:00"}};
        (void)link_transport(record, m_client)->send_technical_telemetry(installation_id, payload);
    } catch (const std::exception& error) {
        diagnostics::log_debug(kLogger, std::string("technical event not delivered: ") + error.what());
        return false;
    }
    std::lock_guard lock(m_mutex);
    // The key is the full code, not the one cut to 80 characters for the payload. The time is read
    // after the transfer, so the interval runs from its end.
    m_deliveries[code] = m_clock->monotonic_now();
    return true;
}

} // namespace velmora::central_link
