/*
 * Runs a repeating background exchange with the central service and brings its results to the
 * window. A timer starts one job on a worker; its success or failure comes back through the task
 * scope to a single completion step, which sets the connection status, refreshes built pages, asks
 * for the update notice and messages, and arms the next run. Messages follow a chain of their own:
 * a list job, a box, an acknowledgement job where needed, then the next box. Two flags, touched on
 * the UI thread only, allow one run and one showing at a time. Closing is checked again at each
 * stage, since it can begin between them.
 */
#include "velmora/ui/shell/periodic_central_work.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "velmora/application/services.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/central_messages.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/periodic_central_work_boxes.h"
#include "velmora/ui/shell/permission_gates.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/update_offer_notice.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/updates/update_offer_panel.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";
// Shared by the first showing in `start` and the showings after a changed revision.
constexpr const char* kMessagesKey = "pending-control-messages";
constexpr const char* kMessagesListJob = "central-messages-list";
// The acknowledgement has its own key because the first one starts from within the list job's
// success handler, before that job is known to have let go of its key.
constexpr const char* kMessageAckJob = "central-message-ack";

} // namespace

PeriodicCentralWork::PeriodicCentralWork(MainWindow& window, PeriodicCentralWorkSources sources)
    : QObject(&window)
    , m_window(window)
    , m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("periodicCentralWork"));
    // The boxes are settled before the notice is made, as the notice receives a reference to them.
    // Boxes passed in stay the caller's; only the fallback is owned here.
    m_boxes = m_sources.boxes;
    if (m_boxes == nullptr) {
        m_own_boxes = std::make_unique<QtCentralWorkBoxes>();
        m_boxes = m_own_boxes.get();
    }
    m_notice = std::make_unique<UpdateOfferNotice>(
        m_sources.offers, m_window.container().settings, *m_boxes, &m_window.task_scope());
    m_jobs = std::make_unique<ServiceJobs>(&m_window.task_scope(), this);

    // Wraps a member function for use as a timer slot: an exception is logged with the step's
    // label and does not reach Qt's event loop. The label is kept as a bare pointer, so it must be
    // a string literal.
    const auto guarded = [this](const char* label, void (PeriodicCentralWork::*step)()) {
        return [this, label, step] {
            try {
                (this->*step)();
            } catch (...) {
                diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                           kLogger,
                                           std::string("periodic_central_work.failed step=") + label,
                                           std::current_exception());
            }
        };
    };
    // The repeating timer is the loop's fallback. A refused start never reaches the completion
    // step, which is what arms the single-shot timer, so without this one the loop would end
    // there. Its 35 s period is longer than the 25 s a run may take.
    m_control_timer = new QTimer(this);
    m_control_timer->setObjectName(QStringLiteral("controlSyncTimer"));
    m_control_timer->setInterval(kControlSyncIntervalMs);
    connect(m_control_timer,
            &QTimer::timeout,
            this,
            guarded("control_sync", &PeriodicCentralWork::start_periodic_control_sync));
    // Calls the same step as the repeating timer. When both fire close together, the in-progress
    // flag turns the second call into nothing.
    m_next_run = new QTimer(this);
    m_next_run->setObjectName(QStringLiteral("controlSyncNextRun"));
    m_next_run->setSingleShot(true);
    connect(
        m_next_run, &QTimer::timeout, this, guarded("control_sync", &PeriodicCentralWork::start_periodic_control_sync));

    ManagedTaskScope& scope = m_window.task_scope();
    scope.connect(
        &ManagedTaskRunner::task_succeeded,
        this,
        [this](const QString& key, const QString& id, const std::any& result) { on_task_succeeded(key, id, result); });
    scope.connect(&ManagedTaskRunner::task_failed,
                  this,
                  [this](const QString& key, const QString& id, const application::ErrorInfo& error) {
                      on_task_failed(key, id, error);
                  });
}

// Defined here because the header only forward-declares the types its unique pointers own, and
// destroying them needs their full definitions.
PeriodicCentralWork::~PeriodicCentralWork() = default;

void PeriodicCentralWork::start()
{
    // A shutdown is final: starting again afterwards does nothing.
    if (stopped()) {
        return;
    }
    m_control_timer->start();
    // The first run comes after 2 s; the repeating timer's first tick would come only after 35 s.
    m_next_run->start(kFirstControlSyncDelayMs);
    ManagedViewLifecycle& lifecycle = m_window.view_lifecycle();
    lifecycle.schedule(
        QString::fromLatin1(kMessagesKey), [this] { show_pending_control_messages(); }, kMessagesAfterOpenMs);
}

void PeriodicCentralWork::shutdown()
{
    if (m_shut_down) {
        return;
    }
    // Set first, so `stopped` already answers true for whatever the cancellations below set off.
    m_shut_down = true;
    m_control_timer->stop();
    m_next_run->stop();
    // The run is cancelled before its requests are cut short: what fails from then on is the cancellation's doing.
    (void)m_window.task_scope().cancel(QString::fromLatin1(kControlSyncJob));
    m_sources.central.cancel_in_flight();
}

bool PeriodicCentralWork::stopped() const
{
    return m_shut_down || m_window.is_closing();
}

void PeriodicCentralWork::start_periodic_control_sync()
{
    // A tick that finds the window closing ends the whole loop, timers included, instead of
    // skipping one run.
    if (stopped()) {
        shutdown();
        return;
    }
    if (m_in_progress) {
        return;
    }
    m_in_progress = true;
    // The worker gets the source's address and a copy of the revision, not this object:
    // `m_last_revision` belongs to the UI thread and may change only there.
    CentralWorkSource* central = &m_sources.central;
    const std::optional<std::string> after_revision = m_last_revision;
    const std::optional<QString> started = m_window.task_scope().start(
        QString::fromLatin1(kControlSyncJob),
        QStringLiteral("synchronization"),
        [central, after_revision](TaskContext& context) -> std::any {
            // The three steps share one outcome. If a later step throws, the whole run counts as
            // failed and the refresh's result is lost with it, its revision included, so the next
            // run asks again from the old revision.
            application::ControlSyncOutcome outcome;
            try {
                // May be held for up to 10 s waiting for something newer than the revision, which
                // is empty until a run has brought one. That leaves about 15 s of the job's 25 s
                // limit for the rest.
                outcome.refresh = central->refresh_saved_channel(after_revision, kLongPollSeconds);
                // Checked between the steps so that a run cancelled during the long poll does not
                // begin work on the relay.
                context.raise_if_cancelled();
                outcome.private_relay = central->process_private_relay_once(kRelayLimit);
                context.raise_if_cancelled();
                outcome.mobile_enrollments = central->process_mobile_enrollment_claims();
            } catch (...) {
                // A closing window cancels the run and then closes the client under it: the request that fails
                // on the closed client is part of the cancellation, not an error of the run.
                context.raise_if_cancelled();
                throw;
            }
            return outcome;
        },
        kControlSyncTimeoutMs);
    // Refused (closing, or a timed-out run still holds the key): the next timer tick tries again.
    if (!started) {
        m_in_progress = false;
    }
}

void PeriodicCentralWork::on_task_succeeded(const QString& key, const QString& correlation_id, const std::any& result)
{
    static_cast<void>(correlation_id);
    // The message jobs and the update notice use the same scope, so results under other keys are
    // passed over.
    if (key == QLatin1String(kControlSyncJob)) {
        // The pointer form of the cast gives null for an unexpected type instead of throwing. An
        // empty outcome is then completed, so the in-progress flag is still cleared and the next
        // run armed.
        const auto* outcome = std::any_cast<application::ControlSyncOutcome>(&result);
        on_periodic_control_sync_completed(outcome != nullptr ? *outcome : application::ControlSyncOutcome());
    }
}

void PeriodicCentralWork::on_task_failed(const QString& key,
                                         const QString& correlation_id,
                                         const application::ErrorInfo& error)
{
    static_cast<void>(correlation_id);
    if (key == QLatin1String(kControlSyncJob)) {
        // A failure takes the same completion path as a success, which clears the flag and arms
        // the next run.
        application::ControlSyncOutcome outcome;
        // The limit counts UTF-16 units and is applied before the conversion, so the cut does not
        // fall inside a UTF-8 sequence. The result can be longer in bytes: 300 letters "é" become
        // 600 bytes.
        outcome.refresh.reason = failure_message(error).left(kReasonLimit).toStdString();
        on_periodic_control_sync_completed(outcome);
    }
}

void PeriodicCentralWork::call_refresh_step(const char* label, const std::function<void()>& step)
{
    // Each page step is caught on its own, so one that fails stops neither the steps after it nor
    // the arming of the next run.
    try {
        step();
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   std::string("control_sync.refresh_step_failed step=") + label,
                                   std::current_exception());
    }
}

void PeriodicCentralWork::on_periodic_control_sync_completed(const application::ControlSyncOutcome& outcome)
{
    // Cleared before the closing check, so the flag does not stay set after a run that ends while
    // the window closes.
    m_in_progress = false;
    if (stopped()) {
        return;
    }
    const bool refreshed = outcome.refresh.refreshed;
    set_server_connection_status(refreshed);
    application::ApplicationSessionState& session = m_window.container().session_state;
    session.set_connectivity(refreshed ? application::ConnectivityState::ONLINE
                                       : application::ConnectivityState::OFFLINE);
    session.set_synchronization(refreshed ? "SYNCHRONIZED" : "RETRY_PENDING");

    if (refreshed) {
        // A page not built yet reads all of this at its first show: building it here would only stall the window.
        auto* kiosk = page_role<StationSetupPage>(m_window.pages().built_page(WorkspacePage::Kiosk));
        // Null when the page is not built or lacks this role. The company code is refreshed after
        // each successful run, even when the revision is unchanged.
        if (kiosk != nullptr) {
            call_refresh_step("refresh_mobile_company_code", [kiosk] { kiosk->refresh_mobile_company_code(); });
        }
        const QString revision =
            outcome.refresh.revision ? QString::fromStdString(*outcome.refresh.revision).trimmed() : QString();
        // Copied before the member is overwritten, as the comparison below needs the old value.
        const std::optional<std::string> previous = m_last_revision;
        // A missing or blank revision keeps the last known one, which the next run then sends
        // again.
        if (!revision.isEmpty()) {
            m_last_revision = revision.toStdString();
        }
        // Unchanged only when both revisions are known and equal. "41" then "41" skips the
        // refreshes below; "41" then "42", "41" then blank, and the first run with no previous
        // revision all do them.
        const bool unchanged =
            previous && !previous->empty() && !revision.isEmpty() && *previous == revision.toStdString();
        if (!unchanged) {
            WorkspaceTab* update = m_window.pages().built_page(WorkspacePage::Update);
            if (update != nullptr && update->offers(WorkspaceOperation::RefreshData)) {
                call_refresh_step("update_refresh_data", [update] { update->refresh_data(); });
            }
            show_available_update_notice();
            // Asked again after the page and notice steps: once closing has begun, the kiosk page
            // is left alone and no next run is armed.
            if (stopped()) {
                return;
            }
            if (kiosk != nullptr) {
                call_refresh_step("refresh_geofence_form", [kiosk] { kiosk->refresh_geofence_form(); });
            }
            if (kiosk != nullptr) {
                call_refresh_step("refresh_geofence_catalog", [kiosk] { kiosk->refresh_geofence_catalog(); });
            }
            m_window.view_lifecycle().schedule(QString::fromLatin1(kMessagesKey),
                                               [this] { show_pending_control_messages(); });
        }
    }

    // Stands outside the refreshed branch because the relay runs even when the refresh answers
    // false. With 3 items accepted and no refresh, the data pages are still reloaded or marked.
    if (outcome.private_relay.accepted > 0) {
        m_window.pages().refresh_all();
    }
    // After a success the next run starts in 100 ms, since the long poll itself does the waiting;
    // after a failure it pauses for 5 s. Starting a timer that already runs restarts it, so one
    // next run at most is pending.
    m_next_run->start(refreshed ? kNextRunAfterRefreshMs : kNextRunAfterFailureMs);
}

void PeriodicCentralWork::set_server_connection_status(bool connected)
{
    // The stored state is empty at first and an empty optional equals neither value, so the first
    // call is applied even for false. Later calls with the same value leave the widgets alone.
    if (m_connected == connected) {
        return;
    }
    m_connected = connected;
    if (QToolButton* gear = m_window.top_bar()->gear_button()) {
        gear->setProperty("serverConnected", connected);
        gear->setToolTip(connected ? QStringLiteral("Ajustes de apariencia · servidor conectado")
                                   : QStringLiteral("Ajustes de apariencia · servidor sin conexión"));
        // Qt does not reevaluate style sheet rules on a dynamic property when it changes;
        // unpolishing and polishing makes the new `serverConnected` value take effect.
        gear->style()->unpolish(gear);
        gear->style()->polish(gear);
        IconProvider::shared().apply_button_configuration(gear);
    }
    if (QLabel* dot = m_window.sidebar()->user_status()) {
        dot->setStyleSheet(QStringLiteral("border: 2px solid #061634; border-radius: 5px; background: %1;")
                               .arg(connected ? QStringLiteral("#18d89b") : QStringLiteral("#7e8ca1")));
        dot->setToolTip(connected ? QStringLiteral("Central conectada") : QStringLiteral("Central sin conexión"));
    }
}

void PeriodicCentralWork::show_pending_control_messages()
{
    // A box opened from a timer must not open a second one while it waits.
    if (stopped() || m_showing_messages) {
        return;
    }
    // Stays set through the listing, the boxes and the acknowledgements. Any path that ends the
    // chain must clear it, or no later showing could start.
    m_showing_messages = true;
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        diagnostics::log_warning(
            kLogger, "control_sync.messages_failed code=" + error.code + " detail=" + error.technical_detail);
        m_showing_messages = false;
    };
    // The listing and the choice of messages run in the job, which holds only the message source;
    // the boxes open from the success handler.
    const bool started = m_jobs->run(
        QString::fromLatin1(kMessagesListJob),
        [&messages = m_sources.messages] { return central_messages_to_show(messages.list_messages()); },
        [this](const std::vector<CentralMessageRow>& messages) { show_message_from(messages, 0); },
        std::move(handlers));
    if (!started) {
        m_showing_messages = false;
    }
}

void PeriodicCentralWork::show_message_from(std::vector<CentralMessageRow> messages, std::size_t index)
{
    // The normal end of the chain: an empty list ends at index 0, a list of three at index 3.
    // Closing ends it early.
    if (index >= messages.size() || stopped()) {
        m_showing_messages = false;
        return;
    }
    const CentralMessageRow message = messages[index];
    try {
        m_boxes->show_central_message(&m_window, central_message_box_content(message));
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::WARNING, kLogger, "control_sync.messages_failed", std::current_exception());
        // A box that fails ends this showing, and the messages after it are not shown until a
        // later one.
        m_showing_messages = false;
        return;
    }
    if (!message.requires_ack) {
        // Without an acknowledgement there is no job to wait for, so the next box follows
        // directly.
        show_message_from(std::move(messages), index + 1);
        return;
    }
    ServiceJobHandlers handlers;
    // A refused acknowledgement ends this showing; the message comes back at the next one.
    handlers.failed = [this](const application::ErrorInfo& error) {
        diagnostics::log_warning(
            kLogger, "control_sync.messages_failed code=" + error.code + " detail=" + error.technical_detail);
        m_showing_messages = false;
    };
    // The next box once the job has let go of its key, so its acknowledgement can start.
    auto acknowledged = std::make_shared<bool>(false);
    // The success handler and this one are separate closures, so they share the flag through a
    // pointer. After a failure it is still false and the chain ends here. The list is copied
    // because the handler runs after this call has returned.
    handlers.finished = [this, acknowledged, messages, index] {
        if (*acknowledged) {
            show_message_from(messages, index + 1);
        }
    };
    // The message id and the user's id are read now and held by value, so the worker does not
    // touch the window or the list.
    const bool started = m_jobs->run(
        QString::fromLatin1(kMessageAckJob),
        [&source = m_sources.messages, id = message.message_id, actor = signed_in_user_id(m_window.signed_in_user())] {
            source.acknowledge_message(id, actor);
        },
        [acknowledged] { *acknowledged = true; },
        std::move(handlers));
    if (!started) {
        // The window is closing: the message comes back in the next session.
        m_showing_messages = false;
    }
}

void PeriodicCentralWork::show_available_update_notice()
{
    if (stopped()) {
        return;
    }
    (void)m_notice->show(&m_window, signed_in_user_id(m_window.signed_in_user()), [this] {
        // The callback runs when the user answers the notice, which can be much later, so closing
        // is checked anew.
        if (stopped()) {
            return;
        }
        // Built only now, when the user asks for the download, if it was not opened before.
        if (auto* panel = qobject_cast<UpdateOfferPanel*>(m_window.page(WorkspacePage::Update))) {
            // Reached only when the page exists and is an offer panel; otherwise the request does
            // nothing.
            panel->refresh_and_open_download();
        }
    });
}

} // namespace velmora::ui
