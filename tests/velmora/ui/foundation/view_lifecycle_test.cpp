/*
 * Covers two helpers that tie deferred work to the life of a view. ManagedViewLifecycle runs
 * callbacks later from the event loop, with at most one pending per key, and drops them on cancel
 * or shutdown. CompletedDialogRegistry takes over finished dialogs and has them deleted through
 * the event loop, or at the latest during its own shutdown. The tests control when the event loop
 * runs, because the promises lie in what has happened before and after it does.
 */
#include "velmora/ui/foundation/view_lifecycle.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include "error_text.h"
#include "log_capture.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/foundation/completed_dialog_registry.h"

namespace velmora::ui {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class ViewLifecycleTest : public testing::Test
{
protected:
    // Declared before the lifecycle that receives its address, so the view is also destroyed after
    // it.
    QObject m_view;
    ManagedViewLifecycle m_lifecycle{&m_view, "events"};
};

TEST_F(ViewLifecycleTest, OwnersMustNotBeBlank)
{
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { ManagedViewLifecycle lifecycle(&m_view, " "); }),
              "El lifecycle de vista requiere un propietario");
    EXPECT_EQ(test::message_of<domain::ValueError>([&] { CompletedDialogRegistry registry(&m_view, ""); }),
              "El registro de diálogos requiere un propietario");
}

TEST_F(ViewLifecycleTest, SchedulingAgainReplacesThePendingCallback)
{
    std::vector<std::string> calls;
    EXPECT_TRUE(m_lifecycle.schedule("pending-refresh", [&] { calls.push_back("A"); }));
    // Keys are trimmed, so this is the same key as above and B takes the place of A. A key made of
    // blanks alone is refused, as the last check shows.
    EXPECT_TRUE(m_lifecycle.schedule(" pending-refresh ", [&] { calls.push_back("B"); }));
    EXPECT_TRUE(calls.empty()) << "callbacks run from the event loop, never inside schedule";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_lifecycle.is_pending("pending-refresh"); }, 10000));
    EXPECT_THAT(calls, ElementsAre("B"));
    EXPECT_FALSE(m_lifecycle.schedule("  ", [] {}));
}

TEST_F(ViewLifecycleTest, SchedulingAgainRestartsTheDelay)
{
    int calls = 0;
    ASSERT_TRUE(m_lifecycle.schedule(
        "control-sync", [&] { calls = 1; }, 2000));
    // Lets more than 300 of the 2000 ms pass, so that a restarted delay can be told from one that
    // kept running. The fallback of 2000 keeps the wait going if no time is reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_lifecycle.remaining_ms("control-sync").value_or(2000) < 1700; }, 10000));
    ASSERT_TRUE(m_lifecycle.schedule(
        "control-sync", [&] { calls = 2; }, 2000));
    // Without the restart less than 1700 ms would be left; a coarse timer may come up to 5 % early.
    EXPECT_GE(m_lifecycle.remaining_ms("control-sync").value_or(0), 1800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls != 0; }, 10000));
    EXPECT_EQ(calls, 2);
}

TEST_F(ViewLifecycleTest, CancelKnowsKeysThatWereEverScheduled)
{
    int calls = 0;
    ASSERT_TRUE(m_lifecycle.schedule("open-editor", [&] { ++calls; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 10000));
    // True although the callback has already run and nothing is pending: the result says whether
    // the key is known. The next key has not been scheduled yet and gives false.
    EXPECT_TRUE(m_lifecycle.cancel("open-editor"));
    EXPECT_FALSE(m_lifecycle.cancel("attendance-changed"));

    ASSERT_TRUE(m_lifecycle.schedule(
        "attendance-changed", [&] { ++calls; }, 10));
    EXPECT_TRUE(m_lifecycle.cancel("attendance-changed"));
    // Its timer is stopped and its callback gone: nothing is left that could still run it.
    EXPECT_FALSE(m_lifecycle.remaining_ms("attendance-changed"));
    EXPECT_FALSE(m_lifecycle.is_pending("attendance-changed"));
    QCoreApplication::processEvents();
    // The one call is the first key's; the cancelled callback added none.
    EXPECT_EQ(calls, 1);
}

TEST_F(ViewLifecycleTest, FailingCallbackIsLoggedAndOthersStillRun)
{
    test::RootLoggerGuard logger_guard;
    auto capture = std::make_shared<test::CapturingHandler>();
    diagnostics::add_root_handler(capture);
    bool second_ran = false;
    // The failing callback is due first, at 0 ms against 5 ms, so the second one can run only if
    // the exception was contained.
    ASSERT_TRUE(m_lifecycle.schedule("first", [] { throw std::runtime_error("fallo"); }));
    ASSERT_TRUE(m_lifecycle.schedule(
        "second", [&] { second_ran = true; }, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second_ran; }, 10000));
    const auto records = capture->records();
    ASSERT_FALSE(records.empty());
    EXPECT_THAT(records.front().message, HasSubstr("view.deferred_callback_failed owner=events key=first"));
}

TEST_F(ViewLifecycleTest, NothingRunsAfterShutdown)
{
    bool ran = false;
    ASSERT_TRUE(m_lifecycle.schedule("pending-refresh", [&] { ran = true; }));
    // A 0 ms timer has expired at once; its event is not handled yet.
    m_lifecycle.shutdown();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(m_lifecycle.schedule("pending-refresh", [&] { ran = true; }));
    EXPECT_FALSE(m_lifecycle.active());
}

TEST(CompletedDialogRegistryTest, RetiresEachDialogOnceAndDestroysThemAtShutdown)
{
    QObject view;
    CompletedDialogRegistry registry(&view, "events");
    // QPointer becomes null when its object is destroyed, which lets the test observe the deletion
    // without touching a dead dialog.
    QPointer<QDialog> first = new QDialog();
    QPointer<QDialog> second = new QDialog();
    first->setWindowTitle("Registrar marcación");

    registry.retire(first);
    EXPECT_EQ(test::message_of<std::runtime_error>([&] { registry.retire(first); }), "El diálogo Qt ya fue retirado");
    registry.retire(second);
    EXPECT_EQ(registry.pending(), 2u);
    EXPECT_FALSE(first.isNull()) << "deletion goes through the event loop";

    EXPECT_NO_THROW(registry.shutdown());
    // No event loop has run since shutdown was called, so it must have destroyed both dialogs
    // before returning.
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(registry.pending(), 0u);

    QPointer<QDialog> late = new QDialog();
    EXPECT_EQ(test::message_of<std::runtime_error>([&] { registry.retire(late); }),
              "El propietario de dialogos Qt ya esta cerrado");
    // A refused dialog stays with the caller, so the test deletes it itself.
    delete late.data();
}

TEST(CompletedDialogRegistryTest, RefusesADestroyedDialog)
{
    QObject view;
    CompletedDialogRegistry registry(&view, "events");
    QPointer<QDialog> gone = new QDialog();
    // The registry sees a null QPointer here, and refuses it instead of counting a dialog that no
    // longer exists.
    delete gone.data();
    EXPECT_EQ(test::message_of<std::runtime_error>([&] { registry.retire(gone); }),
              "No se puede retirar un diálogo Qt ya destruido");
}

TEST(CompletedDialogRegistryTest, DialogDeletedByTheEventLoopLeavesTheRegistry)
{
    QObject view;
    CompletedDialogRegistry registry(&view, "events");
    QPointer<QDialog> dialog = new QDialog();
    registry.retire(dialog);
    // Running the event loop carries out the deferred deletion; the registry must notice it and
    // drop its entry without a shutdown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 2000));
    EXPECT_EQ(registry.pending(), 0u);
}

} // namespace
} // namespace velmora::ui
