/*
 * Accepts keyed jobs on the UI thread, runs them on a pool and turns their queued events back into
 * signals. A job enters the table before it is submitted and leaves it only when its FINISHED
 * event is handled, so its key stays taken after a cancel or a timeout. The worker shares just the
 * queue and its own state with the runner, and a timer drains that queue and checks deadlines.
 * Closing blocks new jobs and cancels the present ones, and the pool is finalised once the table
 * is empty.
 */
#include "velmora/ui/foundation/task_runner.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include <QTimer>
#include <QUuid>

#include "velmora/application/session_state.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/diagnostics/stack_trace.h"
#include "velmora/domain/errors.h"
#include "velmora/support/clock.h"
#include "velmora/ui/foundation/task_events.h"
#include "velmora/ui/foundation/work_pool.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.tasks";
constexpr int kDefaultWorkers = 4;
constexpr int kMinWorkers = 2;
constexpr int kMaxWorkers = 6;

std::string text(const QString& value)
{
    return value.toStdString();
}

std::string live_thread_count()
{
    return std::to_string(diagnostics::live_threads().size());
}

// The fixed message is what a cancelled job reports; the text of the caught exception travels
// separately as the detail.
application::ErrorInfo cancelled_error(const std::string& detail)
{
    return {"OPERATION_CANCELLED", "La operación fue cancelada.", application::ErrorSource::CANCELLED, true, detail};
}

application::ErrorInfo timeout_error()
{
    return {"OPERATION_TIMEOUT",
            "La operación tardó demasiado y se solicitó su cancelación.",
            application::ErrorSource::TIMEOUT,
            true,
            {}};
}

} // namespace

// What a pool thread runs for one job. Holds standard types only, so the worker never touches a Qt object.
struct ManagedTaskRunner::Worker
{
    std::string key;
    std::string correlation_id;
    TaskOperation operation;
    // The same flag object as in the job's RunningTask: the UI thread sets it, and the context
    // reads it on the pool thread.
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    std::shared_ptr<TaskEventQueue> sink;
    // Written by the pool thread and read by the snapshot on the UI thread, hence atomic. Zero
    // means that the job has not started.
    std::atomic<int> thread_id{0};

    // Posts exactly one outcome, SUCCEEDED or FAILED, and then FINISHED. Exceptions from the
    // operation become a FAILED event here instead of escaping into the pool.
    void run()
    {
        thread_id.store(diagnostics::current_thread_id(), std::memory_order_release);
        TaskContext context(key, correlation_id, cancel_flag, sink);
        // Moved into a local so that the captures can be dropped below, before any final event is
        // posted.
        TaskOperation body = std::move(operation);
        TaskEvent outcome;
        outcome.key = key;
        outcome.correlation_id = correlation_id;
        try {
            // A job cancelled while it waited for a thread never runs.
            context.raise_if_cancelled();
            std::any result = body(context);
            // A second check, so a job cancelled while its operation was running reports
            // cancellation even if the operation ignored the flag and returned a result.
            context.raise_if_cancelled();
            outcome.kind = TaskEvent::Kind::SUCCEEDED;
            outcome.result = std::move(result);
        } catch (const application::TaskCancelledError& error) {
            outcome.kind = TaskEvent::Kind::FAILED;
            outcome.error = cancelled_error(error.what());
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                       kLogger,
                                       "background task failed key=" + key + " correlation_id=" + correlation_id,
                                       std::current_exception());
            outcome.kind = TaskEvent::Kind::FAILED;
            outcome.error = application::classify_exception(std::current_exception());
        }
        // Destroys the operation's captures on this thread before the UI thread can learn that the
        // job ended.
        body = nullptr;
        sink->post(std::move(outcome));
        // Must be the last event of the job: handling it removes the table entry, and later events
        // with this correlation id would find no match and be dropped.
        TaskEvent finished;
        finished.kind = TaskEvent::Kind::FINISHED;
        finished.key = key;
        finished.correlation_id = correlation_id;
        sink->post(std::move(finished));
    }
};

// The UI thread's record of an accepted job, kept in m_tasks until FINISHED is handled. The worker
// is held by shared pointer because the pool's closure owns it too.
struct ManagedTaskRunner::RunningTask
{
    QString key;
    QString owner;
    QString category;
    QString correlation_id;
    std::shared_ptr<Worker> worker;
    std::shared_ptr<std::atomic<bool>> cancel_flag;
    std::chrono::steady_clock::time_point started_at;
    int timeout_ms = 0;
    std::chrono::steady_clock::time_point deadline;
    // Empty until the job is submitted, which happens after the task_started handlers have run.
    std::shared_ptr<const WorkHandle> handle;
    // Set once by check_deadlines; it prevents a second timeout report and mutes the worker's
    // later progress and outcome.
    bool timed_out = false;

    // A job without a handle counts as not returned, so one still being announced is included in
    // pool_active.
    bool work_returned() const
    {
        return handle && handle->state() == WorkHandle::State::DONE;
    }
};

// The requested worker count is clamped, so 1 becomes 2, 10 becomes 6, and no value gives 4. The
// pool is built from m_capacity, which therefore has to stay declared before m_pool. The timer
// runs from construction on, whether or not there are jobs.
ManagedTaskRunner::ManagedTaskRunner(QObject* parent,
                                     application::ApplicationSessionState* session_state,
                                     std::optional<int> max_workers,
                                     std::shared_ptr<const support::Clock> clock)
    : QObject(parent)
    , m_session_state(session_state)
    , m_clock(clock ? std::move(clock) : support::system_clock())
    , m_capacity(max_workers ? std::clamp(*max_workers, kMinWorkers, kMaxWorkers) : kDefaultWorkers)
    , m_queue(std::make_shared<TaskEventQueue>())
    , m_pool(std::make_unique<WorkPool>(m_capacity, "attendance-work"))
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &ManagedTaskRunner::tick);
    m_timer->start();
}

ManagedTaskRunner::~ManagedTaskRunner()
{
    // Flags are set before the join, otherwise the destructor would wait for jobs that were never
    // asked to stop. Events still queued are not turned into signals.
    m_closing = true;
    for (const auto& task : m_tasks) {
        task->cancel_flag->store(true, std::memory_order_release);
    }
    // Joins the threads; the workers only hold the queue and their own state, never the runner.
    m_pool->shutdown();
}

std::optional<QString> ManagedTaskRunner::start(
    const QString& key, const QString& owner, const QString& category, TaskOperation operation, int timeout_ms)
{
    const QString clean_key = key.trimmed();
    const QString clean_owner = owner.trimmed();
    const QString clean_category = category.trimmed();
    if (clean_owner.isEmpty()) {
        throw domain::ValueError("Todo trabajo requiere un propietario");
    }
    if (clean_category.isEmpty()) {
        throw domain::ValueError("Todo trabajo requiere una categoría");
    }
    // Owner and category were checked first, so a blank one throws even while closing. The key
    // lookup covers jobs that are cancelled or timed out but not yet finished, which still block
    // their key.
    if (m_closing || clean_key.isEmpty() || find(clean_key) != nullptr) {
        return std::nullopt;
    }

    auto task = std::make_unique<RunningTask>();
    task->key = clean_key;
    task->owner = clean_owner;
    task->category = clean_category;
    // A fresh id for each job tells apart successive jobs that reuse the same key.
    task->correlation_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    task->cancel_flag = std::make_shared<std::atomic<bool>>(false);
    task->worker = std::make_shared<Worker>();
    task->worker->key = text(clean_key);
    task->worker->correlation_id = text(task->correlation_id);
    task->worker->operation = std::move(operation);
    task->worker->cancel_flag = task->cancel_flag;
    task->worker->sink = m_queue;
    // Short timeouts are raised to the minimum: 20 becomes 100 ms. The deadline counts from
    // acceptance, so time spent waiting for a pool thread uses it up too.
    task->timeout_ms = std::max(timeout_ms, kMinimumTimeoutMs);
    task->started_at = m_clock->monotonic_now();
    task->deadline = task->started_at + std::chrono::milliseconds(task->timeout_ms);

    // The reference stays valid after the move below, since the vector takes over the pointer and
    // the task itself does not move.
    RunningTask& accepted = *task;
    m_tasks.push_back(std::move(task));
    if (m_session_state != nullptr) {
        m_session_state->task_started(text(accepted.key));
    }
    diagnostics::log_info(
        kLogger,
        "task.started key=" + text(accepted.key) + " owner=" + text(accepted.owner) +
            " category=" + text(accepted.category) + " correlation_id=" + text(accepted.correlation_id) +
            " timeout_ms=" + std::to_string(accepted.timeout_ms) + " active_tasks=" + std::to_string(m_tasks.size()) +
            " pool_active=" + std::to_string(m_tasks.size()) + " pool_capacity=" + std::to_string(m_capacity) +
            " live_threads=" + live_thread_count());
    const QString correlation_id = accepted.correlation_id;
    // Emitted before submission, so no event of this job can be queued ahead of task_started.
    // Handlers already see the key as running.
    emit_guarded("task_started", [&] { Q_EMIT task_started(accepted.key, correlation_id); });

    // A handler of task_started may have shut the runner down; the job still runs so its events arrive.
    RunningTask* submitted = find(clean_key);
    // Handlers ran arbitrary code in between, so the entry is looked up again and its id compared
    // before it is used.
    if (submitted != nullptr && submitted->correlation_id == correlation_id) {
        std::shared_ptr<Worker> worker = submitted->worker;
        // The closure holds its own reference to the worker, so the worker's state outlives the
        // table entry if need be.
        submitted->handle = m_pool->submit([worker] { worker->run(); });
    }
    return correlation_id;
}

bool ManagedTaskRunner::is_running(const QString& key) const
{
    return find(key) != nullptr;
}

// Only raises the flag; the job stays in the table until its worker returns and FINISHED is
// handled. The owner is trimmed before comparison, the key is not.
bool ManagedTaskRunner::cancel(const QString& key, const std::optional<QString>& owner)
{
    RunningTask* task = find(key);
    if (task == nullptr || (owner && owner->trimmed() != task->owner)) {
        return false;
    }
    task->cancel_flag->store(true, std::memory_order_release);
    diagnostics::log_info(
        kLogger, "task.cancel_requested key=" + text(task->key) + " correlation_id=" + text(task->correlation_id));
    return true;
}

int ManagedTaskRunner::cancel_owner(const QString& owner)
{
    const QString clean_owner = owner.trimmed();
    std::vector<QString> keys;
    for (const auto& task : m_tasks) {
        if (task->owner == clean_owner) {
            keys.push_back(task->key);
        }
    }
    int accepted = 0;
    for (const auto& key : keys) {
        // Jobs whose flag was already set are counted again, because cancel also returns true for
        // them.
        accepted += cancel(key, clean_owner) ? 1 : 0;
    }
    return accepted;
}

std::vector<TaskSnapshot> ManagedTaskRunner::active_tasks_snapshot() const
{
    std::vector<TaskSnapshot> snapshot;
    snapshot.reserve(m_tasks.size());
    for (const auto& task : m_tasks) {
        TaskSnapshot entry;
        entry.job_id = task->key;
        entry.owner = task->owner;
        entry.category = task->category;
        // Tested first, so a job that is still executing after a cancel shows as
        // "cancel_requested" rather than "running".
        if (task->cancel_flag->load(std::memory_order_acquire)) {
            entry.state = "cancel_requested";
        } else if (task->handle && task->handle->state() == WorkHandle::State::RUNNING) {
            entry.state = "running";
        } else {
            entry.state = "queued";
        }
        const int thread_id = task->worker->thread_id.load(std::memory_order_acquire);
        if (thread_id != 0) {
            entry.thread_id = thread_id;
        }
        entry.correlation_id = task->correlation_id;
        entry.started_at_monotonic = support::monotonic_seconds(task->started_at);
        entry.timeout_ms = task->timeout_ms;
        snapshot.push_back(std::move(entry));
    }
    return snapshot;
}

bool ManagedTaskRunner::shutdown(int wait_ms)
{
    // Set before anything else, so handlers that run during the final drain cannot start new jobs.
    m_closing = true;
    diagnostics::log_info(kLogger,
                          "task.shutdown_started active_tasks=" + std::to_string(m_tasks.size()) +
                              " pool_active=" + std::to_string(pool_active()) + " live_threads=" + live_thread_count());
    std::vector<std::shared_ptr<const WorkHandle>> handles;
    for (const auto& task : m_tasks) {
        task->cancel_flag->store(true, std::memory_order_release);
        handles.push_back(task->handle);
    }
    // Blocks the UI thread, so no tick runs meanwhile. A negative wait is treated as 0, which only
    // asks whether the workers are done.
    if (!m_pool->wait_done(handles, std::chrono::milliseconds(std::max(wait_ms, 0)))) {
        // Asked not to wait, the caller defers and hears `shutdown_ready` later: that is no failure.
        const std::string counts =
            " active_tasks=" + std::to_string(m_tasks.size()) + " pool_active=" + std::to_string(pool_active());
        if (wait_ms <= 0) {
            diagnostics::log_info(kLogger, "task.shutdown_deferred" + counts);
        } else {
            diagnostics::log_error(kLogger, "task.shutdown_timeout" + counts);
        }
        return false;
    }
    // Every worker has returned, so every event it will ever post is queued: handle them all before answering, so
    // that ready means nothing is left behind.
    handle_events(std::numeric_limits<std::size_t>::max());
    // If jobs were present, handling the last FINISHED has already finalised the pool and emitted
    // shutdown_ready, and this call does nothing. With an empty table the pool is finalised here,
    // without that signal.
    finalise_pool();
    return true;
}

void ManagedTaskRunner::tick()
{
    // Events go first, so a job whose FINISHED is reached in this batch leaves the table before
    // its deadline is tested. The batch limit bounds the work per tick: 1200 waiting events take
    // three ticks, 500, 500 and 200.
    handle_events(kEventsPerTick);
    if (!m_finalised) {
        check_deadlines();
    }
}

void ManagedTaskRunner::handle_events(std::size_t limit)
{
    // m_finalised is tested on each round because handling an event can finalise the pool,
    // directly or through a handler that calls shutdown.
    for (std::size_t handled = 0; handled < limit && !m_finalised; ++handled) {
        std::optional<TaskEvent> event = m_queue->take();
        if (!event) {
            return;
        }
        handle_event(*event);
    }
}

void ManagedTaskRunner::handle_event(TaskEvent& event)
{
    const QString key = QString::fromStdString(event.key);
    const QString correlation_id = QString::fromStdString(event.correlation_id);
    // Both key and id must match, so an event from an earlier job cannot be credited to a later
    // one with the same key.
    const auto position = std::find_if(m_tasks.begin(), m_tasks.end(), [&](const auto& task) {
        return task->key == key && task->correlation_id == correlation_id;
    });
    if (position == m_tasks.end()) {
        return;
    }
    // A timed-out job has already been reported as failed, so a late result must not follow.
    // FINISHED ignores this flag, since skipping it would leave the job in the table for good.
    const bool silenced = (*position)->timed_out || m_closing;
    switch (event.kind) {
    case TaskEvent::Kind::PROGRESS:
        if (!silenced) {
            const QString message = QString::fromStdString(event.message);
            emit_guarded("task_progress", [&] { Q_EMIT task_progress(key, correlation_id, event.progress, message); });
        }
        break;
    case TaskEvent::Kind::SUCCEEDED:
        if (!silenced) {
            emit_guarded("task_succeeded", [&] { Q_EMIT task_succeeded(key, correlation_id, event.result); });
        }
        break;
    case TaskEvent::Kind::FAILED:
        if (!silenced) {
            emit_guarded("task_failed", [&] { Q_EMIT task_failed(key, correlation_id, event.error); });
        }
        break;
    case TaskEvent::Kind::FINISHED:
        finish_task(static_cast<std::size_t>(position - m_tasks.begin()));
        break;
    }
}

void ManagedTaskRunner::finish_task(std::size_t position)
{
    // Taken out of the table before any signal, so a task_finished handler can start a job with
    // the same key at once. The local pointer keeps the key and id alive for the log and the
    // signal.
    std::unique_ptr<RunningTask> task = std::move(m_tasks[position]);
    m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(position));
    if (m_session_state != nullptr) {
        m_session_state->task_finished(text(task->key));
    }
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->monotonic_now() - task->started_at);
    diagnostics::log_info(
        kLogger,
        "task.finished key=" + text(task->key) + " owner=" + text(task->owner) + " category=" + text(task->category) +
            " correlation_id=" + text(task->correlation_id) + " duration_ms=" + std::to_string(duration.count()) +
            " timed_out=" + (task->timed_out ? "true" : "false") + " active_tasks=" + std::to_string(m_tasks.size()) +
            " pool_active=" + std::to_string(pool_active()) + " pool_capacity=" + std::to_string(m_capacity) +
            " live_threads=" + live_thread_count());
    if (!m_closing) {
        emit_guarded("task_finished", [&] { Q_EMIT task_finished(task->key, task->correlation_id); });
        // Returning here matters when a task_finished handler calls shutdown: m_closing is then
        // set, and falling through would emit shutdown_ready as well.
        return;
    }
    if (m_tasks.empty()) {
        finalise_pool();
        emit_guarded("shutdown_ready", [&] { Q_EMIT shutdown_ready(); });
    }
}

void ManagedTaskRunner::check_deadlines()
{
    const auto now = m_clock->monotonic_now();
    std::vector<std::pair<QString, QString>> expired;
    for (const auto& task : m_tasks) {
        // Reaching the deadline exactly counts as expired. With a 100 ms timeout, a tick at 96 ms
        // leaves the job alone and one at 112 ms expires it.
        if (!task->timed_out && now >= task->deadline) {
            task->timed_out = true;
            task->cancel_flag->store(true, std::memory_order_release);
            expired.emplace_back(task->key, task->correlation_id);
        }
    }
    // Signals wait until the loop over m_tasks is over, because a handler may start a job or shut
    // down and so change the vector. Keys and ids were copied for the same reason.
    for (const auto& [key, correlation_id] : expired) {
        const application::ErrorInfo error = timeout_error();
        emit_guarded("task_failed", [&] { Q_EMIT task_failed(key, correlation_id, error); });
        diagnostics::log_warning(kLogger, "task.timeout key=" + text(key) + " correlation_id=" + text(correlation_id));
    }
}

void ManagedTaskRunner::finalise_pool()
{
    // Does nothing while jobs remain or after a first completed run, so several closing paths may
    // call it.
    if (m_finalised || !m_tasks.empty()) {
        return;
    }
    m_timer->stop();
    m_pool->shutdown();
    m_finalised = true;
    // Nothing can post any more; what is left belongs to no job.
    while (m_queue->take()) {
    }
    diagnostics::log_info(kLogger, "task.shutdown_completed pool_active=0 live_threads=" + live_thread_count());
}

// The returned pointer is owned by m_tasks and is valid until finish_task removes that job; adding
// jobs does not invalidate it.
ManagedTaskRunner::RunningTask* ManagedTaskRunner::find(const QString& key)
{
    const auto position =
        std::find_if(m_tasks.begin(), m_tasks.end(), [&key](const auto& task) { return task->key == key; });
    return position == m_tasks.end() ? nullptr : position->get();
}

const ManagedTaskRunner::RunningTask* ManagedTaskRunner::find(const QString& key) const
{
    const auto position =
        std::find_if(m_tasks.begin(), m_tasks.end(), [&key](const auto& task) { return task->key == key; });
    return position == m_tasks.end() ? nullptr : position->get();
}

// Includes jobs still waiting for a thread, so the number can exceed the pool's capacity.
int ManagedTaskRunner::pool_active() const
{
    return static_cast<int>(
        std::count_if(m_tasks.begin(), m_tasks.end(), [](const auto& task) { return !task->work_returned(); }));
}

// Handlers connected directly run inside this call. Their exceptions are logged with the signal's
// name and go no further.
void ManagedTaskRunner::emit_guarded(const char* signal, const std::function<void()>& emit)
{
    // A failing handler must not leave a job in the table or stop the remaining events of this tick.
    try {
        emit();
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   std::string("task.signal_handler_failed signal=") + signal,
                                   std::current_exception());
    }
}

} // namespace velmora::ui
