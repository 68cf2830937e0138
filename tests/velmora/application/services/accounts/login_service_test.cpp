/*
 * Drives sign-in through the account facade and checks both what a caller sees and what the
 * database keeps. The tests add accounts, attempt logins and compare refusals by their message
 * text, with "mala" as the wrong password and kPassword as the right one. Lock and session times
 * move through advance(), so expiry can be checked to the half second without sleeping. Services
 * built with security on share the stored failure counts, while those built without it count in
 * memory, which is why two of the tests run the same steps both ways.
 */
#include "velmora/application/services/accounts/login_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../account_services_fixture.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/password_hash.h"
#include "velmora/support/atomic_file.h"

namespace velmora::application {
namespace {

using domain::Json;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can give for UTF-8 bytes such as those of "é".
std::string lower_ascii(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Sign-in, lockout and sessions, through the service facade.
class LoginServiceTest : public test::AccountServicesTest
{
protected:
    // "table.column" of every stored value, in every table, that holds the text in any case. A virtual table is read
    // through the tables that store it.
    std::vector<std::string> cells_holding(const std::string& text) const
    {
        // The searched text must already be in lower case, because only the cell side is folded;
        // "Mi-Clave" would never match. A "table.column" entry is added for each matching row, so
        // the result can hold duplicates.
        auto session = m_factory.open();
        std::vector<std::string> tables;
        auto names = session.query(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL TABLE%'");
        while (names.step()) {
            tables.push_back(names.column_text(0));
        }
        std::vector<std::string> found;
        for (const auto& table : tables) {
            // SQL cannot bind an identifier as a parameter, so the table name is joined into the
            // statement in double quotes. Selecting every column means that one added to the
            // schema later is searched without a change here.
            auto rows = session.query("SELECT * FROM \"" + table + "\"");
            while (rows.step()) {
                for (int column = 0; column < rows.column_count(); ++column) {
                    if (!rows.is_null(column) &&
                        lower_ascii(rows.column_text(column)).find(text) != std::string::npos) {
                        found.push_back(table + "." + rows.column_name(column));
                    }
                }
            }
        }
        return found;
    }
};

// An account stored with the older format can sign in, and that login swaps its hash for one in
// the current format. The second login must leave the new string as it is.
TEST_F(LoginServiceTest, VerifiesOlderHashesAndReplacesThemAtLogin)
{
    // PBKDF2-SHA256, 1000 iterations, salt 00..0f, derived independently with Python's hashlib.
    const std::string pbkdf2 = "pbkdf2_sha256$1000$000102030405060708090a0b0c0d0e0f$"
                               "1862a09def87cfda57c989d8f8c8412aff7b438b2b0861e7241a7c16297e72d7";
    const auto user = m_users.create("vieja", "Cuenta Vieja", pbkdf2);
    EXPECT_TRUE(m_auth->verify_user_password(user.id, kPassword));
    // An id with no account gives false, not an exception.
    EXPECT_FALSE(m_auth->verify_user_password(999, kPassword));
    m_auth->login("Vieja", kPassword);
    const std::string rehashed = m_users.get_by_id(user.id)->password_hash;
    // The expected fields are N=16, r=1 and p=1, then 16 salt bytes and 32 digest bytes in hex.
    // These costs come from the service under test and are low enough to keep the suite quick.
    EXPECT_TRUE(std::regex_match(rehashed, std::regex("scrypt\\$16\\$1\\$1\\$[0-9a-f]{32}\\$[0-9a-f]{64}")));
    EXPECT_TRUE(m_auth->accounts().verify_password(kPassword, rehashed));
    m_auth->login("vieja", kPassword);
    EXPECT_EQ(m_users.get_by_id(user.id)->password_hash, rehashed) << "a current hash is kept";
}

// Five failures start a lock of 30 seconds, and each later failure doubles it up to a ceiling of
// 900: 30, 60, 120, 240, 480, then 900 where doubling would give 960. The unknown name must go
// through exactly the same messages, or the difference would tell which names exist.
TEST_F(LoginServiceTest, LockoutEscalatesAlikeForKnownAndUnknownNames)
{
    admin();
    for (const bool with_security : {true, false}) {
        auto auth = make_service(with_security, kMasterKey);
        for (const char* name : {"ana.perez", "nadie"}) {
            SCOPED_TRACE(std::string(name) + (with_security ? " persistent" : " in memory"));
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(error_of([&] { auth->login(name, "mala"); }), kInvalid);
            }
            EXPECT_EQ(error_of([&] { auth->login(name, "mala"); }), kInvalid) << "fifth failure locks";
            // After 10.5 of the 30 seconds, 19.5 remain and the message says 20. The seconds shown
            // are the whole part plus one, so a lock that has only just begun reads 31.
            advance(10.5);
            EXPECT_EQ(error_of([&] { auth->login(name, kPassword); }), wait_message(20));
            // Repeating the attempt must give the same wait. If a refusal counted as a failure,
            // trying again would lengthen the lock.
            EXPECT_EQ(error_of([&] { auth->login(name, kPassword); }), wait_message(20)) << "refusals are not counted";
            // This brings the total to exactly 30 seconds, the moment at which the lock no longer
            // holds, so the next wrong password is checked again and not refused unread.
            advance(19.5);
            for (const int lock : {60, 120, 240, 480, 900, 900}) {
                EXPECT_EQ(error_of([&] { auth->login(name, "mala"); }), kInvalid);
                // Half a second into a lock of 60 leaves 59.5, shown as 60, so the table can list
                // the plain lock lengths. The advance at the end of the loop body uses up the
                // rest.
                advance(0.5);
                EXPECT_EQ(error_of([&] { auth->login(name, "mala"); }), wait_message(lock));
                advance(lock - 0.5);
            }
        }
    }
    // A restart keeps the persistent lock; a success clears every count.
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", "mala"); }), kInvalid);
    auto restarted = make_service(true, kMasterKey);
    // The failure just made through m_auth locks for 900 seconds more, and a service built
    // afterwards over the same store sees it at once: 900 left reads as 901. Even the right
    // password is refused.
    EXPECT_EQ(error_of([&] { restarted->login("ana.perez", kPassword); }), wait_message(901));
    advance(900);
    restarted->login("ana.perez", kPassword);
    EXPECT_EQ(m_security.get_login_attempt("ana.perez"), std::nullopt);
}

// A password typed in the name field is no account: it is counted and locked like any name, but no table and no
// byte of the database file holds it afterwards.
TEST_F(LoginServiceTest, APasswordTypedAsTheNameNeverReachesTheDatabase)
{
    admin();
    const std::string typed = "Mi-Clave-Secreta-2026";
    // Both the stored-cell search and the file search fold case on one side only, so they need the
    // secret in lower case.
    const std::string secret = lower_ascii(typed);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(error_of([&] { m_auth->login(typed, kPassword); }), kInvalid);
    }
    EXPECT_EQ(error_of([&] { m_auth->login(typed, kPassword); }), wait_message(31));
    // The same text is also tried as the password of a real account, the other way it could slip
    // into a stored row.
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", typed); }), kInvalid);
    // The count can be looked up by the normalised name although no cell holds that name, so the
    // store must key its rows by something derived from it.
    EXPECT_EQ(m_security.get_login_attempt(secret)->failure_count, 5);
    EXPECT_EQ(cells_holding(secret), std::vector<std::string>{});

    // The files are read only after the database is closed, when SQLite has normally merged its
    // write-ahead log into the main file and removed it. The side files may therefore be absent,
    // and the loop checks for that.
    m_db.runtime().close();
    for (const char* suffix : {"", "-wal", "-journal"}) {
        std::filesystem::path file = m_db.database_path();
        file += suffix;
        SCOPED_TRACE(file.filename().string());
        if (std::filesystem::exists(file)) {
            EXPECT_EQ(lower_ascii(support::read_file_bytes(file)).find(secret), std::string::npos);
        }
    }
}

// A stored hash that cannot be computed must behave like a wrong password: same message, counted,
// and locked after five. An exception of another kind would tell this account apart from others.
TEST_F(LoginServiceTest, StoredHashThatScryptRefusesIsAnOrdinaryFailure)
{
    // Every field is within its own bound, but scrypt needs N < 2^(16 r).
    const std::string stored = "scrypt$1048576$1$16$" + std::string(32, '0') + "$" + std::string(64, '0');
    const auto user = m_users.create("rota", "Cuenta Rota", stored);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(error_of([&] { m_auth->login("rota", kPassword); }), kInvalid);
    }
    EXPECT_EQ(m_security.get_login_attempt("rota")->failure_count, 5);
    EXPECT_EQ(error_of([&] { m_auth->login("rota", kPassword); }), wait_message(31));
    EXPECT_FALSE(m_auth->verify_user_password(user.id, kPassword));
}

// Parallel guesses at one account are checked one after another, so the lock stops them as it stops a sequence:
// five failures lock, and a success before the lock starts the count again.
TEST_F(LoginServiceTest, ParallelLoginsOnOneAccountMeetTheLock)
{
    const UserAccount ana = admin();
    // Slow enough that unserialised checks would all overlap.
    persistence::UserUpdate update;
    update.password_hash = domain::hash_password(kPassword, {4096, 8, 1});
    m_users.update_user(ana.id, update);
    constexpr int kLogins = 16;
    // The thread with this index sends the right password and the other fifteen send a wrong one.
    // Its place in the real order is left to the scheduler, so the checks below allow for every
    // position.
    constexpr int kRightOne = 7;
    for (const bool with_security : {true, false}) {
        SCOPED_TRACE(with_security ? "persistent" : "in memory");
        // A new service for each round gives the in-memory case an empty count, whatever the
        // persistent round left behind.
        auto auth = make_service(with_security, kMasterKey);
        // Sized before the threads start, so each thread writes only its own element and nothing
        // is reallocated under them.
        std::vector<std::string> outcomes(kLogins);
        {
            // The latch holds every thread until all sixteen have arrived, so that the logins
            // really compete.
            std::latch start(kLogins);
            std::vector<std::thread> threads;
            for (int i = 0; i < kLogins; ++i) {
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    outcomes[i] = error_of([&] { auth->login("ana.perez", i == kRightOne ? kPassword : "mala"); });
                });
            }
            for (auto& thread : threads) {
                thread.join();
            }
        }
        const auto wrong_checked = std::count(outcomes.begin(), outcomes.end(), kInvalid);
        const auto locked = std::count(outcomes.begin(), outcomes.end(), wait_message(31));
        const bool signed_in = outcomes[kRightOne] == "no error";
        EXPECT_GE(wrong_checked, 5);
        // With a sign-in, up to four failures can come before it and five after it, nine in all,
        // which leaves six locked out. Without one, exactly five are checked and eleven are
        // refused, the right password among them.
        EXPECT_LE(wrong_checked, signed_in ? 9 : 5);
        EXPECT_EQ(wrong_checked + locked + (signed_in ? 1 : 0), kLogins);
        // The lock holds in both cases: at most four of the fifteen wrong guesses can come before
        // a success, so at least eleven follow it.
        EXPECT_EQ(error_of([&] { auth->login("ana.perez", kPassword); }), wait_message(31)) << "the lock holds";
        if (with_security) {
            EXPECT_EQ(m_security.get_login_attempt("ana.perez")->failure_count, 5);
        }
    }
}

// Four failures are one short of the lock. If the success did not clear them, the first failure of
// the second round would be the fifth and the next attempt would get the wait message.
TEST_F(LoginServiceTest, FourFailuresThenSuccessClearTheCounts)
{
    admin();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", "mala"); }), kInvalid);
        }
        // The name is trimmed and folded before use, so this spelling reaches the same account and
        // clears the same count.
        EXPECT_EQ(m_auth->login(" ANA.PEREZ ", kPassword).username, "ana.perez");
        EXPECT_EQ(m_security.get_login_attempt("ana.perez"), std::nullopt);
    }
}

// An unknown name must take about as long to refuse as a wrong password, since a quick answer
// would show that no such account exists. This measures real time on the steady clock, not the
// tests' own clock.
TEST_F(LoginServiceTest, UnknownNamesCostTheSamePasswordWork)
{
    admin();
    AuthServiceOptions options;
    options.password_hash_parameters = {4096, 8, 1};
    AuthService slow(m_users, m_audit, options);
    persistence::UserUpdate update;
    // The hash is made by the slow service itself, so checking the known account costs the same as
    // what that service spends on an unknown name.
    update.password_hash = slow.accounts().hash_password(kPassword);
    m_users.update_user(m_users.get_by_username("ana.perez")->id, update);
    // Each unknown name is new, so that no lock cuts the measurement short.
    int unknown = 0;
    // The best of three runs is kept, because other load on the machine can only make a run
    // slower. Three failures for the known name also stay below the five that would lock it.
    auto fastest = [&](bool known) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            const std::string name = known ? "ana.perez" : "nadie" + std::to_string(++unknown);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(error_of([&] { slow.login(name, "mala"); }), kInvalid);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    fastest(false); // the stand-in hash is made on first use
    // The factor of 0.3 leaves wide room for noise, yet a refusal that skipped the hash would take
    // close to none of the time and fail.
    EXPECT_GT(fastest(false), 0.3 * fastest(true));
}

// Follows a plain and a remembered session from login to their end: eight hours against thirty
// days, then validation, resuming, expiry and revocation. The last part repeats the calls on a
// service with no session store.
TEST_F(LoginServiceTest, SessionsExpireRevokeAndResume)
{
    const UserAccount ana = admin();
    const auto plain = m_auth->login("ana.perez", kPassword);
    const auto remembered = m_auth->login("ana.perez", kPassword, std::nullopt, true);
    ASSERT_TRUE(plain.session_token && remembered.session_token);
    EXPECT_EQ(plain.session_expires_at, domain::add_seconds(wall(), 8 * 3600));
    EXPECT_EQ(remembered.session_expires_at, domain::add_seconds(wall(), 30 * 86400));
    EXPECT_FALSE(plain.remembered_session);
    EXPECT_TRUE(remembered.remembered_session);
    EXPECT_EQ(plain.session_token->size(), 64U);
    EXPECT_EQ(plain.login_result(),
              (domain::LoginResult{ana.id, "ana.perez", "Ana Pérez", "SUPERVISOR", "NO_DEFINIDO"}));
    EXPECT_EQ(audit("USER_LOGIN").size(), 2U);

    {
        auto session = m_factory.open();
        // The plain login came first, so the lowest id is its row.
        auto row = session.query("SELECT token_hash FROM sessions ORDER BY id");
        ASSERT_TRUE(row.step());
        EXPECT_EQ(row.column_text(0), domain::sha256_hex(*plain.session_token)) << "only the digest is stored";
    }

    const auto validated = m_auth->validate_session(*remembered.session_token);
    EXPECT_EQ(validated.user_id, ana.id);
    EXPECT_EQ(validated.session_id, remembered.session_id);
    EXPECT_TRUE(is_full_permission_profile(validated.permissions));
    const auto resumed = m_auth->resume_session(*remembered.session_token);
    EXPECT_TRUE(resumed.remembered_session);
    EXPECT_EQ(resumed.session_expires_at, remembered.session_expires_at) << "resuming does not extend";
    EXPECT_EQ(audit("USER_SESSION_RESUMED").size(), 1U);

    // Moves to the exact second at which the plain session ends. Expiry is exclusive, so it is
    // already refused, while the remembered one has most of its thirty days left and can still be
    // revoked below.
    advance(8 * 3600);
    EXPECT_EQ(error_of([&] { m_auth->validate_session(*plain.session_token); }), "La sesion no es valida o expiro")
        << "expiry equal to now";
    // An unknown token gets the same message as an expired one.
    EXPECT_EQ(error_of([&] { m_auth->validate_session("desconocido"); }), "La sesion no es valida o expiro");

    EXPECT_TRUE(m_auth->revoke_session(*remembered.session_token, "APPLICATION_CLOSED"));
    // A second revocation returns false and leaves no trace: the audit list still has one entry,
    // with the first reason.
    EXPECT_FALSE(m_auth->revoke_session(*remembered.session_token, "USER_LOGOUT"));
    const auto revoked = audit("SESSION_REVOKED");
    ASSERT_EQ(revoked.size(), 1U);
    EXPECT_EQ(revoked[0].actor, std::nullopt);
    EXPECT_EQ(revoked[0].entity_type, "sessions");
    EXPECT_EQ(revoked[0].entity_id, std::nullopt);
    EXPECT_EQ(revoked[0].details, (Json{{"reason", "APPLICATION_CLOSED"}}));
    EXPECT_EQ(revoke_reasons(ana.id).back(), "APPLICATION_CLOSED");
    EXPECT_EQ(error_of([&] { m_auth->resume_session(*remembered.session_token); }), "La sesion no es valida o expiro");

    // Without a store the login itself still works, but even a request to be remembered yields no
    // token, expiry or session id. Revoking is then a quiet false, while validating throws its own
    // message.
    auto without_store = make_service(false, std::nullopt);
    const auto bare = without_store->login("ana.perez", kPassword, std::nullopt, true);
    EXPECT_EQ(bare.session_token, std::nullopt);
    EXPECT_EQ(bare.session_expires_at, std::nullopt);
    EXPECT_EQ(bare.session_user().session_id, std::nullopt);
    EXPECT_FALSE(without_store->revoke_session("x"));
    EXPECT_EQ(error_of([&] { without_store->validate_session("x"); }),
              "El almacenamiento de sesiones no esta configurado");
}

} // namespace
} // namespace velmora::application
