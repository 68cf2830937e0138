/*
 * Checks how a ManagedTaskScope behaves on top of a shared ManagedTaskRunner: jobs start under the
 * scope's owner name, cancelling reaches just that owner's jobs, and callbacks connected through
 * the scope go quiet once it shuts down. Job bodies run off the test thread, so the tests spin the
 * Qt event loop with qWaitFor until the runner reports the end. Effects that have no return value
 * are read from log records, which the fixture captures in memory.
 */
#include "velmora/ui/foundation/task_scope.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "error_text.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// qWaitFor returns as soon as its condition holds, so a passing run does not spend this time.
constexpr int kWaitMs = 10000;

class TaskScopeTest : public testing::Test
{
protected:
    TaskScopeTest()
    {
        diagnostics::set_root_level(diagnostics::LogLevel::DEBUG);
        diagnostics::add_root_handler(m_capture);
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> lines;
        for (const auto& record : m_capture->records()) {
            lines.push_back(record.message);
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the runner goes first, while the capturing
    // handler and the logger guard still exist.
    test::RootLoggerGuard m_logger_guard;
    std::shared_ptr<test::CapturingHandler> m_capture = std::make_shared<test::CapturingHandler>();
    ManagedTaskRunner m_runner{nullptr, nullptr, std::nullopt, std::make_shared<test::ManualClock>()};
};

TEST_F(TaskScopeTest, RequiresAnOwner)
{
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { ManagedTaskScope scope(m_runner, "  "); }),
              "El scope de tareas requiere un propietario");
}

TEST_F(TaskScopeTest, StartsUnderItsOwnerAndCancelsOnlyItsOwnJobs)
{
    ManagedTaskScope results(m_runner, " results ");
    ManagedTaskScope events(m_runner, "events");
    // The job reads this flag by reference from another thread, hence the atomic and the wait at
    // the end of the test: the flag must outlive the job.
    std::atomic<bool> release{false};
    const auto hold = [&release](TaskContext& context) {
        while (!release && !context.cancelled()) {
            std::this_thread::yield();
        }
        return std::any();
    };
    ASSERT_TRUE(results.start("results-load", "query", hold, 30000));
    EXPECT_EQ(m_runner.active_tasks_snapshot().at(0).owner, "results");
    // A key is unique across the runner, not per owner: while results holds it, events is refused,
    // yet still sees it as running. Cancelling is stricter and fails for another owner's job.
    EXPECT_FALSE(events.start("results-load", "query", hold, 30000));
    EXPECT_TRUE(events.is_running("results-load"));
    EXPECT_FALSE(events.cancel("results-load"));
    EXPECT_TRUE(results.cancel("results-load"));
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_runner.is_running("results-load"); }, kWaitMs));
}

TEST_F(TaskScopeTest, ShutdownDisconnectsCallbacksCancelsJobsAndClosesTheScope)
{
    ManagedTaskScope scope(m_runner, "events");
    QObject context;
    std::vector<std::string> seen;
    scope.connect(&ManagedTaskRunner::task_started, &context, [&](const QString& key, const QString&) {
        seen.push_back("started " + key.toStdString());
    });
    scope.connect(&ManagedTaskRunner::task_finished, &context, [&](const QString& key, const QString&) {
        seen.push_back("finished " + key.toStdString());
    });
    // The spy listens to the runner directly, not through the scope, so it still counts the finish
    // after shutdown. That shows the entry missing from seen is due to the disconnect.
    QSignalSpy finished(&m_runner, &ManagedTaskRunner::task_finished);
    std::atomic<bool> running{false};
    std::atomic<bool> stop_seen{false};
    ASSERT_TRUE(scope.start(
        "events-page-load",
        "query",
        [&](TaskContext& context) {
            running = true;
            while (!context.cancelled()) {
                std::this_thread::yield();
            }
            stop_seen = true;
            return std::any();
        },
        30000));
    // No event loop has run since start, so task_started must have been delivered inside that
    // call.
    EXPECT_THAT(seen, ElementsAre("started events-page-load"));
    // Without this wait the cancellation could arrive before the job body is entered, and
    // stop_seen might stay false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.load(); }, kWaitMs));

    scope.shutdown();
    scope.shutdown();
    EXPECT_FALSE(scope.active());
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
    EXPECT_TRUE(stop_seen);
    EXPECT_THAT(seen, ElementsAre("started events-page-load"));
    EXPECT_THAT(messages(), testing::Contains("task.scope_closed owner=events cancellation_requests=1"));

    // Once closed, the scope answers false to start, is_running and cancel, but connect throws.
    EXPECT_FALSE(scope.start(
        "events-page-load", "query", [](TaskContext&) { return std::any(); }, 1000));
    EXPECT_FALSE(scope.is_running("events-page-load"));
    EXPECT_FALSE(scope.cancel("events-page-load"));
    EXPECT_EQ(test::message_of<std::runtime_error>([&] {
                  scope.connect(&ManagedTaskRunner::task_finished, &context, [](const QString&, const QString&) {});
              }),
              "No se pueden conectar callbacks a un scope cerrado");
}

TEST_F(TaskScopeTest, BrokenConnectionIsSkippedAtShutdown)
{
    ManagedTaskScope scope(m_runner, "audit");
    auto context = std::make_unique<QObject>();
    scope.connect(&ManagedTaskRunner::task_started, context.get(), [](const QString&, const QString&) {});
    // Destroying the receiver makes Qt drop the connection by itself, so shutdown finds it broken
    // and logs that instead of failing.
    context.reset();
    scope.shutdown();
    EXPECT_THAT(messages(),
                testing::Contains("task.scope_connection_already_closed owner=audit callback=task_started"));
}

TEST_F(TaskScopeTest, FailingCallbackIsLoggedAndTheRunnerGoesOn)
{
    ManagedTaskScope scope(m_runner, "dashboard");
    QObject context;
    // The exception must be caught before it leaves the slot, since Qt does not support exceptions
    // passing through signal delivery; task_finished still has to follow.
    scope.connect(&ManagedTaskRunner::task_succeeded, &context, [](const QString&, const QString&, const std::any&) {
        throw std::runtime_error("fallo del manejador");
    });
    QSignalSpy finished(&m_runner, &ManagedTaskRunner::task_finished);
    ASSERT_TRUE(scope.start(
        "dashboard.summary", "query", [](TaskContext&) { return std::any(1); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
    EXPECT_FALSE(m_runner.is_running("dashboard.summary"));
    EXPECT_THAT(messages(),
                testing::Contains(HasSubstr("task.scope_callback_failed owner=dashboard callback=task_succeeded")));
}

} // namespace
} // namespace velmora::ui
