#pragma once

#include <any>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "velmora/application/error_info.h"

namespace velmora::ui {

/// One message from a worker to the UI thread. Plain standard types only: workers never build Qt values.
struct TaskEvent
{
    enum class Kind
    {
        PROGRESS,
        SUCCEEDED,
        FAILED,
        FINISHED,
    };

    Kind kind = Kind::FINISHED;
    std::string key;
    std::string correlation_id;
    int progress = 0;
    std::string message;
    std::any result;
    application::ErrorInfo error;
};

/// Unbounded first-in first-out queue: workers post, the UI thread takes.
class TaskEventQueue
{
public:
    void post(TaskEvent event);
    std::optional<TaskEvent> take();
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::deque<TaskEvent> m_events;
};

} // namespace velmora::ui
