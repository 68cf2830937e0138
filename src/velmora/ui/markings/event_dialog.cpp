/*
 * Lets a user enter one marking, or request the correction of an existing one, and gives the
 * result back as an EventPayload. The constructor builds the widgets, then fills them in layers:
 * the remembered or present moment, the marking under correction, then the draft, a later layer
 * overriding an earlier one. After that, a change of employee, date or time puts a numbered
 * question to the resolver, and only an answer carrying the latest number reaches the label.
 * Accepting saves the chosen moment in the session state for the next dialog. The service resolver
 * turns a failed or unstarted job into an empty answer.
 */
#include "velmora/ui/markings/event_dialog.h"

#include <stdexcept>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/session_state.h"
#include "velmora/domain/text.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/reserved_room.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

/// Handlers that only answer a failure.
ServiceJobHandlers failure_handlers(std::function<void(const application::ErrorInfo&)> failed)
{
    ServiceJobHandlers handlers;
    handlers.failed = std::move(failed);
    return handlers;
}

// Fills the type combo and also sizes the suggestion label, so a type added here reaches both. The
// first entry is what a new marking starts on, because a combo filled from empty selects its first
// item.
const char* const kEventTypes[] = {"CHECK_IN", "CHECK_OUT", "BREAK_START", "BREAK_END"};

const char* const kNoResolverText = "Sugerencia no disponible";
const char* const kNoEmployeeText = "Sugerencia: seleccione un empleado";
const char* const kAskingText = "Calculando sugerencia…";
const char* const kSuggestedText = "Siguiente sugerida: %1";
const char* const kFailedText = "No se pudo calcular la sugerencia";

// Every text the suggestion label can show, so its row is as wide as the widest from the start.
QStringList suggestion_texts()
{
    QStringList texts{QString::fromUtf8(kNoResolverText),
                      QString::fromUtf8(kNoEmployeeText),
                      QString::fromUtf8(kAskingText),
                      QString::fromUtf8(kFailedText)};
    for (const char* type : kEventTypes) {
        texts.append(QString::fromUtf8(kSuggestedText).arg(QString::fromLatin1(type)));
    }
    return texts;
}

QDate to_qdate(const domain::LocalDate& date)
{
    // Only whole seconds are carried over: a marking stored at 08:15:30.250 is shown, and later
    // handed back, as 08:15:30.
    return QDate(date.year, date.month, date.day);
}

QTime to_qtime(const domain::LocalDateTime& value)
{
    return QTime(value.hour, value.minute, value.second);
}

} // namespace

EventDialog::EventDialog(std::vector<application::EmployeeRecord> employees,
                         std::optional<application::MarkingDetail> marking,
                         std::optional<EventPayload> draft,
                         EventTypeResolver resolver,
                         application::ApplicationSessionState* session_state,
                         UiPrompts& prompts,
                         const support::Clock* clock,
                         QWidget* parent)
    : QDialog(parent)
    , m_employees(std::move(employees))
    , m_marking(std::move(marking))
    , m_resolver(std::move(resolver))
    , m_session_state(session_state)
    , m_prompts(prompts)
    , m_clock(clock)
{
    // Checked before any widget exists, because set_initial_values and validate_and_accept use the
    // pointer without testing it again.
    if (m_session_state == nullptr) {
        throw std::invalid_argument("EventDialog requiere el estado de sesión de la aplicación");
    }
    setObjectName(QStringLiteral("eventDialog"));
    setModal(true);
    setWindowTitle(correction_mode() ? QStringLiteral("Solicitar corrección")
                                     : QStringLiteral("Registrar marcacion manual"));
    // The order matters: set_initial_values writes into the widgets that build_form creates. Both
    // rely on m_marking, set in the initializer list, to tell a correction from a new marking.
    build_form();
    set_initial_values(draft);
}

void EventDialog::build_form()
{
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout();

    m_employee = new FocusComboBox(this);
    m_employee->setObjectName(QStringLiteral("eventEmployeeCombo"));
    for (const application::EmployeeRecord& employee : m_employees) {
        // The numeric id travels as the item's data, in the same qlonglong form that
        // select_employee searches for and that update_suggestion and get_payload read back. The
        // visible text is never parsed.
        m_employee->addItem(QString::fromStdString(employee.full_name) + QLatin1Char('(') +
                                QString::fromStdString(employee.employee_id) + QLatin1Char(')'),
                            QVariant::fromValue<qlonglong>(employee.id));
    }
    form->addRow(QStringLiteral("Empleado:"), m_employee);

    m_date = new FocusDateEdit(this);
    m_date->setObjectName(QStringLiteral("eventDateEdit"));
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setCalendarPopup(true);
    m_date->setToolTip(QStringLiteral("Abrir calendario"));
    form->addRow(QStringLiteral("Fecha:"), m_date);

    m_time = new FocusTimeEdit(this);
    m_time->setObjectName(QStringLiteral("eventTimeEdit"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    form->addRow(QStringLiteral("Hora:"), m_time);

    m_type = new FocusComboBox(this);
    m_type->setObjectName(QStringLiteral("eventTypeCombo"));
    for (const char* type : kEventTypes) {
        // Text and data are the same string, but the rest of the class reads and searches the data
        // only, so the visible text could be translated without changing the payload.
        m_type->addItem(QString::fromLatin1(type), QString::fromLatin1(type));
    }
    form->addRow(QStringLiteral("Tipo de evento:"), m_type);

    auto* suggestion_row = new QHBoxLayout();
    m_suggestion = new QLabel(QString::fromUtf8(kNoEmployeeText), this);
    m_suggestion->setObjectName(QStringLiteral("eventSuggestionLabel"));
    // The label shows a type string that comes from the resolver; plain text keeps Qt from reading
    // it as markup.
    m_suggestion->setTextFormat(Qt::PlainText);
    reserve_label_width(m_suggestion, suggestion_texts());
    m_use_suggestion = new QPushButton(QStringLiteral("Usar sugerencia"), this);
    m_use_suggestion->setObjectName(QStringLiteral("eventUseSuggestionButton"));
    // Push buttons in a dialog are auto-default unless told otherwise and would take over the
    // Enter key when focused. Turning that off here and on the cancel button leaves the save
    // button as the default.
    m_use_suggestion->setAutoDefault(false);
    m_use_suggestion->setEnabled(false);
    suggestion_row->addWidget(m_suggestion, 1);
    suggestion_row->addWidget(m_use_suggestion);
    form->addRow(QStringLiteral("Orden anterior:"), suggestion_row);

    m_emergency = new QCheckBox(QStringLiteral("Check-out por emergencia"), this);
    m_emergency->setObjectName(QStringLiteral("eventEmergencyCheck"));
    m_emergency->setToolTip(QStringLiteral(
        "Marca que la salida fue por una emergencia. El calendario mensual mostrará ese día en amarillo."));
    // Shown for a check-out only; its row stays reserved so the buttons do not move when the type changes.
    form->addRow(keep_room_when_hidden(m_emergency));

    m_observation = new QLineEdit(this);
    m_observation->setObjectName(QStringLiteral("eventObservationEdit"));
    m_observation->setPlaceholderText(QStringLiteral("Opcional"));
    form->addRow(QStringLiteral("Observacion:"), m_observation);
    root->addLayout(form);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("dialogCancelButton"));
    m_cancel->setAutoDefault(false);
    m_save =
        new QPushButton(correction_mode() ? QStringLiteral("Solicitar corrección") : QStringLiteral("Registrar"), this);
    m_save->setObjectName(QStringLiteral("dialogSaveButton"));
    m_save->setDefault(true);
    m_save->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    root->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { validate_and_accept(); });
    connect(m_use_suggestion, &QPushButton::clicked, this, [this] { use_suggestion(); });
    // Connected after the combo has been filled, so adding the items does not run the handler. A
    // change of type only updates the emergency box; it asks no new question, since the type is
    // not part of what the resolver is given.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { refresh_type_controls(); });

    resize(560, 300);
    enable_dialog_responsive_layout(this, root, {1, QSize(420, 240)});
}

void EventDialog::set_initial_values(const std::optional<EventPayload>& draft)
{
    const domain::LocalDateTime current = now();
    // With nothing remembered the present moment is used. For a new marking only the day of the
    // remembered moment survives: 2024-03-05 17:40:00 recalled at 09:12:03 opens as 2024-03-05
    // 09:12:03. In a correction, the marking's own time replaces it below.
    domain::LocalDateTime moment = m_session_state->recall_ui_moment(kEventDialogMemoryKey).value_or(current);
    if (!correction_mode()) {
        // The remembered day serves a run of markings typed for one date; the time is always the present one.
        moment = domain::make_date_time(
            moment.date.year, moment.date.month, moment.date.day, current.hour, current.minute, current.second);
    }
    set_moment(moment);

    if (m_marking) {
        select_employee(m_marking->employee_id);
        set_moment(m_marking->event_time);
        select_type(QString::fromStdString(m_marking->event_type));
        m_observation->setText(QString::fromStdString(m_marking->observation));
        m_emergency->setChecked(m_marking->emergency_checkout);
    }
    // Applied last, so that a reopened dialog shows what the user had typed rather than the stored
    // marking. A draft without an observation clears the text taken from the marking.
    if (draft) {
        select_employee(draft->employee_id);
        set_moment(draft->event_time);
        select_type(QString::fromStdString(draft->event_type));
        m_observation->setText(QString::fromStdString(draft->observation.value_or(std::string())));
        m_emergency->setChecked(draft->emergency_checkout);
    }
    // Needed even though the combo is already connected: a new marking that stays on the first
    // type emits no index change, and the emergency box would remain visible for CHECK_IN.
    refresh_type_controls();

    // Connected only now, so filling the fields above does not send a question for each
    // intermediate value. The explicit call below then asks once, for the final combination.
    connect(m_employee, &QComboBox::currentIndexChanged, this, [this] { update_suggestion(); });
    connect(m_date, &QDateEdit::dateChanged, this, [this] { update_suggestion(); });
    connect(m_time, &QTimeEdit::timeChanged, this, [this] { update_suggestion(); });
    update_suggestion();
}

void EventDialog::set_moment(const domain::LocalDateTime& value)
{
    m_date->setDate(to_qdate(value.date));
    m_time->setTime(to_qtime(value));
}

void EventDialog::select_employee(std::int64_t employee_id)
{
    // An id that is not in the list gives -1, and the current selection stays as it was.
    const int index = m_employee->findData(QVariant::fromValue<qlonglong>(employee_id));
    if (index >= 0) {
        m_employee->setCurrentIndex(index);
    }
}

void EventDialog::select_type(const QString& type)
{
    const int index = m_type->findData(type);
    if (index >= 0) {
        m_type->setCurrentIndex(index);
    }
}

void EventDialog::refresh_type_controls()
{
    const bool check_out = m_type->currentData().toString() == QStringLiteral("CHECK_OUT");
    // The tick is cleared, not just hidden. Going from a ticked CHECK_OUT to BREAK_START and back
    // to CHECK_OUT therefore shows an empty box.
    if (!check_out) {
        m_emergency->setChecked(false);
    }
    m_emergency->setVisible(check_out);
}

void EventDialog::update_suggestion()
{
    // The number is raised before the early returns too, so an answer still on its way cannot
    // overwrite their texts. The old suggestion is dropped and its button disabled at once, which
    // keeps a type worked out for other field values from being applied while the new answer is
    // pending.
    const std::uint64_t question = ++m_suggestion_question;
    m_suggested.reset();
    m_use_suggestion->setEnabled(false);
    if (!m_resolver) {
        m_suggestion->setText(QString::fromUtf8(kNoResolverText));
        return;
    }
    if (m_employee->currentIndex() < 0) {
        m_suggestion->setText(QString::fromUtf8(kNoEmployeeText));
        return;
    }
    // Set before the resolver is called, because the answer may arrive inside that call and its
    // text must be the one that stays.
    m_suggestion->setText(QString::fromUtf8(kAskingText));
    // The answer may come after the dialog is gone or after the fields changed again.
    QPointer<EventDialog> self(this);
    try {
        m_resolver(
            m_employee->currentData().toLongLong(), composed_time(), [self, question](std::optional<std::string> type) {
                // If question 4 is pending when the time is edited, the counter becomes 5 and the
                // answer to 4 is ignored. The QPointer is tested first, since it turns null when
                // the dialog is destroyed and the counter is a member of it.
                if (self && self->m_suggestion_question == question) {
                    self->show_suggestion(type);
                }
            });
    } catch (...) {
        // A resolver that throws is shown like one that found no type, so the exception does not
        // escape into Qt's signal handling.
        show_suggestion(std::nullopt);
    }
}

void EventDialog::show_suggestion(const std::optional<std::string>& type)
{
    // An empty answer leaves nothing to apply: the label shows the failure text and the button
    // stays disabled.
    m_suggested = type;
    m_suggestion->setText(type ? QString::fromUtf8(kSuggestedText).arg(QString::fromStdString(*type))
                               : QString::fromUtf8(kFailedText));
    m_use_suggestion->setEnabled(type.has_value());
}

void EventDialog::use_suggestion()
{
    if (m_suggested) {
        select_type(QString::fromStdString(*m_suggested));
    }
}

void EventDialog::validate_and_accept()
{
    // With an empty employee list the combo has no current item and its index is -1. The dialog
    // then stays open and nothing is remembered.
    if (m_employee->currentIndex() < 0) {
        m_prompts.warning(this, QStringLiteral("Validacion"), QStringLiteral("Seleccione un empleado"));
        return;
    }
    // Reached only on acceptance, so a cancelled dialog leaves the remembered moment alone.
    // Corrections store theirs as well, and the next new marking then opens on that day.
    m_session_state->remember_ui_value(kEventDialogMemoryKey, composed_time());
    accept();
}

domain::LocalDateTime EventDialog::composed_time() const
{
    const QDate date = m_date->date();
    const QTime time = m_time->time();
    return domain::make_date_time(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

domain::LocalDateTime EventDialog::now() const
{
    return m_clock != nullptr ? m_clock->local_now() : application::app_now();
}

EventPayload EventDialog::get_payload() const
{
    EventPayload payload;
    // The id is 0 when no employee is selected, a state that validate_and_accept does not let
    // through.
    payload.employee_id = m_employee->currentIndex() >= 0 ? m_employee->currentData().toLongLong() : 0;
    payload.event_time = composed_time();
    payload.event_type = m_type->currentData().toString().toStdString();
    const std::string observation = domain::trim(m_observation->text().toStdString());
    // Text made only of blanks is trimmed to nothing and leaves the optional unset, so the caller
    // never receives an empty string.
    if (!observation.empty()) {
        payload.observation = observation;
    }
    payload.emergency_checkout = payload.event_type == "CHECK_OUT" && m_emergency->isChecked();
    return payload;
}

EventTypeResolver
service_event_type_resolver(ServiceJobs& jobs, application::EventService& events, std::optional<std::int64_t> excluded)
{
    // The job's work captures the employee, moment and excluded id by value, because the dialog
    // passes a temporary moment that is gone once this call returns. The service and the job
    // runner are held by reference.
    return [&jobs, &events, excluded](std::int64_t employee, const domain::LocalDateTime& at, EventTypeAnswer answer) {
        // A key per question: a newer question never waits for an older one, whose answer the dialog drops.
        static std::uint64_t questions = 0;
        // The counter is static and so shared by all resolvers made here; two dialogs never
        // produce the same key.
        const QString key = QStringLiteral("event-suggestion-%1").arg(++questions);
        const bool started = jobs.run(
            key,
            [&events, employee, at, excluded] {
                return events.registration().suggest_event_type(employee, at, excluded);
            },
            [answer](const std::string& type) { answer(type); },
            failure_handlers([answer](const application::ErrorInfo&) { answer(std::nullopt); }));
        // A job that was not started calls neither handler, so the empty answer is given here;
        // otherwise the dialog would keep showing that it is still calculating.
        if (!started) {
            answer(std::nullopt);
        }
    };
}

} // namespace velmora::ui
