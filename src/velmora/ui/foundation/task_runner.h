#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/ui/foundation/task_context.h"

class QTimer;

namespace velmora::application {
class ApplicationSessionState;
}

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class TaskEventQueue;
class WorkHandle;
class WorkPool;
struct TaskEvent;

/// A background job: runs on a pool thread, never touches a widget, and reports only through its result, its error
/// and the context's progress. Its captures are released on the pool thread.
using TaskOperation = std::function<std::any(TaskContext&)>;

/// One accepted job as the diagnostics heartbeat sees it.
struct TaskSnapshot
{
    QString job_id;
    QString owner;
    QString category;
    /// "queued", "running" or "cancel_requested".
    QString state;
    /// The pool thread's id once the job has started there.
    std::optional<int> thread_id;
    QString correlation_id;
    double started_at_monotonic = 0;
    int timeout_ms = 0;
};

/// Runs the desktop's long operations on a small thread pool and hands their progress, results and failures back to
/// the UI thread as signals, polled from a queue every 16 ms. At most one job per key runs at a time, whoever owns it;
/// a job past its deadline is reported as timed out although its worker can only be asked to stop. Everything but
/// the workers lives on the UI thread.
class ManagedTaskRunner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTickMs = 16;
    static constexpr std::size_t kEventsPerTick = 500;
    static constexpr int kMinimumTimeoutMs = 100;

    /// `max_workers` is clamped into 2..6 (4 without it). `clock` gives the deadlines' monotonic time (the system
    /// clock when null). The session state, when given, hears of every job's start and end.
    explicit ManagedTaskRunner(QObject* parent = nullptr,
                               application::ApplicationSessionState* session_state = nullptr,
                               std::optional<int> max_workers = std::nullopt,
                               std::shared_ptr<const support::Clock> clock = nullptr);
    /// Cancels what still runs and waits for the workers.
    ~ManagedTaskRunner() override;

    /// The job's correlation id; none when the runner is closing, the trimmed key is empty or the key is taken.
    /// Throws domain::ValueError for a blank owner or category, even while closing.
    std::optional<QString>
    start(const QString& key, const QString& owner, const QString& category, TaskOperation operation, int timeout_ms);
    /// Exact key, not trimmed.
    bool is_running(const QString& key) const;
    /// False for an unknown key or another owner's job; true also when the flag was already set.
    bool cancel(const QString& key, const std::optional<QString>& owner = std::nullopt);
    /// How many of the owner's jobs were asked to stop.
    int cancel_owner(const QString& owner);
    std::vector<TaskSnapshot> active_tasks_snapshot() const;
    /// Stops accepting jobs and cancels them all, then waits up to `wait_ms` (blocking) for their workers. True when
    /// all have returned (every queued event is then handled before returning); otherwise `shutdown_ready` follows
    /// once the last worker has returned and its events are handled.
    bool shutdown(int wait_ms = 30000);

    int pool_capacity() const
    {
        return m_capacity;
    }
    bool is_closing() const
    {
        return m_closing;
    }
    bool is_finalised() const
    {
        return m_finalised;
    }

Q_SIGNALS:
    void task_started(const QString& key, const QString& correlation_id);
    void task_progress(const QString& key, const QString& correlation_id, int value, const QString& message);
    void task_succeeded(const QString& key, const QString& correlation_id, const std::any& result);
    void task_failed(const QString& key, const QString& correlation_id, const application::ErrorInfo& error);
    void task_finished(const QString& key, const QString& correlation_id);
    void shutdown_ready();

private:
    struct Worker;
    struct RunningTask;

    void tick();
    void handle_events(std::size_t limit);
    void handle_event(TaskEvent& event);
    void finish_task(std::size_t position);
    void check_deadlines();
    void finalise_pool();
    RunningTask* find(const QString& key);
    const RunningTask* find(const QString& key) const;
    int pool_active() const;
    void emit_guarded(const char* signal, const std::function<void()>& emit);

    application::ApplicationSessionState* m_session_state;
    std::shared_ptr<const support::Clock> m_clock;
    int m_capacity;
    std::shared_ptr<TaskEventQueue> m_queue;
    std::unique_ptr<WorkPool> m_pool;
    // In acceptance order; touched on the UI thread only.
    std::vector<std::unique_ptr<RunningTask>> m_tasks;
    QTimer* m_timer;
    bool m_closing = false;
    bool m_finalised = false;
};

} // namespace velmora::ui
