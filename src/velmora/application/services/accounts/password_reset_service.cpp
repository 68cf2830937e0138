/*
 * Issues password reset tokens and exchanges one for a new password. Issuing checks the actor's
 * permission, the target user and the presence of the security repository, in that order, before a
 * token is created. Redeeming looks the token up, tests the new password, consumes the token and
 * only then stores the new hash; after that the user's sessions are revoked and the change is
 * audited. Permission checks, hashing and session revocation are delegated to UserAccountService.
 */
#include "velmora/application/services/accounts/password_reset_service.h"

#include <algorithm>
#include <chrono>

#include "velmora/application/services/accounts/user_account_mapping.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/password_policy.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::application {
namespace {

constexpr const char* kUsersEntity = "users";
constexpr const char* kUserMissing = "El usuario no existe";
constexpr const char* kRecoveryNotConfigured = "Recuperacion no configurada";

[[noreturn]] void refuse(const std::string& message)
{
    throw domain::ValueError(message);
}

} // namespace

PasswordResetService::PasswordResetService(persistence::UserRepository& users,
                                           AuditService& audit,
                                           UserAccountService& accounts,
                                           persistence::SecurityRepository* security,
                                           std::shared_ptr<const support::Clock> clock)
    : m_users(users)
    , m_audit(audit)
    , m_accounts(accounts)
    , m_security(security)
    , m_clock(clock ? std::move(clock) : support::system_clock())
{}

std::string PasswordResetService::issue_password_reset_token(std::int64_t user_id,
                                                             std::optional<std::int64_t> actor_user_id,
                                                             int lifetime_minutes)
{
    m_accounts.require_permission(actor_user_id, kProfilesPermission);
    if (!m_users.get_by_id(user_id)) {
        refuse(kUserMissing);
    }
    if (m_security == nullptr) {
        refuse(kRecoveryNotConfigured);
    }
    // Out-of-range lifetimes are adjusted, not refused: 0 becomes 5 minutes and 90 becomes 30.
    const int minutes = std::clamp(lifetime_minutes, 5, 30);
    const std::string token = m_security->create_password_reset_token(
        user_id, support::utc_date_time(m_clock->wall_now()), std::chrono::minutes(minutes));
    m_audit.log(actor_user_id, "PASSWORD_RESET_TOKEN_ISSUED", kUsersEntity, std::to_string(user_id));
    return token;
}

UserAccount PasswordResetService::reset_password_with_token(std::string_view token, std::string_view new_password)
{
    if (m_security == nullptr) {
        refuse(kRecoveryNotConfigured);
    }
    // Only a lookup. The token is spent further down, so a password that the policy rejects leaves
    // it usable for another try.
    const auto token_user = m_security->get_password_reset_user(token, support::utc_date_time(m_clock->wall_now()));
    if (!token_user) {
        refuse("El token de recuperacion no es valido o expiro");
    }
    const auto user = m_users.get_by_id(*token_user);
    if (!user) {
        refuse(kUserMissing);
    }
    domain::validate_password(new_password, user->username);
    // Consuming has to come before the write and has to yield the same user as the lookup. Two
    // requests with the same token can both pass the lookup; the one that finds it already spent
    // stops here, with the password untouched.
    if (m_security->consume_password_reset_token(token, support::utc_date_time(m_clock->wall_now())) != token_user) {
        refuse("El token de recuperacion ya fue utilizado");
    }
    persistence::UserUpdate update;
    update.password_hash = m_accounts.hash_password(new_password);
    const auto stored = m_users.update_user(user->id, update);
    if (!stored) {
        refuse(kUserMissing);
    }
    m_accounts.revoke_user_sessions(user->id, "PASSWORD_RECOVERED");
    // The actor is empty because nobody is signed in during recovery; the entity id tells which
    // account changed.
    m_audit.log(std::nullopt, "PASSWORD_RECOVERED", kUsersEntity, std::to_string(user->id));
    return to_account(*stored);
}

} // namespace velmora::application
