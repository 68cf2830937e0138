#pragma once

#include <memory>
#include <string>

#include "velmora/central_link/sync_service.h"

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::central_link {

/// Posts outbox rows to the central service as {"installation_id": ..., "payload": ...} with the bearer token and
/// the row's `Idempotency-Key`, so a receiver can drop a repeat after a lost answer. An error status throws
/// CentralStatusError; transfer failures pass through. Safe for one batch at a time.
class HttpSyncTransport final : public SyncTransport
{
public:
    /// `endpoint` is the full URL to post to. Without a client it makes one with a 10-second limit and owns it.
    HttpSyncTransport(std::string endpoint,
                      std::string bearer_token,
                      std::string installation_id,
                      std::shared_ptr<infrastructure::HttpClient> client = nullptr);
    ~HttpSyncTransport() override;
    HttpSyncTransport(const HttpSyncTransport&) = delete;
    HttpSyncTransport& operator=(const HttpSyncTransport&) = delete;

    void send(const std::string& idempotency_key, const domain::Json& payload) override;
    /// Closes an owned client once; a client handed in is never closed.
    void close();

private:
    std::string m_endpoint;
    std::string m_bearer_token;
    std::string m_installation_id;
    std::shared_ptr<infrastructure::HttpClient> m_client;
    bool m_owns_client = false;
    bool m_closed = false;
};

} // namespace velmora::central_link
