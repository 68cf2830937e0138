#pragma once

#include <any>
#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QString>

#include "velmora/application/error_info.h"
#include "velmora/support/blocking_call_probe.h"
#include "velmora/ui/foundation/task_scope.h"

namespace velmora::ui {

inline constexpr int kServiceJobTimeoutMs = 60000;

namespace service_jobs_detail {

/// A call may take the job's context, to report progress or stop between steps once cancelled.
template <typename Call>
decltype(auto) invoke(Call& call, TaskContext& context)
{
    if constexpr (std::is_invocable_v<Call&, TaskContext&>) {
        return call(context);
    } else {
        return call();
    }
}

template <typename Call>
using result_t = decltype(invoke(std::declval<Call&>(), std::declval<TaskContext&>()));

} // namespace service_jobs_detail

/// What happens around one service call besides its result. All run on the UI thread.
struct ServiceJobHandlers
{
    /// The call threw, timed out or was cancelled; without it the failure is only logged by the runner.
    std::function<void(const application::ErrorInfo&)> failed{};
    /// After `done` or `failed`, whatever the outcome: clear a busy state here.
    std::function<void()> finished{};
    QString category = QStringLiteral("service");
    int timeout_ms = kServiceJobTimeoutMs;
};

/// How a page calls a service without making the UI thread wait: the call runs in a job of the page's task scope and
/// its typed result is handed to `done` on the UI thread. One per view; the handlers of a job the scope no longer
/// hears (shut down, or the view gone) never run. A view built without a runner (tests, screenshots) passes no scope:
/// then everything runs on the spot, in order. UI thread only.
class ServiceJobs
{
public:
    /// The scope (when given) and `context` (the view) must outlive this object.
    ServiceJobs(ManagedTaskScope* scope, QObject* context)
        : m_scope(scope)
        , m_context(context)
    {}

    ServiceJobs(const ServiceJobs&) = delete;
    ServiceJobs& operator=(const ServiceJobs&) = delete;

    /// Starts `call` (a callable taking nothing, or the job's `TaskContext&` when it reports progress or checks
    /// for cancellation between steps; run on a pool thread; it must capture services by reference and
    /// everything else by value) under `key`; `done` gets its result (nothing for a void call). False when the job
    /// was not accepted: the key is running, or the scope or runner is closing; no handler runs then. Without a scope
    /// the call, then `done` or `failed`, then `finished` run before this returns.
    template <typename Call, typename Done>
    bool run(const QString& key, Call call, Done done, ServiceJobHandlers handlers = {})
    {
        using Result = std::decay_t<service_jobs_detail::result_t<Call>>;
        TaskOperation operation = [call = std::move(call)](TaskContext& context) mutable -> std::any {
            context.raise_if_cancelled();
            if constexpr (std::is_void_v<Result>) {
                service_jobs_detail::invoke(call, context);
                return {};
            } else {
                return std::any(Result(service_jobs_detail::invoke(call, context)));
            }
        };
        std::function<void(const std::any&)> apply = [done = std::move(done)](const std::any& result) mutable {
            if constexpr (std::is_void_v<Result>) {
                done();
            } else {
                done(std::any_cast<const Result&>(result));
            }
        };
        return start(key, std::move(operation), std::move(apply), std::move(handlers));
    }

    /// True while a job of this object runs under `key`.
    bool is_running(const QString& key) const
    {
        for (const auto& [id, pending] : m_pending) {
            if (pending.key == key) {
                return true;
            }
        }
        return false;
    }

private:
    struct Pending
    {
        QString key;
        std::function<void(const std::any&)> apply;
        ServiceJobHandlers handlers;
    };

    bool start(const QString& key,
               TaskOperation operation,
               std::function<void(const std::any&)> apply,
               ServiceJobHandlers handlers)
    {
        if (m_scope == nullptr) {
            run_on_the_spot(operation, apply, handlers);
            return true;
        }
        if (!m_scope->active()) {
            return false;
        }
        connect_once();
        const int timeout_ms = handlers.timeout_ms;
        const QString category = handlers.category;
        const std::optional<QString> id = m_scope->start(key, category, std::move(operation), timeout_ms);
        if (!id) {
            return false;
        }
        m_pending[*id] = Pending{key, std::move(apply), std::move(handlers)};
        return true;
    }

    static void run_on_the_spot(TaskOperation& operation,
                                const std::function<void(const std::any&)>& apply,
                                const ServiceJobHandlers& handlers)
    {
        std::any result;
        bool succeeded = false;
        // Only views built without a runner get here, and they block on purpose.
        const support::IntendedBlocking intended;
        try {
            TaskContext context("", "", std::make_shared<std::atomic<bool>>(false), nullptr);
            result = operation(context);
            succeeded = true;
        } catch (...) {
            if (handlers.failed) {
                handlers.failed(application::classify_exception(std::current_exception()));
            }
        }
        if (succeeded && apply) {
            apply(result);
        }
        if (handlers.finished) {
            handlers.finished();
        }
    }

    void connect_once()
    {
        if (m_connected) {
            return;
        }
        m_connected = true;
        m_scope->connect(&ManagedTaskRunner::task_succeeded,
                         m_context,
                         [this](const QString& /*key*/, const QString& id, const std::any& result) {
                             const auto found = m_pending.find(id);
                             if (found != m_pending.end() && found->second.apply) {
                                 found->second.apply(result);
                             }
                         });
        m_scope->connect(&ManagedTaskRunner::task_failed,
                         m_context,
                         [this](const QString& /*key*/, const QString& id, const application::ErrorInfo& error) {
                             const auto found = m_pending.find(id);
                             if (found != m_pending.end() && found->second.handlers.failed) {
                                 found->second.handlers.failed(error);
                             }
                         });
        m_scope->connect(
            &ManagedTaskRunner::task_finished, m_context, [this](const QString& /*key*/, const QString& id) {
                const auto found = m_pending.find(id);
                if (found == m_pending.end()) {
                    return;
                }
                std::function<void()> finished = std::move(found->second.handlers.finished);
                m_pending.erase(found);
                if (finished) {
                    finished();
                }
            });
    }

    ManagedTaskScope* m_scope;
    QObject* m_context;
    bool m_connected = false;
    std::map<QString, Pending> m_pending;
};

} // namespace velmora::ui
