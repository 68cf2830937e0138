/*
 * Enrols, checks and removes a user's second factor. Enrolment has two steps: beginning it creates
 * a secret and stores it encrypted, and confirming it proves the secret with a first code and
 * hands out recovery codes. A first enrolment waits in the database, while a replacement for an
 * enabled factor waits in m_pending_secrets, guarded by m_lock, so the old factor keeps working
 * meanwhile. Sign-in and confirmation share accept_totp, so a code spent in one is spent for the
 * other.
 */
#include "velmora/application/services/accounts/second_factor_service.h"

#include <cstdlib>

#include "velmora/application/services/accounts/login_refusal.h"
#include "velmora/application/services/accounts/user_account_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/domain/totp.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::application {
namespace {

constexpr const char* kUsersEntity = "users";
constexpr const char* kMfaNeedsKey = "MFA requiere ATTENDANCE_MFA_MASTER_KEY";
constexpr const char* kMfaInvalid = "El codigo MFA no es valido";
constexpr int kRecoveryCodeCount = 8;

std::string recovery_code()
{
    // 5 random bytes are 40 bits, which Base32 writes as exactly 8 characters with no padding, so
    // the two halves of 4 use up the whole text, as in ABCD-EFGH.
    const std::string raw = domain::base32_encode(domain::random_bytes(5));
    return raw.substr(0, 4) + "-" + raw.substr(4, 4);
}

std::string recovery_code_digest(std::string_view code)
{
    // Issuing and checking both go through this function, so they must keep the same
    // normalisation. Surrounding spaces and case do not matter: " abcd-efgh " and "ABCD-EFGH" give
    // one digest. The hyphen is part of the hashed text and has to be typed.
    return domain::sha256_hex(domain::to_upper_ascii(domain::trim(code)));
}

[[noreturn]] void refuse(const std::string& message)
{
    throw domain::ValueError(message);
}

} // namespace

std::optional<std::string> mfa_master_key_from_environment()
{
    const char* value = std::getenv("ATTENDANCE_MFA_MASTER_KEY");
    if (value == nullptr) {
        return std::nullopt;
    }
    std::string key = domain::trim(value);
    if (key.empty()) {
        return std::nullopt;
    }
    return key;
}

SecondFactorService::SecondFactorService(persistence::UserRepository& users,
                                         AuditService& audit,
                                         UserAccountService& accounts,
                                         persistence::SecurityRepository* security,
                                         std::shared_ptr<const support::Clock> clock,
                                         const std::optional<std::string>& mfa_master_key)
    : m_users(users)
    , m_audit(audit)
    , m_accounts(accounts)
    , m_security(security)
    , m_clock(clock ? std::move(clock) : support::system_clock())
{
    // With no key m_fernet stays empty and construction still succeeds; the calls that need to
    // seal or open a secret refuse later. A malformed key fails here, at start-up, with a message
    // that names the variable.
    if (mfa_master_key) {
        try {
            m_fernet.emplace(*mfa_master_key);
        } catch (const domain::ValueError&) {
            throw domain::ValueError("ATTENDANCE_MFA_MASTER_KEY no es una clave Fernet valida");
        }
    }
}

std::string SecondFactorService::open_secret(const std::string& encrypted_secret) const
{
    if (!m_fernet) {
        refuse(kMfaNeedsKey);
    }
    try {
        // Decryption fails when the stored text was sealed with another key or altered. The Fernet
        // exception becomes a ValueError, so callers handle it like the other refusals.
        return domain::to_string(m_fernet->decrypt(encrypted_secret));
    } catch (const domain::FernetInvalidToken&) {
        refuse("No se pudo descifrar la credencial MFA");
    }
}

bool SecondFactorService::accept_totp(std::int64_t user_id, const std::string& secret, std::string_view code)
{
    std::optional<std::int64_t> step;
    try {
        step = domain::matching_totp_step(secret, code, support::unix_seconds(m_clock->wall_now()));
    } catch (const domain::ValueError&) {
        return false; // a stored secret that is not Base32 accepts nothing
    }
    if (!step) {
        return false;
    }
    // A code seen once, or any code of an earlier step, is refused: an observed code cannot be replayed. The
    // step is checked and stored in the database in one statement, so a restarted program or a second process
    // refuses it as well.
    return m_security != nullptr && m_security->accept_totp_step(user_id, *step);
}

void SecondFactorService::check_second_factor(std::int64_t user_id, const std::optional<std::string>& code)
{
    if (m_security == nullptr) {
        return;
    }
    const auto credential = m_security->get_mfa_credential(user_id);
    // A credential that was saved but not yet confirmed does not count, so an abandoned first
    // enrolment cannot lock the user out.
    if (!credential || !credential->enabled) {
        return;
    }
    const std::string typed = code ? domain::trim(*code) : std::string();
    // A missing or blank code gets its own exception type and reason, which lets the caller tell
    // "ask for a code" apart from "the code was wrong".
    if (typed.empty()) {
        throw LoginRefused(LoginRefusalReason::SecondFactorRequired, "Se requiere codigo MFA");
    }
    const std::string secret = open_secret(credential->encrypted_secret);
    // TOTP is tried first, so a recovery code is looked up and spent only when the text is not an
    // acceptable TOTP code.
    if (accept_totp(user_id, secret, typed)) {
        return;
    }
    if (m_security->consume_recovery_code(user_id, recovery_code_digest(typed))) {
        return;
    }
    refuse(kMfaInvalid);
}

MfaEnrollment SecondFactorService::begin_mfa_enrollment(std::int64_t user_id)
{
    if (m_security == nullptr || !m_fernet) {
        refuse(kMfaNeedsKey);
    }
    const auto user = m_users.get_by_id(user_id);
    if (!user || !user->is_active) {
        refuse("El usuario no existe o esta inactivo");
    }
    const std::string secret = domain::generate_totp_secret();
    // Only the sealed form is stored; the plain secret leaves once, in the returned enrolment.
    const std::string sealed = m_fernet->encrypt(domain::to_bytes(secret));
    const auto now = support::utc_date_time(m_clock->wall_now());
    const auto existing = m_security->get_mfa_credential(user_id);
    if (existing && existing->enabled) {
        // The working factor stays until the new secret proves itself; otherwise a restarted enrolment would
        // switch the second factor off for anyone who can reach this call.
        std::lock_guard lock(m_lock);
        m_pending_secrets[user_id] = PendingSecret{sealed, now};
    } else {
        // No enabled factor is at risk here, so the secret goes straight to the database. Any
        // replacement left in memory is dropped, since confirmation prefers the in-memory entry
        // and would test the code against the wrong secret.
        m_security->save_pending_mfa(user_id, sealed, now);
        std::lock_guard lock(m_lock);
        m_pending_secrets.erase(user_id);
    }
    return MfaEnrollment{secret, domain::build_otpauth_uri(secret, user->username, kMfaIssuer)};
}

std::vector<std::string> SecondFactorService::confirm_mfa_enrollment(std::int64_t user_id, std::string_view code)
{
    if (m_security == nullptr) {
        refuse("MFA no esta configurado");
    }
    // Copied out so that the lock is not held during the decryption and database calls below. The
    // copy also ensures that the secret stored at the end is the one the code was checked against.
    std::optional<PendingSecret> pending;
    {
        std::lock_guard lock(m_lock);
        if (const auto found = m_pending_secrets.find(user_id); found != m_pending_secrets.end()) {
            pending = found->second;
        }
    }
    std::string sealed;
    if (pending) {
        sealed = pending->encrypted_secret;
    } else {
        const auto credential = m_security->get_mfa_credential(user_id);
        if (!credential) {
            refuse("No existe un enrolamiento MFA pendiente");
        }
        sealed = credential->encrypted_secret;
    }
    const std::string secret = open_secret(sealed);
    // Nothing is enabled and no recovery codes are made until the code is accepted. Acceptance
    // uses up the TOTP step, so the same code cannot also be used to sign in.
    if (!accept_totp(user_id, secret, code)) {
        refuse(kMfaInvalid);
    }
    std::vector<std::string> codes;
    std::vector<std::string> digests;
    for (int i = 0; i < kRecoveryCodeCount; ++i) {
        codes.push_back(recovery_code());
        // The repository receives digests only, so the plain codes exist solely in the returned
        // list and cannot be shown again.
        digests.push_back(recovery_code_digest(codes.back()));
    }
    const auto now = support::utc_date_time(m_clock->wall_now());
    // A replacement has to write its secret along with the digests, because the database still
    // holds the old one. A first enrolment already has its secret stored and only needs
    // confirming.
    if (pending) {
        m_security->enable_mfa(user_id, sealed, digests, pending->enrolled_at, now);
        std::lock_guard lock(m_lock);
        m_pending_secrets.erase(user_id);
    } else {
        m_security->confirm_mfa(user_id, digests, now);
    }
    m_audit.log(user_id, "MFA_ENABLED", kUsersEntity, std::to_string(user_id));
    return codes;
}

bool SecondFactorService::disable_mfa(std::int64_t user_id, std::string_view password)
{
    // The password is asked for again, so an open session alone is not enough to remove the
    // factor.
    if (!m_accounts.verify_user_password(user_id, password)) {
        refuse("Usuario o contraseña invalidos");
    }
    if (m_security == nullptr) {
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        // An unfinished replacement is dropped as well; otherwise it could still be confirmed
        // later and switch the factor back on.
        m_pending_secrets.erase(user_id);
    }
    // False means that nothing was switched off, so no session is revoked and no audit entry is
    // written.
    if (!m_security->disable_mfa(user_id)) {
        return false;
    }
    m_accounts.revoke_user_sessions(user_id, "MFA_DISABLED");
    m_audit.log(user_id, "MFA_DISABLED", kUsersEntity, std::to_string(user_id));
    return true;
}

} // namespace velmora::application
