#include "velmora/ui/dashboard/dashboard_avatar_jobs.h"

#include <algorithm>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_alerts_panel.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_metric_cards.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
namespace {

constexpr const char* kLogger = "velmora.ui.dashboard";
const QString kAvatarJobKey = QStringLiteral("dashboard.avatars");

} // namespace

SummaryAvatars DashboardAvatarJobs::prepare(const application::DashboardDailySummary& summary,
                                             const std::set<AvatarKey>& known,
                                             std::size_t stack_visible,
                                             const AvatarDecoder& decode)
{
    SummaryAvatars avatars;
    const auto want = [&](const std::string& photo_text, int size) {
        const QString photo = text_of(photo_text);
        QString signature = AvatarCache::photo_signature(photo);
        AvatarKey key{signature, size};
        if (!photo.trimmed().isEmpty() && !known.contains(key) && !avatars.decoded.contains(key)) {
            avatars.decoded.emplace(key, decode(photo, size));
        }
        avatars.needed.insert(std::move(key));
        return signature;
    };
    avatars.detail_keys.reserve(summary.hours_by_employee.size());
    std::size_t stacked = 0;
    for (const application::DashboardEmployeeHours& entry : summary.hours_by_employee) {
        avatars.detail_keys.push_back(want(entry.employee_photo_data, DashboardDetailPanel::kAvatarPictureSize));
        if (entry.is_currently_working && stacked < stack_visible) {
            want(entry.employee_photo_data, EmployeeAvatarStack::kPictureSize);
            ++stacked;
        }
    }
    const std::size_t recent = std::min<std::size_t>(summary.recent_markings.size(), 6);
    for (std::size_t i = 0; i < recent; ++i) {
        want(summary.recent_markings[i].employee_photo_data, DashboardMetricCards::kRecentAvatarPictureSize);
    }
    for (const application::DashboardAlert& alert : summary.pre_overtime_alerts) {
        want(alert.employee_photo_data, DashboardAlertsPanel::kAlertAvatarSize);
    }
    return avatars;
}

DashboardAvatarJobs::DashboardAvatarJobs(Wiring wiring)
    : m_wiring(std::move(wiring))
{}

AvatarDecoder DashboardAvatarJobs::decoder() const
{
    if (m_wiring.decode) {
        return m_wiring.decode;
    }
    return [](const QString& photo, int size) { return AvatarCache::decode_circular(photo, size); };
}

void DashboardAvatarJobs::adopt(SummaryAvatars avatars)
{
    m_cache.adopt(avatars.needed, avatars.decoded);
    m_detail_keys = std::move(avatars.detail_keys);
}

QPixmap DashboardAvatarJobs::avatar(const AvatarSubject& subject, int size)
{
    const QPixmap picture = m_cache.avatar(subject, size);
    if (m_cache.has_wanted()) {
        schedule_decoding();
    }
    return picture;
}

QIcon DashboardAvatarJobs::avatar_icon(const AvatarSubject& subject, int size)
{
    const QString signature = subject.photo_data.trimmed().isEmpty() ? QString()
                                                                      : AvatarCache::photo_signature(subject.photo_data);
    const QIcon icon = m_cache.avatar_icon(signature, subject.photo_data, size);
    if (m_cache.has_wanted()) {
        schedule_decoding();
    }
    return icon;
}

QIcon DashboardAvatarJobs::detail_avatar(const application::DashboardEmployeeHours& entry, std::size_t index)
{
    const QString photo = text_of(entry.employee_photo_data);
    // The load's worker named each row's photo; a summary no load prepared names it here.
    const QString signature =
        index < m_detail_keys.size() ? m_detail_keys[index] : AvatarCache::photo_signature(photo);
    const QIcon icon = m_cache.avatar_icon(signature, photo, DashboardDetailPanel::kAvatarPictureSize);
    if (m_cache.has_wanted()) {
        schedule_decoding();
    }
    return icon;
}

void DashboardAvatarJobs::schedule_decoding()
{
    if (m_closing || m_job_running) {
        return;
    }
    // One job for every photo asked for in this turn of the event loop.
    m_wiring.lifecycle->schedule(QStringLiteral("decode-avatars"), [this] {
        m_wiring.guarded("dashboard.avatars", [this] { start_decoding(); });
    });
}

void DashboardAvatarJobs::start_decoding()
{
    if (m_closing || m_job_running || !m_cache.has_wanted()) {
        return;
    }
    std::map<AvatarKey, QString> wanted = m_cache.take_wanted();
    m_job_running = true;
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    handlers.failed = [](const application::ErrorInfo& error) {
        // The silhouettes stay; the next summary prepares the photos again.
        diagnostics::log_warning(kLogger, "dashboard avatars failed code=" + error.code +
                                              " detail=" + error.technical_detail);
    };
    handlers.finished = [this] {
        m_job_running = false;
        if (!m_closing && m_cache.has_wanted()) {
            schedule_decoding();
        }
    };
    const bool started = m_wiring.jobs->run(
        kAvatarJobKey,
        [decode = decoder(), wanted] {
            std::map<AvatarKey, QImage> decoded;
            for (const auto& [key, photo] : wanted) {
                decoded.emplace(key, decode(photo, key.second));
            }
            return decoded;
        },
        [this](const std::map<AvatarKey, QImage>& decoded) {
            if (m_closing) {
                return;
            }
            m_cache.add(decoded);
            const bool detail = std::any_of(decoded.begin(), decoded.end(), [](const auto& entry) {
                return entry.first.second == DashboardDetailPanel::kAvatarPictureSize;
            });
            m_wiring.decoded(detail);
        },
        std::move(handlers));
    if (!started) {
        m_job_running = false;
    }
}

} // namespace velmora::ui
