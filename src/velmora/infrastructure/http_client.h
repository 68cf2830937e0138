#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/support/clock.h"

namespace velmora::infrastructure {

/// Limits of one request. `read` and `write` are the longest time without any byte received or sent.
struct HttpTimeouts
{
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds read{15000};
    std::chrono::milliseconds write{15000};
};

/// A transfer cut short because its client was closed (the program is closing); no failure of the server's.
class HttpCancelledError : public domain::ConnectionError
{
public:
    using domain::ConnectionError::ConnectionError;
};

/// What a request gets beyond its connect and its longest read or write limit before its deadline, so a server
/// that keeps a transfer alive with a trickle of bytes cannot hold it for ever.
inline constexpr std::chrono::milliseconds kRequestDeadlineMargin{30000};

/// The longest a whole request with these limits may take when it names no deadline of its own: connect plus the
/// larger of read and write, plus `kRequestDeadlineMargin`.
std::chrono::milliseconds default_deadline(const HttpTimeouts& timeouts);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest
{
    std::string method = "GET";
    /// Absolute http or https address, already percent-encoded.
    std::string url;
    HttpHeaders headers;
    /// Sent as is; never logged.
    std::string body;
    /// A streaming body instead of `body`: called with a buffer, returns the bytes written into it, 0 at the end.
    std::function<std::size_t(char* buffer, std::size_t size)> body_source;
    /// Length of the streaming body, when known (sent as Content-Length).
    std::optional<std::uint64_t> body_size;
    /// Asks for the bytes from this offset on ("Range: bytes=N-").
    std::optional<std::uint64_t> range_from;
    /// Redirects are followed only when asked, and then only to https addresses.
    bool follow_redirects = false;
    /// The client's limits when none.
    std::optional<HttpTimeouts> timeouts;
    /// The longest the whole request may take, from the start to the last byte; `default_deadline` of the limits
    /// when none. Past it the request fails with domain::TimeoutError however steadily bytes arrive.
    std::optional<std::chrono::milliseconds> deadline;
    /// The most an in-memory answer (`send`) may hold; the client's `max_body_bytes` when none.
    std::optional<std::size_t> max_body_bytes;
    /// Asked on the transfer's own thread at least every 200 ms while it runs, whatever the server sends or leaves
    /// unsent; once it answers true the transfer ends with HttpCancelledError. Must not throw.
    std::function<bool()> stop_requested;

    /// A request whose body is the compact UTF-8 JSON of `value`, sent as "application/json".
    static HttpRequest json(std::string method, std::string url, const domain::Json& value);
};

struct HttpResponse
{
    int status = 0;
    /// Header names as the server sent them; `header` compares them without case.
    HttpHeaders headers;
    std::string body;

    bool ok() const
    {
        return status >= 200 && status <= 299;
    }
    std::optional<std::string> header(std::string_view name) const;
    /// The body as JSON; throws domain::ValueError when it is none.
    domain::Json json() const;
};

/// Receives the body of a streamed answer in pieces; returns false to stop the transfer.
using HttpBodySink = std::function<bool(const HttpResponse& head, std::string_view chunk)>;

/// A synchronous HTTP client, safe for use from several threads at once; connections are kept for reuse and never
/// capped, so no request waits for a free one. A transfer that cannot be completed (no
/// connection, refused certificate, redirect to a non-https address, dropped connection) throws
/// domain::ConnectionError; one that runs past a limit or its deadline throws domain::TimeoutError. Any status is an
/// answer. Closing the client cancels the transfers in flight within a fraction of a second (they throw
/// HttpCancelledError "La comunicacion con el servidor fue cancelada").
class HttpClient
{
public:
    virtual ~HttpClient() = default;

    /// The whole answer in memory (at most `HttpClientOptions::max_body_bytes`).
    virtual HttpResponse send(const HttpRequest& request) = 0;
    /// The answer's body goes to `sink` as it arrives; the returned answer has an empty body.
    virtual HttpResponse send_streaming(const HttpRequest& request, const HttpBodySink& sink) = 0;
    /// Releases pooled connections and cancels the transfers in flight; later requests throw
    /// domain::ConnectionError. Idempotent; any thread may call it while others wait on a request.
    virtual void close() = 0;
};

struct HttpClientOptions
{
    HttpTimeouts timeouts;
    /// PEM certificates trusted in addition to the system's authorities (tests trust their own CA this way).
    std::string extra_ca_pem;
    /// Source of the limits' time, so tests move it by hand.
    std::shared_ptr<const support::Clock> clock;
    std::size_t max_body_bytes = 64U * 1024U * 1024U;
};

std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options = {});

} // namespace velmora::infrastructure
