#include "gui_thread_guard.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "velmora/diagnostics/stack_trace.h"
#include "velmora/support/blocking_call_probe.h"

namespace velmora::test {

namespace {

std::thread::id g_guarded_thread;
std::atomic<int> g_violations{0};

void observe(support::BlockingCall call) noexcept
{
    if (std::this_thread::get_id() != g_guarded_thread) {
        return;
    }
    g_violations.fetch_add(1);
    try {
        std::string trace;
        // Skip this observer and the probe; a dozen frames reach the UI method that made the call.
        const auto frames = diagnostics::symbolize(diagnostics::capture_current_stack(2));
        for (std::size_t i = 0; i < frames.size() && i < 14; ++i) {
            trace += "\n    " + diagnostics::format_frame(frames[i]);
        }
        ADD_FAILURE() << (call == support::BlockingCall::DATABASE ? "database" : "network")
                      << " reached on the UI thread outside a job:" << trace;
    } catch (...) {
        // The count above still fails the guard's owner.
    }
}

} // namespace

GuiThreadGuard::GuiThreadGuard()
{
    g_guarded_thread = std::this_thread::get_id();
    g_violations.store(0);
    support::set_blocking_call_observer(&observe);
}

GuiThreadGuard::~GuiThreadGuard()
{
    support::set_blocking_call_observer(nullptr);
    g_guarded_thread = std::thread::id();
}

int GuiThreadGuard::violations()
{
    return g_violations.load();
}

} // namespace velmora::test
