/*
 * Edits the labour rules, the theme and the report-sharing flag in one scrolling form, and loads
 * and saves them as jobs. refresh_data() fetches the values for today's date, keeps them in
 * m_loaded and puts them into the fields through apply_values(). save() reads the fields back with
 * field_values() and passes both sets to the service, so it needs a load first. m_busy marks a job
 * under way and m_shut_down stops new ones for good. Overtime caps are minutes in the service's
 * values and hours on screen.
 */
#include "velmora/ui/settings/settings_tab.h"

#include <cmath>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/settings/form_column_fit.h"
#include "velmora/ui/settings/settings_jobs.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

constexpr const char* kOwner = "settings-tab";
const QStringList kPayTimingItems = {QString::fromUtf8(application::kPayTimingCurrentPeriod),
                                     QString::fromUtf8(application::kPayTimingNextPeriod),
                                     QStringLiteral("Pago semanal"),
                                     QStringLiteral("Pago quincenal")};

QSpinBox* int_spin(int minimum, int maximum, QWidget* parent)
{
    auto* spin = new FocusSpinBox(parent);
    spin->setRange(minimum, maximum);
    return spin;
}

QDoubleSpinBox* hours_spin(double maximum, QWidget* parent)
{
    auto* spin = new FocusDoubleSpinBox(parent);
    spin->setRange(0.0, maximum);
    spin->setDecimals(2);
    spin->setSingleStep(0.25);
    spin->setSuffix(QStringLiteral(" h"));
    return spin;
}

QTimeEdit* time_edit(QWidget* parent)
{
    auto* edit = new FocusTimeEdit(parent);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    return edit;
}

QFormLayout* form_in(QGroupBox* group)
{
    auto* form = new QFormLayout(group);
    form->setContentsMargins(12, 10, 12, 10);
    form->setSpacing(6);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    return form;
}

// Rounds to the nearest hundredth by way of whole hundredths: 33.337 becomes 3333.7, then 3334,
// then 33.34. Halves go away from zero, as std::round does.
double two_decimals(double value)
{
    return std::round(value * 100.0) / 100.0;
}

} // namespace

// Rounds to the nearest whole minute instead of cutting, which brings a two-decimal hour figure
// back to the minutes it came from: 1.67 h is 100.2 and gives 100, 0.33 h is 19.8 and gives 20. A
// negative figure gives 0.
std::int64_t overtime_cap_minutes(double hours)
{
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::llround(hours * 60.0)));
}

// Gives the hours shown in the spin boxes: 100 minutes become 1.67. Rounding to a hundredth shifts
// the figure by at most 0.3 minutes, less than the half minute at which overtime_cap_minutes()
// would land on another count, so an untouched cap within its box's range survives loading and
// saving.
double overtime_cap_hours(std::int64_t minutes)
{
    return two_decimals(static_cast<double>(minutes) / 60.0);
}

// Editable so that a stored text outside the list can still be shown. set_pay_timing_text()
// depends on this, because setEditText() has no effect on a combo that is not editable.
QComboBox* build_pay_timing_combo(QWidget* parent)
{
    auto* combo = new FocusComboBox(parent);
    combo->setEditable(true);
    combo->addItems(kPayTimingItems);
    return combo;
}

// Selects the listed item when the text matches one exactly; otherwise the text goes into the edit
// field alone and no item is added. field_values() reads currentText(), so it gets the text back
// in both cases.
void set_pay_timing_text(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text, Qt::MatchExactly);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    } else {
        combo->setEditText(text);
    }
}

QDoubleSpinBox* build_rate_spin(QWidget* parent)
{
    auto* spin = new FocusDoubleSpinBox(parent);
    spin->setRange(0.0, 500.0);
    spin->setDecimals(2);
    spin->setSuffix(QStringLiteral(" %"));
    return spin;
}

SettingsTab::SettingsTab(const application::Services& services,
                         const application::SignedInUser& user,
                         QWidget* parent,
                         SettingsTabOptions options)
    : WorkspaceTab(parent)
    , m_services(services)
    , m_actor(user.user_id)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("settingsTab"));
    m_prompts = m_options.prompts;
    // Prompts passed in are only borrowed, while m_own_prompts owns the fallback. From here on
    // m_prompts is set in both cases, and the handlers use it without a null check.
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    if (m_options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, QString::fromLatin1(kOwner));
    }
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    // The widgets have to exist before the first load, since refresh_data() switches the buttons
    // off at once.
    build();
    if (m_options.autoload) {
        refresh_data();
    }
}

SettingsTab::~SettingsTab()
{
    shutdown();
}

void SettingsTab::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsTabScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsTabContent"));
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignTop);

    auto* look = new QGroupBox(QStringLiteral("Ajustes del programa / Apariencia"), content);
    auto* look_layout = new QVBoxLayout(look);
    look_layout->setContentsMargins(12, 10, 12, 10);
    look_layout->setSpacing(6);
    auto* group = new QButtonGroup(look);
    group->setExclusive(true);
    // The key is stored on the button as a property, because set_theme_profile() and
    // selected_theme_profile() find buttons by key and not by position. m_profiles needs a slot
    // for each entry of PROFILE_CHOICES.
    for (std::size_t i = 0; i < std::size(PROFILE_CHOICES); ++i) {
        m_profiles[i] = new QRadioButton(QString::fromUtf8(PROFILE_CHOICES[i].label), look);
        m_profiles[i]->setProperty("profileKey", QString::fromLatin1(PROFILE_CHOICES[i].key));
        group->addButton(m_profiles[i]);
        look_layout->addWidget(m_profiles[i]);
    }
    m_profiles[0]->setChecked(true);
    column->addWidget(look);

    auto* privacy = new QGroupBox(QStringLiteral("Privacidad y soporte remoto / Informes para Central"), content);
    auto* privacy_layout = new QVBoxLayout(privacy);
    privacy_layout->setContentsMargins(12, 10, 12, 10);
    m_report_sharing = new QCheckBox(QStringLiteral("Permitir que la Central solicite informes Excel"), privacy);
    m_report_sharing->setToolTip(QStringLiteral(
        "Activo por defecto en instalaciones nuevas. Central puede solicitar un rango de fechas; este PC genera el "
        "Excel y lo carga temporalmente al bucket privado. Puede desactivarlo cuando quiera. No sincroniza "
        "marcaciones ni nomina de forma continua."));
    privacy_layout->addWidget(m_report_sharing);
    column->addWidget(privacy);

    auto* limits = new QGroupBox(QStringLiteral("Limites de jornada"), content);
    auto* limits_form = form_in(limits);
    m_weekly = int_spin(1, 80, limits);
    // The upper end follows from the weekly one: 80 hours times 5 is 400. Raising the weekly
    // maximum alone would leave this box stuck at 400.
    m_monthly = int_spin(1, 400, limits);
    m_monthly->setReadOnly(true);
    m_monthly->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_daily_cap = hours_spin(24.0, limits);
    m_weekly_cap = hours_spin(80.0, limits);
    limits_form->addRow(QStringLiteral("Horas semanales maximas:"), m_weekly);
    limits_form->addRow(QStringLiteral("Horas mensuales calculadas (semanal x 5):"), m_monthly);
    limits_form->addRow(QStringLiteral("Tope extra diario (horas):"), m_daily_cap);
    limits_form->addRow(QStringLiteral("Tope extra semanal (horas):"), m_weekly_cap);
    column->addWidget(limits);

    QFormLayout* rates_form = build_rates_group(*column, content);

    auto* timing = new QGroupBox(QStringLiteral("Cuando se paga"), content);
    auto* timing_form = form_in(timing);
    m_pay_regular = build_pay_timing_combo(timing);
    m_pay_surcharges = build_pay_timing_combo(timing);
    m_pay_overtime = build_pay_timing_combo(timing);
    timing_form->addRow(QStringLiteral("Jornada normal:"), m_pay_regular);
    timing_form->addRow(QStringLiteral("Recargos:"), m_pay_surcharges);
    timing_form->addRow(QStringLiteral("Horas extra:"), m_pay_overtime);
    column->addWidget(timing);

    QFormLayout* base_form = build_base_group(*column, content);
    // One field column for every group, and number fields as wide as their values rather than the page.
    new FormColumnFit(this, {limits_form, rates_form, timing_form, base_form}, true);

    auto* actions = new QHBoxLayout();
    m_save_button = new QPushButton(content);
    m_save_button->setObjectName(QStringLiteral("settingsSaveButton"));
    configure_icon_button(
        m_save_button, QStringLiteral("save"), QStringLiteral("Guardar configuracion normativa"), QStyle::SP_DialogSaveButton);
    m_refresh_button = new QPushButton(content);
    m_refresh_button->setObjectName(QStringLiteral("settingsRefreshButton"));
    configure_icon_button(
        m_refresh_button, QStringLiteral("refresh"), QStringLiteral("Refrescar configuracion"), QStyle::SP_BrowserReload);
    actions->addWidget(m_save_button);
    actions->addWidget(m_refresh_button);
    actions->addStretch(1);
    column->addLayout(actions);

    connect(m_weekly, qOverload<int>(&QSpinBox::valueChanged), this, [this](int weekly) {
        m_monthly->setValue(std::max(1, weekly * 5));
    });
    connect(m_restday, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double value) {
        m_sunday_day->setValue(value);
    });
    connect(m_save_button, &QPushButton::clicked, this, &SettingsTab::save);
    connect(m_refresh_button, &QPushButton::clicked, this, &SettingsTab::refresh_data);
}

QFormLayout* SettingsTab::build_rates_group(QVBoxLayout& column, QWidget* content)
{
    auto* rates = new QGroupBox(QStringLiteral("Recargos y dominicales"), content);
    auto* rates_form = form_in(rates);
    m_wage = int_spin(100000, 50000000, rates);
    m_wage->setSingleStep(10000);
    m_overtime_day = build_rate_spin(rates);
    m_night = build_rate_spin(rates);
    m_restday = build_rate_spin(rates);
    m_overtime_night = build_rate_spin(rates);
    m_sunday_day = build_rate_spin(rates);
    // Only mirrors m_restday, so the user cannot edit it; setValue() still works on a disabled
    // box.
    m_sunday_day->setEnabled(false);
    m_sunday_night = build_rate_spin(rates);
    m_sunday_overtime_day = build_rate_spin(rates);
    m_sunday_overtime_night = build_rate_spin(rates);
    m_use_sunday_rates = new QCheckBox(QStringLiteral("Aplicar recargos dominicales"), rates);
    rates_form->addRow(QStringLiteral("Salario minimo mensual:"), m_wage);
    rates_form->addRow(QStringLiteral("Extra diurna (%):"), m_overtime_day);
    rates_form->addRow(QStringLiteral("Recargo nocturno (%):"), m_night);
    rates_form->addRow(QStringLiteral("Recargo descanso/dominical base (%):"), m_restday);
    rates_form->addRow(QStringLiteral("Extra nocturna (%):"), m_overtime_night);
    rates_form->addRow(QStringLiteral("Dominical diurna (%):"), m_sunday_day);
    rates_form->addRow(QStringLiteral("Dominical nocturna (%):"), m_sunday_night);
    rates_form->addRow(QStringLiteral("Extra dominical diurna (%):"), m_sunday_overtime_day);
    rates_form->addRow(QStringLiteral("Extra dominical nocturna (%):"), m_sunday_overtime_night);
    rates_form->addRow(QString(), m_use_sunday_rates);
    column.addWidget(rates);
    return rates_form;
}

QFormLayout* SettingsTab::build_base_group(QVBoxLayout& column, QWidget* content)
{
    auto* base = new QGroupBox(QStringLiteral("Horario base y alertas"), content);
    auto* base_form = form_in(base);
    m_diurnal_start = time_edit(base);
    m_nocturnal_start = time_edit(base);
    m_daily_alert = int_spin(1, 240, base);
    m_weekly_alert = int_spin(1, 1000, base);
    m_max_shift = int_spin(1, 24, base);
    m_max_break = int_spin(1, 600, base);
    base_form->addRow(QStringLiteral("Inicio jornada diurna:"), m_diurnal_start);
    base_form->addRow(QStringLiteral("Inicio jornada nocturna:"), m_nocturnal_start);
    base_form->addRow(QStringLiteral("Alerta diaria (min):"), m_daily_alert);
    base_form->addRow(QStringLiteral("Alerta semanal (min):"), m_weekly_alert);
    base_form->addRow(QStringLiteral("Limite jornada continua (horas):"), m_max_shift);
    base_form->addRow(QStringLiteral("Limite descanso (min):"), m_max_break);
    column.addWidget(base);
    return base_form;
}

// Answers true for refreshing and shutting down and false for any other operation. Saving is not
// among them; it is wired to m_save_button in build().
bool SettingsTab::offers(WorkspaceOperation operation) const
{
    return operation == WorkspaceOperation::RefreshData || operation == WorkspaceOperation::Shutdown;
}

// Overwrites the fields on success, so edits not yet saved are lost. On failure the fields and
// m_loaded stay as they were, and the error text is shown.
void SettingsTab::refresh_data()
{
    if (m_shut_down) {
        return;
    }
    // The date is read before the job and captured by value, so the work lambda needs neither the
    // tab nor the clock. It does hold the program settings service by reference, and that service
    // must outlive the job.
    const domain::LocalDate today = m_services.clock.today();
    set_busy(true);
    const bool started = m_jobs->run(
        QStringLiteral("settings-tab-load"),
        [&program = m_services.program_settings, today] { return program.load_labour_rules(today); },
        [this](const application::LabourRuleSettings& values) {
            m_loaded = values;
            apply_values(values);
        },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               m_prompts->critical(this,
                                                   QStringLiteral("Configuracion"),
                                                   QString::fromStdString(error.message));
                           },
                           [this] { set_busy(false); }});
    // Covers a job that did not start: the buttons were switched off above, so they are switched
    // on again here.
    if (!started) {
        set_busy(false);
    }
}

// Writes the loaded values into the widgets, which hold them to their own ranges. The two derived
// fields are set from their source widgets and not from `values`, so they follow the figure
// actually shown.
void SettingsTab::apply_values(const application::LabourRuleSettings& values)
{
    m_weekly->setValue(values.weekly_hours);
    // Set outright although the weekly box has a handler, because valueChanged fires only on a
    // real change. The weekly box starts at 1, so loading 1 would emit nothing and leave the month
    // at 1 instead of 5. A loaded 90 is held at 80 by the box and gives 400.
    m_monthly->setValue(std::max(1, m_weekly->value() * 5));
    m_daily_cap->setValue(overtime_cap_hours(values.daily_overtime_limit_minutes));
    m_weekly_cap->setValue(overtime_cap_hours(values.weekly_overtime_limit_minutes));
    // Clamped while still 64 bits wide, so that a huge figure cannot wrap in the cast; 60000000
    // becomes 50000000, the box's own maximum.
    m_wage->setValue(static_cast<int>(std::clamp<std::int64_t>(values.minimum_monthly_wage, 0, 50000000)));
    m_overtime_day->setValue(values.rates.overtime_day_rate_pct);
    m_night->setValue(values.rates.night_surcharge_rate_pct);
    m_restday->setValue(values.rates.restday_surcharge_rate_pct);
    m_overtime_night->setValue(values.rates.overtime_night_rate_pct);
    m_sunday_day->setValue(m_restday->value());
    m_sunday_night->setValue(values.rates.sunday_night_surcharge_rate_pct);
    m_sunday_overtime_day->setValue(values.rates.sunday_overtime_day_rate_pct);
    m_sunday_overtime_night->setValue(values.rates.sunday_overtime_night_rate_pct);
    m_use_sunday_rates->setChecked(values.rates.use_sunday_rates);
    m_report_sharing->setChecked(values.automatic_report_sharing);
    set_pay_timing_text(m_pay_regular, QString::fromStdString(values.rates.pay_timing_regular));
    set_pay_timing_text(m_pay_surcharges, QString::fromStdString(values.rates.pay_timing_surcharges));
    set_pay_timing_text(m_pay_overtime, QString::fromStdString(values.rates.pay_timing_overtime));
    m_diurnal_start->setTime(QTime(values.diurnal_start.hour, values.diurnal_start.minute));
    m_nocturnal_start->setTime(QTime(values.nocturnal_start.hour, values.nocturnal_start.minute));
    // Brings 64-bit counts into int range before the cast. A plain cast of 4294967301 would wrap
    // to 5 where int has 32 bits, and pass as a real limit; here it becomes 1000000, which the
    // daily alert box then holds at 240.
    auto clamped = [](std::int64_t value) {
        return static_cast<int>(std::clamp<std::int64_t>(value, -1000000, 1000000));
    };
    m_daily_alert->setValue(clamped(values.daily_alert_minutes));
    m_weekly_alert->setValue(clamped(values.weekly_alert_minutes));
    m_max_shift->setValue(clamped(values.max_shift_hours));
    m_max_break->setValue(clamped(values.max_break_minutes));
    set_theme_profile(QString::fromStdString(values.theme_profile));
}

// Builds a fresh value from the widgets alone, so a field missing here would go out as the struct
// initialises it and not as loaded. A new field therefore needs a line here as well as in
// apply_values(). The monthly hours and the Sunday daytime rate are left out, being derived from
// the weekly hours and the rest-day rate.
application::LabourRuleSettings SettingsTab::field_values() const
{
    application::LabourRuleSettings values;
    values.weekly_hours = m_weekly->value();
    values.daily_overtime_limit_minutes = overtime_cap_minutes(m_daily_cap->value());
    values.weekly_overtime_limit_minutes = overtime_cap_minutes(m_weekly_cap->value());
    values.minimum_monthly_wage = m_wage->value();
    values.rates.overtime_day_rate_pct = two_decimals(m_overtime_day->value());
    values.rates.night_surcharge_rate_pct = two_decimals(m_night->value());
    values.rates.restday_surcharge_rate_pct = two_decimals(m_restday->value());
    values.rates.overtime_night_rate_pct = two_decimals(m_overtime_night->value());
    values.rates.sunday_night_surcharge_rate_pct = two_decimals(m_sunday_night->value());
    values.rates.sunday_overtime_day_rate_pct = two_decimals(m_sunday_overtime_day->value());
    values.rates.sunday_overtime_night_rate_pct = two_decimals(m_sunday_overtime_night->value());
    values.rates.use_sunday_rates = m_use_sunday_rates->isChecked();
    // These combos accept free text, so blanks around it are cut; a text of blanks alone is sent
    // as empty.
    values.rates.pay_timing_regular = m_pay_regular->currentText().trimmed().toStdString();
    values.rates.pay_timing_surcharges = m_pay_surcharges->currentText().trimmed().toStdString();
    values.rates.pay_timing_overtime = m_pay_overtime->currentText().trimmed().toStdString();
    values.automatic_report_sharing = m_report_sharing->isChecked();
    const QTime day = m_diurnal_start->time();
    const QTime night = m_nocturnal_start->time();
    values.diurnal_start = domain::LocalTime{day.hour(), day.minute()};
    values.nocturnal_start = domain::LocalTime{night.hour(), night.minute()};
    values.daily_alert_minutes = m_daily_alert->value();
    values.weekly_alert_minutes = m_weekly_alert->value();
    values.max_shift_hours = m_max_shift->value();
    values.max_break_minutes = m_max_break->value();
    values.theme_profile = selected_theme_profile().toStdString();
    return values;
}

// Does nothing after shutdown() or while a job is under way, so a second click cannot start a
// second save. On failure m_loaded stays as it was, and a retry is again measured against the
// values last loaded or saved.
void SettingsTab::save()
{
    if (m_shut_down || m_busy) {
        return;
    }
    // What changed is measured against the load, so nothing is saved before one.
    if (!m_loaded) {
        return;
    }
    // The values the work lambda needs are copied here, so neither later edits in the fields nor a
    // new m_loaded can alter a save already on its way.
    const application::LabourRuleSettings values = field_values();
    const application::LabourRuleSettings loaded = *m_loaded;
    const domain::LocalDate today = m_services.clock.today();
    const std::int64_t actor = m_actor;
    set_busy(true);
    const bool started = m_jobs->run(
        QStringLiteral("settings-tab-save"),
        keeping_permission_text([&program = m_services.program_settings, values, loaded, today, actor] {
            program.save_labour_rules(values, loaded, today, actor);
        }),
        [this, values] {
            // What was just saved becomes the new base, so saving again without edits passes two
            // equal sets. It is set ahead of the callbacks, so code they run that comes back to
            // the tab finds the new base.
            m_loaded = values;
            const QString profile = QString::fromStdString(values.theme_profile);
            if (m_options.on_theme_changed) {
                m_options.on_theme_changed(profile);
            }
            if (m_options.on_data_changed) {
                m_options.on_data_changed();
            }
            m_prompts->information(
                this, QStringLiteral("Configuracion"), QStringLiteral("Parametros normativos guardados"));
        },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               m_prompts->critical(
                                   this, QStringLiteral("Error"), QString::fromStdString(error.message));
                           },
                           [this] { set_busy(false); }});
    // m_busy was set above, and if it stayed set, later calls of save() would return early.
    if (!started) {
        set_busy(false);
    }
}

void SettingsTab::set_busy(bool busy)
{
    m_busy = busy;
    m_save_button->setEnabled(!busy);
    m_refresh_button->setEnabled(!busy);
}

// Looks for a checked button under each of the five keys. "classic" is not in the list but is the
// fallback, so it also stands for no button checked and for a checked button whose key is missing
// from the list. A new profile has to be added here to be saved under its own key.
QString SettingsTab::selected_theme_profile() const
{
    for (const char* key : {"vantorel_light", "vantorel_dark", "premium_dark", "premium_mid", "premium_light"}) {
        for (QRadioButton* button : m_profiles) {
            if (button->isChecked() && button->property("profileKey").toString() == QLatin1String(key)) {
                return QString::fromLatin1(key);
            }
        }
    }
    return QStringLiteral("classic");
}

// Normalises first, because the button keys are compared exactly. Checking the match unchecks the
// previous button through the exclusive group; if no key matches, the earlier choice stays.
void SettingsTab::set_theme_profile(const QString& profile)
{
    const QString key = normalize_theme_profile(profile);
    for (QRadioButton* button : m_profiles) {
        if (button->property("profileKey").toString() == key) {
            button->setChecked(true);
        }
    }
}

// Can be called more than once: the destructor calls it again, and the flag makes that call return
// at once. The flag goes up before the scope closes, so a refresh_data() or save() reached during
// the closing starts no job. Without a task runner there is no scope to close.
void SettingsTab::shutdown()
{
    if (m_shut_down) {
        return;
    }
    m_shut_down = true;
    if (m_scope) {
        m_scope->shutdown();
    }
}

} // namespace velmora::ui
