/*
 * Drives the login form through its widgets, found by object name, and through its own accessors.
 * Each test gives the dialog a recording prompt object, so messages can be read back after the
 * action that caused them. Typed input travels from the line edits to credentials() and
 * mfa_code(), and the chosen start mode to startup_mode(). Where account recovery succeeds, a
 * callback passed to the constructor operates the recovery dialog in place of a user, and the
 * outcome flows back into the login form.
 */
#include "velmora/ui/session/login_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "startup_fixture.h"
#include "ui_recording_prompts.h"
#include "velmora/ui/session/recovery_dialog.h"

namespace velmora::ui {
namespace {

template <class Widget>
Widget* child(QDialog& dialog, const char* name)
{
    // The expectation records a wrong name but does not end the test; printing the name tells
    // which lookup failed, since callers use the pointer at once.
    auto* found = dialog.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(LoginDialogTest, OffersSignInExitAndRecoveryWithTheCodeRowHidden)
{
    test::RecordingUiPrompts prompts;
    LoginDialog dialog(prompts);

    EXPECT_EQ(dialog.windowTitle(), "Iniciar sesión");
    EXPECT_EQ(child<QLabel>(dialog, "loginDescription")->text(), "Ingrese sus credenciales para acceder al sistema.");
    EXPECT_EQ(child<QPushButton>(dialog, "loginExitButton")->text(), "SALIDA");
    EXPECT_EQ(child<QPushButton>(dialog, "loginRecoveryButton")->text(), "¿Olvidó su usuario o contraseña?");
    EXPECT_TRUE(child<QPushButton>(dialog, "loginRecoveryButton")->isFlat());
    EXPECT_EQ(child<QPushButton>(dialog, "loginEnterButton")->text(), "Entrar");
    EXPECT_TRUE(child<QPushButton>(dialog, "loginEnterButton")->isDefault());
    // The dialog is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // asks whether the widget would appear once the dialog does, which tells a hidden row from an
    // unshown window.
    EXPECT_FALSE(child<QLineEdit>(dialog, "loginMfaCodeEdit")->isVisibleTo(&dialog));
    EXPECT_FALSE(child<QLabel>(dialog, "loginMfaLabel")->isVisibleTo(&dialog));
    EXPECT_FALSE(child<QCheckBox>(dialog, "loginRememberSessionCheck")->isChecked());
    EXPECT_EQ(dialog.minimumSize(), QSize(480, 290));

    child<QPushButton>(dialog, "loginExitButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The same dialog is used again after a rejection: the second click replaces the stored
    // result, so both buttons are proved on one instance.
    child<QPushButton>(dialog, "loginEnterButton")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(LoginDialogTest, TrimsTheUserNameAndCodeButNotThePassword)
{
    test::RecordingUiPrompts prompts;
    LoginDialog dialog(prompts);
    child<QLineEdit>(dialog, "loginUsernameEdit")->setText("  ana ");
    child<QLineEdit>(dialog, "loginPasswordEdit")->setText(" clave con espacios ");
    auto* code = child<QLineEdit>(dialog, "loginMfaCodeEdit");
    code->setText("viejo");

    dialog.request_mfa_code();
    // The code is typed after request_mfa_code() because that call empties the field; text set
    // earlier would be lost.
    code->setText(" 123456 ");

    EXPECT_EQ(dialog.credentials(), std::make_pair(QString("ana"), QString(" clave con espacios ")));
    EXPECT_EQ(dialog.mfa_code(), "123456");
    EXPECT_TRUE(code->isVisibleTo(&dialog));
    EXPECT_TRUE(child<QLabel>(dialog, "loginMfaLabel")->isVisibleTo(&dialog));
    // Twenty digits go in and sixteen come out, so a code longer than 16 characters is cut rather
    // than refused.
    code->setText(QString(20, QLatin1Char('7')));
    EXPECT_EQ(dialog.mfa_code(), QString(16, QLatin1Char('7')));
}

TEST(LoginDialogTest, RevealedCodeRowIsEmptiedAndFocused)
{
    test::RecordingUiPrompts prompts;
    LoginDialog dialog(prompts);
    // Unlike the tests that ask isVisibleTo(), this one checks isVisible(), which needs a shown
    // window.
    dialog.show();
    auto* code = child<QLineEdit>(dialog, "loginMfaCodeEdit");
    code->setText("viejo");

    dialog.request_mfa_code();

    EXPECT_TRUE(code->isVisible());
    EXPECT_TRUE(code->text().isEmpty());
    // QWidget::focusWidget() names the child that last took focus inside the dialog, so the check
    // does not depend on the window being active on the desktop.
    EXPECT_EQ(dialog.focusWidget(), code);
}

TEST(LoginDialogTest, StartModesExistOnlyWithDevelopmentTools)
{
    test::RecordingUiPrompts prompts;
    LoginDialog plain(prompts);
    // Without development tools the combo still exists with one hidden entry, so startup_mode()
    // has a value to return and callers need no special case.
    EXPECT_EQ(plain.startup_mode_combo()->count(), 1);
    EXPECT_FALSE(plain.startup_mode_combo()->isVisibleTo(&plain));
    EXPECT_EQ(plain.startup_mode(), "current");

    LoginDialog developer(prompts, true);
    EXPECT_EQ(child<QLabel>(developer, "loginDescription")->text(),
              "Ingrese sus credenciales y elija cómo iniciar los datos de desarrollo.");
    EXPECT_TRUE(child<QLabel>(developer, "loginDevelopmentNote")->text().startsWith("Si eliges 'desde 0'"));
    QStringList labels;
    QStringList modes;
    for (int i = 0; i < developer.startup_mode_combo()->count(); ++i) {
        // startup_mode() follows the current selection, so each entry is selected in turn to pair
        // its label with its mode; index 1, for instance, gives the demo label and "demo".
        developer.startup_mode_combo()->setCurrentIndex(i);
        labels << developer.startup_mode_combo()->currentText();
        modes << developer.startup_mode();
    }
    EXPECT_EQ(labels,
              (QStringList{"Usar base actual", "Usar datos demo artificiales", "Iniciar desde 0 (limpiar datos)"}));
    EXPECT_EQ(modes, (QStringList{"current", "demo", "clean"}));
    // Having the tools, even with "clean" left selected by the loop, does not turn development
    // mode on by itself.
    EXPECT_FALSE(developer.development_mode_enabled());
}

TEST(LoginDialogTest, RecoveryWithoutAServiceIsRefused)
{
    test::RecordingUiPrompts prompts;
    LoginDialog dialog(prompts);

    child<QPushButton>(dialog, "loginRecoveryButton")->click();

    ASSERT_EQ(prompts.prompts().size(), 1U);
    EXPECT_EQ(prompts.prompts()[0].kind, "warning");
    EXPECT_EQ(prompts.prompts()[0].title, "Recuperación");
    EXPECT_EQ(prompts.prompts()[0].text, "La recuperación firmada no está disponible en esta instalación.");
}

TEST(LoginDialogTest, CompletedRecoveryPutsTheRecoveredUserNameInTheForm)
{
    test::RecordingUiPrompts prompts;
    test::FakeCentralRecovery central;
    central.start_answer = application::RecoveryStart{"a***@empresa.com", "s-1", "t-1"};
    central.complete_answer = application::RecoveredAccount{"ana", true};
    // The callback runs inside the click on the recovery button, so the whole recovery is finished
    // when that click returns. Its bool tells the login form whether the recovery was accepted.
    LoginDialog dialog(prompts, false, &central, nullptr, [&](QDialog& recovery) {
        // The form holds " Ana ", yet the recovery dialog starts with "ana": spaces are dropped
        // and case is lowered on the way.
        EXPECT_EQ(recovery.findChild<QLineEdit*>("recoveryUsernameEdit")->text(), "ana");
        recovery.findChild<QPushButton*>("recoveryStartButton")->click();
        recovery.findChild<QLineEdit*>("recoveryPasswordEdit")->setText("Nueva-Clave-2024");
        recovery.findChild<QLineEdit*>("recoveryConfirmationEdit")->setText("Nueva-Clave-2024");
        recovery.findChild<QPushButton*>("recoveryCompleteButton")->click();
        return recovery.result() == QDialog::Accepted;
    });
    child<QLineEdit>(dialog, "loginUsernameEdit")->setText(" Ana ");
    child<QLineEdit>(dialog, "loginPasswordEdit")->setText("vieja");

    child<QPushButton>(dialog, "loginRecoveryButton")->click();

    // The old password "vieja" is gone as well, so the user must type the new one.
    EXPECT_EQ(dialog.credentials(), std::make_pair(QString("ana"), QString()));
    // The first message comes from the recovery dialog after its start step, the second from the
    // login form once recovery was accepted.
    const auto information = prompts.prompts_of("information");
    ASSERT_EQ(information.size(), 2U);
    EXPECT_EQ(information[0].title, "Revise su correo");
    EXPECT_EQ(information[1].title, "Contraseña restablecida");
    EXPECT_EQ(information[1].text, "La contraseña local cambió correctamente. Inicie sesión con la nueva clave.");
}

} // namespace
} // namespace velmora::ui
