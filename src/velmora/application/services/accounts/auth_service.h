#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/application/services/accounts/login_service.h"
#include "velmora/application/services/accounts/password_reset_service.h"
#include "velmora/application/services/accounts/second_factor_service.h"
#include "velmora/application/services/accounts/user_account_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/password_hash.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class SecurityRepository;
class UserRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

struct AuthServiceOptions
{
    /// Monotonic time for the in-memory lockout; wall time (as naive UTC) for sessions, persistent lockout,
    /// credentials, reset tokens and TOTP. The system clock when null.
    std::shared_ptr<const support::Clock> clock;
    /// Without it sessions, persistent lockout, the second factor and reset tokens are off.
    persistence::SecurityRepository* security_repository = nullptr;
    /// A Fernet key sealing the TOTP secrets; none turns the second factor off.
    std::optional<std::string> mfa_master_key;
    /// Cost of new password hashes (tests lower it).
    domain::ScryptParameters password_hash_parameters;
};

/// Builds the four account parts over the repositories and clocks given here (each part is handed the ones before it)
/// and keeps in one place the account, permission and sign-in calls that every gated service and the windows make.
/// Hashing, the second factor and password reset are reached through their parts. Every refusal is a domain::ValueError
/// with its Spanish message; a missing permission is a domain::PermissionError. Thread-safe. No password, code, secret
/// or token is ever logged or audited.
class AuthService
{
public:
    /// Throws domain::ValueError "ATTENDANCE_MFA_MASTER_KEY no es una clave Fernet valida" for a malformed key.
    AuthService(persistence::UserRepository& users, AuditService& audit, AuthServiceOptions options = {});

    persistence::UserRepository& user_repository() const
    {
        return m_accounts.user_repository();
    }
    persistence::SecurityRepository* security_repository() const
    {
        return m_accounts.security_repository();
    }

    UserAccountService& accounts()
    {
        return m_accounts;
    }
    LoginService& logins()
    {
        return m_logins;
    }
    SecondFactorService& second_factor()
    {
        return m_second_factor;
    }
    PasswordResetService& password_resets()
    {
        return m_password_resets;
    }

    // Accounts and permissions.
    std::vector<PermissionDefinition> permission_definitions() const;

    /// Needs the acting user's profiles permission.
    UserAccount create_user(std::string_view username,
                            std::string_view full_name,
                            std::string_view password,
                            std::string_view gender = "NO_DEFINIDO",
                            std::string_view role = kRoleSupervisor,
                            const std::optional<PermissionSet>& permissions = std::nullopt,
                            std::optional<std::int64_t> actor_user_id = std::nullopt);
    bool needs_initial_setup() const;
    /// Only while no user exists at all; no actor needed.
    UserAccount create_initial_admin(std::string_view username, std::string_view full_name, std::string_view password);
    std::vector<UserAccount> list_users(bool include_inactive = true) const;
    /// Needs the acting user's profiles permission.
    UserAccount
    update_user(std::int64_t user_id, const UserChanges& changes, std::optional<std::int64_t> actor_user_id);
    /// A user may set their own password; another user's needs the profiles permission.
    UserAccount
    set_user_password(std::int64_t user_id, std::string_view password, std::optional<std::int64_t> actor_user_id);
    /// Retires the access and keeps the row for the audit trail. Needs the profiles permission.
    UserAccount delete_user(std::int64_t user_id, std::optional<std::int64_t> actor_user_id);
    /// False for a missing or inactive user.
    bool verify_user_password(std::int64_t user_id, std::string_view password) const;
    /// All 19 keys; a missing user gets the operator defaults.
    PermissionSet get_user_permissions(std::int64_t user_id) const;
    /// False for an empty or unknown key and for a user who is missing or inactive.
    bool user_has_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const;
    /// Throws domain::PermissionError "El usuario no tiene permiso requerido: <key>".
    void require_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const;
    std::optional<std::string> get_user_display_name(std::optional<std::int64_t> user_id) const;

    // Sign-in.
    SignedInUser login(std::string_view username,
                       std::string_view password,
                       const std::optional<std::string>& mfa_code = std::nullopt,
                       bool remember_session = false);
    SignedInUser resume_session(std::string_view session_token);
    ValidatedSession validate_session(std::string_view session_token) const;
    /// True when a session was revoked now.
    bool revoke_session(std::string_view session_token, std::string_view reason = "USER_LOGOUT");

private:
    // Declared in the order they are built: each part is handed the ones above it.
    UserAccountService m_accounts;
    SecondFactorService m_second_factor;
    LoginService m_logins;
    PasswordResetService m_password_resets;
};

} // namespace velmora::application
