#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <QWidget>

#include "velmora/ui/settings/settings_centre_callbacks.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace velmora::ui {

/// The settings centre's "Ajustes salariales" page: rates, pay timings and the employees' own wages. Locked until
/// the centre's access check passes; then it loads once (again after a failed load) and keeps the last loaded or
/// saved values, against which its changes are told and to which a discard returns.
class SettingsSalaryPage : public QWidget
{
    Q_OBJECT

public:
    /// Uses the salary loader, the employee loader, the save callback, the prompts and the dialog runner.
    SettingsSalaryPage(const AppearanceDialogCallbacks& callbacks, UiPrompts& prompts, QWidget* parent = nullptr);

    bool unlocked() const
    {
        return m_unlocked;
    }
    bool loaded() const
    {
        return m_loaded;
    }
    /// Shows the form and loads the values unless they are loaded or loading.
    void unlock();
    /// None unless unlocked and loaded.
    std::optional<application::SalarySettings> salary_settings_payload() const;
    bool has_unsaved_changes() const;
    /// Writes the last loaded or saved values back.
    void discard_changes();
    /// True while "Guardar ajustes" waits for its answer.
    bool saving() const
    {
        return m_saving;
    }
    /// Stores `opening` (the centre's opening look and flags) with this page's values; false when nothing started.
    bool save_changes(AppearancePayload opening);
    void open_salary_editor();

    QDoubleSpinBox* rate_field(int index) const
    {
        return m_rates.at(index);
    }
    QLabel* salary_status() const
    {
        return m_status;
    }

Q_SIGNALS:
    /// A value, the saved values or the saving state changed.
    void changed();
    /// A save has ended; OK and Cancel may run again.
    void save_finished(bool succeeded);

private:
    void build();
    void load_salary_values(const application::SalarySettings& values);
    void refresh_salary_status();

    std::function<void(Reply<application::SalarySettings>, FailureReply)> m_loader;
    std::function<void(Reply<std::vector<SalaryEmployee>>)> m_employee_loader;
    std::function<void(const AppearancePayload&, DoneReply, FailureReply)> m_save;
    DialogRunner m_run_dialog;
    UiPrompts& m_prompts;

    bool m_unlocked = false;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_saving = false;
    std::optional<application::SalarySettings> m_saved;
    std::vector<SalaryEmployee> m_employees;
    std::map<std::int64_t, double> m_custom_salaries;
    double m_minimum_wage = 1750905.0;

    QLabel* m_notice = nullptr;
    QWidget* m_form = nullptr;
    QPushButton* m_editor_button = nullptr;
    QLabel* m_status = nullptr;
    std::vector<QDoubleSpinBox*> m_rates;
    QCheckBox* m_use_sunday_rates = nullptr;
    QComboBox* m_pay_regular = nullptr;
    QComboBox* m_pay_surcharges = nullptr;
    QComboBox* m_pay_overtime = nullptr;
};

} // namespace velmora::ui
