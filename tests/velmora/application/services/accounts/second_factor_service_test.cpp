/*
 * Exercises the second factor from enrolment to removal, with codes computed from the enrolled
 * secret at the tests' clock. An enrolment stays pending until a valid code confirms it; from then
 * on a login needs a fresh time-based code or an unused recovery code. The last accepted 30-second
 * step is shared through the database, so a code spent in one service or process is spent in all
 * of them. For that reason the tests advance the clock by 30 before they need another code.
 */
#include "velmora/application/services/accounts/second_factor_service.h"

#include <algorithm>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../account_services_fixture.h"
#include "velmora/application/services/accounts/login_refusal.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/fernet.h"
#include "velmora/domain/totp.h"
#include "velmora/persistence/database_runtime.h"

namespace velmora::application {
namespace {

using domain::Json;

// Enrolment, recovery codes and the check at sign-in, through the service facade.
class SecondFactorServiceTest : public test::AccountServicesTest
{
};

// Walks one account through the whole life of a factor. The order matters, since each accepted
// code uses up its time step and each successful login clears the failures counted before it,
// which keeps the many refusals here short of the lock.
TEST_F(SecondFactorServiceTest, SecondFactorEnrolsAndGuardsTheLogin)
{
    const UserAccount ana = admin();
    const auto enrollment = m_auth->second_factor().begin_mfa_enrollment(ana.id);
    EXPECT_EQ(enrollment.otpauth_uri,
              "otpauth://totp/Horalis%3Aana.perez?secret=" + enrollment.secret +
                  "&issuer=Horalis&algorithm=SHA1&digits=6&period=30");
    const auto pending = m_security.get_mfa_credential(ana.id);
    ASSERT_TRUE(pending.has_value());
    EXPECT_FALSE(pending->enabled);
    EXPECT_EQ(pending->encrypted_secret.find(enrollment.secret), std::string::npos);
    EXPECT_EQ(domain::to_string(domain::Fernet(kMasterKey).decrypt(pending->encrypted_secret)), enrollment.secret);
    m_auth->login("ana.perez", kPassword); // a pending factor does not block

    // The offset is in seconds, so 30 means the next step and -30 the one before.
    auto code_at = [&](std::int64_t offset) {
        return domain::totp_code(enrollment.secret, unix_now() + offset);
    };
    // Two steps ahead is outside the accepted window, while one step ahead is accepted further
    // down.
    EXPECT_EQ(error_of([&] { m_auth->second_factor().confirm_mfa_enrollment(ana.id, code_at(60)); }),
              "El codigo MFA no es valido");
    const auto codes = m_auth->second_factor().confirm_mfa_enrollment(ana.id, code_at(0));
    ASSERT_EQ(codes.size(), 8U);
    for (const auto& code : codes) {
        EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z2-7]{4}-[A-Z2-7]{4}"))) << code;
    }
    EXPECT_EQ(audit("MFA_ENABLED").size(), 1U);
    // Recovery codes are returned once, by the confirmation, and the stored column must not
    // contain them in readable form.
    EXPECT_EQ(m_security.get_mfa_credential(ana.id)->recovery_codes_json.find(codes[0]), std::string::npos);

    // The dialog asks for the code on the reason, not on the text.
    try {
        (void)m_auth->login("ana.perez", kPassword);
        ADD_FAILURE() << "a password without its code signed in";
    } catch (const application::LoginRefused& refused) {
        EXPECT_EQ(refused.reason(), application::LoginRefusalReason::SecondFactorRequired);
        EXPECT_STREQ(refused.what(), "Se requiere codigo MFA");
    }
    EXPECT_EQ(m_security.get_login_attempt("ana.perez")->failure_count, 1) << "the prompt counts one failure";
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, code_at(0)); }), "El codigo MFA no es valido")
        << "the step used to confirm cannot be replayed";
    // Call the confirming step T. This moves to T+1, whose code is accepted once; then T is
    // refused as older than the last accepted step, and T+2 is accepted although it lies 30
    // seconds ahead.
    advance(30);
    const std::string next = code_at(0);
    EXPECT_EQ(m_auth->login("ana.perez", kPassword, next).user_id, ana.id);
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, next); }), "El codigo MFA no es valido");
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, code_at(-30)); }), "El codigo MFA no es valido")
        << "an earlier step after a later one";
    EXPECT_EQ(m_auth->login("ana.perez", kPassword, code_at(30)).user_id, ana.id) << "the next step is accepted";

    std::string typed = codes[3];
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
    // A recovery code may be typed in lower case with spaces around it, and it works once: the
    // exact spelling is refused right after.
    EXPECT_EQ(m_auth->login("ana.perez", kPassword, "  " + typed + " ").user_id, ana.id);
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, codes[3]); }), "El codigo MFA no es valido");

    // Without the key the factor cannot be checked; a malformed key stops construction.
    EXPECT_EQ(error_of([&] { make_service(true, std::nullopt)->login("ana.perez", kPassword, "123456"); }),
              "MFA requiere ATTENDANCE_MFA_MASTER_KEY");
    EXPECT_EQ(error_of([&] { make_service(true, std::nullopt)->second_factor().begin_mfa_enrollment(ana.id); }),
              "MFA requiere ATTENDANCE_MFA_MASTER_KEY");
    // A well-formed key that is not the one used for encryption passes construction and fails only
    // when the secret has to be decrypted.
    EXPECT_EQ(
        error_of([&] { make_service(true, domain::Fernet::generate_key())->login("ana.perez", kPassword, "123456"); }),
        "No se pudo descifrar la credencial MFA");
    EXPECT_EQ(error_of([&] { make_service(true, "clave-corta"); }),
              "ATTENDANCE_MFA_MASTER_KEY no es una clave Fernet valida");

    EXPECT_EQ(error_of([&] { m_auth->second_factor().disable_mfa(ana.id, "mala"); }), "Usuario o contraseña invalidos");
    // Steps up to T+2 are already spent and the clock still stands at T+1, so only a recovery code
    // can sign in here. The session gives disable_mfa something to revoke.
    const auto session = m_auth->login("ana.perez", kPassword, codes[5]);
    EXPECT_TRUE(m_auth->second_factor().disable_mfa(ana.id, kPassword));
    // With no factor left, disabling returns false and adds no second audit entry.
    EXPECT_FALSE(m_auth->second_factor().disable_mfa(ana.id, kPassword));
    EXPECT_EQ(revoke_reasons(ana.id).back(), "MFA_DISABLED");
    EXPECT_EQ(audit("MFA_DISABLED").size(), 1U);
    EXPECT_EQ(m_auth->login("ana.perez", kPassword).user_id, ana.id);
}

// A code is good once per user, whichever service or process sees it first.
TEST_F(SecondFactorServiceTest, AcceptedTotpStepIsRefusedByAnyLaterServiceOrProcess)
{
    const UserAccount ana = admin();
    const std::string secret = m_auth->second_factor().begin_mfa_enrollment(ana.id).secret;
    m_auth->second_factor().confirm_mfa_enrollment(ana.id, domain::totp_code(secret, unix_now()));
    auto restarted = make_service(true, kMasterKey);
    EXPECT_EQ(error_of([&] { restarted->login("ana.perez", kPassword, domain::totp_code(secret, unix_now())); }),
              kMfaInvalid)
        << "the code that confirmed the enrolment";
    advance(30);
    const std::string code = domain::totp_code(secret, unix_now());
    EXPECT_EQ(restarted->login("ana.perez", kPassword, code).user_id, ana.id);
    // Another service accepted this code, so m_auth can only know that from the database.
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, code); }), kMfaInvalid);
    EXPECT_EQ(error_of([&] { make_service(true, kMasterKey)->login("ana.perez", kPassword, code); }), kMfaInvalid);

    // Two processes present the next code at the same moment: exactly one gets in.
    advance(30);
    const std::string raced = domain::totp_code(secret, unix_now());
    // Builds a complete stack of its own on each call, because an open SQLite connection must not
    // be carried across fork. The repositories are declared before the service that refers to
    // them, so they are destroyed after it.
    const auto sign_in = [&] {
        persistence::DatabaseRuntime runtime("sqlite:///" + m_db.database_path().string());
        const auto factory = runtime.start().session_factory();
        persistence::UserRepository users(factory, m_db.folder());
        persistence::AuditRepository audit_repository(factory);
        AuditService audit(audit_repository);
        persistence::SecurityRepository security(factory);
        AuthServiceOptions options;
        options.clock = m_clock;
        options.security_repository = &security;
        options.mfa_master_key = kMasterKey;
        AuthService auth(users, audit, options);
        return error_of([&] { auth.login("ana.perez", kPassword, raced); });
    };
    // The pipe is the starting signal: the child blocks in read until the parent writes one byte,
    // right before the parent's own attempt.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its copy of the write end, so if the parent stops early it reads end of
    // file and does not wait for ever. It leaves through _exit, which skips the destructors and
    // exit handlers inherited from the test runner.
    if (child == 0) {
        ::close(go[1]);
        char byte = 0;
        // Exit codes: 0 signed in, 1 refused as an invalid code, 2 any other outcome, 3 no
        // starting signal, 4 an exception that error_of let through.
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
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int child_rc = WEXITSTATUS(status);
    // Only a sign-in or the expected refusal is a usable result; anything else, such as a database
    // error, would make the comparison below meaningless.
    ASSERT_TRUE(child_rc == 0 || child_rc == 1) << "child " << child_rc;
    const bool parent_won = parent_outcome == "no error";
    if (!parent_won) {
        EXPECT_EQ(parent_outcome, kMfaInvalid);
    }
    // The two flags must differ, so this fails both when both processes get in and when neither
    // does.
    EXPECT_NE(parent_won, child_rc == 0) << "exactly one of the two";
}

// Starting a second enrolment must not weaken or replace the factor in use: its secret and
// recovery codes stay the same and a code is still demanded. Only confirming with the second
// secret swaps them.
TEST_F(SecondFactorServiceTest, RestartedEnrolmentKeepsTheEnabledFactorUntilConfirmed)
{
    const UserAccount ana = admin();
    const std::string first = m_auth->second_factor().begin_mfa_enrollment(ana.id).secret;
    m_auth->second_factor().confirm_mfa_enrollment(ana.id, domain::totp_code(first, unix_now()));
    const auto enabled = m_security.get_mfa_credential(ana.id);

    const std::string second = m_auth->second_factor().begin_mfa_enrollment(ana.id).secret;
    const auto kept = m_security.get_mfa_credential(ana.id);
    ASSERT_TRUE(enabled && kept);
    EXPECT_TRUE(kept->enabled) << "the working factor is untouched";
    EXPECT_EQ(kept->encrypted_secret, enabled->encrypted_secret);
    EXPECT_EQ(kept->recovery_codes_json, enabled->recovery_codes_json);
    // The confirmation above spent the current step, so the first secret needs the next one to
    // sign in.
    advance(30);
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword); }), "Se requiere codigo MFA");
    m_auth->login("ana.perez", kPassword, domain::totp_code(first, unix_now()));

    advance(30);
    const auto codes = m_auth->second_factor().confirm_mfa_enrollment(ana.id, domain::totp_code(second, unix_now()));
    EXPECT_EQ(codes.size(), 8U);
    const auto swapped = m_security.get_mfa_credential(ana.id);
    EXPECT_TRUE(swapped->enabled);
    EXPECT_EQ(domain::to_string(domain::Fernet(kMasterKey).decrypt(swapped->encrypted_secret)), second);
    advance(30);
    // After the swap the old secret is useless even for a step nobody has used, and the new one
    // works for that same step.
    EXPECT_EQ(error_of([&] { m_auth->login("ana.perez", kPassword, domain::totp_code(first, unix_now())); }),
              "El codigo MFA no es valido");
    EXPECT_EQ(m_auth->login("ana.perez", kPassword, domain::totp_code(second, unix_now())).user_id, ana.id);
}

} // namespace
} // namespace velmora::application
