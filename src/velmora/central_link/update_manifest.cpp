/*
 * Decides whether a signed update manifest applies to this installation, and vets the package
 * paths and update identifier that later become file names. verify_update_manifest checks the
 * signature first and passes the resulting payload to check_update_manifest_payload, which stops
 * at the first failed rule. Version comparison and digest extraction are separate functions that
 * those checks call. check_package_path and check_update_id are not part of that chain, so callers
 * must run them themselves. Nothing is stored between calls.
 */
#include "velmora/central_link/update_manifest.h"

#include <algorithm>
#include <array>
#include <vector>

#include "velmora/domain/errors.h"
#include "velmora/domain/signed_document.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

// These must be present and not null. Presence is all this list demands; the type and content of a
// field are judged where it is used.
constexpr std::array<const char*, 7> kRequiredFields = {
    "channel", "minimum_version", "package_sha256", "published_at", "schema_revision", "update_id", "version"};
constexpr std::array<const char*, 2> kAllowedChannels = {"stable", "testing"};
constexpr std::size_t kMaxUpdateIdLength = 120;
constexpr std::size_t kDigestLength = 64;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Accepts lower case only, so the text has to come through manifest_package_sha256, which lowers
// it first.
bool is_hex_digest(std::string_view text)
{
    return text.size() == kDigestLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
}

// A null value counts as missing, and so does every field of a payload that is not an object.
// Callers may therefore use at() after a true answer.
bool present(const domain::Json& payload, const char* field)
{
    if (!payload.is_object()) {
        return false;
    }
    const auto found = payload.find(field);
    return found != payload.end() && !found->is_null();
}

// A version given as a number is compared by its digits, like its text.
std::string version_text(const domain::Json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// A piece of plain digits as its number without leading zeros (compared by length, then digit by digit, so no piece
// overflows); any other piece counts as zero.
std::vector<std::string> version_numbers(std::string_view version)
{
    std::vector<std::string> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        const std::string_view piece = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
        std::string number;
        if (!piece.empty() && std::all_of(piece.begin(), piece.end(), is_digit)) {
            const std::size_t first = piece.find_first_not_of('0');
            // Zero becomes the empty string, the same value given to non-numeric pieces and to
            // padding. "007" becomes "7", and "1.5-beta.3" becomes "1", "", "3".
            number = first == std::string_view::npos ? "" : std::string(piece.substr(first));
        }
        numbers.push_back(std::move(number));
        if (dot == std::string_view::npos) {
            return numbers;
        }
        start = dot + 1;
    }
}

int compare_numbers(const std::string& left, const std::string& right)
{
    // Without leading zeros the longer number is the larger, so "10" beats "9" although it sorts
    // before it as text. Equal lengths compare correctly character by character.
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    const int order = left.compare(right);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int compare_update_versions(std::string_view left, std::string_view right)
{
    std::vector<std::string> left_numbers = version_numbers(left);
    std::vector<std::string> right_numbers = version_numbers(right);
    const std::size_t length = std::max(left_numbers.size(), right_numbers.size());
    // The added strings are empty, which stands for zero, so "1.2" equals "1.2.0" and is lower
    // than "1.2.1".
    left_numbers.resize(length);
    right_numbers.resize(length);
    for (std::size_t index = 0; index < length; ++index) {
        if (const int order = compare_numbers(left_numbers[index], right_numbers[index]); order != 0) {
            return order;
        }
    }
    return 0;
}

std::string manifest_package_sha256(const domain::Json& payload)
{
    // The lookup runs only on an object. Any other payload takes the end iterator and gives the
    // same empty result as a missing field.
    const auto found = payload.is_object() ? payload.find("package_sha256") : payload.end();
    if (found == payload.end() || !found->is_string()) {
        return {};
    }
    return domain::to_lower_ascii(found->get<std::string>());
}

domain::Json verify_update_manifest(const domain::Json& signed_manifest,
                                    std::string_view vendor_public_key_pem,
                                    std::string_view installation_id,
                                    std::string_view current_version)
{
    // The signature comes first, so no field is interpreted before the document has been verified.
    domain::Json payload = domain::verify_document(signed_manifest, vendor_public_key_pem);
    check_update_manifest_payload(payload, installation_id, current_version);
    return payload;
}

void check_update_manifest_payload(const domain::Json& payload,
                                   std::string_view installation_id,
                                   std::string_view current_version)
{
    // Collects every missing name before refusing, so one message lists them all.
    std::string missing;
    for (const char* field : kRequiredFields) {
        if (!present(payload, field)) {
            missing += (missing.empty() ? "" : ", ") + std::string(field);
        }
    }
    if (!missing.empty()) {
        throw domain::ValueError("El manifiesto no contiene: " + missing);
    }

    const domain::Json& channel = payload.at("channel");
    // The type test must stay in front: get_ref throws a JSON error on a value that is not a
    // string, instead of the ValueError callers expect.
    if (!channel.is_string() ||
        std::none_of(kAllowedChannels.begin(), kAllowedChannels.end(), [&channel](const char* allowed) {
            return channel.get_ref<const std::string&>() == allowed;
        })) {
        throw domain::ValueError("Canal de actualizacion no permitido");
    }

    // Without this field, or with null, the manifest addresses every installation. Once present it
    // must be an array holding this exact identifier, so an empty array or a bare string refuses
    // everyone.
    if (present(payload, "installation_ids")) {
        const domain::Json& ids = payload.at("installation_ids");
        const bool listed = ids.is_array() && std::any_of(ids.begin(), ids.end(), [installation_id](const auto& id) {
                                return id.is_string() && id.template get_ref<const std::string&>() == installation_id;
                            });
        if (!listed) {
            throw domain::ValueError("La actualizacion no esta dirigida a esta instalacion");
        }
    }

    // An installed version equal to the minimum passes. With a minimum of "1.10", "1.9" is refused
    // because 9 is less than 10.
    if (compare_update_versions(current_version, version_text(payload.at("minimum_version"))) < 0) {
        throw domain::ValueError("La version instalada no admite actualizacion directa");
    }

    // A digest that is missing or not text arrives as an empty string and fails the length test
    // here.
    if (!is_hex_digest(manifest_package_sha256(payload))) {
        throw domain::ValueError("Hash de paquete invalido");
    }
}

std::string check_package_path(std::string_view path)
{
    // The explicit length of 3 is needed to include the NUL, which would otherwise end the literal
    // after the colon.
    if (path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) {
        throw domain::ValueError("El paquete contiene separadores de ruta no permitidos");
    }
    std::string normalised;
    // A leading slash has to be noted now, because the loop drops empty pieces and would turn "/a"
    // into "a".
    bool unsafe = path.starts_with('/');
    std::size_t start = 0;
    // The bound includes path.size(), so the text after the last slash is handled even when empty.
    // "a/./b//c/" becomes "a/b/c".
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view piece = path.substr(start, slash - start);
        start = slash + 1;
        if (piece.empty() || piece == ".") {
            continue;
        }
        // ".." is refused wherever it stands, not resolved, so "a/../b" fails although it would
        // stay inside the package.
        unsafe = unsafe || piece == "..";
        normalised += (normalised.empty() ? "" : "/") + std::string(piece);
    }
    if (unsafe || normalised.empty()) {
        throw domain::ValueError("El paquete contiene una ruta insegura");
    }
    // Compared after normalising, so "./" in front of the reserved name does not get it past this
    // test.
    if (normalised == kVerifiedMarkerName) {
        throw domain::ValueError("El paquete intenta reemplazar metadata reservada");
    }
    return normalised;
}

std::string check_update_id(const domain::Json& payload)
{
    const auto found = payload.is_object() ? payload.find("update_id") : payload.end();
    const std::string update_id = found != payload.end() && found->is_string() ? found->get<std::string>() : "";
    const bool allowed_characters = std::all_of(update_id.begin(), update_id.end(), [](char c) {
        return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.';
    });
    // "." and ".." fit the character set but would name the staging root or its parent.
    const bool only_dots = update_id.find_first_not_of('.') == std::string::npos;
    // The empty text needs its own test, because all_of is true for it. The length limit counts
    // bytes, which equal characters in this ASCII set.
    if (update_id.empty() || update_id.size() > kMaxUpdateIdLength || !allowed_characters || only_dots) {
        throw domain::ValueError("Identificador de actualizacion invalido");
    }
    return update_id;
}

} // namespace velmora::central_link
