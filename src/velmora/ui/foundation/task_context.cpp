/*
 * Carries events from pool threads to the UI thread through a mutex-guarded queue, and gives a
 * running job its view of that queue. Progress flows out as events, while cancellation flows in
 * through a shared atomic flag that the job has to poll.
 */
#include "velmora/ui/foundation/task_context.h"

#include <algorithm>
#include <utility>

#include "velmora/ui/foundation/task_events.h"

namespace velmora::ui {

void TaskEventQueue::post(TaskEvent event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

std::optional<TaskEvent> TaskEventQueue::take()
{
    std::lock_guard lock(m_mutex);
    // The emptiness test and the removal share one lock, so front() is never called on an empty
    // deque.
    if (m_events.empty()) {
        return std::nullopt;
    }
    TaskEvent event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

std::size_t TaskEventQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

TaskContext::TaskContext(std::string key,
                         std::string correlation_id,
                         std::shared_ptr<const std::atomic<bool>> cancel_flag,
                         std::shared_ptr<TaskEventQueue> sink)
    : m_key(std::move(key))
    , m_correlation_id(std::move(correlation_id))
    , m_cancel_flag(std::move(cancel_flag))
    , m_sink(std::move(sink))
{}

std::string TaskContext::correlation_id() const
{
    return m_correlation_id;
}

bool TaskContext::cancelled() const
{
    return m_cancel_flag->load(std::memory_order_acquire);
}

void TaskContext::raise_if_cancelled()
{
    if (cancelled()) {
        throw application::TaskCancelledError();
    }
}

void TaskContext::report_progress(int value, const std::string& message)
{
    // Checking before the sink test makes every progress call a cancellation point, even without a
    // queue.
    raise_if_cancelled();
    // A call run on the spot, without a runner, has nobody to show progress to.
    if (!m_sink) {
        return;
    }
    TaskEvent event;
    event.kind = TaskEvent::Kind::PROGRESS;
    event.key = m_key;
    event.correlation_id = m_correlation_id;
    // Out-of-range values are pulled to the nearest end: 130 is posted as 100, -5 as 0.
    event.progress = std::clamp(value, 0, 100);
    event.message = message;
    m_sink->post(std::move(event));
}

} // namespace velmora::ui
