// The markings tab's actions: manual registration, correction and void requests, the review of pending requests
// and the announcement of changes.
#include <exception>
#include <string>
#include <utility>

#include <QPointer>
#include <QStringList>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/completed_dialog_registry.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/markings/events_tab.h"

namespace velmora::ui {

namespace {

/// Handlers that only answer a failure.
ServiceJobHandlers failure_handlers(std::function<void(const application::ErrorInfo&)> failed)
{
    // Category, timeout and `finished` keep the defaults of ServiceJobHandlers; the callers here
    // clear their state in the success and failure handlers instead.
    ServiceJobHandlers handlers;
    handlers.failed = std::move(failed);
    return handlers;
}

constexpr const char* kLogger = "velmora.ui.events";
// The lookups have keys of their own, so a read under way does not occupy the key that the writes
// share.
const QString kEmployeesKey = QStringLiteral("events-employees");
const QString kEditorKey = QStringLiteral("events-editor");
const QString kPendingKey = QStringLiteral("events-pending");
// One write at a time: registration, correction and void requests, review decisions.
const QString kSaveKey = QStringLiteral("events-save");
// Shown after a correction request and after a void request, since both leave the stored marking
// as it was until someone decides on the request.
const QString kRequestFiled =
    QStringLiteral("La marcación original se conservó. La solicitud quedó pendiente de revisión.");
// Sent to the service as the reason when the profile may void without giving one, so the request
// still carries a text. It is a std::string because it never passes through a prompt.
const std::string kVoidWithoutReason = "Motivo omitido por permiso explícito del perfil";

// One line of the review list. The request id comes first, which keeps the lines of different
// requests distinct even when all else is equal; review_request() relies on that to find its way
// back from the chosen text to the request.
QString pending_item_text(const application::AdjustmentRequestView& view)
{
    // A request whose employee has no name is shown by employee id, so employee 15 appears as "15"
    // instead of as a gap.
    const QString name = view.employee_name.empty() ? QString::number(view.request.employee_id)
                                                    : QString::fromStdString(view.employee_name);
    // Request 7 of Ana against event 42 reads "#7 · Ana · evento #42 · kind · reason". Kind and
    // reason go in through one call, so a "%5" inside the kind is not taken for the place of the
    // reason.
    return QStringLiteral("#%1 · %2 · evento #%3 · %4 · %5")
        .arg(view.request.id)
        .arg(name)
        .arg(view.request.target_raw_event_id)
        .arg(QString::fromStdString(view.request.request_kind), QString::fromStdString(view.request.reason));
}

} // namespace

// Ids of zero or below count as no known user: 12 gives 12, while 0 gives an empty optional and
// the request goes to the service without an actor.
std::optional<std::int64_t> EventsTab::actor() const
{
    if (m_user.user_id > 0) {
        return m_user.user_id;
    }
    return std::nullopt;
}

// Guards the opening of an editor. It is asked again on the later turn, because the tab can be
// hidden or begin to close between the double click and the dialog.
bool EventsTab::visible_and_open() const
{
    return !m_driver->closing() && isVisible();
}

// The answer is compared with QDialog::Accepted, so a replacement must return the same codes as
// `exec`. `exec` runs an event loop of its own, in which the tab may begin to close; callers
// therefore check closing() again afterwards.
int EventsTab::run_dialog(EventDialog& dialog)
{
    return m_run_dialog ? m_run_dialog(dialog) : dialog.exec();
}

// Takes the dialog out of use, so its payload must be read first. While the tab closes the
// registry is passed over and Qt deletes the dialog itself. Otherwise the registry gets a
// QPointer, which turns null if the dialog is destroyed earlier, for example together with its
// parent.
void EventsTab::retire(EventDialog* dialog)
{
    if (m_driver->closing()) {
        dialog->deleteLater();
        return;
    }
    m_dialogs->retire(QPointer<QDialog>(dialog));
}

// `step` may run long after the handler that passed it has returned, so it must capture copies of
// the job's result and not references to it.
void EventsTab::after_job(const QString& key, std::function<void()> step)
{
    // A dialog must not open from inside the runner's signal; without a runner everything stays on the spot.
    if (m_scope) {
        m_lifecycle->schedule(key, std::move(step));
    } else {
        // Here the step runs inside the job's handler, before that handler returns, so a dialog
        // reopened after a refusal is nested in the earlier call.
        step();
    }
}

void EventsTab::register_event()
{
    // Checked before the job, so a user without the permission causes no service call, whichever
    // way the action was reached.
    if (!m_can_create) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para registrar marcaciones."));
        return;
    }
    (void)m_jobs->run(
        kEmployeesKey,
        [&employees = m_employees] { return employees.list_employees(false); },
        [this](const std::vector<application::EmployeeRecord>& employees) {
            if (employees.empty()) {
                // Says where to go next: a newcomer meets this before having created anyone.
                m_prompts->information(this,
                                       QStringLiteral("Atencion"),
                                       QStringLiteral("No hay empleados activos\n\nCree los empleados en la sección "
                                                      "\"Empleados\" con el botón \"Crear\"."));
                return;
            }
            // `employees` is a reference that lasts only for this handler, hence the copy in the
            // step.
            after_job(QStringLiteral("open-registration"),
                      [this, employees] { open_registration(employees, std::nullopt); });
        },
        failure_handlers([this](const application::ErrorInfo& error) { show_error(QStringLiteral("Error"), error); }));
}

// Runs one round of the form. `draft` is empty on the first round and holds the refused values on
// later ones, so the user corrects them and does not type everything again.
void EventsTab::open_registration(const std::vector<application::EmployeeRecord>& employees,
                                  const std::optional<EventPayload>& draft)
{
    // The tab may have begun to close after this step was scheduled.
    if (m_driver->closing()) {
        return;
    }
    const EventTypeResolver resolver = service_event_type_resolver(*m_jobs, m_events);
    auto* dialog =
        new EventDialog(employees, std::nullopt, draft, resolver, m_session_state, *m_prompts, m_clock, this);
    const int result = run_dialog(*dialog);
    // Read before retire(), which may hand the dialog over for deletion. It is read after a
    // cancelled dialog too, but then dropped below.
    const EventPayload payload = dialog->get_payload();
    retire(dialog);
    if (result != QDialog::Accepted || m_driver->closing()) {
        return;
    }
    (void)m_jobs->run(
        kSaveKey,
        [&events = m_events, payload, actor = actor()] {
            (void)events.registration().register_manual_event(payload.employee_id,
                                                              payload.event_time,
                                                              payload.event_type,
                                                              payload.observation,
                                                              actor,
                                                              payload.emergency_checkout);
        },
        [this] { announce_change(); },
        failure_handlers([this, employees, payload](const application::ErrorInfo& error) {
            // Only a refusal of the values themselves leads back to the form. For other errors the
            // message is shown, the flow ends and the typed values are gone.
            if (error.source != application::ErrorSource::VALIDATION) {
                show_error(QStringLiteral("Error"), error);
                return;
            }
            m_prompts->warning(this, QStringLiteral("Validacion"), QString::fromStdString(error.message));
            // The next round reuses the employees read for the first one, so someone added in the
            // meantime is not offered until the action is started anew.
            after_job(QStringLiteral("open-registration"),
                      [this, employees, payload] { open_registration(employees, payload); });
        }));
}

void EventsTab::on_double_clicked(const QModelIndex& index)
{
    // The action column has its own buttons; a double click there must not open the editor as
    // well.
    if (!index.isValid() || index.column() == kActionColumn) {
        return;
    }
    if (!m_can_edit) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para editar marcaciones."));
        return;
    }
    // One editor at a time: a further double click is dropped while an id waits to be opened or a
    // correction flow is under way.
    if (!visible_and_open() || m_editor_open || m_pending_edit) {
        return;
    }
    const std::optional<std::int64_t> event_id = model()->id_at(index.row());
    if (!event_id) {
        m_prompts->warning(
            this, QStringLiteral("Error"), QStringLiteral("No se pudo identificar la marcacion seleccionada"));
        return;
    }
    // The id is kept and not the index, because the rows may be filtered, sorted or reloaded
    // before the scheduled turn comes.
    m_pending_edit = *event_id;
    // A modal dialog must not open from inside the view's own mouse handling.
    m_lifecycle->schedule(QStringLiteral("open-editor"), [this] { open_pending_editor(); });
}

void EventsTab::open_pending_editor()
{
    // The waiting id is taken out before any check. Were it left behind when the tab is hidden,
    // on_double_clicked() would take it for an editor still to open and drop every later double
    // click.
    const std::optional<std::int64_t> event_id = std::exchange(m_pending_edit, std::nullopt);
    if (!event_id || !visible_and_open()) {
        return;
    }
    edit_event(*event_id);
}

void EventsTab::edit_event(std::int64_t event_id)
{
    // The flag is tested before the job starts, so two corrections cannot overlap even while the
    // marking is still being read.
    if (m_editor_open || !visible_and_open()) {
        return;
    }
    // Open from here until the correction flow ends, whichever way it ends.
    m_editor_open = true;
    // What the editor needs, read in a single job. An empty `marking` means the event no longer
    // exists, and the employees are then not read at all.
    struct Editing
    {
        std::optional<application::MarkingDetail> marking;
        std::vector<application::EmployeeRecord> employees;
    };
    // The flag is set ahead of run() because without a runner the handlers finish inside the call;
    // setting it afterwards would undo their reset and leave the editor marked as open.
    const bool started = m_jobs->run(
        kEditorKey,
        [&events = m_events, &employees = m_employees, event_id] {
            Editing editing;
            editing.marking = events.lists().get_event(event_id);
            if (editing.marking) {
                editing.employees = employees.list_employees(true);
            }
            return editing;
        },
        [this, event_id](const Editing& editing) {
            if (!editing.marking) {
                m_editor_open = false;
                m_prompts->warning(this, QStringLiteral("Error"), QStringLiteral("La marcacion ya no existe"));
                // The table still shows a row that the service no longer finds, so the page is
                // loaded again.
                refresh_data();
                return;
            }
            if (editing.employees.empty()) {
                m_editor_open = false;
                m_prompts->warning(
                    this, QStringLiteral("Error"), QStringLiteral("No hay empleados disponibles para edicion"));
                return;
            }
            // The flag stays set across the wait for the next turn. From here open_correction() is
            // responsible for clearing it.
            after_job(QStringLiteral("open-correction"), [this, event_id, editing] {
                open_correction(event_id, *editing.marking, editing.employees, std::nullopt);
            });
        },
        failure_handlers([this](const application::ErrorInfo& error) {
            m_editor_open = false;
            show_error(QStringLiteral("Error"), error);
        }));
    // A job that did not start ends the flow. Left set, the flag would turn away every later edit.
    if (!started) {
        m_editor_open = false;
    }
}

// Entered with m_editor_open set. Each way out either clears the flag or passes it on to the save
// job, whose handlers clear it or come back here with the refused values as `draft`.
void EventsTab::open_correction(std::int64_t event_id,
                                const application::MarkingDetail& marking,
                                const std::vector<application::EmployeeRecord>& employees,
                                const std::optional<EventPayload>& draft)
{
    if (m_driver->closing()) {
        m_editor_open = false;
        return;
    }
    const EventTypeResolver resolver = service_event_type_resolver(*m_jobs, m_events, event_id);
    auto* dialog = new EventDialog(employees, marking, draft, resolver, m_session_state, *m_prompts, m_clock, this);
    const int result = run_dialog(*dialog);
    const EventPayload payload = dialog->get_payload();
    retire(dialog);
    // A cancelled dialog ends the flow before any reason is asked for, and nothing is sent.
    if (result != QDialog::Accepted || m_driver->closing()) {
        m_editor_open = false;
        return;
    }
    // No value means the prompt was cancelled, which drops the edited values too. This method does
    // not test for an empty text; it is passed on as typed, and a refusal comes back through the
    // failure handler.
    const std::optional<QString> reason =
        m_prompts->multi_line_input(this,
                                    QStringLiteral("Motivo de la corrección"),
                                    QStringLiteral("Explique por qué debe corregirse esta marcación original:"));
    if (!reason || m_driver->closing()) {
        m_editor_open = false;
        return;
    }
    const bool started = m_jobs->run(
        kSaveKey,
        [&events = m_events, event_id, payload, actor = actor(), reason = reason->toStdString()] {
            (void)events.corrections().request_event_correction(event_id,
                                                                payload.employee_id,
                                                                payload.event_time,
                                                                payload.event_type,
                                                                payload.observation,
                                                                actor,
                                                                reason,
                                                                payload.emergency_checkout);
        },
        [this] {
            // Cleared before the box and the announcement, so the flow already counts as ended
            // while the user reads the message.
            m_editor_open = false;
            m_prompts->information(this, QStringLiteral("Corrección solicitada"), kRequestFiled);
            announce_change();
        },
        failure_handlers([this, event_id, marking, employees, payload](const application::ErrorInfo& error) {
            // Other errors end the flow here. After a validation refusal the flag stays set, since
            // the form opens again; it returns with the refused values, but the reason is not part
            // of the payload and is asked for anew.
            if (error.source != application::ErrorSource::VALIDATION) {
                m_editor_open = false;
                show_error(QStringLiteral("Error"), error);
                return;
            }
            m_prompts->warning(this, QStringLiteral("Validacion"), QString::fromStdString(error.message));
            after_job(QStringLiteral("open-correction"), [this, event_id, marking, employees, payload] {
                open_correction(event_id, marking, employees, payload);
            });
        }));
    // Without this reset a save that was not started would block all further edits, as no dialog
    // is left open to end the flow.
    if (!started) {
        m_editor_open = false;
    }
}

// Up to two questions come before the job: the confirmation, with No as the default button, and
// the reason unless the profile may leave it out. Cancelling either sends nothing.
void EventsTab::request_void(std::int64_t event_id)
{
    if (!m_can_edit) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para eliminar marcaciones."));
        return;
    }
    const auto answer = m_prompts->question(
        this,
        QStringLiteral("Solicitar anulación"),
        QStringLiteral("¿Desea solicitar la anulación de la marcación #%1? El evento original se conservará.")
            .arg(event_id),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No);
    // The question box runs an event loop, so the tab may have begun to close while it was open.
    if (answer != QMessageBox::Yes || m_driver->closing()) {
        return;
    }
    std::string reason = kVoidWithoutReason;
    if (!m_can_void_without_reason) {
        const std::optional<QString> typed = m_prompts->multi_line_input(
            this,
            QStringLiteral("Motivo de anulación"),
            QStringLiteral("Explique por qué esta marcación no debe participar en los resultados:"));
        // Cancelling the reason abandons the request; it does not fall back to the fixed text.
        if (!typed || m_driver->closing()) {
            return;
        }
        reason = typed->toStdString();
    }
    (void)m_jobs->run(
        kSaveKey,
        [&events = m_events, event_id, actor = actor(), reason] {
            (void)events.corrections().request_event_void(event_id, actor, reason);
        },
        [this] {
            m_prompts->information(this, QStringLiteral("Anulación solicitada"), kRequestFiled);
            announce_change();
        },
        failure_handlers([this](const application::ErrorInfo& error) { show_error(QStringLiteral("Error"), error); }));
}

void EventsTab::review_pending_requests()
{
    if (!m_can_edit) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para editar marcaciones."));
        return;
    }
    (void)m_jobs->run(
        kPendingKey,
        [&events = m_events] { return events.corrections().list_pending_adjustment_requests(); },
        [this](const std::vector<application::AdjustmentRequestView>& pending) {
            if (pending.empty()) {
                m_prompts->information(
                    this, QStringLiteral("Correcciones"), QStringLiteral("No hay solicitudes pendientes."));
                return;
            }
            // The list is copied into the step and is not read again, so the review works on the
            // requests as they stood when the job ran.
            after_job(QStringLiteral("review-pending"), [this, pending] { review_request(pending); });
        },
        failure_handlers(
            [this](const application::ErrorInfo& error) { show_error(QStringLiteral("Correcciones"), error); }));
}

// Lets the user pick one request and decide on it: Yes approves, No asks for a note and rejects,
// and Cancel reaches neither branch, so the request stays pending. One request is handled per
// call.
void EventsTab::review_request(const std::vector<application::AdjustmentRequestView>& pending)
{
    QStringList items;
    // The items keep the order of `pending`, so a position in one list is the position in the
    // other.
    for (const application::AdjustmentRequestView& view : pending) {
        items.append(pending_item_text(view));
    }
    const std::optional<QString> choice =
        m_prompts->item_input(this,
                              QStringLiteral("Correcciones pendientes"),
                              QStringLiteral("Seleccione una solicitud para revisarla:"),
                              items,
                              0,
                              false);
    // The prompt answers with a text, which is turned back into a position: picking the third line
    // gives 2 and so pending[2]. A cancelled prompt gives -1 and ends the review.
    const qsizetype chosen = choice ? items.indexOf(*choice) : -1;
    if (chosen < 0 || m_driver->closing()) {
        return;
    }
    // A reference into `pending`, good only while this method runs. The jobs below may outlive it
    // and therefore capture the id by value.
    const application::AttendanceAdjustmentRequest& request = pending[static_cast<std::size_t>(chosen)].request;
    const auto answer = m_prompts->question(this,
                                            QStringLiteral("Revisar corrección"),
                                            QStringLiteral("Motivo: %1\n\nSí: aprobar y regenerar resultados.\n"
                                                           "No: rechazar la solicitud.\nCancelar: dejarla pendiente.")
                                                .arg(QString::fromStdString(request.reason)),
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                            QMessageBox::Cancel);
    if (m_driver->closing()) {
        return;
    }
    const auto failed = [this](const application::ErrorInfo& error) {
        show_error(QStringLiteral("Correcciones"), error);
    };
    if (answer == QMessageBox::Yes) {
        (void)m_jobs->run(
            kSaveKey,
            [&events = m_events, request_id = request.id, actor = actor()] {
                (void)events.corrections().approve_adjustment_request(request_id, actor);
            },
            [this] {
                m_prompts->information(
                    this,
                    QStringLiteral("Corrección aplicada"),
                    QStringLiteral("La proyección fue regenerada; la marcación original permanece intacta."));
                announce_change();
            },
            failure_handlers(failed));
    } else if (answer == QMessageBox::No) {
        // Cancelling the note calls the rejection off and leaves the request pending.
        const std::optional<QString> note =
            m_prompts->text_input(this, QStringLiteral("Rechazar corrección"), QStringLiteral("Motivo del rechazo:"));
        if (!note || m_driver->closing()) {
            return;
        }
        (void)m_jobs->run(
            kSaveKey,
            [&events = m_events, request_id = request.id, actor = actor(), note = note->toStdString()] {
                (void)events.corrections().reject_adjustment_request(request_id, actor, note);
            },
            [this] { announce_change(); },
            failure_handlers(failed));
    }
}

void EventsTab::show_error(const QString& title, const application::ErrorInfo& error)
{
    // A job may fail while the tab is closing; its error is then dropped and no box opens over a
    // tab that is going away.
    if (m_driver->closing()) {
        return;
    }
    m_prompts->critical(this, title, QString::fromStdString(error.message));
}

void EventsTab::export_events(const QString& format)
{
    // The rows are passed as a function, so the filter text and the loaded page are read when the
    // exporter calls it. They come from the loaded page in load order, whatever sorting the table
    // shows.
    m_export->export_rows(format, [this] { return m_table->rows_passing(m_search->text()); });
}

// Called after a successful write. With a callback the tab does not reload by itself here; the
// reload is left to whoever is told, except when the callback throws.
void EventsTab::announce_change()
{
    if (m_driver->closing()) {
        return;
    }
    if (!m_on_changed) {
        refresh_data();
        return;
    }
    m_lifecycle->schedule(QStringLiteral("attendance-changed"), [this] {
        // Closing may begin between the scheduling and this turn, so the check made above is not
        // enough.
        if (m_driver->closing()) {
            return;
        }
        // An exception must not escape into the Qt event loop. It is logged, and the tab reloads
        // itself so that the change still shows here.
        try {
            m_on_changed();
        } catch (...) {
            diagnostics::log_exception(
                diagnostics::LogLevel::ERROR, kLogger, "events_tab.change_callback_failed", std::current_exception());
            // The callback may itself have started the closing of the tab before it threw.
            if (!m_driver->closing()) {
                refresh_data();
            }
        }
    });
}

} // namespace velmora::ui
