#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/domain/bytes.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/models_security.h"
#include "velmora/persistence/session.h"

namespace velmora::persistence {

/// A new login session: the token, handed out only here, and the stored row (which holds only its digest).
struct CreatedSession
{
    std::string token;
    UserSession session;
};

/// Answer of `SecurityRepository::admit_login_attempt`.
struct LoginAdmission
{
    /// End of the lock in force; none when the attempt was admitted (and counted).
    std::optional<domain::LocalDateTime> locked_until;

    bool admitted() const
    {
        return !locked_until;
    }
};

/// Gives the secret key (32 random bytes) under which `login_attempts` keeps the names that are no account; asked
/// once, at the first use of those rows.
using NameKeySource = std::function<domain::Bytes()>;

/// Login security between runs: failed-login counters and lockout, revocable sessions, second-factor credentials
/// and one-use password reset tokens. Every time is naive UTC chosen by the caller. Tokens are generated here and
/// stored only as their SHA-256 hex digest. A name typed at the sign-in that is no account may be a password typed
/// in the wrong field: its row is kept under "hmac-sha256:" and the hex HMAC-SHA256 of the name under the name
/// key, never the name. Each writing call is one transaction of its own; apart from the name key, read once, the
/// repository keeps no state between calls and may be used from any thread. Database failures reach the caller.
class SecurityRepository
{
public:
    /// Without a key source, a random key that lives as long as this repository.
    explicit SecurityRepository(SessionFactory session_factory, NameKeySource name_key = {});

    /// The row of exactly this user name (the caller normalises names). A name is an account when a user's name
    /// in lower case equals it; the row of another name carries the keyed digest as its name.
    std::optional<LoginAttempt> get_login_attempt(std::string_view username) const;
    /// Counts one failure; from the fifth on, locks for 30 s doubling per failure up to 900 s from `now`.
    LoginAttempt record_login_failure(std::string_view username, const domain::LocalDateTime& now) const;
    /// In one write transaction: refuses while the name is locked at `now`, otherwise counts the attempt as a
    /// failure (as `record_login_failure`) before its password is checked. Parallel attempts, from any process, thus
    /// meet the lock after the allowed number; a successful check clears the count again.
    [[nodiscard]] LoginAdmission admit_login_attempt(std::string_view username, const domain::LocalDateTime& now) const;
    void clear_login_failures(std::string_view username) const;

    CreatedSession
    create_session(std::int64_t user_id, const domain::LocalDateTime& now, std::chrono::microseconds lifetime) const;
    /// The live session of the token with `last_seen_at` moved to `now`; none when unknown, revoked, or expired
    /// (an expiry equal to `now` has expired).
    std::optional<UserSession> validate_session(std::string_view token, const domain::LocalDateTime& now) const;
    /// True when a live (not yet revoked) session was revoked. The reason keeps its first 200 characters.
    bool revoke_session(std::string_view token, const domain::LocalDateTime& now, std::string_view reason) const;
    /// Revokes every session of the user not revoked yet, expired ones included; returns how many.
    int revoke_user_sessions(std::int64_t user_id, const domain::LocalDateTime& now, std::string_view reason) const;

    std::optional<UserMfaCredential> get_mfa_credential(std::int64_t user_id) const;
    /// Creates or overwrites the user's credential as pending: not enabled, no recovery codes, no confirmation.
    void save_pending_mfa(std::int64_t user_id,
                          std::string_view encrypted_secret,
                          const domain::LocalDateTime& enrolled_at) const;
    /// Enables the credential with the given recovery-code digests. Throws domain::ValueError
    /// "No existe un enrolamiento MFA pendiente" when the user has none.
    void confirm_mfa(std::int64_t user_id,
                     const std::vector<std::string>& recovery_code_hashes,
                     const domain::LocalDateTime& confirmed_at) const;
    /// Creates or replaces the user's credential as enabled in one step. Lets a re-enrolment keep the enabled
    /// credential until the new secret is confirmed, then swap it without a moment in which the factor is off.
    void enable_mfa(std::int64_t user_id,
                    std::string_view encrypted_secret,
                    const std::vector<std::string>& recovery_code_hashes,
                    const domain::LocalDateTime& enrolled_at,
                    const domain::LocalDateTime& confirmed_at) const;
    /// Uses up one occurrence of the digest in an enabled credential; false (and no change) otherwise, also when
    /// the stored list is unreadable.
    [[nodiscard]] bool consume_recovery_code(std::int64_t user_id, std::string_view code_hash) const;
    [[nodiscard]] bool disable_mfa(std::int64_t user_id) const;
    /// Stores `step` as the user's last accepted TOTP step when it is later than the stored one; false (and no
    /// change) for a step at or before it, or without a credential. Check and write are one statement, so of
    /// callers presenting the same step, in any process, only one gets true.
    [[nodiscard]] bool accept_totp_step(std::int64_t user_id, std::int64_t step) const;

    std::string create_password_reset_token(std::int64_t user_id,
                                            const domain::LocalDateTime& now,
                                            std::chrono::microseconds lifetime) const;
    /// The user id of an unused, unexpired token, which is used up now; none otherwise.
    std::optional<std::int64_t> consume_password_reset_token(std::string_view token,
                                                             const domain::LocalDateTime& now) const;
    /// Same test without using the token.
    std::optional<std::int64_t> get_password_reset_user(std::string_view token, const domain::LocalDateTime& now) const;

private:
    const domain::Bytes& name_key() const;

    SessionFactory m_session_factory;
    NameKeySource m_name_key_source;
    mutable std::mutex m_name_key_lock;
    mutable std::optional<domain::Bytes> m_name_key;
};

/// Lockout in seconds after the given number of consecutive failures: none below five, then 30 s doubling per
/// failure, at most 900 s.
std::optional<std::int64_t> lockout_seconds(int failure_count);

/// Lower-case hexadecimal SHA-256 of the token's UTF-8 text: the only form in which tokens are stored.
std::string token_hash(std::string_view token);

} // namespace velmora::persistence
