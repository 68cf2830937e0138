/*
 * Runs the whole client start against a temporary installation: instance guard, container, first
 * setup or sign-in, main window and shutdown. A test queues one step per expected dialog with
 * then(); a step fills the dialog in and returns true to go on or false to give up. run_client()
 * then plays the start through and returns the exit code, and a function passed to it runs in
 * place of the event loop once the user is signed in. Steps must be queued before the run, and
 * state that lasts only while the client is open has to be read inside that function.
 */
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

#include "gui_thread_guard.h"
#include "startup_fixture.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/bootstrap/installation_guard.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/technical_diagnostics.h"
#include "velmora/domain/totp.h"
#include "velmora/ui/session/initial_setup_dialog.h"
#include "velmora/ui/session/login_dialog.h"

namespace velmora::test {
namespace {

constexpr const char* kPassword = "Clave-Segura-2024";
constexpr const char* kMasterKey = "AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=";

// Binary mode keeps the bytes as written. A file that cannot be opened reads as an empty string,
// so a later search in it simply finds nothing.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int64_t unix_now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Loads the queue from the logs folder on each call, so it sees what has been written up to that
// moment.
bool has_event(const std::filesystem::path& logs_dir, const std::string& code)
{
    for (const auto& event : diagnostics::load_diagnostics_queue(logs_dir)) {
        if (event.code == code) {
            return true;
        }
    }
    return false;
}

// Visibility is part of the test, so a main window that exists but is hidden does not count. Gives
// null when there is none.
QMainWindow* shown_main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

class StartupClientTest : public StartupFixture
{
protected:
    /// An installation whose first administrator already exists.
    void seed_admin()
    {
        // Uses the same options as the client run, so the user lands in the database the client
        // will open. The container is disposed before returning, which leaves the client to open
        // that database itself.
        bootstrap::ContainerClientBackend backend(m_options);
        backend.build_container(std::make_shared<application::AppClock>(false));
        backend.services().auth.create_initial_admin("admin", "Ana Administradora", kPassword);
        backend.dispose_container();
    }

    static DialogStep setup_with(const QString& username, const QString& email, const QString& password)
    {
        // Copies its arguments, because the step runs later, when the client shows the dialog and
        // the caller's values may be gone.
        return [=](QDialog& dialog) {
            type_into(dialog, "setupUsernameEdit", username);
            type_into(dialog, "setupFullNameEdit", QStringLiteral("Ana Administradora"));
            type_into(dialog, "setupRecoveryEmailEdit", email);
            type_into(dialog, "setupPasswordEdit", password);
            type_into(dialog, "setupConfirmationEdit", password);
            // The result is reset so that it reflects this save alone: if validation refuses the
            // values it stays Rejected and the step reports false.
            dialog.setResult(QDialog::Rejected);
            dynamic_cast<ui::InitialSetupDialog&>(dialog).save();
            return dialog.result() == QDialog::Accepted;
        };
    }

    static DialogStep login_with(const QString& username, const QString& password)
    {
        return [=](QDialog& dialog) {
            // Confirms that the client got as far as the sign-in; a setup dialog in its place
            // would fail here.
            EXPECT_NE(dynamic_cast<ui::LoginDialog*>(&dialog), nullptr);
            type_into(dialog, "loginUsernameEdit", username);
            type_into(dialog, "loginPasswordEdit", password);
            return true;
        };
    }

    static DialogStep cancel()
    {
        return [](QDialog&) {
            return false;
        };
    }

    std::string m_secret;
};

TEST_F(StartupClientTest, SecondInstanceIsToldAndEndsWithoutLogging)
{
    // Holds the guard for the whole test. It is built from the same two folders the client uses,
    // so the run finds the installation taken.
    auto other = bootstrap::installation_guard(m_options.base_dir, m_options.data_dir);
    ASSERT_TRUE(other.acquire());

    // Being the second instance is not an error, hence zero and not one.
    EXPECT_EQ(run_client(), 0);

    ASSERT_EQ(m_prompts.prompts().size(), 1U);
    EXPECT_EQ(m_prompts.prompts()[0].kind, "information");
    EXPECT_EQ(m_prompts.prompts()[0].title, "Horalis");
    EXPECT_EQ(m_prompts.prompts()[0].text,
              "El programa ya esta abierto en esta instalacion. Cierra la otra ventana antes de abrir una nueva.");
    EXPECT_TRUE(m_shown.isEmpty());
    // Logging is configured by the container, which a second instance never builds.
    EXPECT_TRUE(diagnostics::root_handlers().empty());
    EXPECT_FALSE(std::filesystem::exists(m_options.data_dir / "attendance.db"));
}

TEST_F(StartupClientTest, UnopenableDatabaseEndsWithOneAndReleasesTheGuard)
{
    // A regular file where a folder is needed makes the database path impossible to open or
    // create. The temporary stream closes at the end of the statement, so the file is on disk
    // before the client starts.
    std::ofstream(m_home.path() / "blocker") << "not a folder";
    m_options.db_url = "sqlite:///" + (m_home.path() / "blocker" / "attendance.db").string();

    EXPECT_EQ(run_client(), 1);

    const auto critical = m_prompts.prompts_of("critical");
    ASSERT_EQ(critical.size(), 1U);
    EXPECT_EQ(critical[0].title, "Inicio del programa");
    EXPECT_TRUE(critical[0].text.startsWith("No se pudo iniciar el programa.\n\nDetalle: "))
        << critical[0].text.toStdString();
    // The fixed introduction must be followed by some actual detail.
    EXPECT_GT(critical[0].text.size(), QString("No se pudo iniciar el programa.\n\nDetalle: ").size());
    // Taking the guard again works only if the failed start let go of it; otherwise the user could
    // not retry.
    auto next = bootstrap::installation_guard(m_options.base_dir, m_options.data_dir);
    EXPECT_TRUE(next.acquire());
}

TEST_F(StartupClientTest, CancelledSetupEndsWithZeroAndNoUser)
{
    then(cancel());

    EXPECT_EQ(run_client(), 0);

    // The titles are kept in order of appearance, so this also shows that no sign-in dialog
    // followed the cancelled setup.
    EXPECT_EQ(m_shown, QStringList{"Configuración inicial segura"});
    EXPECT_TRUE(m_backend->services().auth.needs_initial_setup());
    EXPECT_TRUE(m_central.enrolments.empty());
    auto next = bootstrap::installation_guard(m_options.base_dir, m_options.data_dir);
    EXPECT_TRUE(next.acquire());
}

TEST_F(StartupClientTest, SetupEnrolsBeforeCreatingAndStaysWhileTheCentralLinkIsMissing)
{
    m_central.channel_missing = true;
    // Starts as true so that the test fails if the enrolment hook is not reached.
    // needs_initial_setup() is true while there is no user, so its negation has to turn this
    // false.
    bool users_at_enrolment = true;
    m_central.on_enrol = [&] {
        users_at_enrolment = !m_backend->services().auth.needs_initial_setup();
    };
    // From the first answer to the sign-in: the enrolment (network), the administrator's creation and the checks
    // whether one exists (database) must all run in jobs.
    std::optional<GuiThreadGuard> guard;
    const DialogStep setup = setup_with("  Admin ", "Ana@Empresa.COM", kPassword);
    then([&](QDialog& dialog) {
        // Armed as the first answer is given, so database work done earlier, while the client was
        // starting, is not counted.
        guard.emplace();
        return setup(dialog);
    });
    then([&](QDialog& dialog) {
        // Shown again with what was typed, and still no user.
        EXPECT_EQ(dynamic_cast<ui::InitialSetupDialog&>(dialog).values().username, "admin");
        // This query is the test's own and runs on the UI thread while the guard is armed, so it
        // goes through blocking() to stay out of the violation count.
        EXPECT_TRUE(blocking([&] { return m_backend->services().auth.needs_initial_setup(); }));
        // Only the link comes back. Nothing is retyped, so the second attempt has to succeed on
        // the values the dialog kept.
        m_central.channel_missing = false;
        return true;
    });
    then([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Iniciar sesión");
        // Read at the sign-in dialog, where the watched stretch ends, and before the guard is
        // released.
        EXPECT_EQ(GuiThreadGuard::violations(), 0);
        guard.reset();
        return false;
    });

    EXPECT_EQ(run_client(), 0);

    const auto critical = m_prompts.prompts_of("critical");
    ASSERT_EQ(critical.size(), 1U);
    EXPECT_EQ(critical[0].title, "Configuración inicial");
    EXPECT_EQ(critical[0].text, QString("No se pudo crear el administrador: ") + kNoChannelText);
    const auto information = m_prompts.prompts_of("information");
    ASSERT_EQ(information.size(), 1U);
    EXPECT_EQ(information[0].text, "El administrador fue creado correctamente.");
    // Two attempts leave one enrolment, because the one refused for lack of a channel is not
    // recorded.
    ASSERT_EQ(m_central.enrolments.size(), 1U);
    EXPECT_EQ(m_central.enrolments[0].username, "admin");
    EXPECT_EQ(m_central.enrolments[0].recovery_email, "ana@empresa.com");
    EXPECT_EQ(m_central.enrolments[0].password, kPassword);
    EXPECT_FALSE(users_at_enrolment);
    const auto users = m_backend->services().auth.list_users();
    ASSERT_EQ(users.size(), 1U);
    EXPECT_EQ(users[0].username, "admin");
}

TEST_F(StartupClientTest, WrongPasswordIsShownAndTheUserNameKept)
{
    seed_admin();
    then(login_with(" admin ", "equivocada"));
    then([](QDialog& dialog) {
        // The name typed as " admin " comes back trimmed, ready for another try.
        EXPECT_EQ(dynamic_cast<ui::LoginDialog&>(dialog).credentials().first, "admin");
        return false;
    });

    EXPECT_EQ(run_client(), 0);

    const auto critical = m_prompts.prompts_of("critical");
    ASSERT_EQ(critical.size(), 1U);
    EXPECT_EQ(critical[0].title, "Inicio de sesión");
    EXPECT_EQ(critical[0].text, "Usuario o contraseña inválidos");
}

TEST_F(StartupClientTest, AFailedSignInLogsNothingThatWasTyped)
{
    // The cursor starts in the user field: a password typed there and sent with Enter is what the log must not keep.
    const QString typed_in_user_field = QStringLiteral("Clave-Secreta-8841");
    seed_admin();
    then(login_with(typed_in_user_field, QStringLiteral("")));
    then(cancel());
    // The container logs into the process's logs folder, which other tests of this binary write too: read what
    // this run added (all of it if the file rotated meanwhile).
    const std::filesystem::path log_path = config::settings().logs_dir / "velmora.log";
    // The overload with an error code keeps an unreadable path from throwing. With no log yet the
    // starting size is zero and the whole file is examined.
    std::error_code ignored;
    const auto before = std::filesystem::exists(log_path, ignored) ? std::filesystem::file_size(log_path) : 0;

    EXPECT_EQ(run_client(), 0);

    std::ifstream file(log_path);
    std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // With 5000 bytes before and 5400 after, the first 5000 are dropped and 400 are searched. A
    // file now shorter than before was rotated, so it is searched whole.
    if (log.size() >= before) {
        log.erase(0, before);
    }
    // Shows that the refusal did reach the log; without this, an empty log would satisfy the next
    // check.
    EXPECT_NE(log.find("login failed username="), std::string::npos) << log;
    EXPECT_EQ(log.find(typed_in_user_field.toStdString()), std::string::npos) << log;
}

TEST_F(StartupClientTest, SignInRunsInAJobWhileTheDialogShowsItIsBusy)
{
    seed_admin();
    // Each attempt arms the guard from the moment it is sent until the dialog is no longer busy: the password's
    // check must not reach the database on the UI thread, before or after a refusal.
    std::optional<GuiThreadGuard> guard;
    QStringList seen;
    const auto attempt = [&](const QString& password) {
        // The password is copied because it is a parameter of the outer function, which has
        // returned by the time the step runs. The guard and the list are shared by both attempts.
        return [&, password](QDialog& dialog) {
            auto& login = dynamic_cast<ui::LoginDialog&>(dialog);
            // Connects once. Both attempts meet the same dialog, and a second connection would
            // record each change twice.
            if (seen.isEmpty()) {
                QObject::connect(&login, &ui::LoginDialog::busy_changed, &login, [&](bool busy) {
                    auto* enter = login.findChild<QWidget*>(QStringLiteral("loginEnterButton"));
                    auto* label = login.findChild<QLabel*>(QStringLiteral("loginBusyLabel"));
                    // Writes the state as one line, with 1 or 0 for the flags, so visibility,
                    // button and label can be compared together. A hidden label counts as empty
                    // text.
                    seen << QStringLiteral("%1 shown=%2 enter=%3 label=%4")
                                .arg(busy ? QStringLiteral("busy") : QStringLiteral("idle"))
                                .arg(login.isVisible())
                                .arg(enter->isEnabled())
                                .arg(label->isVisibleTo(&login) ? label->text() : QString());
                    if (busy) {
                        // Armed inside the signal, so work that follows in the same sign-in is
                        // already being watched.
                        guard.emplace();
                        // Escape while busy leaves the sign-in running.
                        login.reject();
                    } else {
                        guard.reset();
                    }
                });
            }
            type_into(dialog, "loginUsernameEdit", QStringLiteral("admin"));
            type_into(dialog, "loginPasswordEdit", password);
            return true;
        };
    };
    then(attempt(QStringLiteral("equivocada")));
    then(attempt(QString::fromLatin1(kPassword)));
    bool main_window_shown = false;

    EXPECT_EQ(run_client([&] {
                  main_window_shown = shown_main_window() != nullptr;
                  return 0;
              }),
              0);

    // Two full cycles, one per attempt. The escape during each leaves the dialog shown and the
    // sign-in running, and the button comes back after the refusal as well as after the success.
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("busy shown=1 enter=0 label=Iniciando sesión…"),
                           QStringLiteral("idle shown=1 enter=1 label="),
                           QStringLiteral("busy shown=1 enter=0 label=Iniciando sesión…"),
                           QStringLiteral("idle shown=1 enter=1 label=")}));
    const auto critical = m_prompts.prompts_of("critical");
    ASSERT_EQ(critical.size(), 1U);
    EXPECT_EQ(critical[0].text, "Usuario o contraseña inválidos");
    EXPECT_TRUE(main_window_shown);
}

TEST_F(StartupClientTest, SecondFactorRevealsTheCodeRowThenSignsIn)
{
    // Stays set until the test ends, so it covers both the container that enrols the account and
    // the one the client builds.
    ScopedEnv key("ATTENDANCE_MFA_MASTER_KEY", kMasterKey);
    seed_admin();
    {
        bootstrap::ContainerClientBackend backend(m_options);
        backend.build_container(std::make_shared<application::AppClock>(false));
        auto& auth = backend.services().auth;
        const auto admin = auth.list_users().front();
        // Enrolment takes two calls: the first hands out the secret, the second proves possession
        // with a code for the present time. The secret is kept because the sign-in step below
        // needs a code of its own.
        const auto enrollment = auth.second_factor().begin_mfa_enrollment(admin.id);
        auth.second_factor().confirm_mfa_enrollment(admin.id, domain::totp_code(enrollment.secret, unix_now()));
        m_secret = enrollment.secret;
        backend.dispose_container();
    }
    // Sent without a code. The password is right, yet the client must ask for the second factor
    // before letting the user in.
    then(login_with("admin", kPassword));
    then([&](QDialog& dialog) {
        auto* code = dialog.findChild<QLineEdit*>("loginMfaCodeEdit");
        // Asks whether the field would show if the dialog did, which holds even when the dialog
        // itself is hidden at this moment.
        EXPECT_TRUE(code->isVisibleTo(&dialog));
        EXPECT_EQ(code->maxLength(), 16);
        EXPECT_EQ(dialog.focusWidget(), code);
        // The next step: the same code cannot serve twice.
        code->setText(QString::fromStdString(" " + domain::totp_code(m_secret, unix_now() + 30) + " "));
        return true;
    });
    bool main_window_shown = false;

    EXPECT_EQ(run_client([&] {
                  main_window_shown = shown_main_window() != nullptr;
                  return 0;
              }),
              0);

    const auto information = m_prompts.prompts_of("information");
    ASSERT_EQ(information.size(), 1U);
    EXPECT_EQ(information[0].title, "Verificación de seguridad");
    EXPECT_EQ(information[0].text,
              "Esta cuenta tiene verificación adicional. Ingrese el código de su aplicación autenticadora o un "
              "código de recuperación.");
    EXPECT_TRUE(main_window_shown);
}

TEST_F(StartupClientTest, DecliningTheResetBringsTheDialogBackOnTheCurrentData)
{
    // The padded, mixed-case value must still switch the tools on, which is what gives the start
    // mode list its three entries.
    ScopedEnv tools("ATTENDANCE_ENABLE_DEVELOPMENT_TOOLS", " On ");
    seed_admin();
    then([](QDialog& dialog) {
        auto* combo = dialog.findChild<QComboBox*>("loginStartupModeCombo");
        EXPECT_EQ(combo->count(), 3);
        // The last of the three entries is the one that leads to the confirmation question.
        combo->setCurrentIndex(2);
        return login_with("admin", kPassword)(dialog);
    });
    // The answer has to be in place before the run, since the question comes up in the middle of
    // it.
    m_prompts.answer_question(QMessageBox::No);
    then([](QDialog& dialog) {
        auto& login = dynamic_cast<ui::LoginDialog&>(dialog);
        EXPECT_EQ(login.startup_mode_combo()->currentText(), "Usar base actual");
        EXPECT_EQ(login.startup_mode(), "current");
        // Nothing is typed again, so reaching the main window shows that the dialog kept the
        // credentials after the refusal.
        return true;
    });
    bool main_window_shown = false;

    EXPECT_EQ(run_client([&] {
                  main_window_shown = shown_main_window() != nullptr;
                  return 0;
              }),
              0);

    const auto questions = m_prompts.prompts_of("question");
    ASSERT_EQ(questions.size(), 1U);
    EXPECT_EQ(questions[0].title, "Confirmar reinicio de datos");
    // The same sign-in is shown once before the question and once after it.
    EXPECT_EQ(m_shown.size(), 2);
    EXPECT_TRUE(main_window_shown);
}

TEST_F(StartupClientTest, SignedInRunReportsTheMonitorAndACleanCloseRemovesTheMarker)
{
    seed_admin();
    then(login_with("admin", kPassword));
    const auto marker = m_options.logs_dir / diagnostics::kSessionMarkerFileName;
    auto capture = std::make_shared<CapturingHandler>();
    std::string marker_text;
    bool monitor_queued = false;

    const int code = run_client([&] {
        // The marker exists only while the session is open, so it is read here; after a clean
        // close there would be nothing left to read.
        marker_text = read_text(marker);
        monitor_queued = has_event(m_options.logs_dir, "DIAGNOSTICS_MONITOR_STARTED");
        // Attached after the sign-in, so the captured records cover the closing of the client and
        // not its start.
        diagnostics::add_root_handler(capture);
        // Queued before the event loop starts and run by it. Closing the window this way goes
        // through the normal shutdown, and exec() then returns the exit code.
        QTimer::singleShot(0, shown_main_window(), &QWidget::close);
        return QApplication::exec();
    });

    EXPECT_EQ(code, 0);
    EXPECT_NE(marker_text.find(R"("app_version":"0.2.57")"), std::string::npos) << marker_text;
    EXPECT_TRUE(monitor_queued);
    // If a clean close left the marker behind, the next start would report this session as
    // unclean.
    EXPECT_FALSE(std::filesystem::exists(marker));
    bool quitting_logged = false;
    for (const auto& record : capture->records()) {
        quitting_logged = quitting_logged || record.message == "Application quitting by user=admin";
        // The log must contain the quitting message and, in the same records, no sign of a
        // shutdown that was cut short.
        EXPECT_EQ(record.message.find("shutdown incomplete"), std::string::npos) << record.message;
    }
    EXPECT_TRUE(quitting_logged);
    // Shows that a normal exit also frees the installation for the next start.
    auto next = bootstrap::installation_guard(m_options.base_dir, m_options.data_dir);
    EXPECT_TRUE(next.acquire());
}

TEST_F(StartupClientTest, AMarkerLeftBehindIsReportedAsAnUncleanPreviousSession)
{
    seed_admin();
    // What a client killed while signed in leaves in the logs folder.
    std::ofstream(m_options.logs_dir / diagnostics::kSessionMarkerFileName)
        << R"({"started_at":"2026-01-05T08:00:00+00:00","app_version":"0.2.57","last_section":"sin_seccion"})";
    then(login_with("admin", kPassword));
    bool unclean_queued = false;

    // The leftover marker is expected to be noticed by the time the user is signed in, so the
    // queue is read before the client closes.
    run_client([&] {
        unclean_queued = has_event(m_options.logs_dir, "PREVIOUS_SESSION_UNCLEAN");
        return 0;
    });

    EXPECT_TRUE(unclean_queued);
}

TEST_F(StartupClientTest, ARememberedSessionOpensTheWindowWithoutTheLoginDialog)
{
    seed_admin();
    then([](QDialog& dialog) {
        // Ticked before the credentials are sent, because the choice has to go along with that
        // sign-in.
        dialog.findChild<QCheckBox*>("loginRememberSessionCheck")->setChecked(true);
        return login_with("admin", kPassword)(dialog);
    });
    // Asserted, not just expected: without a first session to remember, the second run would prove
    // nothing.
    ASSERT_EQ(run_client(), 0);
    ASSERT_EQ(m_shown.size(), 1);
    bool main_window_shown = false;
    bool development_clock = true;

    // No step is queued for this run, so a sign-in dialog would have nobody to answer it.
    EXPECT_EQ(run_client([&] {
                  main_window_shown = shown_main_window() != nullptr;
                  development_clock = application::get_active_clock()->is_development_mode();
                  return 0;
              }),
              0);

    // The count covers both runs. It stays at the one dialog of the first, so the second went
    // straight to the window.
    EXPECT_EQ(m_shown.size(), 1);
    EXPECT_TRUE(main_window_shown);
    EXPECT_FALSE(development_clock);
}

} // namespace
} // namespace velmora::test
