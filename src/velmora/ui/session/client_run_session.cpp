/*
 * Runs the client from the moment a user is signed in until the instance guard is released. The
 * run opens the main window, starts the diagnostics bridge and the watchdog, enters the event loop
 * and then shuts everything down, holding back any exception until that is done. Diagnostics can
 * stop on two paths: the aboutToQuit handler on a normal end, or the shutdown itself when that
 * signal never came; a shared flag keeps the two from both doing it. In between, a timer on the UI
 * thread feeds the watchdog and the bridge with the current section and a runtime snapshot.
 */
#include "velmora/ui/session/client_run_session.h"

#include <exception>
#include <string>

#include <QApplication>
#include <QTimer>

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/diagnostics/responsiveness_watchdog.h"
#include "velmora/diagnostics/technical_diagnostics.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/foundation/ui_activity_probe.h"
#include "velmora/ui/session/client_run.h"
#include "velmora/ui/session/client_run_backend.h"
#include "velmora/ui/session/client_run_main_window.h"
#include "velmora/ui/session/startup_support.h"
#include "velmora/ui/shell/zoom.h"

namespace velmora::ui {
namespace {

constexpr const char* kLogger = "velmora.app";

const char* result_text(bool ended)
{
    return ended ? "True" : "False";
}

/// The signed-in run: what it started, and the shutdown that undoes it in a fixed order.
class SignedInSession
{
public:
    explicit SignedInSession(SignedInStart start)
        : m_start(std::move(start))
        , m_username(m_start.user.username)
    {}

    int run();

private:
    void open_window();
    void start_diagnostics();
    void heartbeat();
    void on_about_to_quit();
    void shut_down();

    SignedInStart m_start;
    // Initialised from m_start, so it must stay declared after it: members initialise in
    // declaration order.
    std::string m_username;
    // Its callbacks hold raw pointers to the window and its task runner, so they must not be
    // called once shut_down has reset the window.
    ClientMainWindow m_main;
    // Declared before the watchdog, whose callback holds a raw pointer to it, so the watchdog is
    // destroyed first.
    std::unique_ptr<diagnostics::RemoteDiagnosticsBridge> m_bridge;
    std::unique_ptr<diagnostics::UiResponsivenessWatchdog> m_watchdog;
    // Owned by the main window; null until start_diagnostics creates it.
    QTimer* m_heartbeat = nullptr;
    bool m_quit_handled = false;
    // Handed to shutdown_logging; stays false when the run ends without aboutToQuit, for example
    // after an exception.
    bool m_clean_shutdown = false;
};

int SignedInSession::run()
{
    int code = 0;
    std::exception_ptr failure;
    try {
        open_window();
        start_diagnostics();
        diagnostics::log_info(kLogger, "Application started by user=" + m_username);
        // The timer is the connection's context object, so the connection ends with the window
        // that owns the timer. It must therefore exist already, which is why start_diagnostics
        // runs first.
        QObject::connect(m_start.application.instance(), &QCoreApplication::aboutToQuit, m_heartbeat, [this] {
            on_about_to_quit();
        });
        code = m_start.hooks.run_event_loop ? m_start.hooks.run_event_loop() : QApplication::exec();
    } catch (...) {
        // Kept rather than passed on, so a failure while opening the window or starting
        // diagnostics also goes through shut_down before the caller sees it.
        failure = std::current_exception();
    }
    shut_down();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return code;
}

void SignedInSession::open_window()
{
    const application::Services services = m_start.backend.services();
    // The window zooms from the unscaled font later on.
    set_zoom_base_font(QApplication::font());
    apply_initial_ui_zoom(m_start.application, QString::fromStdString(m_start.opening.zoom_percent));
    services.session_state.authenticate(m_start.user.session_user());
    // Must come before open_main_window, which reads the company name back from the session
    // state's snapshot.
    services.session_state.set_company(m_start.opening.company_name, m_start.opening.company_code);
    m_main = open_main_window(services, m_start.backend, m_start.user);
    if (!m_start.icon.isNull()) {
        m_main.window->setWindowIcon(m_start.icon);
    }
    m_main.window->show();
}

void SignedInSession::start_diagnostics()
{
    // The central link's sender is safe to call from the bridge's thread.
    application::CentralRecoveryService& central = m_start.backend.account_recovery();
    // The sender keeps a reference to the recovery service, so the bridge has to be stopped before
    // the container is disposed of.
    m_bridge = std::make_unique<diagnostics::RemoteDiagnosticsBridge>(
        m_start.backend.logs_dir(),
        [&central](const std::string& severity, const std::string& code, const std::string& message) {
            return central.share_technical_diagnostic(severity, code, message);
        });
    m_bridge->start();
    // Both shutdown paths take this handler off again before they stop the bridge.
    diagnostics::add_root_handler(m_bridge->handler());
    m_bridge->report(
        "INFO", "DIAGNOSTICS_MONITOR_STARTED", "Monitor de errores, cierres no limpios y bloqueos de interfaz activo.");

    // The watchdog reports through this raw pointer, so it has to be stopped before the bridge.
    diagnostics::RemoteDiagnosticsBridge* bridge = m_bridge.get();
    m_watchdog = std::make_unique<diagnostics::UiResponsivenessWatchdog>(
        [bridge](const std::string& severity, const std::string& code, const std::string& message) {
            bridge->report(severity, code, message);
        },
        &diagnostics::dump_all_thread_traces,
        kWatchdogTimeoutSeconds);
    m_watchdog->start();

    m_heartbeat = new QTimer(m_main.window.get());
    m_heartbeat->setInterval(kHeartbeatIntervalMs);
    QObject::connect(m_heartbeat, &QTimer::timeout, m_heartbeat, [this] { heartbeat(); });
    // The timer first fires after a whole interval; this call gives the watchdog and the bridge a
    // section and a snapshot at once.
    heartbeat();
    m_heartbeat->start();
}

// Runs on the UI thread, so a blocked event loop also holds back the beats. One arrives every 1000
// ms against a limit of 6.0 s, so a single late beat stays well within it.
void SignedInSession::heartbeat()
{
    // A timer callback: nothing may escape into Qt.
    try {
        const std::string section = heartbeat_section(m_main.current_page ? m_main.current_page() : nullptr);
        // Comes before the snapshot is built, so a failure there does not cost the beat.
        m_watchdog->heartbeat(section);
        std::string snapshot = m_start.probe.build_snapshot();
        if (m_main.active_jobs) {
            const std::string jobs = describe_active_jobs(m_main.active_jobs());
            if (!jobs.empty()) {
                snapshot += "\n" + jobs;
            }
        }
        m_bridge->update_runtime_context(section, snapshot);
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR, kLogger, "heartbeat failed", std::current_exception());
    }
}

// The normal end. The order matters: the timer stops first so that no beat reaches a stopped
// watchdog, then the watchdog, then the bridge it reports through.
void SignedInSession::on_about_to_quit()
{
    if (m_quit_handled) {
        return;
    }
    // Set before the stops below, so neither a second signal nor shut_down repeats them.
    m_quit_handled = true;
    m_clean_shutdown = true;
    m_heartbeat->stop();
    const bool watchdog_ended = m_watchdog->stop();
    // Logged while the bridge's handler is still attached, so the bridge gets this record too.
    diagnostics::log_with_details(diagnostics::LogLevel::INFO,
                                  kLogger,
                                  "Application quitting by user=" + m_username,
                                  m_start.probe.build_snapshot());
    diagnostics::remove_root_handler(m_bridge->handler());
    const bool bridge_ended = m_bridge->stop(true);
    if (!watchdog_ended || !bridge_ended) {
        diagnostics::log_critical(
            kLogger,
            std::string("Technical diagnostics shutdown incomplete: watchdog=") + result_text(watchdog_ended) +
                " bridge=" + result_text(bridge_ended),
            {"TECHNICAL_THREADS_STILL_ACTIVE", "Uno o mas hilos tecnicos no terminaron dentro de su plazo."});
    }
}

// Runs after the event loop or after a failure at any step before it, so each part may be missing.
// If open_window threw, there is no bridge, no watchdog and perhaps no window, and resetting a
// null window does nothing.
void SignedInSession::shut_down()
{
    if (!m_quit_handled && (m_watchdog || m_bridge)) {
        try {
            // A part that was never started counts as ended, so a start that failed between the
            // bridge and the watchdog is not reported as incomplete.
            const bool watchdog_ended = m_watchdog ? m_watchdog->stop() : true;
            bool bridge_ended = true;
            if (m_bridge) {
                diagnostics::remove_root_handler(m_bridge->handler());
                bridge_ended = m_bridge->stop(false);
            }
            if (!watchdog_ended || !bridge_ended) {
                diagnostics::log_critical(
                    kLogger,
                    std::string("Technical diagnostics emergency shutdown incomplete: watchdog=") +
                        result_text(watchdog_ended) + " bridge=" + result_text(bridge_ended));
            }
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                       kLogger,
                                       "technical diagnostics shutdown failed",
                                       std::current_exception());
        }
    }
    diagnostics::set_runtime_context_provider({});
    // The window goes before the services it was built on.
    m_heartbeat = nullptr;
    m_main.window.reset();
    try {
        m_start.backend.dispose_container();
    } catch (...) {
        // Logged and swallowed, so that logging is still shut down and the guard still released.
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "application container disposal failed", std::current_exception());
    }
    diagnostics::shutdown_logging(m_clean_shutdown);
    // Last, so another client cannot take the guard while this one is still closing its container.
    m_start.backend.release_instance_guard();
}

} // namespace

std::string describe_active_jobs(const std::vector<TaskSnapshot>& jobs)
{
    if (jobs.empty()) {
        return {};
    }
    std::string text = "Active jobs:";
    for (const TaskSnapshot& job : jobs) {
        // A job without a thread shows "thread_id=None"; the line break comes before each entry,
        // so the text ends without one.
        text += "\n- " + job.job_id.toStdString() + " owner=" + job.owner.toStdString() +
                " category=" + job.category.toStdString() + " state=" + job.state.toStdString() +
                " thread_id=" + (job.thread_id ? std::to_string(*job.thread_id) : std::string("None")) +
                " correlation_id=" + job.correlation_id.toStdString();
    }
    return text;
}

std::string heartbeat_section(const QWidget* current_page)
{
    if (current_page == nullptr) {
        return "sin_seccion";
    }
    const std::string name = current_page->metaObject()->className();
    const auto separator = name.rfind("::");
    // For "velmora::ui::SomePage" the last separator is at 11, so the name is cut from 13 and
    // gives "SomePage"; a name without a namespace is returned whole.
    return separator == std::string::npos ? name : name.substr(separator + 2);
}

SessionOpening read_session_opening(application::SettingsService& settings)
{
    // The values fill SessionOpening by position: zoom, name, code. All three are strings, so a
    // swapped order would still compile. The zoom falls back to the catalogue's seed text.
    return {
        settings.get_str(domain::kSettings.ui_zoom_percent.key, domain::seed_text(domain::kSettings.ui_zoom_percent)),
        settings.get_str(domain::kSettings.company_display_name),
        settings.get_str(domain::kSettings.mobile_company_code)};
}

int run_signed_in_session(SignedInStart start)
{
    return SignedInSession(std::move(start)).run();
}

} // namespace velmora::ui
