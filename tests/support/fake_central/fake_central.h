#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_ca.h"
#include "velmora/domain/json.h"
#include "velmora/domain/signed_document.h"

namespace velmora::test {

/// The bearer token the fake accepts unless told otherwise (at least 24 characters, like a real channel token).
inline constexpr const char* kFakeCentralToken = "fake-central-token-0123456789abcdef";

/// One request exactly as it reached the fake.
struct RecordedRequest
{
    std::string method;
    /// The path as sent, still percent-encoded, without the query.
    std::string raw_path;
    /// The query members, decoded.
    std::map<std::string, std::string> query;
    /// The query as sent, still encoded, without the "?".
    std::string raw_query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    /// Compares the name without case.
    std::optional<std::string> header(std::string_view name) const;
    /// The body as JSON; throws when it is none.
    domain::Json json() const;
};

/// An answer the test forces on the next matching requests instead of the route's own.
struct ScriptedAnswer
{
    int status = 200;
    /// The raw body; the route's answer (with the scripted status) when none.
    std::optional<std::string> body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    /// Waits this long before answering; `release_delays` or stopping ends the wait early.
    std::chrono::milliseconds delay{0};
    /// Sends the head, then closes the connection before the promised body.
    bool drop_connection = false;
    /// When set: a chunked body of `trickle_bytes` per interval, without end until `release_delays` or stopping. The
    /// server compresses it when the content type allows and the client accepts it, so pick a picture's type for a
    /// body that must arrive as it is sent.
    std::chrono::milliseconds trickle{0};
    std::size_t trickle_bytes = 1;
    /// How many requests it answers; 0 means every one.
    int times = 1;
};

struct FakeCentralOptions
{
    bool tls = false;
    /// Generated per run (a fresh test authority) when empty and `tls` is set.
    TlsMaterial tls_material;
    std::string token = kFakeCentralToken;
    /// The vendor key that signs control states, manifests, grants and receipts; a fresh one when empty.
    domain::PemKeyPair vendor_key;
    /// When set, the service state is kept in "central-state.json" there and read back at start.
    std::filesystem::path state_dir;
    /// 0 picks a free port.
    int port = 0;
};

/// The central service as the desktop sees it, serving the project's REST protocol on 127.0.0.1 over HTTP or TLS.
/// It answers any installation id, checks the bearer token on every API route, records every request and signs
/// what it issues with its vendor key. State lives in one JSON document (see `state`). Thread-safe.
class FakeCentral
{
public:
    explicit FakeCentral(FakeCentralOptions options = {});
    ~FakeCentral();
    FakeCentral(const FakeCentral&) = delete;
    FakeCentral& operator=(const FakeCentral&) = delete;

    /// Binds 127.0.0.1 and serves from a thread of its own until `stop`.
    void start();
    void stop();

    /// "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string url() const;
    int port() const
    {
        return m_port;
    }
    const std::string& token() const
    {
        return m_options.token;
    }
    /// The authority a client must trust to reach the TLS server (empty without TLS).
    const std::string& ca_certificate_pem() const
    {
        return m_options.tls_material.ca_certificate_pem;
    }
    const std::string& vendor_public_key_pem() const
    {
        return m_options.vendor_key.public_key_pem;
    }
    /// A document signed with the vendor key.
    domain::Json sign(const domain::Json& payload) const;

    std::vector<RecordedRequest> requests() const;
    /// Throws when nothing was received.
    RecordedRequest last_request() const;
    void clear_requests();

    /// Answers requests of `method` ("" for any) to `raw_path` (as sent, without query; "" for any) this way.
    void script(std::string method, std::string raw_path, ScriptedAnswer answer);
    /// Ends every scripted delay now.
    void release_delays();

    /// A copy of the service state: {"installations": {id: {...}}, "telemetry": [...], "uploads": {...}}.
    domain::Json state() const;

    /// A valid control state for the installation as of now, valid for ten minutes, carrying the stored messages,
    /// geofences and update offers.
    domain::Json default_control_state(const std::string& installation_id) const;
    /// The payload the fake signs for every later fetch of this installation (and a new revision).
    void set_control_state(const std::string& installation_id, const domain::Json& payload);
    /// A document sent exactly as given, signature and all (and a new revision).
    void set_control_document(const std::string& installation_id, const domain::Json& document);
    /// The installation's current revision text.
    std::string revision(const std::string& installation_id) const;
    /// A recovery grant for the user, signed with the vendor key, valid for `lifetime` from now.
    domain::Json issue_recovery_grant(const std::string& installation_id,
                                      const std::string& username,
                                      std::chrono::seconds lifetime = std::chrono::minutes(10)) const;

    void add_relay_envelope(const std::string& installation_id, const domain::Json& envelope);
    void add_enrollment_claim(const std::string& installation_id, const domain::Json& claim);
    void add_device_binding(const std::string& installation_id, const domain::Json& binding);
    /// Serves `bytes` at the returned address (no bearer), resuming with Range unless `set_ignore_range`.
    std::string add_download(const std::string& name, std::string bytes);
    void set_ignore_range(bool ignore);
    /// A signed update manifest carried in every installation's control state from now on (and a new revision for
    /// the installations known so far), for an installation whose id the caller does not know yet.
    void publish_update(const domain::Json& signed_manifest);
    /// The bytes stored through a prepared upload address, by object name.
    std::optional<std::string> uploaded(const std::string& object_name) const;

private:
    struct Answer
    {
        Answer() = default;
        Answer(int status_code,
               std::string text,
               std::string type = "application/json",
               std::vector<std::pair<std::string, std::string>> extra_headers = {})
            : status(status_code)
            , body(std::move(text))
            , content_type(std::move(type))
            , headers(std::move(extra_headers))
        {}

        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;
        /// The server library cuts the body to the request's Range itself (and answers 206).
        bool ranged = false;
        /// Sent chunked, which the server library never cuts to a Range.
        bool chunked = false;
    };
    class Server;

    static Answer json_answer(int status, const domain::Json& value)
    {
        return {status, domain::dump_compact_utf8(value)};
    }

    Answer dispatch(const RecordedRequest& request);
    Answer route_api(const RecordedRequest& request, const std::vector<std::string>& segments);
    Answer route_installation(const RecordedRequest& request,
                              const std::string& installation_id,
                              const std::vector<std::string>& rest);
    Answer route_recovery(const RecordedRequest& request,
                          const std::string& installation_id,
                          const std::vector<std::string>& rest);
    Answer route_mobile(const RecordedRequest& request,
                        const std::string& installation_id,
                        const std::vector<std::string>& rest);
    Answer route_relay(const RecordedRequest& request,
                       const std::string& installation_id,
                       const std::vector<std::string>& rest);
    Answer route_reports(const RecordedRequest& request,
                         const std::string& installation_id,
                         const std::vector<std::string>& rest);
    Answer wait_for_state(const RecordedRequest& request, const std::string& installation_id);
    Answer download(const RecordedRequest& request, const std::string& name);
    Answer store_upload(const RecordedRequest& request, const std::string& object_name);

    std::optional<ScriptedAnswer> take_script(const RecordedRequest& request);
    bool wait_delay(std::chrono::milliseconds delay);
    domain::Json control_document_locked(const std::string& installation_id) const;
    domain::Json& installation_locked(const std::string& installation_id);
    void bump_revision_locked(const std::string& installation_id);
    /// The installation's stored state with the published updates added to its own.
    domain::Json installation_view_locked(const std::string& installation_id) const;
    void save_locked() const;
    void load_state();

    FakeCentralOptions m_options;
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::uint64_t m_delay_generation = 0;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::tuple<std::string, std::string, ScriptedAnswer>> m_scripts;
    domain::Json m_state;
    std::map<std::string, std::string> m_downloads;
    domain::Json m_published_updates = domain::Json::array();
    std::map<std::string, std::string> m_uploads;
    bool m_ignore_range = false;
};

/// A fake central service already serving when constructed, so members built after it can use its address.
class RunningFakeCentral : public FakeCentral
{
public:
    explicit RunningFakeCentral(FakeCentralOptions options = {})
        : FakeCentral(std::move(options))
    {
        start();
    }
};

/// The percent-decoded form of one path segment or query value.
std::string percent_decode(std::string_view text);

} // namespace velmora::test
