/*
 * Turns the results page's actions into jobs: reprocessing attendance, writing a results file,
 * uploading a workbook, and reading or storing the consent. The usual path is to check that the
 * action may run, copy the filters and settings it needs, mark the page as occupied, and hand
 * ResultsJobs the work followed by callbacks for success, failure and the end. The work captures
 * plain values and service pointers and leaves the widgets to the callbacks. Reprocess and export
 * occupy the loading row, whereas an upload marks only the filter bar.
 */
#include "velmora/ui/results/results_actions.h"

#include <QCheckBox>
#include <QDir>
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
#include "velmora/ui/results/results_filter_bar.h"
#include "velmora/ui/results/results_jobs.h"
#include "velmora/ui/results/results_loading_row.h"
#include "velmora/ui/results/results_tab.h"
#include "velmora/ui/results/results_tables.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.results";
// These keys identify jobs after they start: the export key also filters progress and cancels, and
// the share key tells whether an upload is still going, so the same key must be given to run().
const QString kShareKey = QStringLiteral("results-share-central");
const QString kExportKey = QStringLiteral("results-export");
const QString kShareTitle = QStringLiteral("Compartir informe");
const QString kWaitForQuery = QStringLiteral("Espera a que termine la consulta actual.");

application::ResultsExportRequest export_request(const domain::LocalDate& from,
                                                 const domain::LocalDate& to,
                                                 std::optional<std::int64_t> employee_id,
                                                 std::optional<std::int64_t> actor,
                                                 bool include_costs,
                                                 application::CompensationModes modes)
{
    // output_path and format stay unset for the caller: an export fills them at once, an upload
    // only inside its job, where the temporary folder is known.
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

ResultsActions::ResultsActions(application::ReportService& reports,
                               application::AttendanceProcessingService& processing,
                               application::EmployeeService& employees,
                               ResultsSharingSetup sharing,
                               std::optional<std::int64_t> user_id,
                               std::function<void()> on_attendance_changed,
                               ResultsPageParts parts,
                               QWidget* page)
    : QObject(page)
    , m_reports(reports)
    , m_processing(processing)
    , m_employees(employees)
    , m_sharing(std::move(sharing))
    , m_user_id(user_id)
    , m_on_attendance_changed(std::move(on_attendance_changed))
    , m_parts(parts)
    , m_page(page)
{
    // An export shows how far it got, and may be stopped.
    m_parts.jobs.scope().connect(
        &ManagedTaskRunner::task_progress, this, [this](const QString& key, const QString&, int value, const QString&) {
            // The signal carries the progress of other jobs too, so the key is compared. Having
            // `this` as context ends the connection together with this object.
            if (key == kExportKey) {
                m_parts.loading_row->show_percent(value);
            }
        });
    // A cancel request from the row is aimed at the export alone, even though reprocessing shows
    // its state in the same row.
    connect(m_parts.loading_row, &ResultsLoadingRow::cancel_requested, this, [this] {
        m_parts.jobs.scope().cancel(kExportKey);
    });
}

void ResultsActions::reprocess_range()
{
    if (m_parts.loading_row->busy()) {
        m_parts.prompts.information(m_page, QStringLiteral("Proceso"), kWaitForQuery);
        return;
    }
    // Copied now, so changing the filters while the job runs does not change what it processes.
    const ResultsFilters range = m_parts.bar->filters();
    application::AttendanceProcessingService* processing = &m_processing;
    application::EmployeeService* employees = &m_employees;
    const std::optional<std::int64_t> trigger = m_user_id;
    m_parts.loading_row->set_loading(true, QStringLiteral("Reprocesando asistencia..."), true);
    const bool started = m_parts.jobs.run(
        QStringLiteral("results-reprocess"),
        QStringLiteral("processing"),
        ResultsTab::kReprocessTimeoutMs,
        [processing, employees, range, trigger](TaskContext& context) {
            std::vector<std::int64_t> targets;
            if (range.employee_id) {
                targets.push_back(*range.employee_id);
            } else {
                for (const auto& employee : employees->list_employees(false)) {
                    targets.push_back(employee.id);
                }
            }
            // Besides giving a readable message, this keeps `total` from being 0 in the division
            // below.
            if (targets.empty()) {
                throw domain::ValueError("No hay empleados para reprocesar");
            }
            const int total = static_cast<int>(targets.size());
            context.raise_if_cancelled();
            (void)processing->process_employees(targets, range.from, range.to, trigger, [&](std::size_t done) {
                const int index = static_cast<int>(done);
                // Multiplying before dividing keeps the integer percentage useful: 3 of 8 gives
                // 300 / 8 = 37, while 3 / 8 would already be 0.
                context.report_progress(index * 100 / total,
                                        "Reprocesando empleado " + std::to_string(index) + " de " +
                                            std::to_string(total));
                // Between employees a cancel request is honoured. After the last one, with 8 of 8
                // done, the check is skipped, so a late request does not turn completed work into
                // a cancelled job here.
                if (index < total) {
                    context.raise_if_cancelled();
                }
            });
            return total;
        },
        [this](int) {
            // Released before the callback and the message box, so the row does not show work in
            // progress while the box waits to be closed.
            m_parts.loading_row->set_loading(false, {}, false);
            // The callback is optional and comes from the owner of this object, so an exception
            // from it is logged and stops here; the completion message and the reload still
            // follow.
            if (m_on_attendance_changed) {
                try {
                    m_on_attendance_changed();
                } catch (...) {
                    diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                               kLogger,
                                               "results_tab.attendance_callback_failed",
                                               std::current_exception());
                }
            }
            m_parts.prompts.information(m_page, QStringLiteral("Proceso"), QStringLiteral("Reproceso completado"));
            Q_EMIT reload_requested();
        },
        [this](const application::ErrorInfo& error) {
            m_parts.loading_row->set_loading(false, {}, false);
            m_parts.prompts.critical(m_page, QStringLiteral("Error"), QString::fromStdString(error.message));
        },
        [this] { Q_EMIT job_ended(); });
    // Without a job there is no callback to clear the row, so the loading state set above is taken
    // back here.
    if (!started) {
        m_parts.loading_row->set_loading(false, {}, false);
    }
}

void ResultsActions::export_results(const QString& format)
{
    // The comparison is exact: any format other than "csv", even "CSV", produces a workbook.
    const bool csv = format == QLatin1String("csv");
    const std::optional<QString> target = m_parts.prompts.save_file_name(
        m_page,
        csv ? QStringLiteral("Guardar CSV") : QStringLiteral("Guardar Excel"),
        csv ? QStringLiteral("asistencia_ciclos.csv") : QStringLiteral("asistencia_ciclos.xlsx"),
        csv ? QStringLiteral("CSV (*.csv)") : QStringLiteral("Excel (*.xlsx)"));
    if (!target || target->isEmpty()) {
        return;
    }
    // Checked after the dialog, since a query may begin while it is open. The filters, cost
    // visibility and compensation modes are read after it too, so the file follows the page as it
    // stands when the job starts.
    if (m_parts.loading_row->busy()) {
        m_parts.prompts.information(m_page, QStringLiteral("Exportacion"), kWaitForQuery);
        return;
    }
    const ResultsFilters range = m_parts.bar->filters();
    application::ResultsExportRequest request = export_request(
        range.from, range.to, range.employee_id, m_user_id, m_parts.tables->cost_visibility(), m_parts.tables->modes());
    request.output_path = target->toStdString();
    request.format = csv ? "csv" : "xlsx";
    application::ReportService* reports = &m_reports;
    m_parts.loading_row->set_loading(true, QStringLiteral("Generando archivo..."), true);
    // A click on cancel travels from the row to the connection made in the constructor, which
    // cancels kExportKey; the failure callback below then leaves out the error box.
    m_parts.loading_row->offer_cancel();
    const bool started = m_parts.jobs.run(
        kExportKey,
        QStringLiteral("export"),
        ResultsTab::kExportTimeoutMs,
        [reports, request](TaskContext& context) {
            context.report_progress(10, "Preparando información");
            const std::filesystem::path written = reports->export_results(request, &context);
            context.report_progress(100, "Archivo generado");
            return written.string();
        },
        [this](const std::string& written) {
            m_parts.loading_row->set_loading(false, {}, false);
            m_parts.prompts.information(m_page,
                                        QStringLiteral("Exportacion"),
                                        QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(written)));
        },
        [this](const application::ErrorInfo& error) {
            // The row is released for a cancelled export too; only the message is left out.
            m_parts.loading_row->set_loading(false, {}, false);
            // Stopped on request: nothing to report.
            if (error.source != application::ErrorSource::CANCELLED) {
                m_parts.prompts.critical(m_page, QStringLiteral("Error"), QString::fromStdString(error.message));
            }
        },
        [this] { Q_EMIT job_ended(); });
    if (!started) {
        m_parts.loading_row->set_loading(false, {}, false);
    }
}

void ResultsActions::share_with_central()
{
    // An upload does not occupy the loading row, so busy() alone would miss an earlier one; its
    // job key is asked as well.
    if (m_parts.loading_row->busy() || m_parts.jobs.scope().is_running(kShareKey)) {
        m_parts.prompts.information(m_page, kShareTitle, QStringLiteral("Espera a que termine el proceso actual."));
        return;
    }
    if (m_sharing.sharing == nullptr) {
        m_parts.prompts.warning(m_page, kShareTitle, QStringLiteral("La conexion con Central no esta disponible."));
        return;
    }
    const ResultsFilters range = m_parts.bar->filters();
    const application::ResultsExportRequest request = export_request(
        range.from, range.to, range.employee_id, m_user_id, m_parts.tables->cost_visibility(), m_parts.tables->modes());
    application::ReportService* reports = &m_reports;
    application::ReportSharingService* sharing = m_sharing.sharing;
    const QString root =
        m_sharing.temporary_root.empty() ? QDir::tempPath() : QString::fromStdString(m_sharing.temporary_root.string());
    // Has to be paired with end_upload(), reached through the job's last callback or called
    // directly when the job does not start.
    m_parts.bar->upload_started();
    const bool started = m_parts.jobs.run(
        kShareKey,
        QStringLiteral("upload"),
        ResultsTab::kExportTimeoutMs,
        [reports, sharing, request, root](TaskContext& context) {
            // A fresh private folder, removed with the workbook whatever the upload's outcome.
            QTemporaryDir folder(root + QStringLiteral("/attendance-central-report-XXXXXX"));
            // Creation fails, for instance, when the root does not exist or cannot be written to.
            // The folder object has to live until the upload returns, as its destructor deletes
            // the workbook being sent.
            if (!folder.isValid()) {
                throw domain::ValueError("No se pudo crear la carpeta temporal del informe");
            }
            context.report_progress(10, "Generando Excel");
            application::ResultsExportRequest workbook = request;
            workbook.output_path = folder.filePath(QStringLiteral("informe-asistencia.xlsx")).toStdString();
            workbook.format = "xlsx";
            // Called without the context, so progress moves only at the steps given here: 10, 70
            // and 100.
            reports->export_results(workbook);
            context.report_progress(70, "Enviando a Central");
            std::string expires_at =
                sharing->share_report_with_central(workbook.output_path, request.from_date, request.to_date);
            context.report_progress(100, "Informe compartido");
            return expires_at;
        },
        [this](const std::string& expires_at) {
            // The two hours are fixed wording; an exact time is added only when the service
            // returned one.
            QString text = QStringLiteral("Central ya puede descargar este Excel. El archivo vence en 2 horas.");
            if (!expires_at.empty()) {
                text += QStringLiteral("\nVigente hasta: %1").arg(QString::fromStdString(expires_at));
            }
            m_parts.prompts.information(m_page, QStringLiteral("Informe compartido"), text);
        },
        [this](const application::ErrorInfo& error) {
            m_parts.prompts.critical(
                m_page, QStringLiteral("No se pudo compartir"), QString::fromStdString(error.message));
        },
        [this] { end_upload(); });
    if (!started) {
        end_upload();
    }
}

void ResultsActions::end_upload()
{
    // The upload does not hold the loading row, so another job may hold it by now; the row's state
    // at this moment decides what the bar is told. job_ended is not emitted for the same reason:
    // no busy state of the row ends here.
    m_parts.bar->upload_ended(!m_parts.loading_row->blocking());
}

void ResultsActions::read_consent()
{
    if (m_sharing.consent_settings == nullptr) {
        return;
    }
    application::SettingsService* settings = m_sharing.consent_settings;
    m_parts.jobs.run(
        QStringLiteral("results-consent-read"),
        QStringLiteral("query"),
        ResultsTab::kLoadTimeoutMs,
        [settings] { return settings->get_bool(application::kReportSharingConsentKey, true); },
        [this](bool enabled) {
            // Signals are blocked while the stored value is filled in, so that it is not taken for
            // a click and written back. The box is enabled only on this path: a failed read is
            // logged and leaves it as it was.
            const QSignalBlocker blocker(m_parts.bar->consent_box());
            m_parts.bar->consent_box()->setChecked(enabled);
            m_parts.bar->consent_box()->setEnabled(true);
        },
        [](const application::ErrorInfo& error) {
            diagnostics::log(
                diagnostics::LogLevel::WARNING, kLogger, "report sharing consent could not be read: " + error.message);
        });
}

void ResultsActions::store_consent(bool enabled)
{
    if (m_sharing.consent_settings == nullptr) {
        return;
    }
    application::SettingsService* settings = m_sharing.consent_settings;
    const std::optional<std::int64_t> user = m_user_id;
    // The box stays put until the answer: a second click meanwhile would race the first write.
    m_parts.bar->consent_box()->setEnabled(false);
    // The box already shows the new value at this point, and the job brings the stored setting in
    // line with it. A failure therefore has to move the box back.
    const bool started = m_parts.jobs.run(
        QStringLiteral("results-consent-save"),
        QStringLiteral("query"),
        ResultsTab::kLoadTimeoutMs,
        [settings, enabled, user] { settings->set_bool(application::kReportSharingConsentKey, enabled, user); },
        [this, enabled] {
            // Changed only once the write has succeeded, so the tooltip does not describe a
            // permission that was not stored.
            m_parts.bar->consent_box()->setToolTip(
                enabled ? QStringLiteral("Autorización activa. Central puede solicitar un periodo; este PC generará el "
                                         "Excel temporal automáticamente.")
                        : QStringLiteral("Autorización desactivada. Central no puede solicitar informes automáticos; "
                                         "el envío manual con la nube sigue disponible."));
        },
        [this, enabled](const application::ErrorInfo& error) {
            // The box was disabled during the write, so the opposite of the requested value is
            // what it showed before. Signals are blocked because the reversal would otherwise look
            // like another change to store.
            const QSignalBlocker blocker(m_parts.bar->consent_box());
            m_parts.bar->consent_box()->setChecked(!enabled);
            m_parts.prompts.critical(
                m_page, QStringLiteral("Permiso de informes"), QString::fromStdString(error.message));
        },
        [this] { m_parts.bar->consent_box()->setEnabled(true); });
    // Without a job there is no callback to restore the box, so both its tick and its enabled
    // state are put back here; otherwise it would stay disabled on a value that was not stored.
    if (!started) {
        const QSignalBlocker blocker(m_parts.bar->consent_box());
        m_parts.bar->consent_box()->setChecked(!enabled);
        m_parts.bar->consent_box()->setEnabled(true);
    }
}

} // namespace velmora::ui
