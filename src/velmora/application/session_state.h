#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/domain/date_time.h"

namespace velmora::application {

enum class ConnectivityState
{
    UNKNOWN,
    ONLINE,
    OFFLINE,
    DEGRADED,
};

enum class ClosingState
{
    RUNNING,
    CLOSING,
    CLOSED,
};

/// The member's name.
std::string_view to_text(ConnectivityState state);
std::string_view to_text(ClosingState state);
std::optional<ConnectivityState> connectivity_state_from_text(std::string_view text);

/// Who is signed in, as the session state shows it to every listener: no session token, which stays with the
/// window that signed in.
struct SessionUser
{
    std::int64_t user_id = 0;
    std::string username;
    std::string full_name;
    std::string role;
    std::string gender;
    std::optional<std::string> session_id;
    std::optional<domain::LocalDateTime> session_expires_at;
    bool remembered_session = false;

    bool operator==(const SessionUser&) const = default;
};

/// An interface value remembered for the process's lifetime: the day or the moment a form was last left at.
using UiValue = std::variant<domain::LocalDate, domain::LocalDateTime>;

/// The state of the running desktop session at one moment; replaced as a whole on every change.
struct SessionSnapshot
{
    /// None while nobody is signed in.
    std::optional<SessionUser> user;
    std::string company_name = "Empresa";
    std::string company_code;
    ConnectivityState connectivity = ConnectivityState::UNKNOWN;
    /// Upper case: "IDLE", "SYNCHRONIZED", "RETRY_PENDING", ...
    std::string synchronization = "IDLE";
    /// Keys of the running background jobs, ascending, without duplicates.
    std::vector<std::string> active_jobs;
    ClosingState closing = ClosingState::RUNNING;

    bool operator==(const SessionSnapshot&) const = default;
};

/// The observable session state of the desktop process, plus a few interface values remembered for the process's
/// lifetime. Any thread may read it. Every change returns the new snapshot and notifies the listeners, in
/// subscription order, outside the lock and on the changing thread, even when nothing changed; a failing listener is
/// logged and the others still run.
class ApplicationSessionState
{
public:
    using Listener = std::function<void(const SessionSnapshot&)>;
    using Unsubscribe = std::function<void()>;

    ApplicationSessionState();

    SessionSnapshot snapshot() const;
    /// The returned function removes this registration if still present, else does nothing.
    Unsubscribe subscribe(Listener listener);

    SessionSnapshot authenticate(const SessionUser& user);
    SessionSnapshot clear_user();
    /// A blank name gives "Empresa"; no code keeps the current one, an empty one clears it.
    SessionSnapshot set_company(std::string_view name, std::optional<std::string_view> code = std::nullopt);
    SessionSnapshot set_connectivity(ConnectivityState state);
    /// Throws domain::ValueError for a text that names no state; nothing changes then.
    SessionSnapshot set_connectivity(std::string_view state);
    /// Upper-cased; empty gives "IDLE".
    SessionSnapshot set_synchronization(std::string_view value);
    SessionSnapshot task_started(std::string_view key);
    SessionSnapshot task_finished(std::string_view key);
    SessionSnapshot begin_closing();
    /// Also empties the active jobs.
    SessionSnapshot mark_closed();

    /// Throws domain::ValueError "La memoria visual requiere una clave" for a blank key. Not a change: no notice.
    void remember_ui_value(std::string_view key, UiValue value);
    /// The day under the trimmed key; none when nothing or a moment is kept there.
    std::optional<domain::LocalDate> recall_ui_date(std::string_view key) const;
    /// The moment under the trimmed key; none when nothing or a day is kept there.
    std::optional<domain::LocalDateTime> recall_ui_moment(std::string_view key) const;

private:
    struct Registration
    {
        std::uint64_t id;
        Listener listener;
    };

    SessionSnapshot change(const std::function<void(SessionSnapshot&)>& update);
    void unsubscribe(std::uint64_t id);

    mutable std::recursive_mutex m_mutex;
    SessionSnapshot m_snapshot;
    std::vector<Registration> m_listeners;
    std::uint64_t m_next_id = 1;
    std::optional<UiValue> recall(std::string_view key) const;

    std::map<std::string, UiValue> m_ui_values;
    // Lets an unsubscribe function outlive this object harmlessly.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace velmora::application
