/*
 * Translates between the container's central link services and the interfaces the main window
 * works with. Three small adapters cover periodic work, messages and update offers; each keeps a
 * reference to the container and looks its service up at every call. The periodic steps answer a
 * missing service with a reason code, while the message and offer calls throw a ValueError with a
 * text in Spanish. link() bundles the adapters with the updates folder, the database file and a
 * way to start a detached process.
 */
#include "velmora/bootstrap/desktop_central_adapters.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/application/operation_context.h"
#include "velmora/application/services/central/update_offer_protocol.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/central_link/control_state_service.h"
#include "velmora/central_link/installation_activation_service.h"
#include "velmora/central_link/mobile_enrollment_service.h"
#include "velmora/central_link/update_download_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/domain/errors.h"
#include "velmora/infrastructure/http_client.h"
#include "velmora/infrastructure/process_job.h"
#include "velmora/ui/shell/central_messages.h"
#include "velmora/ui/shell/periodic_central_work.h"

namespace velmora::bootstrap {
namespace {

// Returned as the reason, not thrown, so a periodic step on an installation without the service
// ends as an ordinary result.
constexpr const char* kChannelNotConfigured = "CHANNEL_NOT_CONFIGURED";

// The relay step's counts; anything else in its answer is the facade's own.
application::CentralQueueRun queue_run(const domain::Json& answer)
{
    application::CentralQueueRun run;
    // An answer that is not a JSON object yields the default run instead of an error.
    if (!answer.is_object()) {
        return run;
    }
    // A missing key or a value that is not an integer counts as 0: {"processed": 3, "accepted":
    // "2"} gives 3 processed and 0 accepted.
    const auto count = [&answer](const char* key) {
        const auto found = answer.find(key);
        return found != answer.end() && found->is_number_integer() ? found->get<int>() : 0;
    };
    run.processed = count("processed");
    run.accepted = count("accepted");
    const auto reason = answer.find("reason");
    // The reason is copied only when it is a string, so a null leaves the field at its default.
    if (reason != answer.end() && reason->is_string()) {
        run.reason = reason->get<std::string>();
    }
    return run;
}

// Shared by the message and offer adapters, so both refuse with the same text when the container
// has no control state service.
central_link::ControlStateService& control_state_of(const AppContainer& container)
{
    if (container.control_state_service == nullptr) {
        throw domain::ValueError("El estado central no está disponible en esta instalación");
    }
    return *container.control_state_service;
}

} // namespace

// Runs the window's periodic steps against the container. Activation and enrollment are separate
// services, so one can report the missing channel while the other works.
class DesktopCentralAdapters::WorkSource final : public ui::CentralWorkSource
{
public:
    explicit WorkSource(AppContainer& container)
        : m_container(container)
    {}

    application::ControlSyncRefresh refresh_saved_channel(const std::optional<std::string>& after_revision,
                                                          int wait_seconds) override
    {
        if (m_container.installation_activation_service == nullptr) {
            return {false, kChannelNotConfigured, std::nullopt};
        }
        // The revision and the wait are passed through unchanged, and the service's result is
        // copied field by field into the application's own type, which keeps the central link
        // types out of the window's interface.
        const central_link::ControlStateRefresh refresh =
            m_container.installation_activation_service->refresh_saved_channel(after_revision, wait_seconds);
        return {refresh.refreshed, refresh.reason, refresh.revision};
    }

    application::CentralQueueRun process_private_relay_once(int limit) override
    {
        if (m_container.installation_activation_service == nullptr) {
            return {0, 0, kChannelNotConfigured};
        }
        // This step answers in JSON, unlike the enrollment step below, so its counts have to be
        // picked out by queue_run.
        return queue_run(m_container.installation_activation_service->process_private_relay_once(limit));
    }

    application::CentralQueueRun process_mobile_enrollment_claims() override
    {
        if (m_container.mobile_enrollment_service == nullptr) {
            return {0, 0, kChannelNotConfigured};
        }
        const central_link::EnrollmentBatchResult batch =
            m_container.mobile_enrollment_service->process_mobile_enrollment_claims();
        return {batch.processed, batch.accepted, batch.reason};
    }

    // Every central request goes through the one shared client; closing it ends the ones in flight at once.
    void cancel_in_flight() override
    {
        // The client may be absent, and then there is nothing to cancel.
        if (m_container.central_http_client) {
            m_container.central_http_client->close();
        }
    }

private:
    AppContainer& m_container;
};

// Shows the stored central messages to the window and passes acknowledgements back, both through
// the control state service.
class DesktopCentralAdapters::MessageSource final : public ui::CentralMessageSource
{
public:
    explicit MessageSource(AppContainer& container)
        : m_container(container)
    {}

    std::vector<ui::CentralMessageRow> list_messages() override
    {
        std::vector<ui::CentralMessageRow> rows;
        for (const central_link::CentralMessage& message : control_state_of(m_container).list_messages()) {
            // The row is filled by position, so this order has to follow the fields of
            // ui::CentralMessageRow; swapping the two texts or the two flags would still compile.
            rows.push_back({message.message_id,
                            message.severity,
                            message.title,
                            message.body,
                            message.requires_ack,
                            message.acknowledged});
        }
        return rows;
    }

    void acknowledge_message(const std::string& message_id, std::optional<std::int64_t> actor_user_id) override
    {
        control_state_of(m_container).acknowledge_message(message_id, actor_user_id);
    }

private:
    AppContainer& m_container;
};

// Lists update offers from the control state summary and downloads their installers through a
// separate service. Either service can be missing by itself, so offers may be listed where a
// download is refused.
class DesktopCentralAdapters::OfferSource final : public application::UpdateOfferSource
{
public:
    explicit OfferSource(AppContainer& container)
        : m_container(container)
    {}

    std::vector<application::UpdateOfferRow> list_update_offers() override
    {
        std::vector<application::UpdateOfferRow> rows;
        for (const central_link::CentralUpdateOffer& offer : control_state_of(m_container).get_summary().updates) {
            // The signed manifest is read here, once per offer, so callers get its parsed form and
            // not the stored text.
            rows.push_back({offer.update_id,
                            offer.version,
                            offer.channel,
                            application::read_update_manifest(offer.signed_manifest)});
        }
        return rows;
    }

    std::filesystem::path download(const std::string& package_url,
                                   const std::string& package_sha256,
                                   application::OperationContext& context) override
    {
        // Built only with the vendor key that verifies the offers.
        if (m_container.update_download_service == nullptr) {
            throw domain::ValueError("Las actualizaciones no están disponibles en esta instalación");
        }
        // Wraps the application's operation context in the form the download service accepts. It
        // is a local object, which is enough because the download finishes before this method
        // returns.
        central_link::DownloadContextOf<application::OperationContext> download_context(context);
        return m_container.update_download_service->download(package_url, package_sha256, download_context);
    }

private:
    AppContainer& m_container;
};

// The adapters are created at once but touch no service yet, so a container lacking some of them
// can still be wrapped.
DesktopCentralAdapters::DesktopCentralAdapters(AppContainer& container)
    : m_container(container)
    , m_work(std::make_unique<WorkSource>(container))
    , m_messages(std::make_unique<MessageSource>(container))
    , m_offers(std::make_unique<OfferSource>(container))
{}

// Defined here because the unique pointers need the complete adapter classes, which the header
// only declares.
DesktopCentralAdapters::~DesktopCentralAdapters() = default;

ui::CentralWindowLink DesktopCentralAdapters::link()
{
    std::shared_ptr<infrastructure::ProcessLauncher> launcher = infrastructure::make_process_launcher();
    // The launcher is captured by shared pointer, so it lives as long as a copy of this function
    // does, even after link() has returned.
    ui::DetachedStart start_detached = [launcher](const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& environment) {
        return launcher->start_breakaway({argv, environment, {}});
    };
    // The folder the installers are downloaded to, which the applier's launch checks them against.
    std::filesystem::path updates_dir = m_container.update_download_service != nullptr
                                            ? m_container.update_download_service->updates_dir()
                                            : config::settings().data_dir / "updates";
    // The link refers to adapters owned by this object, so it must not be used once this object is
    // destroyed.
    return {
        *m_work, *m_messages, *m_offers, std::move(updates_dir), std::move(start_detached), m_container.database_file};
}

} // namespace velmora::bootstrap
