#pragma once

#include <cstddef>
#include <functional>
#include <map>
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

/// The avatars of a day, prepared by the load's worker: a day holds a thousand photos, and none is decoded on the
/// UI thread.
struct SummaryAvatars
{
    /// The photo signature of each employee of the summary, in its order (the detail table's avatars).
    std::vector<QString> detail_keys;
    /// Every avatar the day shows: the detail rows, the active employees, the latest markings and the alerts.
    std::set<AvatarKey> needed;
    /// The pictures the page did not hold when the load started; a null image is the silhouette.
    std::map<AvatarKey, QImage> decoded;
};

/// The dashboard's employee avatars: the summary's, decoded by its load job, kept per photo signature (a day
/// outgrows a shared cache); photos asked for later, all those of one turn of the event loop together, decoded in
/// one job of their own, the silhouettes shown meanwhile. The UI thread never decodes a photo.
class DashboardAvatarJobs
{
public:
    struct Wiring
    {
        ServiceJobs* jobs = nullptr;
        ManagedViewLifecycle* lifecycle = nullptr;
        std::function<void(const char*, const std::function<void()>&)> guarded;
        /// `AvatarCache::decode_circular` when empty.
        AvatarDecoder decode;
        /// New pictures arrived; `detail` when some are the detail table's.
        std::function<void(bool detail)> decoded;
    };

    explicit DashboardAvatarJobs(Wiring wiring);

    /// What a load's worker decodes: every avatar of the summary that `known` lacks.
    static SummaryAvatars prepare(const application::DashboardDailySummary& summary,
                                  const std::set<AvatarKey>& known,
                                  std::size_t stack_visible,
                                  const AvatarDecoder& decode);
    AvatarDecoder decoder() const;
    std::set<AvatarKey> held_keys() const
    {
        return m_cache.held_keys();
    }
    /// Takes a load's prepared avatars: the new pictures join, those no longer shown leave.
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
    void schedule_decoding();
    void start_decoding();

    Wiring m_wiring;
    AvatarCache m_cache;
    /// The photo signature of each employee of the last summary.
    std::vector<QString> m_detail_keys;
    bool m_job_running = false;
    bool m_closing = false;
};

} // namespace velmora::ui
