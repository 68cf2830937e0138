/*
 * Implements login security on the tables login_attempts, sessions, user_mfa_credentials and
 * password_reset_tokens, and looks names up in users. Helpers in the unnamed namespace do one step
 * on a Session they are given; the repository's methods decide whether it comes from write, for a
 * check and change that belong together, or from open, for a plain lookup. Tokens are hashed first
 * and their rows found by that hash. Login names pass through stored_name, which needs the name
 * key, so name_key is called before a Session exists.
 */
#include "velmora/persistence/repositories/security_repository.h"

#include <algorithm>
#include <string>
#include <utility>

#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/entity_rows.h"

namespace velmora::persistence {
namespace {

constexpr std::size_t kSessionTokenBytes = 48;
constexpr std::size_t kResetTokenBytes = 40;
// Passed to cut_code_points, so the limit counts code points rather than bytes.
constexpr std::size_t kRevokeReasonLength = 200;
constexpr int kFailuresBeforeLock = 5;
constexpr std::int64_t kFirstLockSeconds = 30;
// Bounds the shift in lockout_seconds however high the count climbs. 30 << 5 is already 960, above
// the 900-second limit, so more doublings would change nothing, while a shift by 64 or more would
// be undefined.
constexpr int kMaxLockDoublings = 5;
constexpr std::int64_t kMaxLockSeconds = 900;

constexpr std::size_t kNameKeyBytes = 32;
constexpr std::string_view kUnknownNamePrefix = "hmac-sha256:";

// The column lists of these queries come from shared constants and the rows go to the matching
// read functions, so a list and its reader have to change together.
const std::string kSelectLoginAttempt =
    "SELECT " + std::string(kLoginAttemptColumns) + " FROM login_attempts WHERE username = ?";
const std::string kSelectSessionByHash =
    "SELECT " + std::string(kUserSessionColumns) + " FROM sessions WHERE token_hash = ?";
const std::string kSelectMfa =
    "SELECT " + std::string(kUserMfaCredentialColumns) + " FROM user_mfa_credentials WHERE user_id = ?";
const std::string kSelectResetByHash =
    "SELECT " + std::string(kPasswordResetTokenColumns) + " FROM password_reset_tokens WHERE token_hash = ?";

// Expects the name in its stored form, as stored_name returns it. A typed name that is no account
// would not match here, since its row is kept under the digest.
std::optional<LoginAttempt> find_login_attempt(Session& session, std::string_view username)
{
    auto row = session.query(kSelectLoginAttempt, username);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_login_attempt(row);
}

// Reads the row, raises the count in memory and writes the whole row back. It therefore has to run
// inside a write transaction, as it does in both callers; otherwise two parallel failures could
// read the same count and one of them would be lost.
LoginAttempt count_login_failure(Session& session, std::string_view username, const domain::LocalDateTime& now)
{
    LoginAttempt attempt;
    if (auto existing = find_login_attempt(session, username)) {
        attempt = std::move(*existing);
    } else {
        attempt.username = std::string(username);
    }
    attempt.failure_count += 1;
    // Below the limit locked_until keeps what the row held. From the limit on, each failure sets a
    // new end counted from `now`, not from the former end: a count going from 5 to 6 at 12:00:00
    // locks until 12:01:00.
    if (auto seconds = lockout_seconds(attempt.failure_count)) {
        attempt.locked_until = domain::add_seconds(now, *seconds);
    }
    attempt.updated_at = now;
    // One statement serves the first failure and the later ones: a new name is inserted, a known
    // one has its row overwritten with the values computed above.
    session.execute("INSERT INTO login_attempts (username, failure_count, locked_until, updated_at) "
                    "VALUES (?, ?, ?, ?) ON CONFLICT (username) DO UPDATE SET "
                    "failure_count = excluded.failure_count, locked_until = excluded.locked_until, "
                    "updated_at = excluded.updated_at",
                    attempt.username,
                    attempt.failure_count,
                    attempt.locked_until,
                    attempt.updated_at);
    return attempt;
}

// The name as `login_attempts` keeps it: an account's name as it is (matched as the user repository finds it at the
// sign-in), any other name only as its keyed digest.
std::string stored_name(Session& session, std::string_view username, const domain::Bytes& key)
{
    // The query lowers the stored name but not the argument, so "Admin" passed as typed matches no
    // account and would take the digest branch.
    if (session.query("SELECT 1 FROM users WHERE lower(username) = ? LIMIT 1", username).step()) {
        return std::string(username);
    }
    // The same name under the same key gives the same text, so repeated failures meet in one row.
    // Under a different key the earlier row is not found again.
    return std::string(kUnknownNamePrefix) + domain::to_hex(domain::hmac_sha256(key, username));
}

// Returns the row whatever its state. Revoked and expired sessions come back too, and the callers
// test for what matters to them.
std::optional<UserSession> find_session(Session& session, const std::string& hash)
{
    auto row = session.query(kSelectSessionByHash, hash);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_user_session(row);
}

// A pending credential is returned like an enabled one; consume_recovery_code checks `enabled`
// itself.
std::optional<UserMfaCredential> find_mfa(Session& session, std::int64_t user_id)
{
    auto row = session.query(kSelectMfa, user_id);
    if (!row.step()) {
        return std::nullopt;
    }
    return read_user_mfa_credential(row);
}

// A reset token that can still be used at `now`.
std::optional<PasswordResetToken>
find_usable_reset(Session& session, std::string_view token, const domain::LocalDateTime& now)
{
    auto row = session.query(kSelectResetByHash, token_hash(token));
    if (!row.step()) {
        return std::nullopt;
    }
    PasswordResetToken reset = read_password_reset_token(row);
    // Either condition ends the token: a use recorded by consume_password_reset_token, or the
    // expiry being reached. With expires_at 10:00:00 it still works at 09:59:59 and no longer at
    // 10:00:00.
    if (reset.used_at || reset.expires_at <= now) {
        return std::nullopt;
    }
    return reset;
}

// Taking microseconds lets callers pass coarser durations, which convert without loss: 15 minutes
// reaches add_micros as 900000000.
domain::LocalDateTime plus(const domain::LocalDateTime& now, std::chrono::microseconds lifetime)
{
    return domain::add_micros(now, lifetime.count());
}

// The stored recovery-code list, or none when it is no JSON list of texts.
std::optional<std::vector<std::string>> parse_code_list(const std::string& text)
{
    // Text that does not parse becomes none instead of an exception, so consume_recovery_code can
    // simply refuse the code. The text "[]" is a valid list and gives an empty vector, which is
    // not the same as none.
    domain::Json parsed;
    try {
        parsed = domain::parse_json(text);
    } catch (const domain::ValueError&) {
        return std::nullopt;
    }
    if (!parsed.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> codes;
    for (const auto& entry : parsed) {
        // One entry that is no text rejects the whole list: ["a1", 7] gives none, not a list
        // holding a1. The caller thus does not write back a list from which entries were silently
        // dropped.
        if (!entry.is_string()) {
            return std::nullopt;
        }
        codes.push_back(entry.get<std::string>());
    }
    return codes;
}

std::string code_list_text(const std::vector<std::string>& codes)
{
    // Starts from an explicit array so that an empty vector, as left after the last code is used,
    // is still written as a list that parse_code_list accepts.
    domain::Json list = domain::Json::array();
    for (const auto& code : codes) {
        list.push_back(code);
    }
    return domain::dump_compact_ascii(list);
}

} // namespace

std::optional<std::int64_t> lockout_seconds(int failure_count)
{
    if (failure_count < kFailuresBeforeLock) {
        return std::nullopt;
    }
    // Count 5 gives 0 doublings and 30 s, 6 gives 60 s, 7 gives 120 s, 8 gives 240 s and 9 gives
    // 480 s. Count 10 gives 30 << 5 = 960, cut to 900, and later counts stay there.
    const int doublings = std::min(failure_count - kFailuresBeforeLock, kMaxLockDoublings);
    return std::min(kFirstLockSeconds << doublings, kMaxLockSeconds);
}

// The digest takes no salt, so the same token gives the same text each time and its row can be
// found by a plain equality test on token_hash.
std::string token_hash(std::string_view token)
{
    return domain::sha256_hex(token);
}

// Keeps the key source without calling it; it is asked when name_key first runs.
SecurityRepository::SecurityRepository(SessionFactory session_factory, NameKeySource name_key)
    : m_session_factory(std::move(session_factory))
    , m_name_key_source(std::move(name_key))
{}

// Read before any transaction: the first read may seal a new key, which must not hold other writers up.
const domain::Bytes& SecurityRepository::name_key() const
{
    // Held while the source runs, so parallel first calls wait and then share one key. The
    // reference returned stays valid after the lock is released because the value, once set, is
    // not replaced.
    std::lock_guard lock(m_name_key_lock);
    if (!m_name_key) {
        // If the source throws, m_name_key stays empty and the next call asks again.
        m_name_key = m_name_key_source ? m_name_key_source() : domain::random_bytes(kNameKeyBytes);
    }
    return *m_name_key;
}

std::optional<LoginAttempt> SecurityRepository::get_login_attempt(std::string_view username) const
{
    const domain::Bytes& key = name_key();
    Session session = m_session_factory.open();
    return find_login_attempt(session, stored_name(session, username, key));
}

// Counts without asking whether a lock is in force, unlike admit_login_attempt, so a call during a
// lock raises the count and sets a new end.
LoginAttempt SecurityRepository::record_login_failure(std::string_view username, const domain::LocalDateTime& now) const
{
    const domain::Bytes& key = name_key();
    return m_session_factory.write(
        [&](Session& session) { return count_login_failure(session, stored_name(session, username, key), now); });
}

// Starting without a row, five attempts at 12:00:00 are admitted and the fifth sets the lock to
// 12:00:30. A sixth at 12:00:10 is refused. One at 12:00:30 is admitted, because the end itself is
// outside the lock, and as failure 6 it locks until 12:01:30.
LoginAdmission SecurityRepository::admit_login_attempt(std::string_view username,
                                                       const domain::LocalDateTime& now) const
{
    const domain::Bytes& key = name_key();
    return m_session_factory.write([&](Session& session) {
        const std::string name = stored_name(session, username, key);
        const auto attempt = find_login_attempt(session, name);
        // A refusal returns before anything is counted, so trying during a lock neither raises the
        // count nor lengthens the lock.
        if (attempt && attempt->locked_until && now < *attempt->locked_until) {
            return LoginAdmission{attempt->locked_until};
        }
        // The returned row is not needed: even when this count sets a new lock, the present
        // attempt is admitted and the lock meets the following ones. A lock that has run out does
        // not reset the count; that takes clear_login_failures.
        count_login_failure(session, name, now);
        return LoginAdmission{};
    });
}

// Deletes the row instead of zeroing it, so count and lock go together and the next failure starts
// a new row. Without a row nothing changes.
void SecurityRepository::clear_login_failures(std::string_view username) const
{
    const domain::Bytes& key = name_key();
    m_session_factory.write([&](Session& session) {
        session.execute("DELETE FROM login_attempts WHERE username = ?", stored_name(session, username, key));
    });
}

CreatedSession SecurityRepository::create_session(std::int64_t user_id,
                                                  const domain::LocalDateTime& now,
                                                  std::chrono::microseconds lifetime) const
{
    CreatedSession created;
    // 48 random bytes become 64 base64url characters.
    created.token = domain::base64url_encode(domain::random_bytes(kSessionTokenBytes));
    // A reference into `created`, so the fields set here and the id set inside the transaction are
    // part of the returned value.
    UserSession& row = created.session;
    row.session_id = domain::uuid4();
    row.token_hash = token_hash(created.token);
    row.user_id = user_id;
    row.created_at = now;
    row.expires_at = plus(now, lifetime);
    row.last_seen_at = now;
    m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO sessions (session_id, token_hash, user_id, created_at, expires_at, last_seen_at) "
                        "VALUES (?, ?, ?, ?, ?, ?)",
                        row.session_id,
                        row.token_hash,
                        row.user_id,
                        row.created_at,
                        row.expires_at,
                        row.last_seen_at);
        // Has to be read on the same Session right after the insert, since a further insert would
        // change the answer.
        row.id = session.last_insert_rowid();
    });
    return created;
}

std::optional<UserSession> SecurityRepository::validate_session(std::string_view token,
                                                                const domain::LocalDateTime& now) const
{
    // The return type is spelt out because nullopt and `row` have different types, from which none
    // could be deduced.
    return m_session_factory.write([&](Session& session) -> std::optional<UserSession> {
        auto row = find_session(session, token_hash(token));
        if (!row || row->revoked_at || row->expires_at <= now) {
            return std::nullopt;
        }
        // Changes the returned row along with the table, which spares a second read. expires_at is
        // left alone, so using a session does not prolong it.
        row->last_seen_at = now;
        session.execute("UPDATE sessions SET last_seen_at = ? WHERE id = ?", now, row->id);
        return row;
    });
}

bool SecurityRepository::revoke_session(std::string_view token,
                                        const domain::LocalDateTime& now,
                                        std::string_view reason) const
{
    return m_session_factory.write([&](Session& session) {
        auto row = find_session(session, token_hash(token));
        // Expiry is not tested, so an expired session can still be revoked. One revoked before
        // keeps its first time and reason.
        if (!row || row->revoked_at) {
            return false;
        }
        session.execute("UPDATE sessions SET revoked_at = ?, revoke_reason = ? WHERE id = ?",
                        now,
                        domain::cut_code_points(reason, kRevokeReasonLength),
                        row->id);
        return true;
    });
}

int SecurityRepository::revoke_user_sessions(std::int64_t user_id,
                                             const domain::LocalDateTime& now,
                                             std::string_view reason) const
{
    return m_session_factory.write([&](Session& session) {
        // The IS NULL condition preserves the time and reason of earlier revocations and leaves
        // those rows out of the count: with three sessions, one already revoked, the result is 2.
        return session.execute("UPDATE sessions SET revoked_at = ?, revoke_reason = ? "
                               "WHERE user_id = ? AND revoked_at IS NULL",
                               now,
                               domain::cut_code_points(reason, kRevokeReasonLength),
                               user_id);
    });
}

std::optional<UserMfaCredential> SecurityRepository::get_mfa_credential(std::int64_t user_id) const
{
    Session session = m_session_factory.open();
    return find_mfa(session, user_id);
}

void SecurityRepository::save_pending_mfa(std::int64_t user_id,
                                          std::string_view encrypted_secret,
                                          const domain::LocalDateTime& enrolled_at) const
{
    m_session_factory.write([&](Session& session) {
        // The insert and the update branch give these columns the same values, so an enabled
        // credential is switched off and loses its codes. last_totp_step is not listed, so an
        // existing row keeps it.
        session.execute("INSERT INTO user_mfa_credentials "
                        "(user_id, encrypted_secret, enabled, recovery_codes_json, enrolled_at, confirmed_at) "
                        "VALUES (?, ?, 0, '[]', ?, NULL) ON CONFLICT (user_id) DO UPDATE SET "
                        "encrypted_secret = excluded.encrypted_secret, enabled = 0, recovery_codes_json = '[]', "
                        "enrolled_at = excluded.enrolled_at, confirmed_at = NULL",
                        user_id,
                        encrypted_secret,
                        enrolled_at);
    });
}

void SecurityRepository::confirm_mfa(std::int64_t user_id,
                                     const std::vector<std::string>& recovery_code_hashes,
                                     const domain::LocalDateTime& confirmed_at) const
{
    m_session_factory.write([&](Session& session) {
        const int changed = session.execute("UPDATE user_mfa_credentials "
                                            "SET enabled = 1, recovery_codes_json = ?, confirmed_at = ? "
                                            "WHERE user_id = ?",
                                            code_list_text(recovery_code_hashes),
                                            confirmed_at,
                                            user_id);
        // An UPDATE that matches no row is no database error, so the number of changed rows is
        // what reveals a missing credential. Nothing has been written when this throws.
        if (changed == 0) {
            throw domain::ValueError("No existe un enrolamiento MFA pendiente");
        }
    });
}

void SecurityRepository::enable_mfa(std::int64_t user_id,
                                    std::string_view encrypted_secret,
                                    const std::vector<std::string>& recovery_code_hashes,
                                    const domain::LocalDateTime& enrolled_at,
                                    const domain::LocalDateTime& confirmed_at) const
{
    m_session_factory.write([&](Session& session) {
        // The former recovery codes are replaced in the same statement as the secret, so old codes
        // cannot go with the new secret. As in save_pending_mfa, last_totp_step stays on an
        // existing row.
        session.execute("INSERT INTO user_mfa_credentials "
                        "(user_id, encrypted_secret, enabled, recovery_codes_json, enrolled_at, confirmed_at) "
                        "VALUES (?, ?, 1, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET "
                        "encrypted_secret = excluded.encrypted_secret, enabled = 1, "
                        "recovery_codes_json = excluded.recovery_codes_json, enrolled_at = excluded.enrolled_at, "
                        "confirmed_at = excluded.confirmed_at",
                        user_id,
                        encrypted_secret,
                        code_list_text(recovery_code_hashes),
                        enrolled_at,
                        confirmed_at);
    });
}

bool SecurityRepository::consume_recovery_code(std::int64_t user_id, std::string_view code_hash) const
{
    // Reading the list, removing the code and writing the rest back share one write transaction,
    // so two callers with the same code cannot both take it from the list.
    return m_session_factory.write([&](Session& session) {
        auto credential = find_mfa(session, user_id);
        if (!credential || !credential->enabled) {
            return false;
        }
        auto codes = parse_code_list(credential->recovery_codes_json);
        if (!codes) {
            return false;
        }
        auto found = std::find_if(codes->begin(), codes->end(), [&](const std::string& stored) {
            return domain::constant_time_equal(stored, code_hash);
        });
        if (found == codes->end()) {
            return false;
        }
        // Removes just the entry found: using x from ["x", "y", "x"] leaves ["y", "x"], so a
        // digest stored twice works twice.
        codes->erase(found);
        session.execute("UPDATE user_mfa_credentials SET recovery_codes_json = ? WHERE user_id = ?",
                        code_list_text(*codes),
                        user_id);
        return true;
    });
}

bool SecurityRepository::disable_mfa(std::int64_t user_id) const
{
    // Deleting the row also drops the recovery codes and last_totp_step. A pending credential
    // counts too: true means that a row existed, not that it was enabled.
    return m_session_factory.write([&](Session& session) {
        return session.execute("DELETE FROM user_mfa_credentials WHERE user_id = ?", user_id) > 0;
    });
}

bool SecurityRepository::accept_totp_step(std::int64_t user_id, std::int64_t step) const
{
    return m_session_factory.write([&](Session& session) {
        // The IS NULL test is needed because comparing with NULL is never true in SQL, so without
        // it the first step would be refused. With 100 stored, 101 is accepted, while 100 and 99
        // change no row and give false.
        return session.execute("UPDATE user_mfa_credentials SET last_totp_step = ? "
                               "WHERE user_id = ? AND (last_totp_step IS NULL OR last_totp_step < ?)",
                               step,
                               user_id,
                               step) > 0;
    });
}

std::string SecurityRepository::create_password_reset_token(std::int64_t user_id,
                                                            const domain::LocalDateTime& now,
                                                            std::chrono::microseconds lifetime) const
{
    std::string token = domain::base64url_encode(domain::random_bytes(kResetTokenBytes));
    // The table receives the digest, so the returned text is the caller's one chance to pass the
    // token on. Earlier tokens of the same user are left as they are.
    m_session_factory.write([&](Session& session) {
        session.execute("INSERT INTO password_reset_tokens (token_hash, user_id, created_at, expires_at) "
                        "VALUES (?, ?, ?, ?)",
                        token_hash(token),
                        user_id,
                        now,
                        plus(now, lifetime));
    });
    return token;
}

std::optional<std::int64_t> SecurityRepository::consume_password_reset_token(std::string_view token,
                                                                             const domain::LocalDateTime& now) const
{
    return m_session_factory.write([&](Session& session) -> std::optional<std::int64_t> {
        auto reset = find_usable_reset(session, token, now);
        if (!reset) {
            return std::nullopt;
        }
        // Marked in the same write transaction as the lookup, so a token presented twice yields
        // the user id once: the second call finds used_at set.
        session.execute("UPDATE password_reset_tokens SET used_at = ? WHERE id = ?", now, reset->id);
        return reset->user_id;
    });
}

// A user id returned here reserves nothing. The token can expire or be used up before the real
// change, so consume_password_reset_token has to give the deciding answer.
std::optional<std::int64_t> SecurityRepository::get_password_reset_user(std::string_view token,
                                                                        const domain::LocalDateTime& now) const
{
    Session session = m_session_factory.open();
    auto reset = find_usable_reset(session, token, now);
    if (!reset) {
        return std::nullopt;
    }
    return reset->user_id;
}

} // namespace velmora::persistence
