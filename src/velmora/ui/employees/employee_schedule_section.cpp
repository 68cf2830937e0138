/*
 * Runs the schedule part of the employee form: the schedule, the day that stands in for Sunday,
 * the employment dates and the week settings. Loading goes through `apply_initial`, then
 * `apply_draft` if there is a draft, then `settle`, which must come last because choosing a
 * schedule rebuilds the day list and loses the wanted day. For saving, `refusal` tests the values
 * and `fill` writes them to the submission, adding a schedule update only when the choice differs
 * from the current assignment.
 */
#include "velmora/ui/employees/employee_schedule_section.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>

#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/reserved_room.h"
#include "velmora/ui/employees/employee_form_values.h"

namespace velmora::ui {

namespace {

QString from_std(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// `schedules` fills the combo and later supplies each schedule's working days;
// `current_assignment` is what `fill` compares with to find a change. The widgets are children of
// `host`, which deletes them.
EmployeeScheduleSection::EmployeeScheduleSection(std::vector<application::ScheduleRecord> schedules,
                                                 std::optional<application::AssignmentRecord> current_assignment,
                                                 QWidget* host)
    : QObject(host)
    , m_schedules(std::move(schedules))
    , m_current_assignment(std::move(current_assignment))
{
    m_no_fixed_schedule = new QCheckBox(QStringLiteral("No aplica horario fijo"), host);
    m_no_fixed_schedule->setObjectName(QStringLiteral("employeeNoFixedScheduleCheck"));

    m_schedule = new FocusComboBox(host);
    m_schedule->setObjectName(QStringLiteral("employeeScheduleCombo"));
    for (const application::ScheduleRecord& schedule : m_schedules) {
        // The id travels as item data, so the selection is read and restored by id and not by
        // position.
        m_schedule->addItem(from_std(schedule.name), QVariant::fromValue<qlonglong>(schedule.id));
    }
    if (m_schedules.empty()) {
        // The invalid data makes `selected_schedule_id` report no schedule for this placeholder.
        m_schedule->addItem(QStringLiteral("Sin horarios activos"), QVariant());
    }

    m_observed_sunday = new FocusComboBox(host);
    m_observed_sunday->setObjectName(QStringLiteral("employeeObservedSundayCombo"));

    m_start = new FocusDateEdit(host);
    m_start->setObjectName(QStringLiteral("employeeStartEdit"));
    m_start->setCalendarPopup(true);
    m_start->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));

    m_open_ended = new QCheckBox(QStringLiteral("Sin fecha fin de vinculacion"), host);
    m_open_ended->setObjectName(QStringLiteral("employeeOpenEndedCheck"));
    m_open_ended->setChecked(true);

    m_end = new FocusDateEdit(host);
    m_end->setObjectName(QStringLiteral("employeeEndEdit"));
    m_end->setCalendarPopup(true);
    m_end->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));

    build_week_fields(host);

    // Connected after the combo is filled, so adding the first schedule rebuilds nothing: the day
    // list stays empty until `settle` or a change of schedule. A change here passes no preferred
    // day.
    connect(
        m_schedule, &QComboBox::currentIndexChanged, this, [this] { rebuild_observed_sunday_choices(std::nullopt); });
    // These signals come only when a value changes, so loading a value equal to the present one
    // triggers nothing; `settle` therefore applies the rules itself.
    connect(m_no_fixed_schedule, &QCheckBox::toggled, this, [this] { apply_enabling_rules(); });
    connect(m_open_ended, &QCheckBox::toggled, this, [this] { apply_enabling_rules(); });
    connect(m_sunday_mode, &QComboBox::currentIndexChanged, this, [this] { apply_enabling_rules(); });
}

void EmployeeScheduleSection::build_week_fields(QWidget* host)
{
    m_workdays = new FocusSpinBox(host);
    m_workdays->setObjectName(QStringLiteral("employeeWorkdaysSpin"));
    // The spin box clamps what it is given, so a loaded 0 shows as 1 and a 9 as 7.
    m_workdays->setRange(1, 7);
    m_workdays->setSuffix(QStringLiteral(" dias"));
    m_workdays->setValue(6);

    m_sunday_mode = new FocusComboBox(host);
    m_sunday_mode->setObjectName(QStringLiteral("employeeSundayModeCombo"));
    // The data strings, not the labels, go into the submission. "dynamic" must stay at index 0,
    // which `apply_initial` falls back to.
    m_sunday_mode->addItem(QStringLiteral("Dinamico (inferir por comportamiento semanal)"), QStringLiteral("dynamic"));
    m_sunday_mode->addItem(QStringLiteral("Fijo (respetar dia definido)"), QStringLiteral("fixed"));
    m_sunday_mode->setToolTip(QStringLiteral("Dinamico: infiere el dominical segun dias trabajados en la semana. Fijo: "
                                             "usa siempre el dia definido."));

    m_fixed_weekday = new FocusComboBox(host);
    m_fixed_weekday->setObjectName(QStringLiteral("employeeFixedWeekdayCombo"));
    // Weekdays run from 0 to 6, with 6 for Sunday. All seven are added in order, so here the index
    // equals the weekday and can be set from it directly.
    for (int weekday = 0; weekday <= 6; ++weekday) {
        m_fixed_weekday->addItem(weekday_label(weekday), weekday);
    }
    m_fixed_weekday->setCurrentIndex(6);

    m_workdays_hint = new QLabel(
        QStringLiteral("Para empleados sin horario fijo, el limite semanal se distribuye en estos dias."), host);
    m_workdays_hint->setObjectName(QStringLiteral("employeeWorkdaysHint"));
    m_workdays_hint->setWordWrap(true);
}

void EmployeeScheduleSection::add_rows(QFormLayout* form)
{
    form->addRow(m_no_fixed_schedule);
    form->addRow(QStringLiteral("Horario:"), m_schedule);
    form->addRow(QStringLiteral("Dominical trasladado:"), m_observed_sunday);
    form->addRow(QStringLiteral("Inicio vigencia:"), m_start);
    form->addRow(m_open_ended);
    form->addRow(QStringLiteral("Fin vigencia:"), m_end);
    form->addRow(QStringLiteral("Dias trabajo/semana:"), m_workdays);
    form->addRow(QStringLiteral("Asignacion dominical:"), m_sunday_mode);
    form->addRow(QStringLiteral("Dominical fijo:"), m_fixed_weekday);
    // Shown only without a fixed schedule; its room stays so the buttons do not move when the box is ticked.
    form->addRow(keep_room_when_hidden(m_workdays_hint));
}

void EmployeeScheduleSection::apply_initial(const std::optional<application::EmployeeRecord>& employee,
                                            QDate first_date,
                                            QDate today)
{
    // Set first so that a record without a start or end date still shows a defined one.
    m_start->setDate(first_date);
    m_end->setDate(first_date);
    if (!employee) {
        m_no_fixed_schedule->setChecked(true);
        m_workdays->setValue(6);
        m_sunday_mode->setCurrentIndex(0);
        m_fixed_weekday->setCurrentIndex(6);
        m_start->setDate(today);
        m_open_ended->setChecked(true);
        return;
    }
    m_workdays->setValue(employee->schedule_free_workdays_per_week.value_or(6));
    // Trimmed and lower-cased to meet the item data: " Fixed " finds "fixed". An unknown mode
    // gives -1 and falls back to dynamic.
    const int mode = m_sunday_mode->findData(from_std(employee->observed_sunday_mode).trimmed().toLower());
    m_sunday_mode->setCurrentIndex(mode >= 0 ? mode : 0);
    const int fixed = employee->observed_sunday_fixed_weekday.value_or(6);
    // A weekday out of range, such as 7, becomes 6, Sunday.
    m_fixed_weekday->setCurrentIndex(fixed >= 0 && fixed <= 6 ? fixed : 6);
    if (employee->employment_starts_on) {
        m_start->setDate(to_qdate(*employee->employment_starts_on));
    }
    if (employee->employment_ends_on) {
        m_open_ended->setChecked(false);
        m_end->setDate(to_qdate(*employee->employment_ends_on));
    } else {
        m_open_ended->setChecked(true);
    }
    if (m_current_assignment) {
        m_no_fixed_schedule->setChecked(false);
        const int schedule = m_schedule->findData(QVariant::fromValue<qlonglong>(m_current_assignment->schedule_id));
        if (schedule >= 0) {
            m_schedule->setCurrentIndex(schedule);
        }
    } else {
        m_no_fixed_schedule->setChecked(true);
    }
}

// Lays a draft over the values already loaded. An unknown mode or a weekday out of range leaves
// the field as it is, where `apply_initial` would take a default. A draft without
// `schedule_update` keeps the loaded schedule, which matches `fill` leaving the update out when
// nothing changed.
void EmployeeScheduleSection::apply_draft(const application::EmployeeSubmission& draft)
{
    m_start->setDate(to_qdate(draft.employment_starts_on));
    m_open_ended->setChecked(!draft.employment_ends_on.has_value());
    if (draft.employment_ends_on) {
        m_end->setDate(to_qdate(*draft.employment_ends_on));
    }
    const int mode = m_sunday_mode->findData(from_std(draft.observed_sunday_mode));
    if (mode >= 0) {
        m_sunday_mode->setCurrentIndex(mode);
    }
    if (draft.observed_sunday_fixed_weekday >= 0 && draft.observed_sunday_fixed_weekday <= 6) {
        m_fixed_weekday->setCurrentIndex(draft.observed_sunday_fixed_weekday);
    }
    m_workdays->setValue(draft.schedule_free_workdays_per_week);
    if (draft.schedule_update) {
        // Any mode other than "clear" is treated as an assignment.
        if (draft.schedule_update->mode == "clear") {
            m_no_fixed_schedule->setChecked(true);
        } else {
            m_no_fixed_schedule->setChecked(false);
            const int schedule =
                m_schedule->findData(QVariant::fromValue<qlonglong>(draft.schedule_update->schedule_id));
            if (schedule >= 0) {
                m_schedule->setCurrentIndex(schedule);
            }
        }
    }
}

// The draft's assignment decides the preferred day before the current assignment does: with day 2
// assigned and day 4 in the draft, 4 is asked for. A draft that clears the schedule leaves the
// current assignment's day as the preference.
void EmployeeScheduleSection::settle(const std::optional<application::EmployeeSubmission>& draft)
{
    std::optional<int> preferred;
    if (m_current_assignment) {
        preferred = m_current_assignment->observed_sunday_weekday;
    }
    if (draft && draft->schedule_update && draft->schedule_update->mode == "assign") {
        preferred = draft->schedule_update->observed_sunday_weekday;
    }
    rebuild_observed_sunday_choices(preferred);
    apply_enabling_rules();
}

// Nothing for the placeholder entry and for an empty selection alike.
std::optional<std::int64_t> EmployeeScheduleSection::selected_schedule_id() const
{
    const QVariant value = m_schedule->currentData();
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toLongLong();
}

// Offers the days the selected schedule does not work. Working days 0 to 4 leave 5 and 6, and 6 is
// chosen unless `preferred` is 5; working days 0, 1, 3, 4, 5 and 6 leave only 2. A preferred day
// that is worked is ignored. With no schedule selected, all seven days are free.
void EmployeeScheduleSection::rebuild_observed_sunday_choices(std::optional<int> preferred)
{
    std::vector<int> active;
    if (const std::optional<std::int64_t> id = selected_schedule_id()) {
        const auto found = std::find_if(
            m_schedules.begin(), m_schedules.end(), [&](const auto& schedule) { return schedule.id == *id; });
        if (found != m_schedules.end()) {
            active = found->active_weekdays;
        }
    }
    std::vector<int> free_days;
    for (int weekday = 0; weekday <= 6; ++weekday) {
        if (std::find(active.begin(), active.end(), weekday) == active.end()) {
            free_days.push_back(weekday);
        }
    }
    m_observed_sunday->clear();
    // A schedule working all seven days still gets one entry, so the combo has a valid day to
    // read.
    if (free_days.empty()) {
        m_observed_sunday->addItem(QStringLiteral("Domingo (sin dias no laborables)"), 6);
        return;
    }
    for (const int weekday : free_days) {
        m_observed_sunday->addItem(weekday_label(weekday), weekday);
    }
    int chosen = free_days.front();
    if (preferred && std::find(free_days.begin(), free_days.end(), *preferred) != free_days.end()) {
        chosen = *preferred;
    } else if (std::find(free_days.begin(), free_days.end(), 6) != free_days.end()) {
        chosen = 6;
    }
    // Worked days are missing from this list, so the index is not the weekday: with 5 and 6 free,
    // day 6 sits at index 1.
    m_observed_sunday->setCurrentIndex(m_observed_sunday->findData(chosen));
}

// Derives each state afresh from the boxes and the mode, so it can run after any change and in any
// number. A disabled field keeps its value, and `fill` still writes the workdays and the fixed
// weekday from disabled fields.
void EmployeeScheduleSection::apply_enabling_rules()
{
    const bool no_fixed = m_no_fixed_schedule->isChecked();
    m_start->setEnabled(true);
    m_open_ended->setEnabled(true);
    m_end->setEnabled(!m_open_ended->isChecked());
    m_schedule->setEnabled(!no_fixed);
    m_observed_sunday->setEnabled(!no_fixed);
    m_workdays->setEnabled(no_fixed);
    m_workdays_hint->setVisible(no_fixed);
    m_fixed_weekday->setEnabled(m_sunday_mode->currentData().toString() == QStringLiteral("fixed"));
}

// Returns the first reason found, or nothing when the values hold together. Equal dates pass as a
// one-day period, and the end date is not looked at while the period is open-ended.
std::optional<QString> EmployeeScheduleSection::refusal() const
{
    if (!m_no_fixed_schedule->isChecked() && !selected_schedule_id()) {
        return QStringLiteral("Seleccione un horario");
    }
    if (!m_open_ended->isChecked() && m_end->date() < m_start->date()) {
        return QStringLiteral("La fecha fin de vigencia no puede ser menor al inicio");
    }
    return std::nullopt;
}

QDate EmployeeScheduleSection::start_date() const
{
    return m_start->date();
}

// The end date and the schedule update are written only when they apply and are never cleared, so
// `payload` should come in with both empty. `refusal` is to be asked first, since a missing
// schedule would be sent as id 0.
void EmployeeScheduleSection::fill(application::EmployeeSubmission& payload, domain::LocalDate today) const
{
    payload.employment_starts_on = to_local_date(m_start->date());
    if (!m_open_ended->isChecked()) {
        payload.employment_ends_on = to_local_date(m_end->date());
    }
    payload.no_fixed_schedule = m_no_fixed_schedule->isChecked();
    payload.schedule_free_workdays_per_week = m_workdays->value();
    payload.observed_sunday_mode = m_sunday_mode->currentData().toString().toStdString();
    payload.observed_sunday_fixed_weekday = m_fixed_weekday->currentData().toInt();

    if (payload.no_fixed_schedule) {
        // With no current assignment there is nothing to clear, so no update is sent.
        if (m_current_assignment) {
            payload.schedule_update = application::ScheduleUpdate{"clear", today, 0, 6, {}};
        }
        return;
    }
    const std::optional<std::int64_t> schedule = selected_schedule_id();
    // An empty day list, as it is before `settle`, counts as Sunday.
    const int weekday = m_observed_sunday->currentIndex() >= 0 ? m_observed_sunday->currentData().toInt() : 6;
    // Same schedule and same day mean no change: if schedule 3 with day 6 is assigned, showing the
    // same pair sends nothing, while picking day 5 sends an assignment.
    if (m_current_assignment && schedule && m_current_assignment->schedule_id == *schedule &&
        m_current_assignment->observed_sunday_weekday == weekday) {
        return;
    }
    payload.schedule_update = application::ScheduleUpdate{"assign", {}, schedule.value_or(0), weekday, today};
}

} // namespace velmora::ui
