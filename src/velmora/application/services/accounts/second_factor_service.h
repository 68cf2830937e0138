#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/date_time.h"
#include "velmora/domain/fernet.h"
#include "velmora/support/clock.h"

namespace velmora::persistence {
class SecurityRepository;
class UserRepository;
} // namespace velmora::persistence

namespace velmora::application {

class AuditService;
class UserAccountService;

/// Issuer shown by authenticator apps.
inline constexpr const char* kMfaIssuer = "Horalis";

/// ATTENDANCE_MFA_MASTER_KEY trimmed, or none when unset or blank.
std::optional<std::string> mfa_master_key_from_environment();

struct MfaEnrollment
{
    std::string secret;
    std::string otpauth_uri;
};

/// The second factor: TOTP enrolment sealed with a Fernet key, one-time recovery codes, and the check at sign-in.
/// Without a security repository or a key it is off. Refusals are domain::ValueError with the Spanish message.
/// Thread-safe; no code or secret is ever logged or audited.
class SecondFactorService
{
public:
    /// Throws domain::ValueError "ATTENDANCE_MFA_MASTER_KEY no es una clave Fernet valida" for a malformed key.
    SecondFactorService(persistence::UserRepository& users,
                        AuditService& audit,
                        UserAccountService& accounts,
                        persistence::SecurityRepository* security,
                        std::shared_ptr<const support::Clock> clock,
                        const std::optional<std::string>& mfa_master_key);

    MfaEnrollment begin_mfa_enrollment(std::int64_t user_id);
    /// The 8 recovery codes, shown once.
    std::vector<std::string> confirm_mfa_enrollment(std::int64_t user_id, std::string_view code);
    bool disable_mfa(std::int64_t user_id, std::string_view password);

    /// Passes when the user has no enabled factor, or `code` is an unused TOTP step or recovery code; otherwise
    /// throws the refusal.
    void check_second_factor(std::int64_t user_id, const std::optional<std::string>& code);

private:
    // A new secret waiting for its first code while the user's enabled credential stays in force.
    struct PendingSecret
    {
        std::string encrypted_secret;
        domain::LocalDateTime enrolled_at;
    };

    std::string open_secret(const std::string& encrypted_secret) const;
    /// Accepts a TOTP code once: a step already used by this user, in any process, is refused.
    bool accept_totp(std::int64_t user_id, const std::string& secret, std::string_view code);

    persistence::UserRepository& m_users;
    AuditService& m_audit;
    UserAccountService& m_accounts;
    persistence::SecurityRepository* m_security;
    std::shared_ptr<const support::Clock> m_clock;
    std::optional<domain::Fernet> m_fernet;

    std::mutex m_lock;
    std::map<std::int64_t, PendingSecret> m_pending_secrets;
};

} // namespace velmora::application
