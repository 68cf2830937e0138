/*
 * Runs the day summary's loads one at a time and passes on the newest answer only. request()
 * raises a generation number, then either notes a pending load or has start() run a job; the job's
 * handlers compare the generation they captured with the present one before they report a result
 * or a failure. finished() frees the slot and schedules one more load if a request came meanwhile.
 * These flags are plain members without a lock, so requests and handlers have to share a thread.
 */
#include "velmora/ui/dashboard/dashboard_summary_loads.h"

#include <stdexcept>

#include "velmora/application/error_info.h"
#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
namespace {

constexpr const char* kLogger = "velmora.ui.dashboard";
// The job runs under this key and track_jobs() filters by it; if the two differed, failures would
// be logged without an id.
const QString kSummaryKey = QStringLiteral("dashboard.summary");

} // namespace

DashboardSummaryLoads::DashboardSummaryLoads(Wiring wiring, QObject* parent)
    : QObject(parent)
    , m_wiring(std::move(wiring))
{
    track_jobs();
}

void DashboardSummaryLoads::request(bool show_feedback)
{
    // Raised even while a load runs: one started at 1 then finds 2 and its answer is dropped, and
    // the follow-up request raises it to 3 and captures that.
    ++m_requested_generation;
    if (m_in_progress) {
        // The running answer is stale now; one more load follows its end.
        m_pending = true;
        // One request with feedback among several silent ones is enough for the follow-up load to
        // show it.
        m_pending_feedback = m_pending_feedback || show_feedback;
        return;
    }
    if (m_closing) {
        return;
    }
    start(show_feedback || !m_wiring.has_summary());
}

void DashboardSummaryLoads::shutdown()
{
    // Either change alone makes a running load's answer stale; m_closing also keeps request() and
    // finished() from starting another.
    m_closing = true;
    ++m_requested_generation;
}

void DashboardSummaryLoads::start(bool show_feedback)
{
    // Set before the callback, so a request made from inside it is noted as pending instead of
    // starting a second load.
    m_in_progress = true;
    m_running_feedback = show_feedback;
    m_wiring.started(show_feedback);
    const std::uint64_t generation = m_requested_generation;
    // The day and the stack size are read here, so the worker lambda holds plain values and does
    // not touch `this`.
    const domain::LocalDate day = m_wiring.day();
    const std::size_t stack_visible = m_wiring.stack_visible();
    const auto current = [this, generation] {
        return generation == m_requested_generation && !m_closing;
    };
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    handlers.timeout_ms = kSummaryTimeoutMs;
    handlers.failed = [this, current](const application::ErrorInfo& error) {
        const QString message = error.message.empty()
                                    ? QStringLiteral("No fue posible actualizar el resumen del computador.")
                                    : QString::fromStdString(error.message);
        // A stale load's failure is logged too; only the message on screen is held back. The id
        // has to be read before finished() clears it.
        diagnostics::log_warning(kLogger,
                                 "dashboard query failed correlation_id=" + m_correlation_id.toStdString() +
                                     " source=" + std::string(application::to_text(error.source)) + " code=" +
                                     (error.code.empty() ? std::string("UNKNOWN") : error.code) + " detail=" +
                                     (error.technical_detail.empty() ? error.message : error.technical_detail));
        if (current()) {
            m_wiring.failed(message, m_running_feedback);
        }
    };
    handlers.finished = [this] {
        finished();
    };
    const bool started = m_wiring.jobs->run(
        kSummaryKey,
        [bus = m_wiring.bus, with_context = m_wiring.scope != nullptr, day, stack_visible](TaskContext& context) {
            if (bus == nullptr) {
                throw std::logic_error("dashboard query bus missing");
            }
            LoadedSummary loaded;
            // A load on the spot (no runner) has no job to cancel or to show progress for.
            loaded.summary = bus->dispatch(application::DashboardSummaryQuery{day}, with_context ? &context : nullptr);
            loaded.detail = build_detail_rows(loaded.summary.hours_by_employee);
            loaded.avatars = DashboardAvatarJobs::prepare(loaded.summary, stack_visible);
            return std::make_shared<LoadedSummary>(std::move(loaded));
        },
        [this, current](const std::shared_ptr<LoadedSummary>& loaded) {
            // The job's answer is ours alone: its rows move in rather than being copied on the UI thread.
            if (current()) {
                m_wiring.loaded(*loaded, m_running_feedback);
            }
        },
        std::move(handlers));
    if (!started) {
        // Nothing retries on its own: the next request does.
        m_in_progress = false;
        m_pending = true;
    }
}

void DashboardSummaryLoads::track_jobs()
{
    if (m_wiring.scope == nullptr) {
        return;
    }
    // The runner names a job when it starts it, before its worker runs: the failure log names the load it was.
    m_wiring.scope->connect(&ManagedTaskRunner::task_started, this, [this](const QString& key, const QString& id) {
        if (key == kSummaryKey) {
            m_correlation_id = id;
        }
    });
}

void DashboardSummaryLoads::finished()
{
    m_correlation_id.clear();
    m_in_progress = false;
    m_running_feedback = false;
    if (m_pending && !m_closing) {
        schedule_pending();
    }
}

void DashboardSummaryLoads::schedule_pending()
{
    // The flags are cleared before the new request: left set, m_pending would make each finished
    // load schedule another without end.
    const bool feedback = m_pending_feedback;
    m_pending = false;
    m_pending_feedback = false;
    m_wiring.lifecycle->schedule(QStringLiteral("pending-refresh"), [this, feedback] { request(feedback); });
}

} // namespace velmora::ui
