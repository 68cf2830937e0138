#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QString>

#include "velmora/ui/shell/periodic_central_work_boxes.h"
#include "velmora/application/services/central/update_offer_source.h"
#include "velmora/application/services/central/update_offers.h"

class QObject;
class QWidget;

namespace velmora::application {
class IgnoredUpdates;
class SettingsService;
} // namespace velmora::application

namespace velmora::ui {

class ManagedTaskScope;
class ServiceJobs;

inline constexpr int kUpdateNoticeNotesLimit = 5000;

/// The notice of one offer.
UpdateNoticeContent update_notice_content(const application::UpdateOfferDetails& offer);

/// The one-time notice of a new update offer: at most one box per showing, each offer once per window, and never an
/// offer the user chose to hide (remembered in the settings). The offers and the hidden ids are read, and a hidden id
/// stored, in jobs of the given scope; the box is shown on the UI thread. UI thread only.
class UpdateOfferNotice
{
public:
    /// Called with the id of the offer shown, or none.
    using Shown = std::function<void(const std::optional<std::string>&)>;

    /// Everything must outlive the notice; the results of its jobs stop arriving when it goes. Without a scope the
    /// reads run on the spot (views built without a runner). An empty program version means the running program's.
    UpdateOfferNotice(application::UpdateOfferSource& source,
                      application::SettingsService& settings,
                      CentralWorkBoxes& boxes,
                      ManagedTaskScope* scope,
                      QString program_version = {});
    ~UpdateOfferNotice();

    /// Reads the offers and the hidden ids in a job, then shows the first offer not yet notified nor hidden, if any;
    /// "Instalar actualización" runs `install`. `shown` gets the id shown once the box is closed. False (nothing
    /// happens) while a showing is still under way or the scope is closing. A failed read is logged.
    bool show(QWidget* parent,
              std::optional<std::int64_t> actor_user_id,
              const std::function<void()>& install,
              Shown shown = {});

    /// True from `show` until its box has been answered (the hidden id may still be being stored).
    bool showing() const
    {
        return m_showing;
    }
    const std::set<std::string>& notified() const
    {
        return m_notified;
    }

private:
    struct Stored;

    void present(QWidget* parent,
                 const Stored& stored,
                 std::optional<std::int64_t> actor_user_id,
                 const std::function<void()>& install,
                 const Shown& shown);
    void hide_offer(const std::string& id, std::optional<std::int64_t> actor_user_id);

    application::UpdateOfferSource& m_source;
    // Shared with the jobs, which may end after the notice.
    std::shared_ptr<application::IgnoredUpdates> m_ignored;
    CentralWorkBoxes& m_boxes;
    std::unique_ptr<QObject> m_receiver;
    std::unique_ptr<ServiceJobs> m_jobs;
    QString m_program_version;
    std::set<std::string> m_notified;
    bool m_showing = false;
};

} // namespace velmora::ui
