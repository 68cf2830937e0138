/*
 * Asks for a file and writes marking rows to it as CSV or Excel. With a task scope the writing is
 * a background job, and the id returned by its start ties the runner's signals to this export;
 * without one the same service call runs on the spot. Success and failure open a box through the
 * tab's hook, while the finished signal clears the id and frees the buttons. The signals are
 * connected at construction, before a job can be started.
 */
#include "velmora/ui/markings/events_export.h"

#include <any>
#include <exception>
#include <string>
#include <utility>

#include <QWidget>

#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

const QString kExportKey = QStringLiteral("events-export");

} // namespace

EventsExport::EventsExport(QWidget* parent,
                           ManagedTaskScope* scope,
                           application::EventService& events,
                           UiPrompts& prompts,
                           std::optional<std::int64_t> actor,
                           EventsExportHooks hooks)
    : QObject(parent)
    , m_parent(parent)
    , m_scope(scope)
    , m_events(events)
    , m_prompts(prompts)
    , m_actor(actor)
    , m_hooks(std::move(hooks))
{
    connect_runner();
}

void EventsExport::connect_runner()
{
    // Without a scope write() reports its own outcome, so there is nothing to listen to.
    if (m_scope == nullptr) {
        return;
    }
    m_scope->connect(
        &ManagedTaskRunner::task_succeeded,
        this,
        [this](const QString& job, const QString& id, const std::any& result) {
            // An empty m_correlation is unequal to any id, so signals that arrive while no export
            // is held are dropped too.
            if (job != kExportKey || m_correlation != id) {
                return;
            }
            // The pointer form of any_cast gives null for a result of another type instead of
            // throwing; the box then names no path.
            const auto* path = std::any_cast<std::string>(&result);
            const QString text = QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(path ? *path : ""));
            m_hooks.show_from_runner([&] { m_prompts.information(m_parent, QStringLiteral("Exportacion"), text); });
        });
    m_scope->connect(
        &ManagedTaskRunner::task_failed,
        this,
        [this](const QString& job, const QString& id, const application::ErrorInfo& error) {
            if (job != kExportKey || m_correlation != id) {
                return;
            }
            m_hooks.show_from_runner(
                [&] { m_prompts.critical(m_parent, QStringLiteral("Error"), QString::fromStdString(error.message)); });
        });
    m_scope->connect(&ManagedTaskRunner::task_finished, this, [this](const QString& job, const QString& id) {
        if (job != kExportKey || m_correlation != id) {
            return;
        }
        // The id goes first, so running() is already false when the hook is called.
        m_correlation.reset();
        m_hooks.exporting(false);
    });
}

void EventsExport::export_rows(const QString& format,
                               const std::function<std::vector<application::MarkingListRow>()>& rows)
{
    // Any format other than "csv" is written as xlsx.
    const bool csv = format == QStringLiteral("csv");
    const std::optional<QString> path = csv ? m_prompts.save_file_name(m_parent,
                                                                       QStringLiteral("Guardar CSV"),
                                                                       QStringLiteral("marcaciones.csv"),
                                                                       QStringLiteral("CSV (*.csv)"))
                                            : m_prompts.save_file_name(m_parent,
                                                                       QStringLiteral("Guardar Excel"),
                                                                       QStringLiteral("marcaciones.xlsx"),
                                                                       QStringLiteral("Excel (*.xlsx)"));
    // Closing is checked after the prompt, as the tab may begin to close while the file is being
    // chosen.
    if (!path || path->trimmed().isEmpty() || m_hooks.closing()) {
        return;
    }
    // A copy: later loads and filter changes must not reach an export that is already running.
    write(rows(), *path, csv ? QStringLiteral("csv") : QStringLiteral("xlsx"));
}

void EventsExport::write(const std::vector<application::MarkingListRow>& rows,
                         const QString& path,
                         const QString& format)
{
    // This path blocks the caller until the file is written; m_correlation stays empty and the
    // buttons are not told.
    if (m_scope == nullptr) {
        try {
            const auto written =
                m_events.lists().export_events(rows, path.toStdString(), format.toStdString(), m_actor);
            m_prompts.information(m_parent,
                                  QStringLiteral("Exportacion"),
                                  QStringLiteral("Archivo generado: %1").arg(QString::fromStdString(written.string())));
        } catch (...) {
            m_prompts.critical(m_parent, QStringLiteral("Error"), error_text(std::current_exception()));
        }
        return;
    }
    if (m_scope->is_running(kExportKey)) {
        m_prompts.information(
            m_parent, QStringLiteral("Exportacion"), QStringLiteral("Ya hay una exportación en proceso."));
        return;
    }
    m_hooks.exporting(true);
    // The job owns its rows, path, format and actor and does not capture this; the event service
    // is held by reference and must outlive it. The result is a std::string because the success
    // handler casts to that type.
    m_correlation = m_scope->start(
        kExportKey,
        QStringLiteral("export"),
        [&events = m_events, rows, path = path.toStdString(), format = format.toStdString(), actor = m_actor](
            TaskContext&) { return std::any(events.lists().export_events(rows, path, format, actor).string()); },
        kExportTimeoutMs);
    // Without an id no finished signal would pass the handler's check, so the buttons are freed
    // here.
    if (!m_correlation) {
        m_hooks.exporting(false);
    }
}

} // namespace velmora::ui
