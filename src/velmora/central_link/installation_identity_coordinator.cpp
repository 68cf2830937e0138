/*
 * Takes turns over one identity's key files by holding two locks, first the in-process one and
 * then the one between processes. Both `operation` and `close` work out one deadline, wait for the
 * two locks in that order and give back whatever they hold when a later step fails. The
 * `Operation` handed to the caller keeps the locks until its destructor runs. The closed flag and
 * the count of running operations sit behind a separate small mutex, so they can be read without
 * waiting for the identity locks.
 */
#include "velmora/central_link/installation_identity_coordinator.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <thread>
#include <utility>

#include "velmora/diagnostics/logging.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/infrastructure/cross_process_lock.h"
#include "velmora/support/clock.h"

namespace velmora::central_link {
namespace {

constexpr std::chrono::milliseconds kLockPoll{25};

// Every coordinator of one identity file in the process shares one in-process lock, created on first use.
std::shared_ptr<std::recursive_timed_mutex> shared_in_process_lock(const std::string& name)
{
    // `guard` protects only the map and is dropped on return, so waiting for one identity never
    // blocks the lookup of another. Entries stay in the map, so a coordinator built later for the
    // same name gets the same mutex.
    static std::mutex guard;
    static std::map<std::string, std::shared_ptr<std::recursive_timed_mutex>> locks;
    std::lock_guard lock(guard);
    auto& entry = locks[name];
    if (!entry) {
        entry = std::make_shared<std::recursive_timed_mutex>();
    }
    return entry;
}

std::chrono::nanoseconds until(std::chrono::steady_clock::time_point deadline, const support::Clock& clock)
{
    // A deadline already passed gives zero instead of a negative span, which lets the callers test
    // for exactly 0.
    return std::max(std::chrono::nanoseconds::zero(),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock.monotonic_now()));
}

} // namespace

// The source loses its owner, so its destructor does nothing and the locks are released once.
InstallationIdentityCoordinator::Operation::Operation(Operation&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
{}

InstallationIdentityCoordinator::Operation::~Operation()
{
    // The count drops before the locks go, so the next holder never sees this operation still
    // counted. The in-process mutex must be unlocked by the thread that locked it, so an
    // `Operation` has to end on the thread that began it.
    if (m_owner == nullptr) {
        return;
    }
    {
        std::lock_guard state(m_owner->m_state_mutex);
        --m_owner->m_active;
    }
    m_owner->release_locks();
}

// The initialisers lean on each other: `timing` is moved into `m_timing` first, and the clock and
// the process lock are then read from the member.
InstallationIdentityCoordinator::InstallationIdentityCoordinator(const std::filesystem::path& identity_path,
                                                                 double timeout_seconds,
                                                                 IdentityCoordinatorTiming timing)
    : m_name(name_for(identity_path))
    , m_timeout_seconds(std::max(timeout_seconds, kMinTimeoutSeconds))
    , m_timing(std::move(timing))
    , m_clock(m_timing.clock ? m_timing.clock : support::system_clock())
    , m_in_process(shared_in_process_lock(m_name))
    , m_process_lock(m_timing.process_lock ? m_timing.process_lock()
                                           : infrastructure::make_identity_process_lock(identity_path, m_name))
{}

// Defined here because the header only forward-declares `CrossProcessLock`, and the `unique_ptr`
// needs the complete type to delete it.
InstallationIdentityCoordinator::~InstallationIdentityCoordinator() = default;

std::string InstallationIdentityCoordinator::name_for(const std::filesystem::path& identity_path)
{
    // Folding the absolute path gives spellings that differ only in case the same name, and so the
    // same locks. A relative path is resolved against the current directory.
    const std::string folded = domain::to_lower(std::filesystem::absolute(identity_path).string());
    return "VantorelAttendance.Identity." + domain::sha256_hex(folded).substr(0, 32);
}

InstallationIdentityCoordinator::Deadline InstallationIdentityCoordinator::deadline() const
{
    // One point in time covers both waits: with a 30 s budget, 10 s spent on the in-process lock
    // leave 20 s for the lock between processes.
    return m_clock->monotonic_now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(m_timeout_seconds));
}

bool InstallationIdentityCoordinator::lock_in_process(Deadline until_time)
{
    for (;;) {
        // The attempt comes before the time check, so a free lock is taken even when the budget is
        // used up.
        if (m_in_process->try_lock()) {
            return true;
        }
        const auto left = until(until_time, *m_clock);
        if (left.count() == 0) {
            return false;
        }
        // Waiting in slices lets the deadline follow the injected clock. With 60 ms left and a
        // pause that advances the clock by what it is given, the slices are 25, 25 and 10 ms,
        // followed by one last attempt.
        const auto slice = std::min<std::chrono::nanoseconds>(left, kLockPoll);
        if (m_timing.pause) {
            m_timing.pause(slice);
        } else if (m_in_process->try_lock_for(slice)) {
            return true;
        }
    }
}

void InstallationIdentityCoordinator::lock_between_processes(Deadline until_time)
{
    for (;;) {
        if (m_process_lock->try_lock()) {
            return;
        }
        const auto left = until(until_time, *m_clock);
        if (left.count() == 0) {
            throw domain::TimeoutError(kIdentityBusyElsewhereMessage);
        }
        const auto slice = std::min<std::chrono::nanoseconds>(left, kLockPoll);
        if (m_timing.pause) {
            m_timing.pause(slice);
        } else {
            // This lock is polled, so a release by another process is noticed at the next attempt,
            // up to about 25 ms later.
            std::this_thread::sleep_for(slice);
        }
    }
}

void InstallationIdentityCoordinator::release_locks() noexcept
{
    try {
        m_process_lock->unlock();
    } catch (const std::exception& error) {
        // The lock is given up with its descriptor; a failed explicit release is only worth a trace.
        diagnostics::log_warning("velmora.identity", std::string("identity lock release failed: ") + error.what());
    }
    // Comes last, in reverse order of locking, and also runs after a logged failure; otherwise the
    // other threads of this process would stay shut out.
    m_in_process->unlock();
}

InstallationIdentityCoordinator::Operation InstallationIdentityCoordinator::operation()
{
    const Deadline until_time = deadline();
    if (!lock_in_process(until_time)) {
        throw domain::TimeoutError(kIdentityBusyInProcessMessage);
    }
    // Checked before the second lock, so a closed coordinator refuses at once instead of waiting
    // for another process.
    if (is_closed()) {
        m_in_process->unlock();
        throw std::runtime_error(kIdentityCoordinatorClosedMessage);
    }
    try {
        lock_between_processes(until_time);
    } catch (...) {
        m_in_process->unlock();
        throw;
    }
    // The closed flag is tested and the operation counted under one hold of the state mutex, so
    // readers never see a closed coordinator gain an operation.
    std::lock_guard state(m_state_mutex);
    if (m_closed) {
        release_locks();
        throw std::runtime_error(kIdentityCoordinatorClosedMessage);
    }
    ++m_active;
    return Operation(this);
}

void InstallationIdentityCoordinator::close(const std::function<void()>& cleanup)
{
    const Deadline until_time = deadline();
    if (!lock_in_process(until_time)) {
        throw domain::TimeoutError(kIdentityCloseBusyMessage);
    }
    if (is_closed()) {
        m_in_process->unlock();
        return;
    }
    try {
        lock_between_processes(until_time);
    } catch (...) {
        m_in_process->unlock();
        throw;
    }
    // Releases both locks on each way out from here, including a `cleanup` that throws.
    struct Release
    {
        InstallationIdentityCoordinator& owner;
        ~Release()
        {
            owner.release_locks();
        }
    } release{*this};
    {
        std::lock_guard state(m_state_mutex);
        // Set before the cleanup, so the coordinator stays closed even if the cleanup throws. The
        // flag belongs to this coordinator; others that share the in-process lock stay open.
        m_closed = true;
    }
    if (cleanup) {
        cleanup();
    }
}

int InstallationIdentityCoordinator::active_operations() const
{
    std::lock_guard state(m_state_mutex);
    return m_active;
}

bool InstallationIdentityCoordinator::is_closed() const
{
    std::lock_guard state(m_state_mutex);
    return m_closed;
}

} // namespace velmora::central_link
