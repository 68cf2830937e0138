#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>
#include <QVariant>

#include "velmora/ui/settings/settings_centre_backups_page.h"
#include "velmora/ui/settings/settings_centre_callbacks.h"
#include "velmora/ui/settings/settings_centre_profiles_page.h"
#include "velmora/ui/settings/settings_centre_salary_page.h"
#include "velmora/ui/settings/settings_centre_visual_page.h"

class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace velmora::ui {

/// The settings centre's opening values, read before it is built.
struct AppearanceDialogInit
{
    /// Normalised by the dialog.
    QVariant profile;
    QVariant blend_distance;
    bool schedule_free_mode = false;
    bool overtime_negotiation_enabled = false;
    BackupPageValues backup;
    std::vector<PermissionDefinition> permission_definitions;
};

/// "Ajustes del programa": the settings centre. Six sections (visual profile with a live preview, rule flags,
/// salaries, backups, profiles and the lent station group), each a page widget of its own; the dialog keeps the
/// frame, the section list and the gate of the salary and profile sections, which unlock once per opening after the
/// window's access check. Stores nothing: it hands `current_payload` back, and its actions are callbacks.
class AppearanceDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSalarySection = 2;
    static constexpr int kBackupSection = 3;
    static constexpr int kProfilesSection = 4;
    /// Only when a station group is lent.
    static constexpr int kStationSection = 5;
    static constexpr int kPreviewDelayMs = SettingsVisualPage::kPreviewDelayMs;
    /// The section names in list order; the last only with a lent station group.
    static constexpr const char* kSectionNames[] = {"Perfil visual",
                                                    "Ajustes de logica",
                                                    "Ajustes salariales",
                                                    "Copias de seguridad",
                                                    "Perfiles y permisos",
                                                    "Estación QR y móviles"};

    AppearanceDialog(const AppearanceDialogInit& init, AppearanceDialogCallbacks callbacks, QWidget* parent = nullptr);
    ~AppearanceDialog() override;

    AppearancePayload current_payload() const;
    std::optional<application::SalarySettings> salary_settings_payload() const;
    QString selected_profile() const;
    int selected_blend_distance() const;
    bool selected_schedule_free_mode() const;
    bool selected_overtime_negotiation_enabled() const;
    /// Takes the lent widget back out, without a parent.
    QWidget* release_station_settings_widget();

    BackupPagePayload backup_settings_payload() const;
    bool salary_unlocked() const;
    bool profiles_unlocked() const;
    bool has_unsaved_salary_changes() const;
    /// True while "Guardar ajustes" waits for its answer: OK and Cancel wait for it.
    bool saving() const;

    // Parts tests and screenshots reach.
    QListWidget* section_list() const
    {
        return m_sections;
    }
    QStackedWidget* pages() const
    {
        return m_pages;
    }
    QPushButton* save_button() const
    {
        return m_save_button;
    }
    QPushButton* ok_button() const
    {
        return m_ok_button;
    }
    QPushButton* cancel_button() const
    {
        return m_cancel_button;
    }
    SettingsVisualPage* visual_page() const
    {
        return m_visual;
    }
    SettingsRulesPage* rules_page() const
    {
        return m_rules;
    }
    SettingsSalaryPage* salary_page() const
    {
        return m_salary;
    }
    SettingsBackupsPage* backups_page() const
    {
        return m_backups;
    }
    SettingsProfilesPage* profiles_page() const
    {
        return m_profiles;
    }

    /// "Guardar ajustes": stores the salary changes with the opening look and flags, without closing.
    void save_salary_changes();

    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_frame(const AppearanceDialogInit& init);
    QWidget* build_station_page();
    void on_section_changed(int index);
    /// The section list as wide as its longest name at the current font, whichever sections are present.
    void fit_section_list();
    /// The pages as wide as the widest of them needs, locked ones included, so changing section never resizes.
    void fit_page_width();
    void select_section_silently(int index);
    void refresh_save_button_state();
    /// Ends a running save: OK and Cancel come back, and a close asked for meanwhile runs when the save succeeded.
    void finish_saving(bool succeeded);
    bool confirm_discard(const QString& action);

    AppearanceDialogCallbacks m_callbacks;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    QString m_initial_profile;
    int m_initial_blend = 100;
    bool m_initial_schedule_free = false;
    bool m_initial_negotiation = false;

    int m_last_valid_section = 0;
    bool m_accepted = false;
    /// OK (Accepted) or Cancel (Rejected) pressed while a save ran.
    std::optional<QDialog::DialogCode> m_close_after_save;

    QWidget* m_station_widget = nullptr;
    QScrollArea* m_station_scroll = nullptr;

    QListWidget* m_sections = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_save_button = nullptr;
    QPushButton* m_ok_button = nullptr;
    QPushButton* m_cancel_button = nullptr;
    SettingsVisualPage* m_visual = nullptr;
    SettingsRulesPage* m_rules = nullptr;
    SettingsSalaryPage* m_salary = nullptr;
    SettingsBackupsPage* m_backups = nullptr;
    SettingsProfilesPage* m_profiles = nullptr;
};

} // namespace velmora::ui
