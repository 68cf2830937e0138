#include "velmora/support/blocking_call_probe.h"

#include <atomic>

namespace velmora::support {

namespace {

std::atomic<BlockingCallObserver> g_observer{nullptr};

} // namespace

void set_blocking_call_observer(BlockingCallObserver observer) noexcept
{
    g_observer.store(observer, std::memory_order_release);
}

void note_blocking_call(BlockingCall call) noexcept
{
    if (const BlockingCallObserver observer = g_observer.load(std::memory_order_acquire)) {
        observer(call);
    }
}

} // namespace velmora::support
