// The salary section of the settings centre: its page, its unlock and the salary snapshot behind "Guardar ajustes".
#include "velmora/ui/settings/settings_centre_salary_page.h"

#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/form_column_fit.h"
#include "velmora/ui/settings/salary_editor_dialog.h"
#include "velmora/ui/settings/settings_centre_page_kit.h"
#include "velmora/ui/settings/settings_tab.h"

namespace velmora::ui {

namespace {

// Edits the salary rates, the pay timings and the employees' own wages, and tells edits from
// stored values by comparing snapshots. unlock() starts the load; load_salary_values() writes the
// values into the widgets, and salary_settings_payload() reads them back in the same order, so the
// two must change together. The snapshot in m_saved is taken after a load and after a successful
// save; has_unsaved_changes() compares with it and discard_changes() writes it back.
// save_changes() only starts a save, whose end is told by save_finished(). Loads and saves answer
// through callbacks that first check that the page still exists.
struct RateRow
{
    const char* label;
    double fallback;
};
// The order is a contract: entry i becomes m_rates[i], which is matched by position with the
// percents arrays in load_salary_values() and salary_settings_payload(). A rate moved or added
// here must be moved or added in both. The fallbacks only fill the fields until the stored values
// arrive.
constexpr RateRow RATE_ROWS[] = {{"Extra diurna (%):", 25.0},
                                 {"Recargo nocturno (%):", 35.0},
                                 {"Recargo descanso/dominical base (%):", 90.0},
                                 {"Extra nocturna (%):", 75.0},
                                 {"Dominical nocturna (%):", 115.0},
                                 {"Extra dominical diurna (%):", 105.0},
                                 {"Extra dominical nocturna (%):", 155.0}};

const QString kLockedNotice = QStringLiteral("Esta sección requiere validación. Selecciónala para ingresar contraseña.");

} // namespace

// Takes copies of just the callbacks it uses and falls back to exec_dialog when no runner is
// given. The prompts stay a reference and must outlive the page.
SettingsSalaryPage::SettingsSalaryPage(const AppearanceDialogCallbacks& callbacks, UiPrompts& prompts, QWidget* parent)
    : QWidget(parent)
    , m_loader(callbacks.salary_settings_loader)
    , m_employee_loader(callbacks.employee_salary_loader)
    , m_save(callbacks.save_callback)
    , m_run_dialog(callbacks.run_dialog ? callbacks.run_dialog : DialogRunner(&exec_dialog))
    , m_prompts(prompts)
{
    build();
    // Connected after build(), so the fallback values set there do not announce a change.
    for (QDoubleSpinBox* rate : m_rates) {
        connect(rate, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &SettingsSalaryPage::changed);
    }
    connect(m_use_sunday_rates, &QCheckBox::toggled, this, &SettingsSalaryPage::changed);
    for (QComboBox* combo : {m_pay_regular, m_pay_surcharges, m_pay_overtime}) {
        connect(combo, &QComboBox::currentTextChanged, this, &SettingsSalaryPage::changed);
    }
}

// Creates the widgets once and leaves the form hidden under the notice. m_rates is filled in the
// order of RATE_ROWS, which the load and the payload rely on.
void SettingsSalaryPage::build()
{
    QVBoxLayout* card = fill_page_with_card(this);
    card->addWidget(settings_label(QStringLiteral("Ajustes salariales y porcentajes"), "appearanceSectionTitle", this));
    m_notice = settings_label(kLockedNotice, "appearanceHelperText", this);
    card->addWidget(m_notice);
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("appearanceSalaryForm"));
    auto* form = new QFormLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    // One label column and one field column: a wrapped row would leave its field alone under the labels.
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    auto* editor_cell = new QWidget(m_form);
    auto* editor_layout = new QVBoxLayout(editor_cell);
    editor_layout->setContentsMargins(0, 0, 0, 0);
    m_editor_button = new QPushButton(QStringLiteral("Ver y editar"), editor_cell);
    m_editor_button->setObjectName(QStringLiteral("appearanceOpenSalaryEditorButton"));
    m_editor_button->setToolTip(QStringLiteral("Abrir editor de salario por empleado"));
    m_editor_button->setAutoDefault(false);
    m_status = settings_label(QStringLiteral("Sin salarios personalizados"), "appearanceHelperText", editor_cell);
    editor_layout->addWidget(m_editor_button, 0, Qt::AlignLeft);
    editor_layout->addWidget(m_status);
    form->addRow(QStringLiteral("Salario por empleado:"), editor_cell);
    for (const RateRow& row : RATE_ROWS) {
        QDoubleSpinBox* rate = build_rate_spin(m_form);
        rate->setValue(row.fallback);
        form->addRow(QString::fromUtf8(row.label), rate);
        m_rates.push_back(rate);
    }
    m_use_sunday_rates = new QCheckBox(QStringLiteral("Aplicar recargos dominicales"), m_form);
    m_use_sunday_rates->setChecked(true);
    form->addRow(QString(), m_use_sunday_rates);
    m_pay_regular = build_pay_timing_combo(m_form);
    m_pay_surcharges = build_pay_timing_combo(m_form);
    m_pay_overtime = build_pay_timing_combo(m_form);
    form->addRow(QStringLiteral("Jornada normal:"), m_pay_regular);
    form->addRow(QStringLiteral("Recargos:"), m_pay_surcharges);
    form->addRow(QStringLiteral("Horas extra:"), m_pay_overtime);
    // Locked, it keeps its room: the centre is as wide before the unlock as after it.
    QSizePolicy kept = m_form->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    m_form->setSizePolicy(kept);
    m_form->hide();
    card->addWidget(m_form);
    new FormColumnFit(m_form, {form}, true);
    // The click is guarded here; when the employee list arrives later, open_salary_editor() guards
    // the opening of the dialog a second time.
    connect(m_editor_button, &QPushButton::clicked, this, [this] {
        run_guarded(this, m_prompts, "salary_editor", [this] { open_salary_editor(); });
    });
}

// A first call loads, and a call during or after a load only announces the state. A failed load
// leaves both m_loading and m_loaded false, so the next unlock tries again.
void SettingsSalaryPage::unlock()
{
    m_unlocked = true;
    m_notice->hide();
    m_form->show();
    // Without a loader m_loaded stays false: the form shows its fallbacks, but the payload stays
    // empty and nothing can be saved.
    if (m_loaded || m_loading || !m_loader) {
        Q_EMIT changed();
        return;
    }
    m_loading = true;
    // Disabled until the reply, which would overwrite anything typed meanwhile.
    m_form->setEnabled(false);
    QPointer<SettingsSalaryPage> self(this);
    m_loader(
        [self](application::SalarySettings values) {
            if (self.isNull()) {
                return;
            }
            self->m_loading = false;
            self->m_form->setEnabled(true);
            self->load_salary_values(values);
            // Set after the widgets are filled, so the changed() signals sent while filling them
            // find has_unsaved_changes() false, and before the snapshot, which would be empty
            // without it.
            self->m_loaded = true;
            // Read back from the widgets rather than copied from the loaded values. A stored rate
            // of 33.333 is read back as 33.33; compared with the raw value, the page would seem
            // edited before anyone touched it.
            self->m_saved = self->salary_settings_payload();
            Q_EMIT self->changed();
        },
        [self](const QString& message) {
            if (self.isNull()) {
                return;
            }
            self->m_loading = false;
            // The form goes back behind the notice, which now carries the error. m_unlocked stays
            // true, while the payload stays empty because m_loaded is still false.
            self->m_form->hide();
            self->m_notice->setText(QStringLiteral("No se pudieron cargar los ajustes salariales.\n%1").arg(message));
            self->m_notice->show();
            Q_EMIT self->changed();
        });
}

// Serves both the first load and a discard. The minimum wage has no field in this form; it is kept
// so that the payload can return it and the salary editor can use it.
void SettingsSalaryPage::load_salary_values(const application::SalarySettings& values)
{
    m_minimum_wage = values.minimum_monthly_wage;
    m_custom_salaries.clear();
    for (const auto& [id, amount] : values.employee_monthly_wages) {
        // Entries without a positive id and amount are dropped, and the rest are rounded to cents:
        // 1234567.891 becomes 1234567.89.
        if (id > 0 && amount > 0) {
            m_custom_salaries[id] = std::round(amount * 100.0) / 100.0;
        }
    }
    const application::SurchargeRates& rates = values.rates;
    // Same order as RATE_ROWS; position i goes into m_rates[i].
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
    refresh_salary_status();
    // The employee list comes separately and possibly later. Until then the status line counts the
    // list already held, which is empty at first.
    if (m_employee_loader) {
        QPointer<SettingsSalaryPage> self(this);
        m_employee_loader([self](std::vector<SalaryEmployee> rows) {
            if (!self.isNull()) {
                self->m_employees = std::move(rows);
                self->refresh_salary_status();
            }
        });
    }
}

// The reverse of load_salary_values(). The unlock and load checks keep the fallback values from
// being taken for stored settings.
std::optional<application::SalarySettings> SettingsSalaryPage::salary_settings_payload() const
{
    if (!m_unlocked || !m_loaded) {
        return std::nullopt;
    }
    application::SalarySettings values;
    values.minimum_monthly_wage = m_minimum_wage;
    values.employee_monthly_wages = m_custom_salaries;
    auto& rates = values.rates;
    // Pointers to the fields in the order of RATE_ROWS, so the loop writes m_rates[i] into the
    // matching rate.
    double* percents[] = {&rates.overtime_day_rate_pct,
                          &rates.night_surcharge_rate_pct,
                          &rates.restday_surcharge_rate_pct,
                          &rates.overtime_night_rate_pct,
                          &rates.sunday_night_surcharge_rate_pct,
                          &rates.sunday_overtime_day_rate_pct,
                          &rates.sunday_overtime_night_rate_pct};
    for (std::size_t i = 0; i < m_rates.size(); ++i) {
        *percents[i] = std::round(m_rates[i]->value() * 100.0) / 100.0;
    }
    rates.use_sunday_rates = m_use_sunday_rates->isChecked();
    // The timings travel as the text shown in the combos, which load_salary_values() sets again
    // through set_pay_timing_text().
    rates.pay_timing_regular = m_pay_regular->currentText().trimmed().toStdString();
    rates.pay_timing_surcharges = m_pay_surcharges->currentText().trimmed().toStdString();
    rates.pay_timing_overtime = m_pay_overtime->currentText().trimmed().toStdString();
    return values;
}

// Compares values, not keystrokes: a rate changed from 25 to 30 and back to 25 counts as
// unchanged. Both sides come from salary_settings_payload(), so they have been through the same
// rounding.
bool SettingsSalaryPage::has_unsaved_changes() const
{
    if (!m_unlocked || !m_loaded) {
        return false;
    }
    return salary_settings_payload() != m_saved;
}

// Also takes back wages accepted in the salary editor, since they are part of the snapshot. Before
// the first load there is no snapshot and nothing happens.
void SettingsSalaryPage::discard_changes()
{
    if (m_saved) {
        load_salary_values(*m_saved);
    }
}

// An empty employee list gives the "none available" text even when custom wages are held, since
// there is nobody to edit them for.
void SettingsSalaryPage::refresh_salary_status()
{
    if (m_employees.empty()) {
        m_status->setText(QStringLiteral("No hay empleados disponibles para editar salario."));
        return;
    }
    m_status->setText(QStringLiteral("Empleados disponibles: %1 | Salarios personalizados: %2")
                          .arg(m_employees.size())
                          .arg(m_custom_salaries.size()));
}

// Fetches a fresh employee list when there is a loader and opens the editor in the reply;
// otherwise it opens at once with the list already held.
void SettingsSalaryPage::open_salary_editor()
{
    if (!m_unlocked || !m_loaded) {
        m_prompts.warning(
            this, QStringLiteral("Ajustes salariales"), QStringLiteral("Debes validar acceso para editar salarios."));
        return;
    }
    // Shared by both paths. It captures a bare this, so the asynchronous path must check its
    // QPointer before calling it.
    const auto open_with = [this](std::vector<SalaryEmployee> rows) {
        m_employees = std::move(rows);
        EmployeeSalaryEditorDialog editor(m_employees, m_custom_salaries, m_minimum_wage, this);
        if (m_run_dialog(editor)) {
            // Cleared first, so a wage removed in the editor disappears instead of surviving from
            // the old map. A cancelled dialog leaves the map as it was.
            m_custom_salaries.clear();
            for (const auto& [id, amount] : editor.edited_values()) {
                if (id > 0 && amount > 0) {
                    m_custom_salaries[id] = std::round(amount * 100.0) / 100.0;
                }
            }
        }
        refresh_salary_status();
        Q_EMIT changed();
    };
    if (!m_employee_loader) {
        open_with(m_employees);
        return;
    }
    // Off until the list arrives, so a second click cannot ask again and open a second editor.
    m_editor_button->setEnabled(false);
    QPointer<SettingsSalaryPage> self(this);
    m_employee_loader([self, open_with](std::vector<SalaryEmployee> rows) {
        if (self.isNull()) {
            return;
        }
        self->m_editor_button->setEnabled(true);
        // The reply may run long after the click's own guard has ended, so the opening is guarded
        // again here.
        run_guarded(self, self->m_prompts, "salary_editor", [&] { open_with(std::move(rows)); });
    });
}

// True means the save was handed over, not that it succeeded; the outcome comes with
// save_finished(). After false no such signal follows, so a caller must not wait for one.
bool SettingsSalaryPage::save_changes(AppearancePayload opening)
{
    if (!has_unsaved_changes() || !m_save) {
        return false;
    }
    opening.salary = salary_settings_payload();
    // The rest of the opening payload goes out as received; the backup part is emptied, so this
    // save carries none.
    opening.backup.reset();
    // What was sent is kept for the success reply. If a rate is edited while the save is pending,
    // the snapshot becomes the sent values and the later edit still counts as unsaved.
    const auto saved = opening.salary;
    // Set before the signal, so listeners find saving() true, and before the callback, which might
    // answer at once.
    m_saving = true;
    Q_EMIT changed();
    QPointer<SettingsSalaryPage> self(this);
    m_save(
        opening,
        [self, saved] {
            if (self.isNull()) {
                return;
            }
            self->m_saved = saved;
            Q_EMIT self->changed();
            self->m_prompts.information(
                self, QStringLiteral("Ajustes"), QStringLiteral("Cambios guardados correctamente."));
            // The page may have gone while the message was open, so it is checked again before its
            // members are touched. saving() stays true until this point.
            if (!self.isNull()) {
                self->m_saving = false;
                Q_EMIT self->save_finished(true);
            }
        },
        [self](const QString& message) {
            if (self.isNull()) {
                return;
            }
            // m_saved is left alone, so the edits still count as unsaved and can be sent again.
            self->m_saving = false;
            Q_EMIT self->save_finished(false);
            // A listener of save_finished() may have destroyed the page, so the error is shown
            // only if it is still there.
            if (!self.isNull()) {
                self->m_prompts.critical(
                    self, QStringLiteral("Error"), QStringLiteral("No se pudieron guardar los ajustes.\n") + message);
            }
        });
    return true;
}

} // namespace velmora::ui
