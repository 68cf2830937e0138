#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_runner.h"

class QObject;

namespace velmora::ui {

class ManagedTaskScope;

/// The results page's jobs: one scope on the runner for all its parts, how many of its jobs run, and whether the
/// page is closing. UI thread only.
class ResultsJobs
{
public:
    /// `context` is the page, whose lifetime bounds the jobs' handlers.
    ResultsJobs(ManagedTaskRunner& runner, QObject* context);
    ~ResultsJobs();

    ResultsJobs(const ResultsJobs&) = delete;
    ResultsJobs& operator=(const ResultsJobs&) = delete;

    /// Runs one service call as a job; its typed result reaches `done`, or its failure `failed`, then `finished`, on
    /// the UI thread. False when refused (the key still runs, or the page or runner is closing).
    template <typename Call, typename Done>
    bool run(const QString& key,
             const QString& category,
             int timeout_ms,
             Call call,
             Done done,
             std::function<void(const application::ErrorInfo&)> failed,
             std::function<void()> finished = {})
    {
        if (m_closed) {
            return false;
        }
        ServiceJobHandlers handlers;
        handlers.failed = std::move(failed);
        handlers.finished = [this, finished = std::move(finished)] {
            --m_running;
            if (finished) {
                finished();
            }
        };
        handlers.category = category;
        handlers.timeout_ms = timeout_ms;
        ++m_running;
        if (!m_jobs->run(key, std::move(call), std::move(done), std::move(handlers))) {
            --m_running;
            return false;
        }
        return true;
    }

    /// True while any job of the page runs.
    bool working() const
    {
        return m_running > 0;
    }
    bool closed() const
    {
        return m_closed;
    }
    ManagedTaskScope& scope() const
    {
        return *m_scope;
    }
    /// Refuses every later job; the scope itself is shut down by `shut_scope`.
    void close()
    {
        m_closed = true;
    }
    /// Disconnects the page from the runner and cancels its jobs.
    void shut_scope();

private:
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    int m_running = 0;
    bool m_closed = false;
};

} // namespace velmora::ui
