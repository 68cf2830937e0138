#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::infrastructure {
class CrossProcessLock;
} // namespace velmora::infrastructure

namespace velmora::support {
class Clock;
} // namespace velmora::support

namespace velmora::central_link {

inline constexpr const char* kIdentityBusyInProcessMessage = "La identidad privada está ocupada en este proceso";
inline constexpr const char* kIdentityBusyElsewhereMessage = "La identidad privada está ocupada por otro proceso";
inline constexpr const char* kIdentityCoordinatorClosedMessage = "El coordinador de identidad ya está cerrado";
inline constexpr const char* kIdentityCloseBusyMessage = "No fue posible cerrar la identidad porque continúa ocupada";

/// How a coordinator reads time and waits between lock attempts. Tests pass a manual clock and a pause that moves
/// it, so a time-out never takes real time.
struct IdentityCoordinatorTiming
{
    /// Monotonic time of the budget; the system clock when null.
    std::shared_ptr<const support::Clock> clock;
    /// Waits between two lock attempts; when empty, a real wait that also wakes as soon as the in-process lock is
    /// given up.
    std::function<void(std::chrono::nanoseconds)> pause;
    /// Builds the lock between processes; the platform's identity lock when empty.
    std::function<std::unique_ptr<infrastructure::CrossProcessLock>()> process_lock;
};

/// Serialises every operation on one identity's key files: across the threads of the process through a re-entrant
/// lock shared by every coordinator of the same identity file, and across processes through the platform's identity
/// lock, both taken (in that order) within one time budget. Operations must not be nested on one coordinator: the
/// lock between processes is not re-entrant.
class InstallationIdentityCoordinator
{
public:
    /// Releases both locks when it ends (count, then the lock between processes, then the in-process lock).
    class Operation
    {
    public:
        Operation(Operation&& other) noexcept;
        Operation& operator=(Operation&&) = delete;
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        ~Operation();

    private:
        friend class InstallationIdentityCoordinator;
        explicit Operation(InstallationIdentityCoordinator* owner)
            : m_owner(owner)
        {}
        InstallationIdentityCoordinator* m_owner;
    };

    static constexpr double kDefaultTimeoutSeconds = 30.0;
    static constexpr double kMinTimeoutSeconds = 0.05;

    /// Touches no file. A budget below 0.05 seconds is raised to it.
    explicit InstallationIdentityCoordinator(const std::filesystem::path& identity_path,
                                             double timeout_seconds = kDefaultTimeoutSeconds,
                                             IdentityCoordinatorTiming timing = {});
    ~InstallationIdentityCoordinator();
    InstallationIdentityCoordinator(const InstallationIdentityCoordinator&) = delete;
    InstallationIdentityCoordinator& operator=(const InstallationIdentityCoordinator&) = delete;

    /// "VantorelAttendance.Identity." and the first 32 hexadecimal digits of SHA-256 of the case-folded absolute path.
    static std::string name_for(const std::filesystem::path& identity_path);

    const std::string& name() const
    {
        return m_name;
    }
    double timeout_seconds() const
    {
        return m_timeout_seconds;
    }

    /// Takes both locks within the budget. Throws domain::TimeoutError (kIdentityBusyInProcessMessage,
    /// kIdentityBusyElsewhereMessage), std::runtime_error (kIdentityCoordinatorClosedMessage) after close, and
    /// domain::OsError when the platform lock fails.
    [[nodiscard]] Operation operation();
    /// Runs `body` inside an operation and returns what it returns.
    template <class Body>
    auto run(Body&& body)
    {
        const Operation scope = operation();
        return body();
    }

    /// Closes for good under both locks, running `cleanup` while they are held; a closed coordinator returns at once
    /// without running it. Throws domain::TimeoutError (kIdentityCloseBusyMessage, kIdentityBusyElsewhereMessage).
    void close(const std::function<void()>& cleanup = {});

    int active_operations() const;
    bool is_closed() const;

private:
    using Deadline = std::chrono::steady_clock::time_point;

    Deadline deadline() const;
    /// False when the deadline passed first.
    bool lock_in_process(Deadline until);
    void lock_between_processes(Deadline until);
    void release_locks() noexcept;

    std::string m_name;
    double m_timeout_seconds;
    IdentityCoordinatorTiming m_timing;
    std::shared_ptr<const support::Clock> m_clock;
    std::shared_ptr<std::recursive_timed_mutex> m_in_process;
    std::unique_ptr<infrastructure::CrossProcessLock> m_process_lock;
    mutable std::mutex m_state_mutex;
    bool m_closed = false;
    int m_active = 0;
};

} // namespace velmora::central_link
