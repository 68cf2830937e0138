/*
 * Sets up the central link from a command-line source: a JSON text is read from a file or a
 * stream, checked in full, saved in the container's channel secret store and followed by
 * preparation of the installation identity. The container is created only after the whole record
 * has been accepted, so refused content changes nothing. Refusals travel as domain::ValueError and
 * give one exit code; standard exceptions from the later steps give another.
 */
#include "velmora/bootstrap/central_link_provisioning.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/central_transport_control_state.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/network_policy.h"
#include "velmora/domain/text.h"

namespace velmora::bootstrap {
namespace {

using domain::Json;

constexpr const char* kUsage = "uso: velmora --provision-central-link ARCHIVO (o - para leer la entrada estandar)";
constexpr const char* kRefusedPrefix = "No se configuro el enlace con la Central: ";
constexpr const char* kUnsafeEndpointMessage = "La direccion de la Central contiene espacios o caracteres de control";

// An absent key, a null and a blank text all count as not given, and "  A1 " comes back as "A1".
// Another type, such as the number 5, is refused with a message that names the key but not the
// value.
std::optional<std::string> optional_text(const Json& file, const char* key)
{
    // The contains test must come first, because operator[] on a const object has no defined
    // result for a missing key.
    if (!file.contains(key) || file[key].is_null()) {
        return std::nullopt;
    }
    if (!file[key].is_string()) {
        throw domain::ValueError(std::string("El campo ") + key + " debe ser texto");
    }
    std::string text = domain::trim(file[key].get_ref<const std::string&>());
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::string required_text(const Json& file, const char* key)
{
    auto text = optional_text(file, key);
    if (!text) {
        throw domain::ValueError(std::string("Falta el campo ") + key);
    }
    // Moves the string out of the optional; returning *text alone would copy it.
    return std::move(*text);
}

std::string read_source(const std::string& source, std::istream& in)
{
    // A file really named "-" has to be passed as "./-". The stream iterators copy every byte,
    // blanks and line breaks included.
    if (source == "-") {
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ifstream file(source, std::ios::binary);
    if (!file) {
        throw domain::ValueError("No se pudo leer el archivo " + source);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

central_link::ChannelRecord parse_central_link_file(const std::string& text)
{
    Json file;
    try {
        file = domain::parse_json(text);
    } catch (const std::exception&) {
        // The parser's own message is dropped because it could quote part of the file, and the
        // token must not reach the output.
        throw domain::ValueError("El archivo del enlace no es un JSON valido");
    }
    // Without this test an array would be reported as lacking an endpoint, since contains answers
    // false for anything but an object.
    if (!file.is_object()) {
        throw domain::ValueError("El archivo del enlace debe ser un objeto JSON");
    }
    central_link::ChannelRecord record;
    // Read before the endpoint because normalize_service_endpoint takes this flag. Absent or null
    // keeps the record's default, and the text "true" is refused.
    if (file.contains("allow_private_http_testing") && !file["allow_private_http_testing"].is_null()) {
        if (!file["allow_private_http_testing"].is_boolean()) {
            throw domain::ValueError("El campo allow_private_http_testing debe ser true o false");
        }
        record.allow_private_http_testing = file["allow_private_http_testing"].get<bool>();
    }
    // Both travel in request lines and headers, where a line break or a blank would change the request.
    const std::string endpoint = required_text(file, "endpoint");
    // The text is already trimmed, so blanks around the address are tolerated and only those
    // inside it are refused.
    if (central_link::has_space_or_control(endpoint)) {
        throw domain::ValueError(kUnsafeEndpointMessage);
    }
    record.endpoint = domain::normalize_service_endpoint(endpoint, record.allow_private_http_testing);
    record.token = required_text(file, "token");
    if (central_link::has_space_or_control(record.token)) {
        throw domain::ValueError(central_link::kChannelTokenUnsafeMessage);
    }
    // Counts code points rather than bytes: "ñ" is one here although it takes two bytes in UTF-8.
    if (domain::code_point_length(record.token) < central_link::kMinimumChannelTokenLength) {
        throw domain::ValueError(central_link::kChannelTokenTooShortMessage);
    }
    record.mobile_client_code = optional_text(file, "mobile_client_code");
    record.mobile_default_branch = optional_text(file, "mobile_default_branch");
    return record;
}

int run_provision_central_link(const std::optional<std::string>& source,
                               std::istream& in,
                               std::ostream& out,
                               std::ostream& err,
                               const std::function<std::unique_ptr<AppContainer>()>& create)
{
    if (!source || source->empty()) {
        err << kUsage << '\n';
        return kProvisioningRefused;
    }
    central_link::ChannelRecord record;
    try {
        record = parse_central_link_file(read_source(*source, in));
    } catch (const domain::ValueError& refusal) {
        err << kRefusedPrefix << refusal.what() << '\n';
        return kProvisioningRefused;
    }

    // Declared outside the try block so that the cleanup after the handler can still reach it.
    std::unique_ptr<AppContainer> container;
    try {
        container = create ? create() : create_container();
        auto& store = *container->channel_secret_store;
        // A password of older key files must survive until the identity preparation has sealed them.
        try {
            if (const auto previous = store.load()) {
                // Copied before the save, which would otherwise overwrite the only stored copy.
                // With no previous record the field stays as parsed.
                record.installation_key_password = previous->installation_key_password;
            }
        } catch (const std::exception&) {
            // An unreadable previous record is replaced whole.
        }
        store.save(record);
        // Runs after the save because it works from the saved record, not from the local one.
        const auto identity = container->installation_activation_service->prepare_saved_identity();
        out << "Enlace con la Central configurado: " << record.endpoint << '\n'
            << "Identidad de la instalacion: " << identity.installation_id << '\n';
        // Disposed explicitly because the destructor swallows errors; an exception here reaches
        // the handler below and turns the result into kProvisioningFailed.
        container->dispose();
        return kProvisioned;
    } catch (const std::exception& error) {
        err << "No se pudo completar el enlace con la Central: " << error.what() << '\n';
    }
    // Null when creating the container was itself what failed.
    if (container) {
        try {
            container->dispose();
        } catch (const std::exception&) {
            // The failure above is what the user needs to see.
        }
    }
    return kProvisioningFailed;
}

} // namespace velmora::bootstrap
