/*
 * Exercises the password prompt that guards sensitive sections, first as a dialog on its own and
 * then through the main window that asks for it. In the first test the password check is a lambda
 * that keeps its completion callback, so the test picks the moment the answer arrives and can
 * inspect the dialog before and after. The window test replaces the dialog with a hook instead and
 * watches the real check run as a background job. Message boxes go to a recorder, which the tests
 * read back by kind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "../shell/main_window_fixture.h"
#include "startup_fixture.h"
#include "ui_recording_prompts.h"
#include "velmora/ui/session/sensitive_password_dialog.h"

namespace velmora::test {
namespace {

// Matches the visible text exactly. A miss is recorded as a failure and gives null without ending
// the test, so callers that use the result directly count on the button being there.
QPushButton* button(QDialog& dialog, const QString& text)
{
    for (auto* found : dialog.findChildren<QPushButton*>()) {
        if (found->text() == text) {
            return found;
        }
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
}

TEST(SensitivePasswordDialogTest, ShowsTheProtectedPromptAndStaysOpenWhileThePasswordIsChecked)
{
    RecordingUiPrompts prompts;
    // Keeps the check unanswered until the test calls it, which is what holds the dialog in its
    // checking state.
    std::function<void(bool)> pending;
    QString checked;
    int checks = 0;
    ui::SensitivePasswordDialog dialog(QStringLiteral(" Ana "), nullptr, prompts, [&](const QString& typed, auto done) {
        ++checks;
        checked = typed;
        pending = std::move(done);
    });
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Acceso protegido"));
    EXPECT_EQ(dialog.size(), QSize(420, 180));
    // The name passed in was " Ana ": it comes out trimmed and in lower case.
    EXPECT_EQ(dialog.username(), QStringLiteral("ana"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("dialogHelperText"))->text(),
              QStringLiteral("Ingrese su contraseña para abrir esta zona delicada."));
    EXPECT_EQ(dialog.password_field()->placeholderText(), QStringLiteral("Contraseña"));
    EXPECT_EQ(dialog.password_field()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(button(dialog, QStringLiteral("¿Olvidó la contraseña?"))->isFlat());
    EXPECT_TRUE(button(dialog, QStringLiteral("Continuar"))->isDefault());
    ASSERT_NE(button(dialog, QStringLiteral("Cancelar")), nullptr);

    dialog.show();
    // The outer spaces matter: unlike the user name, the password must reach the check, and later
    // password(), exactly as typed.
    dialog.password_field()->setText(QStringLiteral(" clave "));
    button(dialog, QStringLiteral("Continuar"))->click();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(checked, QStringLiteral(" clave "));
    EXPECT_TRUE(dialog.is_checking());
    EXPECT_FALSE(dialog.password_field()->isEnabled());
    // Neither Escape nor a second press ends it while the check runs.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Calling submit() directly skips the button, so the refusal of a second check has to come
    // from the dialog's own state and not from a disabled control.
    dialog.submit();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(checks, 1);

    // A refused password still closes the dialog as Accepted. That result means a check was
    // completed, and the verdict is in verified(), so a caller that reads the result alone would
    // let a wrong password through.
    pending(false);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.verified(), std::optional<bool>(false));
    EXPECT_EQ(dialog.password(), QStringLiteral(" clave "));
}

TEST(SensitivePasswordDialogTest, ABlankPasswordRejectsWithoutACheck)
{
    RecordingUiPrompts prompts;
    int checks = 0;
    ui::SensitivePasswordDialog dialog(
        QStringLiteral("ana"), nullptr, prompts, [&](const QString&, auto) { ++checks; });
    dialog.show();
    dialog.password_field()->setText(QStringLiteral("   "));
    dialog.submit();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(checks, 0);
    // Tests whether the optional holds a value: no verdict may exist here, and even a stored false
    // would fail.
    EXPECT_FALSE(dialog.verified());
}

TEST(SensitivePasswordDialogTest, ARecoveryInsideClosesItRejectedWithTheRecoveredFlag)
{
    RecordingUiPrompts prompts;
    FakeCentralRecovery central;
    QString recovery_title;
    // The check is left empty because this path submits no password. The last argument receives
    // the recovery dialog, and its true reports a recovery that was completed.
    ui::SensitivePasswordDialog dialog(
        QStringLiteral("Ana"), &central, prompts, {}, nullptr, [&](QDialog& recovery) {
            recovery_title = recovery.windowTitle();
            return true;
        });
    dialog.show();
    button(dialog, QStringLiteral("¿Olvidó la contraseña?"))->click();
    EXPECT_EQ(recovery_title, QStringLiteral("Recuperar acceso"));
    EXPECT_TRUE(dialog.password_recovered());
    // A blank password gives the same Rejected result, so callers need password_recovered() to
    // tell the two apart.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    const auto infos = prompts.prompts_of(QStringLiteral("information"));
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].title, QStringLiteral("Contraseña actualizada"));
    EXPECT_EQ(infos[0].text,
              QStringLiteral("La sesión recordada fue cerrada. Vuelva a iniciar sesión con la nueva contraseña."));

    // Without a recovery service the link only warns.
    ui::SensitivePasswordDialog offline(QStringLiteral("ana"), nullptr, prompts);
    offline.open_password_recovery();
    EXPECT_FALSE(offline.password_recovered());
    // The recorder is shared with the first dialog, whose recovery must therefore have left no
    // warning of its own.
    EXPECT_EQ(prompts.prompts_of(QStringLiteral("warning")).size(), 1u);
}

TEST_F(MainWindowTest, TheSensitiveSectionChecksThePasswordInAJobWhileThePromptIsOpen)
{
    struct Case
    {
        const char* name;
        const char* typed;
        bool granted;
    };
    const Case cases[] = {
        {"exact", kAdminPassword, true},
        {"wrong", "otra-clave", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ran_in_job = false;
        bool answered_later = false;
        ui::MainWindowOptions options;
        options.prompts = &m_prompts;
        // Takes the place of the prompt: it starts the check the window supplies, looks at the
        // running tasks, waits for the verdict and returns what the dialog would have answered.
        options.ask_password = [&](QWidget*, const QString& username, const ui::PasswordCheck& check) {
            EXPECT_EQ(username, QStringLiteral("admin"));
            std::optional<bool> verified;
            check(QString::fromLatin1(c.typed), [&](bool result) { verified = result; });
            // A check that ran inline would have filled the verdict before returning. An empty one
            // shows that the answer comes later.
            answered_later = !verified.has_value();
            // Read before the wait below, while the job has yet to deliver its result.
            for (const auto& task : m_runner->active_tasks_snapshot()) {
                ran_in_job = ran_in_job || task.job_id == QStringLiteral("sensitive-access");
            }
            // Waits up to 20 seconds while still processing events, so a completion that arrives
            // through the event loop can be delivered. The callback writes to a local variable, so
            // the hook has to outlast it.
            EXPECT_TRUE(QTest::qWaitFor([&] { return verified.has_value(); }, 20000));
            return ui::SensitivePasswordAnswer{QString::fromLatin1(c.typed), false, verified};
        };
        ui::MainWindow& window = open_window(sign_in("admin", kAdminPassword), options);
        // Drops whatever signing in and opening the window recorded, so the warning count at the
        // end belongs to the access request.
        m_prompts.clear();
        m_prompts.answer_question(QMessageBox::Yes);

        EXPECT_EQ(window.request_sensitive_section_access(QStringLiteral("Ajustes salariales"),
                                                          QStringLiteral("access_salary_settings")),
                  c.granted);
        EXPECT_TRUE(ran_in_job);
        EXPECT_TRUE(answered_later);
        EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("warning")).size(), c.granted ? 0u : 1u);
    }
}

} // namespace
} // namespace velmora::test
