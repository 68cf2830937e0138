// The schedules tab's actions: creating and editing through the schedule dialog, the password check before an
// edit, and switching a schedule on or off.
#include <algorithm>

#include <QTableView>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/schedules/schedule_dialog.h"
#include "velmora/ui/schedules/schedules_tab.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.schedules";
const QString kPermissionTitle = QStringLiteral("Permisos");
const QString kPermissionText = QStringLiteral("No tienes permiso para administrar horarios.");
const QString kProtectedTitle = QStringLiteral("Acceso protegido");

} // namespace

// True means the caller must stop, and the warning has already been shown. The three public
// actions ask this before anything else, while open_dialog and save don't ask again and rely on
// that first check.
bool SchedulesTab::refuse_without_right()
{
    if (m_can_manage) {
        return false;
    }
    m_prompts->warning(this, kPermissionTitle, kPermissionText);
    return true;
}

void SchedulesTab::create_schedule()
{
    if (refuse_without_right()) {
        return;
    }
    open_dialog(std::nullopt, std::nullopt);
}

void SchedulesTab::edit_selected_schedule()
{
    if (refuse_without_right()) {
        return;
    }
    const QModelIndex current = m_table->currentIndex();
    // The row is turned into an id and the record is then looked up by that id, so the table and
    // m_schedules need not share an order. No current row, a row without an id and an id missing
    // from the list all end at end() and give the same message.
    const std::optional<std::int64_t> id = current.isValid() ? m_model->id_at(current.row()) : std::nullopt;
    const auto schedule = id ? std::find_if(m_schedules.begin(),
                                            m_schedules.end(),
                                            [&](const application::ScheduleRecord& record) { return record.id == *id; })
                             : m_schedules.end();
    if (schedule == m_schedules.end()) {
        m_prompts->information(this, QStringLiteral("Atencion"), QStringLiteral("Seleccione un horario"));
        return;
    }
    ask_password_then_edit(*schedule);
}

// Runs confirmation, password prompt, background check and dialog in that order. Each step starts
// only if the one before it succeeded.
void SchedulesTab::ask_password_then_edit(const application::ScheduleRecord& schedule)
{
    const auto answer =
        m_prompts->question(this,
                            kProtectedTitle,
                            QStringLiteral("Vas a editar un horario. Ingresa tu contraseña para continuar."),
                            QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    const std::optional<QString> typed = m_prompts->password_input(
        this, QStringLiteral("Validar contraseña"), QStringLiteral("Contraseña del usuario actual:"));
    // A cancelled prompt and an input of blanks only both end the edit silently, without counting
    // as a wrong password.
    if (!typed || typed->trimmed().isEmpty()) {
        return;
    }
    const std::optional<std::int64_t> user_id = m_user_id;
    if (!user_id) {
        m_prompts->warning(this, kProtectedTitle, QStringLiteral("No se pudo validar la contraseña en esta sesión."));
        return;
    }
    // The job runs in the background, so it gets a service pointer and copied strings. Prompts and
    // tab state are touched only in the handlers, which run on the UI thread.
    application::AuthService* auth = &m_auth;
    const std::string exact = typed->toStdString();
    // Differs from exact only when blanks surround the input. Typing "abc " checks "abc " and, if
    // that fails, "abc"; typing "abc" makes both strings equal and is checked once.
    const std::string clean = typed->trimmed().toStdString();
    run_job(
        QStringLiteral("schedules-password-check"),
        [auth, id = *user_id, exact, clean] {
            // Exactly as typed first: a password created with a surrounding blank must still work.
            return auth->verify_user_password(id, exact) || (clean != exact && auth->verify_user_password(id, clean));
        },
        [this, schedule](bool verified) {
            // A wrong password is a job that completed with false. The failure handler below
            // covers the other case, where the check itself could not be carried out.
            if (!verified) {
                m_prompts->warning(this, QStringLiteral("Acceso denegado"), QStringLiteral("Contraseña incorrecta."));
                return;
            }
            open_dialog(schedule, std::nullopt);
        },
        [this](const application::ErrorInfo& error) {
            diagnostics::LogExtras extras;
            extras.technical_code = "SCHEDULE_PASSWORD_CHECK_FAILED";
            // Only the error code goes to the log, and the user sees a general message instead of
            // the service's text.
            extras.technical_summary = error.code;
            diagnostics::log(diagnostics::LogLevel::ERROR, kLogger, "schedule password check failed", extras);
            m_prompts->warning(
                this, kProtectedTitle, QStringLiteral("No fue posible validar la contraseña en este momento."));
        });
}

// An empty schedule means creation, a filled one an edit. The draft is empty on the first opening
// and holds the rejected input when save reopens the dialog.
void SchedulesTab::open_dialog(std::optional<application::ScheduleRecord> schedule,
                               std::optional<application::ScheduleInput> draft)
{
    if (m_closed) {
        return;
    }
    // The schedule is copied here, not moved, because save still needs it once the dialog has been
    // accepted.
    ScheduleDialog dialog(schedule, std::move(draft), m_weekly_hours_limit, m_prompts, this);
    const int result = m_run_dialog ? m_run_dialog(dialog) : dialog.exec();
    // The dialog runs its own event loop, so the tab may have been shut down while it was open.
    // Checking m_closed again keeps an accepted form from being saved through a closed tab.
    if (result != QDialog::Accepted || m_closed) {
        return;
    }
    save(std::move(schedule), dialog.get_payload());
}

// Only the id decides between update and create. The full record is carried along so that a failed
// save can reopen the same dialog.
void SchedulesTab::save(std::optional<application::ScheduleRecord> schedule, application::ScheduleInput payload)
{
    application::ScheduleService* service = &m_schedules_service;
    const std::optional<std::int64_t> user_id = m_user_id;
    const std::optional<std::int64_t> schedule_id = schedule ? std::optional<std::int64_t>(schedule->id) : std::nullopt;
    run_job(
        QStringLiteral("schedules-save"),
        [service, user_id, schedule_id, payload] {
            return schedule_id ? service->update_schedule(*schedule_id, payload, user_id)
                               : service->create_schedule(payload, user_id);
        },
        [this](const application::ScheduleRecord&) { changed(); },
        [this, schedule, payload](const application::ErrorInfo& error) {
            m_prompts->warning(this, QStringLiteral("Validacion"), QString::fromStdString(error.message));
            // Reopens the form with the rejected values, so nothing has to be typed again. Dialog
            // and save alternate this way until the save succeeds or the user cancels.
            open_dialog(schedule, payload);
        });
}

void SchedulesTab::toggle_schedule(std::int64_t schedule_id)
{
    if (refuse_without_right()) {
        return;
    }
    const auto schedule = std::find_if(
        m_schedules.begin(), m_schedules.end(), [&](const auto& record) { return record.id == schedule_id; });
    if (schedule == m_schedules.end()) {
        m_prompts->warning(this, QStringLiteral("Error"), QStringLiteral("No se encontro el horario"));
        return;
    }
    application::ScheduleService* service = &m_schedules_service;
    const std::optional<std::int64_t> user_id = m_user_id;
    // The target state is fixed here from the loaded record: an active schedule gives false, an
    // inactive one true. The job then sets that state explicitly instead of flipping whatever it
    // finds stored.
    const bool activate = !schedule->is_active;
    run_job(
        QStringLiteral("schedules-toggle"),
        [service, user_id, schedule_id, activate] {
            return service->set_schedule_active(schedule_id, activate, user_id);
        },
        [this](const application::ScheduleRecord&) { changed(); },
        [this](const application::ErrorInfo& error) {
            m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
        });
}

// Shared end of a successful save or toggle: the tab starts its own reload first, then tells the
// listener.
void SchedulesTab::changed()
{
    refresh_data();
    if (!m_on_changed) {
        return;
    }
    // The change is already stored at this point, so an exception from the listener is logged and
    // goes no further.
    try {
        m_on_changed();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "schedules_tab.change_callback_failed", std::current_exception());
    }
}

} // namespace velmora::ui
