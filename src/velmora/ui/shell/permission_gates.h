#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <QString>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/domain/permission_catalogue.h"
#include "velmora/ui/session/sensitive_password_dialog.h"
#include "velmora/ui/workspace/workspace_roles.h"

class QWidget;

namespace velmora::application {
class AuthService;
class CentralRecoveryService;
} // namespace velmora::application

namespace velmora::ui {

class ManagedTaskRunner;
class ServiceJobs;
class UiPrompts;

inline constexpr const char* kSettingsSectionLabel = "Configuracion";
inline constexpr const char* kSettingsAccessPermission = "access_profiles_settings";

/// The signed-in user's rights: permission key to flag. A missing or blank key is not granted.
class PermissionMap
{
public:
    PermissionMap() = default;
    explicit PermissionMap(domain::PermissionSet permissions);

    /// The trimmed key's flag; false for an empty key.
    bool has(std::string_view key) const;
    const domain::PermissionSet& values() const
    {
        return m_values;
    }

    bool operator==(const PermissionMap&) const = default;

private:
    domain::PermissionSet m_values;
};

/// The user's id; none while nobody is signed in (no positive id).
std::optional<std::int64_t> signed_in_user_id(const application::SignedInUser& user);

/// A page that is enabled (and listed in the sidebar) only when its permission is granted.
struct PageGate
{
    WorkspacePage page;
    const char* permission;
};

/// In the order the gates are applied.
inline constexpr std::array<PageGate, 3> PAGE_GATES{{
    {WorkspacePage::Results, "view_results_export"},
    {WorkspacePage::Audit, "view_audit"},
    {WorkspacePage::Kiosk, "manage_attendance_devices"},
}};

/// The rights handed to the markings, employees and schedules pages through `set_permissions`.
WorkspacePermissions workspace_permissions_for(WorkspacePage page, const PermissionMap& permissions);

/// What the protected password prompt answered: the password exactly as typed (none when cancelled), whether the
/// user went through password recovery inside it, and the answer of the check when the prompt ran it itself.
struct SensitivePasswordAnswer
{
    std::optional<QString> password;
    bool recovered = false;
    std::optional<bool> verified;
};

/// Asks the signed-in user (by user name) for their password again; may run `check` while it is still open.
using SensitivePasswordPrompt =
    std::function<SensitivePasswordAnswer(QWidget* parent, const QString& username, const PasswordCheck& check)>;

/// The protected password dialog "Acceso protegido", which keeps itself open while the check runs; its password
/// recovery calls the central service in jobs of `runner`.
SensitivePasswordPrompt sensitive_password_dialog_prompt(UiPrompts& prompts,
                                                         application::CentralRecoveryService* recovery_service,
                                                         ManagedTaskRunner& runner);

/// A plain password box through the prompts seam (tests); never reports a recovery and leaves the check to the caller.
SensitivePasswordPrompt prompts_password_prompt(UiPrompts& prompts);

/// The user's password checked in a job of `jobs` (key "sensitive-access"): exactly as typed first and, only if that
/// fails and trimming changes it, trimmed. A failing or refused job answers false.
PasswordCheck password_check_job(ServiceJobs& jobs, application::AuthService& auth, std::optional<std::int64_t> user_id);

/// Everything the sensitive-section check needs from its window.
struct SensitiveAccessRequest
{
    QWidget* parent = nullptr;
    UiPrompts& prompts;
    application::AuthService& auth;
    const PermissionMap& permissions;
    const application::SignedInUser& user;
    const SensitivePasswordPrompt& ask_password;
    /// Verifies the password away from the UI thread.
    PasswordCheck check;
    /// Called when the user went through password recovery (the prompt then answers no password).
    std::function<void()> on_password_recovered;
};

/// Permission, confirmation "Zona delicada", then the password again, verified by `check` (inside the prompt when it
/// runs it, else while a local event loop waits for the answer). Refused without a message when declined, cancelled
/// or blank; every request asks again. Never throws.
bool request_sensitive_section_access(const SensitiveAccessRequest& request,
                                      const QString& section_label,
                                      const QString& permission_key);

} // namespace velmora::ui
