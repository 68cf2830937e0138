#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <QEventLoop>
#include <QObject>
#include <QString>

#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/service_jobs.h"

namespace velmora::ui {

/// Runs `call` (captures by value; run on a pool thread) in a job of `scope` and turns a local event loop until it
/// ends, so the start's dialogs keep being drawn while the UI thread waits on nothing. Before the main window exists
/// the start has no event loop of its own to return to, hence the local one. Returns the call's result and rethrows
/// its own exception on the UI thread (its type intact); a job the runner refuses, times out or cancels throws
/// domain::ValueError with the runner's message.
template <typename Call>
std::decay_t<std::invoke_result_t<Call&>> run_start_job(ManagedTaskScope& scope, const QString& key, Call call)
{
    using Result = std::decay_t<std::invoke_result_t<Call&>>;
    struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    QObject receiver;
    ServiceJobs jobs(&scope, &receiver);
    QEventLoop loop;
    std::shared_ptr<Outcome> outcome;
    std::string failure = "La operación no pudo completarse.";
    bool ended = false;
    const bool started = jobs.run(
        key,
        [call = std::move(call)]() mutable {
            auto result = std::make_shared<Outcome>();
            try {
                result->value.emplace(call());
            } catch (...) {
                result->error = std::current_exception();
            }
            return result;
        },
        [&outcome](const std::shared_ptr<Outcome>& result) { outcome = result; },
        ServiceJobHandlers{[&failure](const application::ErrorInfo& error) {
                               if (!error.message.empty()) {
                                   failure = error.message;
                               }
                           },
                           [&ended, &loop] {
                               ended = true;
                               loop.quit();
                           }});
    if (!started) {
        throw domain::ValueError(failure);
    }
    if (!ended) {
        loop.exec();
    }
    if (!outcome) {
        throw domain::ValueError(failure);
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    return std::move(*outcome->value);
}

/// `run_start_job` for a step the user waits for in a dialog: `set_busy(true)` before the job, `set_busy(false)` once
/// it ended, whatever its outcome, so a refusal is shown on a dialog that is no longer busy.
template <typename Call>
std::decay_t<std::invoke_result_t<Call&>>
run_busy_start_job(ManagedTaskScope& scope, const QString& key, const std::function<void(bool)>& set_busy, Call call)
{
    set_busy(true);
    try {
        auto result = run_start_job(scope, key, std::move(call));
        set_busy(false);
        return result;
    } catch (...) {
        set_busy(false);
        throw;
    }
}

} // namespace velmora::ui
