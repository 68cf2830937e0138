/*
 * Checks the life of a password reset token, from its issue by an authorised user to its single
 * use or its expiry. The requested minutes are held between 5 and 30, and a successful reset also
 * ends the account's open sessions. Tokens are found in the database by their SHA-256 digest, so
 * the raw value exists only where the issuing call returned it.
 */
#include "velmora/application/services/accounts/password_reset_service.h"

#include <string>

#include <gtest/gtest.h>

#include "../account_services_fixture.h"
#include "velmora/domain/crypto.h"

namespace velmora::application {
namespace {

using domain::Json;

// Reset tokens, through the service facade.
class PasswordResetServiceTest : public test::AccountServicesTest
{
};

TEST_F(PasswordResetServiceTest, ResetTokensAreClampedAndUsableOnce)
{
    const UserAccount ana = admin();
    const UserAccount op = m_auth->create_user("operador", "Operador", kPassword, "", "OPERADOR", {}, ana.id);
    const auto expiry_of = [&](const std::string& token) {
        auto session = m_factory.open();
        auto row = session.query("SELECT expires_at FROM password_reset_tokens WHERE token_hash = ?",
                                 domain::sha256_hex(token));
        EXPECT_TRUE(row.step());
        return row.column_text(0);
    };
    // One minute is raised to 5, and the 60 asked for below is cut to 30.
    EXPECT_EQ(expiry_of(m_auth->password_resets().issue_password_reset_token(op.id, ana.id, 1)),
              domain::format_storage(domain::add_minutes(wall(), 5)));
    EXPECT_EQ(expiry_of(m_auth->password_resets().issue_password_reset_token(op.id, ana.id, 60)),
              domain::format_storage(domain::add_minutes(wall(), 30)));
    const std::string token = m_auth->password_resets().issue_password_reset_token(op.id, ana.id);
    EXPECT_EQ(token.size(), 54U);
    EXPECT_EQ(audit("PASSWORD_RESET_TOKEN_ISSUED").back().actor, ana.id);
    EXPECT_EQ(error_of([&] { m_auth->password_resets().issue_password_reset_token(4242, ana.id); }),
              "El usuario no existe");

    // Opens a session so that the reset has something to revoke.
    const auto session = m_auth->login("operador", kPassword);
    // A password that breaks the rules must not use up the token, as the next call succeeds with
    // the same one.
    EXPECT_EQ(error_of([&] { m_auth->password_resets().reset_password_with_token(token, "corta"); }),
              "La contraseña debe tener al menos 8 caracteres");
    EXPECT_EQ(m_auth->password_resets().reset_password_with_token(token, "Recuperada-7").id, op.id);
    EXPECT_EQ(revoke_reasons(op.id).back(), "PASSWORD_RECOVERED");
    // Nobody is signed in during a recovery, so the audit entry has no actor.
    EXPECT_EQ(audit("PASSWORD_RECOVERED").back().actor, std::nullopt);
    EXPECT_TRUE(m_auth->verify_user_password(op.id, "Recuperada-7"));
    EXPECT_EQ(error_of([&] { m_auth->password_resets().reset_password_with_token(token, "Otra-Clave 8"); }),
              "El token de recuperacion no es valido o expiro");
    const std::string late = m_auth->password_resets().issue_password_reset_token(op.id, ana.id, 5);
    // Five minutes are 300 seconds, so 301 is just past the end. The message matches the one for a
    // used token.
    advance(301);
    EXPECT_EQ(error_of([&] { m_auth->password_resets().reset_password_with_token(late, "Otra-Clave 8"); }),
              "El token de recuperacion no es valido o expiro");
}

} // namespace
} // namespace velmora::application
