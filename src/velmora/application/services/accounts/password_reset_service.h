#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/application/services/accounts/user_account_service.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class SecurityRepository;
class UserRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;

/// One-time password reset tokens, issued by a profile administrator and redeemed without signing in. Off without
/// a security repository. Refusals are domain::ValueError with the Spanish message; no token is ever logged.
class PasswordResetService
{
public:
    PasswordResetService(persistence::UserRepository& users,
                         AuditService& audit,
                         UserAccountService& accounts,
                         persistence::SecurityRepository* security,
                         std::shared_ptr<const support::Clock> clock);

    /// Needs the acting user's profiles permission; the lifetime is held between 5 and 30 minutes.
    std::string issue_password_reset_token(std::int64_t user_id,
                                           std::optional<std::int64_t> actor_user_id,
                                           int lifetime_minutes = 15);
    UserAccount reset_password_with_token(std::string_view token, std::string_view new_password);

private:
    persistence::UserRepository& m_users;
    AuditService& m_audit;
    UserAccountService& m_accounts;
    persistence::SecurityRepository* m_security;
    std::shared_ptr<const support::Clock> m_clock;
};

} // namespace velmora::application
