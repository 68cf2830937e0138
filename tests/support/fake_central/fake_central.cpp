#include "fake_central.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>
#include <openssl/pem.h>

#include "fake_central_answers.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/text.h"

namespace velmora::test {
namespace {

constexpr const char* kStateFile = "central-state.json";

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a character that is no hex digit; percent_decode relies on it to tell a real escape
    // from a stray percent sign.
    return -1;
}

// Splits first and decodes each segment afterwards, so an escaped slash stays inside its segment:
// "/downloads/a%2Fb" gives "downloads" and "a/b". The leading slash is skipped, and a trailing one
// adds an empty last segment, so "/health/" has two segments and does not match the health route.
std::vector<std::string> split_path(const std::string& raw_path)
{
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (start <= raw_path.size()) {
        const auto slash = raw_path.find('/', start);
        const auto end = slash == std::string::npos ? raw_path.size() : slash;
        segments.push_back(percent_decode(std::string_view(raw_path).substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

// The in-memory certificate and key of the TLS server; httplib copies what it needs into its context.
struct TlsObjects
{
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, &X509_free};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
};

TlsObjects read_tls_objects(const TlsMaterial& material)
{
    TlsObjects objects;
    // A memory BIO reads straight from the PEM text without copying it, so the material has to
    // outlive the parsing.
    std::unique_ptr<BIO, decltype(&BIO_free)> certificate_bio(
        BIO_new_mem_buf(material.server_certificate_pem.data(),
                        static_cast<int>(material.server_certificate_pem.size())),
        &BIO_free);
    objects.certificate.reset(PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, nullptr));
    std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(
        BIO_new_mem_buf(material.server_private_key_pem.data(),
                        static_cast<int>(material.server_private_key_pem.size())),
        &BIO_free);
    objects.key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    if (!objects.certificate || !objects.key) {
        throw std::runtime_error("fake central: unreadable TLS material");
    }
    return objects;
}

} // namespace

class FakeCentral::Server
{
public:
    std::unique_ptr<httplib::Server> http;
};

std::string percent_decode(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text: for "%41", i + 2 is 2 and below the size 3, giving
        // 4 * 16 + 1 = 65, "A". A cut or malformed escape is copied as it stands, and "+" is not
        // turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    // Header names are case-insensitive in HTTP, so both sides are lowered; of repeated headers
    // the first received wins.
    const std::string wanted = domain::to_lower_ascii(name);
    for (const auto& [key, value] : headers) {
        if (domain::to_lower_ascii(key) == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

domain::Json RecordedRequest::json() const
{
    return domain::parse_json(body);
}

FakeCentral::FakeCentral(FakeCentralOptions options)
    : m_options(std::move(options))
    , m_state(domain::Json::object())
{
    if (m_options.vendor_key.private_key_pem.empty()) {
        m_options.vendor_key = domain::generate_ed25519_keypair();
    }
    if (m_options.tls && m_options.tls_material.server_certificate_pem.empty()) {
        m_options.tls_material = make_test_tls_material();
    }
    // These members exist before loading, so a state file that lacks one keeps the empty default.
    // The const readers depend on it, because a const lookup does not create a missing member.
    m_state["installations"] = domain::Json::object();
    m_state["telemetry"] = domain::Json::array();
    m_state["uploads"] = domain::Json::object();
    m_state["outbox"] = domain::Json::array();
    if (!m_options.state_dir.empty()) {
        load_state();
    }
}

FakeCentral::~FakeCentral()
{
    stop();
}

// Sets the server up fully, routes and port included, before the listening thread begins, and
// returns once the server is running, so a caller can connect at once. A failure to set up or bind
// throws before the thread exists.
void FakeCentral::start()
{
    m_server = std::make_unique<Server>();
    if (m_options.tls) {
        const TlsObjects objects = read_tls_objects(m_options.tls_material);
        m_server->http = std::make_unique<httplib::SSLServer>(objects.certificate.get(), objects.key.get());
    } else {
        m_server->http = std::make_unique<httplib::Server>();
    }
    if (!m_server->http->is_valid()) {
        throw std::runtime_error("fake central: the server could not be set up");
    }
    // An idle kept-alive connection holds a worker until this passes, and stopping waits for the workers.
    m_server->http->set_keep_alive_timeout(1);
    // Runs on httplib's worker threads, several at a time. The request is recorded before any
    // waiting, so a test can see it while its answer is still delayed.
    const auto handle = [this](const httplib::Request& raw, httplib::Response& res) {
        RecordedRequest request;
        request.method = raw.method;
        const auto question = raw.target.find('?');
        request.raw_path = raw.target.substr(0, question);
        request.raw_query = question == std::string::npos ? std::string() : raw.target.substr(question + 1);
        // Assigning by key keeps one value of a repeated query parameter, whereas the header list
        // below keeps repeats.
        for (const auto& [key, value] : raw.params) {
            request.query[key] = value;
        }
        for (const auto& [key, value] : raw.headers) {
            request.headers.emplace_back(key, value);
        }
        request.body = raw.body;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        Answer answer;
        const auto scripted = take_script(request);
        // Only stopping makes wait_delay return false and gives this 503. After a delay that ran
        // out or was released, the chain goes on, so a script can combine a delay with a trickle,
        // a dropped connection or a normal answer.
        if (scripted && scripted->delay.count() > 0 && !wait_delay(scripted->delay)) {
            answer = {503, R"({"detail":"stopping"})"};
        } else if (scripted && scripted->trickle.count() > 0) {
            res.status = scripted->status;
            std::uint64_t generation = 0;
            {
                // The generation is noted now so that a release_delays call made while the body is
                // trickling can end it.
                std::lock_guard lock(m_mutex);
                generation = m_delay_generation;
            }
            // At least one byte is sent per interval, even when the script sets trickle_bytes to
            // 0.
            std::string piece(std::max<std::size_t>(scripted->trickle_bytes, 1), ' ');
            res.set_chunked_content_provider(
                scripted->content_type,
                [this, interval = scripted->trickle, piece = std::move(piece), generation](std::size_t,
                                                                                          httplib::DataSink& sink) {
                    std::unique_lock lock(m_mutex);
                    // True means stopping or a release, which completes the body properly; false
                    // means the interval passed and the next piece is due. The trickle therefore
                    // has no length of its own.
                    if (m_changed.wait_for(lock, interval, [&] {
                            return m_stopping || m_delay_generation != generation;
                        })) {
                        sink.done();
                        return true;
                    }
                    // The mutex is given up before writing, as a slow client would otherwise block
                    // every other request and the test's own calls.
                    lock.unlock();
                    return sink.write(piece.data(), piece.size());
                });
            return;
        } else if (scripted && scripted->drop_connection) {
            // The head promises a body that never comes.
            res.status = scripted->status;
            res.set_content_provider(
                64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        } else {
            // The real route runs even when a script matches, so its effects on the state still
            // happen; the script then replaces the status, and the body only if it has one.
            answer = dispatch(request);
            if (scripted) {
                answer.status = scripted->status;
                if (scripted->body) {
                    answer.body = *scripted->body;
                    answer.content_type = scripted->content_type;
                }
                for (const auto& header : scripted->headers) {
                    answer.headers.push_back(header);
                }
            }
        }
        for (const auto& [key, value] : answer.headers) {
            res.set_header(key, value);
        }
        if (answer.chunked) {
            res.status = answer.status;
            // httplib calls the provider after this handler has returned, so the body lives in a
            // shared pointer that the lambda holds.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            res.set_chunked_content_provider(answer.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
                // The offset counts the bytes already sent: at 0 the whole body goes out, and the
                // following call, with the offset at the body's size, ends the stream. An empty
                // body ends on the first call.
                if (offset < body->size()) {
                    sink.write(body->data() + offset, body->size() - offset);
                } else {
                    sink.done();
                }
                return true;
            });
            return;
        }
        // For a ranged answer the status stays unset, and httplib chooses it from the request's
        // Range header, such as 206 for a part.
        if (!answer.ranged) {
            res.status = answer.status;
        }
        res.set_content(answer.body, answer.content_type);
    };
    // One catch-all pattern per method leaves path matching to dispatch, so unknown paths are
    // recorded and can be scripted too.
    for (const char* pattern : {".*"}) {
        m_server->http->Get(pattern, handle);
        m_server->http->Post(pattern, handle);
        m_server->http->Put(pattern, handle);
        m_server->http->Delete(pattern, handle);
        m_server->http->Patch(pattern, handle);
    }
    if (m_options.port > 0) {
        if (!m_server->http->bind_to_port("127.0.0.1", m_options.port)) {
            throw std::runtime_error("fake central: port " + std::to_string(m_options.port) + " is taken");
        }
        m_port = m_options.port;
    } else {
        m_port = m_server->http->bind_to_any_port("127.0.0.1");
    }
    if (m_port <= 0) {
        throw std::runtime_error("fake central: no port on 127.0.0.1");
    }
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the thread starts, so that a server started again after stop() does not
        // answer its delayed requests with 503.
        m_stopping = false;
    }
    // The bare pointer stays valid because stop() joins this thread before it destroys the server.
    m_thread = std::thread([server = m_server->http.get()] { server->listen_after_bind(); });
    // httplib's stop acts on a running server only, so returning earlier could let a quick stop()
    // miss it and then wait in join.
    while (!m_server->http->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The order matters: the flag and the wake-up free handlers waiting in a delay or trickle, then
// the server stops, and only then is the thread joined. Without the wake-up, the join would last
// as long as the longest delay. The mutex is not held while joining, because handlers need it to
// finish. Calling it again, or without a start, does no harm.
void FakeCentral::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_server && m_server->http) {
        m_server->http->stop();
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_server.reset();
}

std::string FakeCentral::url() const
{
    return std::string(m_options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

domain::Json FakeCentral::sign(const domain::Json& payload) const
{
    return domain::sign_document(payload, m_options.vendor_key.private_key_pem);
}

std::vector<RecordedRequest> FakeCentral::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

RecordedRequest FakeCentral::last_request() const
{
    std::lock_guard lock(m_mutex);
    if (m_requests.empty()) {
        throw std::logic_error("fake central: no request received");
    }
    return m_requests.back();
}

void FakeCentral::clear_requests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void FakeCentral::script(std::string method, std::string raw_path, ScriptedAnswer answer)
{
    std::lock_guard lock(m_mutex);
    m_scripts.emplace_back(std::move(method), std::move(raw_path), std::move(answer));
}

// Raising the generation frees the waits that have already begun; a delay that starts afterwards
// notes the new number and runs in full.
void FakeCentral::release_delays()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_delay_generation;
    }
    m_changed.notify_all();
}

// The earliest added script that matches wins, and an empty method or path matches anything. With
// times at 2 it answers two requests and is then removed; with times at 0 it stays for good.
std::optional<ScriptedAnswer> FakeCentral::take_script(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
        auto& [method, path, answer] = *it;
        if ((!method.empty() && method != request.method) || (!path.empty() && path != request.raw_path)) {
            continue;
        }
        // Copied before the erase below, which destroys the entry that the reference points into.
        ScriptedAnswer taken = answer;
        if (answer.times > 0 && --answer.times == 0) {
            m_scripts.erase(it);
        }
        return taken;
    }
    return std::nullopt;
}

bool FakeCentral::wait_delay(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_mutex);
    const auto generation = m_delay_generation;
    m_changed.wait_for(lock, delay, [&] { return m_stopping || m_delay_generation != generation; });
    return !m_stopping;
}

// Health, downloads and uploads answer without a token; everything under /api/v1 needs the exact
// bearer token and gets 401 otherwise. A wrong method on a download or upload falls through to the
// 404.
FakeCentral::Answer FakeCentral::dispatch(const RecordedRequest& request)
{
    const auto segments = split_path(request.raw_path);
    if (segments.size() == 1 && segments[0] == "health") {
        return {200, R"({"status":"ok"})"};
    }
    if (segments.size() == 2 && segments[0] == "downloads" && request.method == "GET") {
        return download(request, segments[1]);
    }
    if (segments.size() == 2 && segments[0] == "uploads" && request.method == "PUT") {
        return store_upload(request, segments[1]);
    }
    if (segments.size() >= 2 && segments[0] == "api" && segments[1] == "v1") {
        const auto bearer = request.header("Authorization");
        if (!bearer || *bearer != "Bearer " + m_options.token) {
            return {401, R"({"detail":"Token del canal invalido"})"};
        }
        try {
            // The "api" and "v1" segments are cut off here, and an exception from a route becomes
            // a 422 carrying its message instead of leaving the handler.
            return route_api(request, std::vector<std::string>(segments.begin() + 2, segments.end()));
        } catch (const std::exception& error) {
            return {422, domain::dump_compact_utf8(domain::Json{{"detail", error.what()}})};
        }
    }
    return {404, R"({"detail":"Ruta desconocida"})"};
}

domain::Json FakeCentral::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

// Creates the entry on first use, so a test can prepare an installation before it has ever
// connected. The caller holds the mutex for as long as it uses the reference.
domain::Json& FakeCentral::installation_locked(const std::string& installation_id)
{
    auto& installations = m_state["installations"];
    if (!installations.contains(installation_id)) {
        installations[installation_id] = fake_central::new_installation_state();
    }
    return installations[installation_id];
}

void FakeCentral::bump_revision_locked(const std::string& installation_id)
{
    auto& installation = installation_locked(installation_id);
    installation["revision"] = installation["revision"].get<std::int64_t>() + 1;
    // Delays and trickles wait on the same condition variable, but they check their own predicate
    // again, so a new revision does not cut them short.
    m_changed.notify_all();
}

// Works on a copy: published updates are added to what is served without entering the stored
// state, and asking about an unknown installation does not create it.
domain::Json FakeCentral::installation_view_locked(const std::string& installation_id) const
{
    const auto& installations = m_state["installations"];
    domain::Json installation = installations.contains(installation_id) ? installations[installation_id]
                                                                        : fake_central::new_installation_state();
    for (const auto& manifest : m_published_updates) {
        installation["updates"].push_back(manifest);
    }
    return installation;
}

domain::Json FakeCentral::default_control_state(const std::string& installation_id) const
{
    std::lock_guard lock(m_mutex);
    const domain::Json installation = installation_view_locked(installation_id);
    return fake_central::control_state_payload(installation_id, installation, fake_central::utc_now());
}

// A complete document set by a test comes first and is served as given, without signing. A set
// payload comes next and is signed on each call; otherwise the payload is computed from the
// installation's current state.
domain::Json FakeCentral::control_document_locked(const std::string& installation_id) const
{
    const domain::Json installation = installation_view_locked(installation_id);
    if (installation.contains("control_document")) {
        return installation["control_document"];
    }
    if (installation.contains("control_state")) {
        return sign(installation["control_state"]);
    }
    return sign(fake_central::control_state_payload(installation_id, installation, fake_central::utc_now()));
}

void FakeCentral::set_control_state(const std::string& installation_id, const domain::Json& payload)
{
    std::lock_guard lock(m_mutex);
    auto& installation = installation_locked(installation_id);
    // A stored document takes precedence when serving, so leaving an old one here would hide the
    // new payload.
    installation.erase("control_document");
    installation["control_state"] = payload;
    bump_revision_locked(installation_id);
    save_locked();
}

void FakeCentral::set_control_document(const std::string& installation_id, const domain::Json& document)
{
    std::lock_guard lock(m_mutex);
    auto& installation = installation_locked(installation_id);
    installation.erase("control_state");
    installation["control_document"] = document;
    bump_revision_locked(installation_id);
    save_locked();
}

// An unknown installation reports "1" and is not created by the question.
std::string FakeCentral::revision(const std::string& installation_id) const
{
    std::lock_guard lock(m_mutex);
    const auto& installations = m_state["installations"];
    if (!installations.contains(installation_id)) {
        return "1";
    }
    return std::to_string(installations[installation_id]["revision"].get<std::int64_t>());
}

domain::Json FakeCentral::issue_recovery_grant(const std::string& installation_id,
                                               const std::string& username,
                                               std::chrono::seconds lifetime) const
{
    return sign(fake_central::recovery_grant_payload(installation_id, username, fake_central::utc_now(), lifetime));
}

// Stores and saves the envelope but leaves the revision as it is and wakes nobody, unlike
// set_control_state; claims and device bindings behave the same way.
void FakeCentral::add_relay_envelope(const std::string& installation_id, const domain::Json& envelope)
{
    std::lock_guard lock(m_mutex);
    installation_locked(installation_id)["relay_envelopes"].push_back(envelope);
    save_locked();
}

void FakeCentral::add_enrollment_claim(const std::string& installation_id, const domain::Json& claim)
{
    std::lock_guard lock(m_mutex);
    installation_locked(installation_id)["enrollment_claims"].push_back(claim);
    save_locked();
}

void FakeCentral::add_device_binding(const std::string& installation_id, const domain::Json& binding)
{
    std::lock_guard lock(m_mutex);
    installation_locked(installation_id)["relay_devices"].push_back(binding);
    save_locked();
}

// The link contains the bound port, so the server must have been started. The name goes in
// unescaped and dispatch expects a single segment, so it should need no escaping and hold no
// slash.
std::string FakeCentral::add_download(const std::string& name, std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_downloads[name] = std::move(bytes);
    return url() + "/downloads/" + name;
}

// The manifest reaches every installation through installation_view_locked, including those first
// seen later. It is kept in memory; the save below stores just the raised revisions.
void FakeCentral::publish_update(const domain::Json& signed_manifest)
{
    std::lock_guard lock(m_mutex);
    m_published_updates.push_back(signed_manifest);
    // The ids are collected first because bump_revision_locked changes the same state that this
    // loop walks over.
    std::vector<std::string> known;
    for (const auto& entry : m_state["installations"].items()) {
        known.push_back(entry.key());
    }
    for (const auto& installation_id : known) {
        bump_revision_locked(installation_id);
    }
    save_locked();
}

void FakeCentral::set_ignore_range(bool ignore)
{
    std::lock_guard lock(m_mutex);
    m_ignore_range = ignore;
}

std::optional<std::string> FakeCentral::uploaded(const std::string& object_name) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_uploads.find(object_name);
    if (found == m_uploads.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Writes under a unique temporary name and then renames it over the target, so a reader or a
// killed process finds either the old state or the new one, not half a file. Without a state
// directory it does nothing.
void FakeCentral::save_locked() const
{
    if (m_options.state_dir.empty()) {
        return;
    }
    const auto target = m_options.state_dir / kStateFile;
    const auto temporary = m_options.state_dir / (std::string(kStateFile) + "." + domain::uuid4());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << domain::dump_spaced(m_state);
        if (!out) {
            throw std::runtime_error("fake central: the state could not be written");
        }
    }
    // The stream was closed at the end of the block above, so its buffered text is written out
    // before the rename.
    std::filesystem::rename(temporary, target);
}

// Called from the constructor, before other threads can exist, and so takes no lock. A missing
// file means a first start, while one that does not parse makes the construction fail.
void FakeCentral::load_state()
{
    const auto file = m_options.state_dir / kStateFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto loaded = domain::parse_json(text.str());
    // Each top-level member from the file replaces the default as a whole; nothing is merged
    // deeper down.
    for (const auto& [key, value] : loaded.items()) {
        m_state[key] = value;
    }
}

} // namespace velmora::test
