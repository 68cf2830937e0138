/*
 * Sends the central service a list of local user names and a set of usage figures, throttled by a
 * shared time of last push. `push_if_due` claims the interval under the lock, then opens one
 * channel and sends the names before the figures. The data is read from the sources at each push,
 * so nothing but the time is remembered.
 */
#include "velmora/central_link/support_index.h"

#include <set>
#include <system_error>

#include "velmora/central_link/central_transport.h"
#include "velmora/central_link/central_transport_uploads.h"
#include "velmora/central_link/link_settings.h"
#include "velmora/config/app_settings.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/support/clock.h"

namespace velmora::central_link {
namespace {

using domain::Json;

infrastructure::HttpTimeouts channel_timeouts()
{
    return {std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(10)};
}

std::int64_t file_size_or_zero(const std::filesystem::path& file)
{
    if (file.empty()) {
        return 0;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // On failure the returned size is the largest unsigned value, so the error must be checked
    // before the cast.
    return error ? 0 : static_cast<std::int64_t>(size);
}

} // namespace

SupportIndex::SupportIndex(std::shared_ptr<infrastructure::HttpClient> client,
                           std::shared_ptr<const support::Clock> clock,
                           SupportIndexSources sources)
    : m_client(std::move(client))
    , m_clock(std::move(clock))
    , m_sources(std::move(sources))
{}

void SupportIndex::push_if_due(const ChannelRecord& record, const std::string& installation_id)
{
    {
        // The lock covers only the time check, so a slow push does not hold up other callers; they
        // see the new time and return. After a push at second 100, a call at 159 is skipped and
        // one at 160 goes out.
        std::lock_guard lock(m_mutex);
        const auto now = m_clock->monotonic_now();
        if (m_last_push && now - *m_last_push < kSupportIndexInterval) {
            return;
        }
        // Noted before sending, so a failed push also waits a full interval.
        m_last_push = now;
    }
    // If sending the names throws, the figures are not sent in this round.
    CentralChannel channel(
        record.endpoint, record.token, m_client, record.allow_private_http_testing, channel_timeouts());
    (void)sync_local_usernames(channel, installation_id);
    (void)push_installation_usage(channel, installation_id, usage_payload());
}

Json SupportIndex::sync_local_usernames(CentralChannel& channel, const std::string& installation_id)
{
    if (!m_sources.active_usernames) {
        return Json{{"synced", false}, {"reason", kAuthServiceUnavailableReason}};
    }
    // The set both sorts and merges: " Ana ", "ana" and "" become the single name "ana". A source
    // that lists no names still pushes an empty list.
    std::set<std::string> unique;
    for (const auto& name : m_sources.active_usernames()) {
        std::string normalised = domain::to_lower_ascii(domain::trim(name));
        if (!normalised.empty()) {
            unique.insert(std::move(normalised));
        }
    }
    const std::vector<std::string> sorted(unique.begin(), unique.end());
    const std::int64_t count = central_link::push_local_usernames(channel, installation_id, sorted);
    return Json{{"synced", true}, {"count", count}};
}

Json SupportIndex::usage_payload() const
{
    const LinkSettings* settings = m_sources.settings;
    // Absent sources are reported as zero or false, so the payload has the same members each time.
    return Json{
        {"active_employee_count", m_sources.active_employee_count ? m_sources.active_employee_count() : 0},
        {"local_user_count",
         m_sources.active_usernames ? static_cast<std::int64_t>(m_sources.active_usernames().size()) : std::int64_t{0}},
        {"branch_count", m_sources.branch_count ? m_sources.branch_count() : std::size_t{0}},
        {"local_database_bytes", file_size_or_zero(m_sources.database_path)},
        {"app_version", config::APP_VERSION},
        {"automatic_report_sharing_enabled",
         settings != nullptr && settings->get_bool(kAutomaticReportSharingSetting,
                                                   domain::kSettings.automatic_report_sharing_enabled.fallback)}};
}

} // namespace velmora::central_link
