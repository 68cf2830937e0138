/*
 * Runs blocking HTTP requests on libcurl, each on a pooled pair of an easy and a multi handle that
 * one thread uses at a time. A request takes a pair, sets its options, and loops until the
 * transfer ends, is cancelled or passes its deadline; then the pair is reset and goes back to the
 * pool. The callbacks share one `Transfer` per request, whose flags record why it was stopped, and
 * those flags choose the exception at the end. One mutex guards the pool, the set of running
 * transfers and the closed flag, but is not held while a transfer runs.
 */
#include "velmora/infrastructure/http_client.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/support/blocking_call_probe.h"

namespace velmora::infrastructure {
namespace {

constexpr const char* kClosedMessage = "El cliente HTTP ya fue cerrado";
constexpr const char* kTimeoutMessage = "El servidor no respondio a tiempo";
constexpr const char* kRedirectMessage = "El servidor redirigio a una direccion que no es HTTPS";
constexpr const char* kTooLargeMessage = "La respuesta del servidor es demasiado grande";
constexpr const char* kCancelledMessage = "La comunicacion con el servidor fue cancelada";
// Typed long because `curl_easy_setopt` is variadic and reads this option as a long; an int would
// not be converted.
constexpr long kMaxRedirects = 5;
// How long one wait for the sockets may last before the limits and the cancellation are looked at again; closing
// the client wakes the wait at once.
constexpr int kPollIntervalMs = 200;

// When the initialisation throws, `call_once` leaves the flag unset, so the next client tries
// again.
void initialise_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw domain::ConnectionError("No se pudo iniciar el cliente HTTP");
        }
    });
}

struct CurlListDeleter
{
    void operator()(curl_slist* list) const
    {
        curl_slist_free_all(list);
    }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// On failure `curl_slist_append` returns null and leaves the old list intact, still owned by
// `list`. On success the head is usually the same pointer as before, so ownership is released
// before the reset; a plain reset would free the list just grown.
void append_header(CurlList& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    (void)list.release();
    list.reset(grown);
}

// The certificates of a PEM text; each is owned by the vector's deleter.
struct X509Deleter
{
    void operator()(X509* certificate) const
    {
        X509_free(certificate);
    }
};
using Certificate = std::unique_ptr<X509, X509Deleter>;

std::vector<Certificate> read_certificates(const std::string& pem)
{
    std::vector<Certificate> certificates;
    if (pem.empty()) {
        return certificates;
    }
    // The BIO reads straight from `pem` without copying it, so the text must outlive the loop
    // below.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) {
        throw std::bad_alloc();
    }
    // A null result ends the loop, which is also how the end of the text shows itself. Text that
    // yields no certificate at all is refused, while empty text simply means no extra
    // certificates.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates.emplace_back(certificate);
    }
    if (certificates.empty()) {
        throw domain::ValueError("El certificado de confianza adicional no es valido");
    }
    return certificates;
}

// Everything one transfer tracks while libcurl runs it.
struct Transfer
{
    const HttpRequest* request = nullptr;
    const HttpTimeouts* timeouts = nullptr;
    const support::Clock* clock = nullptr;
    CURL* handle = nullptr;
    HttpResponse response;
    const HttpBodySink* sink = nullptr;
    std::size_t max_body_bytes = 0;
    std::size_t body_sent = 0;
    bool too_large = false;
    bool stopped_by_sink = false;
    bool timed_out = false;
    bool cancelled = false;
    bool connected = false;
    curl_off_t last_down = 0;
    curl_off_t last_up = 0;
    std::chrono::steady_clock::time_point last_activity;

    // A streamed body of unknown length counts as endless, so `on_progress` goes on treating the
    // request as sending until the first byte of the answer arrives.
    std::uint64_t body_length() const
    {
        if (request->body_source) {
            return request->body_size.value_or(UINT64_MAX);
        }
        return request->body.size();
    }
};

// Returning the full length tells libcurl the line was accepted; another number would abort the
// transfer. Lines without a colon, such as the blank one that ends the headers, are skipped, and
// only the first colon splits, so a value may contain more of them.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    // Each status line (a 100 Continue, a redirect) starts a fresh set of headers.
    if (line.starts_with("HTTP/")) {
        transfer.response.headers.clear();
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer.response.headers.emplace_back(domain::trim(line.substr(0, colon)),
                                               domain::trim(line.substr(colon + 1)));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer.sink != nullptr) {
        // The status is filled in before the sink runs, so the sink can tell an error page from
        // the wanted content at the first piece.
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
        if (!(*transfer.sink)(transfer.response, std::string_view(data, length))) {
            transfer.stopped_by_sink = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return length;
    }
    // Checked before appending, so the stored body never exceeds the limit. With a limit of 10 and
    // 8 bytes stored, a piece of 2 is accepted and a piece of 3 ends the transfer.
    if (transfer.response.body.size() + length > transfer.max_body_bytes) {
        transfer.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.response.body.append(data, length);
    return length;
}

// A return of 0 ends the body. With 10 bytes to send and room for 4, the calls return 4, 4, 2 and
// 0; `body_sent` never passes the body's size, so the subtraction cannot wrap.
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t room = size * count;
    if (transfer.request->body_source) {
        return transfer.request->body_source(buffer, room);
    }
    const std::string& body = transfer.request->body;
    const std::size_t length = std::min(room, body.size() - transfer.body_sent);
    std::memcpy(buffer, body.data() + transfer.body_sent, length);
    transfer.body_sent += length;
    return length;
}

// Enforces the read and write limits as time without progress, on the injected clock. libcurl calls this at least
// once a second, also while nothing arrives. The connect phase is libcurl's own limit.
int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = transfer.clock->monotonic_now();
    if (!transfer.connected) {
        // A reused connection reports no connect time, but still a time before the transfer.
        curl_off_t connect_time = 0;
        curl_off_t pretransfer_time = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_CONNECT_TIME_T, &connect_time);
        curl_easy_getinfo(transfer.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_time);
        // Nothing shows a connection yet, so no idle time is counted. The idle clock starts when
        // the connection is first seen, which keeps a slow connect from using up the read or write
        // limit.
        if (connect_time <= 0 && pretransfer_time <= 0 && down_now == 0 && up_now == 0) {
            return 0;
        }
        transfer.connected = true;
        transfer.last_activity = now;
    }
    // Movement in either direction restarts the idle time. Comparing for inequality also accepts a
    // counter that starts again from a lower value.
    if (down_now != transfer.last_down || up_now != transfer.last_up) {
        transfer.last_down = down_now;
        transfer.last_up = up_now;
        transfer.last_activity = now;
        return 0;
    }
    // The write limit applies while body bytes remain and no answer has begun. For a 100-byte
    // body, 40 sent and 0 received uses `write`; once all 100 are sent, or with no body at all,
    // the wait is for the server and `read` applies.
    const bool sending = static_cast<std::uint64_t>(up_now) < transfer.body_length() && down_now == 0;
    const auto limit = sending ? transfer.timeouts->write : transfer.timeouts->read;
    if (now - transfer.last_activity > limit) {
        // The non-zero return makes libcurl abort with a generic callback error; the flag is what
        // turns it into a timeout.
        transfer.timed_out = true;
        return 1;
    }
    return 0;
}

// libcurl calls this while preparing a TLS connection, so the extra certificates join the store
// before the server's chain is verified. The store takes its own reference to each one, and the
// vector keeps its ownership.
CURLcode on_ssl_context(CURL*, void* ssl_context, void* user)
{
    const auto& certificates = *static_cast<const std::vector<Certificate>*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    for (const auto& certificate : certificates) {
        // A certificate the store already holds is no failure.
        X509_STORE_add_cert(store, certificate.get());
    }
    return CURLE_OK;
}

// An easy handle keeps its connections in the multi handle that runs it, so the two are pooled together.
struct PooledHandle
{
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
};

// Either pointer may be null, which `acquire` relies on when only one of the two could be created.
// `run` detaches the easy handle before it returns, so the two can be freed separately.
void cleanup(PooledHandle handle)
{
    curl_multi_cleanup(handle.multi);
    curl_easy_cleanup(handle.easy);
}

class CurlHttpClient final : public HttpClient
{
public:
    // The clock and the certificates are built from `m_options`, so that member must stay declared
    // before them. A bad extra certificate text throws here, before any request is made.
    explicit CurlHttpClient(HttpClientOptions options)
        : m_options(std::move(options))
        , m_clock(m_options.clock ? m_options.clock : support::system_clock())
        , m_extra_certificates(read_certificates(m_options.extra_ca_pem))
    {
        initialise_curl_once();
    }

    // Closing frees only the idle pairs. A request still running uses this object's mutex and sets
    // when it ends, so callers must have returned before destruction.
    ~CurlHttpClient() override
    {
        close();
    }

    HttpResponse send(const HttpRequest& request) override
    {
        return perform(request, nullptr);
    }

    HttpResponse send_streaming(const HttpRequest& request, const HttpBodySink& sink) override
    {
        return perform(request, &sink);
    }

    void close() override
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        for (const PooledHandle& handle : m_idle) {
            cleanup(handle);
        }
        m_idle.clear();
        // Transfers in flight notice the flag as soon as their wait for the sockets ends.
        for (CURLM* multi : m_in_flight) {
            curl_multi_wakeup(multi);
        }
    }

private:
    // A handle keeps its connections between requests, so reusing one reuses them.
    PooledHandle acquire()
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) {
            throw domain::ConnectionError(kClosedMessage);
        }
        PooledHandle handle;
        if (!m_idle.empty()) {
            // The pair returned last is taken first, as its connections are the likeliest to be
            // still open. With none idle a new pair is made, so the pool grows to the highest
            // number of simultaneous requests.
            handle = m_idle.back();
            m_idle.pop_back();
        } else {
            handle.easy = curl_easy_init();
            handle.multi = curl_multi_init();
            if (handle.easy == nullptr || handle.multi == nullptr) {
                cleanup(handle);
                throw std::bad_alloc();
            }
        }
        m_in_flight.insert(handle.multi);
        return handle;
    }

    void release(PooledHandle handle)
    {
        // The options still point at the finished request's `Transfer` and header list, which are
        // gone by now; the reset drops those pointers before the pair can be reused. Open
        // connections survive it.
        curl_easy_reset(handle.easy);
        std::lock_guard lock(m_mutex);
        m_in_flight.erase(handle.multi);
        if (m_closed) {
            cleanup(handle);
            return;
        }
        m_idle.push_back(handle);
    }

    // Takes the mutex, which is not recursive, so it must not be called with the lock held.
    bool closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    HttpResponse perform(const HttpRequest& request, const HttpBodySink* sink)
    {
        support::note_blocking_call(support::BlockingCall::NETWORK);
        // Acquired outside the try block: when this throws there is no pair to give back. After
        // it, both paths release the pair exactly once.
        const PooledHandle handle = acquire();
        try {
            HttpResponse response = perform_on(handle, request, sink);
            release(handle);
            return response;
        } catch (...) {
            release(handle);
            throw;
        }
    }

    // Runs the transfer on the handle's multi handle, so the wait for the sockets can be cut short by `close`, and
    // the whole request kept within its deadline on the injected clock.
    CURLcode run(const PooledHandle& handle, Transfer& transfer, std::chrono::milliseconds deadline)
    {
        const auto started = m_clock->monotonic_now();
        curl_multi_add_handle(handle.multi, handle.easy);
        CURLcode result = CURLE_OK;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(handle.multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            // Completion is looked at before cancellation and deadline, so a transfer that
            // finished in this very step keeps its own result. That result comes from the message
            // queue, since `curl_multi_perform` reports only the state of the multi handle.
            if (running == 0) {
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(handle.multi, &queued)) {
                    if (message->msg == CURLMSG_DONE && message->easy_handle == handle.easy) {
                        result = message->data.result;
                    }
                }
                break;
            }
            if (closed() || (transfer.request->stop_requested && transfer.request->stop_requested())) {
                transfer.cancelled = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (m_clock->monotonic_now() - started > deadline) {
                transfer.timed_out = true;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // Returns on socket activity, on a wakeup or after 200 ms. A wakeup sent between the
            // check above and this call is not lost: it makes this wait return at once.
            curl_multi_poll(handle.multi, nullptr, 0, kPollIntervalMs, nullptr);
        }
        // Reached from every way out of the loop; a handle left attached could not be added again
        // for the next request.
        curl_multi_remove_handle(handle.multi, handle.easy);
        return result;
    }

    HttpResponse perform_on(const PooledHandle& pooled, const HttpRequest& request, const HttpBodySink* sink)
    {
        CURL* handle = pooled.easy;
        // The reference points into the request or the client's options, both of which outlive the
        // transfer.
        const HttpTimeouts& timeouts = request.timeouts ? *request.timeouts : m_options.timeouts;
        Transfer transfer;
        transfer.request = &request;
        transfer.timeouts = &timeouts;
        transfer.clock = m_clock.get();
        transfer.handle = handle;
        transfer.sink = sink;
        transfer.max_body_bytes = request.max_body_bytes.value_or(m_options.max_body_bytes);

        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps libcurl from using signals for its timeouts, which would be unsafe with requests
        // on several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
        if (request.follow_redirects) {
            curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
            curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
        }
        if (!m_extra_certificates.empty()) {
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &m_extra_certificates);
        }
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        // Without this libcurl never calls the progress callback, and the read and write limits
        // would not be enforced.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
        set_method_and_body(handle, request, transfer);

        std::string range;
        if (request.range_from) {
            range = std::to_string(*request.range_from) + "-";
            curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
        }
        // libcurl copies the URL and range strings but keeps only a pointer to this list, so it
        // has to live until `run` returns.
        CurlList headers;
        for (const auto& [name, value] : request.headers) {
            append_header(headers, name + ": " + value);
        }
        // No "100-continue" round trip before a body.
        append_header(headers, "Expect:");
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

        const CURLcode code = run(pooled, transfer, request.deadline.value_or(default_deadline(timeouts)));
        // A sink that returns false makes libcurl report a write error, but that is a requested
        // stop: the answer is returned normally with the status and headers received so far.
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped_by_sink)) {
            throw_transfer_failure(code, transfer);
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
        return std::move(transfer.response);
    }

    // HEAD sends no body and expects none back. POST, PUT and PATCH go through the upload path
    // even when empty, so an empty POST announces a length of 0, while a DELETE without a body
    // sends only its method. The custom method name is needed because an upload would otherwise go
    // out as PUT.
    static void set_method_and_body(CURL* handle, const HttpRequest& request, Transfer& transfer)
    {
        const std::string method = domain::to_upper_ascii(request.method);
        const bool has_body = request.body_source || !request.body.empty();
        if (method == "HEAD") {
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            return;
        }
        if (method == "GET" && !has_body) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            return;
        }
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!has_body && method != "POST" && method != "PUT" && method != "PATCH") {
            return;
        }
        // Every body goes through the read callback, so a streamed and an in-memory body travel the same way.
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &on_read);
        curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
        // For a stream of unknown size the option stays unset, as `body_length` would return its
        // "endless" value instead of a real length.
        if (!request.body_source || request.body_size) {
            curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.body_length()));
        }
    }

    // The flags are examined before the code because libcurl's codes are ambiguous here:
    // cancellation and an idle timeout can both arrive as an aborted callback, and an oversized
    // answer arrives as a write error. Cancellation comes first, so closing the client is not
    // reported as a server failure.
    [[noreturn]] static void throw_transfer_failure(CURLcode code, const Transfer& transfer)
    {
        if (transfer.cancelled) {
            throw HttpCancelledError(kCancelledMessage);
        }
        if (transfer.timed_out || code == CURLE_OPERATION_TIMEDOUT) {
            throw domain::TimeoutError(kTimeoutMessage);
        }
        if (transfer.too_large) {
            throw domain::ConnectionError(kTooLargeMessage);
        }
        if (code == CURLE_UNSUPPORTED_PROTOCOL && transfer.request->follow_redirects) {
            throw domain::ConnectionError(kRedirectMessage);
        }
        throw domain::ConnectionError(std::string("No se pudo comunicar con el servidor (") + curl_easy_strerror(code) +
                                      ")");
    }

    HttpClientOptions m_options;
    std::shared_ptr<const support::Clock> m_clock;
    // Not changed after construction, so transfers on several threads read it without the mutex.
    std::vector<Certificate> m_extra_certificates;
    mutable std::mutex m_mutex;
    std::vector<PooledHandle> m_idle;
    // Borrowed pointers, present from `acquire` to `release`, so that `close` can wake their
    // waits.
    std::set<CURLM*> m_in_flight;
    bool m_closed = false;
};

} // namespace

HttpRequest HttpRequest::json(std::string method, std::string url, const domain::Json& value)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.emplace_back("Content-Type", "application/json");
    request.headers.emplace_back("Accept", "application/json");
    request.body = domain::dump_compact_utf8(value);
    return request;
}

// When a header is repeated, the first one received wins. A header present with an empty value
// gives an empty string, unlike a missing one, which gives nothing.
std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    const std::string wanted = domain::to_lower_ascii(name);
    for (const auto& [key, value] : headers) {
        if (domain::to_lower_ascii(key) == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

domain::Json HttpResponse::json() const
{
    return domain::parse_json(body);
}

// With the default limits this is 5000 + 15000 + 30000 = 50000 ms.
std::chrono::milliseconds default_deadline(const HttpTimeouts& timeouts)
{
    return timeouts.connect + std::max(timeouts.read, timeouts.write) + kRequestDeadlineMargin;
}

std::unique_ptr<HttpClient> make_http_client(HttpClientOptions options)
{
    return std::make_unique<CurlHttpClient>(std::move(options));
}

} // namespace velmora::infrastructure
