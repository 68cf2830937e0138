// The results tab's actions: reprocessing the range, the two exports, the upload to the central service, the
// consent to its report requests and the per-employee adjustment modes.
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "velmora/application/services/central/report_sharing_service.h"
#include "velmora/application/services/markings/attendance_processing_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/application/services/valuation/results_view.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/task_context.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/results/results_tables.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.results";
// Used both to start the upload and to ask whether one is running, so the two places must share
// the same key.
const QString kShareKey = QStringLiteral("results-share-central");
const QString kShareTitle = QStringLiteral("Compartir informe");
const QString kWaitForQuery = QStringLiteral("Espera a que termine la consulta actual.");

// Fills in what the file exports and the upload have in common. The output path and the format are
// left unset, and callers must add them before the request reaches the report service.
application::ResultsExportRequest export_request(const domain::LocalDate& from,
                                                 const domain::LocalDate& to,
                                                 std::optional<std::int64_t> employee_id,
                                                 std::optional<std::int64_t> actor,
                                                 bool include_costs,
                                                 application::CompensationModes modes)
{
    application::ResultsExportRequest request;
    request.from_date = from;
    request.to_date = to;
    request.employee_id = employee_id;
    request.actor_user_id = actor;
    request.include_costs = include_costs;
    request.compensation_modes_by_employee = std::move(modes);
    return request;
}

} // namespace

// Works out the employees inside the job, processes them with progress, then tells the window and
// reloads the page. The page is blocked from before the job starts until one of its callbacks, or
// the refused start, unblocks it.
void ResultsTab::reprocess_range()
{
    if (m_loading_row->busy()) {
        m_prompts->information(this, QStringLiteral("Proceso"), kWaitForQuery);
        return;
    }
    // The range and the user id are copied now, so edits to the filters cannot change what the
    // running job processes.
    const Filters range = filters();
    application::AttendanceProcessingService* processing = &m_processing;
    application::EmployeeService* employees = &m_employees;
    const std::optional<std::int64_t> trigger = m_user_id;
    set_loading(true, QStringLiteral("Reprocesando asistencia..."), true);
    const bool started = m_jobs->run(
        QStringLiteral("results-reprocess"),
        QStringLiteral("processing"),
        kReprocessTimeoutMs,
        [processing, employees, range, trigger](TaskContext& context) {
            std::vector<std::int64_t> targets;
            // One chosen employee is the only target; without a choice the job lists the employees
            // itself, which keeps that query out of the click handler.
            if (range.employee_id) {
                targets.push_back(*range.employee_id);
            } else {
                for (const auto& employee : employees->list_employees(false)) {
                    targets.push_back(employee.id);
                }
            }
            // Also protects the percentage below, which divides by the number of targets.
            if (targets.empty()) {
                throw domain::ValueError("No hay empleados para reprocesar");
            }
            const int total = static_cast<int>(targets.size());
            // A cancel that arrived while the employees were being listed takes effect here,
            // before any attendance is processed.
            context.raise_if_cancelled();
            (void)processing->process_employees(targets, range.from, range.to, trigger, [&](std::size_t done) {
                const int index = static_cast<int>(done);
                // Integer division rounds down: with 3 employees the steps are 33, 66 and 100.
                context.report_progress(index * 100 / total,
                                        "Reprocesando empleado " + std::to_string(index) + " de " +
                                            std::to_string(total));
                // After the last employee there is no check: the work is complete, and a cancel at
                // that point would turn a finished run into a cancelled one.
                if (index < total) {
                    context.raise_if_cancelled();
                }
            });
            return total;
        },
        [this](int) {
            // Unblocked before the reload at the end of this callback, because try_start_load()
            // will not start while the loading row is busy.
            set_loading(false, {}, false);
            if (m_on_attendance_changed) {
                // The callback belongs to the window. An exception from it is logged and goes no
                // further, so the user still gets the completion message and the page still
                // reloads.
                try {
                    m_on_attendance_changed();
                } catch (...) {
                    diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                               kLogger,
                                               "results_tab.attendance_callback_failed",
                                               std::current_exception());
                }
            }
            m_prompts->information(this, QStringLiteral("Proceso"), QStringLiteral("Reproceso completado"));
            // The reprocessed attendance changes the valued cycles, so the rows on screen are out
            // of date.
            refresh_data();
        },
        [this](const application::ErrorInfo& error) {
            set_loading(false, {}, false);
            m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
        },
        [this] { try_start_load(); });
    // The job never began, so the blocking state set before run() is undone here.
    if (!started) {
        set_loading(false, {}, false);
    }
}

// Asks for the target file, then writes the range in a job that can be cancelled. The request is
// complete before the job starts, so the job reads nothing from the widgets.
void ResultsTab::export_results(const QString& format)
{
    // Any format other than "csv" is handled as a workbook.
    const bool csv = format == QLatin1String("csv");
    const std::optional<QString> target = m_prompts->save_file_name(
        this,
        csv ? QStringLiteral("Guardar CSV") : QStringLiteral("Guardar Excel"),
        csv ? QStringLiteral("asistencia_ciclos.csv") : QStringLiteral("asistencia_ciclos.xlsx"),
        csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("Excel (*.xlsx)"));
    // A dismissed dialog gives no name or an empty one; both end the export without a message.
    if (!target || target->isEmpty()) {
        return;
    }
    // Checked after the dialog and not before it, since a reload may have started while the user
    // was choosing a file.
    if (m_loading_row->busy()) {
        m_prompts->information(this, QStringLiteral("Exportacion"), kWaitForQuery);
        return;
    }
    const Filters range = filters();
    // Takes along the adjustment modes chosen in the tables and the cost visibility, so that the
    // export follows the choices made on the page.
    application::ResultsExportRequest request =
        export_request(range.from, range.to, range.employee_id, m_user_id, m_costs_visible, m_tables->modes());
    request.output_path = target->toStdString();
    request.format = csv ? "csv" : "xlsx";
    application::ReportService* reports = &m_reports;
    // Set before run(), so each way out has to clear it: success, failure and a start that is
    // refused.
    set_loading(true, QStringLiteral("Generando archivo..."), true);
    m_loading_row->offer_cancel();
    const bool started = m_jobs->run(
        QStringLiteral("results-export"),
        QStringLiteral("export"),
        kExportTimeoutMs,
        [reports, request](TaskContext& context) {
            context.report_progress(10, "Preparando información");
            // The context goes along to the report service here, unlike in the upload, which
            // exports without it.
            const std::filesystem::path written = reports->export_results(request, &context);
            context.report_progress(100, "Archivo generado");
            return written.string();
        },
        [this](const std::string& written) {
            set_loading(false, {}, false);
            m_prompts->information(this,
                                   QStringLiteral("Exportacion"),
                                   QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(written)));
        },
        [this](const application::ErrorInfo& error) {
            set_loading(false, {}, false);
            // Stopped on request: nothing to report.
            if (error.source != application::ErrorSource::CANCELLED) {
                m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
            }
        },
        [this] { try_start_load(); });
    if (!started) {
        set_loading(false, {}, false);
    }
}

// Makes a temporary workbook and sends it in one job. It never sets the loading state, so the page
// stays usable meanwhile and only the bar's upload state changes.
void ResultsTab::share_with_central()
{
    // The loading row knows nothing of a running upload, so the job key is asked as well;
    // otherwise a second click would pass the first test.
    if (m_loading_row->busy() || m_jobs->scope().is_running(kShareKey)) {
        m_prompts->information(this, kShareTitle, QStringLiteral("Espera a que termine el proceso actual."));
        return;
    }
    if (m_sharing == nullptr) {
        m_prompts->warning(this, kShareTitle, QStringLiteral("La conexion con Central no esta disponible."));
        return;
    }
    const Filters range = filters();
    const application::ResultsExportRequest request =
        export_request(range.from, range.to, range.employee_id, m_user_id, m_costs_visible, m_tables->modes());
    application::ReportService* reports = &m_reports;
    application::ReportSharingService* sharing = m_sharing;
    // Turned into a string here, so the job holds its own copy and does not read the tab's
    // members.
    const QString root =
        m_temporary_root.empty() ? QDir::tempPath() : QString::fromStdString(m_temporary_root.string());
    // Paired with reset_upload_button(), which runs from the job's last callback or, if the job
    // does not start, directly below.
    m_bar->upload_started();
    const bool started = m_jobs->run(
        kShareKey,
        QStringLiteral("upload"),
        kExportTimeoutMs,
        [reports, sharing, request, root](TaskContext& context) {
            // A fresh private folder, removed with the workbook whatever the upload's outcome.
            QTemporaryDir folder(root + QStringLiteral("/attendance-central-report-XXXXXX"));
            // Folder creation can fail, for instance on a missing or read-only root; stopping here
            // avoids exporting to a path that does not exist.
            if (!folder.isValid()) {
                throw domain::ValueError("No se pudo crear la carpeta temporal del informe");
            }
            context.report_progress(10, "Generando Excel");
            // The captured request is constant inside the job, so the path and the format are set
            // on a copy.
            application::ResultsExportRequest workbook = request;
            workbook.output_path = folder.filePath(QStringLiteral("informe-asistencia.xlsx")).toStdString();
            workbook.format = "xlsx";
            reports->export_results(workbook);
            context.report_progress(70, "Enviando a Central");
            // The folder goes away when this lambda returns, so the file must have been read by
            // the time this call is over. Only the expiry text leaves the job.
            std::string expires_at =
                sharing->share_report_with_central(workbook.output_path, request.from_date, request.to_date);
            context.report_progress(100, "Informe compartido");
            return expires_at;
        },
        [this](const std::string& expires_at) {
            QString text = QStringLiteral("Central ya puede descargar este Excel. El archivo vence en 2 horas.");
            // Without an expiry text the message leaves out its second line.
            if (!expires_at.empty()) {
                text += QStringLiteral("\nVigente hasta: %1").arg(QString::fromStdString(expires_at));
            }
            m_prompts->information(this, QStringLiteral("Informe compartido"), text);
        },
        [this](const application::ErrorInfo& error) {
            m_prompts->critical(this, QStringLiteral("No se pudo compartir"), QString::fromStdString(error.message));
        },
        [this] { reset_upload_button(); });
    if (!started) {
        reset_upload_button();
    }
}

void ResultsTab::reset_upload_button()
{
    // A blocking job may have started during the upload. The button then stays unavailable,
    // because enabling it would undo part of that job's lock on the page.
    m_bar->upload_ended(!m_loading_row->blocking());
}

// Brings the checkbox in line with the stored setting. Without a settings service it returns at
// once and leaves the box as it is.
void ResultsTab::read_consent()
{
    if (m_consent_settings == nullptr) {
        return;
    }
    application::SettingsService* settings = m_consent_settings;
    m_jobs->run(
        QStringLiteral("results-consent-read"),
        QStringLiteral("query"),
        kLoadTimeoutMs,
        [settings] { return settings->get_bool(application::kReportSharingConsentKey, true); },
        [this](bool enabled) {
            // Blocks the toggled signal that setChecked() emits on a change; otherwise the value
            // just read would be taken for a click and saved again.
            const QSignalBlocker blocker(m_bar->consent_box());
            m_bar->consent_box()->setChecked(enabled);
            // Reached only after a successful read. If the read fails the box is not enabled here,
            // and the failure goes to the log without a message box.
            m_bar->consent_box()->setEnabled(true);
        },
        [](const application::ErrorInfo& error) {
            diagnostics::log(
                diagnostics::LogLevel::WARNING, kLogger, "report sharing consent could not be read: " + error.message);
        });
}

// Saves the box's new state. The box already shows it when this runs, so a failure has to put the
// old state back.
void ResultsTab::store_consent(bool enabled)
{
    if (m_consent_settings == nullptr) {
        return;
    }
    application::SettingsService* settings = m_consent_settings;
    // Copied for the job, which stores it with the setting as the one who made the change.
    const std::optional<std::int64_t> user = m_user_id;
    // The box stays put until the answer: a second click meanwhile would race the first write.
    m_bar->consent_box()->setEnabled(false);
    const bool started = m_jobs->run(
        QStringLiteral("results-consent-save"),
        QStringLiteral("query"),
        kLoadTimeoutMs,
        [settings, enabled, user] { settings->set_bool(application::kReportSharingConsentKey, enabled, user); },
        [this, enabled] {
            // The tooltip changes only once the setting has been saved, so it does not announce a
            // state that failed to be stored.
            m_bar->consent_box()->setToolTip(
                enabled ? QStringLiteral("Autorización activa. Central puede solicitar un periodo; este PC generará el "
                                         "Excel temporal automáticamente.")
                        : QStringLiteral("Autorización desactivada. Central no puede solicitar informes automáticos; "
                                         "el envío manual con la nube sigue disponible."));
        },
        [this, enabled](const application::ErrorInfo& error) {
            // Going back to the old state is a toggle as well; unblocked, it would start another
            // save from inside the failure handler.
            const QSignalBlocker blocker(m_bar->consent_box());
            m_bar->consent_box()->setChecked(!enabled);
            m_prompts->critical(this, QStringLiteral("Permiso de informes"), QString::fromStdString(error.message));
        },
        [this] { m_bar->consent_box()->setEnabled(true); });
    // With no job there are no callbacks, so both the rollback and the enabling are done here.
    if (!started) {
        const QSignalBlocker blocker(m_bar->consent_box());
        m_bar->consent_box()->setChecked(!enabled);
        m_bar->consent_box()->setEnabled(true);
    }
}

// Values one employee's cycles again under another mode and swaps in the resulting table. The job
// works on a snapshot, so the rows on screen stay untouched until the result arrives.
void ResultsTab::change_adjustment_mode(qint64 employee_id, const QString& mode)
{
    if (m_loading_row->busy()) {
        return;
    }
    application::ReportService* reports = &m_reports;
    ResultsSnapshot before = m_tables->snapshot();
    // The rows on screen may belong to an earlier range than the filters now name. If the 1st to
    // the 15th is shown and the filter already says the 31st, the 15th is used, so the new values
    // match the visible rows.
    const Filters range = m_shown_range.value_or(filters());
    // Revaluing reads the rates and claims, so it runs as a job; the tables ignore choices meanwhile.
    set_loading(true, {}, false);
    const bool started = m_jobs->run(
        QStringLiteral("results-adjust"),
        QStringLiteral("query"),
        kLoadTimeoutMs,
        [reports, before, range, employee_id, mode = mode.toStdString()]() mutable {
            // An empty result is not an error: it means this table cannot be adjusted in place and
            // has to be loaded again.
            std::shared_ptr<const application::ResultsTable> table =
                application::with_employee_mode(*reports, *before.table, range.from, range.to, employee_id, mode);
            if (!table) {
                // The employee's cycles changed since they were shown: the whole range again, under the new mode.
                application::CompensationModes modes = before.table->modes;
                // Set on a copy of the modes, so the other employees keep theirs. The load below
                // uses the range's own employee filter, not employee_id, and so brings back
                // everyone who was shown.
                modes[employee_id] = mode;
                table = std::make_shared<const application::ResultsTable>(
                    application::load_results_table(*reports, range.from, range.to, range.employee_id, modes));
            }
            ResultsShown shown = ResultsTables::prepare(std::move(table), before);
            // Released only after prepare() has used it. If this is the last reference to the old
            // table, its rows are freed inside the job.
            before.table.reset();
            return shown;
        },
        [this](const ResultsShown& shown) {
            // Cleared before the new table is put up, so the tables are no longer marked busy when
            // it arrives.
            set_loading(false, {}, false);
            m_tables->show_table(shown);
        },
        [this](const application::ErrorInfo& error) {
            set_loading(false, {}, false);
            // No new table came, so the current one is shown again with the values still in force.
            m_tables->show_again();
            m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.message));
        },
        [this] { try_start_load(); });
    // Same recovery as after a failed job, but without a message.
    if (!started) {
        set_loading(false, {}, false);
        m_tables->show_again();
    }
}

} // namespace velmora::ui
