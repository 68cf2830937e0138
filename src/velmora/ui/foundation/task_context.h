#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "velmora/application/operation_context.h"

namespace velmora::ui {

class TaskEventQueue;

/// The context of one background job, built on its pool thread right before the operation runs. Its progress goes
/// to the runner's queue; the cancel flag is shared with the runner, which may set it from the UI thread.
class TaskContext final : public application::OperationContext
{
public:
    TaskContext(std::string key,
                std::string correlation_id,
                std::shared_ptr<const std::atomic<bool>> cancel_flag,
                std::shared_ptr<TaskEventQueue> sink);

    std::string correlation_id() const override;
    bool cancelled() const override;
    /// Throws application::TaskCancelledError once the flag is set.
    void raise_if_cancelled() override;
    /// Raises like raise_if_cancelled first; then posts the value clamped into 0..100.
    void report_progress(int value, const std::string& message = {}) override;

private:
    std::string m_key;
    std::string m_correlation_id;
    std::shared_ptr<const std::atomic<bool>> m_cancel_flag;
    std::shared_ptr<TaskEventQueue> m_sink;
};

} // namespace velmora::ui
