#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

namespace velmora::application {

/// Raised by raise_if_cancelled when cancellation was requested.
class TaskCancelledError : public std::runtime_error
{
public:
    TaskCancelledError()
        : std::runtime_error("La operación fue cancelada")
    {}
};

/// What a cancellable background operation receives. `cancelled` may be set from another thread.
class OperationContext
{
public:
    virtual ~OperationContext() = default;

    /// Shared with the operation's log lines and events.
    virtual std::string correlation_id() const = 0;
    virtual bool cancelled() const = 0;
    /// Throws the cancellation error (TaskCancelledError) when cancellation was requested.
    virtual void raise_if_cancelled() = 0;
    /// `value` is a percentage.
    virtual void report_progress(int value, const std::string& message = {}) = 0;
};

/// A plain context: an atomic flag and an optional progress sink. For callers without a task runner, and tests.
class BasicOperationContext : public OperationContext
{
public:
    using ProgressSink = std::function<void(int value, const std::string& message)>;

    explicit BasicOperationContext(std::string correlation_id = {}, ProgressSink progress = {});

    std::string correlation_id() const override;
    bool cancelled() const override;
    void raise_if_cancelled() override;
    /// Raises like raise_if_cancelled first, so a cancelled operation reports nothing more; clamps to 0..100.
    void report_progress(int value, const std::string& message = {}) override;

    /// Any thread may call it.
    void cancel();

private:
    std::string m_correlation_id;
    ProgressSink m_progress;
    std::atomic<bool> m_cancelled{false};
};

} // namespace velmora::application
