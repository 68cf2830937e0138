// The markings tab's actions: manual registration, correction and void requests, the review of pending requests,
// the export and the announcement of changes.
#include <exception>
#include <string>
#include <utility>

#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/completed_dialog_registry.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/markings/events_tab.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.events";
const QString kExportKey = QStringLiteral("events-export");
const QString kRequestFiled =
    QStringLiteral("La marcación original se conservó. La solicitud quedó pendiente de revisión.");
const std::string kVoidWithoutReason = "Motivo omitido por permiso explícito del perfil";

QString error_text(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return QString::fromStdString(caught.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}

QString pending_item_text(const application::AdjustmentRequestView& view)
{
    const QString name = view.employee_name.empty() ? QString::number(view.request.employee_id)
                                                    : QString::fromStdString(view.employee_name);
    return QStringLiteral("#%1 · %2 · evento #%3 · %4 · %5")
        .arg(view.request.id)
        .arg(name)
        .arg(view.request.target_raw_event_id)
        .arg(QString::fromStdString(view.request.request_kind), QString::fromStdString(view.request.reason));
}

// Clears the editor-open flag however the edit ends.
class EditorOpen
{
public:
    explicit EditorOpen(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~EditorOpen()
    {
        m_flag = false;
    }
    EditorOpen(const EditorOpen&) = delete;
    EditorOpen& operator=(const EditorOpen&) = delete;

private:
    bool& m_flag;
};

} // namespace

std::optional<std::int64_t> EventsTab::actor() const
{
    if (m_current_user.is_object() && m_current_user.contains("user_id") &&
        m_current_user["user_id"].is_number_integer()) {
        return m_current_user["user_id"].get<std::int64_t>();
    }
    return std::nullopt;
}

bool EventsTab::visible_and_open() const
{
    return !m_driver->closing() && isVisible();
}

int EventsTab::run_dialog(EventDialog& dialog)
{
    return m_run_dialog ? m_run_dialog(dialog) : dialog.exec();
}

void EventsTab::retire(EventDialog* dialog)
{
    if (m_driver->closing()) {
        dialog->deleteLater();
        return;
    }
    m_dialogs->retire(QPointer<QDialog>(dialog));
}

void EventsTab::register_event()
{
    if (!m_can_create) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para registrar marcaciones."));
        return;
    }
    try {
        const std::vector<application::EmployeeRecord> employees = m_employees.list_employees(false);
        if (employees.empty()) {
            // Says where to go next: a newcomer meets this before having created anyone.
            m_prompts->information(this,
                                   QStringLiteral("Atencion"),
                                   QStringLiteral("No hay empleados activos\n\nCree los empleados en la sección "
                                                  "\"Empleados\" con el botón \"Crear\"."));
            return;
        }
        const EventTypeResolver resolver = [&events = m_events](std::int64_t employee,
                                                                const domain::LocalDateTime& at) {
            return events.suggest_event_type(employee, at);
        };
        std::optional<EventPayload> draft;
        while (!m_driver->closing()) {
            auto* dialog =
                new EventDialog(employees, std::nullopt, draft, resolver, m_session_state, *m_prompts, m_clock, this);
            const int result = run_dialog(*dialog);
            const EventPayload payload = dialog->get_payload();
            retire(dialog);
            if (result != QDialog::Accepted || m_driver->closing()) {
                return;
            }
            try {
                m_events.register_manual_event(payload.employee_id,
                                               payload.event_time,
                                               payload.event_type,
                                               payload.observation,
                                               actor(),
                                               payload.emergency_checkout);
                announce_change();
                return;
            } catch (const domain::ValueError& refusal) {
                m_prompts->warning(this, QStringLiteral("Validacion"), QString::fromStdString(refusal.what()));
                draft = payload;
            }
        }
    } catch (...) {
        m_prompts->critical(this, QStringLiteral("Error"), error_text(std::current_exception()));
    }
}

void EventsTab::on_double_clicked(const QModelIndex& index)
{
    if (!index.isValid() || index.column() == kActionColumn) {
        return;
    }
    if (!m_can_edit) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para editar marcaciones."));
        return;
    }
    if (!visible_and_open() || m_editor_open || m_pending_edit) {
        return;
    }
    const std::optional<QVariant> identity = m_model->identity_at(index.row());
    if (!identity || !identity->isValid()) {
        m_prompts->warning(
            this, QStringLiteral("Error"), QStringLiteral("No se pudo identificar la marcacion seleccionada"));
        return;
    }
    m_pending_edit = identity->toLongLong();
    // A modal dialog must not open from inside the view's own mouse handling.
    m_lifecycle->schedule(QStringLiteral("open-editor"), [this] { open_pending_editor(); });
}

void EventsTab::open_pending_editor()
{
    const std::optional<std::int64_t> event_id = std::exchange(m_pending_edit, std::nullopt);
    if (!event_id || !visible_and_open()) {
        return;
    }
    try {
        edit_event(*event_id);
    } catch (...) {
        m_prompts->critical(this, QStringLiteral("Error"), error_text(std::current_exception()));
    }
}

void EventsTab::edit_event(std::int64_t event_id)
{
    if (m_editor_open || !visible_and_open()) {
        return;
    }
    const EditorOpen editor(m_editor_open);
    const std::optional<application::MarkingDetail> marking = m_events.get_event(event_id);
    if (!marking) {
        m_prompts->warning(this, QStringLiteral("Error"), QStringLiteral("La marcacion ya no existe"));
        refresh_data();
        return;
    }
    const std::vector<application::EmployeeRecord> employees = m_employees.list_employees(true);
    if (employees.empty()) {
        m_prompts->warning(this, QStringLiteral("Error"), QStringLiteral("No hay empleados disponibles para edicion"));
        return;
    }
    const EventTypeResolver resolver = [&events = m_events, event_id](std::int64_t employee,
                                                                      const domain::LocalDateTime& at) {
        return events.suggest_event_type(employee, at, event_id);
    };
    std::optional<EventPayload> draft;
    while (!m_driver->closing()) {
        auto* dialog = new EventDialog(employees, marking, draft, resolver, m_session_state, *m_prompts, m_clock, this);
        const int result = run_dialog(*dialog);
        const EventPayload payload = dialog->get_payload();
        retire(dialog);
        if (result != QDialog::Accepted || m_driver->closing()) {
            return;
        }
        const std::optional<QString> reason =
            m_prompts->multi_line_input(this,
                                        QStringLiteral("Motivo de la corrección"),
                                        QStringLiteral("Explique por qué debe corregirse esta marcación original:"));
        if (!reason || m_driver->closing()) {
            return;
        }
        try {
            m_events.request_event_correction(event_id,
                                              payload.employee_id,
                                              payload.event_time,
                                              payload.event_type,
                                              payload.observation,
                                              actor(),
                                              reason->toStdString(),
                                              payload.emergency_checkout);
            m_prompts->information(this, QStringLiteral("Corrección solicitada"), kRequestFiled);
            announce_change();
            return;
        } catch (const domain::ValueError& refusal) {
            m_prompts->warning(this, QStringLiteral("Validacion"), QString::fromStdString(refusal.what()));
            draft = payload;
        }
    }
}

void EventsTab::dispatch_action(const QString& key, const QVariant& payload)
{
    if (key != QStringLiteral("void") || !m_can_edit) {
        return;
    }
    bool ok = false;
    const qlonglong event_id = payload.toLongLong(&ok);
    if (ok) {
        request_void(event_id);
    }
}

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
    if (answer != QMessageBox::Yes || m_driver->closing()) {
        return;
    }
    std::string reason = kVoidWithoutReason;
    if (!m_can_void_without_reason) {
        const std::optional<QString> typed = m_prompts->multi_line_input(
            this,
            QStringLiteral("Motivo de anulación"),
            QStringLiteral("Explique por qué esta marcación no debe participar en los resultados:"));
        if (!typed || m_driver->closing()) {
            return;
        }
        reason = typed->toStdString();
    }
    try {
        m_events.request_event_void(event_id, actor(), reason);
        m_prompts->information(this, QStringLiteral("Anulación solicitada"), kRequestFiled);
        announce_change();
    } catch (...) {
        m_prompts->critical(this, QStringLiteral("Error"), error_text(std::current_exception()));
    }
}

void EventsTab::review_pending_requests()
{
    const QString caption = QStringLiteral("Correcciones");
    if (!m_can_edit) {
        m_prompts->warning(
            this, QStringLiteral("Permisos"), QStringLiteral("No tienes permiso para editar marcaciones."));
        return;
    }
    std::vector<application::AdjustmentRequestView> pending;
    try {
        pending = m_events.list_pending_adjustment_requests();
    } catch (...) {
        m_prompts->critical(this, caption, error_text(std::current_exception()));
        return;
    }
    if (pending.empty()) {
        m_prompts->information(this, caption, QStringLiteral("No hay solicitudes pendientes."));
        return;
    }
    QStringList items;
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
    const qsizetype chosen = choice ? items.indexOf(*choice) : -1;
    if (chosen < 0 || m_driver->closing()) {
        return;
    }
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
    try {
        if (answer == QMessageBox::Yes) {
            m_events.approve_adjustment_request(request.id, actor());
            m_prompts->information(
                this,
                QStringLiteral("Corrección aplicada"),
                QStringLiteral("La proyección fue regenerada; la marcación original permanece intacta."));
            announce_change();
        } else if (answer == QMessageBox::No) {
            const std::optional<QString> note = m_prompts->text_input(
                this, QStringLiteral("Rechazar corrección"), QStringLiteral("Motivo del rechazo:"));
            if (!note || m_driver->closing()) {
                return;
            }
            m_events.reject_adjustment_request(request.id, actor(), note->toStdString());
            announce_change();
        }
    } catch (...) {
        m_prompts->critical(this, caption, error_text(std::current_exception()));
    }
}

void EventsTab::export_events(const QString& format)
{
    const bool csv = format == QStringLiteral("csv");
    const std::optional<QString> path =
        csv ? m_prompts->save_file_name(
                  this, QStringLiteral("Guardar CSV"), QStringLiteral("marcaciones.csv"), QStringLiteral("CSV (*.csv)"))
            : m_prompts->save_file_name(this,
                                        QStringLiteral("Guardar Excel"),
                                        QStringLiteral("marcaciones.xlsx"),
                                        QStringLiteral("Excel (*.xlsx)"));
    if (!path || path->trimmed().isEmpty() || m_driver->closing()) {
        return;
    }
    // A copy: later loads and filter changes must not reach an export that is already running.
    export_to(rows_passing_filter(), *path, csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
}

void EventsTab::export_to(const std::vector<application::MarkingListRow>& rows,
                          const QString& path,
                          const QString& format)
{
    if (!m_scope) {
        try {
            const auto written = m_events.export_events(rows, path.toStdString(), format.toStdString(), actor());
            m_prompts->information(
                this,
                QStringLiteral("Exportacion"),
                QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(written.string())));
        } catch (...) {
            m_prompts->critical(this, QStringLiteral("Error"), error_text(std::current_exception()));
        }
        return;
    }
    if (m_scope->is_running(kExportKey)) {
        m_prompts->information(
            this, QStringLiteral("Exportacion"), QStringLiteral("Ya hay una exportación en proceso."));
        return;
    }
    m_export_csv->setEnabled(false);
    m_export_excel->setEnabled(false);
    m_export_correlation = m_scope->start(
        kExportKey,
        QStringLiteral("export"),
        [&events = m_events, rows, path = path.toStdString(), format = format.toStdString(), actor = actor()](
            TaskContext&) { return std::any(events.export_events(rows, path, format, actor).string()); },
        kExportTimeoutMs);
    if (!m_export_correlation) {
        m_export_csv->setEnabled(true);
        m_export_excel->setEnabled(true);
    }
}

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
        if (m_driver->closing()) {
            return;
        }
        try {
            m_on_changed();
        } catch (...) {
            diagnostics::log_exception(
                diagnostics::LogLevel::ERROR, kLogger, "events_tab.change_callback_failed", std::current_exception());
            if (!m_driver->closing()) {
                refresh_data();
            }
        }
    });
}

} // namespace velmora::ui
