/*
 * Carries authenticated HTTP calls to the central service and turns each answer into JSON or an
 * exception. Both public request calls go through one private exchange, which builds the request,
 * adds the bearer header, caps the answer's size and maps error statuses. The JSON call then
 * counts the values in the body before building the tree, while the unread call ignores the body.
 * The endpoint and token are checked once at construction, and the channel remembers whether it
 * made its client, since that decides whether closing reaches the client.
 */
#include "velmora/central_link/central_transport.h"

#include <algorithm>

#include "velmora/domain/network_policy.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

constexpr const char* kInvalidAnswerMessage = "La Central devolvio una respuesta invalida";
constexpr const char* kOversizedAnswerMessage = "La Central devolvio una respuesta demasiado grande";

// Counts the values of a JSON text without building it, so an answer made of a huge number of tiny values is
// refused before its tree (many times the size of its text) is built.
class ValueCounter
{
public:
    explicit ValueCounter(std::size_t most)
        : m_most(most)
    {}

    // Tells the two ways a counting pass can stop apart: past the limit this is true, after a
    // syntax error within the limit it is false.
    bool exceeded() const
    {
        return m_count > m_most;
    }

    bool null()
    {
        return count();
    }
    bool boolean(bool)
    {
        return count();
    }
    bool number_integer(domain::Json::number_integer_t)
    {
        return count();
    }
    bool number_unsigned(domain::Json::number_unsigned_t)
    {
        return count();
    }
    bool number_float(domain::Json::number_float_t, const domain::Json::string_t&)
    {
        return count();
    }
    bool string(domain::Json::string_t&)
    {
        return count();
    }
    bool binary(domain::Json::binary_t&)
    {
        return count();
    }
    bool start_object(std::size_t)
    {
        return count();
    }
    // Keys count like values, so {"a":1} costs three: the object, the key and the number.
    bool key(domain::Json::string_t&)
    {
        return count();
    }
    // Adds nothing, because the container was counted when it opened.
    bool end_object()
    {
        return true;
    }
    bool start_array(std::size_t)
    {
        return count();
    }
    bool end_array()
    {
        return true;
    }
    // Ends the pass without throwing; the full parse that follows in the channel reports the
    // malformed text.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        return false;
    }

private:
    // Returning false makes the parser stop at once. With a limit of 2, the third value raises the
    // count to 3 and ends the pass, so the rest of the text is never read.
    bool count()
    {
        return ++m_count <= m_most;
    }

    std::size_t m_most;
    std::size_t m_count = 0;
};

bool unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Lets an unreadable error body fall back to the generic message instead of replacing the refusal
// with a parse error.
std::optional<domain::Json> parse_quietly(const std::string& text)
{
    try {
        return domain::parse_json(text);
    } catch (const domain::ValueError&) {
        return std::nullopt;
    }
}

// The central service explains a refused recovery in `detail`, which the dialogs show as it was sent.
[[noreturn]] void refuse_recovery(const infrastructure::HttpResponse& response)
{
    const auto answer = parse_quietly(response.body);
    // The order matters: the const lookup by key is valid only on an object that has the key.
    if (answer && answer->is_object() && answer->contains("detail") && (*answer)["detail"].is_string()) {
        const std::string detail = (*answer)["detail"].get<std::string>();
        // Trimming only decides whether there is any text; the detail is thrown untrimmed. A blank
        // detail falls through to the generic message.
        if (!domain::trim(detail).empty()) {
            throw domain::ValueError(detail);
        }
    }
    throw domain::ValueError(kRecoveryFailedMessage);
}

} // namespace

bool has_space_or_control(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char raw) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // accented UTF-8 text would count as control characters.
        const auto c = static_cast<unsigned char>(raw);
        return c <= 0x20 || c == 0x7F;
    });
}

CentralStatusError::CentralStatusError(int status)
    : domain::ConnectionError("La Central respondio con el estado HTTP " + std::to_string(status))
    , m_status(status)
{}

std::string percent_encode_segment(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char raw : text) {
        const auto c = static_cast<unsigned char>(raw);
        if (unreserved(c)) {
            encoded.push_back(raw);
        } else {
            // The high and low four bits each pick a hex digit: "/" is 0x2F and becomes "%2F", and
            // a two-byte "é" becomes "%C3%A9".
            encoded.push_back('%');
            encoded.push_back(kHex[c >> 4]);
            encoded.push_back(kHex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string query;
    for (const auto& [key, value] : members) {
        // The query is empty only before the first pair, so that one gets "?" and later ones "&".
        // An empty list yields an empty string, which leaves the path unchanged.
        query += query.empty() ? "?" : "&";
        query += percent_encode_segment(key);
        query += "=";
        query += percent_encode_segment(value);
    }
    return query;
}

CentralChannel::CentralChannel(std::string_view endpoint,
                               std::string bearer_token,
                               std::shared_ptr<infrastructure::HttpClient> client,
                               bool allow_private_http_testing,
                               const infrastructure::HttpTimeouts& own_timeouts)
    : m_endpoint(domain::normalize_service_endpoint(endpoint, allow_private_http_testing))
    , m_token(std::move(bearer_token))
    , m_client(std::move(client))
{
    // Checked before a client is made, so a refused token leaves no client behind; the destructor
    // does not run when the constructor throws.
    if (has_space_or_control(m_token)) {
        throw domain::ValueError(kChannelTokenUnsafeMessage);
    }
    if (!m_client) {
        infrastructure::HttpClientOptions options;
        options.timeouts = own_timeouts;
        m_client = infrastructure::make_http_client(std::move(options));
        m_owns_client = true;
    }
}

CentralChannel::~CentralChannel()
{
    close();
}

void CentralChannel::close()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (m_owns_client) {
        m_client->close();
    }
}

infrastructure::HttpResponse CentralChannel::exchange(std::string_view method,
                                                     const std::string& path,
                                                     const domain::Json& body,
                                                     ErrorMapping mapping,
                                                     const infrastructure::HttpHeaders& extra_headers,
                                                     const std::optional<infrastructure::HttpTimeouts>& timeouts)
{
    infrastructure::HttpRequest request;
    if (body.is_null()) {
        request.method = std::string(method);
        request.url = m_endpoint + path;
        request.headers.emplace_back("Accept", "application/json");
    } else {
        request = infrastructure::HttpRequest::json(std::string(method), m_endpoint + path, body);
    }
    // Added after the branches because the JSON branch assigns a whole new request, which would
    // drop headers set earlier.
    request.headers.emplace_back("Authorization", "Bearer " + m_token);
    for (const auto& header : extra_headers) {
        request.headers.push_back(header);
    }
    request.timeouts = timeouts;
    request.max_body_bytes = kMaxCentralAnswerBytes;
    infrastructure::HttpResponse response = m_client->send(request);
    if (!response.ok()) {
        if (mapping == ErrorMapping::RECOVERY) {
            // Does not return, so the status error below is reached only under the other mapping.
            refuse_recovery(response);
        }
        throw CentralStatusError(response.status);
    }
    return response;
}

domain::Json CentralChannel::request(std::string_view method,
                                     const std::string& path,
                                     const domain::Json& body,
                                     ErrorMapping mapping,
                                     const infrastructure::HttpHeaders& extra_headers,
                                     const std::optional<infrastructure::HttpTimeouts>& timeouts)
{
    const infrastructure::HttpResponse response = exchange(method, path, body, mapping, extra_headers, timeouts);
    // A blank success, such as a 204, becomes JSON null; callers that need an object or array must
    // check for it.
    if (domain::trim(response.body).empty()) {
        return nullptr;
    }
    // The pass result is ignored because it is false for both an excess and a syntax error; only
    // the counter says which. It must run before the parse below, which builds the whole tree.
    ValueCounter counter(kMaxCentralAnswerValues);
    (void)domain::Json::sax_parse(response.body, &counter);
    if (counter.exceeded()) {
        throw domain::ValueError(kOversizedAnswerMessage);
    }
    try {
        return response.json();
    } catch (const domain::ValueError&) {
        throw domain::ValueError(kInvalidAnswerMessage);
    }
}

// Skips the counting and parsing, so a success with a malformed body still passes; the byte limit
// and status check apply as usual.
void CentralChannel::request_unread(std::string_view method,
                                    const std::string& path,
                                    const domain::Json& body,
                                    const infrastructure::HttpHeaders& extra_headers)
{
    (void)exchange(method, path, body, ErrorMapping::COMMUNICATION, extra_headers, std::nullopt);
}

// Reached only if a transport claims to offer the wait without overriding this, or if a caller
// skips that question.
ControlStateWaitAnswer ControlStateTransport::wait(const std::string&, const std::optional<std::string>&, int)
{
    throw std::logic_error("This control state transport offers no long poll");
}

} // namespace velmora::central_link
