/*
 * Carries a station window's operations to a kiosk API over HTTP. Construction checks the key and
 * normalises the address before a client is chosen. Challenges, consumed responses and
 * confirmations go through `exchange`, which sends the request, turns an error status into an
 * exception and insists on a JSON object; the health probe calls `send` directly, because it
 * reports failures as false. The text members do not change after construction, so concurrent
 * calls share only the HTTP client.
 */
#include "velmora/bootstrap/kiosk_api_client.h"

#include <exception>
#include <utility>

#include "velmora/application/services/kiosk/kiosk_station_protocol.h"
#include "velmora/central_link/central_transport.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/network_policy.h"
#include "velmora/domain/qr_transport.h"
#include "velmora/domain/text.h"

namespace velmora::bootstrap {
namespace {

constexpr const char* kInvalidAddressMessage = "La direccion del servidor no es valida";
constexpr const char* kNotAnObjectMessage = "La respuesta del servicio del kiosco no es un objeto JSON";

// The scheme and host follow the network policy (https, plain http only to this computer); unlike the central
// service's address, a kiosk API may sit under a path of its host.
std::string normalize_base_url(std::string_view given)
{
    std::string text = domain::trim(given);
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    const std::size_t scheme_end = text.find("://");
    const std::size_t path_start =
        scheme_end == std::string::npos ? std::string::npos : text.find_first_of("/?#", scheme_end + 3);
    // An address without a scheme also lands here and is left whole for the policy to judge.
    if (path_start == std::string::npos) {
        return domain::normalize_service_endpoint(text);
    }
    const std::string path = text.substr(path_start);
    if (path.find_first_of("?#") != std::string::npos) {
        // The policy's own refusal of a query or fragment.
        (void)domain::normalize_service_endpoint(text);
        // Reached only if the policy did not throw, so a query or fragment is refused either way.
        throw domain::ValueError(kInvalidAddressMessage);
    }
    const std::string origin = domain::normalize_service_endpoint(text.substr(0, path_start));
    if (central_link::has_space_or_control(path)) {
        throw domain::ValueError(kInvalidAddressMessage);
    }
    return origin + path;
}

std::string checked_api_key(std::string key)
{
    // Length is counted in code points, not bytes, so an accented letter counts once: 23
    // characters are refused, 24 pass. The key is not trimmed first, so a surrounding blank is
    // refused too.
    if (domain::code_point_length(key) < kKioskApiKeyMinimumLength || central_link::has_space_or_control(key)) {
        throw domain::ValueError(kKioskApiKeyPolicyMessage);
    }
    return key;
}

std::shared_ptr<infrastructure::HttpClient> own_client()
{
    infrastructure::HttpClientOptions options;
    options.timeouts = {kKioskApiRequestLimit, kKioskApiRequestLimit, kKioskApiRequestLimit};
    options.max_body_bytes = kKioskApiMaxAnswerBytes;
    return infrastructure::make_http_client(std::move(options));
}

// The text of a refusal: a non-blank `detail` of an object answer.
std::optional<std::string> refusal_detail(const infrastructure::HttpResponse& response)
{
    domain::Json answer;
    try {
        answer = response.json();
    } catch (const domain::ValueError&) {
        // A body that is not JSON is no error of its own here; the caller then reports the HTTP
        // status.
        return std::nullopt;
    }
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const auto detail = answer.find("detail");
    if (detail == answer.end() || !detail->is_string() || domain::trim(detail->get<std::string>()).empty()) {
        return std::nullopt;
    }
    // Trimming only decides whether the text is blank; the text itself is returned as received.
    return detail->get<std::string>();
}

// A 422 with {"detail": "QR vencido"} throws that text as a ValueError; a 422 with an empty body,
// or a 500 with the same detail, throws a ConnectionError naming the status.
[[noreturn]] void refuse_status(const infrastructure::HttpResponse& response)
{
    if (response.status >= 400 && response.status <= 499) {
        if (auto detail = refusal_detail(response)) {
            throw domain::ValueError(*detail);
        }
    }
    throw domain::ConnectionError("El servicio del kiosco respondió con el estado HTTP " +
                                  std::to_string(response.status));
}

} // namespace

KioskApiClient::KioskApiClient(KioskApiClientOptions options)
    : m_api_key(checked_api_key(std::move(options.api_key)))
    , m_station_id(std::move(options.station_id))
    , m_branch_id(std::move(options.branch_id))
{
    m_base_url = normalize_base_url(options.base_url);
    // Comes last, so a bad key or address is refused before a client is created.
    m_client = options.client ? std::move(options.client) : own_client();
}

application::StationChallenge KioskApiClient::create_challenge()
{
    domain::Json body = domain::Json::object();
    body["station_id"] = m_station_id;
    body["branch_id"] = m_branch_id;
    body["ttl_seconds"] = kKioskApiChallengeSeconds;
    return application::station_challenge_from_map(exchange("POST", "/api/v1/kiosk/challenges", body));
}

application::StationMarking KioskApiClient::consume_response(const std::string& camera_text)
{
    domain::Json body = domain::Json::object();
    body["station_id"] = m_station_id;
    // Decoding happens before the exchange, so a text that cannot be decoded throws without any
    // request being sent.
    body["signed_document"] = domain::decode_camera_qr_text(camera_text);
    return application::station_marking_from_map(exchange("POST", "/api/v1/kiosk/consume", body));
}

std::optional<application::StationMarking> KioskApiClient::latest_confirmation()
{
    const domain::Json answer =
        exchange("GET",
                 "/api/v1/kiosk/latest-confirmation?station_id=" + central_link::percent_encode_segment(m_station_id),
                 nullptr);
    if (answer.empty()) {
        return std::nullopt;
    }
    return application::station_marking_from_map(answer);
}

bool KioskApiClient::health()
{
    try {
        const infrastructure::HttpResponse response = send("GET", "/health", nullptr);
        if (!response.ok()) {
            return false;
        }
        const domain::Json answer = response.json();
        // `find` runs only on an object. The next line tests the shape again before it
        // dereferences the iterator, so an array or a bare text gives false.
        const auto status = answer.is_object() ? answer.find("status") : answer.end();
        return answer.is_object() && status != answer.end() && *status == "ok";
    } catch (const std::exception&) {
        return false;
    }
}

void KioskApiClient::close()
{
    m_client->close();
}

infrastructure::HttpResponse
KioskApiClient::send(std::string_view method, const std::string& path, const domain::Json& body)
{
    infrastructure::HttpRequest request;
    // Null means a request without a body; an empty object would still be sent as JSON.
    if (body.is_null()) {
        request.method = std::string(method);
        request.url = m_base_url + path;
        request.headers.emplace_back("Accept", "application/json");
    } else {
        request = infrastructure::HttpRequest::json(std::string(method), m_base_url + path, body);
    }
    // Added after the branch because the JSON case replaces the whole request, and a header set
    // earlier would be lost.
    request.headers.emplace_back(kKioskApiKeyHeader, m_api_key);
    // The limits are repeated on each request because a client handed in may have been built with
    // others. The deadline bounds the whole exchange, so a slow trickle of bytes cannot stretch
    // it.
    request.timeouts =
        infrastructure::HttpTimeouts{kKioskApiRequestLimit, kKioskApiRequestLimit, kKioskApiRequestLimit};
    request.deadline = kKioskApiRequestLimit;
    request.max_body_bytes = kKioskApiMaxAnswerBytes;
    return m_client->send(request);
}

domain::Json KioskApiClient::exchange(std::string_view method, const std::string& path, const domain::Json& body)
{
    const infrastructure::HttpResponse response = send(method, path, body);
    // The status is judged before the body is parsed, so an HTML error page is reported by its
    // status and not as malformed JSON.
    if (!response.ok()) {
        refuse_status(response);
    }
    domain::Json answer;
    try {
        answer = response.json();
    } catch (const domain::ValueError&) {
        throw domain::ValueError(kNotAnObjectMessage);
    }
    if (!answer.is_object()) {
        throw domain::ValueError(kNotAnObjectMessage);
    }
    return answer;
}

} // namespace velmora::bootstrap
