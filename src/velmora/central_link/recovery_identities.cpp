/*
 * Keeps a JSON map of recovery identities inside one settings string, keyed by the normalised user
 * name. Reading and writing both parse the stored text afresh, so no copy of the map lives between
 * calls. A write changes one entry and stores the whole map again, leaving the other users'
 * entries in place. Text that does not parse is read as an empty map, so the next write replaces
 * it.
 */
#include "velmora/central_link/recovery_identities.h"

#include <exception>

#include "velmora/central_link/link_settings.h"
#include "velmora/domain/text.h"

namespace velmora::central_link {
namespace {

using domain::Json;

std::string text_member(const Json& object, const char* key)
{
    // The order matters: presence is tested before the const object is indexed, since indexing a
    // missing key is not allowed.
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) {
        return {};
    }
    return object[key].get<std::string>();
}

Json stored_identities(const LinkSettings& settings)
{
    try {
        Json map = domain::parse_json(
            settings.get_str(kRecoveryIdentitiesSetting, domain::kSettings.windows_user_recovery_identities.fallback));
        return map.is_object() ? map : Json::object();
    } catch (const std::exception&) {
        return Json::object();
    }
}

} // namespace

std::string recovery_username(std::string_view username)
{
    return domain::to_lower_ascii(domain::trim(username));
}

RecoveryIdentities::RecoveryIdentities(LinkSettings* settings)
    : m_settings(settings)
{}

std::optional<Json> RecoveryIdentities::find(const std::string& username) const
{
    if (m_settings == nullptr) {
        return std::nullopt;
    }
    const Json map = stored_identities(*m_settings);
    const std::string key = recovery_username(username);
    if (key.empty() || !map.contains(key) || !map[key].is_object()) {
        return std::nullopt;
    }
    return map[key];
}

void RecoveryIdentities::remember(const Json& answer)
{
    if (m_settings == nullptr) {
        return;
    }
    const std::string username = recovery_username(text_member(answer, "username"));
    if (username.empty()) {
        return;
    }
    Json map = stored_identities(*m_settings);
    // Copied before the entry is overwritten below. Just the `firebase_uid` falls back to it: an
    // answer without `recovery_email_masked` stores an empty text in place of the earlier one.
    const Json previous = map.contains(username) && map[username].is_object() ? map[username] : Json::object();
    std::string firebase_uid = text_member(answer, "firebase_uid");
    if (firebase_uid.empty()) {
        firebase_uid = text_member(previous, "firebase_uid");
    }
    const std::string status = text_member(answer, "status");
    map[username] = Json{{"firebase_uid", firebase_uid},
                         {"recovery_email_masked", text_member(answer, "recovery_email_masked")},
                         {"status", status.empty() ? "ACTIVE" : status}};
    m_settings->set_str(kRecoveryIdentitiesSetting, domain::dump_canonical(map));
}

} // namespace velmora::central_link
