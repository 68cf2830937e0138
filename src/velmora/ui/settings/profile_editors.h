#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>

#include "velmora/ui/foundation/dialog_runner.h"
#include "velmora/ui/settings/settings_centre_types.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::ui {

class UiPrompts;

/// The role's defaults for the 19 catalogue keys: all on for "SUPERVISOR", the three operating rights otherwise.
PermissionFlags default_permissions_for_role(const QString& role);
/// The role's defaults overridden by the catalogue keys of `given`; other keys are dropped.
PermissionFlags normalize_permissions_for_role(const std::optional<PermissionFlags>& given, const QString& role);

/// "Crear perfil" / "Editar perfil": a user profile's account fields, role and permissions. Validates, stores nothing.
class UserProfileFormDialog : public QDialog
{
    Q_OBJECT

public:
    /// `initial` is the row being edited; none creates. `run_dialog` opens the permissions editor.
    UserProfileFormDialog(bool edit_mode,
                          const std::optional<ProfileRow>& initial,
                          std::vector<PermissionDefinition> permission_definitions,
                          UiPrompts& prompts,
                          QWidget* parent = nullptr,
                          DialogRunner run_dialog = {});

    ProfileFormPayload payload() const;
    /// "Configurar permisos...".
    void open_permissions_dialog();
    /// OK: the checks in order, a warning "Perfiles" and the dialog left open on the first that fails.
    void submit();
    QString permissions_summary() const;

    QLineEdit* username_field() const
    {
        return m_username;
    }
    QLineEdit* full_name_field() const
    {
        return m_full_name;
    }
    QLineEdit* email_field() const
    {
        return m_email;
    }
    QLineEdit* password_field() const
    {
        return m_password;
    }
    QLineEdit* confirm_field() const
    {
        return m_confirm;
    }
    QComboBox* role_combo() const
    {
        return m_role;
    }
    QPushButton* permissions_button() const
    {
        return m_permissions_button;
    }

private:
    void apply_role_policy();
    void refresh_summary();
    QString chosen_role() const;

    bool m_edit_mode;
    std::int64_t m_user_id = 0;
    std::vector<PermissionDefinition> m_definitions;
    UiPrompts& m_prompts;
    DialogRunner m_run_dialog;
    PermissionFlags m_working;
    PermissionFlags m_operator_snapshot;
    QString m_active_role;

    QLineEdit* m_username = nullptr;
    QLineEdit* m_full_name = nullptr;
    QLineEdit* m_email = nullptr;
    QComboBox* m_gender = nullptr;
    QComboBox* m_role = nullptr;
    QCheckBox* m_active = nullptr;
    QPushButton* m_permissions_button = nullptr;
    QLabel* m_summary = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
};

/// "Actualizar contraseña": a new password for an existing profile, with the recovery e-mail when the profile has
/// no central recovery yet.
class PasswordResetDialog : public QDialog
{
    Q_OBJECT

public:
    PasswordResetDialog(const QString& username, bool recovery_configured, UiPrompts& prompts, QWidget* parent = nullptr);

    QString new_password() const;
    /// Trimmed and lower-cased; empty when not asked.
    QString recovery_email() const;
    void submit();

    QLineEdit* password_field() const
    {
        return m_password;
    }
    QLineEdit* confirm_field() const
    {
        return m_confirm;
    }
    QLineEdit* email_field() const
    {
        return m_email;
    }

private:
    QString m_username;
    UiPrompts& m_prompts;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLineEdit* m_email = nullptr;
};

/// "Permisos del perfil": one check box per permission definition.
class PermissionsEditorDialog : public QDialog
{
    Q_OBJECT

public:
    PermissionsEditorDialog(std::vector<PermissionDefinition> permission_definitions,
                            const PermissionFlags& current_permissions,
                            const QString& role,
                            QWidget* parent = nullptr);

    PermissionFlags selected_permissions() const;
    /// "Usar permisos por rol".
    void apply_role_defaults();
    /// "Activar todo" / "Desactivar todo".
    void toggle_all(bool on);
    QCheckBox* check_box(const QString& key) const;

private:
    std::vector<PermissionDefinition> m_definitions;
    PermissionFlags m_role_defaults;
    std::vector<std::pair<QString, QCheckBox*>> m_boxes;
};

} // namespace velmora::ui
