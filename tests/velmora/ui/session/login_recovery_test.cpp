/*
 * Exercises the two password recovery dialogs against a scripted central service, first without a
 * task runner and then with one. The recovery dialog works in two phases: a start call yields a
 * session and token, and the confirmation sends them back with the password. When the recovery
 * address is lost, the start hands over to the support dialog, which applies a signed grant and
 * returns its account. Scripted answers must be set before the step that uses them; a step with no
 * answer is refused. With a runner, gates hold a job so that the busy state can be examined.
 */
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "gui_thread_guard.h"
#include "startup_fixture.h"
#include "task_gate.h"
#include "ui_recording_prompts.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/session/recovery_dialog.h"
#include "velmora/ui/session/support_dialog.h"
#include "velmora/ui/theme/stylesheet_loader.h"

namespace velmora::ui {
namespace {

template <class Widget>
Widget* child(QDialog& dialog, const char* name)
{
    auto* found = dialog.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Shared set-up for the recovery dialog without a task runner: each call to the central service
// has finished when the dialog method returns, so the tests check results straight away without
// waiting.
class PasswordRecoveryDialogTest : public testing::Test
{
protected:
    PasswordRecoveryDialogTest()
    {
        // The padding around the stored address is deliberate: the dialog must show it trimmed.
        // The key is lower case while open() passes "Ana" by default, so a hit also proves that
        // the name is normalized before the lookup.
        m_central.identities["ana"] = application::RecoveryIdentity{" a***@empresa.com ", "ACTIVE"};
    }

    std::unique_ptr<FirebasePasswordRecoveryDialog> open(const QString& username = QStringLiteral("Ana"))
    {
        // The lambda reads m_run_support when support is needed, not when the dialog is built, so
        // a test may replace the callback before or after calling open(). It captures the fixture,
        // which outlives the dialogs held in the test bodies.
        return std::make_unique<FirebasePasswordRecoveryDialog>(
            m_central, m_prompts, nullptr, username, [this](QDialog& dialog) { return m_run_support(dialog); });
    }

    test::FakeCentralRecovery m_central;
    test::RecordingUiPrompts m_prompts;
    // Returning false stands for a support dialog that was closed without an accepted grant.
    std::function<bool(QDialog&)> m_run_support = [](QDialog&) {
        return false;
    };
};

TEST_F(PasswordRecoveryDialogTest, ChoicesDecideWhichFieldsAreOpenAndWhatIsShown)
{
    auto dialog = open();
    auto* username = child<QLineEdit>(*dialog, "recoveryUsernameEdit");
    auto* email = child<QLineEdit>(*dialog, "recoveryEmailEdit");
    auto* masked_group = child<QGroupBox>(*dialog, "recoveryMaskedEmailGroup");
    auto* masked = child<QLabel>(*dialog, "recoveryMaskedEmailLabel");
    auto* start = child<QPushButton>(*dialog, "recoveryStartButton");
    EXPECT_EQ(username->text(), "ana");
    EXPECT_TRUE(username->isEnabled());
    EXPECT_FALSE(email->isEnabled());
    EXPECT_TRUE(masked_group->isVisibleTo(dialog.get()));
    EXPECT_EQ(masked->text(), "a***@empresa.com");
    EXPECT_FALSE(child<QGroupBox>(*dialog, "recoveryConfirmGroup")->isEnabled());

    username->setText("luis");
    // Only "ana" is registered in this fixture, so "luis" finds no identity and the hint replaces
    // the address shown before.
    EXPECT_EQ(masked->text(), "Escriba el usuario para mostrar el correo de recuperación asociado.");

    // Forgetting the user name swaps the two inputs: the address becomes the way to find the
    // account, and the masked address, which is looked up by user name, has no purpose and is
    // hidden.
    child<QCheckBox>(*dialog, "recoveryForgotUsernameCheck")->setChecked(true);
    EXPECT_FALSE(username->isEnabled());
    EXPECT_TRUE(email->isEnabled());
    EXPECT_FALSE(masked_group->isVisibleTo(dialog.get()));

    // A lost address overrides the choice above. Neither field can identify the user any more, so
    // both close and the start button changes to the support route.
    child<QCheckBox>(*dialog, "recoveryLostEmailCheck")->setChecked(true);
    EXPECT_FALSE(username->isEnabled());
    EXPECT_FALSE(email->isEnabled());
    EXPECT_EQ(start->text(), "Recuperar con soporte");
    EXPECT_EQ(child<QLabel>(*dialog, "dialogHelperText")->text(),
              "La Central deberá verificar su identidad y emitir un permiso temporal.");
    EXPECT_TRUE(child<QLabel>(*dialog, "dialogHelperText")->isVisibleTo(dialog.get()));

    // Going back must undo the status text as well as the button text; the label is hidden when
    // empty, not just cleared.
    child<QCheckBox>(*dialog, "recoveryLostEmailCheck")->setChecked(false);
    EXPECT_EQ(start->text(), "Enviar recuperación");
    EXPECT_TRUE(child<QLabel>(*dialog, "dialogHelperText")->text().isEmpty());
    EXPECT_FALSE(child<QLabel>(*dialog, "dialogHelperText")->isVisibleTo(dialog.get()))
        << "an empty status would open a gap between the groups";
}

TEST_F(PasswordRecoveryDialogTest, TheMaskedAddressIsDrawnAboveTheBodyTextAtEveryZoom)
{
    // The application font is global to the test program. Restoring it in a destructor also covers
    // the early return of a failed ASSERT, so later tests do not inherit the enlarged font.
    struct FontBack
    {
        QFont font = QApplication::font();
        ~FontBack()
        {
            QApplication::setFont(font);
        }
    } font_back;
    for (int percent : {100, 170}) {
        SCOPED_TRACE(percent);
        QFont font(QStringLiteral("DejaVu Sans"), 10);
        // The base size of 10 points is scaled by hand to match the zoom given to the stylesheet:
        // 10 at 100 percent and 17 at 170 percent. Scaling only one of them would compare sizes
        // from different zooms.
        font.setPointSizeF(10.0 * percent / 100.0);
        QApplication::setFont(font);
        auto dialog = open();
        load_stylesheet(*dialog, {}, QStringLiteral("premium_dark"), percent, 100);
        dialog->show();
        // A stylesheet takes effect on a widget's font when the widget is polished, which happens
        // at the latest when it is shown, so fonts are measured only after exposure.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        auto* masked = child<QLabel>(*dialog, "recoveryMaskedEmailLabel");
        auto* body = child<QLabel>(*dialog, "dialogHelperText");
        // QFontInfo reports the font really in use, in pixels. That makes the comparison valid
        // even if one size is given in points and the other in pixels.
        EXPECT_GT(QFontInfo(masked->font()).pixelSize(), QFontInfo(body->font()).pixelSize());
        EXPECT_TRUE(masked->font().bold());
    }
}

TEST_F(PasswordRecoveryDialogTest, StartRefusesMissingChoicesAndFieldsWithoutCallingTheCentral)
{
    struct Case
    {
        const char* name;
        bool forgot_username;
        bool forgot_password;
        bool lost_email;
        QString username;
        QString warning;
    };
    // Each row lacks exactly what its choices require. In the second, "ana" is filled in but does
    // not count, because the user name is marked as forgotten and the address is needed instead.
    // In the third, a single space counts as an empty user name.
    const Case cases[] = {
        {"no choice, even with the lost address", false, false, true, "ana", "Seleccione al menos una opción."},
        {"user name forgotten, no address", true, true, false, "ana", "Ingrese el correo de recuperación registrado."},
        {"password forgotten, no user name", false, true, false, " ", "Ingrese el usuario del programa."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder belongs to the fixture and is shared by the rows, so it is emptied to let
        // each row expect exactly one prompt.
        m_prompts.clear();
        auto dialog = open(c.username);
        child<QCheckBox>(*dialog, "recoveryForgotUsernameCheck")->setChecked(c.forgot_username);
        child<QCheckBox>(*dialog, "recoveryForgotPasswordCheck")->setChecked(c.forgot_password);
        child<QCheckBox>(*dialog, "recoveryLostEmailCheck")->setChecked(c.lost_email);

        dialog->start_recovery();

        ASSERT_EQ(m_prompts.prompts().size(), 1U);
        EXPECT_EQ(m_prompts.prompts()[0].kind, "warning");
        EXPECT_EQ(m_prompts.prompts()[0].title, "Recuperar acceso");
        EXPECT_EQ(m_prompts.prompts()[0].text, c.warning);
    }
    // The calls are not cleared between rows, so one check at the end covers all three. The masked
    // address lookup made on opening with "ana" is not recorded among these calls.
    EXPECT_TRUE(m_central.calls().empty());
}

TEST_F(PasswordRecoveryDialogTest, AFailedStartShowsTheCentralTextAndStaysInTheFirstPhase)
{
    auto dialog = open();

    // No start answer is scripted, so the fake refuses the call. The dialog must pass on the
    // refusal text unchanged and keep the start button, so that the user can try again.
    dialog->start_recovery();

    ASSERT_EQ(m_prompts.prompts_of("critical").size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of("critical")[0].title, "Recuperar acceso");
    EXPECT_EQ(m_prompts.prompts_of("critical")[0].text, test::kNoChannelText);
    EXPECT_TRUE(child<QPushButton>(*dialog, "recoveryStartButton")->isVisibleTo(dialog.get()));
    EXPECT_FALSE(child<QGroupBox>(*dialog, "recoveryConfirmGroup")->isEnabled());
}

TEST_F(PasswordRecoveryDialogTest, PasswordRecoveryMailsTheLinkThenConfirmsTheNewPassword)
{
    // The three values are the masked address for the message, the session and the token. The last
    // two must come back unchanged in the confirmation call.
    m_central.start_answer = application::RecoveryStart{"a***@empresa.com", "s-1", "t-1"};
    m_central.complete_answer = application::RecoveredAccount{"ana", true};
    auto dialog = open();

    dialog->start_recovery();

    // The flags show the choices a new dialog begins with: resetting the password is on,
    // recovering the user name is off. The address is absent because the user name already
    // identifies the account.
    EXPECT_EQ(m_central.calls().back(), "start user=ana email=<none> recover_username=0 reset_password=1");
    ASSERT_EQ(m_prompts.prompts_of("information").size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of("information")[0].title, "Revise su correo");
    EXPECT_TRUE(m_prompts.prompts_of("information")[0].text.startsWith(
        "Se envió el enlace de recuperación a a***@empresa.com.\n\nAbra su correo"));
    // A successful start moves the dialog to its second phase: the confirmation group opens and
    // the complete button takes the place of the start button.
    EXPECT_TRUE(child<QGroupBox>(*dialog, "recoveryConfirmGroup")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*dialog, "recoveryStartButton")->isVisibleTo(dialog.get()));
    EXPECT_TRUE(child<QPushButton>(*dialog, "recoveryCompleteButton")->isVisibleTo(dialog.get()));
    // The new password is set through the mailed link; the dialog then asks for that password
    // again to confirm it, hence a placeholder that speaks of one already defined.
    EXPECT_EQ(child<QLineEdit>(*dialog, "recoveryPasswordEdit")->placeholderText(), "Nueva contraseña ya definida");

    child<QLineEdit>(*dialog, "recoveryPasswordEdit")->setText("Nueva-Clave-2024");
    child<QLineEdit>(*dialog, "recoveryConfirmationEdit")->setText("Otra");
    // A mismatch stops before acceptance but keeps the phase and the session, so correcting the
    // second field below is enough and no new start is needed.
    dialog->complete_recovery();
    EXPECT_EQ(m_prompts.prompts_of("warning").back().text, "Las contraseñas no coinciden.");
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    child<QLineEdit>(*dialog, "recoveryConfirmationEdit")->setText("Nueva-Clave-2024");
    dialog->complete_recovery();
    EXPECT_EQ(m_central.calls().back(), "complete session=s-1 token=t-1 password=Nueva-Clave-2024");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->recovered_account(), (application::RecoveredAccount{"ana", true}));
}

TEST_F(PasswordRecoveryDialogTest, UserNameRecoverySendsTheCurrentPasswordTyped)
{
    // Recovering only the user name yields a session but no mail address and no token, since no
    // link is sent.
    m_central.start_answer = application::RecoveryStart{"", "s-2", ""};
    m_central.complete_answer = application::RecoveredAccount{"ana", false};
    auto dialog = open(QString());
    child<QCheckBox>(*dialog, "recoveryForgotUsernameCheck")->setChecked(true);
    // Switched off explicitly because it is on by default; left on, the start would ask for a
    // password reset as well.
    child<QCheckBox>(*dialog, "recoveryForgotPasswordCheck")->setChecked(false);
    child<QLineEdit>(*dialog, "recoveryEmailEdit")->setText(" Ana@Empresa.com ");

    dialog->start_recovery();

    EXPECT_EQ(m_central.calls().back(), "start user=<none> email=ana@empresa.com recover_username=1 reset_password=0");
    EXPECT_EQ(child<QLabel>(*dialog, "dialogHelperText")->text(),
              "Identidad encontrada para su correo. Escriba su contraseña actual para recuperar el usuario.");
    EXPECT_EQ(child<QLineEdit>(*dialog, "recoveryPasswordEdit")->placeholderText(), "Contraseña actual");
    // Nothing was mailed, so the message telling the user to look at the inbox must not appear;
    // the instruction is given in the status text instead.
    EXPECT_TRUE(m_prompts.prompts_of("information").empty());
    child<QLineEdit>(*dialog, "recoveryPasswordEdit")->setText("Actual-Clave-1");
    child<QLineEdit>(*dialog, "recoveryConfirmationEdit")->setText("Actual-Clave-1");
    dialog->complete_recovery();
    // The empty token is passed on as it is, which leaves nothing between "token=" and the next
    // separator.
    EXPECT_EQ(m_central.calls().back(), "complete session=s-2 token= password=Actual-Clave-1");
}

TEST_F(PasswordRecoveryDialogTest, ALostAddressGoesThroughSupportAndKeepsItsAnswer)
{
    m_central.support_answer = application::RecoveredAccount{"ana", true};
    bool required_email = false;
    m_run_support = [&](QDialog& dialog) {
        // The cast to a reference throws if some other kind of dialog is handed over, so a wrong
        // hand-over fails the test at once.
        auto& support = dynamic_cast<SupportPasswordRecoveryDialog&>(dialog);
        // The flag is copied out and checked after the run, because the support dialog exists only
        // while the callback has it.
        required_email = support.require_recovery_email();
        support.findChild<QPlainTextEdit*>("supportRecoveryGrantEdit")->setPlainText(R"({"algorithm":"Ed25519"})");
        support.findChild<QLineEdit*>("supportRecoveryEmailEdit")->setText("nuevo@empresa.com");
        support.apply();
        return support.result() == QDialog::Accepted;
    };
    auto dialog = open();
    child<QCheckBox>(*dialog, "recoveryLostEmailCheck")->setChecked(true);

    dialog->start_recovery();

    EXPECT_TRUE(required_email);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The account comes from the support answer; no start answer is scripted, so the ordinary
    // route could not have produced it.
    EXPECT_EQ(dialog->recovered_account(), m_central.support_answer);
}

TEST(SupportRecoveryDialogTest, ChecksPasswordsAddressAndGrantBeforeApplying)
{
    struct Case
    {
        const char* name;
        QString grant;
        QString email;
        QString confirmation;
        const char* kind;
        QString text;
    };
    const Case cases[] = {
        {"passwords differ", R"({"a":1})", "x@y.z", "otra", "warning", "Las contraseñas no coinciden."},
        {"address without a dot after the at",
         R"({"a":1})",
         "x@yz",
         "Nueva-1",
         "warning",
         "Ingrese un nuevo correo de recuperación válido."},
        {"address with the dot before the at",
         R"({"a":1})",
         "x.y@z",
         "Nueva-1",
         "warning",
         "Ingrese un nuevo correo de recuperación válido."},
        {"a JSON array", "[1, 2]", "x@y.z", "Nueva-1", "critical", "El permiso debe ser un objeto JSON"},
        {"refused by the central", R"({"a":1})", "x@y.z", "Nueva-1", "critical", test::kNoChannelText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeCentralRecovery central;
        test::RecordingUiPrompts prompts;
        SupportPasswordRecoveryDialog dialog(central, prompts, nullptr, true);
        child<QPlainTextEdit>(dialog, "supportRecoveryGrantEdit")->setPlainText(c.grant);
        child<QLineEdit>(dialog, "supportRecoveryEmailEdit")->setText(c.email);
        // The password is the same in every row, so "otra" in the first row is the only
        // confirmation that differs from it.
        child<QLineEdit>(dialog, "supportPasswordEdit")->setText("Nueva-1");
        child<QLineEdit>(dialog, "supportConfirmationEdit")->setText(c.confirmation);

        child<QPushButton>(dialog, "supportApplyButton")->click();

        // Exactly one prompt also proves that a failed check ends the attempt: going on to the
        // central service would add its refusal as a second prompt.
        ASSERT_EQ(prompts.prompts().size(), 1U);
        EXPECT_EQ(prompts.prompts()[0].kind, c.kind);
        EXPECT_EQ(prompts.prompts()[0].title, "Recuperación");
        EXPECT_EQ(prompts.prompts()[0].text, c.text);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
}

TEST(SupportRecoveryDialogTest, SendsTheGrantAndOnlyARequiredAddress)
{
    for (const bool require_email : {true, false}) {
        SCOPED_TRACE(require_email ? "address required" : "no address");
        test::FakeCentralRecovery central;
        central.support_answer = application::RecoveredAccount{"ana", true};
        test::RecordingUiPrompts prompts;
        SupportPasswordRecoveryDialog dialog(central, prompts, nullptr, require_email);
        // The address field is not merely hidden when it is not required, it is not created.
        // findChild is called directly because the child() helper would report the expected null
        // as a failure.
        EXPECT_EQ(dialog.findChild<QLineEdit*>("supportRecoveryEmailEdit") != nullptr, require_email);
        child<QPlainTextEdit>(dialog, "supportRecoveryGrantEdit")->setPlainText("  {\"grant\": \"g\"}  ");
        if (require_email) {
            child<QLineEdit>(dialog, "supportRecoveryEmailEdit")->setText(" Nuevo@Empresa.COM ");
        }
        // The outer spaces are part of the password and must survive, unlike those around the
        // address.
        child<QLineEdit>(dialog, "supportPasswordEdit")->setText(" Nueva clave ");
        child<QLineEdit>(dialog, "supportConfirmationEdit")->setText(" Nueva clave ");

        dialog.apply();

        EXPECT_TRUE(prompts.prompts().empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The grant is sent as compact JSON, so the spaces around it and after its colon
        // disappear. The two spaces before "email=" are the last character of the password and the
        // separator.
        EXPECT_EQ(central.calls().back(),
                  std::string(R"(support grant={"grant":"g"} password= Nueva clave  email=)") +
                      (require_email ? "nuevo@empresa.com" : "<none>"));
    }
}

// The same dialogs as the program builds them, with a task runner: every call to the central service (and the local
// lookup of the masked address) runs in a job while the dialog shows it is busy, and the guard fails the test on any
// call made on the UI thread.
class RecoveryJobsTest : public testing::Test
{
protected:
    // This is an upper limit, not a delay: each wait returns as soon as its condition holds, so a
    // large value costs time only when a test fails.
    static constexpr int kWaitMs = 20000;

    RecoveryJobsTest()
    {
        m_central.identities["ana"] = application::RecoveryIdentity{"a***@empresa.com", "ACTIVE"};
        m_central.identities["luis"] = application::RecoveryIdentity{"l***@empresa.com", "ACTIVE"};
    }

    ~RecoveryJobsTest() override
    {
        // A worker still held would keep the runner from ending.
        for (const auto& gate : m_gates) {
            gate->open();
        }
    }

    /// Holds the next call to the central service until the returned gate opens; the calls after it pass. Set
    /// while no job runs.
    std::shared_ptr<test::Gate> hold_next_call()
    {
        auto gate = std::make_shared<test::Gate>();
        // The fixture keeps every gate so that its destructor can open them even when a failed
        // ASSERT leaves a test early.
        m_gates.push_back(gate);
        // The flag is shared because a callable kept in a std::function may be copied, and all
        // copies must agree on whether a call was held. It is atomic because calls arrive on
        // worker threads. Each new hold installs a fresh flag, so it catches one call again.
        m_central.on_call = [gate, held = std::make_shared<std::atomic<bool>>(false)] {
            // exchange() returns the previous value: the first call gets false and waits at the
            // gate, later ones get true and pass.
            if (!held->exchange(true)) {
                gate->wait();
            }
        };
        return gate;
    }

    bool wait_until_held(const test::Gate& gate)
    {
        // qWaitFor keeps the event loop running, so the dialog stays live while the job travels to
        // the worker. Once the gate has been entered, the job is known to be inside the service
        // call and the busy state can be checked without a race.
        return QTest::qWaitFor([&] { return gate.entered() > 0; }, kWaitMs);
    }

    test::FakeCentralRecovery m_central;
    test::RecordingUiPrompts m_prompts;
    std::vector<std::shared_ptr<test::Gate>> m_gates;
    // Members are destroyed in reverse order, so the runner goes before the gates, the prompts and
    // the fake service that its jobs may still use. Moving it above them would break this.
    std::unique_ptr<ManagedTaskRunner> m_runner = std::make_unique<ManagedTaskRunner>();
    test::GuiThreadGuard m_guard;
};

TEST_F(RecoveryJobsTest, StartAndConfirmationRunInJobsWhileTheDialogIsBusy)
{
    m_central.start_answer = application::RecoveryStart{"a***@empresa.com", "s-1", "t-1"};
    m_central.complete_answer = application::RecoveredAccount{"ana", true};
    FirebasePasswordRecoveryDialog dialog(m_central, m_prompts, nullptr, QStringLiteral("ana"), {}, m_runner.get());
    auto* masked = child<QLabel>(dialog, "recoveryMaskedEmailLabel");
    // Opening the dialog starts a lookup of the masked address, which also passes through on_call.
    // It must finish first, or the hold set below could catch the lookup instead of the start
    // step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return masked->text() == "a***@empresa.com"; }, kWaitMs));
    auto* start = child<QPushButton>(dialog, "recoveryStartButton");
    auto* cancel = child<QPushButton>(dialog, "recoveryCancelButton");
    auto* busy_label = child<QLabel>(dialog, "recoveryBusyLabel");
    dialog.show();

    // Both phases must show the same busy behaviour, so the checks are shared and only the
    // triggering click differs. The order is fixed: the confirmation needs the session obtained by
    // the start.
    for (const char* step : {"start", "confirmation"}) {
        SCOPED_TRACE(step);
        const auto gate = hold_next_call();
        if (std::string(step) == "start") {
            start->click();
        } else {
            child<QLineEdit>(dialog, "recoveryPasswordEdit")->setText("Nueva-Clave-2024");
            child<QLineEdit>(dialog, "recoveryConfirmationEdit")->setText("Nueva-Clave-2024");
            child<QPushButton>(dialog, "recoveryCompleteButton")->click();
        }
        ASSERT_TRUE(wait_until_held(*gate));
        EXPECT_TRUE(dialog.is_busy());
        EXPECT_TRUE(busy_label->isVisibleTo(&dialog));
        EXPECT_EQ(busy_label->text(), "Comunicando con la Central…");
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_FALSE(child<QPushButton>(dialog, "recoveryCompleteButton")->isEnabled());
        EXPECT_FALSE(child<QLineEdit>(dialog, "recoveryUsernameEdit")->isEnabled());
        // Escape while busy leaves the step running: its answer decides.
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
        gate->open();
        // Opening the gate only releases the worker; the answer still has to return to the UI
        // thread, which happens while this wait runs the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.is_busy(); }, kWaitMs));
        EXPECT_FALSE(busy_label->isVisibleTo(&dialog));
    }

    // Comparing the whole list shows that the ignored reject() neither cancelled nor repeated a
    // step.
    EXPECT_EQ(m_central.calls(),
              (std::vector<std::string>{"start user=ana email=<none> recover_username=0 reset_password=1",
                                        "complete session=s-1 token=t-1 password=Nueva-Clave-2024"}));
    EXPECT_EQ(m_prompts.prompts_of("information").size(), 1U);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.recovered_account(), (application::RecoveredAccount{"ana", true}));
    EXPECT_EQ(test::GuiThreadGuard::violations(), 0);
}

TEST_F(RecoveryJobsTest, ARefusedStepShowsTheCentralTextAndOpensTheFormAgain)
{
    FirebasePasswordRecoveryDialog dialog(m_central, m_prompts, nullptr, QStringLiteral("ana"), {}, m_runner.get());
    auto* username = child<QLineEdit>(dialog, "recoveryUsernameEdit");

    child<QPushButton>(dialog, "recoveryStartButton")->click();
    // The refusal arrives from the job, so the click returns before there is anything to check;
    // the wait lets the event loop deliver it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_prompts.prompts_of("critical").empty(); }, kWaitMs));

    EXPECT_EQ(m_prompts.prompts_of("critical")[0].text, test::kNoChannelText);
    EXPECT_FALSE(dialog.is_busy());
    EXPECT_TRUE(username->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog, "recoveryStartButton")->isEnabled());
    // The confirmation stays closed: the start never succeeded.
    EXPECT_FALSE(child<QGroupBox>(dialog, "recoveryConfirmGroup")->isEnabled());
}

TEST_F(RecoveryJobsTest, TheMaskedAddressFollowsTheLastUserNameTyped)
{
    // The hold is set before the dialog is built because the constructor itself starts the lookup
    // for "ana".
    const auto gate = hold_next_call();
    FirebasePasswordRecoveryDialog dialog(m_central, m_prompts, nullptr, QStringLiteral("ana"), {}, m_runner.get());
    auto* masked = child<QLabel>(dialog, "recoveryMaskedEmailLabel");
    ASSERT_TRUE(wait_until_held(*gate));

    // Typed while the first lookup is held: its late answer must not show, the last name's must.
    child<QLineEdit>(dialog, "recoveryUsernameEdit")->setText("pedro");
    child<QLineEdit>(dialog, "recoveryUsernameEdit")->setText("luis");
    gate->open();

    ASSERT_TRUE(QTest::qWaitFor([&] { return masked->text() == "l***@empresa.com"; }, kWaitMs));
    // "pedro" has no identity, so the hint must return; an address left from "luis" would belong
    // to another user.
    child<QLineEdit>(dialog, "recoveryUsernameEdit")->setText("pedro");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return masked->text() == "Escriba el usuario para mostrar el correo de recuperación asociado."; },
        kWaitMs));
}

TEST_F(RecoveryJobsTest, TheSupportGrantIsAppliedInAJobWhileTheDialogIsBusy)
{
    SupportPasswordRecoveryDialog dialog(m_central, m_prompts, nullptr, false, m_runner.get());
    child<QPlainTextEdit>(dialog, "supportRecoveryGrantEdit")->setPlainText(R"({"grant":"g"})");
    child<QLineEdit>(dialog, "supportPasswordEdit")->setText("Nueva-1");
    child<QLineEdit>(dialog, "supportConfirmationEdit")->setText("Nueva-1");
    auto* apply = child<QPushButton>(dialog, "supportApplyButton");
    auto* busy_label = child<QLabel>(dialog, "supportBusyLabel");
    dialog.show();

    // Refused first (no answer scripted), then applied.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "applied");
        if (!refused) {
            // The answer is changed only between rounds, after the previous job has ended, so no
            // worker reads it while it is being written.
            m_central.support_answer = application::RecoveredAccount{"ana", true};
        }
        const auto gate = hold_next_call();
        // The fields are filled once, before the loop. The second click works without retyping,
        // which shows that a refusal keeps the grant and the passwords in the form.
        apply->click();
        ASSERT_TRUE(wait_until_held(*gate));
        EXPECT_TRUE(dialog.is_busy());
        EXPECT_TRUE(busy_label->isVisibleTo(&dialog));
        EXPECT_EQ(busy_label->text(), "Aplicando el permiso…");
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_FALSE(child<QPushButton>(dialog, "supportCancelButton")->isEnabled());
        // Closing is ignored while the grant is being applied, since the service may already have
        // accepted it and the dialog must remain to receive the account.
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
        gate->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.is_busy(); }, kWaitMs));
        EXPECT_TRUE(apply->isEnabled());
    }

    // One critical prompt for two rounds: it belongs to the refused one, and the applied round
    // adds none.
    ASSERT_EQ(m_prompts.prompts_of("critical").size(), 1U);
    EXPECT_EQ(m_prompts.prompts_of("critical")[0].text, test::kNoChannelText);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.recovered_account(), (application::RecoveredAccount{"ana", true}));
    EXPECT_EQ(test::GuiThreadGuard::violations(), 0);
}

} // namespace
} // namespace velmora::ui
