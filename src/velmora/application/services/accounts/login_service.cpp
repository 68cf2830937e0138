/*
 * Signs users in, resumes, validates and revokes their sessions by token, and slows down repeated
 * failures per account name. A sign-in takes the name's turn, passes the lockout check, verifies
 * the password and then the second factor, clears the counted failures, and only then creates a
 * session and an audit entry. Failures are counted in m_attempts under m_lock after the fact, and
 * in the security repository ahead of the check. Without that repository a sign-in still works on
 * the in-memory count, but there are no sessions to validate or resume.
 */
#include "velmora/application/services/accounts/login_service.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "velmora/application/services/accounts/second_factor_service.h"
#include "velmora/application/services/accounts/user_account_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/password_hash.h"
#include "velmora/domain/permission_storage.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::application {
namespace {

using domain::Json;

constexpr const char* kUsersEntity = "users";
constexpr const char* kInvalidCredentials = "Usuario o contraseña inválidos";
constexpr auto kRememberedLifetime = std::chrono::hours(24 * 30);
constexpr auto kPlainLifetime = std::chrono::hours(8);

[[noreturn]] void refuse(const std::string& message)
{
    throw domain::ValueError(message);
}

} // namespace

domain::LoginResult SignedInUser::login_result() const
{
    return {user_id, username, full_name, role, gender};
}

SessionUser SignedInUser::session_user() const
{
    return SessionUser{user_id, username, full_name, role, gender, session_id, session_expires_at, remembered_session};
}

LoginService::LoginService(persistence::UserRepository& users,
                           AuditService& audit,
                           UserAccountService& accounts,
                           SecondFactorService& second_factor,
                           persistence::SecurityRepository* security,
                           std::shared_ptr<const support::Clock> clock)
    : m_users(users)
    , m_audit(audit)
    , m_accounts(accounts)
    , m_second_factor(second_factor)
    , m_security(security)
    , m_clock(clock ? std::move(clock) : support::system_clock())
{}

void LoginService::admit_attempt(const std::string& username)
{
    auto refuse_for = [](std::int64_t remaining) {
        refuse("Demasiados intentos. Intente nuevamente en " + std::to_string(std::max<std::int64_t>(remaining, 1)) +
               " segundos");
    };
    {
        // Held only for the map lookup, not for the repository call below, so one name's database
        // work does not block the others.
        std::lock_guard lock(m_lock);
        const auto found = m_attempts.find(username);
        if (found != m_attempts.end() && found->second.locked_until != 0) {
            const double now = support::monotonic_seconds(m_clock->monotonic_now());
            if (found->second.locked_until > now) {
                // The part-second left is covered too: 29.4 seconds gives 29 + 1 = 30. The throw
                // leaves the scope, which releases m_lock.
                refuse_for(static_cast<std::int64_t>(std::floor(found->second.locked_until - now)) + 1);
            }
            // The lock has run out but failure_count stays, so the next failure goes on up the
            // schedule instead of starting over.
            found->second.locked_until = 0;
        }
    }
    // Counting before the password is checked keeps another process's parallel guesses within the schedule
    // without holding a write transaction across the slow hash, which would stall every writer of the file.
    if (m_security != nullptr) {
        const auto now = support::utc_date_time(m_clock->wall_now());
        const auto admission = m_security->admit_login_attempt(username, now);
        if (!admission.admitted()) {
            refuse_for(domain::seconds_between(now, *admission.locked_until) + 1);
        }
    }
}

void LoginService::count_failure_in_memory(const std::string& username)
{
    std::lock_guard lock(m_lock);
    auto& attempt = m_attempts[username];
    attempt.failure_count += 1;
    if (attempt.failure_count >= 5) {
        // The fifth failure locks for 30 seconds, the sixth for 60, the ninth for 480; from the
        // tenth, 30 * 32 = 960 is cut to 900.
        const int doublings = std::min(attempt.failure_count - 5, 5);
        attempt.locked_until = support::monotonic_seconds(m_clock->monotonic_now()) +
                               std::min(30.0 * static_cast<double>(1 << doublings), 900.0);
    } else {
        attempt.locked_until = 0;
    }
}

void LoginService::clear_failures(const std::string& username)
{
    // Admission already counted this attempt as failed in the repository, so a success has to take
    // that back or good sign-ins would add up to a lockout.
    if (m_security != nullptr) {
        m_security->clear_login_failures(username);
    }
    std::lock_guard lock(m_lock);
    m_attempts.erase(username);
}

SignedInUser LoginService::login(std::string_view username,
                                 std::string_view password,
                                 const std::optional<std::string>& mfa_code,
                                 bool remember_session)
{
    // The normalized name keys the turn, both failure counts and the user lookup, so spellings
    // that normalize alike share one lockout.
    const std::string name = normalize_username(username);
    // One attempt per account at a time: otherwise parallel guesses all pass the lockout check before any of
    // their failures is counted.
    const auto turn = m_login_turns.lock(name);
    admit_attempt(name);

    const auto user = m_users.get_by_username(name);
    // Runs before the tests below, against a dummy hash when the name is unknown, so that a
    // missing user also costs a hash and gets the same message as a wrong password.
    const bool password_ok = domain::verify_password(password, user ? user->password_hash : m_accounts.dummy_hash());
    if (!user || !user->is_active || !password_ok) {
        count_failure_in_memory(name);
        refuse(kInvalidCredentials);
    }
    try {
        m_second_factor.check_second_factor(user->id, mfa_code);
    } catch (...) {
        // A failed code counts like a wrong password; the bare throw keeps the exception's own
        // type, which a LoginRefused needs to carry its reason to the dialog.
        count_failure_in_memory(name);
        throw;
    }
    // Only after both checks: clearing once the password matched would reset the count between
    // guesses at the code.
    clear_failures(name);

    if (!domain::is_current_password_hash(user->password_hash)) {
        // An outdated hash can be replaced only with the plain password at hand, and here it has
        // just been verified.
        persistence::UserUpdate update;
        update.password_hash = m_accounts.hash_password(password);
        m_users.update_user(user->id, update);
    }

    SignedInUser signed_in;
    signed_in.user_id = user->id;
    signed_in.username = user->username;
    signed_in.full_name = user->full_name;
    signed_in.role = user->role;
    signed_in.gender = normalize_gender(user->gender);
    signed_in.remembered_session = remember_session;
    if (m_security != nullptr) {
        const auto lifetime = remember_session
                                  ? std::chrono::duration_cast<std::chrono::microseconds>(kRememberedLifetime)
                                  : std::chrono::duration_cast<std::chrono::microseconds>(kPlainLifetime);
        const auto created =
            m_security->create_session(user->id, support::utc_date_time(m_clock->wall_now()), lifetime);
        signed_in.session_id = created.session.session_id;
        signed_in.session_token = created.token;
        signed_in.session_expires_at = created.session.expires_at;
    }
    m_audit.log(user->id, "USER_LOGIN", kUsersEntity, std::to_string(user->id));
    return signed_in;
}

ValidatedSession LoginService::validate_session(std::string_view session_token) const
{
    if (m_security == nullptr) {
        refuse("El almacenamiento de sesiones no esta configurado");
    }
    const auto session = m_security->validate_session(session_token, support::utc_date_time(m_clock->wall_now()));
    if (!session) {
        refuse("La sesion no es valida o expiro");
    }
    // A valid token is not enough: the account may have been retired since the session was
    // created.
    const auto user = m_users.get_by_id(session->user_id);
    if (!user || !user->is_active) {
        refuse("La sesion no pertenece a un usuario activo");
    }
    // Permissions come from the row just read, so a change to them shows at the next validation.
    return ValidatedSession{
        session->session_id,
        user->id,
        user->username,
        session->expires_at,
        normalize_permissions(domain::parse_stored_permissions(user->permissions_json), user->role)};
}

SignedInUser LoginService::resume_session(std::string_view session_token)
{
    const ValidatedSession session = validate_session(session_token);
    // ValidatedSession carries no full name, role or gender, so the row is read again, and checked
    // again because it may have changed in between.
    const auto user = m_users.get_by_id(session.user_id);
    if (!user || !user->is_active) {
        refuse("La sesión no pertenece a un usuario activo");
    }
    SignedInUser signed_in;
    signed_in.user_id = user->id;
    signed_in.username = user->username;
    signed_in.full_name = user->full_name;
    signed_in.role = user->role;
    signed_in.gender = normalize_gender(user->gender);
    signed_in.session_id = session.session_id;
    signed_in.session_token = std::string(session_token);
    signed_in.session_expires_at = session.expires_at;
    signed_in.remembered_session = true;
    m_audit.log(user->id, "USER_SESSION_RESUMED", kUsersEntity, std::to_string(user->id));
    return signed_in;
}

bool LoginService::revoke_session(std::string_view session_token, std::string_view reason)
{
    if (m_security == nullptr) {
        return false;
    }
    if (!m_security->revoke_session(session_token, support::utc_date_time(m_clock->wall_now()), reason)) {
        return false;
    }
    // Logged without a user, because the token is not resolved to one here.
    m_audit.log(std::nullopt, "SESSION_REVOKED", "sessions", std::nullopt, Json{{"reason", std::string(reason)}});
    return true;
}

} // namespace velmora::application
