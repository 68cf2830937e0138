#pragma once

#include <mutex>
#include <vector>

#include "velmora/diagnostics/logging.h"

namespace velmora::test {

/// Keeps every record it receives; add it to the root logger to see what code logged.
class CapturingHandler : public diagnostics::LogHandler
{
public:
    std::vector<diagnostics::LogRecord> records() const
    {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

protected:
    void emit(const diagnostics::LogRecord& record) override
    {
        std::lock_guard lock(m_mutex);
        m_records.push_back(record);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<diagnostics::LogRecord> m_records;
};

/// Leaves the root logger as it found it (no handlers) whatever the test did.
class RootLoggerGuard
{
public:
    RootLoggerGuard()
    {
        diagnostics::take_root_handlers();
        diagnostics::set_root_level(diagnostics::LogLevel::INFO);
    }
    ~RootLoggerGuard()
    {
        diagnostics::take_root_handlers();
    }
};

} // namespace velmora::test
