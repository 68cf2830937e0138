#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>
#include <QVariant>

#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/dialog_runner.h"
#include "velmora/ui/settings/settings_centre_types.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QTableView;
class QTimeEdit;
class QTimer;
class QVBoxLayout;

namespace velmora::ui {

using ProfilesModel = RecordsTableModel<ProfileRow>;
class UiPrompts;

template <typename T>
using Reply = std::function<void(T)>;
/// Carries the Spanish text of a refusal.
using FailureReply = std::function<void(const QString& message)>;
using DoneReply = std::function<void()>;

/// A word-wrapped label with the object name the stylesheets address.
QLabel* settings_label(const QString& text, const char* object_name, QWidget* parent);
/// A section page holding one card; `card_layout` receives the card's layout.
QWidget* settings_page_with_card(QWidget* parent, QVBoxLayout** card_layout);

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

/// What the settings centre asks of its window. Loaders and actions answer through their replies, at once or later
/// (from a background job); a reply that arrives after the dialog has gone is dropped by the dialog.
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

/// "Ajustes del programa": the settings centre. Six sections (visual profile with a live preview, rule flags,
/// salaries, backups, profiles and the lent station group); the salary and profile sections unlock once per opening
/// after the window's access check. Stores nothing: it hands `current_payload` back, and its actions are callbacks.
class AppearanceDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSalarySection = 2;
    static constexpr int kBackupSection = 3;
    static constexpr int kProfilesSection = 4;
    /// Only when a station group is lent.
    static constexpr int kStationSection = 5;
    static constexpr int kPreviewDelayMs = 22;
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
    bool salary_unlocked() const
    {
        return m_salary_unlocked;
    }
    bool profiles_unlocked() const
    {
        return m_profiles_unlocked;
    }
    bool has_unsaved_salary_changes() const;
    /// True while "Guardar ajustes" waits for its answer: OK and Cancel wait for it.
    bool saving() const
    {
        return m_saving;
    }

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
    QRadioButton* profile_button(const QString& key) const;
    QSlider* blend_slider() const
    {
        return m_blend_slider;
    }
    QDoubleSpinBox* rate_field(int index) const
    {
        return m_rates.at(index);
    }
    QLabel* salary_status() const
    {
        return m_salary_status;
    }
    QCheckBox* backup_enabled_box() const
    {
        return m_backup_enabled;
    }
    QCheckBox* backup_multi_box() const
    {
        return m_backup_multi;
    }
    QDoubleSpinBox* backup_frequency() const
    {
        return m_backup_frequency;
    }
    QTimeEdit* backup_time() const
    {
        return m_backup_time;
    }
    QLineEdit* backup_folder() const
    {
        return m_backup_folder;
    }
    QLabel* backup_status() const
    {
        return m_backup_status;
    }
    QTableView* profiles_table() const
    {
        return m_profiles_table;
    }
    QLabel* profiles_summary() const
    {
        return m_profiles_summary;
    }
    QPushButton* profile_action(int index) const
    {
        return m_profile_buttons.at(index);
    }

    // Actions, as their buttons run them.
    void open_salary_editor();
    void save_salary_changes();
    void backup_now();
    void restore_backup();
    void choose_backup_directory();
    void create_profile();
    void edit_profile();
    void change_profile_password();
    void retire_profile();
    void select_profile_row(int row);

    static int backup_hours_to_minutes(const QVariant& hours);
    static double minutes_to_backup_hours(int minutes);

    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Frame and sections.
    void build_frame();
    QWidget* build_visual_page();
    QWidget* build_rules_page();
    QWidget* build_salary_page();
    QWidget* build_backup_page();
    QWidget* build_profiles_page();
    QWidget* build_station_page();
    void on_section_changed(int index);
    /// The section list as wide as its longest name at the current font, whichever sections are present.
    void fit_section_list();
    /// The pages as wide as the widest of them needs, locked ones included, so changing section never resizes.
    void fit_page_width();
    void select_section_silently(int index);
    void unlock_salary_section();
    void unlock_profiles_section();
    void refresh_save_button_state();
    /// Ends a running save: OK and Cancel come back, and a close asked for meanwhile runs when the save succeeded.
    void finish_saving(bool succeeded);
    bool confirm_discard(const QString& action);
    void on_visual_changed();
    void sync_blend_controls();
    void emit_visual_preview();
    void restore_initial_visual_preview();

    // Salary.
    void load_salary_values(const application::SalarySettings& values);
    void refresh_salary_status();
    void set_salary_controls_enabled(bool enabled);

    // Backups.
    void load_backup_values(const BackupPageValues& values);
    void sync_backup_controls_state();
    void on_backup_multi_toggled(bool checked);

    // Profiles.
    void load_profiles_catalog();
    void refresh_profiles_table();
    void refresh_profiles_buttons_state();
    std::optional<ProfileRow> selected_profile_row() const;
    void after_profile_action(const QString& message, bool reload);

    /// A slot's body: a failure is logged and shown as "Error interno", never passed to Qt.
    void guarded(const char* name, const std::function<void()>& body);

    AppearanceDialogCallbacks m_callbacks;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    QString m_initial_profile;
    int m_initial_blend = 100;
    bool m_initial_schedule_free = false;
    bool m_initial_negotiation = false;

    bool m_salary_unlocked = false;
    bool m_salary_loaded = false;
    bool m_salary_loading = false;
    bool m_profiles_unlocked = false;
    int m_last_valid_section = 0;
    bool m_suppress = false;
    bool m_accepted = false;
    bool m_saving = false;
    /// OK (Accepted) or Cancel (Rejected) pressed while a save ran.
    std::optional<QDialog::DialogCode> m_close_after_save;
    bool m_preview_restored = false;
    std::optional<application::SalarySettings> m_saved_salary;
    std::vector<SalaryEmployee> m_salary_employees;
    std::map<std::int64_t, double> m_custom_salaries;
    double m_minimum_wage = 1750905.0;

    bool m_backup_guard = false;
    int m_last_multi_interval = 60;
    std::vector<ProfileRow> m_profile_rows;
    std::vector<PermissionDefinition> m_permission_definitions;

    QTimer* m_preview_timer = nullptr;
    QWidget* m_station_widget = nullptr;
    QScrollArea* m_station_scroll = nullptr;

    QListWidget* m_sections = nullptr;
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_save_button = nullptr;
    QPushButton* m_ok_button = nullptr;
    QPushButton* m_cancel_button = nullptr;
    std::vector<std::pair<QString, QRadioButton*>> m_profile_buttons_by_key;
    QLabel* m_blend_title = nullptr;
    QLabel* m_blend_value = nullptr;
    QSlider* m_blend_slider = nullptr;
    QCheckBox* m_schedule_free = nullptr;
    QCheckBox* m_negotiation = nullptr;

    QLabel* m_salary_notice = nullptr;
    QWidget* m_salary_form = nullptr;
    QPushButton* m_salary_editor_button = nullptr;
    QLabel* m_salary_status = nullptr;
    std::vector<QDoubleSpinBox*> m_rates;
    QCheckBox* m_use_sunday_rates = nullptr;
    QComboBox* m_pay_regular = nullptr;
    QComboBox* m_pay_surcharges = nullptr;
    QComboBox* m_pay_overtime = nullptr;

    QCheckBox* m_backup_enabled = nullptr;
    QLabel* m_backup_time_label = nullptr;
    QTimeEdit* m_backup_time = nullptr;
    QCheckBox* m_backup_multi = nullptr;
    QLabel* m_backup_frequency_label = nullptr;
    QDoubleSpinBox* m_backup_frequency = nullptr;
    QLineEdit* m_backup_folder = nullptr;
    QCheckBox* m_backup_overwrite = nullptr;
    QPushButton* m_backup_now_button = nullptr;
    QPushButton* m_restore_button = nullptr;
    QLabel* m_backup_status = nullptr;

    QLabel* m_profiles_notice = nullptr;
    QWidget* m_profiles_form = nullptr;
    QTableView* m_profiles_table = nullptr;
    ProfilesModel* m_profiles_model = nullptr;
    QLabel* m_profiles_summary = nullptr;
    std::vector<QPushButton*> m_profile_buttons;
};

} // namespace velmora::ui
