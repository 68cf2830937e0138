/*
 * Starts the desktop client and carries it from an empty process to a signed-in session. The start
 * takes the single-instance guard, builds the service container behind a splash, creates the first
 * administrator if none exists, and then resumes a remembered session or shows the sign-in dialog.
 * Once the container is up, service calls run as start jobs on one scope and runner, which are
 * torn down before the session begins. Leaving the setup or the sign-in ends with code 0 and a
 * container that cannot be built with 1; otherwise the signed-in session gives the exit code.
 * Unreadable settings and trouble with the remembered login are logged and do not stop the start.
 */
#include "velmora/ui/session/client_run.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QPointer>
#include <QSplashScreen>

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/accounts/login_refusal.h"
#include "velmora/application/services/central/central_recovery_service.h"
#include "velmora/application/services/markings/dev_seed_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/automation_hook.h"
#include "velmora/ui/foundation/guarded_application.h"
#include "velmora/ui/foundation/qt_message_routing.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/top_level_window_probe.h"
#include "velmora/ui/foundation/ui_activity_probe.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/session/client_run_backend.h"
#include "velmora/ui/session/client_run_session.h"
#include "velmora/ui/session/initial_setup_dialog.h"
#include "velmora/ui/session/login_dialog.h"
#include "velmora/ui/session/splash.h"
#include "velmora/ui/session/start_job.h"
#include "velmora/ui/theme/app_icon.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {
namespace {

constexpr const char* kLogger = "velmora.app";
const QString kSetupCaption = QStringLiteral("Configuración inicial");

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Rethrows the stored exception to find out its type, since an exception_ptr cannot be inspected
// directly. The pointer must not be null, which holds for its caller inside a catch block. An
// exception other than LoginRefused gives nullopt.
std::optional<application::LoginRefusalReason> refusal_reason(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const application::LoginRefused& refused) {
        return refused.reason();
    } catch (...) {
        return std::nullopt;
    }
}

/// One start of the client up to the signed-in user; every early end releases the guard itself.
class ClientStart
{
public:
    // Hooks that are not set fall back to the real Qt boxes and to exec_dialog. The application,
    // backend and hooks are kept by reference and must outlive this object.
    ClientStart(QApplication& application, ClientBackend& backend, const ClientRunHooks& hooks)
        : m_application(application)
        , m_backend(backend)
        , m_hooks(hooks)
        , m_prompts(hooks.prompts != nullptr ? *hooks.prompts : m_qt_prompts)
        , m_run_dialog(hooks.run_dialog ? hooks.run_dialog : DialogRunner(&exec_dialog))
    {}

    int run();

private:
    /// Builds the container behind the splash; false after showing why it could not be built.
    bool build_container();
    /// False when the user cancelled the setup.
    bool run_initial_setup();
    /// The stored look of the start-up dialogs; the default one when it cannot be read.
    void read_look();
    std::optional<application::SignedInUser> resume_remembered_session();
    /// None when the user left the sign-in.
    std::optional<application::SignedInUser> sign_in(std::optional<application::SignedInUser> user);
    /// False when the sign-in does not stand (the user declined or the preparation failed).
    bool prepare_start_mode(LoginDialog& dialog, const application::SignedInUser& user);
    void remember_login(LoginDialog& dialog, const application::SignedInUser& user);

    QApplication& m_application;
    ClientBackend& m_backend;
    const ClientRunHooks& m_hooks;
    // Declared before m_prompts, which may be bound to it during construction.
    QtUiPrompts m_qt_prompts;
    UiPrompts& m_prompts;
    DialogRunner m_run_dialog;
    // One clock object is shared by the process-wide setting, the backend and the session, so the
    // mode chosen in sign_in reaches all of them.
    std::shared_ptr<application::AppClock> m_clock;
    /// The start's own jobs (setup, sign-in), until the main window brings its runner.
    std::unique_ptr<ManagedTaskRunner> m_runner;
    // Built on m_runner and declared after it, so it is destroyed first. The explicit resets in
    // run keep the same order.
    std::unique_ptr<ManagedTaskScope> m_scope;
    // These values stay in force unless read_look succeeds in replacing them.
    StartupDialogLook m_look{QString::fromLatin1(THEME_PREMIUM_DARK), QStringLiteral("100"), QStringLiteral("100")};
    UiActivityProbe* m_probe = nullptr;
    QIcon m_icon;
};

int ClientStart::run()
{
    // Owned by the application through its parent. It is created even when recording is off,
    // because the context provider and the session both need it; only the event filter is
    // optional.
    m_probe = new UiActivityProbe(&m_application);
    if (ui_activity_recording_enabled()) {
        m_application.installEventFilter(m_probe);
    }
    // The provider can be called after the application has deleted the probe. The QPointer is null
    // by then and the snapshot becomes an empty string.
    diagnostics::set_runtime_context_provider(
        [probe = QPointer<UiActivityProbe>(m_probe)] { return probe ? probe->build_snapshot() : std::string(); });
    if (top_level_probe_enabled()) {
        m_application.installEventFilter(new TopLevelWindowProbe(&m_application));
    }
    m_icon = load_app_icon();
    if (!m_icon.isNull()) {
        QApplication::setWindowIcon(m_icon);
    }

    // Taken before the container is built, so a second instance stops here without opening any
    // services. It has no guard to release and reports 0, since being already open is not an
    // error.
    if (!m_backend.acquire_instance_guard()) {
        m_prompts.information(
            nullptr, QString::fromLatin1(kAlreadyRunningCaption), QString::fromUtf8(kAlreadyRunningText));
        return 0;
    }
    if (!build_container()) {
        // build_container has already shown the error and released the guard.
        return 1;
    }
    m_runner = std::make_unique<ManagedTaskRunner>();
    m_scope = std::make_unique<ManagedTaskScope>(*m_runner, QStringLiteral("client-start"));
    read_look();
    if (!run_initial_setup()) {
        // The scope goes before the runner it uses, and the guard is released last, when no start
        // job can still be running.
        m_scope.reset();
        m_runner.reset();
        m_backend.release_instance_guard();
        return 0;
    }
    // A resumed user passes straight through sign_in, whose loop runs only while there is no user.
    const auto user = sign_in(resume_remembered_session());
    // Stays at its defaults if the settings cannot be read, so a signed-in user still reaches the
    // main window.
    SessionOpening opening;
    if (user) {
        try {
            opening = run_start_job(*m_scope, QStringLiteral("session-opening"), [services = m_backend.services()] {
                return read_session_opening(services.settings);
            });
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::WARNING,
                                       kLogger,
                                       "session settings could not be read",
                                       std::current_exception());
        }
    }
    // Done on both paths: the session works with the main window's runner, and a user who left the
    // sign-in needs none.
    m_scope.reset();
    m_runner.reset();
    if (!user) {
        m_backend.release_instance_guard();
        return 0;
    }
    // The guard stays held on this path, unlike on the early exits above, because the client is
    // now in use.
    return run_signed_in_session(
        {m_application, m_backend, *m_probe, m_hooks, m_clock, *user, m_icon, std::move(opening)});
}

// Runs directly on the calling thread, as the start's job runner is created only after this
// succeeds.
bool ClientStart::build_container()
{
    std::unique_ptr<QSplashScreen> splash = build_startup_splash();
    splash->show();
    // The build below blocks the event loop, so the splash has to be painted now or it would stay
    // blank.
    QApplication::processEvents();

    m_clock = std::make_shared<application::AppClock>(false);
    // Set before the container is built, so code that asks for the active clock during the build
    // gets the same object the backend receives.
    application::set_active_clock(m_clock);
    try {
        m_backend.build_container(m_clock);
        install_qt_message_handler();
    } catch (...) {
        const QString detail = current_error_text();
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "application bootstrap failed", std::current_exception());
        // Closed first so that the splash cannot cover the modal error box.
        splash->close();
        m_prompts.critical(nullptr,
                           QStringLiteral("Inicio del programa"),
                           QStringLiteral("No se pudo iniciar el programa.\n\nDetalle: ") + detail);
        m_backend.release_instance_guard();
        return false;
    }
    splash->close();
    return true;
}

void ClientStart::read_look()
{
    try {
        // The assignment happens only if the job returns, so a failed read leaves the default look
        // untouched.
        m_look = run_start_job(*m_scope, QStringLiteral("startup-look"), [services = m_backend.services()] {
            return read_startup_dialog_look(services.settings);
        });
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::WARNING,
                                   kLogger,
                                   "start-up look could not be read",
                                   std::current_exception());
    }
}

// Asks the service whether setup is needed instead of trusting the outcome of an attempt. The
// first check spares building the dialog on an installation that is already set up, and the loop
// repeats the check after each attempt.
bool ClientStart::run_initial_setup()
{
    const application::Services services = m_backend.services();
    const auto needs_setup = [this, services] {
        return run_start_job(*m_scope, QStringLiteral("initial-setup-check"), [services] {
            return services.auth.needs_initial_setup();
        });
    };
    if (!needs_setup()) {
        return true;
    }
    auto dialog = std::make_unique<InitialSetupDialog>(m_prompts);
    style_startup_dialog(*dialog, m_look, m_backend.base_dir());
    while (needs_setup()) {
        // The same dialog object is shown on each round, so a failed attempt returns the user to
        // the form they filled in.
        if (!m_run_dialog(*dialog)) {
            return false;
        }
        const InitialSetupValues values = dialog->values();
        try {
            run_start_job(*m_scope,
                          QStringLiteral("initial-setup"),
                          [services,
                           &recovery = m_backend.account_recovery(),
                           username = utf8(values.username),
                           full_name = utf8(values.full_name),
                           email = utf8(values.recovery_email),
                           password = values.password.toStdString()] {
                              // Enrolled first: an administrator who could never recover the installation must not
                              // exist.
                              recovery.enroll_windows_user_recovery(username, full_name, email, password);
                              // Not reached when the enrolment throws, so a failed enrolment
                              // leaves no administrator behind and the form is offered again.
                              services.auth.create_initial_admin(username, full_name, password);
                              return true;
                          });
        } catch (...) {
            const QString detail = current_error_text();
            diagnostics::log_exception(
                diagnostics::LogLevel::ERROR, kLogger, "initial administrator setup failed", std::current_exception());
            m_prompts.critical(
                dialog.get(), kSetupCaption, QStringLiteral("No se pudo crear el administrador: ") + detail);
            // Goes back to the needs_setup check. If the administrator was stored before the error
            // was raised, the check is false and the loop ends without the success message.
            continue;
        }
        m_prompts.information(
            dialog.get(), kSetupCaption, QStringLiteral("El administrador fue creado correctamente."));
    }
    dialog->close();
    return true;
}

// Gives nullopt when nothing is remembered or when resuming throws, and sign_in then shows the
// dialog.
std::optional<application::SignedInUser> ClientStart::resume_remembered_session()
{
    RememberedLoginStore& store = m_backend.remembered_login();
    const std::optional<RememberedLogin> remembered = store.load();
    if (!remembered) {
        return std::nullopt;
    }
    try {
        const application::Services services = m_backend.services();
        return run_start_job(*m_scope,
                             QStringLiteral("resume-session"),
                             [services, token = remembered->session_token] {
                                 return services.auth.resume_session(token);
                             });
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::WARNING,
                                   kLogger,
                                   "remembered session could not be resumed",
                                   std::current_exception());
    }
    // The login that failed to resume is dropped so that the next start does not try the same
    // token again. Failing to drop it is only logged, since the sign-in follows either way.
    try {
        store.clear();
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::WARNING,
                                   kLogger,
                                   "remembered session could not be cleared",
                                   std::current_exception());
    }
    return std::nullopt;
}

// Repeats the dialog until a login succeeds and its start mode is prepared, or the user leaves.
// With a user passed in, the loop is skipped, and with it the remembering, the clock mode and the
// start mode.
std::optional<application::SignedInUser> ClientStart::sign_in(std::optional<application::SignedInUser> user)
{
    const application::Services services = m_backend.services();
    const bool development_tools = development_tools_enabled();
    // Built and styled even for a resumed session, which then never shows it.
    auto dialog = std::make_unique<LoginDialog>(
        m_prompts, development_tools, &m_backend.account_recovery(), nullptr, m_run_dialog, m_runner.get());
    style_startup_dialog(*dialog, m_look, m_backend.base_dir());

    while (!user) {
        if (!m_run_dialog(*dialog)) {
            return std::nullopt;
        }
        const auto [username, password] = dialog->credentials();
        // The dialog stays on screen, busy, while the password's hash is checked in a job.
        dialog->show();
        try {
            // The typed values are copied into the job as UTF-8, so the background work never
            // reads the widgets. The code is sent on each attempt, including the first, before a
            // second factor has been asked for.
            user = run_busy_start_job(*m_scope,
                                      QStringLiteral("sign-in"),
                                      [&dialog](bool busy) { dialog->set_busy(busy); },
                                      [services,
                                       name = utf8(username),
                                       secret = utf8(password),
                                       code = utf8(dialog->mfa_code()),
                                       remember = dialog->remember_session_enabled()] {
                                          return services.auth.login(name, secret, code, remember);
                                      });
        } catch (...) {
            const QString error = current_error_text();
            // Never the typed name: a password typed into the user field would be kept in clear. The audit records
            // failed sign-ins by account.
            diagnostics::log_warning(kLogger, "login failed username=(omitido): " + utf8(error));
            // A missing second factor is the next step of the sign-in, not a failure. The dialog
            // is told to ask for the code, and the next round sends it along with the name and
            // password. Other errors are shown as critical.
            if (refusal_reason(std::current_exception()) == application::LoginRefusalReason::SecondFactorRequired) {
                dialog->request_mfa_code();
                m_prompts.information(
                    dialog.get(),
                    QStringLiteral("Verificación de seguridad"),
                    QStringLiteral("Esta cuenta tiene verificación adicional. Ingrese el código de su "
                                   "aplicación autenticadora o un código de recuperación."));
            } else {
                m_prompts.critical(dialog.get(), QStringLiteral("Inicio de sesión"), error);
            }
            continue;
        }
        remember_login(*dialog, *user);
        // Needs both the development tools and the user's choice. It is set after each accepted
        // login, so a later round of the loop can also switch the mode off again.
        m_clock->set_development_mode(development_tools && dialog->development_mode_enabled());
        if (!prepare_start_mode(*dialog, *user)) {
            // Discarding the user keeps the loop going, so the dialog comes back and a new login
            // is required.
            user.reset();
        }
    }

    // The sign-in already stands here, so trouble while closing the dialog is logged and the user
    // is still returned.
    try {
        dialog->hide();
        dialog->close();
        dialog.reset();
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::WARNING,
                                   kLogger,
                                   "Could not dispose login dialog cleanly",
                                   std::current_exception());
    }
    return user;
}

// Brings the stored login in line with the dialog's choice. Errors from clearing or saving are
// caught here, so they cannot undo a sign-in that has succeeded.
void ClientStart::remember_login(LoginDialog& dialog, const application::SignedInUser& user)
{
    RememberedLoginStore& store = m_backend.remembered_login();
    if (!dialog.remember_session_enabled()) {
        try {
            // Leaving the option unticked also removes a login remembered by an earlier sign-in,
            // which would otherwise be resumed at the next start.
            store.clear();
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::WARNING,
                                       kLogger,
                                       "remembered local session could not be cleared",
                                       std::current_exception());
        }
        return;
    }
    // The name reported by the service is preferred; the typed one is used only when that is
    // empty.
    const std::string username = user.username.empty() ? utf8(dialog.credentials().first) : user.username;
    try {
        store.save(username, user.session_token.value_or(std::string()));
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::WARNING,
                                   kLogger,
                                   "remembered local session could not be saved",
                                   std::current_exception());
        // Unlike a failed clear, this is shown to the user, who asked to stay signed in and would
        // otherwise be surprised by the sign-in at the next start.
        m_prompts.warning(&dialog,
                          QStringLiteral("Mantener sesión"),
                          QStringLiteral("La sesión inició, pero Windows no pudo guardarla de forma segura."));
    }
}

// The current mode needs no preparation and passes at once. Any other mode replaces business data,
// so it requires a confirmation whose default button is No.
bool ClientStart::prepare_start_mode(LoginDialog& dialog, const application::SignedInUser& user)
{
    const QString mode = dialog.startup_mode();
    if (mode == QLatin1String(STARTUP_MODE_CURRENT)) {
        return true;
    }
    const auto answer = m_prompts.question(&dialog,
                                           QStringLiteral("Confirmar reinicio de datos"),
                                           QStringLiteral("Esta herramienta de desarrollo reemplazara los datos de "
                                                          "negocio. La accion quedara auditada. ¿Desea continuar?"),
                                           QMessageBox::Yes | QMessageBox::No,
                                           QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        // Returns the choice to the first entry, so the next sign-in does not ask about the
        // refused mode again unless it is picked anew.
        dialog.startup_mode_combo()->setCurrentIndex(0);
        return false;
    }
    try {
        const application::DevSeedStatistics result =
            run_start_job(*m_scope,
                          QStringLiteral("startup-mode"),
                          [services = m_backend.services(), mode = utf8(mode), user_id = user.user_id] {
                              // The user's id goes with the mode, so the service knows who ordered
                              // the replacement.
                              return services.dev_seed.prepare_startup_mode(mode, user_id);
                          });
        m_prompts.information(&dialog,
                              QStringLiteral("Datos de desarrollo preparados"),
                              QStringLiteral("Empleados removidos: %1\nHorarios removidos: %2\nMarcaciones removidas: "
                                             "%3\nMarcaciones demo creadas: %4")
                                  .arg(result.employees_removed)
                                  .arg(result.schedules_removed)
                                  .arg(result.events_removed)
                                  .arg(result.events_created));
        return true;
    } catch (...) {
        const QString error = current_error_text();
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   "startup mode preparation failed mode=" + utf8(mode),
                                   std::current_exception());
        m_prompts.critical(
            &dialog, QStringLiteral("Modo de inicio"), QStringLiteral("No se pudo preparar el inicio: ") + error);
        // The selected mode is left as it was, unlike after a refusal, so signing in again retries
        // the same preparation.
        return false;
    }
}

} // namespace

int run_desktop_client(int& argc, char** argv, ClientBackend& backend)
{
    GuardedApplication application(argc, argv);
    // Held in a named local so that it lasts for the whole run; it is destroyed before the
    // application, which was declared first.
    const auto automation = start_automation_hook();
    const int code = run_client(application, backend);
    // The probe that feeds the runtime context dies with the application.
    diagnostics::set_runtime_context_provider({});
    return code;
}

// Takes an existing application and optional hooks, so the whole start can run with other prompts
// and another dialog runner. The temporary ClientStart lives until run returns, which covers the
// entire session.
int run_client(QApplication& application, ClientBackend& backend, const ClientRunHooks& hooks)
{
    return ClientStart(application, backend, hooks).run();
}

} // namespace velmora::ui
