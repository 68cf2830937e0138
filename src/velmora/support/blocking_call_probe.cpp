/*
 * Passes reports of blocking calls to one process-wide observer held in an atomic pointer. A
 * per-thread counter silences them: each live IntendedBlocking adds one, so nested scopes stay
 * silent until the outermost ends.
 */
#include "velmora/support/blocking_call_probe.h"

#include <atomic>

namespace velmora::support {

namespace {

std::atomic<BlockingCallObserver> g_observer{nullptr};
thread_local int t_intended = 0;

} // namespace

void set_blocking_call_observer(BlockingCallObserver observer) noexcept
{
    g_observer.store(observer, std::memory_order_release);
}

void note_blocking_call(BlockingCall call) noexcept
{
    if (t_intended > 0) {
        return;
    }
    if (const BlockingCallObserver observer = g_observer.load(std::memory_order_acquire)) {
        observer(call);
    }
}

IntendedBlocking::IntendedBlocking() noexcept
{
    ++t_intended;
}

IntendedBlocking::~IntendedBlocking()
{
    --t_intended;
}

} // namespace velmora::support
