#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/application/services/accounts/keyed_mutex.h"
#include "velmora/application/session_state.h"
#include "velmora/domain/attendance_records.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/permission_catalogue.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class SecurityRepository;
class UserRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;
class SecondFactorService;
class UserAccountService;

/// Who signed in, with the session handed out (no session fields without a security repository).
struct SignedInUser
{
    std::int64_t user_id = 0;
    std::string username;
    std::string full_name;
    std::string role;
    std::string gender;
    std::optional<std::string> session_id;
    std::optional<std::string> session_token;
    std::optional<domain::LocalDateTime> session_expires_at;
    bool remembered_session = false;

    domain::LoginResult login_result() const;
    /// What the session state shows of this sign-in (everything but the token).
    SessionUser session_user() const;
};

struct ValidatedSession
{
    std::string session_id;
    std::int64_t user_id = 0;
    std::string username;
    domain::LocalDateTime expires_at;
    domain::PermissionSet permissions;
};

/// Sign-in with the lockout schedule (in memory, and in the database when a security repository is given) and the
/// sessions handed out. Refusals are domain::ValueError with the Spanish message. Thread-safe: the attempts at one
/// account name are checked one at a time. No password or token is ever logged or audited.
class LoginService
{
public:
    LoginService(persistence::UserRepository& users,
                 AuditService& audit,
                 UserAccountService& accounts,
                 SecondFactorService& second_factor,
                 persistence::SecurityRepository* security,
                 std::shared_ptr<const support::Clock> clock);

    SignedInUser login(std::string_view username,
                       std::string_view password,
                       const std::optional<std::string>& mfa_code = std::nullopt,
                       bool remember_session = false);
    SignedInUser resume_session(std::string_view session_token);
    ValidatedSession validate_session(std::string_view session_token) const;
    /// True when a session was revoked now.
    bool revoke_session(std::string_view session_token, std::string_view reason = "USER_LOGOUT");

private:
    struct MemoryAttempt
    {
        int failure_count = 0;
        double locked_until = 0;
    };

    /// Refuses while the name is locked; otherwise the persistent store counts the attempt as failed in advance.
    void admit_attempt(const std::string& username);
    /// The in-memory count; the persistent one was taken on admission.
    void count_failure_in_memory(const std::string& username);
    void clear_failures(const std::string& username);

    persistence::UserRepository& m_users;
    AuditService& m_audit;
    UserAccountService& m_accounts;
    SecondFactorService& m_second_factor;
    persistence::SecurityRepository* m_security;
    std::shared_ptr<const support::Clock> m_clock;

    std::mutex m_lock;
    std::map<std::string, MemoryAttempt> m_attempts;
    KeyedMutex m_login_turns;
};

} // namespace velmora::application
