#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velmora/central_link/channel_secret_store.h"
#include "velmora/domain/json.h"

namespace velmora::infrastructure {
class HttpClient;
} // namespace velmora::infrastructure

namespace velmora::support {
class Clock;
} // namespace velmora::support

namespace velmora::central_link {

class CentralChannel;
class LinkSettings;

inline constexpr const char* kAuthServiceUnavailableReason = "AUTH_SERVICE_UNAVAILABLE";
inline constexpr std::chrono::seconds kSupportIndexInterval{60};

/// What the support index is read from; an empty source counts as none.
struct SupportIndexSources
{
    /// Usernames of the active local accounts; empty: no account service.
    std::function<std::vector<std::string>()> active_usernames;
    /// Number of active employees; empty: no employee service.
    std::function<std::int64_t()> active_employee_count;
    /// Number of stored branch geofences.
    std::function<std::size_t()> branch_count;
    /// Its size is reported; none when empty.
    std::filesystem::path database_path;
    /// Null: no settings service.
    LinkSettings* settings = nullptr;
};

/// The privacy-limited support index the central service keeps of this installation: the local user names
/// (trimmed, lower-cased, unique, sorted) and the usage figures, pushed at most every 60 seconds. Any thread may
/// push: the time of the last push is guarded by its own lock.
class SupportIndex
{
public:
    SupportIndex(std::shared_ptr<infrastructure::HttpClient> client,
                 std::shared_ptr<const support::Clock> clock,
                 SupportIndexSources sources);

    /// Pushes both unless the last push (sent or not) is younger than 60 seconds; the transport's errors pass
    /// through.
    void push_if_due(const ChannelRecord& record, const std::string& installation_id);

private:
    domain::Json sync_local_usernames(CentralChannel& channel, const std::string& installation_id);
    domain::Json usage_payload() const;

    std::shared_ptr<infrastructure::HttpClient> m_client;
    std::shared_ptr<const support::Clock> m_clock;
    SupportIndexSources m_sources;
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_last_push;
};

} // namespace velmora::central_link
