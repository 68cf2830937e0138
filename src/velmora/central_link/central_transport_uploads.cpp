/*
 * Sends the support index through the central channel and report files straight to a prepared
 * address. The two index calls take a CentralChannel and add the installation to the path. The
 * report upload takes a bare HttpClient instead, because its address and headers come from the
 * central service's earlier answer. It settles address and headers first, then opens the file and
 * streams it as the request body.
 */
#include "velmora/central_link/central_transport_uploads.h"

#include <fstream>

#include "velmora/central_link/payload_fields.h"
#include "velmora/domain/network_policy.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

using domain::Json;

constexpr const char* kInvalidUploadMessage = "La direccion de subida del informe no es valida";

// The scheme and host of an absolute address, checked by the same network policy as the endpoint.
void check_upload_address(const std::string& url, bool allow_private_http_testing)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos) {
        throw domain::ValueError(kInvalidUploadMessage);
    }
    const auto path_start = url.find_first_of("/?#", scheme_end + 3);
    (void)domain::normalize_service_endpoint(url.substr(0, path_start), allow_private_http_testing);
}

} // namespace

std::int64_t push_local_usernames(CentralChannel& channel,
                                  const std::string& installation_id,
                                  const std::vector<std::string>& usernames)
{
    const Json answer = channel.request(
        "PUT", "/api/v1/installations/" + installation_id + "/local-users", Json{{"usernames", usernames}});
    if (!answer.is_object() || !answer.contains("count")) {
        return 0;
    }
    const Json& count = answer["count"];
    if (count.is_number_integer()) {
        return count.get<std::int64_t>();
    }
    // A count may also arrive as text, so " 12 " is read as 12. Other types, such as null or a
    // fraction, become empty text and return 0.
    const std::string text = count.is_string() ? domain::trim(count.get_ref<const std::string&>()) : std::string();
    if (text.empty()) {
        return 0;
    }
    try {
        // stoll throws for text that does not begin with a number and for one beyond 64 bits; both
        // become the ValueError below.
        return std::stoll(text);
    } catch (const std::exception&) {
        throw domain::ValueError("La Central devolvio una respuesta invalida");
    }
}

Json push_installation_usage(CentralChannel& channel, const std::string& installation_id, const Json& usage)
{
    return channel.request("PUT", "/api/v1/installations/" + installation_id + "/usage", usage);
}

void upload_report_file(infrastructure::HttpClient& client,
                        const Json& prepared_upload,
                        const std::filesystem::path& file,
                        bool allow_private_http_testing)
{
    const Json* url = member_of(prepared_upload, "upload_url");
    if (url == nullptr || !url->is_string()) {
        throw domain::ValueError(kInvalidUploadMessage);
    }
    infrastructure::HttpRequest request;
    request.method = "PUT";
    request.url = url->get<std::string>();
    // Runs before the file is opened or anything is sent, so a refused address has no side
    // effects.
    check_upload_address(request.url, allow_private_http_testing);

    std::string content_type = kDefaultReportContentType;
    if (const Json* given = member_of(prepared_upload, "content_type");
        given && given->is_string() && !given->get<std::string>().empty()) {
        content_type = given->get<std::string>();
    }
    infrastructure::HttpHeaders headers;
    if (const Json* required = member_of(prepared_upload, "required_headers"); required && required->is_object()) {
        for (const auto& [key, value] : required->items()) {
            // Content-Type is matched in any letter case and kept out of the list, so it is sent
            // once, with the required value replacing the earlier choice.
            if (domain::to_lower_ascii(key) == "content-type") {
                content_type = text_of(value);
            } else {
                headers.emplace_back(key, text_of(value));
            }
        }
    }
    request.headers.emplace_back("Content-Type", content_type);
    for (auto& header : headers) {
        request.headers.push_back(std::move(header));
    }

    // The body source below shares ownership of the stream: the file stays open as long as a copy
    // of the lambda exists, and the lambda stays copyable although ifstream is not.
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*stream) {
        throw domain::OsError("No se pudo leer el informe " + file.string());
    }
    // The length is fixed here while the bytes are read during the send, so the file must not
    // change until the upload ends.
    request.body_size = std::filesystem::file_size(file);
    // Returns the bytes actually read, 0 at the end: ten bytes through a buffer of four come as 4,
    // 4, 2 and 0. The source only moves forward, so a second send would need a new stream.
    request.body_source = [stream](char* buffer, std::size_t size) {
        stream->read(buffer, static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(stream->gcount());
    };
    request.timeouts =
        infrastructure::HttpTimeouts{std::chrono::seconds(10), std::chrono::seconds(120), std::chrono::seconds(120)};
    const auto response = client.send(request);
    if (!response.ok()) {
        throw CentralStatusError(response.status);
    }
}

} // namespace velmora::central_link
