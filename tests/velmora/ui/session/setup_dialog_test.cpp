/*
 * Checks the form that creates the first administrator: its appearance, the order of its
 * validations, the values it hands back, its layout at large fonts, and the e-mail rule it relies
 * on. The fixture fills the fields by object name and presses the real Save button without running
 * the dialog modally. A failed save shows up as one recorded warning and a result that stays
 * Rejected, a good one as Accepted with normalised values.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui_recording_prompts.h"
#include "velmora/ui/session/initial_setup_dialog.h"

namespace velmora::ui {
namespace {

// Satisfies the password policy, so a test using it can get as far as the confirmation check.
constexpr const char* kStrongPassword = "Clave-Segura-2024";

class InitialSetupDialogTest : public testing::Test
{
protected:
    QLineEdit* edit(const char* name)
    {
        auto* found = m_dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void fill(const QString& username,
              const QString& full_name,
              const QString& email,
              const QString& password,
              const QString& confirmation)
    {
        edit("setupUsernameEdit")->setText(username);
        edit("setupFullNameEdit")->setText(full_name);
        edit("setupRecoveryEmailEdit")->setText(email);
        edit("setupPasswordEdit")->setText(password);
        edit("setupConfirmationEdit")->setText(confirmation);
    }

    /// Presses Save; true when the dialog accepted.
    bool press_save()
    {
        // A dialog keeps its last result code, so without this reset an earlier Accepted could
        // pass for the outcome of this press.
        m_dialog.setResult(QDialog::Rejected);
        m_dialog.findChild<QDialogButtonBox*>("setupButtons")->button(QDialogButtonBox::Save)->click();
        return m_dialog.result() == QDialog::Accepted;
    }

    test::RecordingUiPrompts m_prompts;
    // Declared after the recorder because it is built with it. Members are destroyed in reverse
    // order, so the recorder also outlives the dialog.
    InitialSetupDialog m_dialog{m_prompts};
};

TEST_F(InitialSetupDialogTest, ShowsTheFirstAdministratorForm)
{
    EXPECT_EQ(m_dialog.objectName(), "initialSetupDialog");
    EXPECT_EQ(m_dialog.windowTitle(), "Configuración inicial segura");
    EXPECT_TRUE(m_dialog.isModal());
    EXPECT_EQ(m_dialog.findChild<QLabel*>("dialogTitle")->text(), "Cree el primer administrador de esta instalación");
    EXPECT_EQ(edit("setupUsernameEdit")->placeholderText(), "administrador");
    EXPECT_EQ(edit("setupPasswordEdit")->placeholderText(), "Mínimo 8 caracteres");
    EXPECT_EQ(edit("setupPasswordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(m_dialog.minimumSize(), QSize(460, 320));

    // One check box must reveal both fields, the password and its confirmation.
    m_dialog.findChild<QCheckBox*>("setupShowPasswordCheck")->setChecked(true);
    EXPECT_EQ(edit("setupPasswordEdit")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit("setupConfirmationEdit")->echoMode(), QLineEdit::Normal);
}

TEST_F(InitialSetupDialogTest, SaveWarnsAboutTheFirstFailingCheckAndStaysOpen)
{
    struct Case
    {
        const char* name;
        QString username;
        QString full_name;
        QString email;
        QString password;
        QString confirmation;
        QString warning;
    };
    const QString good = QString::fromLatin1(kStrongPassword);
    // Rows break later rules too, which pins down the order of the checks. The first has a blank
    // user but also the e-mail "a@b", the short password "abc" and a confirmation of "x", and
    // still only the user name may be reported. The order is user, name, e-mail, password policy,
    // confirmation.
    const Case cases[] = {
        {"blank user", "  ", "Ana", "a@b", "abc", "x", "Ingrese un usuario"},
        {"blank name", "ana", " ", "a@b", "abc", "x", "Ingrese el nombre del responsable"},
        {"no dot after the at", "ana", "Ana", "a@b", "abc", "x", "Ingrese un correo de recuperación válido."},
        {"policy before confirmation",
         "ana",
         "Ana",
         "ana@empresa.co",
         "abc",
         "x",
         "La contraseña debe tener al menos 8 caracteres"},
        {"confirmation differs",
         "ana",
         "Ana",
         "ana@empresa.co",
         good,
         good + "x",
         "La confirmación de contraseña no coincide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_prompts.clear();
        fill(c.username, c.full_name, c.email, c.password, c.confirmation);

        EXPECT_FALSE(press_save());

        // Exactly one prompt: validation stops at the first failure instead of piling up messages.
        ASSERT_EQ(m_prompts.prompts().size(), 1U);
        EXPECT_EQ(m_prompts.prompts()[0].kind, "warning");
        EXPECT_EQ(m_prompts.prompts()[0].title, "Configuración inicial");
        EXPECT_EQ(m_prompts.prompts()[0].text, c.warning);
    }
}

TEST_F(InitialSetupDialogTest, AcceptsValidValuesAndReturnsThemNormalised)
{
    const QString password = QStringLiteral(" Clave-Segura-2024 ");
    fill("  Ana.Admin ", "  Ana  María Pérez ", " Ana@Empresa.COM.co ", password, password);

    EXPECT_TRUE(press_save());

    EXPECT_TRUE(m_prompts.prompts().empty());
    // User name and e-mail are trimmed and lowercased. The full name loses its outer spaces but
    // keeps the double space inside, and the password keeps even its outer spaces, since changing
    // it would lock out whoever typed it that way.
    EXPECT_EQ(m_dialog.values(),
              (InitialSetupValues{"ana.admin", "Ana  María Pérez", "ana@empresa.com.co", " Clave-Segura-2024 "}));
}

// At a large zoom the label column would leave the fields a sliver: the labels move above their fields then.
TEST_F(InitialSetupDialogTest, LabelsGoAboveTheFieldsWhenTheyWouldTakeTheFieldsRoom)
{
    const struct
    {
        double font_scale;
        bool above;
    } cases[] = {{1.0, false}, {1.7, true}};
    const QFont usual = m_dialog.font();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font_scale);
        QFont font = usual;
        // Scales from the original size, not the current one, so the cases do not build on each
        // other: a 10 point font becomes 17 points in the second.
        font.setPointSizeF(usual.pointSizeF() * c.font_scale);
        m_dialog.setFont(font);
        m_dialog.resize(540, 600);
        m_dialog.show();
        // Positions are meaningful only once the shown dialog has processed its layout events.
        QApplication::processEvents();
        QLineEdit* email = edit("setupRecoveryEmailEdit");
        const QWidget* label = m_dialog.findChild<QFormLayout*>()->labelForField(email);
        ASSERT_NE(label, nullptr);
        // Both corners are converted to dialog coordinates so they can be compared whatever the
        // widgets' parents are.
        const QPoint label_at = label->mapTo(&m_dialog, QPoint(0, 0));
        const QPoint field_at = email->mapTo(&m_dialog, QPoint(0, 0));
        if (c.above) {
            EXPECT_GE(field_at.y(), label_at.y() + label->height());
            // At a width of 540 the field must be wider than 405 pixels, which it could not be
            // with a wide label beside it.
            EXPECT_GT(email->width(), m_dialog.width() * 3 / 4);
        } else {
            // A label at x 10 that is 100 wide ends at pixel 109, so a field starting at 110
            // passes. It may touch the label but not overlap it.
            EXPECT_GT(field_at.x(), label_at.x() + label->width() - 1);
        }
        m_dialog.hide();
    }
}

TEST(RecoveryEmailTest, NeedsOneAtAndADotWithTextOnBothSides)
{
    struct Case
    {
        const char* email;
        bool valid;
    };
    // "a@b." has nothing after the dot, "a@.c" nothing before it, and "@b.c" nothing before the at
    // sign. A second at sign fails whether adjacent or further on, as does a space on either side,
    // while several dots in the domain are fine.
    const Case cases[] = {
        {"a@b.c", true},
        {"ana@empresa.com.co", true},
        {"a@b", false},
        {"a@b.", false},
        {"a@.c", false},
        {"@b.c", false},
        {"a@@b.c", false},
        {"a@b@c.d", false},
        {"a b@c.d", false},
        {"a@b.c d", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(is_valid_recovery_email(QString::fromUtf8(c.email)), c.valid);
    }
}

} // namespace
} // namespace velmora::ui
