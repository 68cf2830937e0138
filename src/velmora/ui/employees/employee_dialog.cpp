#include "velmora/ui/employees/employee_dialog.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/application/session_state.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/reserved_room.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/employees/employee_form_values.h"
#include "velmora/ui/employees/prefix_combo_box.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

const QString kInvalidDocumentStyle = QStringLiteral("border: 1px solid #d9534f;");

QString from_std(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

EmployeeDialog::EmployeeDialog(EmployeeDialogInput input,
                               application::ApplicationSessionState* session_state,
                               UiPrompts& prompts,
                               EmployeeDialogOptions options,
                               QWidget* parent)
    : QDialog(parent)
    , m_employee(std::move(input.employee))
    , m_schedules(std::move(input.schedules))
    , m_current_assignment(std::move(input.current_assignment))
    , m_session_state(session_state)
    , m_prompts(prompts)
    , m_options(options)
{
    if (m_session_state == nullptr) {
        throw std::invalid_argument("EmployeeDialog requiere el estado de sesión de la aplicación");
    }
    setObjectName(QStringLiteral("employeeDialog"));
    setModal(true);
    setWindowTitle(create_mode() ? QStringLiteral("Crear empleado") : QStringLiteral("Editar empleado"));

    build_form(std::move(input.next_code_resolver), input.saved_prefixes);
    connect_form();
    apply_initial_values();
    std::optional<int> preferred;
    if (m_current_assignment) {
        preferred = m_current_assignment->observed_sunday_weekday;
    }
    if (input.draft) {
        apply_draft(*input.draft);
        if (input.draft->schedule_update && input.draft->schedule_update->mode == "assign") {
            preferred = input.draft->schedule_update->observed_sunday_weekday;
        }
    }
    rebuild_observed_sunday_choices(preferred);
    apply_enabling_rules();
    refresh_document_state();
    enable_dialog_responsive_layout(this, qobject_cast<QVBoxLayout*>(layout()), {1, QSize(430, 320)});
}

EmployeeDialog::~EmployeeDialog() = default;

void EmployeeDialog::build_form(NextCodeResolver resolver, const std::vector<std::string>& saved_prefixes)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 10, 12, 10);
    root->setSpacing(10);
    auto* form = new QFormLayout();
    form->setSpacing(8);

    m_codes = new EmployeeCodeSection(create_mode(), std::move(resolver), saved_prefixes, this);
    m_codes->add_rows(form);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("employeeNameEdit"));
    form->addRow(QStringLiteral("Nombre completo:"), m_name);

    m_document_type = new FocusComboBox(this);
    m_document_type->setObjectName(QStringLiteral("employeeDocumentTypeCombo"));
    for (const auto& type : kDocumentTypeLabels) {
        m_document_type->addItem(QString::fromLatin1(type.label), QString::fromLatin1(type.code));
    }
    form->addRow(QStringLiteral("Tipo documento:"), m_document_type);

    m_document = new QLineEdit(this);
    m_document->setObjectName(QStringLiteral("employeeDocumentEdit"));
    form->addRow(QStringLiteral("Documento:"), m_document);

    m_position = new QLineEdit(this);
    m_position->setObjectName(QStringLiteral("employeePositionEdit"));
    form->addRow(QStringLiteral("Cargo:"), m_position);

    m_photo = new EmployeePhotoPanel(m_prompts, m_options.task_runner, this);
    form->addRow(QStringLiteral("Foto:"), m_photo->row());

    m_no_fixed_schedule = new QCheckBox(QStringLiteral("No aplica horario fijo"), this);
    m_no_fixed_schedule->setObjectName(QStringLiteral("employeeNoFixedScheduleCheck"));
    form->addRow(m_no_fixed_schedule);

    m_schedule = new FocusComboBox(this);
    m_schedule->setObjectName(QStringLiteral("employeeScheduleCombo"));
    for (const application::ScheduleRecord& schedule : m_schedules) {
        m_schedule->addItem(from_std(schedule.name), QVariant::fromValue<qlonglong>(schedule.id));
    }
    if (m_schedules.empty()) {
        m_schedule->addItem(QStringLiteral("Sin horarios activos"), QVariant());
    }
    form->addRow(QStringLiteral("Horario:"), m_schedule);

    m_observed_sunday = new FocusComboBox(this);
    m_observed_sunday->setObjectName(QStringLiteral("employeeObservedSundayCombo"));
    form->addRow(QStringLiteral("Dominical trasladado:"), m_observed_sunday);

    m_start = new FocusDateEdit(this);
    m_start->setObjectName(QStringLiteral("employeeStartEdit"));
    m_start->setCalendarPopup(true);
    m_start->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    form->addRow(QStringLiteral("Inicio vigencia:"), m_start);

    m_open_ended = new QCheckBox(QStringLiteral("Sin fecha fin de vinculacion"), this);
    m_open_ended->setObjectName(QStringLiteral("employeeOpenEndedCheck"));
    m_open_ended->setChecked(true);
    form->addRow(m_open_ended);

    m_end = new FocusDateEdit(this);
    m_end->setObjectName(QStringLiteral("employeeEndEdit"));
    m_end->setCalendarPopup(true);
    m_end->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    form->addRow(QStringLiteral("Fin vigencia:"), m_end);

    add_week_rows(form);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("dialogCancelButton"));
    cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Guardar"), this);
    m_save->setObjectName(QStringLiteral("dialogSaveButton"));
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 620);
}

void EmployeeDialog::add_week_rows(QFormLayout* form)
{
    m_workdays = new FocusSpinBox(this);
    m_workdays->setObjectName(QStringLiteral("employeeWorkdaysSpin"));
    m_workdays->setRange(1, 7);
    m_workdays->setSuffix(QStringLiteral(" dias"));
    m_workdays->setValue(6);
    form->addRow(QStringLiteral("Dias trabajo/semana:"), m_workdays);

    m_sunday_mode = new FocusComboBox(this);
    m_sunday_mode->setObjectName(QStringLiteral("employeeSundayModeCombo"));
    m_sunday_mode->addItem(QStringLiteral("Dinamico (inferir por comportamiento semanal)"), QStringLiteral("dynamic"));
    m_sunday_mode->addItem(QStringLiteral("Fijo (respetar dia definido)"), QStringLiteral("fixed"));
    m_sunday_mode->setToolTip(QStringLiteral("Dinamico: infiere el dominical segun dias trabajados en la semana. Fijo: "
                                             "usa siempre el dia definido."));
    form->addRow(QStringLiteral("Asignacion dominical:"), m_sunday_mode);

    m_fixed_weekday = new FocusComboBox(this);
    m_fixed_weekday->setObjectName(QStringLiteral("employeeFixedWeekdayCombo"));
    for (int weekday = 0; weekday <= 6; ++weekday) {
        m_fixed_weekday->addItem(weekday_label(weekday), weekday);
    }
    m_fixed_weekday->setCurrentIndex(6);
    form->addRow(QStringLiteral("Dominical fijo:"), m_fixed_weekday);

    m_workdays_hint = new QLabel(
        QStringLiteral("Para empleados sin horario fijo, el limite semanal se distribuye en estos dias."), this);
    m_workdays_hint->setObjectName(QStringLiteral("employeeWorkdaysHint"));
    m_workdays_hint->setWordWrap(true);
    // Shown only without a fixed schedule; its room stays so the buttons do not move when the box is ticked.
    form->addRow(keep_room_when_hidden(m_workdays_hint));
}

void EmployeeDialog::connect_form()
{
    connect(m_save, &QPushButton::clicked, this, [this] { validate_and_accept(); });
    connect(m_document, &QLineEdit::textChanged, this, [this] {
        const QString normalized = normalize_code_text(m_document->text());
        if (normalized != m_document->text()) {
            const int cursor = m_document->cursorPosition();
            m_document->setText(normalized);
            m_document->setCursorPosition(std::min<int>(cursor, static_cast<int>(normalized.size())));
        }
        refresh_document_state();
    });
    connect(m_document_type, &QComboBox::currentIndexChanged, this, [this] { refresh_document_state(); });
    connect(
        m_schedule, &QComboBox::currentIndexChanged, this, [this] { rebuild_observed_sunday_choices(std::nullopt); });
    connect(m_no_fixed_schedule, &QCheckBox::toggled, this, [this] { apply_enabling_rules(); });
    connect(m_open_ended, &QCheckBox::toggled, this, [this] { apply_enabling_rules(); });
    connect(m_sunday_mode, &QComboBox::currentIndexChanged, this, [this] { apply_enabling_rules(); });
}

domain::LocalDate EmployeeDialog::today() const
{
    return m_options.clock != nullptr ? m_options.clock->local_now().date : application::app_today();
}

void EmployeeDialog::apply_initial_values()
{
    QDate remembered = to_qdate(today());
    if (const auto date = m_session_state->recall_ui_date(kEmployeeDialogMemoryKey)) {
        remembered = to_qdate(*date);
    }
    m_start->setDate(remembered);
    m_end->setDate(remembered);

    if (create_mode()) {
        m_document_type->setCurrentIndex(m_document_type->findData(QStringLiteral("CC")));
        m_no_fixed_schedule->setChecked(true);
        m_workdays->setValue(6);
        m_sunday_mode->setCurrentIndex(0);
        m_fixed_weekday->setCurrentIndex(6);
        m_codes->apply_initial(QString());
        m_start->setDate(to_qdate(today()));
        m_open_ended->setChecked(true);
        m_codes->refresh_preview();
        return;
    }

    const application::EmployeeRecord& employee = *m_employee;
    m_codes->apply_initial(from_std(employee.employee_id));
    m_name->setText(from_std(employee.full_name));
    const int type = m_document_type->findData(normalize_code_text(from_std(employee.document_type)));
    m_document_type->setCurrentIndex(type >= 0 ? type : 0);
    m_document->setText(from_std(employee.document_id));
    m_position->setText(from_std(employee.position));
    m_workdays->setValue(employee.schedule_free_workdays_per_week.value_or(6));
    const int mode = m_sunday_mode->findData(from_std(employee.observed_sunday_mode).trimmed().toLower());
    m_sunday_mode->setCurrentIndex(mode >= 0 ? mode : 0);
    const int fixed = employee.observed_sunday_fixed_weekday.value_or(6);
    m_fixed_weekday->setCurrentIndex(fixed >= 0 && fixed <= 6 ? fixed : 6);
    show_photo(from_std(employee.photo_data));
    if (employee.employment_starts_on) {
        m_start->setDate(to_qdate(*employee.employment_starts_on));
    }
    if (employee.employment_ends_on) {
        m_open_ended->setChecked(false);
        m_end->setDate(to_qdate(*employee.employment_ends_on));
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

void EmployeeDialog::apply_draft(const EmployeePayload& draft)
{
    m_codes->apply_draft(draft);
    m_name->setText(from_std(draft.full_name));
    const int type = m_document_type->findData(from_std(draft.document_type));
    if (type >= 0) {
        m_document_type->setCurrentIndex(type);
    }
    m_document->setText(from_std(draft.document_id));
    m_position->setText(from_std(draft.position));
    m_start->setDate(to_qdate(draft.employment_starts_on));
    m_open_ended->setChecked(!draft.employment_ends_on.has_value());
    if (draft.employment_ends_on) {
        m_end->setDate(to_qdate(*draft.employment_ends_on));
    }
    show_photo(from_std(draft.photo_data));
    const int mode = m_sunday_mode->findData(from_std(draft.observed_sunday_mode));
    if (mode >= 0) {
        m_sunday_mode->setCurrentIndex(mode);
    }
    if (draft.observed_sunday_fixed_weekday >= 0 && draft.observed_sunday_fixed_weekday <= 6) {
        m_fixed_weekday->setCurrentIndex(draft.observed_sunday_fixed_weekday);
    }
    m_workdays->setValue(draft.schedule_free_workdays_per_week);
    if (draft.schedule_update) {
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
    if (create_mode()) {
        m_codes->refresh_preview();
    }
}

std::optional<std::int64_t> EmployeeDialog::selected_schedule_id() const
{
    const QVariant value = m_schedule->currentData();
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toLongLong();
}

void EmployeeDialog::rebuild_observed_sunday_choices(std::optional<int> preferred)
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
    m_observed_sunday->setCurrentIndex(m_observed_sunday->findData(chosen));
}

void EmployeeDialog::apply_enabling_rules()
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

void EmployeeDialog::refresh_document_state()
{
    const QString type = m_document_type->currentData().toString();
    const QString hint = document_hint(type);
    m_document->setPlaceholderText(hint);
    m_document->setToolTip(hint);
    const QString number = normalize_code_text(m_document->text());
    const bool broken =
        !number.isEmpty() && !application::document_number_matches(type.toStdString(), number.toStdString());
    m_document->setStyleSheet(broken ? kInvalidDocumentStyle : QString());
}

void EmployeeDialog::validate_and_accept()
{
    if (m_validating) {
        return;
    }
    if (!create_mode()) {
        continue_validation(normalize_code_text(m_codes->code_edit()->text()));
        return;
    }
    const QString prefix = m_codes->selected_prefix();
    if (prefix.isEmpty()) {
        m_prompts.warning(this, QStringLiteral("Validacion"), QStringLiteral("El prefijo de codigo es obligatorio"));
        return;
    }
    m_validating = true;
    m_save->setEnabled(false);
    m_codes->resolve_code(prefix, [this](NextCodeAnswer answer) {
        m_validating = false;
        m_save->setEnabled(true);
        if (!answer.code) {
            m_prompts.warning(this, QStringLiteral("Validacion"), answer.error);
            return;
        }
        const QString code = normalize_code_text(from_std(*answer.code));
        m_codes->write_code(code);
        continue_validation(code);
    });
}

void EmployeeDialog::continue_validation(const QString& code)
{
    const auto refuse = [this](const QString& text) {
        m_prompts.warning(this, QStringLiteral("Validacion"), text);
    };
    if (code.isEmpty()) {
        refuse(QStringLiteral("El codigo interno es obligatorio"));
        return;
    }
    m_codes->write_code(code);
    if (m_name->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("El nombre completo es obligatorio"));
        return;
    }
    const QString document = normalize_code_text(m_document->text());
    if (document.isEmpty()) {
        refuse(QStringLiteral("El documento es obligatorio"));
        return;
    }
    const QString type = m_document_type->currentData().toString();
    if (!application::document_number_matches(type.toStdString(), document.toStdString())) {
        refuse(QStringLiteral("Documento invalido para %1. %2").arg(type, document_hint(type)));
        return;
    }
    m_document->setText(document);
    if (!m_no_fixed_schedule->isChecked() && !selected_schedule_id()) {
        refuse(QStringLiteral("Seleccione un horario"));
        return;
    }
    if (!m_open_ended->isChecked() && m_end->date() < m_start->date()) {
        refuse(QStringLiteral("La fecha fin de vigencia no puede ser menor al inicio"));
        return;
    }
    m_session_state->remember_ui_value(kEmployeeDialogMemoryKey, to_local_date(m_start->date()));
    accept();
}

EmployeePayload EmployeeDialog::get_payload() const
{
    EmployeePayload payload;
    m_codes->fill(payload);
    payload.full_name = m_name->text().trimmed().toStdString();
    payload.document_type = m_document_type->currentData().toString().toStdString();
    payload.document_id = normalize_code_text(m_document->text()).toStdString();
    payload.position = m_position->text().trimmed().toStdString();
    payload.employment_starts_on = to_local_date(m_start->date());
    if (!m_open_ended->isChecked()) {
        payload.employment_ends_on = to_local_date(m_end->date());
    }
    payload.no_fixed_schedule = m_no_fixed_schedule->isChecked();
    payload.photo_data = m_photo->photo().toStdString();
    payload.schedule_free_workdays_per_week = m_workdays->value();
    payload.observed_sunday_mode = m_sunday_mode->currentData().toString().toStdString();
    payload.observed_sunday_fixed_weekday = m_fixed_weekday->currentData().toInt();

    const domain::LocalDate day = today();
    if (payload.no_fixed_schedule) {
        if (m_current_assignment) {
            payload.schedule_update = application::ScheduleUpdate{"clear", day, 0, 6, {}};
        }
        return payload;
    }
    const std::optional<std::int64_t> schedule = selected_schedule_id();
    const int weekday = m_observed_sunday->currentIndex() >= 0 ? m_observed_sunday->currentData().toInt() : 6;
    if (m_current_assignment && schedule && m_current_assignment->schedule_id == *schedule &&
        m_current_assignment->observed_sunday_weekday == weekday) {
        return payload;
    }
    payload.schedule_update = application::ScheduleUpdate{"assign", {}, schedule.value_or(0), weekday, day};
    return payload;
}

void EmployeeDialog::done(int result)
{
    // Any end of the dialog drops a photo read still running; its result is never applied.
    m_photo->shutdown();
    QDialog::done(result);
}

} // namespace velmora::ui
