// The salary section of the settings centre: its page, its unlock and the salary snapshot behind "Guardar ajustes".
#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/appearance_dialog.h"
#include "velmora/ui/settings/form_column_fit.h"
#include "velmora/ui/settings/salary_editor_dialog.h"
#include "velmora/ui/settings/settings_tab.h"

namespace velmora::ui {

namespace {

// One percentage field of the page: its label and the figure shown until load_salary_values
// replaces it. The fallback is display only, because salary_settings_payload returns nothing
// before a load has succeeded.
struct RateRow
{
    const char* label;
    double fallback;
};
// The order is a contract. Row i becomes m_rates[i], and load_salary_values and
// salary_settings_payload pair that index with entry i of their own seven-entry arrays. Index 3,
// for example, is "Extra nocturna (%)" here and overtime_night_rate_pct there, so a row moved,
// added or removed here must be changed in both arrays too, or a rate is stored under another
// one's name.
constexpr RateRow RATE_ROWS[] = {{"Extra diurna (%):", 25.0},
                                 {"Recargo nocturno (%):", 35.0},
                                 {"Recargo descanso/dominical base (%):", 90.0},
                                 {"Extra nocturna (%):", 75.0},
                                 {"Dominical nocturna (%):", 115.0},
                                 {"Extra dominical diurna (%):", 105.0},
                                 {"Extra dominical nocturna (%):", 155.0}};

const QString kLockedNotice = QStringLiteral("Esta sección requiere validación. Selecciónala para ingresar contraseña.");

} // namespace

// Builds the page in its locked state: the notice is visible and the form, though complete, is
// hidden. unlock_salary_section later swaps the two and fetches the real values.
QWidget* AppearanceDialog::build_salary_page()
{
    QVBoxLayout* card = nullptr;
    QWidget* page = settings_page_with_card(m_pages, &card);
    card->addWidget(settings_label(QStringLiteral("Ajustes salariales y porcentajes"), "appearanceSectionTitle", page));
    m_salary_notice = settings_label(kLockedNotice, "appearanceHelperText", page);
    card->addWidget(m_salary_notice);
    m_salary_form = new QWidget(page);
    m_salary_form->setObjectName(QStringLiteral("appearanceSalaryForm"));
    auto* form = new QFormLayout(m_salary_form);
    form->setContentsMargins(0, 0, 0, 0);
    // One label column and one field column: a wrapped row would leave its field alone under the labels.
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    auto* editor_cell = new QWidget(m_salary_form);
    auto* editor_layout = new QVBoxLayout(editor_cell);
    editor_layout->setContentsMargins(0, 0, 0, 0);
    m_salary_editor_button = new QPushButton(QStringLiteral("Ver y editar"), editor_cell);
    m_salary_editor_button->setObjectName(QStringLiteral("appearanceOpenSalaryEditorButton"));
    m_salary_editor_button->setToolTip(QStringLiteral("Abrir editor de salario por empleado"));
    // A push button in a dialog is auto-default unless told otherwise, so Enter pressed in a field
    // could open the editor.
    m_salary_editor_button->setAutoDefault(false);
    m_salary_status = settings_label(QStringLiteral("Sin salarios personalizados"), "appearanceHelperText", editor_cell);
    editor_layout->addWidget(m_salary_editor_button, 0, Qt::AlignLeft);
    editor_layout->addWidget(m_salary_status);
    form->addRow(QStringLiteral("Salario por empleado:"), editor_cell);
    // Appends the spin boxes in table order. m_rates must end up with exactly these seven, since
    // its size bounds the loops that index the seven-entry arrays.
    for (const RateRow& row : RATE_ROWS) {
        QDoubleSpinBox* rate = build_rate_spin(m_salary_form);
        rate->setValue(row.fallback);
        form->addRow(QString::fromUtf8(row.label), rate);
        m_rates.push_back(rate);
    }
    m_use_sunday_rates = new QCheckBox(QStringLiteral("Aplicar recargos dominicales"), m_salary_form);
    m_use_sunday_rates->setChecked(true);
    form->addRow(QString(), m_use_sunday_rates);
    m_pay_regular = build_pay_timing_combo(m_salary_form);
    m_pay_surcharges = build_pay_timing_combo(m_salary_form);
    m_pay_overtime = build_pay_timing_combo(m_salary_form);
    form->addRow(QStringLiteral("Jornada normal:"), m_pay_regular);
    form->addRow(QStringLiteral("Recargos:"), m_pay_surcharges);
    form->addRow(QStringLiteral("Horas extra:"), m_pay_overtime);
    // Locked, it keeps its room: the centre is as wide before the unlock as after it.
    QSizePolicy kept = m_salary_form->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    m_salary_form->setSizePolicy(kept);
    m_salary_form->hide();
    card->addWidget(m_salary_form);
    // Created after the last addRow because its constructor measures the rows at once. It is a
    // child of m_salary_form, which deletes it.
    new FormColumnFit(m_salary_form, {form}, true);
    connect(m_salary_editor_button, &QPushButton::clicked, this, [this] {
        guarded("salary_editor", [this] { open_salary_editor(); });
    });
    return page;
}

// Shows the form and starts the one load of its values. It does not set m_salary_unlocked itself;
// that flag must be true by the time the loader answers, or the snapshot taken there is empty.
void AppearanceDialog::unlock_salary_section()
{
    m_salary_notice->hide();
    m_salary_form->show();
    // A loaded form keeps its edits when the section is entered again, and a pending load is not
    // started twice. With no loader the form is shown, but m_salary_loaded is not set here, so
    // there is still no payload to save.
    if (m_salary_loaded || m_salary_loading || !m_callbacks.salary_settings_loader) {
        refresh_save_button_state();
        return;
    }
    // Set before the loader is called, so that an answer given during the call can clear it again.
    m_salary_loading = true;
    set_salary_controls_enabled(false);
    // The answer may come after the dialog has been destroyed. The callbacks therefore hold a
    // QPointer, which turns null, and test it before touching a member.
    QPointer<AppearanceDialog> self(this);
    m_callbacks.salary_settings_loader(
        [self](application::SalarySettings values) {
            if (self.isNull()) {
                return;
            }
            self->m_salary_loading = false;
            self->set_salary_controls_enabled(true);
            // The order matters from here on: the widgets are filled, then m_salary_loaded is set,
            // and only then is the snapshot taken, as salary_settings_payload returns nullopt
            // without that flag. Taking the snapshot from the widgets and not from `values` means
            // that rounding done on the way in does not show up as an unsaved change.
            self->load_salary_values(values);
            self->m_salary_loaded = true;
            self->m_saved_salary = self->salary_settings_payload();
            self->refresh_save_button_state();
        },
        [self](const QString& message) {
            if (self.isNull()) {
                return;
            }
            // m_salary_loaded stays false after a failure, so the next unlock tries the load
            // again. The form stays disabled as well as hidden until a load succeeds.
            self->m_salary_loading = false;
            self->m_salary_form->hide();
            self->m_salary_notice->setText(
                QStringLiteral("No se pudieron cargar los ajustes salariales.\n%1").arg(message));
            self->m_salary_notice->show();
            self->refresh_save_button_state();
        });
}

void AppearanceDialog::set_salary_controls_enabled(bool enabled)
{
    m_salary_form->setEnabled(enabled);
}

// Copies the loaded settings into the widgets and the wage map, then asks separately for the
// employee list. m_suppress is raised while the widgets are written by code and lowered before the
// status is refreshed.
void AppearanceDialog::load_salary_values(const application::SalarySettings& values)
{
    m_suppress = true;
    m_minimum_wage = values.minimum_monthly_wage;
    m_custom_salaries.clear();
    for (const auto& [id, amount] : values.employee_monthly_wages) {
        // Entries without a positive id and amount are dropped, so an employee missing from the
        // map has no custom salary. Amounts are kept to two decimals: 1500000.456 becomes
        // 150000045.6, rounds to 150000046 and is stored as 1500000.46.
        if (id > 0 && amount > 0) {
            m_custom_salaries[id] = std::round(amount * 100.0) / 100.0;
        }
    }
    const application::SurchargeRates& rates = values.rates;
    // Same order as RATE_ROWS and as the pointer array in salary_settings_payload.
    const double percents[] = {rates.overtime_day_rate_pct,
                               rates.night_surcharge_rate_pct,
                               rates.restday_surcharge_rate_pct,
                               rates.overtime_night_rate_pct,
                               rates.sunday_night_surcharge_rate_pct,
                               rates.sunday_overtime_day_rate_pct,
                               rates.sunday_overtime_night_rate_pct};
    for (std::size_t i = 0; i < m_rates.size(); ++i) {
        m_rates[i]->setValue(percents[i]);
    }
    m_use_sunday_rates->setChecked(rates.use_sunday_rates);
    set_pay_timing_text(m_pay_regular, QString::fromStdString(rates.pay_timing_regular));
    set_pay_timing_text(m_pay_surcharges, QString::fromStdString(rates.pay_timing_surcharges));
    set_pay_timing_text(m_pay_overtime, QString::fromStdString(rates.pay_timing_overtime));
    m_suppress = false;
    refresh_salary_status();
    // The employee list arrives on its own, possibly later than the salaries. Until it holds rows,
    // the status line says that there are no employees to edit.
    if (m_callbacks.employee_salary_loader) {
        QPointer<AppearanceDialog> self(this);
        m_callbacks.employee_salary_loader([self](std::vector<SalaryEmployee> rows) {
            if (!self.isNull()) {
                self->m_salary_employees = std::move(rows);
                self->refresh_salary_status();
            }
        });
    }
}

// Collects the settings to store, or nullopt unless the section is both unlocked and loaded. That
// keeps the fallback percentages of a form that was not loaded from being saved as real ones. The
// minimum wage has no field on this page and passes through from m_minimum_wage.
std::optional<application::SalarySettings> AppearanceDialog::salary_settings_payload() const
{
    if (!m_salary_unlocked || !m_salary_loaded) {
        return std::nullopt;
    }
    application::SalarySettings values;
    values.minimum_monthly_wage = m_minimum_wage;
    values.employee_monthly_wages = m_custom_salaries;
    auto& rates = values.rates;
    // Pointers to the fields, so the loop can write each spin box value to its rate by index. The
    // order is that of RATE_ROWS.
    double* percents[] = {&rates.overtime_day_rate_pct,
                          &rates.night_surcharge_rate_pct,
                          &rates.restday_surcharge_rate_pct,
                          &rates.overtime_night_rate_pct,
                          &rates.sunday_night_surcharge_rate_pct,
                          &rates.sunday_overtime_day_rate_pct,
                          &rates.sunday_overtime_night_rate_pct};
    // Values are rounded to two decimals, so 25.126 would be sent as 25.13. The snapshot goes
    // through the same rounding, which keeps the comparison in has_unsaved_salary_changes exact.
    for (std::size_t i = 0; i < m_rates.size(); ++i) {
        *percents[i] = std::round(m_rates[i]->value() * 100.0) / 100.0;
    }
    rates.use_sunday_rates = m_use_sunday_rates->isChecked();
    rates.pay_timing_regular = m_pay_regular->currentText().trimmed().toStdString();
    rates.pay_timing_surcharges = m_pay_surcharges->currentText().trimmed().toStdString();
    rates.pay_timing_overtime = m_pay_overtime->currentText().trimmed().toStdString();
    return values;
}

// Compares whole payloads and does not track edits, so a value typed back to what was saved no
// longer counts as a change.
bool AppearanceDialog::has_unsaved_salary_changes() const
{
    if (!m_salary_unlocked || !m_salary_loaded) {
        return false;
    }
    return salary_settings_payload() != m_saved_salary;
}

void AppearanceDialog::refresh_salary_status()
{
    if (m_salary_employees.empty()) {
        m_salary_status->setText(QStringLiteral("No hay empleados disponibles para editar salario."));
        return;
    }
    // The second number is the size of the wage map, which may include ids that are not in the
    // employee list.
    m_salary_status->setText(QStringLiteral("Empleados disponibles: %1 | Salarios personalizados: %2")
                                 .arg(m_salary_employees.size())
                                 .arg(m_custom_salaries.size()));
}

// Fetches a fresh employee list if there is a loader, then runs the editor on it. Accepted
// salaries go only into m_custom_salaries; they are stored when the settings are saved.
void AppearanceDialog::open_salary_editor()
{
    if (!m_salary_unlocked || !m_salary_loaded) {
        m_prompts->warning(
            this, QStringLiteral("Ajustes salariales"), QStringLiteral("Debes validar acceso para editar salarios."));
        return;
    }
    // Captures a bare `this`, so the asynchronous path must check its QPointer before calling it.
    const auto open_with = [this](std::vector<SalaryEmployee> rows) {
        m_salary_employees = std::move(rows);
        EmployeeSalaryEditorDialog editor(m_salary_employees, m_custom_salaries, m_minimum_wage, this);
        if (m_callbacks.run_dialog(editor)) {
            // The map is rebuilt from the editor's result, so an employee whose amount was cleared
            // to zero or left out loses the custom salary. A cancelled editor leaves the map as it
            // was.
            m_custom_salaries.clear();
            for (const auto& [id, amount] : editor.edited_values()) {
                if (id > 0 && amount > 0) {
                    m_custom_salaries[id] = std::round(amount * 100.0) / 100.0;
                }
            }
        }
        refresh_salary_status();
        refresh_save_button_state();
    };
    if (!m_callbacks.employee_salary_loader) {
        open_with(m_salary_employees);
        return;
    }
    // Disabled while the list is on its way, so that a second click cannot queue another editor.
    m_salary_editor_button->setEnabled(false);
    QPointer<AppearanceDialog> self(this);
    m_callbacks.employee_salary_loader([self, open_with](std::vector<SalaryEmployee> rows) {
        if (self.isNull()) {
            return;
        }
        self->m_salary_editor_button->setEnabled(true);
        // The click's own guarded call may have returned long before this answer, so the editor is
        // opened under a new one.
        self->guarded("salary_editor", [&] { open_with(std::move(rows)); });
    });
}

// Saves the salary section alone. The other payload fields are filled from the m_initial_ members
// and not from their controls, so edits pending elsewhere are not sent along.
void AppearanceDialog::save_salary_changes()
{
    if (!has_unsaved_salary_changes() || !m_callbacks.save_callback) {
        return;
    }
    AppearancePayload payload;
    payload.profile = m_initial_profile;
    payload.premium_blend_distance = m_initial_blend;
    payload.schedule_free_mode = m_initial_schedule_free;
    payload.overtime_negotiation_enabled = m_initial_negotiation;
    payload.salary = salary_settings_payload();
    // The success callback uses this copy as the new baseline. Reading the form again at that
    // point would mark edits made during the save as saved, although they were not sent.
    const auto saved = payload.salary;
    m_saving = true;
    m_close_after_save.reset();
    refresh_save_button_state();
    QPointer<AppearanceDialog> self(this);
    m_callbacks.save_callback(
        payload,
        [self, saved] {
            if (self.isNull()) {
                return;
            }
            self->m_saved_salary = saved;
            self->refresh_save_button_state();
            self->m_prompts->information(
                self, QStringLiteral("Ajustes"), QStringLiteral("Cambios guardados correctamente."));
            // The message box can run its own event loop, in which the dialog may be destroyed, so
            // the pointer is tested again.
            if (!self.isNull()) {
                self->finish_saving(true);
            }
        },
        [self](const QString& message) {
            if (self.isNull()) {
                return;
            }
            // m_saved_salary is left alone on failure, so the changes still count as unsaved and
            // can be sent again.
            self->finish_saving(false);
            self->m_prompts->critical(
                self, QStringLiteral("Error"), QStringLiteral("No se pudieron guardar los ajustes.\n") + message);
        });
}

} // namespace velmora::ui
