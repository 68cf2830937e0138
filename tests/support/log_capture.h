#pragma once

#include <mutex>
#include <vector>

#include "velmora/config/logging.h"

namespace velmora::test {

/// Keeps every record it receives; add it to the root logger to see what code logged.
class CapturingHandler : public config::LogHandler
{
public:
    std::vector<config::LogRecord> records() const
    {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

protected:
    void emit(const config::LogRecord& record) override
    {
        std::lock_guard lock(m_mutex);
        m_records.push_back(record);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<config::LogRecord> m_records;
};

/// Leaves the root logger as it found it (no handlers) whatever the test did.
class RootLoggerGuard
{
public:
    RootLoggerGuard()
    {
        config::take_root_handlers();
        config::set_root_level(config::LogLevel::INFO);
    }
    ~RootLoggerGuard()
    {
        config::take_root_handlers();
    }
};

} // namespace velmora::test
