#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QString>

#include "velmora/ui/common/busy_inputs.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/session/startup_support.h"

namespace velmora::ui {

/// The recovery dialogs' calls to the central service, each in a job of the dialog's own scope. A refusal reaches
/// `refused` with the service's own text, unchanged (the message boxes show it as it always was); a job the runner
/// refuses, times out or cancels with the runner's message. Without a runner (tests, screenshots) the calls run on
/// the spot. UI thread only.
class RecoveryCalls
{
public:
    /// `view` must outlive this object. `set_busy` shows that a step runs; `show_refusal` tells a step's refusal.
    RecoveryCalls(ManagedTaskRunner* runner,
                  QObject* view,
                  std::function<void(bool busy)> set_busy,
                  std::function<void(const QString& refusal)> show_refusal)
        : m_scope(runner != nullptr ? std::make_unique<ManagedTaskScope>(*runner, QStringLiteral("password-recovery"))
                                    : nullptr)
        , m_jobs(m_scope.get(), view)
        , m_set_busy(std::move(set_busy))
        , m_show_refusal(std::move(show_refusal))
    {}

    /// A step the user waits for: busy from now until it ends, then `done` with its result or its refusal shown.
    /// False (and not busy) when it could not start.
    template <typename Call, typename Done>
    bool step(const QString& key, Call call, Done done)
    {
        m_set_busy(true);
        const bool running = run(
            key,
            std::move(call),
            [this, done = std::move(done)](const auto& result) mutable {
                m_set_busy(false);
                done(result);
            },
            [this](const QString& refusal) {
                m_set_busy(false);
                m_show_refusal(refusal);
            },
            [this] { m_set_busy(false); });
        if (!running) {
            m_set_busy(false);
        }
        return running;
    }

    /// Starts `call` (run on a pool thread; captures the service by reference, everything else by value); `done`
    /// gets its result, `refused` the text to show; `finished` runs after either. False when not started (the key
    /// runs already, or the dialog is closing); nothing runs then.
    template <typename Call, typename Done>
    bool run(const QString& key,
             Call call,
             Done done,
             std::function<void(const QString&)> refused,
             std::function<void()> finished = {})
    {
        using Result = std::decay_t<std::invoke_result_t<Call&>>;
        struct Outcome
        {
            std::optional<Result> value;
            QString refusal;
        };
        return m_jobs.run(
            key,
            [call = std::move(call)]() mutable {
                Outcome outcome;
                try {
                    outcome.value.emplace(call());
                } catch (...) {
                    outcome.refusal = current_error_text();
                }
                return outcome;
            },
            [done = std::move(done), refused](const Outcome& outcome) mutable {
                if (outcome.value) {
                    done(*outcome.value);
                } else if (refused) {
                    refused(outcome.refusal);
                }
            },
            ServiceJobHandlers{[refused](const application::ErrorInfo& error) {
                                   if (refused) {
                                       refused(failure_message(error));
                                   }
                               },
                               std::move(finished),
                               QStringLiteral("central")});
    }

    bool is_running(const QString& key) const
    {
        return m_jobs.is_running(key);
    }

private:
    std::unique_ptr<ManagedTaskScope> m_scope;
    ServiceJobs m_jobs;
    std::function<void(bool)> m_set_busy;
    std::function<void(const QString&)> m_show_refusal;
};

} // namespace velmora::ui
