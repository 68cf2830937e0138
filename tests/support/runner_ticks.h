#pragma once

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "velmora/ui/foundation/task_runner.h"

// The task runner handles its queue and its deadlines on the ticks of its one timer. A test that must show that
// something did NOT happen (a deadline not yet reached, no second signal) waits for ticks instead of a fixed delay.
namespace velmora::test {

/// Waits for two more ticks: every tick that could react to what the test did before the call has then run.
/// False when the runner's timer is not running or the ticks do not come within the ceiling.
inline bool wait_for_runner_ticks(ui::ManagedTaskRunner& runner, int ceiling_ms = 20000)
{
    auto* timer = runner.findChild<QTimer*>();
    if (timer == nullptr || !timer->isActive()) {
        return false;
    }
    QSignalSpy ticks(timer, &QTimer::timeout);
    return QTest::qWaitFor([&] { return ticks.count() >= 2; }, ceiling_ms);
}

/// A finalised runner has stopped its timer: once the pending events are handled, no tick and so no signal of it can
/// follow.
inline bool runner_ticks_stopped(ui::ManagedTaskRunner& runner)
{
    QCoreApplication::processEvents();
    const auto* timer = runner.findChild<QTimer*>();
    return timer != nullptr && !timer->isActive();
}

} // namespace velmora::test
