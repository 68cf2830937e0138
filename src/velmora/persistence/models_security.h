#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/date_time.h"

namespace velmora::persistence {

// Login security tables. Every time is naive UTC and written by the caller: none of these columns has a database
// default. Tokens are kept only as lower-case hexadecimal SHA-256 digests.

/// Table `login_attempts`: failed logins of one user name.
struct LoginAttempt
{
    std::string username;
    int failure_count = 0;
    std::optional<domain::LocalDateTime> locked_until;
    domain::LocalDateTime updated_at;
};

/// Table `sessions`: a revocable login session.
struct UserSession
{
    std::int64_t id = 0;
    std::string session_id;
    std::string token_hash;
    std::int64_t user_id = 0;
    domain::LocalDateTime created_at;
    domain::LocalDateTime expires_at;
    domain::LocalDateTime last_seen_at;
    std::optional<domain::LocalDateTime> revoked_at;
    std::optional<std::string> revoke_reason;
};

/// Table `user_mfa_credentials`: a user's second factor, at most one per user.
struct UserMfaCredential
{
    std::int64_t user_id = 0;
    std::string encrypted_secret;
    bool enabled = false;
    std::string recovery_codes_json = "[]";
    domain::LocalDateTime enrolled_at;
    std::optional<domain::LocalDateTime> confirmed_at;
    /// The last TOTP time step accepted for the user; kept across re-enrolments so no observed code works twice.
    std::optional<std::int64_t> last_totp_step;
};

/// Table `password_reset_tokens`: a one-use password reset token.
struct PasswordResetToken
{
    std::int64_t id = 0;
    std::string token_hash;
    std::int64_t user_id = 0;
    domain::LocalDateTime created_at;
    domain::LocalDateTime expires_at;
    std::optional<domain::LocalDateTime> used_at;
};

} // namespace velmora::persistence
