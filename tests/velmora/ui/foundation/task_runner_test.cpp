/*
 * Drives ManagedTaskRunner through admission, delivery, cancellation, timeout, pool sizing and
 * shutdown. Operations run on pool threads, while their signals reach the UI thread only when its
 * event loop runs, so the tests pump it with qWaitFor. SignalLog turns the signals into ordered
 * lines, Gate parks workers until the test releases them, and the manual clock lets a test trigger
 * a timeout without waiting in real time. A key stays taken from start until its job finishes,
 * even after a timeout has been reported, and several tests rest on that rule.
 */
#include "velmora/ui/foundation/task_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "error_text.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "runner_ticks.h"
#include "task_gate.h"
#include "velmora/application/session_state.h"
#include "velmora/diagnostics/stack_trace.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {
namespace {

using namespace std::chrono_literals;
using test::Gate;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

constexpr int kWaitMs = 10000;

// Every signal of the runner as one line, in the order the UI thread saw them.
class SignalLog
{
public:
    explicit SignalLog(ManagedTaskRunner& runner)
    {
        QObject::connect(&runner, &ManagedTaskRunner::task_started, &m_context, [this](const QString& key, auto&) {
            m_lines.push_back("started " + key.toStdString());
        });
        QObject::connect(&runner,
                         &ManagedTaskRunner::task_progress,
                         &m_context,
                         [this](const QString& key, auto&, int value, const QString& message) {
                             m_lines.push_back("progress " + key.toStdString() + " " + std::to_string(value) + " " +
                                               message.toStdString());
                         });
        QObject::connect(&runner,
                         &ManagedTaskRunner::task_succeeded,
                         &m_context,
                         [this](const QString& key, auto&, const std::any& result) {
                             // Results and errors are stored apart from the lines, so their
                             // indexes count only succeeded or only failed jobs, not all signals.
                             m_lines.push_back("succeeded " + key.toStdString());
                             m_results.push_back(result);
                         });
        QObject::connect(&runner,
                         &ManagedTaskRunner::task_failed,
                         &m_context,
                         [this](const QString& key, auto&, const application::ErrorInfo& error) {
                             m_lines.push_back("failed " + key.toStdString() + " " + error.code);
                             m_errors.push_back(error);
                         });
        QObject::connect(&runner, &ManagedTaskRunner::task_finished, &m_context, [this](const QString& key, auto&) {
            m_lines.push_back("finished " + key.toStdString());
        });
        QObject::connect(
            &runner, &ManagedTaskRunner::shutdown_ready, &m_context, [this] { m_lines.push_back("ready"); });
    }

    const std::vector<std::string>& lines() const
    {
        return m_lines;
    }
    const std::vector<std::any>& results() const
    {
        return m_results;
    }
    const std::vector<application::ErrorInfo>& errors() const
    {
        return m_errors;
    }
    // Compares whole lines, so a failure has to be asked for with its code, as in "failed
    // results-load OPERATION_TIMEOUT".
    int count(const std::string& line) const
    {
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }
    // Counts from the construction of the log, so a line seen earlier satisfies the wait at once.
    // To wait for a second run under the same key, pass times = 2.
    bool wait_for(const std::string& line, int times = 1) const
    {
        return QTest::qWaitFor([&] { return count(line) >= times; }, kWaitMs);
    }

private:
    // Receiver for the connections: they end when this object is destroyed, so a runner that
    // outlives the log cannot call into its vectors.
    QObject m_context;
    std::vector<std::string> m_lines;
    std::vector<std::any> m_results;
    std::vector<application::ErrorInfo> m_errors;
};

// Operation for tests in which only admission or signal order matters, not the result.
std::any nothing(TaskContext&)
{
    return {};
}

class TaskRunnerTest : public testing::Test
{
protected:
    // Shared with the runner, so advancing it in a test moves the time against which the runner
    // measures timeouts.
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
};

TEST_F(TaskRunnerTest, RefusesJobsWithoutOwnerOrCategoryAndBusyOrBlankKeys)
{
    ManagedTaskRunner runner(nullptr, nullptr, std::nullopt, m_clock);
    // Keeps "busy" running through the whole table, so its key is still taken when the last case
    // asks for it.
    Gate gate;
    ASSERT_TRUE(runner.start(
        "busy",
        "results",
        "query",
        [&gate](TaskContext&) {
            gate.wait();
            return std::any();
        },
        30000));

    struct Case
    {
        const char* name;
        QString key;
        QString owner;
        QString category;
        // Expected ValueError text. A blank owner or category is a caller's mistake and throws,
        // whereas a key already in use is an ordinary refusal that returns no id.
        std::string error;
    };
    // The last case shows that keys are trimmed before they are compared and are shared between
    // owners: " busy " from events collides with "busy" held by results.
    const Case cases[] = {
        {"blank owner", "x", "  ", "query", "Todo trabajo requiere un propietario"},
        {"owner checked before category", "x", "", "", "Todo trabajo requiere un propietario"},
        {"blank category", "x", "events", " ", "Todo trabajo requiere una categoría"},
        {"blank key", "  ", "events", "query", ""},
        {"key of another owner's job", " busy ", "events", "query", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QString> id;
        EXPECT_EQ(
            test::message_of<domain::ValueError>([&] { id = runner.start(c.key, c.owner, c.category, nothing, 1000); }),
            c.error);
        EXPECT_FALSE(id);
    }
    // The worker has to be released before shutdown, which would otherwise spend its full wait on
    // a job that cannot end.
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.is_running("busy"); }, kWaitMs));

    ASSERT_TRUE(runner.shutdown(kWaitMs));
    // Arguments are still checked after shutdown: a blank owner throws as before, while a valid
    // request is refused without an exception.
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { (void)runner.start("x", " ", "query", nothing, 1000); }),
              "Todo trabajo requiere un propietario");
    EXPECT_FALSE(runner.start("x", "events", "query", nothing, 1000));
}

TEST_F(TaskRunnerTest, DeliversProgressResultAndFinishOnTheUiThreadInOrder)
{
    test::RootLoggerGuard logger_guard;
    auto capture = std::make_shared<test::CapturingHandler>();
    diagnostics::add_root_handler(capture);
    application::ApplicationSessionState session;
    ManagedTaskRunner runner(nullptr, &session, std::nullopt, m_clock);
    SignalLog log(runner);
    Gate gate;
    std::atomic<bool> worker_on_ui_thread{true};
    // The test body runs on the UI thread, so its id is the reference for the worker's check.
    const auto ui_thread = std::this_thread::get_id();

    const auto id = runner.start(
        " employees-page-load ",
        " employees ",
        " query ",
        [&](TaskContext& context) {
            worker_on_ui_thread = std::this_thread::get_id() == ui_thread;
            // Out-of-range progress is clamped, not rejected: 150 arrives as 100 and -5 as 0, as
            // the expected lines below show.
            context.report_progress(150, "casi");
            context.report_progress(-5);
            gate.wait();
            // Sends the worker's thread name back as the result, so the test can see that the job
            // ran on one of the pool's named threads.
            return std::any(diagnostics::current_thread_name());
        },
        30000);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36);
    // start trims the key but is_running compares it as given, so lookups must use the trimmed
    // form.
    EXPECT_TRUE(runner.is_running("employees-page-load"));
    EXPECT_FALSE(runner.is_running(" employees-page-load "));
    // The session lists the job while it is active; the same list must be empty again after the
    // finished signal.
    EXPECT_THAT(session.snapshot().active_jobs, ElementsAre("employees-page-load"));

    gate.open();
    ASSERT_TRUE(log.wait_for("finished employees-page-load"));
    EXPECT_FALSE(worker_on_ui_thread);
    EXPECT_THAT(log.lines(),
                ElementsAre("started employees-page-load",
                            "progress employees-page-load 100 casi",
                            "progress employees-page-load 0 ",
                            "succeeded employees-page-load",
                            "finished employees-page-load"));
    ASSERT_EQ(log.results().size(), 1u);
    EXPECT_THAT(std::any_cast<std::string>(log.results()[0]), StartsWith("attendance-work-"));
    EXPECT_TRUE(session.snapshot().active_jobs.empty());
    EXPECT_FALSE(runner.is_running("employees-page-load"));

    std::vector<std::string> messages;
    for (const auto& record : capture->records()) {
        messages.push_back(record.message);
    }
    // The id returned by start is the correlation id in the log. The match stops at
    // "live_threads=" because that count depends on what else runs in the process.
    EXPECT_THAT(messages,
                testing::Contains(StartsWith("task.started key=employees-page-load owner=employees category=query "
                                             "correlation_id=" +
                                             id->toStdString() +
                                             " timeout_ms=30000 active_tasks=1 pool_active=1 "
                                             "pool_capacity=4 live_threads=")));
    EXPECT_THAT(messages, testing::Contains(HasSubstr("task.finished key=employees-page-load owner=employees")));
}

TEST_F(TaskRunnerTest, FailuresAndCancellationsBecomeErrorInfo)
{
    ManagedTaskRunner runner(nullptr, nullptr, std::nullopt, m_clock);
    SignalLog log(runner);

    ASSERT_TRUE(runner.start(
        "refused",
        "events",
        "query",
        [](TaskContext&) -> std::any { throw domain::ValueError("El empleado no existe"); },
        30000));
    ASSERT_TRUE(log.wait_for("finished refused"));
    ASSERT_EQ(log.errors().size(), 1u);
    // A domain ValueError keeps its own text as the message and gets a validation code.
    EXPECT_EQ(log.errors()[0].code, "VALIDATION_FAILED");
    EXPECT_EQ(log.errors()[0].message, "El empleado no existe");

    // An operation that ignores the flag and returns normally is still reported as cancelled, and progress after the
    // cancellation raises instead of reporting.
    Gate gate;
    std::atomic<bool> progress_raised{false};
    ASSERT_TRUE(runner.start(
        "stubborn",
        "events",
        "query",
        [&](TaskContext& context) {
            gate.wait();
            try {
                context.report_progress(50);
            } catch (const application::TaskCancelledError&) {
                progress_raised = true;
            }
            return std::any(7);
        },
        30000));
    // Without this wait the cancellation could reach a job that is still queued, whose operation
    // would then never run, and progress_raised would stay false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));
    // When an owner is given, it must match the job's owner after trimming, so "results" is
    // refused and " events " accepted. Without an owner the key alone decides, and cancelling
    // again still returns true while the job is active.
    EXPECT_FALSE(runner.cancel("stubborn", QString("results")));
    EXPECT_TRUE(runner.cancel("stubborn", QString(" events ")));
    EXPECT_TRUE(runner.cancel("stubborn"));
    gate.open();
    ASSERT_TRUE(log.wait_for("finished stubborn"));
    EXPECT_TRUE(progress_raised);
    // The operation swallowed the exception and returned 7, yet that value must not be delivered
    // as a success.
    EXPECT_EQ(log.count("succeeded stubborn"), 0);
    ASSERT_EQ(log.errors().size(), 2u);
    EXPECT_EQ(log.errors()[1],
              (application::ErrorInfo{"OPERATION_CANCELLED",
                                      "La operación fue cancelada.",
                                      application::ErrorSource::CANCELLED,
                                      true,
                                      "La operación fue cancelada"}));
    // The job has finished, so there is nothing left under this key to cancel.
    EXPECT_FALSE(runner.cancel("stubborn"));
}

TEST_F(TaskRunnerTest, TimedOutJobKeepsItsKeyUntilItsWorkerReturns)
{
    ManagedTaskRunner runner(nullptr, nullptr, std::nullopt, m_clock);
    SignalLog log(runner);
    Gate gate;
    ASSERT_TRUE(runner.start(
        "results-load",
        "results",
        "query",
        [&gate](TaskContext&) {
            gate.wait();
            return std::any(1);
        },
        0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));
    // The requested timeout of 0 is raised to 100 ms, which is why the clock moves by 99 ms and
    // then by 1 ms below.
    EXPECT_EQ(runner.active_tasks_snapshot().at(0).timeout_ms, 100);

    m_clock->advance(99ms);
    // Lets the runner look at the advanced clock; without these ticks, a count of zero would only
    // show that it had not checked yet.
    ASSERT_TRUE(test::wait_for_runner_ticks(runner));
    EXPECT_EQ(log.count("failed results-load OPERATION_TIMEOUT"), 0);
    m_clock->advance(1ms);
    ASSERT_TRUE(log.wait_for("failed results-load OPERATION_TIMEOUT"));
    EXPECT_EQ(log.errors().at(0),
              (application::ErrorInfo{"OPERATION_TIMEOUT",
                                      "La operación tardó demasiado y se solicitó su cancelación.",
                                      application::ErrorSource::TIMEOUT,
                                      true,
                                      {}}));
    EXPECT_TRUE(runner.is_running("results-load"));
    // The failure has been reported, but the worker still occupies its thread, so a new job under
    // the same key is refused until it returns.
    EXPECT_FALSE(runner.start("results-load", "results", "query", nothing, 1000));
    EXPECT_EQ(runner.active_tasks_snapshot().at(0).state, "cancel_requested");

    gate.open();
    ASSERT_TRUE(log.wait_for("finished results-load"));
    // The value returned after the timeout is dropped: no succeeded line follows, and the job
    // still gets exactly one finished line.
    EXPECT_THAT(log.lines(),
                ElementsAre("started results-load", "failed results-load OPERATION_TIMEOUT", "finished results-load"));
    EXPECT_TRUE(runner.start("results-load", "results", "query", nothing, 1000));
}

TEST_F(TaskRunnerTest, JobCancelledBeforeGettingAThreadNeverRuns)
{
    ManagedTaskRunner runner(nullptr, nullptr, 1, m_clock);
    // The request for one worker is raised to two, so it takes two held jobs to fill the pool and
    // leave the third waiting.
    ASSERT_EQ(runner.pool_capacity(), 2);
    SignalLog log(runner);
    Gate gate;
    std::atomic<bool> third_ran{false};
    const auto hold = [&gate](TaskContext&) {
        gate.wait();
        return std::any();
    };
    ASSERT_TRUE(runner.start("first", "results", "query", hold, 30000));
    ASSERT_TRUE(runner.start("second", "events", "query", hold, 30000));
    // Both threads must be occupied before the third job starts, or it could run at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 2; }, kWaitMs));
    ASSERT_TRUE(runner.start(
        "third",
        "audit",
        "query",
        [&third_ran](TaskContext&) {
            third_ran = true;
            return std::any();
        },
        30000));
    // The snapshot lists jobs in the order they were started, so index 2 is the third. A queued
    // job has no thread id yet.
    EXPECT_EQ(runner.active_tasks_snapshot().at(2).state, "queued");
    EXPECT_FALSE(runner.active_tasks_snapshot().at(2).thread_id);
    EXPECT_TRUE(runner.cancel("third"));

    // Cancelling a queued job does not remove it at once: it stays in the snapshot as
    // cancel_requested, beside the two running ones.
    std::vector<QString> states;
    for (const auto& task : runner.active_tasks_snapshot()) {
        states.push_back(task.state);
        EXPECT_EQ(task.timeout_ms, 30000);
    }
    EXPECT_THAT(states, ElementsAre("running", "running", "cancel_requested"));
    EXPECT_TRUE(runner.active_tasks_snapshot().at(0).thread_id);

    gate.open();
    ASSERT_TRUE(log.wait_for("finished third"));
    // The operation is skipped, yet the job still ends with a failed and a finished signal like
    // any other cancelled one.
    EXPECT_FALSE(third_ran);
    EXPECT_EQ(log.count("failed third OPERATION_CANCELLED"), 1);
    EXPECT_EQ(log.count("succeeded third"), 0);
}

TEST_F(TaskRunnerTest, PoolCapacityIsClampedIntoTwoToSix)
{
    struct Case
    {
        std::optional<int> max_workers;
        int capacity;
    };
    // No request gives 4 threads; 1 is raised to 2, 10 is lowered to 6, and 2 and 6 pass
    // unchanged.
    const Case cases[] = {{std::nullopt, 4}, {1, 2}, {2, 2}, {6, 6}, {10, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_workers.value_or(-1));
        ManagedTaskRunner runner(nullptr, nullptr, c.max_workers, m_clock);
        EXPECT_EQ(runner.pool_capacity(), c.capacity);
        const auto pool_threads = [] {
            int count = 0;
            for (const auto& thread : diagnostics::live_threads()) {
                count += thread.name.starts_with("attendance-work") ? 1 : 0;
            }
            return count;
        };
        // No job is started, so reaching the capacity shows that the threads are created up front.
        // The count covers the whole process, so threads of the previous iteration's runner must
        // be gone as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pool_threads() == c.capacity; }, kWaitMs)) << pool_threads();
    }
}

TEST_F(TaskRunnerTest, KeyStaysTakenWhileItsOutcomeIsHandled)
{
    ManagedTaskRunner runner(nullptr, nullptr, std::nullopt, m_clock);
    SignalLog log(runner);
    // Starts with a value, so the final check passes only if the succeeded handler ran and its
    // start was refused.
    std::optional<QString> from_succeeded = QString("unset");
    std::optional<QString> from_finished;
    QObject context;
    QObject::connect(&runner, &ManagedTaskRunner::task_succeeded, &context, [&](const QString& key, auto&, auto&) {
        // The from_finished guard limits both handlers to the first run. Without it, the second
        // run would overwrite from_succeeded, and the finished handler would keep starting new
        // jobs under the same key.
        if (key == "dashboard.summary" && !from_finished) {
            from_succeeded = runner.start(key, "kiosk", "query", nothing, 1000);
        }
    });
    QObject::connect(&runner, &ManagedTaskRunner::task_finished, &context, [&](const QString& key, auto&) {
        if (key == "dashboard.summary" && !from_finished) {
            from_finished = runner.start(key, "dashboard", "query", nothing, 1000);
        }
    });
    ASSERT_TRUE(runner.start("dashboard.summary", "dashboard", "query", nothing, 20000));
    // The second finished line belongs to the job started inside the finished handler, which shows
    // that the key is free by the time that signal is emitted.
    ASSERT_TRUE(log.wait_for("finished dashboard.summary", 2));
    EXPECT_FALSE(from_succeeded);
    EXPECT_TRUE(from_finished);
}

TEST_F(TaskRunnerTest, ShutdownThatCannotWaitReportsReadyOnceTheWorkerReturns)
{
    ManagedTaskRunner runner(nullptr, nullptr, std::nullopt, m_clock);
    SignalLog log(runner);
    Gate gate;
    ASSERT_TRUE(runner.start(
        "control-sync",
        "main-window",
        "synchronization",
        [&gate](TaskContext& context) {
            gate.wait();
            // Shutdown has requested cancellation by now, so this report raises and ends the
            // operation.
            context.report_progress(10);
            return std::any();
        },
        25000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));

    // With no time to wait and the worker still at the gate, shutdown returns false; completion is
    // announced later by shutdown_ready.
    EXPECT_FALSE(runner.shutdown(0));
    // New jobs are refused as soon as shutdown begins, even while an old one is still running.
    EXPECT_FALSE(runner.start("other", "main-window", "query", nothing, 1000));
    EXPECT_EQ(runner.active_tasks_snapshot().at(0).state, "cancel_requested");
    gate.open();
    ASSERT_TRUE(log.wait_for("ready"));
    ASSERT_TRUE(test::runner_ticks_stopped(runner));
    // Once shutdown has begun, the job's own failed and finished signals are withheld, and only
    // the ready line follows.
    EXPECT_THAT(log.lines(), ElementsAre("started control-sync", "ready"));
    EXPECT_TRUE(runner.is_finalised());
    // Asking again after completion returns true and must not emit a second ready signal.
    EXPECT_TRUE(runner.shutdown(0));
    EXPECT_EQ(log.count("ready"), 1);
}

TEST_F(TaskRunnerTest, ShutdownWithoutJobsIsReadyAtOnceWithoutSignal)
{
    ManagedTaskRunner runner(nullptr, nullptr, std::nullopt, m_clock);
    QSignalSpy ready(&runner, &ManagedTaskRunner::shutdown_ready);
    // With no jobs, the return value is the only answer. A caller that waits for the signal
    // without checking it would wait forever.
    EXPECT_TRUE(runner.shutdown(0));
    EXPECT_TRUE(runner.is_finalised());
    ASSERT_TRUE(test::runner_ticks_stopped(runner));
    EXPECT_EQ(ready.count(), 0);
}

TEST_F(TaskRunnerTest, BurstOfProgressIsDeliveredWholeAndInOrder)
{
    ManagedTaskRunner runner(nullptr, nullptr, std::nullopt, m_clock);
    std::vector<int> values;
    QObject context;
    QObject::connect(&runner, &ManagedTaskRunner::task_progress, &context, [&](auto&, auto&, int value, auto&) {
        values.push_back(value);
    });
    QSignalSpy finished(&runner, &ManagedTaskRunner::task_finished);
    ASSERT_TRUE(runner.start(
        "results-reprocess",
        "results",
        "processing",
        [](TaskContext& context) {
            for (int i = 0; i < 2000; ++i) {
                // i % 101 runs from 0 to 100 and starts again, so clamping changes nothing and
                // neighbouring values differ. A lost, merged or swapped event therefore shows up;
                // the last value, for i = 1999, is 80.
                context.report_progress(i % 101);
            }
            return std::any();
        },
        1800000));
    // The finished signal comes after all progress of its job, so the vector is complete once it
    // has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
    ASSERT_EQ(values.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(values[static_cast<std::size_t>(i)], i % 101);
    }
}

TEST_F(TaskRunnerTest, ShutdownDrainsEveryQueuedEventBeforeReportingReady)
{
    ManagedTaskRunner runner(nullptr, nullptr, std::nullopt, m_clock);
    QSignalSpy ready(&runner, &ManagedTaskRunner::shutdown_ready);
    QSignalSpy progress(&runner, &ManagedTaskRunner::task_progress);
    std::atomic<bool> burst_posted{false};
    ASSERT_TRUE(runner.start(
        "events-export",
        "events",
        "export",
        [&burst_posted](TaskContext& context) {
            for (int i = 0; i < 2000; ++i) {
                context.report_progress(50);
            }
            // Set before the operation returns, so the worker may still be ending when shutdown
            // starts; shutdown's wait covers that gap.
            burst_posted = true;
            return std::any();
        },
        900000));
    // No event loop runs meanwhile, so the whole burst is still queued when shutdown starts.
    while (!burst_posted) {
        // Spins instead of using qWaitFor, which would run the event loop and deliver the burst
        // too early.
        std::this_thread::yield();
    }

    // Well over one tick's worth of events is queued; all of them, the finished event last, are handled before
    // shutdown answers.
    EXPECT_TRUE(runner.shutdown(kWaitMs));
    // A job was still active when shutdown began, so the signal is emitted even though the call
    // itself also returns true.
    EXPECT_EQ(ready.count(), 1);
    EXPECT_FALSE(runner.is_running("events-export"));
    EXPECT_TRUE(runner.is_finalised());
    // The queued progress is consumed during shutdown without being emitted, so listeners see none
    // of the 2000 reports.
    EXPECT_EQ(progress.count(), 0);
    ASSERT_TRUE(test::runner_ticks_stopped(runner));
    // Checked again once the ticks have stopped, to catch a second ready signal from a late tick.
    EXPECT_EQ(ready.count(), 1);
}

} // namespace
} // namespace velmora::ui
