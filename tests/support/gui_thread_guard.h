#pragma once

#include <thread>

#include "velmora/support/blocking_call_probe.h"

namespace velmora::test {

/// While alive, fails the running test whenever the database or the network is reached on the thread that created
/// it (the UI thread of a GUI test): the program must run every such call in a task-runner job. The failure names
/// the call's stack. Test code that seeds or checks stored data on purpose wraps that in `AllowBlockingCalls`.
/// One guard at a time.
class GuiThreadGuard
{
public:
    GuiThreadGuard();
    ~GuiThreadGuard();
    GuiThreadGuard(const GuiThreadGuard&) = delete;
    GuiThreadGuard& operator=(const GuiThreadGuard&) = delete;

    /// Blocking calls seen on the guarded thread so far.
    static int violations();
};

/// Lets the current thread block while alive (the test body's own seeding and checks). Nests.
using AllowBlockingCalls = support::IntendedBlocking;

/// Runs `body` with blocking calls allowed and returns what it returns: the test's own seeding and checks.
template <typename Body>
decltype(auto) blocking(Body&& body)
{
    const AllowBlockingCalls allowed;
    return body();
}

} // namespace velmora::test
