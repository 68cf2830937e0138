/*
 * Carries a correlation id, a one-way cancellation flag and an optional progress sink through an
 * operation. Nothing here clears the flag, so once cancelled, every later check or progress report
 * throws.
 */
#include "velmora/application/operation_context.h"

#include <algorithm>
#include <utility>

namespace velmora::application {

BasicOperationContext::BasicOperationContext(std::string correlation_id, ProgressSink progress)
    : m_correlation_id(std::move(correlation_id))
    , m_progress(std::move(progress))
{}

std::string BasicOperationContext::correlation_id() const
{
    return m_correlation_id;
}

bool BasicOperationContext::cancelled() const
{
    return m_cancelled.load();
}

void BasicOperationContext::raise_if_cancelled()
{
    if (m_cancelled.load()) {
        throw TaskCancelledError();
    }
}

void BasicOperationContext::report_progress(int value, const std::string& message)
{
    raise_if_cancelled();
    // Calling an empty std::function would throw, so a context without a sink skips the report.
    if (m_progress) {
        m_progress(std::clamp(value, 0, 100), message);
    }
}

void BasicOperationContext::cancel()
{
    m_cancelled.store(true);
}

} // namespace velmora::application
