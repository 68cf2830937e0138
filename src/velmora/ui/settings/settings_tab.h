#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/application/services/settings/program_settings_service.h"
#include "velmora/ui/workspace/workspace_roles.h"
#include "velmora/ui/workspace/workspace_tab.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QVBoxLayout;

namespace velmora::ui {

class ManagedTaskRunner;
class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

struct SettingsTabOptions
{
    bool autoload = true;
    /// Without a runner every service call runs on the spot.
    ManagedTaskRunner* task_runner = nullptr;
    /// The real boxes when null.
    UiPrompts* prompts = nullptr;
    std::function<void()> on_data_changed;
    /// Gets the saved profile key.
    std::function<void(const QString&)> on_theme_changed;
};

/// The six visual profiles in their order on screen (D before C): label and key.
struct ProfileChoice
{
    const char* label;
    const char* key;
};
inline constexpr ProfileChoice PROFILE_CHOICES[] = {
    {"Diseno A - Clasico", "classic"},
    {"Diseno B - Premium oscuro", "premium_dark"},
    {"Diseno D - Premium intermedio", "premium_mid"},
    {"Diseno C - Premium claro", "premium_light"},
    {"Diseno E - Vantorel claro", "vantorel_light"},
    {"Diseno F - Vantorel oscuro", "vantorel_dark"},
};

/// Hours with two decimals to whole minutes, at least 0.
std::int64_t overtime_cap_minutes(double hours);
/// Whole minutes to hours with two decimals.
double overtime_cap_hours(std::int64_t minutes);

/// "Configuracion": the labour rules, salary figures, report sharing and visual profile, loaded and saved through the
/// program settings service in jobs. The fields are the state; a save checks everything before writing anything.
class SettingsTab : public WorkspaceTab, public ProfileChooserPage
{
    Q_OBJECT

public:
    SettingsTab(const application::Services& services,
                const application::SignedInUser& user,
                QWidget* parent = nullptr,
                SettingsTabOptions options = {});
    ~SettingsTab() override;

    bool offers(WorkspaceOperation operation) const override;
    void refresh_data() override;
    void shutdown() override;
    void set_theme_profile(const QString& profile) override;

    QString selected_theme_profile() const;
    /// The save button's action.
    void save();
    /// What the fields hold now.
    application::LabourRuleSettings field_values() const;
    bool is_busy() const
    {
        return m_busy;
    }

private:
    void build();
    /// The rates and the base times groups, added to `column`; their forms share the page's field column.
    QFormLayout* build_rates_group(QVBoxLayout& column, QWidget* content);
    QFormLayout* build_base_group(QVBoxLayout& column, QWidget* content);
    void apply_values(const application::LabourRuleSettings& values);
    void set_busy(bool busy);

    application::Services m_services;
    std::int64_t m_actor;
    SettingsTabOptions m_options;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::optional<application::LabourRuleSettings> m_loaded;
    bool m_busy = false;
    bool m_shut_down = false;

    QSpinBox* m_weekly = nullptr;
    QSpinBox* m_monthly = nullptr;
    QDoubleSpinBox* m_daily_cap = nullptr;
    QDoubleSpinBox* m_weekly_cap = nullptr;
    QSpinBox* m_wage = nullptr;
    QDoubleSpinBox* m_overtime_day = nullptr;
    QDoubleSpinBox* m_night = nullptr;
    QDoubleSpinBox* m_restday = nullptr;
    QDoubleSpinBox* m_overtime_night = nullptr;
    QDoubleSpinBox* m_sunday_day = nullptr;
    QDoubleSpinBox* m_sunday_night = nullptr;
    QDoubleSpinBox* m_sunday_overtime_day = nullptr;
    QDoubleSpinBox* m_sunday_overtime_night = nullptr;
    QCheckBox* m_use_sunday_rates = nullptr;
    QCheckBox* m_report_sharing = nullptr;
    QComboBox* m_pay_regular = nullptr;
    QComboBox* m_pay_surcharges = nullptr;
    QComboBox* m_pay_overtime = nullptr;
    QTimeEdit* m_diurnal_start = nullptr;
    QTimeEdit* m_nocturnal_start = nullptr;
    QSpinBox* m_daily_alert = nullptr;
    QSpinBox* m_weekly_alert = nullptr;
    QSpinBox* m_max_shift = nullptr;
    QSpinBox* m_max_break = nullptr;
    QRadioButton* m_profiles[6] = {};
    QPushButton* m_save_button = nullptr;
    QPushButton* m_refresh_button = nullptr;
};

/// Editable pay-timing choice with the four usual items; a text that is none of them stays in the edit field.
QComboBox* build_pay_timing_combo(QWidget* parent);
void set_pay_timing_text(QComboBox* combo, const QString& text);
/// A percentage field: 0 to 500, two decimals, " %".
QDoubleSpinBox* build_rate_spin(QWidget* parent);

} // namespace velmora::ui
