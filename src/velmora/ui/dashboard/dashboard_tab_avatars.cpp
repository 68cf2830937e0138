// The dashboard's employee avatars: decoded by the summary load's worker, or by a job of their own for a photo no
// load prepared; the UI thread only shows the pictures (a photo is never decoded there).
#include <algorithm>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
namespace {

// Gathers the avatar pictures a summary needs, decodes those not yet known, and fills the gaps
// with a background job. A lookup that leaves a photo wanted schedules that job, whose result is
// added to the shared cache before the widgets showing avatars are refreshed. The running flag
// allows one job at a time; photos wanted meanwhile start another round when it finishes. Pictures
// are keyed by photo signature and size, so one photo at two sizes is two entries.
constexpr const char* kLogger = "velmora.ui.dashboard";
const QString kAvatarJobKey = QStringLiteral("dashboard.avatars");

QString text_of(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

SummaryAvatars DashboardTab::prepare_avatars(const application::DashboardDailySummary& summary,
                                             const std::set<AvatarKey>& known,
                                             std::size_t stack_visible,
                                             const AvatarDecoder& decode)
{
    SummaryAvatars avatars;
    const auto want = [&](const std::string& photo_text, int size) {
        const QString photo = text_of(photo_text);
        QString signature = AvatarCache::photo_signature(photo);
        AvatarKey key{signature, size};
        // Blank photo text is never decoded, and neither is a key already known or already decoded
        // in this pass, so an employee with several alerts costs one decode for that size.
        if (!photo.trimmed().isEmpty() && !known.contains(key) && !avatars.decoded.contains(key)) {
            avatars.decoded.emplace(key, decode(photo, size));
        }
        // Every key is recorded as needed, decoded or not. The key holds its own copy of the
        // signature, so moving it leaves the returned string intact.
        avatars.needed.insert(std::move(key));
        return signature;
    };
    avatars.detail_keys.reserve(summary.hours_by_employee.size());
    std::size_t stacked = 0;
    for (const application::DashboardEmployeeHours& entry : summary.hours_by_employee) {
        // One signature is pushed per entry, in summary order, because detail_avatar looks them up
        // by the entry's index.
        avatars.detail_keys.push_back(want(entry.employee_photo_data, kDetailAvatarPictureSize));
        // With stack_visible at 3 and five people working, only the first three in summary order
        // get a stack picture, while all five still get a detail picture.
        if (entry.is_currently_working && stacked < stack_visible) {
            want(entry.employee_photo_data, EmployeeAvatarStack::kPictureSize);
            ++stacked;
        }
    }
    // At most six recent markings are prepared: four give 4, nine give 6, and an empty list skips
    // the loop.
    const std::size_t recent = std::min<std::size_t>(summary.recent_markings.size(), 6);
    for (std::size_t i = 0; i < recent; ++i) {
        want(summary.recent_markings[i].employee_photo_data, kRecentAvatarPictureSize);
    }
    for (const application::DashboardAlert& alert : summary.pre_overtime_alerts) {
        want(alert.employee_photo_data, kAlertAvatarSize);
    }
    return avatars;
}

AvatarDecoder DashboardTab::avatar_decoder() const
{
    if (m_options.decode_avatar) {
        return m_options.decode_avatar;
    }
    // Without a decoder in the options the pictures are decoded as circles.
    return [](const QString& photo, int size) { return AvatarCache::decode_circular(photo, size); };
}

void DashboardTab::adopt_summary_avatars(SummaryAvatars avatars)
{
    m_avatars.adopt(avatars.needed, avatars.decoded);
    m_detail_avatar_keys = std::move(avatars.detail_keys);
}

QPixmap DashboardTab::employee_avatar(const AvatarSubject& subject, int size)
{
    const QPixmap picture = m_avatars.avatar(subject, size);
    if (m_avatars.has_wanted()) {
        schedule_avatar_decoding();
    }
    return picture;
}

QPixmap DashboardTab::detail_avatar(std::size_t index)
{
    const application::DashboardEmployeeHours& entry = m_last_summary->hours_by_employee[index];
    const QString photo = text_of(entry.employee_photo_data);
    // The load's worker named each row's photo; a summary no load prepared names it here.
    const QString signature =
        index < m_detail_avatar_keys.size() ? m_detail_avatar_keys[index] : AvatarCache::photo_signature(photo);
    const QPixmap picture = m_avatars.avatar(signature, photo, kDetailAvatarPictureSize);
    if (m_avatars.has_wanted()) {
        schedule_avatar_decoding();
    }
    return picture;
}

void DashboardTab::schedule_avatar_decoding()
{
    // While a job runs nothing is scheduled, since its finished handler looks for wanted photos
    // again.
    if (m_closing || m_avatar_job_running) {
        return;
    }
    // One job for every photo asked for in this turn of the event loop.
    m_lifecycle->schedule(QStringLiteral("decode-avatars"), [this] {
        guarded("dashboard.avatars", [this] { start_avatar_decoding(); });
    });
}

void DashboardTab::start_avatar_decoding()
{
    // The checks are repeated because the tab may have begun closing, or a job started, between
    // scheduling and this call.
    if (m_closing || m_avatar_job_running || !m_avatars.has_wanted()) {
        return;
    }
    std::map<AvatarKey, QString> wanted = m_avatars.take_wanted();
    // Set before run, because without a task runner the work may complete inside that call, and
    // setting it afterwards would leave it stuck on true.
    m_avatar_job_running = true;
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    handlers.failed = [](const application::ErrorInfo& error) {
        // The silhouettes stay; the next summary prepares the photos again.
        diagnostics::log_warning(kLogger, "dashboard avatars failed code=" + error.code +
                                              " detail=" + error.technical_detail);
    };
    handlers.finished = [this] {
        // The flag is cleared first, as schedule_avatar_decoding returns at once while it is set.
        m_avatar_job_running = false;
        if (!m_closing && m_avatars.has_wanted()) {
            schedule_avatar_decoding();
        }
    };
    const bool started = m_jobs->run(
        kAvatarJobKey,
        [decode = avatar_decoder(), wanted] {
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
            m_avatars.add(decoded);
            // The detail rows are rendered again only if at least one new picture has their size.
            const bool detail = std::any_of(decoded.begin(), decoded.end(), [](const auto& entry) {
                return entry.first.second == kDetailAvatarPictureSize;
            });
            refresh_shown_avatars(detail);
        },
        std::move(handlers));
    // A job that did not start must release the flag here, or no later photo would ever be
    // decoded.
    if (!started) {
        m_avatar_job_running = false;
    }
}

void DashboardTab::refresh_shown_avatars(bool detail_rows)
{
    if (!m_last_summary) {
        return;
    }
    apply_active_employee_avatars(m_last_summary->hours_by_employee);
    apply_recent_markings(m_last_summary->recent_markings);
    m_alerts_panel->refresh_avatars();
    if (detail_rows && m_vantorel_mode) {
        render_detail_rows();
    }
}

} // namespace velmora::ui
