#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "velmora/ui/foundation/dialog_runner.h"
#include "velmora/ui/settings/settings_centre_types.h"

class QWidget;

namespace velmora::ui {

class UiPrompts;

template <typename T>
using Reply = std::function<void(T)>;
/// Carries the Spanish text of a refusal.
using FailureReply = std::function<void(const QString& message)>;
using DoneReply = std::function<void()>;

/// What the settings centre asks of its window. Loaders and actions answer through their replies, at once or later
/// (from a background job); a reply that arrives after its page has gone is dropped by the page.
struct AppearanceDialogCallbacks
{
    std::function<void(const QString& profile, int blend_distance)> visual_preview;
    std::function<bool()> salary_access_validator;
    std::function<bool()> profiles_access_validator;
    std::function<void(Reply<application::SalarySettings>, FailureReply)> salary_settings_loader;
    /// A failure answers an empty list.
    std::function<void(Reply<std::vector<SalaryEmployee>>)> employee_salary_loader;
    std::function<void(const AppearancePayload&, DoneReply, FailureReply)> save_callback;
    /// Answers the queued message.
    std::function<void(const BackupPagePayload&, Reply<QString>, FailureReply)> backup_now_callback;
    /// Answers the queued message, or none when the user gave up.
    std::function<void(Reply<std::optional<QString>>, FailureReply)> backup_restore_callback;
    /// A failure answers an empty list.
    std::function<void(Reply<std::vector<ProfileRow>>)> profiles_loader;
    std::function<void(const ProfileFormPayload&, DoneReply, FailureReply)> profile_create_callback;
    std::function<void(const ProfileFormPayload&, DoneReply, FailureReply)> profile_update_callback;
    std::function<void(std::int64_t user_id, const QString& password, const QString& recovery_email, DoneReply, FailureReply)>
        profile_password_callback;
    std::function<void(std::int64_t user_id, DoneReply, FailureReply)> profile_delete_callback;
    /// Lent while the dialog lives; shown as the sixth section.
    QWidget* station_settings_widget = nullptr;
    /// The real boxes when null.
    UiPrompts* prompts = nullptr;
    /// Opens the child dialogs (salary editor, profile editors); `exec_dialog` when empty.
    DialogRunner run_dialog;
    /// The folder chooser of "Examinar"; the platform's when empty.
    std::function<std::optional<QString>(QWidget* parent, const QString& start)> choose_directory;
};

} // namespace velmora::ui
