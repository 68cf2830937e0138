#pragma once

namespace velmora::support {

/// Where a thread may block on the database or the network. The connection pool and the HTTP client report each
/// blocking call here, so tests can fail when one happens on a thread that must never wait (the UI thread).
enum class BlockingCall
{
    DATABASE,
    NETWORK,
};

/// Called on the calling thread for every blocking call; must not throw. Null means nobody listens (the program).
using BlockingCallObserver = void (*)(BlockingCall call) noexcept;

/// Installs the process-wide observer (null removes it). Meant for tests; the program never installs one.
void set_blocking_call_observer(BlockingCallObserver observer) noexcept;

/// Reports one blocking call to the observer, if any, unless the calling thread is inside an `IntendedBlocking`.
void note_blocking_call(BlockingCall call) noexcept;

/// While alive, the calling thread blocks on purpose and the observer is not told: a view built without a task runner
/// (tests and screenshots build them so) calls its services on the spot. Nests.
class IntendedBlocking
{
public:
    IntendedBlocking() noexcept;
    ~IntendedBlocking();
    IntendedBlocking(const IntendedBlocking&) = delete;
    IntendedBlocking& operator=(const IntendedBlocking&) = delete;
};

} // namespace velmora::support
