#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmora::application {

class SettingsService;

/// The ids of a stored list, trimmed, blanks left out; unreadable JSON or anything but a list reads as none.
std::set<std::string> parse_ignored_update_ids(std::string_view stored);
/// The ids as a sorted JSON list, as the setting has always stored them ("[\"u-a\", \"u-z\"]").
std::string format_ignored_update_ids(const std::set<std::string>& ids);

/// The update offers the user chose never to see again, kept in the setting `windows_ignored_update_ids_json`: the
/// one reader and writer of that list. Calls block on the database: run them off the UI thread.
class IgnoredUpdates
{
public:
    /// The service must outlive this.
    explicit IgnoredUpdates(SettingsService& settings);

    /// The stored ids; none when the setting is missing or unreadable.
    std::set<std::string> read() const;
    /// Adds the trimmed id to the list as stored now and stores the list with the actor; returns it. A blank id
    /// stores nothing.
    std::set<std::string> ignore(std::string_view update_id, std::optional<std::int64_t> actor_user_id);

private:
    SettingsService& m_settings;
    // Two hides at once each keep the other's id.
    std::mutex m_write_mutex;
};

} // namespace velmora::application
