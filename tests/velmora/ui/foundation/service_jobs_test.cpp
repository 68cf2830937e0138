/*
 * Exercises ServiceJobs over a ManagedTaskRunner and with no scope at all. With a runner, the call
 * runs on a pool thread and its outcome returns through the UI thread's event loop, so the tests
 * pump events until a callback has changed a local variable. A Gate holds the worker inside its
 * call while the test acts on it. With a null scope, run performs the call and its callbacks
 * before returning.
 */
#include "velmora/ui/foundation/service_jobs.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include "manual_clock.h"
#include "task_gate.h"
#include "velmora/domain/errors.h"

namespace velmora::ui {
namespace {

// Upper bound in milliseconds; a wait ends as soon as its condition holds, so only a failing test
// takes this long.
constexpr int kWaitMs = 20000;

class ServiceJobsTest : public testing::Test
{
protected:
    bool on_ui_thread() const
    {
        return QThread::currentThread() == QCoreApplication::instance()->thread();
    }

    // Declaration order matters: the scope refers to the runner, and the jobs object receives
    // pointers to the scope and the view. Destruction runs in reverse, so the runner goes last.
    ManagedTaskRunner m_runner{nullptr, nullptr, std::nullopt, std::make_shared<test::ManualClock>()};
    ManagedTaskScope m_scope{m_runner, "page"};
    QObject m_view;
    ServiceJobs m_jobs{&m_scope, &m_view};
};

TEST_F(ServiceJobsTest, TheCallRunsOffTheUiThreadAndItsTypedResultIsAppliedOnIt)
{
    // Starts at the wrong answer, so the check below passes only if the call really ran and stored
    // false.
    std::atomic<bool> call_on_ui{true};
    std::optional<std::string> result;
    bool done_on_ui = false;
    bool finished = false;
    const bool started = m_jobs.run(
        "load",
        [&] {
            call_on_ui = on_ui_thread();
            return std::string("cargado");
        },
        [&](const std::string& value) {
            result = value;
            done_on_ui = on_ui_thread();
        },
        {.finished = [&] {
            finished = true;
        }});
    ASSERT_TRUE(started);
    EXPECT_TRUE(m_jobs.is_running("load"));
    // The finished callback comes last, so once it has run, the result and done_on_ui are already
    // set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kWaitMs));
    EXPECT_FALSE(call_on_ui);
    EXPECT_TRUE(done_on_ui);
    EXPECT_EQ(result, "cargado");
    EXPECT_FALSE(m_jobs.is_running("load"));
}

TEST_F(ServiceJobsTest, AFailingCallReachesOnlyTheFailureAndThenTheEnd)
{
    std::string events;
    ASSERT_TRUE(m_jobs.run(
        "save",
        []() -> int { throw domain::ValueError("No se pudo guardar"); },
        [&](int) { events += "done;"; },
        {.failed = [&](const application::ErrorInfo& error) { events += "failed:" + error.message + ";"; },
         .finished =
             [&] {
                 events += "finished;";
             }}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.find("finished") != std::string::npos; }, kWaitMs));
    EXPECT_EQ(events, "failed:No se pudo guardar;finished;");
}

TEST_F(ServiceJobsTest, ABusyKeyRefusesASecondCallAndAVoidCallStillCompletes)
{
    test::Gate gate;
    int done = 0;
    ASSERT_TRUE(m_jobs.run(
        "write", [&gate] { gate.wait(); }, [&] { ++done; }));
    // Waiting for the worker to enter the gate ensures that "write" is occupied when the second
    // call is made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));
    bool second_ran = false;
    EXPECT_FALSE(m_jobs.run(
        "write", [] {}, [&] { second_ran = true; }));
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, kWaitMs));
    EXPECT_FALSE(second_ran);
}

TEST_F(ServiceJobsTest, ACallTakingTheContextSeesItsCancellationBetweenSteps)
{
    test::Gate gate;
    std::atomic<int> steps{0};
    std::atomic<bool> ended{false};
    bool applied = false;
    ASSERT_TRUE(m_jobs.run(
        "reprocess",
        [&](TaskContext& context) {
            for (int step = 1; step <= 3; ++step) {
                if (step == 2) {
                    gate.wait();
                }
                // Catches only to record that the call ended, then rethrows so the cancellation
                // still reaches the runner.
                try {
                    context.report_progress(step * 100 / 3, "paso");
                } catch (...) {
                    ended = true;
                    throw;
                }
                ++steps;
            }
            ended = true;
            return steps.load();
        },
        [&](int) { applied = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));
    // Cancels while the worker is held in step 2. Step 1 has already reported 33 and been counted;
    // the report in step 2 then throws, so steps stays at 1.
    m_scope.shutdown();
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.load(); }, kWaitMs));
    EXPECT_EQ(steps.load(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

TEST_F(ServiceJobsTest, NothingIsAppliedAfterTheViewsScopeShutsDown)
{
    test::Gate gate;
    bool applied = false;
    bool finished = false;
    ASSERT_TRUE(m_jobs.run(
        "load",
        [&gate] {
            gate.wait();
            return 1;
        },
        [&](int) { applied = true; },
        {.finished = [&] {
            finished = true;
        }}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));
    m_scope.shutdown();
    gate.open();
    // The finished callback must not run here, so the runner's own key shows when the job is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_runner.is_running("load"); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(m_jobs.run(
        "load", [] { return 2; }, [&](int) { applied = true; }));
}

TEST(ServiceJobsWithoutRunnerTest, EverythingRunsOnTheSpotInOrder)
{
    QObject view;
    ServiceJobs jobs(nullptr, &view);
    std::string events;
    EXPECT_TRUE(jobs.run(
        "load",
        [] { return 7; },
        [&](int value) { events += "done:" + std::to_string(value) + ";"; },
        {.finished = [&] {
            events += "finished;";
        }}));
    // Returns true although the call throws: the result says that the job was accepted, not that
    // it succeeded.
    EXPECT_TRUE(jobs.run(
        "save",
        []() -> int { throw domain::ValueError("Dato invalido"); },
        [&](int) { events += "done;"; },
        {.failed = [&](const application::ErrorInfo& error) { events += "failed:" + error.message + ";"; },
         .finished =
             [&] {
                 events += "finished;";
             }}));
    EXPECT_EQ(events, "done:7;finished;failed:Dato invalido;finished;");
    EXPECT_FALSE(jobs.is_running("load"));
}

TEST(ServiceJobsWithoutRunnerTest, ACallReportingProgressOnTheSpotStillCompletes)
{
    QObject view;
    ServiceJobs jobs(nullptr, &view);
    int applied = 0;
    EXPECT_TRUE(jobs.run(
        "load",
        [](TaskContext& context) {
            context.report_progress(10, "Consultando");
            context.report_progress(100, "Listo");
            return 3;
        },
        [&](int value) { applied = value; }));
    // No wait is needed, since the call and its callback have completed by the time run returns.
    EXPECT_EQ(applied, 3);
}

} // namespace
} // namespace velmora::ui
