/*
 * Drives the profile form, the permissions editor and the password dialog through their own fields
 * and submit calls. Warnings go to a recording prompt object, so a test reads back the last title
 * and text where a user would see a message box. The form opens its permissions editor through a
 * function held by the fixture, which lets a test act on the editor and decide whether it counts
 * as accepted. Results are then read from the payload, the dialog result and the summary text.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "ui_recording_prompts.h"
#include "velmora/domain/permission_catalogue.h"
#include "velmora/ui/settings/profile_editors.h"

namespace velmora::ui {
namespace {

std::vector<PermissionDefinition> catalogue()
{
    return {domain::PERMISSION_DEFINITIONS.begin(), domain::PERMISSION_DEFINITIONS.end()};
}

// Counts the flags set to true; the size of the map would not do, because a key can be present
// with its value false.
int enabled(const PermissionFlags& flags)
{
    int count = 0;
    for (const auto& [key, on] : flags) {
        count += on ? 1 : 0;
    }
    return count;
}

class ProfileEditorsTest : public testing::Test
{
protected:
    // The dialog function captures the fixture and looks up m_editor when it is called, so a test
    // may replace m_editor after the form exists. A form must not outlive the fixture.
    std::unique_ptr<UserProfileFormDialog> create_form(std::vector<PermissionDefinition> definitions = catalogue())
    {
        return std::make_unique<UserProfileFormDialog>(
            false, std::nullopt, std::move(definitions), m_prompts, nullptr, [this](QDialog& dialog) {
                return m_editor(dialog);
            });
    }
    // Joins title and text of the newest warning with a bar; an empty string means that no warning
    // was recorded.
    QString last_warning() const
    {
        const auto warnings = m_prompts.prompts_of(QStringLiteral("warning"));
        return warnings.empty() ? QString() : warnings.back().title + QLatin1Char('|') + warnings.back().text;
    }

    test::RecordingUiPrompts m_prompts;
    std::function<bool(QDialog&)> m_editor = [](QDialog&) {
        return false;
    };
};

TEST_F(ProfileEditorsTest, TheCreateFormChecksTheEmailBeforeThePolicyAndThePolicyBeforeTheConfirmation)
{
    struct Case
    {
        const char* name;
        const char* email;
        const char* password;
        const char* confirm;
        const char* warning;
    };
    // The rows before the last also break the rules checked later, so the text shows which check
    // ran first: the three bad emails come with password x and confirmation y, and corta (5
    // characters, under the minimum of 8) comes with a different confirmation. In the last row
    // just the final digit differs.
    const Case cases[] = {
        {"no dot after the at sign", "ana@empresa", "x", "y", "Perfiles|Ingrese un correo de recuperación válido."},
        {"two at signs", "ana@@empresa.com", "x", "y", "Perfiles|Ingrese un correo de recuperación válido."},
        {"a blank inside", "ana maria@empresa.com", "x", "y", "Perfiles|Ingrese un correo de recuperación válido."},
        {"weak password", "ana@empresa.com", "corta", "otra", "Perfiles|La contraseña debe tener al menos 8 caracteres"},
        {"confirmation", "ana@empresa.com", "Clave-Segura 9", "Clave-Segura 8",
         "Perfiles|La confirmación de contraseña no coincide."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = create_form();
        form->username_field()->setText(QStringLiteral("  AnaR "));
        form->full_name_field()->setText(QStringLiteral(" Ana Ruiz "));
        form->email_field()->setText(QString::fromUtf8(c.email));
        form->password_field()->setText(QString::fromUtf8(c.password));
        form->confirm_field()->setText(QString::fromUtf8(c.confirm));
        form->submit();
        EXPECT_EQ(last_warning(), QString::fromUtf8(c.warning));
        EXPECT_NE(form->result(), QDialog::Accepted);
    }

    // A correct submit trims the username, the full name and the email, and puts the username and
    // the email in lower case. The password must keep its leading space, as it is part of what the
    // user chose.
    auto form = create_form();
    form->username_field()->setText(QStringLiteral("  AnaR "));
    form->full_name_field()->setText(QStringLiteral(" Ana Ruiz "));
    form->email_field()->setText(QStringLiteral(" Ana@Empresa.com "));
    form->password_field()->setText(QStringLiteral(" Clave-Segura 9"));
    form->confirm_field()->setText(QStringLiteral(" Clave-Segura 9"));
    form->submit();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    const ProfileFormPayload payload = form->payload();
    EXPECT_EQ(payload.username, QStringLiteral("anar"));
    EXPECT_EQ(payload.full_name, QStringLiteral("Ana Ruiz"));
    EXPECT_EQ(payload.recovery_email, QStringLiteral("ana@empresa.com"));
    EXPECT_EQ(payload.password, QStringLiteral(" Clave-Segura 9"));
    // No role was picked, so a new form stands on OPERADOR with that role's defaults.
    EXPECT_EQ(payload.role, QStringLiteral("OPERADOR"));
    EXPECT_EQ(payload.permissions, default_permissions_for_role(QStringLiteral("OPERADOR")));
}

TEST_F(ProfileEditorsTest, SwitchingToAdministratorAndBackRestoresTheOperatorsPermissions)
{
    auto form = create_form();
    EXPECT_EQ(form->permissions_summary(), QStringLiteral("Permisos activos: 3/19"));
    // The operator gets view_audit in the editor.
    m_editor = [](QDialog& dialog) {
        // A cast to a reference throws if the form opens some other dialog, so the test fails
        // there instead of going on.
        auto& editor = dynamic_cast<PermissionsEditorDialog&>(dialog);
        editor.check_box(QStringLiteral("view_audit"))->setChecked(true);
        return true;
    };
    form->open_permissions_dialog();
    EXPECT_EQ(form->permissions_summary(), QStringLiteral("Permisos activos: 4/19"));
    const PermissionFlags operator_map = form->payload().permissions;
    EXPECT_TRUE(operator_map.at(QStringLiteral("view_audit")));

    form->role_combo()->setCurrentIndex(0);
    EXPECT_EQ(form->permissions_summary(), QStringLiteral("Perfil administrador: acceso total (19/19)."));
    EXPECT_FALSE(form->permissions_button()->isEnabled());
    EXPECT_EQ(form->payload().permissions.size(), 19u);
    EXPECT_EQ(enabled(form->payload().permissions), 19);

    // Going back must bring the edited set of 4, not the operator's defaults of 3 nor the
    // administrator's 19.
    form->role_combo()->setCurrentIndex(1);
    EXPECT_EQ(form->payload().permissions, operator_map);
    EXPECT_TRUE(form->permissions_button()->isEnabled());
}

TEST_F(ProfileEditorsTest, EditingAStoredAdministratorAndTheEditorsDefaults)
{
    ProfileRow stored;
    stored.id = 7;
    stored.username = QStringLiteral("pgomez");
    stored.full_name = QStringLiteral("Pedro Gómez");
    // The role is stored in lower case and still has to select entry 0, the administrator.
    stored.role = QStringLiteral("supervisor");
    stored.permissions = default_permissions_for_role(QStringLiteral("SUPERVISOR"));
    UserProfileFormDialog form(true, stored, catalogue(), m_prompts);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Editar perfil"));
    EXPECT_TRUE(form.username_field()->isReadOnly());
    // In edit mode these two fields do not exist, so callers must expect null, and the payload
    // below carries both values empty.
    EXPECT_EQ(form.email_field(), nullptr);
    EXPECT_EQ(form.password_field(), nullptr);
    EXPECT_EQ(form.role_combo()->currentIndex(), 0);

    // Switched to operator it keeps every permission until changed.
    form.role_combo()->setCurrentIndex(1);
    EXPECT_EQ(enabled(form.payload().permissions), 19);
    const ProfileFormPayload payload = form.payload();
    EXPECT_EQ(payload.id, 7);
    EXPECT_TRUE(payload.password.isEmpty());
    EXPECT_TRUE(payload.recovery_email.isEmpty());

    // The editor starts from the flags it is given, 19 here, although it is told the role is
    // OPERADOR; the role's defaults come in when apply_role_defaults is called.
    PermissionsEditorDialog editor(catalogue(), payload.permissions, QStringLiteral("OPERADOR"));
    EXPECT_EQ(enabled(editor.selected_permissions()), 19);
    editor.apply_role_defaults();
    EXPECT_EQ(editor.selected_permissions(), default_permissions_for_role(QStringLiteral("OPERADOR")));
    editor.toggle_all(false);
    EXPECT_EQ(enabled(editor.selected_permissions()), 0);

    // Without a catalogue.
    auto bare = create_form({});
    EXPECT_EQ(bare->permissions_summary(), QStringLiteral("Permisos sin catalogo definido."));
    EXPECT_FALSE(bare->permissions_button()->isEnabled());
    EXPECT_EQ(bare->permissions_button()->toolTip(), QStringLiteral("No hay definiciones de permisos disponibles"));
}

TEST_F(ProfileEditorsTest, ThePasswordDialogAsksTheEmailOnlyWithoutRecovery)
{
    // The flag says that a recovery email is already set, so there is no field and the dialog
    // hands back an empty one.
    PasswordResetDialog configured(QStringLiteral("ana"), true, m_prompts);
    EXPECT_EQ(configured.email_field(), nullptr);
    configured.password_field()->setText(QStringLiteral("Clave-Segura 9"));
    configured.confirm_field()->setText(QStringLiteral("Clave-Segura 9"));
    configured.submit();
    EXPECT_EQ(configured.result(), QDialog::Accepted);
    EXPECT_TRUE(configured.recovery_email().isEmpty());

    PasswordResetDialog missing(QStringLiteral("ana"), false, m_prompts);
    ASSERT_NE(missing.email_field(), nullptr);
    missing.password_field()->setText(QStringLiteral("Clave-Segura 9"));
    missing.confirm_field()->setText(QStringLiteral("Clave-Segura 9"));
    missing.email_field()->setText(QStringLiteral("ana@empresa"));
    missing.submit();
    EXPECT_EQ(last_warning(), QStringLiteral("Perfiles|Ingrese un correo de recuperación válido."));
    // A refused submit leaves the dialog usable, so the same one is corrected and submitted again;
    // the email comes back trimmed and in lower case.
    missing.email_field()->setText(QStringLiteral(" ANA@empresa.co "));
    missing.submit();
    EXPECT_EQ(missing.result(), QDialog::Accepted);
    EXPECT_EQ(missing.recovery_email(), QStringLiteral("ana@empresa.co"));
}

} // namespace
} // namespace velmora::ui
