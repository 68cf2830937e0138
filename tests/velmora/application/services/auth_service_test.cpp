/*
 * Exercises AuthService against a real test database, from account creation through login,
 * lockout, sessions and the second factor to password recovery. The fixture wires repositories and
 * audit service to one session factory and hands each service it builds two clocks that move when
 * a test advances them, so expiries and lock times are exact. Tests drive the service, compare its
 * error text, then read the users, sessions and audit rows back to confirm what was stored.
 * Several services can share one database, which is how restarts and competing processes are
 * imitated. Initial setup has to run first in tests that need an acting supervisor, since creating
 * further accounts requires one.
 */
#include "velmora/application/services/auth_service.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_database.h"
#include "velmora/application/services/audit_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/fernet.h"
#include "velmora/domain/totp.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/security_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::application {
namespace {

using domain::Json;

constexpr const char* kPassword = "Clave-Segura 1";
constexpr const char* kMasterKey = "AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=";
// Login gives this same text for a wrong password, an unknown name and a deactivated account, so
// the answer does not reveal which one applied.
constexpr const char* kInvalid = "Usuario o contraseña inválidos";
constexpr const char* kMfaInvalid = "El codigo MFA no es valido";

// Turns a call into its error text so that success and failure can be compared in one expression.
// A call that returns normally yields "no error", which the race tests use as their sign of
// success. The text is copied into a string before the exception object goes away.
template <class Call>
std::string error_of(Call&& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

// The number shown is the whole seconds left plus one, as the expectations below bear out: 30 s
// left reads 31 and 19.5 s left reads 20.
std::string wait_message(int seconds)
{
    return "Demasiados intentos. Intente nuevamente en " + std::to_string(seconds) + " segundos";
}

// One audit_log row as the tests compare it. An empty actor or entity_id stands for SQL NULL, as
// when the first administrator is created with nobody signed in.
struct AuditRow
{
    std::optional<std::int64_t> actor;
    std::string entity_type;
    std::optional<std::string> entity_id;
    Json details;
};

// Each test gets its own fixture object, so accounts, lock counts and clock changes do not carry
// over from one test to the next.
class AuthServiceTest : public testing::Test
{
protected:
    AuthServiceTest()
    {
        m_auth = make_service(true, kMasterKey);
    }

    // Builds a further service over the same repositories, which is how tests imitate a restart or
    // a second instance. Without the security repository, login still works but issues no session
    // tokens and keeps its lock counts in memory, so they belong to that one instance.
    std::unique_ptr<AuthService> make_service(bool with_security, std::optional<std::string> master_key)
    {
        AuthServiceOptions options;
        // The clock callbacks capture the fixture and read its members at call time, so advancing
        // the clock also affects services that were built earlier.
        options.monotonic_fn = [this] {
            return m_monotonic;
        };
        options.wall_time_fn = [this] {
            return m_wall;
        };
        options.security_repository = with_security ? &m_security : nullptr;
        options.mfa_master_key = std::move(master_key);
        // A tiny scrypt cost (N=16, r=1, p=1) keeps the many logins quick. It is also what the
        // rehash test expects to find in a replaced hash.
        options.password_hash_parameters = {16, 1, 1};
        return std::make_unique<AuthService>(m_users, m_audit, options);
    }

    // Moves both clocks by the same amount, so a deadline passes at the same moment whichever
    // clock it was set from. Fractions are kept to the microsecond: 10.5 becomes 10,500,000.
    void advance(double seconds)
    {
        m_monotonic += seconds;
        m_wall = domain::add_micros(m_wall, static_cast<std::int64_t>(seconds * 1'000'000));
    }

    std::int64_t unix_now() const
    {
        return domain::to_micros(m_wall) / 1'000'000;
    }

    // Rows come back in id order, so back() is the newest entry for the action. The table is read
    // directly, which checks what was really written and not what the service reports.
    std::vector<AuditRow> audit(const std::string& action) const
    {
        auto session = m_factory.open();
        auto row = session.query(
            "SELECT actor_user_id, entity_type, entity_id, metadata_json FROM audit_log WHERE action = ? ORDER BY id",
            action);
        std::vector<AuditRow> rows;
        while (row.step()) {
            rows.push_back({row.column_optional_int64(0),
                            row.column_text(1),
                            row.column_optional_text(2),
                            domain::parse_json(row.column_text(3))});
        }
        return rows;
    }

    // One entry per session of the user, oldest first, with an empty value for a session that has
    // not been revoked. Tests that look at back() need a login beforehand, because back() on an
    // empty vector is undefined.
    std::vector<std::optional<std::string>> revoke_reasons(std::int64_t user_id) const
    {
        auto session = m_factory.open();
        auto row = session.query("SELECT revoke_reason FROM sessions WHERE user_id = ? ORDER BY id", user_id);
        std::vector<std::optional<std::string>> reasons;
        while (row.step()) {
            reasons.push_back(row.column_optional_text(0));
        }
        return reasons;
    }

    // The padding and capitals are deliberate input: the account must end up as "ana.perez" and
    // "Ana Pérez". This call works once per database, since setup is refused as soon as a user
    // exists.
    UserAccount admin()
    {
        return m_auth->create_initial_admin(" Ana.Perez ", " Ana Pérez ", kPassword);
    }

    // Declaration order matters here. Members are built top to bottom and destroyed in reverse, so
    // the database comes first and the service, which is given the repositories and the clock
    // callbacks, is the first to go.
    test::TestDatabase m_db;
    persistence::SessionFactory m_factory = m_db.session_factory();
    persistence::UserRepository m_users{m_factory, m_db.folder()};
    persistence::AuditRepository m_audit_repository{m_factory};
    AuditService m_audit{m_audit_repository};
    persistence::SecurityRepository m_security{m_factory};
    double m_monotonic = 1000.0;
    // The start time falls exactly on a TOTP step boundary, 1234567890 / 30 = 41152263, so
    // advance(30) moves to the very start of the next step.
    domain::LocalDateTime m_wall = domain::make_date_time(2009, 2, 13, 23, 31, 30); // Unix 1234567890
    std::unique_ptr<AuthService> m_auth;
};

TEST_F(AuthServiceTest, CreatesAccountsWithNormalisedFieldsAndPermissions)
{
    EXPECT_TRUE(m_auth->needs_initial_setup());
    const UserAccount ana = admin();
    EXPECT_FALSE(m_auth->needs_initial_setup());
    EXPECT_EQ(ana.username, "ana.perez");
    EXPECT_EQ(ana.full_name, "Ana Pérez");
    EXPECT_EQ(ana.role, "SUPERVISOR");
    EXPECT_EQ(ana.gender, "NO_DEFINIDO");
    EXPECT_TRUE(is_full_permission_profile(ana.permissions));
    EXPECT_EQ(ana.permissions.size(), kPermissionCount);
    EXPECT_EQ(ana.permissions.begin().key(), "access_salary_settings") << "catalogue order";
    EXPECT_EQ(error_of([&] { m_auth->create_initial_admin("otro", "Otro", kPassword); }),
              "La instalación ya tiene usuarios configurados");
    const auto created = audit("USER_CREATED");
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].actor, std::nullopt);
    EXPECT_EQ(created[0].entity_id, std::to_string(ana.id));
    EXPECT_EQ(created[0].details["username"], "ana.perez");
    EXPECT_EQ(created[0].details["permissions"], ana.permissions);

    // Gender and role are matched without regard to case, and the role also without its outer
    // spaces. No permissions are passed, so the account takes those of its role.
    const UserAccount luis =
        m_auth->create_user("Luis", "Luis Gómez", kPassword, "femenino", " supervisor ", std::nullopt, ana.id);
    EXPECT_EQ(luis.role, "SUPERVISOR");
    EXPECT_EQ(luis.gender, "FEMENINO");
    // Unusable values fall back instead of failing: gender "x" becomes NO_DEFINIDO and role "jefe"
    // becomes OPERADOR. Permissions are laid over the role's defaults, with keys trimmed, unknown
    // keys dropped and 0 read as false.
    const UserAccount eva =
        m_auth->create_user("eva",
                            "Eva",
                            kPassword,
                            "x",
                            "jefe",
                            Json{{"view_audit", true}, {"unknown_key", true}, {" edit_markings ", 0}},
                            ana.id);
    EXPECT_EQ(eva.role, "OPERADOR");
    EXPECT_EQ(eva.gender, "NO_DEFINIDO");
    Json expected = default_permissions("OPERADOR");
    expected["view_audit"] = true;
    expected["edit_markings"] = false;
    EXPECT_EQ(eva.permissions, expected);
    // The stored text has to match the compact ASCII form exactly, so this also pins the key order
    // and spacing of what goes into the column.
    EXPECT_EQ(m_users.get_by_id(eva.id)->permissions_json, domain::dump_compact_ascii(expected));
    EXPECT_TRUE(m_auth->user_has_permission(eva.id, "view_audit"));
    EXPECT_FALSE(m_auth->user_has_permission(eva.id, "restore_backups"));
    // An empty or unknown key is answered with false and does not throw.
    EXPECT_FALSE(m_auth->user_has_permission(eva.id, ""));
    EXPECT_FALSE(m_auth->user_has_permission(eva.id, "not_a_key"));

    struct Case
    {
        const char* name;
        const char* username;
        const char* full_name;
        const char* password;
        const char* message;
    };
    // Each row breaks a single rule and leaves the other fields acceptable, so the message shows
    // which check fired. The password and the duplicate name are both compared without regard to
    // case: "NUEVO-2026a" contains "nuevo", and "ANA.PEREZ" is already taken.
    const Case refusals[] = {
        {"blank user name", "  ", "X", kPassword, "El nombre de usuario es obligatorio"},
        {"blank full name", "nuevo", " ", kPassword, "El nombre completo es obligatorio"},
        {"short password", "nuevo", "X", "Ab1!", "La contraseña debe tener al menos 8 caracteres"},
        {"password holds the name", "nuevo", "X", "NUEVO-2026a", "La contraseña no debe contener el nombre de usuario"},
        {"same name in capitals", "ANA.PEREZ", "X", kPassword, "El nombre de usuario ya existe"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { m_auth->create_user(c.username, c.full_name, c.password, "", "", {}, ana.id); }),
                  c.message);
    }
    // Deleting retires the account but keeps its row, so the name "eva" is still found when
    // someone tries to register it again.
    m_auth->delete_user(eva.id, ana.id);
    EXPECT_EQ(error_of([&] { m_auth->create_user("EVA", "Eva", kPassword, "", "", {}, ana.id); }),
              "El nombre de usuario ya existe")
        << "a retired name stays taken";

    // Written straight to the table, bypassing the service, to put text that is not JSON in the
    // column. Reading the permissions must then fall back to the defaults of the stored role.
    m_factory.write([&](persistence::Session& s) {
        s.execute("UPDATE users SET permissions_json = 'no es json' WHERE id = ?", luis.id);
    });
    EXPECT_EQ(m_auth->get_user_permissions(luis.id), default_permissions("SUPERVISOR"));
    // An id with no user gets the operator defaults, not an error.
    EXPECT_EQ(m_auth->get_user_permissions(9999), default_permissions("OPERADOR"));
    EXPECT_EQ(m_auth->get_user_display_name(ana.id), "Ana Pérez");
    EXPECT_EQ(m_auth->get_user_display_name(std::nullopt), std::nullopt);
    EXPECT_EQ(m_auth->permission_definitions().size(), kPermissionCount);
}

// Runs each of six operations as each of four actors, 24 combinations in all, and expects the same
// refusal every time. The retired supervisor shows that the role alone is not enough, because the
// account must also be active.
TEST_F(AuthServiceTest, AccountManagementNeedsTheProfilesPermissionOfTheActor)
{
    const UserAccount ana = admin();
    const UserAccount op = m_auth->create_user("operador", "Operador", kPassword, "", "OPERADOR", {}, ana.id);
    const UserAccount retired = m_auth->create_user("retirado", "Retirado", kPassword, "", "SUPERVISOR", {}, ana.id);
    m_auth->delete_user(retired.id, ana.id);
    const std::string denied = "El usuario no tiene permiso requerido: access_profiles_settings";

    UserChanges changes{"operador", "Operador", std::nullopt, "SUPERVISOR", true, std::nullopt};
    const std::pair<const char*, std::function<void(std::optional<std::int64_t>)>> operations[] = {
        {"create_user",
         [&](auto actor) {
             m_auth->create_user("nuevo", "Nuevo", kPassword, "", "", {}, actor);
         }},
        {"update_user",
         [&](auto actor) {
             m_auth->update_user(op.id, changes, actor);
         }},
        {"deactivate_user",
         [&](auto actor) {
             m_auth->deactivate_user(op.id, actor);
         }},
        {"delete_user",
         [&](auto actor) {
             m_auth->delete_user(op.id, actor);
         }},
        {"set_user_password on another user",
         [&](auto actor) {
             // The target is the administrator, who is not among the actors. That matters because
             // changing one's own password needs no permission and would succeed.
             m_auth->set_user_password(ana.id, "Otra-Clave 2", actor);
         }},
        {"issue_password_reset_token",
         [&](auto actor) {
             m_auth->issue_password_reset_token(ana.id, actor);
         }},
    };
    const std::pair<const char*, std::optional<std::int64_t>> actors[] = {
        {"operator", op.id}, {"no actor", std::nullopt}, {"retired supervisor", retired.id}, {"unknown id", 777}};
    // This snapshot is compared after all 24 calls. An operation that wrote first and checked the
    // permission afterwards would still throw, but would show up here.
    const auto users_before = m_users.list_users(true);
    for (const auto& [operation, call] : operations) {
        for (const auto& [actor_name, actor] : actors) {
            SCOPED_TRACE(std::string(operation) + " by " + actor_name);
            try {
                call(actor);
                ADD_FAILURE() << "allowed";
            } catch (const domain::PermissionError& error) {
                EXPECT_EQ(error.what(), denied);
            }
        }
    }
    EXPECT_EQ(m_users.list_users(true), users_before) << "nothing changed";
    EXPECT_EQ(error_of([&] { m_auth->require_permission(std::nullopt, "view_audit"); }),
              "El usuario no tiene permiso requerido: view_audit");

    // Anyone may change their own password.
    m_auth->set_user_password(op.id, "Propia-Clave 3", op.id);
    EXPECT_TRUE(m_auth->verify_user_password(op.id, "Propia-Clave 3"));
    const auto updated = audit("USER_PASSWORD_UPDATED");
    // A single row also proves that the refused attempts on the administrator's password above
    // were not audited as updates.
    ASSERT_EQ(updated.size(), 1U);
    EXPECT_EQ(updated[0].details, (Json{{"username", "operador"}}));
}

// The rule under test is that at least one active account must hold the full permission set. First
// the only administrator tries four ways of breaking it, then a second full account makes retiring
// the first one possible, and at last the second is bound by the same rule.
TEST_F(AuthServiceTest, KeepsOneActiveFullProfileAndRevokesSessionsOfChangedUsers)
{
    const UserAccount ana = admin();
    const std::string last = "Debe existir al menos un perfil activo con todos los permisos";
    Json fewer = default_permissions("SUPERVISOR");
    fewer["view_audit"] = false;
    // At this point ana is the sole full profile, so each of these would leave none. They are
    // refused even though she has the permission to manage accounts.
    const std::pair<const char*, std::function<void()>> attempts[] = {
        {"remove a permission",
         [&] {
             m_auth->update_user(ana.id, {"ana.perez", "Ana", std::nullopt, "SUPERVISOR", true, fewer}, ana.id);
         }},
        {"become operator",
         [&] {
             m_auth->update_user(ana.id, {"ana.perez", "Ana", std::nullopt, "OPERADOR", true, std::nullopt}, ana.id);
         }},
        {"deactivate",
         [&] {
             m_auth->deactivate_user(ana.id, ana.id);
         }},
        {"retire",
         [&] {
             m_auth->delete_user(ana.id, ana.id);
         }},
    };
    for (const auto& [name, attempt] : attempts) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of(attempt), last);
    }
    const UserAccount bob = m_auth->create_user("bob", "Bob", kPassword, "", "SUPERVISOR", {}, ana.id);
    const auto session = m_auth->login("bob", kPassword);

    // One call renames, deactivates and reduces the account. This is allowed because ana still
    // satisfies the rule, and the open session is revoked with the reason for the deactivation.
    const UserAccount edited =
        m_auth->update_user(bob.id, {" BOB2 ", "Roberto", std::string(" "), "SUPERVISOR", false, fewer}, ana.id);
    EXPECT_EQ(edited.username, "bob2");
    EXPECT_FALSE(edited.is_active);
    EXPECT_EQ(edited.gender, "NO_DEFINIDO") << "a blank gender keeps the stored one";
    EXPECT_EQ(revoke_reasons(bob.id), (std::vector<std::optional<std::string>>{"USER_DEACTIVATED"}));
    EXPECT_EQ(error_of([&] { m_auth->validate_session(*session.session_token); }), "La sesion no es valida o expiro");
    EXPECT_EQ(audit("USER_UPDATED").back().details["is_active"], false);
    EXPECT_EQ(error_of([&] { m_auth->login("bob2", kPassword); }), kInvalid);

    // With no permissions given, the role's full set replaces the reduced one stored above. Bob
    // has to be active and complete again, or retiring ana below would be refused.
    m_auth->update_user(bob.id, {"bob", "Bob", std::nullopt, "SUPERVISOR", true, std::nullopt}, ana.id);
    // Opens a new session, so that the later password change has a live one to revoke in the last
    // row.
    m_auth->login("bob", kPassword);
    const UserAccount kept = m_auth->delete_user(ana.id, bob.id);
    EXPECT_FALSE(kept.is_active);
    EXPECT_TRUE(m_users.get_by_id(ana.id).has_value()) << "the row stays for the audit trail";
    const auto retired = audit("USER_ACCESS_RETIRED");
    ASSERT_EQ(retired.size(), 1U);
    EXPECT_EQ(retired[0].details,
              (Json{{"username", "ana.perez"}, {"role", "SUPERVISOR"}, {"retained_for_audit", true}}));
    EXPECT_EQ(error_of([&] { m_auth->deactivate_user(bob.id, bob.id); }), last);

    m_auth->set_user_password(bob.id, "Nueva-Clave 9", bob.id);
    EXPECT_EQ(revoke_reasons(bob.id).back(), "PASSWORD_CHANGED");
    // The actor is allowed to manage accounts, so the missing user is what causes the refusal and
    // not the permission check.
    EXPECT_EQ(error_of([&] {
                  m_auth->update_user(4242, {"x", "X", {}, "", true, {}}, bob.id);
              }),
              "El usuario no existe");
}

// Accounts stored under an older scheme must still get in, and a successful login swaps the hash
// for one made with the current parameters, since only then is the plain password at hand.
TEST_F(AuthServiceTest, VerifiesOlderHashesAndReplacesThemAtLogin)
{
    // PBKDF2-SHA256, 1000 iterations, salt 00..0f, derived independently with Python's hashlib.
    const std::string pbkdf2 = "pbkdf2_sha256$1000$000102030405060708090a0b0c0d0e0f$"
                               "1862a09def87cfda57c989d8f8c8412aff7b438b2b0861e7241a7c16297e72d7";
    // Created through the repository, because the service would hash the password itself and never
    // store this older format.
    const auto user = m_users.create("vieja", "Cuenta Vieja", pbkdf2);
    EXPECT_TRUE(m_auth->verify_user_password(user.id, kPassword));
    EXPECT_FALSE(m_auth->verify_user_password(999, kPassword));
    m_auth->login("Vieja", kPassword);
    const std::string rehashed = m_users.get_by_id(user.id)->password_hash;
    // The expected form is scrypt, the three cost values 16, 1 and 1, then 32 hex digits of salt
    // (16 bytes) and 64 of derived key (32 bytes).
    EXPECT_TRUE(std::regex_match(rehashed, std::regex("scrypt\\$16\\$1\\$1\\$[0-9a-f]{32}\\$[0-9a-f]{64}")));
    EXPECT_TRUE(m_auth->verify_password(kPassword, rehashed));
    m_auth->login("vieja", kPassword);
    EXPECT_EQ(m_users.get_by_id(user.id)->password_hash, rehashed) << "a current hash is kept";
}

// Runs the same schedule for an existing and an unknown name, with stored and with in-memory
// counts. If unknown names never locked, the lock message itself would reveal which accounts
// exist.
TEST_F(AuthServiceTest, LockoutEscalatesAlikeForKnownAndUnknownNames)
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
            // The fifth failure starts a lock of 30 s. After 10.5 s there are 19.5 s left, shown
            // as 20, and even the right password is refused until they have passed.
            advance(10.5);
            EXPECT_EQ(error_of([&] { auth->login(name, kPassword); }), wait_message(20));
            EXPECT_EQ(error_of([&] { auth->login(name, kPassword); }), wait_message(20)) << "refusals are not counted";
            advance(19.5);
            // Once a lock has run out, a single failure starts the next, twice as long: 60, 120,
            // 240, 480. The following doubling would give 960 and is capped at 900, where it
            // stays.
            for (const int lock : {60, 120, 240, 480, 900, 900}) {
                EXPECT_EQ(error_of([&] { auth->login(name, "mala"); }), kInvalid);
                // Half a second in, 59.5 s of a 60 s lock remain, shown as 60. Waiting the other
                // lock - 0.5 s lands exactly on the end, which also proves that the refused
                // attempt did not prolong the lock.
                advance(0.5);
                EXPECT_EQ(error_of([&] { auth->login(name, "mala"); }), wait_message(lock));
                advance(lock - 0.5);
            }
        }
    }
    // A restart keeps the persistent lock; a success clears every count.
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", "mala"); }), kInvalid);
    auto restarted = make_service(true, kMasterKey);
    EXPECT_EQ(error_of([&] { restarted->login("ana.perez", kPassword); }), wait_message(901));
    // Exactly 900 s later the lock is over. The right password is then accepted and the stored
    // attempt record disappears.
    advance(900);
    restarted->login("ana.perez", kPassword);
    EXPECT_EQ(m_security.get_login_attempt("ana.perez"), std::nullopt);
}

// A hash that scrypt rejects must look like a wrong password: same message, same counting and the
// same lock, with no library error reaching the caller.
TEST_F(AuthServiceTest, StoredHashThatScryptRefusesIsAnOrdinaryFailure)
{
    // Every field is within its own bound, but scrypt needs N < 2^(16 r).
    const std::string stored = "scrypt$1048576$1$16$" + std::string(32, '0') + "$" + std::string(64, '0');
    const auto user = m_users.create("rota", "Cuenta Rota", stored);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(error_of([&] { m_auth->login("rota", kPassword); }), kInvalid);
    }
    EXPECT_EQ(m_security.get_login_attempt("rota")->failure_count, 5);
    // No time has passed since the fifth failure, so the full 30 s remain and the message says 31.
    EXPECT_EQ(error_of([&] { m_auth->login("rota", kPassword); }), wait_message(31));
    EXPECT_FALSE(m_auth->verify_user_password(user.id, kPassword));
}

// Parallel guesses at one account are checked one after another, so the lock stops them as it stops a sequence:
// five failures lock, and a success before the lock starts the count again.
TEST_F(AuthServiceTest, ParallelLoginsOnOneAccountMeetTheLock)
{
    const UserAccount ana = admin();
    // Slow enough that unserialised checks would all overlap.
    persistence::UserUpdate update;
    update.password_hash = domain::hash_password(kPassword, {4096, 8, 1});
    m_users.update_user(ana.id, update);
    constexpr int kLogins = 16;
    constexpr int kRightOne = 7;
    for (const bool with_security : {true, false}) {
        SCOPED_TRACE(with_security ? "persistent" : "in memory");
        auto auth = make_service(with_security, kMasterKey);
        // Sized before the threads start. Each thread writes its own element and nothing
        // reallocates, so the results need no lock.
        std::vector<std::string> outcomes(kLogins);
        {
            // Holds the threads back until all 16 have arrived, so that the logins begin together
            // and do not follow the order of thread creation.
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
        // The clock stands still during the run, so a lock cannot expire and each refusal it
        // causes carries the full wait of 31.
        const auto wrong_checked = std::count(outcomes.begin(), outcomes.end(), kInvalid);
        const auto locked = std::count(outcomes.begin(), outcomes.end(), wait_message(31));
        const bool signed_in = outcomes[kRightOne] == "no error";
        EXPECT_GE(wrong_checked, 5);
        // If the right password gets in, up to four failures may have come before it and five more
        // are needed after the reset, at most 4 + 5 = 9. If it met the lock instead, exactly five
        // wrong ones were checked.
        EXPECT_LE(wrong_checked, signed_in ? 9 : 5);
        // Each login must end in one of the three expected ways. A database error or any other
        // exception would leave the sum short of 16.
        EXPECT_EQ(wrong_checked + locked + (signed_in ? 1 : 0), kLogins);
        EXPECT_EQ(error_of([&] { auth->login("ana.perez", kPassword); }), wait_message(31)) << "the lock holds";
        if (with_security) {
            EXPECT_EQ(m_security.get_login_attempt("ana.perez")->failure_count, 5);
        }
    }
}

TEST_F(AuthServiceTest, FourFailuresThenSuccessClearTheCounts)
{
    admin();
    // The second round is what proves the reset: if the first four failures still counted, the
    // next one would be the fifth and would lock the account.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", "mala"); }), kInvalid);
        }
        EXPECT_EQ(m_auth->login(" ANA.PEREZ ", kPassword).username, "ana.perez");
        EXPECT_EQ(m_security.get_login_attempt("ana.perez"), std::nullopt);
    }
}

// Compares how long a wrong password takes for a known and an unknown name. An unknown name
// answered without hashing would return far sooner and give itself away by timing.
TEST_F(AuthServiceTest, UnknownNamesCostTheSamePasswordWork)
{
    admin();
    AuthServiceOptions options;
    options.password_hash_parameters = {4096, 8, 1};
    AuthService slow(m_users, m_audit, options);
    // The known account is given a hash of the same cost as the service uses, so both paths are
    // measured against equal scrypt work.
    persistence::UserUpdate update;
    update.password_hash = slow.hash_password(kPassword);
    m_users.update_user(m_users.get_by_username("ana.perez")->id, update);
    // Each unknown name is new, so that no lock cuts the measurement short.
    int unknown = 0;
    auto fastest = [&](bool known) {
        double best = 1e9;
        // The best of three drops delays from other processes. Three failures on the known name
        // also stay under the five that would lock it and skip the hashing.
        for (int i = 0; i < 3; ++i) {
            const std::string name = known ? "ana.perez" : "nadie" + std::to_string(++unknown);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(error_of([&] { slow.login(name, "mala"); }), kInvalid);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    fastest(false); // the stand-in hash is made on first use
    // The bound is loose to tolerate noise: an unknown name must take over 30 % of the time of a
    // known one, which an answer without hashing would miss by a wide margin.
    EXPECT_GT(fastest(false), 0.3 * fastest(true));
}

TEST_F(AuthServiceTest, SessionsExpireRevokeAndResume)
{
    const UserAccount ana = admin();
    const auto plain = m_auth->login("ana.perez", kPassword);
    const auto remembered = m_auth->login("ana.perez", kPassword, std::nullopt, true);
    ASSERT_TRUE(plain.session_token && remembered.session_token);
    // A plain session lasts 8 hours and a remembered one 30 days, both counted from the frozen
    // wall clock and therefore comparable without tolerance.
    EXPECT_EQ(plain.session_expires_at, domain::add_seconds(m_wall, 8 * 3600));
    EXPECT_EQ(remembered.session_expires_at, domain::add_seconds(m_wall, 30 * 86400));
    EXPECT_FALSE(plain.remembered_session);
    EXPECT_TRUE(remembered.remembered_session);
    EXPECT_EQ(plain.session_token->size(), 64U);
    EXPECT_EQ(plain.login_result(),
              (domain::LoginResult{ana.id, "ana.perez", "Ana Pérez", "SUPERVISOR", "NO_DEFINIDO"}));
    EXPECT_EQ(audit("USER_LOGIN").size(), 2U);

    {
        auto session = m_factory.open();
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

    // Brings the clock to the exact expiry of the plain session, which already counts as expired.
    // The remembered session has most of its 30 days left and can be used for the revocation
    // checks below.
    advance(8 * 3600);
    EXPECT_EQ(error_of([&] { m_auth->validate_session(*plain.session_token); }), "La sesion no es valida o expiro")
        << "expiry equal to now";
    EXPECT_EQ(error_of([&] { m_auth->validate_session("desconocido"); }), "La sesion no es valida o expiro");

    EXPECT_TRUE(m_auth->revoke_session(*remembered.session_token, "APPLICATION_CLOSED"));
    // A second revocation finds nothing to revoke and returns false. It adds no audit row and
    // leaves the first reason in place, as the next checks confirm.
    EXPECT_FALSE(m_auth->revoke_session(*remembered.session_token, "USER_LOGOUT"));
    const auto revoked = audit("SESSION_REVOKED");
    ASSERT_EQ(revoked.size(), 1U);
    EXPECT_EQ(revoked[0].actor, std::nullopt);
    EXPECT_EQ(revoked[0].entity_type, "sessions");
    EXPECT_EQ(revoked[0].entity_id, std::nullopt);
    EXPECT_EQ(revoked[0].details, (Json{{"reason", "APPLICATION_CLOSED"}}));
    EXPECT_EQ(revoke_reasons(ana.id).back(), "APPLICATION_CLOSED");
    EXPECT_EQ(error_of([&] { m_auth->resume_session(*remembered.session_token); }), "La sesion no es valida o expiro");

    // Without a session store, login succeeds but has no token or expiry to give, even when asked
    // to remember. Revoking then reports false, while validating throws because it has no way to
    // answer.
    auto without_store = make_service(false, std::nullopt);
    const auto bare = without_store->login("ana.perez", kPassword, std::nullopt, true);
    EXPECT_EQ(bare.session_token, std::nullopt);
    EXPECT_EQ(bare.to_json()["session_expires_at"], nullptr);
    EXPECT_FALSE(without_store->revoke_session("x"));
    EXPECT_EQ(error_of([&] { without_store->validate_session("x"); }),
              "El almacenamiento de sesiones no esta configurado");
}

// Follows a factor through its whole life: pending, confirmed, used by code and by recovery code,
// then removed. Steps are named by their offset from the current time, and the clock moves on when
// a fresh step is needed.
TEST_F(AuthServiceTest, SecondFactorEnrolsAndGuardsTheLogin)
{
    const UserAccount ana = admin();
    const auto enrollment = m_auth->begin_mfa_enrollment(ana.id);
    EXPECT_EQ(enrollment.otpauth_uri,
              "otpauth://totp/Horalis%3Aana.perez?secret=" + enrollment.secret +
                  "&issuer=Horalis&algorithm=SHA1&digits=6&period=30");
    const auto pending = m_security.get_mfa_credential(ana.id);
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(pending->enabled);
    // The secret is stored encrypted, so the plain text must not occur in the column, yet the
    // master key has to give it back.
    EXPECT_EQ(pending->encrypted_secret.find(enrollment.secret), std::string::npos);
    EXPECT_EQ(domain::to_string(domain::Fernet(kMasterKey).decrypt(pending->encrypted_secret)), enrollment.secret);
    m_auth->login("ana.perez", kPassword); // a pending factor does not block

    // Makes the code an authenticator would show at the given number of seconds from now. An
    // offset of 30 is the next step and -30 the previous one.
    auto code_at = [&](std::int64_t offset) {
        return domain::totp_code(enrollment.secret, unix_now() + offset);
    };
    // 60 s ahead is two steps away and is refused. One step ahead is accepted further down, so the
    // tolerance for a fast clock is a single step.
    EXPECT_EQ(error_of([&] { m_auth->confirm_mfa_enrollment(ana.id, code_at(60)); }), "El codigo MFA no es valido");
    const auto codes = m_auth->confirm_mfa_enrollment(ana.id, code_at(0));
    ASSERT_EQ(codes.size(), 8U);
    for (const auto& code : codes) {
        EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z2-7]{4}-[A-Z2-7]{4}"))) << code;
    }
    EXPECT_EQ(audit("MFA_ENABLED").size(), 1U);
    // Recovery codes are handed out once in plain form. The stored JSON must not contain them.
    EXPECT_EQ(m_security.get_mfa_credential(ana.id)->recovery_codes_json.find(codes[0]), std::string::npos);

    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword); }), "Se requiere codigo MFA");
    EXPECT_EQ(m_security.get_login_attempt("ana.perez")->failure_count, 1) << "the prompt counts one failure";
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, code_at(0)); }), "El codigo MFA no es valido")
        << "the step used to confirm cannot be replayed";
    advance(30);
    const std::string next = code_at(0);
    EXPECT_EQ(m_auth->login("ana.perez", kPassword, next).user_id, ana.id);
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, next); }), "El codigo MFA no es valido");
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, code_at(-30)); }), "El codigo MFA no es valido")
        << "an earlier step after a later one";
    EXPECT_EQ(m_auth->login("ana.perez", kPassword, code_at(30)).user_id, ana.id) << "the next step is accepted";

    // A recovery code is accepted in lower case and with outer spaces, but a single time: using it
    // again in its original form fails.
    std::string typed = codes[3];
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(m_auth->login("ana.perez", kPassword, "  " + typed + " ").user_id, ana.id);
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, codes[3]); }), "El codigo MFA no es valido");

    // Without the key the factor cannot be checked; a malformed key stops construction.
    EXPECT_EQ(error_of([&] { make_service(true, std::nullopt)->login("ana.perez", kPassword, "123456"); }),
              "MFA requiere ATTENDANCE_MFA_MASTER_KEY");
    EXPECT_EQ(error_of([&] { make_service(true, std::nullopt)->begin_mfa_enrollment(ana.id); }),
              "MFA requiere ATTENDANCE_MFA_MASTER_KEY");
    // A well-formed key other than the one used for encryption is noticed when the stored secret
    // is decrypted, and not at construction.
    EXPECT_EQ(
        error_of([&] { make_service(true, domain::Fernet::generate_key())->login("ana.perez", kPassword, "123456"); }),
        "No se pudo descifrar la credencial MFA");
    EXPECT_EQ(error_of([&] { make_service(true, "clave-corta"); }),
              "ATTENDANCE_MFA_MASTER_KEY no es una clave Fernet valida");

    // This message is written without the accent that the login message has, so the shared
    // constant would not match.
    EXPECT_EQ(error_of([&] { m_auth->disable_mfa(ana.id, "mala"); }), "Usuario o contraseña invalidos");
    // Opens a session with an unused recovery code, so that the last session row is live when the
    // factor is removed and its revocation can be seen.
    const auto session = m_auth->login("ana.perez", kPassword, codes[5]);
    EXPECT_TRUE(m_auth->disable_mfa(ana.id, kPassword));
    // With no factor left there is nothing to disable, so the result is false and no second audit
    // row is added.
    EXPECT_FALSE(m_auth->disable_mfa(ana.id, kPassword));
    EXPECT_EQ(revoke_reasons(ana.id).back(), "MFA_DISABLED");
    EXPECT_EQ(audit("MFA_DISABLED").size(), 1U);
    EXPECT_EQ(m_auth->login("ana.perez", kPassword).user_id, ana.id);
}

// A code is good once per user, whichever service or process sees it first.
TEST_F(AuthServiceTest, AcceptedTotpStepIsRefusedByAnyLaterServiceOrProcess)
{
    const UserAccount ana = admin();
    const std::string secret = m_auth->begin_mfa_enrollment(ana.id).secret;
    m_auth->confirm_mfa_enrollment(ana.id, domain::totp_code(secret, unix_now()));
    // A new service has no memory of the accepted step, so its refusal shows that the last step
    // used is kept in the database.
    auto restarted = make_service(true, kMasterKey);
    EXPECT_EQ(error_of([&] { restarted->login("ana.perez", kPassword, domain::totp_code(secret, unix_now())); }),
              kMfaInvalid)
        << "the code that confirmed the enrolment";
    advance(30);
    const std::string code = domain::totp_code(secret, unix_now());
    EXPECT_EQ(restarted->login("ana.perez", kPassword, code).user_id, ana.id);
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, code); }), kMfaInvalid);
    EXPECT_EQ(error_of([&] { make_service(true, kMasterKey)->login("ana.perez", kPassword, code); }), kMfaInvalid);

    // Two processes present the next code at the same moment: exactly one gets in.
    advance(30);
    const std::string raced = domain::totp_code(secret, unix_now());
    // Opens its own runtime, repositories and service on the same file, and runs once in each
    // process. An SQLite connection must not be carried across a fork, so the fixture's objects
    // are not used for the login.
    const auto sign_in = [&] {
        persistence::DatabaseRuntime runtime("sqlite:///" + m_db.database_path().string());
        const auto factory = runtime.start().session_factory();
        persistence::UserRepository users(factory, m_db.folder());
        persistence::AuditRepository audit_repository(factory);
        AuditService audit(audit_repository);
        persistence::SecurityRepository security(factory);
        AuthServiceOptions options;
        // Copies the time by value. Both processes therefore judge the code at the same instant,
        // which lies within its step.
        options.wall_time_fn = [wall = m_wall] {
            return wall;
        };
        options.security_repository = &security;
        options.mfa_master_key = kMasterKey;
        AuthService auth(users, audit, options);
        return error_of([&] { auth.login("ana.perez", kPassword, raced); });
    };
    // The pipe is the starting signal: the child blocks on it until the parent has returned from
    // fork and is about to sign in.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        // Exit codes tell the parent what happened: 0 signed in, 1 refused as an invalid code, 2
        // any other refusal, 3 no starting byte, 4 something thrown that was not a std::exception.
        // The child reports this way because a failed assertion in its copy of the test would not
        // reach the parent.
        int rc = 3;
        if (::read(go[0], &byte, 1) == 1) {
            try {
                const std::string outcome = sign_in();
                rc = outcome == "no error" ? 0 : outcome == kMfaInvalid ? 1 : 2;
            } catch (...) {
                rc = 4;
            }
        }
        ::_exit(rc);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    const std::string parent_outcome = sign_in();
    int status = 0;
    // Collects the child before its result is judged. Anything but 0 or 1 means the race itself
    // did not take place as planned.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int child_rc = WEXITSTATUS(status);
    ASSERT_TRUE(child_rc == 0 || child_rc == 1) << "child " << child_rc;
    const bool parent_won = parent_outcome == "no error";
    if (!parent_won) {
        EXPECT_EQ(parent_outcome, kMfaInvalid);
    }
    // The two values differ exactly when one process won and the other did not, so this fails both
    // if the code was accepted twice and if it was accepted by neither.
    EXPECT_NE(parent_won, child_rc == 0) << "exactly one of the two";
}

// Starting a new enrolment must not weaken or lock an account that already has a factor. The first
// secret goes on working until the second is confirmed, and is then replaced in one go.
TEST_F(AuthServiceTest, RestartedEnrolmentKeepsTheEnabledFactorUntilConfirmed)
{
    const UserAccount ana = admin();
    const std::string first = m_auth->begin_mfa_enrollment(ana.id).secret;
    m_auth->confirm_mfa_enrollment(ana.id, domain::totp_code(first, unix_now()));
    const auto enabled = m_security.get_mfa_credential(ana.id);

    const std::string second = m_auth->begin_mfa_enrollment(ana.id).secret;
    const auto kept = m_security.get_mfa_credential(ana.id);
    ASSERT_TRUE(enabled && kept);
    EXPECT_TRUE(kept->enabled) << "the working factor is untouched";
    EXPECT_EQ(kept->encrypted_secret, enabled->encrypted_secret);
    EXPECT_EQ(kept->recovery_codes_json, enabled->recovery_codes_json);
    advance(30);
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword); }), "Se requiere codigo MFA");
    m_auth->login("ana.perez", kPassword, domain::totp_code(first, unix_now()));

    // Moves past the step just used for login. Used steps are remembered per user, so the new
    // secret also needs a later step to be confirmed.
    advance(30);
    const auto codes = m_auth->confirm_mfa_enrollment(ana.id, domain::totp_code(second, unix_now()));
    EXPECT_EQ(codes.size(), 8U);
    const auto swapped = m_security.get_mfa_credential(ana.id);
    EXPECT_TRUE(swapped->enabled);
    EXPECT_EQ(domain::to_string(domain::Fernet(kMasterKey).decrypt(swapped->encrypted_secret)), second);
    advance(30);
    // The old secret is refused although its step is new. The refusal does not use up the step,
    // since the new secret signs in with the same step right after.
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, domain::totp_code(first, unix_now())); }),
              "El codigo MFA no es valido");
    EXPECT_EQ(m_auth->login("ana.perez", kPassword, domain::totp_code(second, unix_now())).user_id, ana.id);
}

TEST_F(AuthServiceTest, ResetTokensAreClampedAndUsableOnce)
{
    const UserAccount ana = admin();
    const UserAccount op = m_auth->create_user("operador", "Operador", kPassword, "", "OPERADOR", {}, ana.id);
    // Looks the token up by its SHA-256 digest, the form in which it is stored. A missing row is
    // reported with EXPECT because ASSERT returns without a value and cannot be used in a lambda
    // that returns one.
    const auto expiry_of = [&](const std::string& token) {
        auto session = m_factory.open();
        auto row = session.query("SELECT expires_at FROM password_reset_tokens WHERE token_hash = ?",
                                 domain::sha256_hex(token));
        EXPECT_TRUE(row.step());
        return row.column_text(0);
    };
    // The requested lifetime is held between 5 and 30 minutes: 1 becomes 5 and 60 becomes 30, with
    // no error in either case.
    EXPECT_EQ(expiry_of(m_auth->issue_password_reset_token(op.id, ana.id, 1)),
              domain::format_storage(domain::add_minutes(m_wall, 5)));
    EXPECT_EQ(expiry_of(m_auth->issue_password_reset_token(op.id, ana.id, 60)),
              domain::format_storage(domain::add_minutes(m_wall, 30)));
    const std::string token = m_auth->issue_password_reset_token(op.id, ana.id);
    EXPECT_EQ(token.size(), 54U);
    EXPECT_EQ(audit("PASSWORD_RESET_TOKEN_ISSUED").back().actor, ana.id);
    EXPECT_EQ(error_of([&] { m_auth->issue_password_reset_token(4242, ana.id); }), "El usuario no existe");

    // Gives the user a live session, so that the recovery has one to revoke.
    const auto session = m_auth->login("operador", kPassword);
    // A password that is refused does not consume the token, which the next call uses
    // successfully.
    EXPECT_EQ(error_of([&] { m_auth->reset_password_with_token(token, "corta"); }),
              "La contraseña debe tener al menos 8 caracteres");
    EXPECT_EQ(m_auth->reset_password_with_token(token, "Recuperada-7").id, op.id);
    EXPECT_EQ(revoke_reasons(op.id).back(), "PASSWORD_RECOVERED");
    // The actor is empty because whoever presents the token is not signed in.
    EXPECT_EQ(audit("PASSWORD_RECOVERED").back().actor, std::nullopt);
    EXPECT_TRUE(m_auth->verify_user_password(op.id, "Recuperada-7"));
    EXPECT_EQ(error_of([&] { m_auth->reset_password_with_token(token, "Otra-Clave 8"); }),
              "El token de recuperacion no es valido o expiro");
    const std::string late = m_auth->issue_password_reset_token(op.id, ana.id, 5);
    // The token lasts 5 minutes, or 300 s, so 301 s puts it just past its expiry.
    advance(301);
    EXPECT_EQ(error_of([&] { m_auth->reset_password_with_token(late, "Otra-Clave 8"); }),
              "El token de recuperacion no es valido o expiro");
}

} // namespace
} // namespace velmora::application
