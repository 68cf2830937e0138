/*
 * Offers the user at most one program update per showing. A background job reads the published
 * offers and the ignored ids together, then the result handler picks the first offer that suits
 * this build and was neither ignored nor already notified by this object. The user's choice runs
 * the install callback, starts a second job that stores the id as ignored, or does nothing more.
 * One flag keeps showings from overlapping.
 */
#include "velmora/ui/shell/update_offer_notice.h"

#include <exception>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "velmora/application/services/central/update_offers.h"
#include "velmora/application/services/central/ignored_updates.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/updates/update_offer_panel.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.update";
constexpr const char* kReadJob = "update-notice-read";
constexpr const char* kHideJob = "update-notice-hide";

void log_failure(const char* event, const application::ErrorInfo& error)
{
    diagnostics::log_warning(kLogger,
                             std::string(event) + " code=" + error.code + " detail=" + error.technical_detail);
}

} // namespace

/// What a showing reads off the UI thread.
struct UpdateOfferNotice::Stored
{
    std::vector<application::UpdateOfferRow> rows;
    std::set<std::string> ignored;
};

// Builds the box's texts from the offer alone. The detailed part stays unset when the release
// notes are blank, and longer notes are cut at the limit, counted in QString's UTF-16 units.
UpdateNoticeContent update_notice_content(const application::UpdateOfferDetails& offer)
{
    UpdateNoticeContent content;
    content.title = QStringLiteral("Actualización disponible");
    content.text = QStringLiteral("Horalis %1 está listo").arg(QString::fromStdString(offer.version));
    // Case and outer spaces do not matter: " Testing " gives "para este cliente de prueba.", any
    // other channel "para este cliente."
    const bool testing = QString::fromStdString(offer.channel).trimmed().toLower() == QLatin1String("testing");
    content.informative = QStringLiteral("La Central publicó esta versión para este cliente%1\n\n"
                                         "La actualización solo se descarga si el administrador la acepta.")
                              .arg(testing ? QStringLiteral(" de prueba.") : QStringLiteral("."));
    const QString notes = QString::fromStdString(offer.release_notes).trimmed();
    if (!notes.isEmpty()) {
        content.detailed = QStringLiteral("Notas de versión:\n\n") + notes.left(kUpdateNoticeNotesLimit);
    }
    return content;
}

UpdateOfferNotice::UpdateOfferNotice(application::UpdateOfferSource& source,
                                     application::SettingsService& settings,
                                     CentralWorkBoxes& boxes,
                                     ManagedTaskScope* scope,
                                     QString program_version)
    : m_source(source)
    , m_ignored(std::make_shared<application::IgnoredUpdates>(settings))
    , m_boxes(boxes)
    , m_receiver(std::make_unique<QObject>())
    , m_jobs(std::make_unique<ServiceJobs>(scope, m_receiver.get()))
    , m_program_version(program_version.isEmpty() ? QString::fromLatin1(config::APP_VERSION) : program_version)
{}

// The jobs' object goes first, then the receiver that ends their connections.
UpdateOfferNotice::~UpdateOfferNotice() = default;

// Returns false, without calling `shown`, when a showing is under way or the job does not start. A
// failed read is only logged, so true does not promise that `shown` will be called.
bool UpdateOfferNotice::show(QWidget* parent,
                             std::optional<std::int64_t> actor_user_id,
                             const std::function<void()>& install,
                             Shown shown)
{
    if (m_showing) {
        return false;
    }
    m_showing = true;
    // The parent may be destroyed while the read runs; the guarded pointer then turns null instead
    // of dangling.
    QPointer<QWidget> owner = parent;
    ServiceJobHandlers handlers;
    handlers.failed = [](const application::ErrorInfo& error) { log_failure("update_notice.read_failed", error); };
    handlers.finished = [this] { m_showing = false; };
    // The work captures the source and a shared copy of the ignored list, not this object, so it
    // touches no UI-side state. The source is held by reference and must outlive the job.
    const bool started = m_jobs->run(
        QString::fromLatin1(kReadJob),
        [&source = m_source, ignored = m_ignored] {
            Stored stored;
            stored.rows = source.list_update_offers();
            stored.ignored = ignored->read();
            return stored;
        },
        [this, owner, actor_user_id, install, shown](const Stored& stored) {
            present(owner, stored, actor_user_id, install, shown);
        },
        std::move(handlers));
    // Clears the flag when no job runs to do it; left set, it would make every later call return
    // false.
    if (!started) {
        m_showing = false;
    }
    return started;
}

void UpdateOfferNotice::present(QWidget* parent,
                                const Stored& stored,
                                std::optional<std::int64_t> actor_user_id,
                                const std::function<void()>& install,
                                const Shown& shown)
{
    // Stays empty when no row qualifies, and `shown` is still called with it.
    std::optional<std::string> shown_id;
    for (const application::UpdateOfferRow& row : stored.rows) {
        // Ids are compared and stored trimmed, so " u7 " and "u7" count as one offer. A blank id
        // could be neither remembered nor ignored reliably, so its row is skipped.
        const std::string id = QString::fromStdString(row.update_id).trimmed().toStdString();
        if (id.empty() || m_notified.count(id) > 0 || stored.ignored.count(id) > 0 ||
            !application::offer_is_for_this_build(row, m_program_version.toStdString())) {
            continue;
        }
        const application::UpdateOfferDetails offer = application::update_offer_details(row);
        // Marked before the box opens, whatever the answer, so a later showing by this object
        // passes over it even after "remind later".
        m_notified.insert(id);
        shown_id = id;
        switch (m_boxes.show_update_notice(parent, update_notice_content(offer))) {
        case UpdateNoticeChoice::Install:
            if (install) {
                install();
            }
            break;
        case UpdateNoticeChoice::NeverShowVersion:
            hide_offer(id, actor_user_id);
            break;
        case UpdateNoticeChoice::RemindLater:
            break;
        }
        // Ends the loop after one box; the breaks above leave only the switch. With A already
        // notified and B and C new, this showing offers B and the next one C.
        break;
    }
    if (shown) {
        shown(shown_id);
    }
}

// Stores the choice in the background. If that fails, the id is still in `m_notified`, so this
// object does not offer it again, but the ignored list may lack it for a later one.
void UpdateOfferNotice::hide_offer(const std::string& id, std::optional<std::int64_t> actor_user_id)
{
    ServiceJobHandlers handlers;
    handlers.failed = [](const application::ErrorInfo& error) { log_failure("update_notice.hide_failed", error); };
    const bool started = m_jobs->run(
        QString::fromLatin1(kHideJob),
        [ignored = m_ignored, id, actor_user_id] { (void)ignored->ignore(id, actor_user_id); },
        [] {},
        std::move(handlers));
    if (!started) {
        diagnostics::log_warning(kLogger, "update_notice.hide_not_started id=" + id);
    }
}

} // namespace velmora::ui
