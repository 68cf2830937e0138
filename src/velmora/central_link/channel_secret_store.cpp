/*
 * Keeps the central link record as JSON that is sealed by the user-scope protector and then
 * written as Base64. Loading reverses those steps, then checks the endpoint, token and key
 * password before a record is handed out. Updating is a load, a merge of the given changes, a save
 * and a second load, so its result has passed the same checks. Absent optional texts are stored as
 * empty strings and read back as absent.
 */
#include "velmora/central_link/channel_secret_store.h"

#include <exception>
#include <system_error>

#include "velmora/domain/bytes.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/user_scope_protector.h"
#include "velmora/support/atomic_file.h"

namespace velmora::central_link {
namespace {

constexpr std::size_t kMinTokenLength = 24;
constexpr std::size_t kMinKeyPasswordLength = 12;

std::string without_trailing_slashes(std::string text)
{
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// A missing member and one of another type both read as empty, so a numeric token fails the length
// check in load instead of raising a JSON type error.
std::string text_or_empty(const domain::Json& payload, const char* member)
{
    const auto it = payload.find(member);
    return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Counterpart of the value_or("") calls in save: an empty text on disk means the member is not
// set.
std::optional<std::string> optional_text(const domain::Json& payload, const char* member)
{
    std::string text = text_or_empty(payload, member);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

// Failures of reading, decoding, unsealing and parsing all leave as the same ValueError, so
// callers handle one case for an unusable file.
domain::Json read_payload(const std::filesystem::path& path, infrastructure::UserScopeProtector& protector)
{
    try {
        const std::string text = support::read_file_bytes(path);
        // The decoder refuses stray characters (a line break too); a length no padded encoder writes is refused here.
        if (text.size() % 4 != 0) {
            throw domain::ValueError("Texto Base64 invalido");
        }
        const domain::Bytes plain = protector.unprotect(domain::base64_decode(text), {});
        domain::Json payload = domain::parse_json(domain::to_string(plain));
        if (!payload.is_object()) {
            throw domain::ValueError("JSON invalido");
        }
        return payload;
    } catch (const std::exception&) {
        // Keeps the original exception nested inside the new one, where the precise cause can
        // still be found. It has to be called within the handler, while that exception is current.
        std::throw_with_nested(domain::ValueError(kChannelUnreadableMessage));
    }
}

} // namespace

ChannelSecretStore::ChannelSecretStore(const std::filesystem::path& path, infrastructure::UserScopeProtector& protector)
    : m_path(std::filesystem::absolute(path))
    , m_protector(protector)
{}

std::optional<ChannelRecord> ChannelSecretStore::load() const
{
    std::error_code error;
    // The error_code form does not throw: a path whose status cannot be read counts as absent.
    if (!std::filesystem::exists(m_path, error)) {
        return std::nullopt;
    }
    const domain::Json payload = read_payload(m_path, m_protector);
    ChannelRecord record;
    record.endpoint = without_trailing_slashes(text_or_empty(payload, "endpoint"));
    record.token = text_or_empty(payload, "token");
    // Lengths are counted in code points, not bytes: twelve two-byte letters fill 24 bytes but
    // count as 12 and are refused.
    if (record.endpoint.empty() || domain::code_point_length(record.token) < kMinTokenLength) {
        throw domain::ValueError(kChannelInvalidMessage);
    }
    record.installation_key_password = optional_text(payload, "installation_key_password");
    // An absent password is allowed; only one that is present has to reach the minimum.
    if (record.installation_key_password &&
        domain::code_point_length(*record.installation_key_password) < kMinKeyPasswordLength) {
        throw domain::ValueError(kChannelKeyPasswordInvalidMessage);
    }
    const auto flag = payload.find("allow_private_http_testing");
    // A record without this member loads with private HTTP switched off.
    record.allow_private_http_testing = flag != payload.end() && domain::json_truthy(*flag);
    record.mobile_client_code = optional_text(payload, "mobile_client_code");
    record.mobile_default_branch = optional_text(payload, "mobile_default_branch");
    return record;
}

// Only the endpoint's trailing slashes are adjusted here. The caller must supply an endpoint and
// token that meet the limits in load, or the next load will refuse the record.
void ChannelSecretStore::save(const ChannelRecord& record)
{
    domain::Json payload = domain::Json::object();
    payload["endpoint"] = without_trailing_slashes(record.endpoint);
    payload["token"] = record.token;
    payload["allow_private_http_testing"] = record.allow_private_http_testing;
    payload["installation_key_password"] = record.installation_key_password.value_or("");
    payload["mobile_client_code"] = record.mobile_client_code.value_or("");
    payload["mobile_default_branch"] = record.mobile_default_branch.value_or("");
    const domain::Bytes blob = m_protector.protect(domain::to_bytes(domain::dump_compact_ascii(payload)), {});
    support::write_file_atomically(m_path, domain::base64_encode(blob), 0600);
}

// Reads, merges and writes without a lock, so callers must not run two updates at once: the later
// save would replace the earlier one's changes with the values it had loaded before.
ChannelRecord ChannelSecretStore::update(const ChannelRecordChanges& changes)
{
    std::optional<ChannelRecord> current = load();
    if (!current) {
        throw domain::ValueError(kChannelNotConfiguredMessage);
    }
    if (changes.endpoint) {
        current->endpoint = *changes.endpoint;
    }
    if (changes.token) {
        current->token = *changes.token;
    }
    if (changes.allow_private_http_testing) {
        current->allow_private_http_testing = *changes.allow_private_http_testing;
    }
    // The outer optional says whether to change the member, the inner one holds the new value. An
    // outer value holding nullopt therefore enters this branch and clears the password.
    if (changes.installation_key_password) {
        current->installation_key_password = *changes.installation_key_password;
    }
    if (changes.mobile_client_code) {
        current->mobile_client_code = *changes.mobile_client_code;
    }
    if (changes.mobile_default_branch) {
        current->mobile_default_branch = *changes.mobile_default_branch;
    }
    save(*current);
    std::optional<ChannelRecord> written = load();
    if (!written) {
        throw domain::ValueError(kChannelNotConfiguredMessage);
    }
    return *written;
}

} // namespace velmora::central_link
