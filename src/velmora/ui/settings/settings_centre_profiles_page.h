#pragma once

#include <optional>
#include <vector>

#include <QWidget>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/settings/settings_centre_callbacks.h"

class QLabel;
class QPushButton;
class QTableView;

namespace velmora::ui {

using ProfilesModel = RecordsTableModel<ProfileRow>;

/// The settings centre's "Perfiles y permisos" page: the user profiles with their rights, created, edited,
/// re-passworded and retired through the profile editors. Locked until the centre's access check passes; the rows
/// are loaded at the unlock and after each change.
class SettingsProfilesPage : public QWidget
{
    Q_OBJECT

public:
    /// Uses the profiles loader, the four profile actions, the prompts and the dialog runner.
    SettingsProfilesPage(const std::vector<PermissionDefinition>& permission_definitions,
                         const AppearanceDialogCallbacks& callbacks,
                         UiPrompts& prompts,
                         QWidget* parent = nullptr);

    bool unlocked() const
    {
        return m_unlocked;
    }
    /// Shows the form and loads the rows.
    void unlock();

    // The actions, as their buttons run them.
    void create_profile();
    void edit_profile();
    void change_profile_password();
    void retire_profile();
    void select_profile_row(int row);

    QTableView* profiles_table() const
    {
        return m_table;
    }
    QLabel* profiles_summary() const
    {
        return m_summary;
    }
    QPushButton* profile_action(int index) const
    {
        return m_buttons.at(index);
    }

private:
    void build();
    void load_profiles_catalog();
    void refresh_profiles_table();
    void refresh_profiles_buttons_state();
    std::optional<ProfileRow> selected_profile_row() const;
    void after_profile_action(const QString& message, bool reload);
    /// The failure reply of an action: its text as a warning.
    FailureReply warn_on_failure();

    AppearanceDialogCallbacks m_callbacks;
    UiPrompts& m_prompts;
    bool m_unlocked = false;
    std::vector<ProfileRow> m_rows;
    std::vector<PermissionDefinition> m_permission_definitions;

    QLabel* m_notice = nullptr;
    QWidget* m_form = nullptr;
    QTableView* m_table = nullptr;
    ProfilesModel* m_model = nullptr;
    QLabel* m_summary = nullptr;
    std::vector<QPushButton*> m_buttons;
};

} // namespace velmora::ui
