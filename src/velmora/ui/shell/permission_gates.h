#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <QString>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/domain/json.h"
#include "velmora/ui/workspace/workspace_roles.h"

class QWidget;

namespace velmora::application {
class AuthService;
} // namespace velmora::application

namespace velmora::ui {

class UiPrompts;

inline constexpr const char* kSettingsSectionLabel = "Configuracion";
inline constexpr const char* kSettingsAccessPermission = "access_profiles_settings";

/// The signed-in user's rights: permission key to flag. A missing or blank key is not granted.
class PermissionMap
{
public:
    PermissionMap() = default;
    explicit PermissionMap(domain::Json permissions);

    /// The trimmed key's flag; false for an empty key.
    bool has(std::string_view key) const;
    const domain::Json& values() const
    {
        return m_values;
    }

    bool operator==(const PermissionMap&) const = default;

private:
    domain::Json m_values = domain::Json::object();
};

/// The record's `user_id` read as a whole number (an integer, or text holding one); none otherwise.
std::optional<std::int64_t> signed_in_user_id(const domain::Json& user);
/// The sign-in record read once into the typed user; a missing or mistyped field keeps its default.
application::SignedInUser signed_in_user_from_record(const domain::Json& user);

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

/// What the protected password prompt answered: the password exactly as typed (none when cancelled), and whether the
/// user went through password recovery inside it.
struct SensitivePasswordAnswer
{
    std::optional<QString> password;
    bool recovered = false;
};

/// Asks the signed-in user (by user name) for their password again.
using SensitivePasswordPrompt = std::function<SensitivePasswordAnswer(QWidget* parent, const QString& username)>;

/// The plain password box "Acceso protegido" through the prompts seam; never reports a recovery.
SensitivePasswordPrompt prompts_password_prompt(UiPrompts& prompts);

/// Everything the sensitive-section check needs from its window.
struct SensitiveAccessRequest
{
    QWidget* parent = nullptr;
    UiPrompts& prompts;
    application::AuthService& auth;
    const PermissionMap& permissions;
    /// The signed-in user record (`user_id`, `username`).
    const domain::Json& user;
    const SensitivePasswordPrompt& ask_password;
    /// Called when the user went through password recovery (the prompt then answers no password).
    std::function<void()> on_password_recovered;
};

/// Permission, confirmation "Zona delicada", then the password again: checked exactly as typed first and, only if that
/// fails and trimming changes it, trimmed. Refused without a message when declined, cancelled or blank; every request
/// asks again. Never throws.
bool request_sensitive_section_access(const SensitiveAccessRequest& request,
                                      const QString& section_label,
                                      const QString& permission_key);

} // namespace velmora::ui
