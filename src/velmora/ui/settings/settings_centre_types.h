#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "velmora/application/services/settings/program_settings_service.h"
#include "velmora/domain/permission_catalogue.h"

namespace velmora::ui {

/// One employee of the salary editor.
struct SalaryEmployee
{
    std::int64_t id = 0;
    QString full_name;
    QString employee_code;
    bool is_active = true;

    bool operator==(const SalaryEmployee&) const = default;
};

/// The backup page's settings as shown, with the last known copy.
struct BackupPageValues
{
    bool enabled = false;
    /// "HH:mm".
    QString schedule_time = QStringLiteral("23:00");
    int interval_minutes = 1440;
    QString directory;
    bool overwrite = false;
    QString last_success_at;
    QString last_path;
};

/// What the backup page hands back.
struct BackupPagePayload
{
    bool enabled = false;
    QString schedule_time;
    int interval_minutes = 1440;
    /// Trimmed; may be empty (the default folder).
    QString directory;
    bool overwrite = false;

    bool operator==(const BackupPagePayload&) const = default;
};

using domain::PermissionDefinition;

/// A catalogue text as the dialogs show it; a missing text reads as empty.
inline QString permission_text(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

using PermissionFlags = std::map<QString, bool>;

/// One user profile of the profiles page.
struct ProfileRow
{
    std::int64_t id = 0;
    QString username;
    QString full_name;
    QString gender;
    QString role;
    bool is_active = true;
    bool recovery_configured = false;
    PermissionFlags permissions;
};

/// What the profile form hands back.
struct ProfileFormPayload
{
    std::int64_t id = 0;
    QString username;
    QString full_name;
    QString gender = QStringLiteral("NO_DEFINIDO");
    QString role = QStringLiteral("OPERADOR");
    bool is_active = true;
    /// Exactly as typed; empty when editing.
    QString password;
    /// Trimmed and lower-cased; empty when editing.
    QString recovery_email;
    PermissionFlags permissions;
};

/// The settings centre's final state.
struct AppearancePayload
{
    QString profile;
    int premium_blend_distance = 100;
    bool schedule_free_mode = false;
    bool overtime_negotiation_enabled = false;
    /// None while the salary section is locked or not loaded.
    std::optional<application::SalarySettings> salary;
    /// None in the partial payload of "Guardar ajustes".
    std::optional<BackupPagePayload> backup;
};

} // namespace velmora::ui
