/*
 * Has the dashboard's employee photos decoded in background jobs while the views show silhouettes.
 * prepare() names the pictures a summary needs, and adopt() hands those names to the cache. An
 * avatar request is answered at once from the cache, and a miss leads through schedule_decoding()
 * and start_decoding() to a job that runs decode_photos(). The job leaves its pictures in a shared
 * Decoded, which take_decoded() empties into the cache before it tells the views. m_job_running
 * keeps this to one job at a time, and m_closing stops new jobs and drops late pictures.
 */
#include "velmora/ui/dashboard/dashboard_avatar_jobs.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>

#include "velmora/diagnostics/logging.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_alerts_panel.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_metric_cards.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_context.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
namespace {

constexpr const char* kLogger = "velmora.ui.dashboard";
const QString kAvatarJobKey = QStringLiteral("dashboard.avatars");

} // namespace

SummaryAvatars DashboardAvatarJobs::prepare(const application::DashboardDailySummary& summary,
                                            std::size_t stack_visible)
{
    SummaryAvatars avatars;
    // The set drops repeats, so an employee with three recent markings adds one key for that size.
    // An empty photo gets a key too, but the cache answers it with a silhouette before it looks
    // any key up.
    const auto want = [&](const std::string& photo_text, int size) {
        QString signature = AvatarCache::photo_signature(text_of(photo_text));
        avatars.needed.emplace(signature, size);
        return signature;
    };
    avatars.detail_keys.reserve(summary.hours_by_employee.size());
    std::size_t stacked = 0;
    for (const application::DashboardEmployeeHours& entry : summary.hours_by_employee) {
        avatars.detail_keys.push_back(want(entry.employee_photo_data, DashboardDetailPanel::kAvatarPictureSize));
        // stacked counts employees at work, not rows: with a stack_visible of 2 and the first,
        // third and fourth employees working, the first and third are named.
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

void DashboardAvatarJobs::decode_photos(const AvatarDecoder& decode,
                                        const std::map<AvatarKey, QString>& wanted,
                                        TaskContext& context,
                                        Decoded& into)
{
    for (auto first = wanted.begin(); first != wanted.end();) {
        // A job that timed out or was cancelled stops here: what it decoded so far is kept, the rest asked again.
        context.raise_if_cancelled();
        // The keys of one photo follow each other, smallest size first.
        auto end = std::next(first);
        while (end != wanted.end() && end->first.first == first->first.first) {
            ++end;
        }
        // Keys of one photo are sorted by size, so the last of the group has the largest. Asked
        // for at 34 and 48, a photo is decoded at 48 and the 34 picture is scaled down from it.
        const int largest = std::prev(end)->first.second;
        QImage square;
        // Cancellation is raised outside this block, so it ends the job instead of passing for a
        // photo that failed to decode.
        try {
            square = decode(first->second, largest);
        } catch (const std::exception& error) {
            // The silhouette stands for it, like for any photo refused.
            diagnostics::log_warning(kLogger, std::string("dashboard avatar not decoded: ") + error.what());
        }
        std::map<AvatarKey, QImage> pictures;
        for (auto it = first; it != end; ++it) {
            // A null picture still goes in under its key: the cache then knows the photo was tried
            // and does not queue it again. circular_image() would turn a null square into a
            // transparent picture that is not null.
            pictures.emplace(it->first,
                             square.isNull() ? QImage() : AvatarCache::circular_image(square, it->first.second));
        }
        // Merged photo by photo, so a job that ends early leaves complete photos behind. The lock
        // covers the merge and not the decoding, so take_decoded() does not wait for a decode.
        const std::lock_guard lock(into.mutex);
        into.pictures.merge(pictures);
        first = end;
    }
}

DashboardAvatarJobs::DashboardAvatarJobs(Wiring wiring)
    : m_wiring(std::move(wiring))
{}

AvatarDecoder DashboardAvatarJobs::decoder() const
{
    if (m_wiring.decode) {
        return m_wiring.decode;
    }
    return [](const QString& photo, int size) {
        return AvatarCache::decode_square(photo, size);
    };
}

// detail_avatar() finds signatures by row index, so a summary has to be adopted before its table
// is filled; otherwise its rows would take the signatures of the summary before it.
void DashboardAvatarJobs::adopt(SummaryAvatars avatars)
{
    m_cache.adopt(avatars.needed);
    m_detail_keys = std::move(avatars.detail_keys);
}

QPixmap DashboardAvatarJobs::avatar(const AvatarSubject& subject, int size)
{
    const QPixmap picture = m_cache.avatar(subject, size);
    // This looks at the whole queue, so even a request answered with a held picture gets older
    // unanswered ones moving.
    if (m_cache.has_wanted()) {
        schedule_decoding();
    }
    return picture;
}

QIcon DashboardAvatarJobs::avatar_icon(const AvatarSubject& subject, int size)
{
    const QString signature =
        subject.photo_data.trimmed().isEmpty() ? QString() : AvatarCache::photo_signature(subject.photo_data);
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
    const QString signature = index < m_detail_keys.size() ? m_detail_keys[index] : AvatarCache::photo_signature(photo);
    const QIcon icon = m_cache.avatar_icon(signature, photo, DashboardDetailPanel::kAvatarPictureSize);
    if (m_cache.has_wanted()) {
        schedule_decoding();
    }
    return icon;
}

void DashboardAvatarJobs::schedule_decoding()
{
    // Nothing is lost by returning while a job runs: its finished handler looks at the queue
    // again.
    if (m_closing || m_job_running) {
        return;
    }
    // One job for every photo asked for in this turn of the event loop.
    m_wiring.lifecycle->schedule(QStringLiteral("decode-avatars"),
                                 [this] { m_wiring.guarded("dashboard.avatars", [this] { start_decoding(); }); });
}

void DashboardAvatarJobs::start_decoding()
{
    if (m_closing || m_job_running || !m_cache.has_wanted()) {
        return;
    }
    std::map<AvatarKey, QString> wanted = m_cache.take_wanted(kPhotosPerJob);
    // Set before run(): should the finished handler be called inside run(), it clears the flag,
    // and setting it afterwards would leave it true and block later jobs.
    m_job_running = true;
    auto decoded = std::make_shared<Decoded>();
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    handlers.failed = [](const application::ErrorInfo& error) {
        // The photos it did not reach are asked for again when next shown, not left as silhouettes for the day.
        diagnostics::log_warning(kLogger,
                                 "dashboard avatars failed code=" + error.code + " detail=" + error.technical_detail);
    };
    handlers.finished = [this, decoded] {
        if (!m_closing) {
            take_decoded(*decoded);
        }
        // Cleared after the pictures are taken, so avatars requested during the decoded callback
        // just queue up, and before schedule_decoding(), which returns at once while a job counts
        // as running.
        m_job_running = false;
        if (m_closing) {
            return;
        }
        // With 100 photos queued at the start, the jobs take 48, 48 and 4; the detail table is
        // told once, after the third.
        if (m_cache.has_wanted()) {
            schedule_decoding();
        } else if (m_detail_pending) {
            // The detail table takes its new icons once, when the photos asked for are all in: any change of its
            // avatars makes its rows new, so a thousand photos in batches would make it new again at each batch.
            m_detail_pending = false;
            m_wiring.decoded(true);
        }
    };
    const bool started = m_wiring.jobs->run(
        kAvatarJobKey,
        [decode = decoder(), wanted = std::move(wanted), decoded](TaskContext& context) {
            decode_photos(decode, wanted, context, *decoded);
        },
        [] {},
        std::move(handlers));
    // The photos have left the queue but have no entry in the cache, so the next request for them
    // queues them again.
    if (!started) {
        m_job_running = false;
    }
}

void DashboardAvatarJobs::take_decoded(Decoded& decoded)
{
    std::map<AvatarKey, QImage> pictures;
    {
        const std::lock_guard lock(decoded.mutex);
        pictures.swap(decoded.pictures);
    }
    if (pictures.empty()) {
        return;
    }
    m_cache.add(pictures);
    // Judged by size alone, so a refused photo's null picture counts too. The flag stays set from
    // batch to batch until the finished handler finds the queue empty.
    m_detail_pending = m_detail_pending || std::any_of(pictures.begin(), pictures.end(), [](const auto& entry) {
                           return entry.first.second == DashboardDetailPanel::kAvatarPictureSize;
                       });
    m_wiring.decoded(false);
}

} // namespace velmora::ui
