/*
 * Holds the one snapshot of the desktop session and passes every change to it through change().
 * The public setters tidy their input first, then give change() a small function that edits a copy
 * of the snapshot. That copy is stored under the lock and shown to the listeners after the lock is
 * released. Remembered interface values share the mutex but live in their own map and bypass
 * change().
 */
#include "velmora/application/session_state.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "velmora/application/type_name.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

constexpr const char* kLoggerName = "velmora.application.session_state";

// clang-format off
constexpr std::array<std::pair<ConnectivityState, std::string_view>, 4> kConnectivityTexts{{
    {ConnectivityState::UNKNOWN, "UNKNOWN"},
    {ConnectivityState::ONLINE, "ONLINE"},
    {ConnectivityState::OFFLINE, "OFFLINE"},
    {ConnectivityState::DEGRADED, "DEGRADED"},
}};
// clang-format on

void report_listener_failure(const std::string& error)
{
    diagnostics::log_error(kLoggerName, "application_session_state.listener_failed error=" + error);
}

} // namespace

std::string_view to_text(ConnectivityState state)
{
    for (const auto& [member, text] : kConnectivityTexts) {
        if (member == state) {
            return text;
        }
    }
    // Reached only by a value outside the table, such as one cast from an integer.
    return "UNKNOWN";
}

std::string_view to_text(ClosingState state)
{
    switch (state) {
    case ClosingState::CLOSING:
        return "CLOSING";
    case ClosingState::CLOSED:
        return "CLOSED";
    // Leaves the switch for the shared return, which also covers a value that matches no member.
    case ClosingState::RUNNING:
        break;
    }
    return "RUNNING";
}

std::optional<ConnectivityState> connectivity_state_from_text(std::string_view text)
{
    // The match is exact, with no trimming or case folding: "ONLINE" is found, "online" is not.
    for (const auto& [member, name] : kConnectivityTexts) {
        if (name == text) {
            return member;
        }
    }
    return std::nullopt;
}

ApplicationSessionState::ApplicationSessionState() = default;

SessionSnapshot ApplicationSessionState::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_snapshot;
}

ApplicationSessionState::Unsubscribe ApplicationSessionState::subscribe(Listener listener)
{
    std::lock_guard lock(m_mutex);
    // Ids count upwards and are not handed out again, so calling an old unsubscribe function twice
    // cannot remove a later registration.
    const std::uint64_t id = m_next_id++;
    m_listeners.push_back(Registration{id, std::move(listener)});
    // Holds the lifetime token weakly: a strong copy would keep the token alive and the expiry
    // check could never tell that this object is gone.
    return [this, id, lifetime = std::weak_ptr<int>(m_lifetime)] {
        if (!lifetime.expired()) {
            unsubscribe(id);
        }
    };
}

void ApplicationSessionState::unsubscribe(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [id](const Registration& registration) { return registration.id == id; });
}

// The single path for snapshot changes. `update` runs with the lock held, so it should stay short;
// the setters here prepare their values before calling.
SessionSnapshot ApplicationSessionState::change(const std::function<void(SessionSnapshot&)>& update)
{
    SessionSnapshot next;
    std::vector<Registration> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Editing a copy means that an `update` that throws leaves the stored snapshot as it was
        // and no listener is called.
        next = m_snapshot;
        update(next);
        m_snapshot = next;
        // Looping over a copy lets a listener subscribe or unsubscribe during the round. One
        // removed meanwhile may still get this notice; one added meanwhile first hears of the next
        // change.
        listeners = m_listeners;
    }
    // With the lock released, a listener may wait on other threads that use this object. A
    // listener that calls a setter starts a full inner round, which ends before this loop goes on.
    for (const auto& registration : listeners) {
        try {
            registration.listener(next);
        } catch (const std::exception& error) {
            // Through the reference, typeid gives the thrown type, not std::exception, so the log
            // names the real error.
            report_listener_failure(bare_type_name(typeid(error)) + ": " + error.what());
        } catch (...) {
            // Something thrown that is not a std::exception, such as an int, has no message, so
            // only its type is logged.
            report_listener_failure(current_exception_type_name());
        }
    }
    // Returns the result of this change; by now snapshot() may already show a later one.
    return next;
}

SessionSnapshot ApplicationSessionState::authenticate(const SessionUser& user)
{
    return change([&user](SessionSnapshot& next) { next.user = user; });
}

SessionSnapshot ApplicationSessionState::clear_user()
{
    return change([](SessionSnapshot& next) { next.user.reset(); });
}

SessionSnapshot ApplicationSessionState::set_company(std::string_view name, std::optional<std::string_view> code)
{
    std::string company = domain::trim(name);
    if (company.empty()) {
        company = "Empresa";
    }
    std::optional<std::string> company_code;
    // Keeps an absent code apart from a blank one: "  " trims to an empty text that still counts
    // as given.
    if (code) {
        company_code = domain::trim(*code);
    }
    return change([&](SessionSnapshot& next) {
        next.company_name = company;
        if (company_code) {
            next.company_code = *company_code;
        }
    });
}

SessionSnapshot ApplicationSessionState::set_connectivity(ConnectivityState state)
{
    return change([state](SessionSnapshot& next) { next.connectivity = state; });
}

SessionSnapshot ApplicationSessionState::set_connectivity(std::string_view state)
{
    // Checked before change() is reached, so a rejected text causes no notice.
    const auto member = connectivity_state_from_text(state);
    if (!member) {
        throw domain::ValueError("Estado de conectividad no válido: " + std::string(state));
    }
    return set_connectivity(*member);
}

SessionSnapshot ApplicationSessionState::set_synchronization(std::string_view value)
{
    // " retry_pending " becomes "RETRY_PENDING". Unlike connectivity, the word is not checked
    // against a list.
    std::string state = domain::to_upper(domain::trim(value));
    if (state.empty()) {
        state = "IDLE";
    }
    return change([&state](SessionSnapshot& next) { next.synchronization = state; });
}

SessionSnapshot ApplicationSessionState::task_started(std::string_view key)
{
    const std::string job = domain::trim(key);
    return change([&job](SessionSnapshot& next) {
        // A blank key adds no job, yet the listeners are still notified.
        if (job.empty()) {
            return;
        }
        auto& jobs = next.active_jobs;
        // The binary search relies on the ascending order and keeps it: starting "b" with {"a",
        // "c"} gives {"a", "b", "c"}. Starting "b" again adds nothing, so starts are not counted
        // and one finish removes the key.
        const auto position = std::lower_bound(jobs.begin(), jobs.end(), job);
        if (position == jobs.end() || *position != job) {
            jobs.insert(position, job);
        }
    });
}

SessionSnapshot ApplicationSessionState::task_finished(std::string_view key)
{
    const std::string job = domain::trim(key);
    // Trimmed as in task_started so that both find the same key; a key that is not active leaves
    // the list unchanged.
    return change([&job](SessionSnapshot& next) { std::erase(next.active_jobs, job); });
}

SessionSnapshot ApplicationSessionState::begin_closing()
{
    // Only records the state; the active jobs stay listed until they finish or mark_closed() runs.
    return change([](SessionSnapshot& next) { next.closing = ClosingState::CLOSING; });
}

SessionSnapshot ApplicationSessionState::mark_closed()
{
    return change([](SessionSnapshot& next) {
        next.closing = ClosingState::CLOSED;
        // Cleared in the same change, so the notice of CLOSED carries no jobs.
        next.active_jobs.clear();
    });
}

void ApplicationSessionState::remember_ui_value(std::string_view key, UiValue value)
{
    std::string trimmed = domain::trim(key);
    if (trimmed.empty()) {
        throw domain::ValueError("La memoria visual requiere una clave");
    }
    std::lock_guard lock(m_mutex);
    // Replaces an earlier value under the key, even one of the other kind: a moment can take the
    // place of a day.
    m_ui_values[std::move(trimmed)] = std::move(value);
}

std::optional<UiValue> ApplicationSessionState::recall(std::string_view key) const
{
    const std::string trimmed = domain::trim(key);
    std::lock_guard lock(m_mutex);
    const auto found = m_ui_values.find(trimmed);
    // The value is copied out while the lock is held, so callers can inspect it after the lock is
    // gone.
    return found == m_ui_values.end() ? std::nullopt : std::optional<UiValue>(found->second);
}

std::optional<domain::LocalDate> ApplicationSessionState::recall_ui_date(std::string_view key) const
{
    const auto value = recall(key);
    // The kind is tested first because std::get throws when the variant holds the other one.
    if (value && std::holds_alternative<domain::LocalDate>(*value)) {
        return std::get<domain::LocalDate>(*value);
    }
    return std::nullopt;
}

std::optional<domain::LocalDateTime> ApplicationSessionState::recall_ui_moment(std::string_view key) const
{
    const auto value = recall(key);
    if (value && std::holds_alternative<domain::LocalDateTime>(*value)) {
        return std::get<domain::LocalDateTime>(*value);
    }
    return std::nullopt;
}

} // namespace velmora::application
