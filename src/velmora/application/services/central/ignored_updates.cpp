/*
 * Keeps a set of update ids as JSON text in a single setting. Reading turns that text into a
 * sorted set and drops whatever is not a usable id; adding an id reads the list again under a
 * lock, joins the id to it and writes the whole list back. Nothing is cached between calls, so
 * each read goes to the settings service.
 */
#include "velmora/application/services/central/ignored_updates.h"

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

// Not seeded: a missing row is an empty list.
constexpr std::string_view kIgnoredUpdateIdsKey = "windows_ignored_update_ids_json";

} // namespace

std::set<std::string> parse_ignored_update_ids(std::string_view stored)
{
    std::set<std::string> ids;
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // is not an array and so ends as an empty set.
    const domain::Json parsed = domain::Json::parse(std::string(stored), nullptr, false);
    if (!parsed.is_array()) {
        return ids;
    }
    for (const domain::Json& item : parsed) {
        if (item.is_string()) {
            std::string id = domain::trim(item.get<std::string>());
            if (!id.empty()) {
                ids.insert(std::move(id));
            }
        }
    }
    return ids;
}

std::string format_ignored_update_ids(const std::set<std::string>& ids)
{
    domain::Json list = domain::Json::array();
    for (const std::string& id : ids) {
        list.push_back(id);
    }
    return domain::dump_spaced(list);
}

IgnoredUpdates::IgnoredUpdates(SettingsService& settings)
    : m_settings(settings)
{}

std::set<std::string> IgnoredUpdates::read() const
{
    return parse_ignored_update_ids(m_settings.get_str(kIgnoredUpdateIdsKey, "[]"));
}

std::set<std::string> IgnoredUpdates::ignore(std::string_view update_id, std::optional<std::int64_t> actor_user_id)
{
    const std::string id = domain::trim(update_id);
    // read() takes no lock itself, so it can be called while this non-recursive mutex is held.
    std::lock_guard lock(m_write_mutex);
    // Read again: the list stored now is the one the new id joins.
    std::set<std::string> ignored = read();
    if (id.empty()) {
        return ignored;
    }
    // An id already in the set changes nothing here, yet the list is still written again with this
    // actor.
    ignored.insert(id);
    (void)m_settings.set_str(kIgnoredUpdateIdsKey, format_ignored_update_ids(ignored), actor_user_id);
    return ignored;
}

} // namespace velmora::application
