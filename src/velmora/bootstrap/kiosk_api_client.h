#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/application/services/kiosk/kiosk_station_client.h"
#include "velmora/domain/json.h"
#include "velmora/infrastructure/http_client.h"

namespace velmora::bootstrap {

inline constexpr const char* kKioskApiKeyPolicyMessage = "La clave de API del kiosco no cumple la politica minima";
/// The shortest API key accepted, in characters.
inline constexpr std::size_t kKioskApiKeyMinimumLength = 24;
/// The header that carries the API key on every request.
inline constexpr const char* kKioskApiKeyHeader = "X-Attendance-Api-Key";
/// The longest one request may take, from its start to its last byte.
inline constexpr std::chrono::milliseconds kKioskApiRequestLimit{5000};
/// The largest answer read; a longer one fails as a communication error.
inline constexpr std::size_t kKioskApiMaxAnswerBytes = 1024U * 1024U;
/// Lifetime asked for each challenge, in seconds.
inline constexpr int kKioskApiChallengeSeconds = 30;

struct KioskApiClientOptions
{
    /// https, or plain http to this computer (localhost, 127.0.0.1, ::1); a path below the host is kept, a trailing
    /// "/" removed; no query or fragment.
    std::string base_url;
    /// At least kKioskApiKeyMinimumLength characters, no blanks or control characters. Never logged.
    std::string api_key;
    std::string station_id;
    std::string branch_id;
    /// Used instead of a client of its own (tests hand one with their clock); `close` closes it all the same.
    std::shared_ptr<infrastructure::HttpClient> client;
};

/// The station client of a station window that talks to a kiosk API on another computer instead of the local
/// services:
/// - POST {base}/api/v1/kiosk/challenges {"station_id", "branch_id", "ttl_seconds": 30} -> the challenge map, shown
///   unchanged;
/// - POST {base}/api/v1/kiosk/consume {"station_id", "signed_document"} -> the result map;
/// - GET {base}/api/v1/kiosk/latest-confirmation?station_id=... -> the confirmation map, {} while there is none;
/// - GET {base}/health -> {"status": "ok"}.
/// Every request carries the API key in kKioskApiKeyHeader and ends within kKioskApiRequestLimit. An error status
/// fails: a 4xx whose answer is an object with a text `detail` as a refusal (domain::ValueError) with that text,
/// anything else as domain::ConnectionError naming the status; transfer failures are the HTTP client's
/// (domain::ConnectionError, domain::TimeoutError). An answer that is not a JSON object fails with
/// domain::ValueError. Thread-safe: the window calls it from several jobs at once.
class KioskApiClient final : public application::KioskStationClient
{
public:
    /// Refuses a short or unsafe key (kKioskApiKeyPolicyMessage) and a base address the network policy refuses
    /// (domain::ValueError), before any request.
    explicit KioskApiClient(KioskApiClientOptions options);

    application::StationChallenge create_challenge() override;
    /// The camera's text, decoded into the signed document it carries, is sent to the API.
    application::StationMarking consume_response(const std::string& camera_text) override;
    /// None for an empty map.
    std::optional<application::StationMarking> latest_confirmation() override;
    /// True only when the API answers with a success status and the object member `status` "ok"; false on anything
    /// else, a failure included. Never throws.
    bool health();
    /// Closes the HTTP client, one handed in too; later calls fail. Idempotent.
    void close() override;

    /// The base address as used: normalised, without a trailing "/".
    const std::string& base_url() const
    {
        return m_base_url;
    }

private:
    infrastructure::HttpResponse send(std::string_view method, const std::string& path, const domain::Json& body);
    /// The answer's object; throws as the class comment says.
    domain::Json exchange(std::string_view method, const std::string& path, const domain::Json& body);

    std::string m_base_url;
    std::string m_api_key;
    std::string m_station_id;
    std::string m_branch_id;
    std::shared_ptr<infrastructure::HttpClient> m_client;
};

} // namespace velmora::bootstrap
