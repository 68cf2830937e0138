/*
 * Edits one work schedule in a modal form and warns at once when its planned week passes the limit
 * of ordinary hours. The constructor builds the widgets, fills them from a stored schedule and
 * then from a draft, and works out the notice; later changes to the times, break, weekdays,
 * overnight or overtime boxes work it out again. Saving goes through `validate_and_accept`, which
 * first moves pending quick texts into the time edits, then checks name and weekdays, and closes
 * the dialog only when these pass. The widgets hold the form's state, so `get_payload` and the
 * minute calculations read them afresh at each call.
 */
#include "velmora/ui/schedules/schedule_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/domain/day_result.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/common/quick_time.h"
#include "velmora/ui/common/reserved_room.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

// The position is the weekday number kept in `active_weekdays`, so a change of order here would
// put the names on the wrong days.
const char* const kWeekdayLabels[] = {"Lun", "Mar", "Mie", "Jue", "Vie", "Sab", "Dom"};
const char* const kQuickErrorStyle = "border: 1px solid #d9534f;";
const char* const kQuickErrorTip = "Hora invalida. Usa HHMM, HH:MM, HH.MM o AM/PM";

// Keeps the hour and minute only, the precision the form shows.
QTime to_qtime(const domain::LocalTime& time)
{
    return QTime(time.hour, time.minute);
}

// Zeroes what follows the minute, so a time leaving the form is a whole minute.
domain::LocalTime to_local_time(const QTime& time)
{
    return domain::LocalTime{time.hour(), time.minute(), 0, 0};
}

// An empty style sheet removes the field's own red border and lets the inherited style show again.
void clear_error_look(QLineEdit* quick)
{
    quick->setStyleSheet(QString());
    quick->setToolTip(QString());
}

QString overtime_notice_text(bool overtime_applied, int overflow)
{
    // The minutes are padded to two digits: an overflow of 65 reads "1h 05m", one of 150 "2h 30m".
    const QString amount = QStringLiteral("%1h %2m").arg(overflow / 60).arg(overflow % 60, 2, 10, QLatin1Char('0'));
    return overtime_applied
               ? QStringLiteral("Atencion: este horario incluye horas extra (%1 por semana).").arg(amount)
               : QStringLiteral("Atencion: supera el limite semanal por %1. Activa horas extra o ajusta el horario.")
                     .arg(amount);
}

} // namespace

int read_weekly_hours_limit(const application::SettingsService* settings, const domain::LocalDate& today)
{
    if (settings == nullptr) {
        return kDefaultWeeklyHoursLimit;
    }
    // Whatever the read throws ends here, so a caller that loads other data in the same job, as
    // the schedules tab does with its list, loses only the configured limit.
    try {
        return settings->get_weekly_hours_limit(today);
    } catch (...) {
        return kDefaultWeeklyHoursLimit;
    }
}

int weekly_overflow_minutes(int planned_day_minutes, int weekdays, int weekly_hours_limit)
{
    if (planned_day_minutes <= 0) {
        return 0;
    }
    // Nine hours on five days against 44 hours: 540 * 5 - 44 * 60 = 2700 - 2640 = 60 minutes over.
    // Eight hours on five days give 2400 - 2640, which is below zero and counts as 0.
    return std::max(0, planned_day_minutes * weekdays - weekly_hours_limit * 60);
}

ScheduleDialog::ScheduleDialog(std::optional<application::ScheduleRecord> schedule,
                               std::optional<application::ScheduleInput> draft,
                               int weekly_hours_limit,
                               UiPrompts* prompts,
                               QWidget* parent)
    : QDialog(parent)
    , m_weekly_hours_limit(weekly_hours_limit)
{
    // Prompts passed in stay the caller's and must outlive the dialog; the fallback belongs to
    // `m_own_prompts`, which keeps the raw pointer below valid for the dialog's life.
    if (prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        prompts = m_own_prompts.get();
    }
    m_prompts = prompts;
    setObjectName(QStringLiteral("scheduleDialog"));
    setModal(true);
    // Only `schedule` decides the title: a draft of a new schedule still reads "Crear horario".
    setWindowTitle(schedule ? QStringLiteral("Editar horario") : QStringLiteral("Crear horario"));
    build_form();

    // The record is copied into an input so that stored values and drafts fill the form through
    // the same `apply_values`. The record's id and active state have no widget here and are left
    // out.
    if (schedule) {
        application::ScheduleInput values;
        values.name = schedule->name;
        values.expected_check_in = schedule->expected_check_in;
        values.expected_check_out = schedule->expected_check_out;
        values.expected_break_minutes = schedule->expected_break_minutes;
        values.lateness_tolerance_minutes = schedule->lateness_tolerance_minutes;
        values.apply_overtime = schedule->apply_overtime;
        values.allow_overnight = schedule->allow_overnight;
        values.allow_multiple_breaks = schedule->allow_multiple_breaks;
        values.active_weekdays = schedule->active_weekdays;
        values.alert_threshold_minutes = schedule->alert_threshold_minutes;
        apply_values(values);
    }
    // Must come after the record: the draft holds what the user last typed, and the stored values
    // would otherwise overwrite it.
    if (draft) {
        apply_values(*draft);
    }
    // Setters signal only real changes, so a form left at its defaults has not worked out its
    // notice yet. With a limit of 35 hours the default week is already over it: 2400 - 2100 = 300
    // minutes.
    update_notice();

    resize(540, 430);
    ResponsiveDialogOptions options;
    // Counts the button row, which `build_form` adds to the root layout last; an item added after
    // it would take its place as the bottom one.
    options.fixed_bottom_items = 1;
    options.minimum_size = QSize(420, 280);
    enable_dialog_responsive_layout(this, qobject_cast<QVBoxLayout*>(layout()), options);
}

// Defined here because the header only forward-declares `UiPrompts`, and destroying the
// `unique_ptr` needs the complete type.
ScheduleDialog::~ScheduleDialog() = default;

// Builds one time row and hands its two editors back through the reference parameters, while the
// returned host goes into the form. `name` makes the object names: "CheckIn" gives
// "scheduleCheckInEdit" and "scheduleCheckInQuick".
QWidget*
ScheduleDialog::time_row(FocusTimeEdit*& edit, QLineEdit*& quick, const QString& placeholder, const QString& name)
{
    auto* host = new QWidget(this);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    edit = new FocusTimeEdit(host);
    edit->setObjectName(QStringLiteral("schedule%1Edit").arg(name));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    quick = new QLineEdit(host);
    quick->setObjectName(QStringLiteral("schedule%1Quick").arg(name));
    quick->setPlaceholderText(placeholder);
    keep_placeholder_whole(quick);
    row->addWidget(edit, 1);
    row->addWidget(quick, 2);
    QLineEdit* field = quick;
    FocusTimeEdit* target = edit;
    // `editingFinished` comes on Enter or when the field loses focus. The result is dropped
    // because a rejected text already marks its field, and saving checks the field again.
    connect(quick, &QLineEdit::editingFinished, this, [this, field, target] { apply_quick_time(field, target); });
    return host;
}

// Gives the widgets their defaults before their signals reach `update_notice`, which reads the
// time edits, break, overnight and overtime boxes and all seven weekday boxes. A slot called while
// one of these is still null would crash.
void ScheduleDialog::build_form()
{
    auto* root = new QVBoxLayout(this);

    // The notice comes and goes as the times change: its room, for either text at the longest week, is kept, so the
    // form and the buttons below it never move under the pointer.
    const int longest_overflow = 7 * 24 * 60;
    // Both texts are measured with 10080 minutes, which reads "168h 00m".
    m_notice = new ReservedHeightLabel({overtime_notice_text(true, longest_overflow),
                                        overtime_notice_text(false, longest_overflow)},
                                       this);
    m_notice->setObjectName(QStringLiteral("scheduleOvertimeNotice"));
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->hide();
    root->addWidget(keep_room_when_hidden(m_notice));

    auto* form_host = new QWidget(this);
    auto* form = new QFormLayout(form_host);
    form->setContentsMargins(0, 0, 0, 0);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("scheduleNameEdit"));
    form->addRow(QStringLiteral("Nombre:"), m_name);
    form->addRow(
        QStringLiteral("Entrada esperada:"),
        time_row(
            m_check_in, m_check_in_quick, QStringLiteral("Rapido: 0800, 8:30, 8.30, 1p"), QStringLiteral("CheckIn")));
    form->addRow(
        QStringLiteral("Salida esperada:"),
        time_row(m_check_out, m_check_out_quick, QStringLiteral("Rapido: 2100, 21, 9p"), QStringLiteral("CheckOut")));
    // With the break of 60 these defaults plan 480 minutes a day, 40 hours over five days, which
    // stays under the default limit of 44.
    m_check_in->setTime(QTime(8, 0));
    m_check_out->setTime(QTime(17, 0));

    m_break = new FocusSpinBox(this);
    m_break->setObjectName(QStringLiteral("scheduleBreakSpin"));
    // `setValue` pulls a number outside the range to the nearest bound, so the payload's break
    // stays within 0 to 300 whatever the record or draft holds.
    m_break->setRange(0, 300);
    m_break->setValue(60);
    form->addRow(QStringLiteral("Descanso esperado (min):"), m_break);

    m_tolerance = new FocusSpinBox(this);
    m_tolerance->setObjectName(QStringLiteral("scheduleToleranceSpin"));
    m_tolerance->setRange(0, 120);
    m_tolerance->setValue(10);
    form->addRow(QStringLiteral("Tolerancia tardanza (min):"), m_tolerance);

    m_overtime = new QCheckBox(QStringLiteral("Aplicar horas extra"), this);
    m_overtime->setObjectName(QStringLiteral("scheduleOvertimeCheck"));
    form->addRow(m_overtime);
    m_overnight = new QCheckBox(QStringLiteral("Permitir turno nocturno"), this);
    m_overnight->setObjectName(QStringLiteral("scheduleOvernightCheck"));
    form->addRow(m_overnight);
    m_multiple_breaks = new QCheckBox(QStringLiteral("Permitir multiples descansos"), this);
    m_multiple_breaks->setObjectName(QStringLiteral("scheduleMultipleBreaksCheck"));
    form->addRow(m_multiple_breaks);

    form->addRow(QStringLiteral("Dias activos:"), new QLabel(QStringLiteral("Seleccione dias"), this));
    auto* days_host = new QWidget(this);
    auto* days = new QGridLayout(days_host);
    days->setContentsMargins(0, 0, 0, 0);
    for (int weekday = 0; weekday < 7; ++weekday) {
        auto* box = new QCheckBox(QString::fromLatin1(kWeekdayLabels[weekday]), days_host);
        box->setObjectName(QStringLiteral("scheduleWeekday%1").arg(weekday));
        // Monday to Friday start ticked. This comes before the connection below, since the notice
        // reads all seven boxes and the later ones do not exist yet.
        box->setChecked(weekday < 5);
        // Four boxes to a row: weekday 3 lands in row 0, column 3, and weekday 4 in row 1, column
        // 0.
        days->addWidget(box, weekday / 4, weekday % 4);
        m_weekdays[static_cast<std::size_t>(weekday)] = box;
        connect(box, &QCheckBox::toggled, this, &ScheduleDialog::update_notice);
    }
    form->addRow(days_host);

    m_global_alert = new QCheckBox(QStringLiteral("Usar alerta global"), this);
    m_global_alert->setObjectName(QStringLiteral("scheduleGlobalAlertCheck"));
    m_global_alert->setChecked(true);
    form->addRow(m_global_alert);
    m_alert = new FocusSpinBox(this);
    m_alert->setObjectName(QStringLiteral("scheduleAlertSpin"));
    m_alert->setRange(1, 240);
    m_alert->setValue(15);
    // Set by hand to match the ticked global box: the connection that keeps the two opposed is
    // made only below, after that box got its first state.
    m_alert->setEnabled(false);
    form->addRow(QStringLiteral("Alerta limite (min):"), m_alert);
    connect(m_global_alert, &QCheckBox::toggled, m_alert, [this](bool global) { m_alert->setEnabled(!global); });

    root->addWidget(form_host);
    // Takes the spare height, so the form stays at the top and the buttons at the bottom.
    root->addStretch(1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("dialogCancelButton"));
    // Buttons in a dialog are auto-default unless told otherwise, and a focused Cancel would then
    // take Enter away from Save.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Guardar"), this);
    m_save->setObjectName(QStringLiteral("dialogSaveButton"));
    m_save->setDefault(true);
    m_save->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    root->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &ScheduleDialog::validate_and_accept);
    connect(m_check_in, &QTimeEdit::timeChanged, this, &ScheduleDialog::update_notice);
    connect(m_check_out, &QTimeEdit::timeChanged, this, &ScheduleDialog::update_notice);
    connect(m_break, &QSpinBox::valueChanged, this, &ScheduleDialog::update_notice);
    connect(m_overnight, &QCheckBox::toggled, this, &ScheduleDialog::update_notice);
    connect(m_overtime, &QCheckBox::toggled, this, &ScheduleDialog::update_notice);
}

// Each setter may run `update_notice` on a half-filled form. That does not last, because the
// notice is worked out from scratch each time and the constructor does so once more at the end.
void ScheduleDialog::apply_values(const application::ScheduleInput& values)
{
    m_name->setText(QString::fromStdString(values.name));
    m_check_in->setTime(to_qtime(values.expected_check_in));
    m_check_out->setTime(to_qtime(values.expected_check_out));
    m_break->setValue(values.expected_break_minutes);
    m_tolerance->setValue(values.lateness_tolerance_minutes);
    m_overtime->setChecked(values.apply_overtime);
    m_overnight->setChecked(values.allow_overnight);
    m_multiple_breaks->setChecked(values.allow_multiple_breaks);
    for (int weekday = 0; weekday < 7; ++weekday) {
        // Sets every box, ticked or not: a list of {5, 6} also clears the Monday to Friday
        // defaults.
        m_weekdays[static_cast<std::size_t>(weekday)]->setChecked(std::find(values.active_weekdays.begin(),
                                                                            values.active_weekdays.end(),
                                                                            weekday) != values.active_weekdays.end());
    }
    // No threshold means the global alert applies. The spin box then keeps its earlier number,
    // disabled, and shows it again if the user unticks the global box.
    m_global_alert->setChecked(!values.alert_threshold_minutes.has_value());
    if (values.alert_threshold_minutes) {
        m_alert->setValue(*values.alert_threshold_minutes);
    }
}

// Reads the time edits, not the quick fields, so text typed there counts only once
// `apply_quick_time` has moved it over. `validate_and_accept` sees to that before it accepts.
application::ScheduleInput ScheduleDialog::get_payload() const
{
    application::ScheduleInput payload;
    payload.name = m_name->text().trimmed().toStdString();
    payload.expected_check_in = to_local_time(m_check_in->time());
    payload.expected_check_out = to_local_time(m_check_out->time());
    payload.expected_break_minutes = m_break->value();
    payload.lateness_tolerance_minutes = m_tolerance->value();
    payload.apply_overtime = m_overtime->isChecked();
    payload.allow_overnight = m_overnight->isChecked();
    payload.allow_multiple_breaks = m_multiple_breaks->isChecked();
    // Empties whatever list a new input starts with, so it ends up holding just the ticked days,
    // in ascending order.
    payload.active_weekdays.clear();
    for (int weekday = 0; weekday < 7; ++weekday) {
        if (m_weekdays[static_cast<std::size_t>(weekday)]->isChecked()) {
            payload.active_weekdays.push_back(weekday);
        }
    }
    // Leaving the threshold unset is how the payload says "global"; `apply_values` reads it back
    // the same way.
    if (!m_global_alert->isChecked()) {
        payload.alert_threshold_minutes = m_alert->value();
    }
    return payload;
}

// Leaves the reckoning to the domain function instead of subtracting times here. For example,
// 08:00 to 17:00 with a break of 60 gives 540 - 60 = 480.
int ScheduleDialog::planned_day_minutes() const
{
    domain::DaySchedule day;
    day.expected_check_in = to_local_time(m_check_in->time());
    day.expected_check_out = to_local_time(m_check_out->time());
    day.expected_break_minutes = m_break->value();
    day.allow_overnight = m_overnight->isChecked();
    // Any day serves: the schedule's times are local wall-clock times without a zone.
    return static_cast<int>(domain::planned_minutes_for_day(domain::LocalDate{2000, 1, 3}, day));
}

int ScheduleDialog::weekly_overflow_minutes() const
{
    const auto ticked =
        std::count_if(m_weekdays.begin(), m_weekdays.end(), [](QCheckBox* box) { return box->isChecked(); });
    // The `ui::` is needed: inside the class the member of the same name hides the free function.
    return ui::weekly_overflow_minutes(planned_day_minutes(), static_cast<int>(ticked), m_weekly_hours_limit);
}

// Called when a quick field is left and again on saving. An empty field is a success that leaves
// the time edit alone and removes an old error mark.
bool ScheduleDialog::apply_quick_time(QLineEdit* quick, FocusTimeEdit* edit)
{
    const QString text = quick->text().trimmed();
    if (text.isEmpty()) {
        clear_error_look(quick);
        return true;
    }
    const std::optional<QTime> parsed = parse_quick_time(text);
    // The text stays in the field to be corrected, and the time edit keeps its last valid time.
    if (!parsed) {
        quick->setStyleSheet(QString::fromLatin1(kQuickErrorStyle));
        quick->setToolTip(QString::fromLatin1(kQuickErrorTip));
        return false;
    }
    edit->setTime(QTime(parsed->hour(), parsed->minute()));
    // Emptied once used: saving applies the quick fields again, and a leftover text would then
    // overwrite a time set since in the time edit.
    quick->clear();
    clear_error_look(quick);
    return true;
}

// Hides the notice or rewrites it from the current widgets, without relying on what it showed
// before.
void ScheduleDialog::update_notice()
{
    const int overflow = weekly_overflow_minutes();
    if (overflow <= 0) {
        m_notice->hide();
        return;
    }
    // The wording follows the overtime box, which is why its toggling also leads here even though
    // it does not change the overflow.
    m_notice->setText(overtime_notice_text(m_overtime->isChecked(), overflow));
    m_notice->show();
}

void ScheduleDialog::validate_and_accept()
{
    // Comes first because it can still change the times that the overflow check below relies on.
    // It stops at the first unreadable text, so a check-in already moved to its time edit stays
    // there even when the check-out is refused.
    for (auto [quick, edit] : {std::pair{m_check_in_quick, m_check_in}, std::pair{m_check_out_quick, m_check_out}}) {
        if (!apply_quick_time(quick, edit)) {
            m_prompts->warning(this,
                               QStringLiteral("Hora invalida"),
                               QStringLiteral("No se pudo interpretar la hora '%1'.\nEjemplos: 0800, 8:30, 8.30, 1p")
                                   .arg(quick->text().trimmed()));
            return;
        }
    }
    // Trims as `get_payload` does, so a name of blanks is refused here and not returned empty.
    if (m_name->text().trimmed().isEmpty()) {
        m_prompts->warning(this, QStringLiteral("Validacion"), QStringLiteral("El nombre del horario es obligatorio"));
        return;
    }
    if (std::none_of(m_weekdays.begin(), m_weekdays.end(), [](QCheckBox* box) { return box->isChecked(); })) {
        m_prompts->warning(this, QStringLiteral("Validacion"), QStringLiteral("Seleccione al menos un dia activo"));
        return;
    }
    // Too many hours do not stop the save. From 08:00 to 18:00 with a 60-minute break on five
    // days, a limit of 44 hours is passed by 60 minutes: the box is ticked, the user is told, and
    // the payload then carries `apply_overtime` as true.
    if (weekly_overflow_minutes() > 0 && !m_overtime->isChecked()) {
        m_overtime->setChecked(true);
        m_prompts->information(this,
                               QStringLiteral("Horas extra detectadas"),
                               QStringLiteral("Este horario supera el limite semanal configurado.\nSe activo "
                                              "automaticamente 'Aplicar horas extra'."));
    }
    accept();
}

} // namespace velmora::ui
