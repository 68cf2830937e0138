/*
 * Checks the stored state behind logins: failure counters with lockout, sessions, the second
 * factor and password reset tokens. The tests pass the current time into the repository as an
 * argument, so expiry and lock limits are tested to the exact second or microsecond without
 * waiting. Many checks also read the tables directly, to prove what was written and not just what
 * was returned. Where a count or a one-time value must hold under concurrency, several threads
 * make the same call at once and the number of successes is compared.
 */
#include "velmora/persistence/repositories/security_repository.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_database.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/entity_rows.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::minutes;

// Tests derive their times from this fixed instant, 13:00:00, which keeps the expected locks and
// expiries exact.
const domain::LocalDateTime kNow = domain::make_date_time(2024, 3, 4, 13, 0, 0);

class SecurityRepositoryTest : public ::testing::Test
{
protected:
    // Ids 1 and 2 are the users that the session, second factor and reset tests refer to, and
    // their names are the accounts that the login counters know.
    SecurityRepositoryTest()
        : m_repository(m_db.session_factory())
    {
        auto session = m_db.session_factory().open();
        session.execute_script("INSERT INTO users (id, username, full_name, password_hash, role, permissions_json, "
                               "is_active) VALUES (1, 'ana', 'Ana', 'x', 'SUPERVISOR', '{}', 1), "
                               "(2, 'luis', 'Luis', 'x', 'OPERADOR', '{}', 1)");
    }

    // Reads the row by id past the repository, so revoked and expired sessions can be inspected
    // too, which validate_session would refuse.
    UserSession stored_session(std::int64_t id)
    {
        auto session = m_db.session_factory().open();
        auto row = session.query("SELECT " + std::string(kUserSessionColumns) + " FROM sessions WHERE id = ?", id);
        EXPECT_TRUE(row.step());
        return read_user_session(row);
    }

    // Runs `call` on that many threads released together; returns how many answered true.
    static int count_parallel_true(int threads, const std::function<bool()>& call)
    {
        // One char for each thread gives every thread its own memory location. A vector<bool>
        // packs its answers into shared bytes, so parallel writes to it would race.
        std::vector<char> answers(threads, 0);
        std::latch start(threads);
        std::vector<std::thread> running;
        for (int i = 0; i < threads; ++i) {
            // The index is copied because the loop changes it. The rest is captured by reference,
            // which holds because all threads are joined before the function returns.
            running.emplace_back([&, i] {
                // Nobody passes until the last thread has arrived, so the calls overlap as much as
                // possible.
                start.arrive_and_wait();
                answers[i] = call() ? 1 : 0;
            });
        }
        // Joining first makes each thread's answer visible to the count below.
        for (auto& thread : running) {
            thread.join();
        }
        return static_cast<int>(std::count(answers.begin(), answers.end(), 1));
    }

    test::TestDatabase m_db;
    SecurityRepository m_repository;
};

TEST_F(SecurityRepositoryTest, LockoutEscalatesFromTheFifthFailureUpToFifteenMinutes)
{
    struct Case
    {
        int failure;
        std::optional<std::int64_t> lock_seconds;
    };
    // From the fifth failure the lock starts at 30 seconds and doubles: the ninth gives 30 * 16 =
    // 480. The tenth would give 960 but is capped at 900, and later ones stay there.
    const Case cases[] = {
        {1, std::nullopt},
        {2, std::nullopt},
        {3, std::nullopt},
        {4, std::nullopt},
        {5, 30},
        {6, 60},
        {7, 120},
        {8, 240},
        {9, 480},
        {10, 900},
        {11, 900},
        {12, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        // Each failure comes an hour after the last: the counter is never lowered by time.
        const auto now = domain::add_minutes(kNow, 60 * c.failure);
        const LoginAttempt attempt = m_repository.record_login_failure("ana", now);
        EXPECT_EQ(attempt.failure_count, c.failure);
        EXPECT_EQ(attempt.updated_at, now);
        if (c.lock_seconds) {
            EXPECT_EQ(attempt.locked_until, domain::add_seconds(now, *c.lock_seconds));
        } else {
            EXPECT_FALSE(attempt.locked_until.has_value());
        }
        // The record returned by the call and the row read back must agree, and lockout_seconds
        // must give the same table on its own.
        EXPECT_EQ(m_repository.get_login_attempt("ana")->locked_until, attempt.locked_until);
        EXPECT_EQ(lockout_seconds(c.failure), c.lock_seconds);
    }

    // Names are used exactly as given; clearing starts the count again.
    EXPECT_FALSE(m_repository.get_login_attempt("ANA").has_value());
    m_repository.clear_login_failures("ana");
    EXPECT_FALSE(m_repository.get_login_attempt("ana").has_value());
    const LoginAttempt again = m_repository.record_login_failure("ana", kNow);
    EXPECT_EQ(again.failure_count, 1);
    EXPECT_FALSE(again.locked_until.has_value());
}

TEST_F(SecurityRepositoryTest, AdmissionRefusesWhileLockedAndOtherwiseCountsTheAttempt)
{
    struct Case
    {
        const char* name;
        domain::LocalDateTime now;
        bool admitted;
        int count_after;
        std::optional<domain::LocalDateTime> locked_until;
    };
    // The first lock ends at 13:00:30. The fifth attempt sets it yet is itself admitted; at
    // 13:00:29 an attempt is refused and the count stays 5. At 13:00:30 exactly the lock is over,
    // so the sixth is admitted and locks for 60 seconds, until 13:01:30.
    const auto lock_end = domain::add_seconds(kNow, 30);
    const Case cases[] = {
        {"first", kNow, true, 1, std::nullopt},
        {"second", kNow, true, 2, std::nullopt},
        {"third", kNow, true, 3, std::nullopt},
        {"fourth", kNow, true, 4, std::nullopt},
        {"fifth locks", kNow, true, 5, lock_end},
        {"while locked", domain::add_seconds(kNow, 29), false, 5, lock_end},
        {"at the lock's end", lock_end, true, 6, domain::add_seconds(lock_end, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoginAdmission admission = m_repository.admit_login_attempt("ana", c.now);
        EXPECT_EQ(admission.admitted(), c.admitted);
        // An admitted attempt reports no lock even when it has just set one, as the fifth does.
        // The new lock shows in the stored row, checked below.
        EXPECT_EQ(admission.locked_until, c.admitted ? std::nullopt : c.locked_until);
        const auto stored = m_repository.get_login_attempt("ana");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->failure_count, c.count_after);
        EXPECT_EQ(stored->locked_until, c.locked_until);
    }

    // The count is read and written in one transaction: of many parallel attempts only five get through.
    EXPECT_EQ(count_parallel_true(16, [&] { return m_repository.admit_login_attempt("luis", kNow).admitted(); }), 5);
    // The eleven refused attempts added nothing to the count.
    EXPECT_EQ(m_repository.get_login_attempt("luis")->failure_count, 5);
}

// A name that is no account may be a password typed in the wrong field: only its digest under the name key is
// stored, and the same key finds the row again after a restart. Accounts keep their rows by name, and no other
// name reaches them.
TEST_F(SecurityRepositoryTest, NamesThatAreNoAccountAreStoredOnlyAsTheirKeyedDigest)
{
    const domain::Bytes key(32, 0x5a);
    // The lambda refers to the local key, so the key has to outlive the repositories that use this
    // source.
    const NameKeySource key_source = [&key] {
        return key;
    };
    SecurityRepository repository(m_db.session_factory(), key_source);
    // The name is stored with a capital, yet "marta" must still be recognised as this account and
    // keep its plain name. Being inactive does not change that.
    m_db.session_factory().open().execute(
        "INSERT INTO users (id, username, full_name, password_hash, role, permissions_json, is_active) "
        "VALUES (3, 'Marta', 'Marta', 'x', 'OPERADOR', '{}', 0)");
    const std::string secret = "mi-clave-secreta-2026";
    // The expected value is computed here independently: a fixed prefix followed by the hex HMAC
    // of the name under the key.
    const std::string secret_digest = "hmac-sha256:" + domain::to_hex(domain::hmac_sha256(key, secret));
    struct Case
    {
        std::string name;
        std::string stored;
    };
    const Case cases[] = {
        {"ana", "ana"},
        {"marta", "marta"}, // an inactive account, stored in capitals by an older version
        {secret, secret_digest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(repository.record_login_failure(c.name, kNow).username, c.stored);
        EXPECT_TRUE(repository.admit_login_attempt(c.name, kNow).admitted());
        // One recorded failure and one admission make two, which shows that both calls count on
        // the same row.
        EXPECT_EQ(repository.get_login_attempt(c.name)->failure_count, 2);
        // The query uses the stored form directly. Going through the repository would translate
        // the name first and could not show what is really in the column.
        auto row = m_db.session_factory().open().query("SELECT failure_count FROM login_attempts WHERE username = ?",
                                                       c.stored);
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.column_int(0), 2);
    }

    // Other names that are no account, however many, count apart from the accounts.
    for (const char* other : {"ANA", "ana.perez", "luis2", "mi-clave-secreta-2025"}) {
        // Six failures would push an account past the lock threshold of five. Had "ANA" or
        // "ana.perez" reached the row of "ana", its count would no longer be 2.
        for (int i = 0; i < 6; ++i) {
            (void)repository.record_login_failure(other, kNow);
        }
    }
    EXPECT_EQ(repository.get_login_attempt("ana")->failure_count, 2);
    EXPECT_EQ(repository.get_login_attempt(secret)->failure_count, 2);

    // A second repository with the same key stands for a restarted program: the digest depends on
    // nothing but key and name, so the row is found again.
    SecurityRepository restarted(m_db.session_factory(), key_source);
    EXPECT_EQ(restarted.get_login_attempt(secret)->failure_count, 2);
    EXPECT_FALSE(SecurityRepository(m_db.session_factory()).get_login_attempt(secret).has_value())
        << "another key finds nothing";
    // Clearing through one repository is seen by the other, because the counters live in the
    // database and not in the object. The account's row is untouched.
    restarted.clear_login_failures(secret);
    EXPECT_FALSE(repository.get_login_attempt(secret).has_value());
    EXPECT_EQ(repository.get_login_attempt("ana")->failure_count, 2);
}

TEST_F(SecurityRepositoryTest, TotpStepIsAcceptedOncePerUserAcrossReEnrolment)
{
    EXPECT_FALSE(m_repository.accept_totp_step(1, 100)) << "no credential";
    m_repository.save_pending_mfa(1, "sealed-1", kNow);
    EXPECT_EQ(m_repository.get_mfa_credential(1)->last_totp_step, std::nullopt);
    struct Case
    {
        std::int64_t step;
        bool accepted;
        std::int64_t stored;
    };
    // A step is accepted only if it is greater than the last one stored. 102 may skip 101, but
    // after that 101 is refused although it was not used; a refusal leaves the stored step as it
    // was.
    const Case cases[] = {{100, true, 100}, {100, false, 100}, {99, false, 100}, {102, true, 102}, {101, false, 102}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(m_repository.accept_totp_step(1, c.step), c.accepted);
        EXPECT_EQ(m_repository.get_mfa_credential(1)->last_totp_step, c.stored);
    }

    // Confirming, re-enrolling and swapping secrets keep the step; another user has their own.
    m_repository.confirm_mfa(1, {"a"}, kNow);
    m_repository.save_pending_mfa(1, "sealed-2", kNow);
    m_repository.enable_mfa(1, "sealed-3", {"b"}, kNow, kNow);
    EXPECT_EQ(m_repository.get_mfa_credential(1)->last_totp_step, 102);
    // If saving a new secret reset the step, this second use of 102 would succeed.
    EXPECT_FALSE(m_repository.accept_totp_step(1, 102));
    // A pending credential is enough to accept steps; user 2 is not confirmed here. The same step
    // 102 passes because the limit is kept for each user.
    m_repository.save_pending_mfa(2, "sealed-4", kNow);
    EXPECT_TRUE(m_repository.accept_totp_step(2, 102));

    // Comparing and storing the step must be one atomic operation. If they were separate, several
    // of the eight threads could read 102 and all accept 200.
    EXPECT_EQ(count_parallel_true(8, [&] { return m_repository.accept_totp_step(1, 200); }), 1);
    EXPECT_EQ(m_repository.get_mfa_credential(1)->last_totp_step, 200);
}

TEST_F(SecurityRepositoryTest, SessionLivesUntilJustBeforeItsExpiryAndStoresOnlyTheTokenDigest)
{
    const CreatedSession created = m_repository.create_session(1, kNow, hours(8));
    EXPECT_EQ(created.token.size(), 64U);
    EXPECT_EQ(created.session.session_id.size(), 36U);
    // The row holds the SHA-256 of the token, so the plain token is available only from the
    // creation result.
    EXPECT_EQ(created.session.token_hash, domain::sha256_hex(created.token));
    EXPECT_NE(created.session.token_hash, created.token);
    EXPECT_EQ(created.session.expires_at, domain::add_minutes(kNow, 8 * 60));

    const UserSession stored = stored_session(created.session.id);
    EXPECT_EQ(stored.token_hash, domain::sha256_hex(created.token));
    EXPECT_EQ(stored.session_id, created.session.session_id);
    // A second session for the same user at the same instant still gets a different token, so the
    // token does not derive from those inputs.
    EXPECT_NE(m_repository.create_session(1, kNow, hours(8)).token, created.token);

    const auto expiry = created.session.expires_at;
    struct Case
    {
        const char* name;
        domain::LocalDateTime now;
        bool valid;
    };
    // The expiry itself is exclusive: at 21:00:00 the session is over, one microsecond earlier it
    // still works.
    const Case cases[] = {
        {"at creation", kNow, true},
        {"one microsecond before expiry", domain::add_micros(expiry, -1), true},
        {"at expiry", expiry, false},
        {"after expiry", domain::add_seconds(expiry, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto validated = m_repository.validate_session(created.token, c.now);
        ASSERT_EQ(validated.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(validated->last_seen_at, c.now);
            // Validating also writes: the time of the check is stored as last_seen_at, not just
            // returned.
            EXPECT_EQ(stored_session(created.session.id).last_seen_at, c.now);
        }
    }
    EXPECT_FALSE(m_repository.validate_session("not-a-token", kNow).has_value());
    // The stored digest is not accepted in place of the token.
    EXPECT_FALSE(m_repository.validate_session(created.session.token_hash, kNow).has_value());
}

TEST_F(SecurityRepositoryTest, RevokingIsFinalAndKeepsTwoHundredCharactersOfTheReason)
{
    const CreatedSession created = m_repository.create_session(1, kNow, hours(1));
    std::string reason;
    // 250 characters of two bytes each make 500 bytes, so a limit in bytes and one in characters
    // give different results.
    for (int i = 0; i < 250; ++i) {
        reason += "\xC3\xB1"; // one two-byte character
    }
    EXPECT_TRUE(m_repository.revoke_session(created.token, kNow, reason));
    // A second revocation answers false and must not overwrite the first time or reason, both
    // checked below.
    EXPECT_FALSE(m_repository.revoke_session(created.token, domain::add_seconds(kNow, 5), "USER_LOGOUT"));
    EXPECT_FALSE(m_repository.revoke_session("unknown", kNow, "USER_LOGOUT"));

    const UserSession stored = stored_session(created.session.id);
    EXPECT_EQ(stored.revoked_at, kNow);
    // substr counts bytes: 200 characters of two bytes are 400. A cut at 200 bytes would keep just
    // 100 characters.
    EXPECT_EQ(stored.revoke_reason, reason.substr(0, 400));
    // The session had an hour left, so the refusal comes from the revocation and not from expiry.
    EXPECT_FALSE(m_repository.validate_session(created.token, kNow).has_value());
}

TEST_F(SecurityRepositoryTest, RevokingAUsersSessionsCountsEveryUnrevokedOneIncludingExpired)
{
    const auto live_a = m_repository.create_session(1, kNow, hours(8));
    const auto live_b = m_repository.create_session(1, kNow, hours(8));
    // Created at 11:00 for 30 minutes, so it had expired at 11:30, well before the revocation at
    // 13:01.
    const auto expired = m_repository.create_session(1, domain::add_minutes(kNow, -120), minutes(30));
    const auto revoked = m_repository.create_session(1, kNow, hours(8));
    const auto other_user = m_repository.create_session(2, kNow, hours(8));
    ASSERT_TRUE(m_repository.revoke_session(revoked.token, kNow, "USER_LOGOUT"));

    const auto later = domain::add_minutes(kNow, 1);
    // The three are the two live sessions and the expired one. The session already revoked is not
    // counted and keeps its own reason, and user 2 is not affected.
    EXPECT_EQ(m_repository.revoke_user_sessions(1, later, "MFA_DISABLED"), 3);
    for (const auto* created : {&live_a, &live_b, &expired}) {
        const UserSession stored = stored_session(created->session.id);
        EXPECT_EQ(stored.revoked_at, later);
        EXPECT_EQ(stored.revoke_reason, "MFA_DISABLED");
    }
    EXPECT_EQ(stored_session(revoked.session.id).revoke_reason, "USER_LOGOUT");
    EXPECT_TRUE(m_repository.validate_session(other_user.token, later).has_value());
    EXPECT_EQ(m_repository.revoke_user_sessions(1, later, "MFA_DISABLED"), 0);
}

TEST_F(SecurityRepositoryTest, SecondFactorLifecycle)
{
    // Confirming needs a pending enrolment. Without one the call throws and leaves no credential
    // behind.
    EXPECT_THAT([&] { m_repository.confirm_mfa(1, {"a"}, kNow); },
                ThrowsMessage<domain::ValueError>(StrEq("No existe un enrolamiento MFA pendiente")));
    EXPECT_FALSE(m_repository.get_mfa_credential(1).has_value());

    m_repository.save_pending_mfa(1, "sealed-1", kNow);
    auto credential = m_repository.get_mfa_credential(1);
    ASSERT_TRUE(credential.has_value());
    EXPECT_FALSE(credential->enabled);
    EXPECT_EQ(credential->recovery_codes_json, "[]");
    EXPECT_FALSE(m_repository.consume_recovery_code(1, "a")) << "a pending credential has no usable codes";

    const auto confirmed_at = domain::add_minutes(kNow, 2);
    // The repeated hash is kept: the list is stored in the given order without removing
    // duplicates.
    m_repository.confirm_mfa(1, {"a", "b", "a"}, confirmed_at);
    credential = m_repository.get_mfa_credential(1);
    EXPECT_TRUE(credential->enabled);
    EXPECT_EQ(credential->recovery_codes_json, R"(["a","b","a"])");
    EXPECT_EQ(credential->confirmed_at, confirmed_at);

    struct Case
    {
        const char* hash;
        bool consumed;
        const char* remaining;
    };
    // Each success removes a single occurrence. From ["a","b","a"], "b" leaves ["a","a"], the
    // first "a" leaves one and the next empties the list; a hash that is absent changes nothing.
    const Case cases[] = {
        {"b", true, R"(["a","a"])"},
        {"b", false, R"(["a","a"])"},
        {"a", true, R"(["a"])"},
        {"c", false, R"(["a"])"},
        {"a", true, "[]"},
        {"a", false, "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hash) + " -> " + c.remaining);
        EXPECT_EQ(m_repository.consume_recovery_code(1, c.hash), c.consumed);
        EXPECT_EQ(m_repository.get_mfa_credential(1)->recovery_codes_json, c.remaining);
    }

    // Enrolling again turns the factor off and drops the old codes until the new one is confirmed.
    m_repository.confirm_mfa(1, {"x"}, confirmed_at);
    m_repository.save_pending_mfa(1, "sealed-2", domain::add_minutes(kNow, 10));
    credential = m_repository.get_mfa_credential(1);
    EXPECT_EQ(credential->encrypted_secret, "sealed-2");
    EXPECT_FALSE(credential->enabled);
    EXPECT_EQ(credential->recovery_codes_json, "[]");
    EXPECT_FALSE(credential->confirmed_at.has_value());
    EXPECT_EQ(credential->enrolled_at, domain::add_minutes(kNow, 10));

    // Swapping in a confirmed secret in one step, over a credential or none.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The first round replaces the pending "sealed-2" credential. Disabling it at the end
        // deletes the row, so the second round starts with none and must give the same result.
        m_repository.enable_mfa(1, "sealed-3", {"n"}, kNow, confirmed_at);
        credential = m_repository.get_mfa_credential(1);
        EXPECT_EQ(credential->encrypted_secret, "sealed-3");
        EXPECT_TRUE(credential->enabled);
        EXPECT_EQ(credential->recovery_codes_json, R"(["n"])");
        EXPECT_EQ(credential->confirmed_at, confirmed_at);
        EXPECT_TRUE(m_repository.consume_recovery_code(1, "n"));

        EXPECT_TRUE(m_repository.disable_mfa(1));
        // There is nothing left to disable, so the second call answers false.
        EXPECT_FALSE(m_repository.disable_mfa(1));
        EXPECT_FALSE(m_repository.get_mfa_credential(1).has_value());
    }
}

TEST_F(SecurityRepositoryTest, UnreadableRecoveryCodeListAnswersFalseAndStaysAsItWas)
{
    m_repository.save_pending_mfa(1, "sealed", kNow);
    m_repository.confirm_mfa(1, {"a"}, kNow);
    // Text that is not JSON, an object instead of a list, and a list with a number in it. The last
    // does contain "a", but one bad element makes the whole list unusable.
    for (const char* stored : {"not json", R"({"a":1})", R"(["a",1])"}) {
        SCOPED_TRACE(stored);
        // Written straight to the table, since confirm_mfa stores well-formed lists.
        m_db.session_factory().open().execute(
            "UPDATE user_mfa_credentials SET recovery_codes_json = ? WHERE user_id = 1", stored);
        EXPECT_FALSE(m_repository.consume_recovery_code(1, "a"));
        EXPECT_EQ(m_repository.get_mfa_credential(1)->recovery_codes_json, stored);
    }
}

TEST_F(SecurityRepositoryTest, ResetTokenIsUsableOnceBeforeItsExpiry)
{
    const std::string token = m_repository.create_password_reset_token(2, kNow, minutes(15));
    EXPECT_EQ(token.size(), 54U);
    {
        auto session = m_db.session_factory().open();
        auto row = session.query("SELECT token_hash, expires_at FROM password_reset_tokens");
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.column_text(0), domain::sha256_hex(token));
        EXPECT_EQ(row.column_date_time(1), domain::add_minutes(kNow, 15));
    }
    const auto expiry = domain::add_minutes(kNow, 15);
    // At exactly 13:15 the token is already expired for both calls. The refused consumption does
    // not spend it, as the successful one further down shows.
    EXPECT_FALSE(m_repository.get_password_reset_user(token, expiry).has_value());
    EXPECT_FALSE(m_repository.consume_password_reset_token(token, expiry).has_value());
    // Presenting the stored digest instead of the token finds nothing.
    EXPECT_FALSE(m_repository.consume_password_reset_token(domain::sha256_hex(token), kNow).has_value());

    const auto before = domain::add_micros(expiry, -1);
    // Looking up the user does not use the token, so asking twice gives user 2 both times.
    // Consuming it does, and afterwards both calls refuse it.
    EXPECT_EQ(m_repository.get_password_reset_user(token, before), 2);
    EXPECT_EQ(m_repository.get_password_reset_user(token, before), 2);
    EXPECT_EQ(m_repository.consume_password_reset_token(token, before), 2);
    EXPECT_FALSE(m_repository.consume_password_reset_token(token, before).has_value());
    EXPECT_FALSE(m_repository.get_password_reset_user(token, before).has_value());
}

} // namespace
} // namespace velmora::persistence
