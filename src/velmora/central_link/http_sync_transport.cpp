/*
 * Posts one payload at a time to a fixed endpoint and turns any answer that is not OK into an
 * exception, so a normal return from send means the receiver reported success. The constructor
 * settles who owns the HTTP client, and close and the destructor act on that decision.
 */
#include "velmora/central_link/http_sync_transport.h"

#include <chrono>
#include <utility>

#include "velmora/central_link/central_transport.h"
#include "velmora/infrastructure/http_client.h"

namespace velmora::central_link {
namespace {

constexpr std::chrono::seconds kOwnClientTimeout{10};

} // namespace

HttpSyncTransport::HttpSyncTransport(std::string endpoint,
                                     std::string bearer_token,
                                     std::string installation_id,
                                     std::shared_ptr<infrastructure::HttpClient> client)
    : m_endpoint(std::move(endpoint))
    , m_bearer_token(std::move(bearer_token))
    , m_installation_id(std::move(installation_id))
    , m_client(std::move(client))
{
    if (!m_client) {
        infrastructure::HttpClientOptions options;
        options.timeouts = {kOwnClientTimeout, kOwnClientTimeout, kOwnClientTimeout};
        m_client = infrastructure::make_http_client(std::move(options));
        // Set only for a client made here, so that closing this transport leaves a shared client
        // open for its other users.
        m_owns_client = true;
    }
}

HttpSyncTransport::~HttpSyncTransport()
{
    close();
}

void HttpSyncTransport::send(const std::string& idempotency_key, const domain::Json& payload)
{
    auto request = infrastructure::HttpRequest::json(
        "POST", m_endpoint, domain::Json{{"installation_id", m_installation_id}, {"payload", payload}});
    request.headers.emplace_back("Authorization", "Bearer " + m_bearer_token);
    request.headers.emplace_back("Idempotency-Key", idempotency_key);
    const auto response = m_client->send(request);
    if (!response.ok()) {
        throw CentralStatusError(response.status);
    }
}

void HttpSyncTransport::close()
{
    // The closed flag makes a repeated call do nothing, such as the destructor's after an explicit
    // close.
    if (m_owns_client && !m_closed) {
        m_client->close();
    }
    m_closed = true;
}

} // namespace velmora::central_link
