/*
 * Puts one front on the account, permission and sign-in calls: each forwarding method passes its
 * arguments on unchanged to one part and returns that part's answer. Account and permission calls
 * go to m_accounts, session calls to m_logins. No rule or lock is kept at this level, so a change
 * of behaviour belongs in the part, and a refusal thrown there reaches the caller as it is.
 */
#include "velmora/application/services/accounts/auth_service.h"

namespace velmora::application {
// The clock and the repository pointer are copied, not moved, out of the options because each
// later part needs them again. Parts hold references to m_accounts and m_second_factor, so those
// members must be declared first in the header; destruction then runs in reverse, ending the later
// parts before the ones they were given.
AuthService::AuthService(persistence::UserRepository& users, AuditService& audit, AuthServiceOptions options)
    : m_accounts(users, audit, options.security_repository, options.clock, options.password_hash_parameters)
    , m_second_factor(users, audit, m_accounts, options.security_repository, options.clock, options.mfa_master_key)
    , m_logins(users, audit, m_accounts, m_second_factor, options.security_repository, options.clock)
    , m_password_resets(users, audit, m_accounts, options.security_repository, options.clock)
{}

// ---- accounts and permissions ----

std::vector<PermissionDefinition> AuthService::permission_definitions() const
{
    return m_accounts.permission_definitions();
}

UserAccount AuthService::create_user(std::string_view username,
                                     std::string_view full_name,
                                     std::string_view password,
                                     std::string_view gender,
                                     std::string_view role,
                                     const std::optional<PermissionSet>& permissions,
                                     std::optional<std::int64_t> actor_user_id)
{
    return m_accounts.create_user(username, full_name, password, gender, role, permissions, actor_user_id);
}

bool AuthService::needs_initial_setup() const
{
    return m_accounts.needs_initial_setup();
}

UserAccount
AuthService::create_initial_admin(std::string_view username, std::string_view full_name, std::string_view password)
{
    return m_accounts.create_initial_admin(username, full_name, password);
}

std::vector<UserAccount> AuthService::list_users(bool include_inactive) const
{
    return m_accounts.list_users(include_inactive);
}

UserAccount
AuthService::update_user(std::int64_t user_id, const UserChanges& changes, std::optional<std::int64_t> actor_user_id)
{
    return m_accounts.update_user(user_id, changes, actor_user_id);
}

UserAccount AuthService::set_user_password(std::int64_t user_id,
                                           std::string_view password,
                                           std::optional<std::int64_t> actor_user_id)
{
    return m_accounts.set_user_password(user_id, password, actor_user_id);
}

UserAccount AuthService::delete_user(std::int64_t user_id, std::optional<std::int64_t> actor_user_id)
{
    return m_accounts.delete_user(user_id, actor_user_id);
}

bool AuthService::verify_user_password(std::int64_t user_id, std::string_view password) const
{
    return m_accounts.verify_user_password(user_id, password);
}

PermissionSet AuthService::get_user_permissions(std::int64_t user_id) const
{
    return m_accounts.get_user_permissions(user_id);
}

bool AuthService::user_has_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const
{
    return m_accounts.user_has_permission(user_id, permission_key);
}

void AuthService::require_permission(std::optional<std::int64_t> user_id, std::string_view permission_key) const
{
    m_accounts.require_permission(user_id, permission_key);
}

std::optional<std::string> AuthService::get_user_display_name(std::optional<std::int64_t> user_id) const
{
    return m_accounts.get_user_display_name(user_id);
}

// ---- sign-in ----

SignedInUser AuthService::login(std::string_view username,
                                std::string_view password,
                                const std::optional<std::string>& mfa_code,
                                bool remember_session)
{
    // The whole attempt runs under a per-name lock inside LoginService, so a second sign-in for
    // the same name waits here.
    return m_logins.login(username, password, mfa_code, remember_session);
}

SignedInUser AuthService::resume_session(std::string_view session_token)
{
    // Reads the user row again, so the role and names returned are the current ones rather than
    // those of the first sign-in.
    return m_logins.resume_session(session_token);
}

ValidatedSession AuthService::validate_session(std::string_view session_token) const
{
    // Refuses by throwing, not by an empty result.
    return m_logins.validate_session(session_token);
}

bool AuthService::revoke_session(std::string_view session_token, std::string_view reason)
{
    // False also when no security repository was given; only a revocation that took effect is
    // audited.
    return m_logins.revoke_session(session_token, reason);
}

} // namespace velmora::application
