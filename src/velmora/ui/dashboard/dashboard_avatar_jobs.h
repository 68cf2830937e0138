#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <QImage>
#include <QPixmap>
#include <QString>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/ui/dashboard/dashboard_avatars.h"

namespace velmora::ui {

class ManagedViewLifecycle;
class ServiceJobs;
class TaskContext;

/// What a day's avatars are, named by the load's worker (a day holds a thousand photos): no photo is decoded there.
struct SummaryAvatars
{
    /// The photo signature of each employee of the summary, in its order (the detail table's avatars).
    std::vector<QString> detail_keys;
    /// Every avatar the day shows: the detail rows, the active employees, the latest markings and the alerts.
    std::set<AvatarKey> needed;
};

/// The dashboard's employee avatars, kept per photo signature (a day outgrows a shared cache) across loads, a load
/// that failed or timed out included. Photos asked for are decoded in jobs of their own, "dashboard.avatars", never
/// in the summary's load: all those of one turn of the event loop together, a bounded number of photos a job, each
/// photo decoded once whatever sizes it is shown at, the silhouettes shown meanwhile and for a photo refused. A job
/// that times out or is cancelled stops before its next photo; the pictures it decoded are kept all the same, and the
/// photos it did not reach are asked for again when next shown. The UI thread never decodes a photo.
class DashboardAvatarJobs
{
public:
    struct Wiring
    {
        ServiceJobs* jobs = nullptr;
        ManagedViewLifecycle* lifecycle = nullptr;
        std::function<void(const char*, const std::function<void()>&)> guarded;
        /// `AvatarCache::decode_square` when empty.
        AvatarDecoder decode;
        /// New pictures arrived; `detail` when the detail table's are all in.
        std::function<void(bool detail)> decoded;
    };

    /// The photos a job decodes at most; the rest wait for the next job.
    static constexpr std::size_t kPhotosPerJob = 48;

    explicit DashboardAvatarJobs(Wiring wiring);

    /// What a load's worker names of the summary's avatars: their signatures and keys, nothing decoded.
    static SummaryAvatars prepare(const application::DashboardDailySummary& summary, std::size_t stack_visible);
    /// Takes a loaded summary's avatars: the pictures it still shows stay, the others leave.
    void adopt(SummaryAvatars avatars);
    /// The subject's avatar as decoded by a job; the silhouette until then (a job is started for it).
    QPixmap avatar(const AvatarSubject& subject, int size);
    /// The subject's avatar as an icon: the same icon while the same picture is held.
    QIcon avatar_icon(const AvatarSubject& subject, int size);
    /// The detail table's avatar of the summary's entry at `index`, as an icon kept with its picture.
    QIcon detail_avatar(const application::DashboardEmployeeHours& entry, std::size_t index);
    bool shows_photo(const QPixmap& picture) const
    {
        return m_cache.shows_photo(picture);
    }
    void set_profile(const QString& profile)
    {
        m_cache.set_profile(profile);
    }
    /// No job starts afterwards and no answer is shown.
    void shutdown()
    {
        m_closing = true;
    }

private:
    /// What a job has decoded so far: read once it has ended, however it ended (a timed-out job's answer never comes).
    struct Decoded
    {
        std::mutex mutex;
        std::map<AvatarKey, QImage> pictures;
    };

    void schedule_decoding();
    void start_decoding();
    /// Takes the pictures of a job that has ended.
    void take_decoded(Decoded& decoded);
    AvatarDecoder decoder() const;
    /// Each photo decoded once, at the largest size asked for, and drawn at every size from that square; the job's
    /// cancellation is checked before each photo.
    static void decode_photos(const AvatarDecoder& decode,
                              const std::map<AvatarKey, QString>& wanted,
                              TaskContext& context,
                              Decoded& into);

    Wiring m_wiring;
    AvatarCache m_cache;
    /// The photo signature of each employee of the last summary.
    std::vector<QString> m_detail_keys;
    bool m_job_running = false;
    /// Pictures of the detail table arrived that it does not show yet.
    bool m_detail_pending = false;
    bool m_closing = false;
};

} // namespace velmora::ui
