/*
 * Runs the kiosk station as a process of its own. A refused command line ends it before anything
 * is built; otherwise a container, a station client over its services and the window are built in
 * that order, and the event loop runs until the window closes. SIGTERM reaches the window through
 * a pipe that the event loop watches, so it ends the loop by the same path as closing the window.
 * Teardown goes the other way: window, task runner, container, then logging, which is last so that
 * earlier failures can still be logged.
 */
#include "velmora/bootstrap/kiosk_worker_run.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "velmora/application/app_clock.h"
#include "velmora/application/services/kiosk/kiosk_setup_service.h"
#include "velmora/application/services/kiosk/local_kiosk_station_client.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/kiosk_worker_entry.h"
#include "velmora/central_link/hybrid_attendance_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/infrastructure/camera/async_qr_decoder.h"
#include "velmora/infrastructure/camera/frame_sources.h"
#include "velmora/infrastructure/camera/qr_decoding.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/foundation/guarded_application.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/test_frames.h"
#include "velmora/ui/session/startup_support.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::bootstrap {
namespace {

constexpr std::string_view kLogger = "velmora.kiosk";

/// The signal file's path: "~" expanded, absolute, links resolved.
std::filesystem::path resolve_notify_path(const std::string& text)
{
    std::string expanded = text;
    if (const char* home = std::getenv("HOME"); home != nullptr && (text == "~" || text.starts_with("~/"))) {
        expanded = std::string(home) + text.substr(1);
    }
    return std::filesystem::weakly_canonical(std::filesystem::absolute(expanded));
}

// Global because a signal handler receives no context pointer; the read end is 0 and the write end
// 1. It can serve one TerminateBridge at a time.
int g_term_pipe[2] = {-1, -1};

extern "C" void on_terminate_signal(int)
{
    // Only write() is called here, as it is async-signal-safe and Qt calls are not. The byte's
    // value is never looked at. The result can be ignored: if the pipe is full, the event loop
    // already has something to read.
    const char byte = 1;
    (void)!::write(g_term_pipe[1], &byte, 1);
}

/// Turns SIGTERM (the kiosk tab's terminate) into a close request to the window, on the UI thread.
class TerminateBridge
{
public:
    explicit TerminateBridge(QWidget& window)
    {
        // Non-blocking at both ends: the handler must not stall on a full pipe, and the reading
        // loop below stops when the pipe is empty instead of waiting. Close-on-exec keeps both
        // ends out of programs this process starts.
        if (::pipe2(g_term_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        m_notifier = std::make_unique<QSocketNotifier>(g_term_pipe[0], QSocketNotifier::Read);
        // The window is also the connection's context object, so Qt drops the connection if the
        // window is destroyed first.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char buffer[16];
            // Empties the pipe, since the notifier fires again while bytes remain; several signals
            // that arrive together thus become one close request.
            while (::read(g_term_pipe[0], buffer, sizeof buffer) > 0) {
            }
            window.close();
        });
        // Installed last, when the pipe and its notifier exist, so a signal never finds an
        // unopened pipe. SA_RESTART lets restartable system calls go on after the handler returns.
        struct sigaction action = {};
        action.sa_handler = on_terminate_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &m_previous);
    }
    // Undoes the constructor in an order that matters: the former handler comes back before the
    // pipe closes, so no signal writes to a closed descriptor, and the notifier goes before the
    // descriptor it watches.
    ~TerminateBridge()
    {
        ::sigaction(SIGTERM, &m_previous, nullptr);
        m_notifier.reset();
        ::close(g_term_pipe[0]);
        ::close(g_term_pipe[1]);
        g_term_pipe[0] = g_term_pipe[1] = -1;
    }
    TerminateBridge(const TerminateBridge&) = delete;
    TerminateBridge& operator=(const TerminateBridge&) = delete;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous = {};
};

ui::KioskStationDevices station_devices(const KioskWorkerRunOptions& options, bool ask_for_camera)
{
    ui::KioskStationDevices devices;
    // Frame sources handed in by the caller win over the test folder, and that folder over the
    // real camera. The camera index is ignored for the test folder.
    if (options.frame_sources) {
        devices.open_camera = options.frame_sources;
    } else if (const auto folder = ui::test_frames_folder()) {
        devices.open_camera = [folder = *folder](int) {
            return infrastructure::open_image_folder_source(folder);
        };
    } else {
        devices.open_camera = support::FrameSourceFactory(infrastructure::open_camera_capture);
    }
    devices.make_decoder = [] {
        return std::make_unique<infrastructure::AsyncQrDecoder>([](std::exception_ptr error) {
            diagnostics::log_exception(
                diagnostics::LogLevel::ERROR, kLogger, "No fue posible decodificar un cuadro QR", error);
        });
    };
    devices.encode_qr = infrastructure::encode_qr_matrix;
    if (ask_for_camera) {
        // The function is copied into the lambda, so the check does not depend on the options
        // living on. It lists the cameras anew at each call.
        devices.camera_listed = [list = options.list_cameras ? options.list_cameras : &ui::system_cameras] {
            return !list().empty();
        };
    }
    return devices;
}

} // namespace

bool offline_answers_allowed(const domain::MobileMarkingMethods& methods)
{
    // One platform is enough: offline QR on Android alone already gives true.
    return methods.android.contains(domain::MobileMethod::QR_OFFLINE) ||
           methods.pwa.contains(domain::MobileMethod::QR_OFFLINE);
}

ui::KioskWindowOptions kiosk_station_window_options(const KioskWorkerArguments& arguments,
                                                    const KioskWorkerRunOptions& options,
                                                    bool offline_answers)
{
    ui::KioskWindowOptions window_options;
    window_options.company_name = QString::fromStdString(arguments.company_name);
    // The arguments carry no separate branch name, so the id fills this field.
    window_options.branch_name = QString::fromStdString(arguments.branch_id);
    window_options.camera_index = arguments.camera_index;
    window_options.camera_enabled = !arguments.display_only;
    // A station started with its camera on gets no camera check, whatever the offline answer is.
    window_options.devices = station_devices(options, arguments.display_only && offline_answers);
    window_options.timings = options.timings;
    return window_options;
}

std::unique_ptr<ui::KioskWindow> build_kiosk_station_window(application::SettingsService& settings,
                                                            const std::filesystem::path& base_dir,
                                                            std::shared_ptr<application::KioskStationClient> client,
                                                            ui::ManagedTaskRunner& runner,
                                                            ui::KioskWindowOptions options)
{
    const ui::StartupDialogLook look = ui::read_startup_dialog_look(settings);
    const QString profile = ui::normalize_theme_profile(look.profile);
    const int zoom = ui::normalize_initial_zoom(look.zoom_percent);
    // The window's texts and minimum sizes are measured while it is built, so the font is scaled first.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ui::apply_initial_ui_zoom(*application, zoom);
    }
    ui::set_interface_zoom(zoom);
    auto window = std::make_unique<ui::KioskWindow>(std::move(client), runner, std::move(options));
    window->setProperty("themeProfile", profile);
    window->setProperty("premiumLayout", ui::is_sidebar_theme_profile(profile) ? "true" : "false");
    ui::load_stylesheet(*window, base_dir, profile, zoom, look.blend_distance);
    ui::refresh_configured_icon_buttons(window.get());
    ui::apply_interface_zoom(window.get());
    // Polishing applies the stylesheet to the widgets, so it comes before the button texts are
    // fitted to their final fonts.
    window->ensurePolished();
    ui::refresh_button_text_fit(window.get());
    return window;
}

int run_kiosk_worker_process(const std::vector<std::string>& arguments,
                             std::ostream& out,
                             std::ostream& err,
                             KioskWorkerRunOptions options)
{
    const std::optional<KioskWorkerArguments> read = read_kiosk_worker_arguments(arguments, err);
    if (!read) {
        return kUsageErrorExitCode;
    }
    const KioskWorkerArguments& parsed = *read;
    // Before anything configures logging or starts a thread: the worker writes its own log files.
    ::setenv("ATTENDANCE_PROCESS_ROLE", "qr_kiosk", 1);

    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals.
    static int qt_argc = 1;
    static char qt_name[] = "velmora";
    static char* qt_argv[] = {qt_name, nullptr};
    std::unique_ptr<QApplication> owned_application;
    // An application the caller already made is used as it is and not destroyed here. One made
    // here is declared before the container and therefore outlives it.
    if (QApplication::instance() == nullptr) {
        owned_application = std::make_unique<ui::GuardedApplication>(qt_argc, qt_argv);
    }

    std::unique_ptr<AppContainer> container;
    bool clean = false;
    // Starts as a failure, so an exception before the event loop returns leaves 1.
    int code = 1;
    try {
        auto clock = std::make_shared<application::AppClock>(false);
        application::set_active_clock(clock);
        container = create_container(std::nullopt, clock);

        application::LocalKioskStation station{
            parsed.station_id, parsed.branch_id, resolve_notify_path(parsed.notify_path)};
        if (!options.challenge_lifetime_seconds) {
            options.challenge_lifetime_seconds = ui::test_challenge_lifetime_seconds();
        }
        if (options.challenge_lifetime_seconds) {
            // The service's limit and the station's own lifetime get the same number: with 120,
            // both are set to 120 seconds. Without an option or a test value, neither is touched.
            container->hybrid_attendance_service->raise_station_challenge_limit(*options.challenge_lifetime_seconds);
            station.challenge_lifetime_seconds = *options.challenge_lifetime_seconds;
        }
        auto* employees = container->employee_service;
        auto client = std::make_shared<application::LocalKioskStationClient>(
            *container->hybrid_attendance_service,
            [employees](std::int64_t employee_id) { return employees->get_employee(employee_id); },
            std::move(station));

        ui::ManagedTaskRunner runner(nullptr, container->session_state.get());
        {
            // Read once, as the look is, before the window shows.
            const bool offline_answers = offline_answers_allowed(container->kiosk_setup->read_mobile_policy().methods);
            const std::unique_ptr<ui::KioskWindow> built =
                build_kiosk_station_window(*container->settings_service,
                                           config::settings().base_dir,
                                           client,
                                           runner,
                                           kiosk_station_window_options(parsed, options, offline_answers));
            ui::KioskWindow& window = *built;
            TerminateBridge terminate(window);
            window.show();
            window.raise();
            window.activateWindow();
            // Flushed at once because the reader waits for this line while the event loop below
            // keeps the process running.
            out << kKioskReadyLine << '\n' << std::flush;
            code = QApplication::exec();
            clean = true;
        }
        (void)runner.shutdown();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::CRITICAL, kLogger, "El lector QR terminó por un error", std::current_exception());
        err << "No fue posible iniciar la estación de marcación QR.\n";
        // Reached also when the runner's shutdown throws after a normal loop: a code of 0 becomes
        // 1, while a code such as 3 is kept.
        code = code == 0 ? 1 : code;
        clean = false;
    }
    // Null when creating the container itself failed. An exception from dispose is logged and does
    // not change the exit code.
    if (container) {
        try {
            container->dispose();
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                       kLogger,
                                       "No fue posible cerrar el contenedor del lector QR",
                                       std::current_exception());
        }
    }
    diagnostics::shutdown_logging(clean);
    return clean ? code : (code == 0 ? 1 : code);
}

} // namespace velmora::bootstrap
