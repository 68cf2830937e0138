#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/infrastructure/http_client.h"

// What every request to the central service shares: the normalised endpoint, the bearer token, the HTTP client
// and the mapping of answers to errors.
namespace velmora::central_link {

inline constexpr const char* kRecoveryFailedMessage = "La Central no pudo completar la recuperación";

/// The central service answered with a status outside 200..299 (redirects are not followed). A communication
/// error like domain::ConnectionError and domain::TimeoutError, which the HTTP client throws for a transfer that
/// failed; callers tell all of them (domain::OsError) apart from a refusal (domain::ValueError).
class CentralStatusError : public domain::ConnectionError
{
public:
    explicit CentralStatusError(int status);

    int status() const noexcept
    {
        return m_status;
    }

private:
    int m_status;
};

/// Bounds of one answer of the central service's API. Beyond the size the transfer fails as a communication error;
/// beyond the count of JSON values (keys, items and scalars) the answer is refused before it is parsed, so parsing
/// takes at most a few times the body's size.
inline constexpr std::size_t kMaxCentralAnswerBytes = 16U * 1024U * 1024U;
inline constexpr std::size_t kMaxCentralAnswerValues = 500000;

inline constexpr const char* kChannelTokenUnsafeMessage =
    "El token del canal central contiene espacios o caracteres de control";

/// Whether a header value or address would carry spaces or control characters (bytes up to 0x20 and 0x7F).
bool has_space_or_control(std::string_view text);

/// One segment of a URL path: every byte of the UTF-8 text other than ASCII letters, digits and "-", ".", "_",
/// "~" is percent-encoded (the slash too).
std::string percent_encode_segment(std::string_view text);

/// How an error answer is reported.
enum class ErrorMapping
{
    /// Any error status is a communication error.
    COMMUNICATION,
    /// Desktop-user recovery and enrolment: a refusal whose text is the answer's `detail`, else the generic text.
    RECOVERY,
};

/// A connection to the central service's API for one endpoint and token. Not copyable; shares or owns its client.
class CentralChannel
{
public:
    /// Normalises the endpoint (the network policy's refusals pass through) and refuses a token holding spaces or
    /// control characters, which would otherwise reach the request headers. Without a client it makes one with
    /// `own_timeouts` and closes it in `close`; a client handed in is never closed here.
    CentralChannel(std::string_view endpoint,
                   std::string bearer_token,
                   std::shared_ptr<infrastructure::HttpClient> client,
                   bool allow_private_http_testing,
                   const infrastructure::HttpTimeouts& own_timeouts);
    ~CentralChannel();
    CentralChannel(const CentralChannel&) = delete;
    CentralChannel& operator=(const CentralChannel&) = delete;

    const std::string& endpoint() const
    {
        return m_endpoint;
    }

    /// Sends a request to `path` (under the endpoint, already encoded) with the bearer header and returns the
    /// answer's JSON. `body` null sends no body. Error statuses fail as `mapping` says, before the body is read; a
    /// success whose body is no JSON fails with "La Central devolvio una respuesta invalida".
    domain::Json request(std::string_view method,
                         const std::string& path,
                         const domain::Json& body = nullptr,
                         ErrorMapping mapping = ErrorMapping::COMMUNICATION,
                         const infrastructure::HttpHeaders& extra_headers = {},
                         const std::optional<infrastructure::HttpTimeouts>& timeouts = std::nullopt);
    /// As `request` for a call whose answer nobody reads: any success is enough, whatever its body holds.
    void request_unread(std::string_view method,
                        const std::string& path,
                        const domain::Json& body = nullptr,
                        const infrastructure::HttpHeaders& extra_headers = {});
    /// Closes an owned client once; later calls do nothing.
    void close();
    std::shared_ptr<infrastructure::HttpClient> client() const
    {
        return m_client;
    }

private:
    infrastructure::HttpResponse exchange(std::string_view method,
                                          const std::string& path,
                                          const domain::Json& body,
                                          ErrorMapping mapping,
                                          const infrastructure::HttpHeaders& extra_headers,
                                          const std::optional<infrastructure::HttpTimeouts>& timeouts);

    std::string m_endpoint;
    std::string m_token;
    std::shared_ptr<infrastructure::HttpClient> m_client;
    bool m_owns_client = false;
    bool m_closed = false;
};

/// "?key=value&..." with each value percent-encoded.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& members);

/// The long poll's answer: the signed document and the revision it holds (none when absent or empty).
struct ControlStateWaitAnswer
{
    domain::Json document;
    std::optional<std::string> revision;
};

/// Where the control state service gets the signed control state from.
class ControlStateTransport
{
public:
    virtual ~ControlStateTransport() = default;

    virtual domain::Json fetch(const std::string& installation_id) = 0;
    /// Whether `wait` can be used; a transport without a long poll answers false.
    virtual bool offers_wait() const
    {
        return false;
    }
    /// Long-polls for a state newer than `after_revision`; only called when `offers_wait`.
    virtual ControlStateWaitAnswer
    wait(const std::string& installation_id, const std::optional<std::string>& after_revision, int wait_seconds);
};

/// Where the private relay takes its envelopes from and reports their outcome.
class PrivateRelayTransport
{
public:
    virtual ~PrivateRelayTransport() = default;

    virtual domain::Json list_pending(int limit = 50) = 0;
    virtual void acknowledge(const std::string& envelope_id,
                             const std::string& outcome,
                             const std::optional<domain::Json>& response_envelope = std::nullopt) = 0;
};

} // namespace velmora::central_link
