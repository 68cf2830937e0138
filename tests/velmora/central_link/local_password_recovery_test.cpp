/*
 * Signs recovery grants, hands them to recover_local_password and checks what is left in the
 * database: password hash, sessions, audit row and spent grants. Tests start from grant_payload(),
 * change fields if needed and pass the result through sign(), so a change made before signing is
 * covered by the signature and one made after it is not. Time is fixed by m_now; expiry is reached
 * by moving the fixture's clock, not by waiting.
 */
#include <chrono>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control_state_test_fixture.h"
#include "database_probe.h"
#include "error_text.h"
#include "people_seed.h"
#include "velmora/central_link/control_state_service.h"

namespace velmora::central_link {
namespace {

using domain::add_minutes;
using domain::add_seconds;
using domain::Json;
using test_fixture::kInstallationId;
using test_fixture::protocol_time;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

constexpr const char* kNewPassword = "Nueva-Clave-2025";

class LocalPasswordRecoveryTest : public test_fixture::ControlStateFixture
{
protected:
    // A grant for "ana" issued now, valid ten minutes.
    Json grant_payload(const std::string& grant_id = "g-1") const
    {
        return Json{{"purpose", "LOCAL_PASSWORD_RECOVERY"},
                    {"version", 1},
                    {"grant_id", grant_id},
                    {"username", "ana"},
                    {"issued_at", protocol_time(m_now)},
                    {"expires_at", protocol_time(add_minutes(m_now, 10))},
                    {"installation_id", kInstallationId}};
    }

    std::string password_hash() const
    {
        // Reads the user again on each call, so a hash taken before a recovery can be compared
        // with one taken after it.
        return m_users.get_by_id(m_ana)->password_hash;
    }

    // Inserted while the fixture is constructed, after its base class, so m_factory must be usable
    // by then and the account exists before a test body runs.
    std::int64_t m_ana = test::insert_user(m_factory, "ana", "Ana Ruiz");
};

TEST_F(LocalPasswordRecoveryTest, AValidGrantChangesTheHashRevokesSessionsAndIsSpentOnce)
{
    // Lasts eight hours and is checked again at the same m_now, so its later rejection cannot come
    // from expiry.
    const auto session = m_security.create_session(m_ana, m_now, std::chrono::hours(8));
    const Json grant = sign(grant_payload());

    const auto recovered = m_service->recover_local_password(grant, kNewPassword);

    EXPECT_EQ(recovered.username, "ana");
    EXPECT_TRUE(recovered.password_changed);
    EXPECT_TRUE(domain::verify_password(kNewPassword, password_hash()));
    EXPECT_FALSE(m_security.validate_session(session.token, m_now)) << "sessions revoked";
    EXPECT_EQ(test::count_rows(m_factory, "sessions WHERE revoke_reason = 'VENDOR_SIGNED_PASSWORD_RECOVERY'"), 1);
    const auto audits = test::audit_rows(m_factory, "PASSWORD_RECOVERED_WITH_VENDOR_GRANT");
    ASSERT_EQ(audits.size(), 1U);
    EXPECT_EQ(audits[0].entity_type, "users");
    EXPECT_EQ(audits[0].entity_id, std::to_string(m_ana));
    EXPECT_FALSE(audits[0].actor_user_id);
    EXPECT_EQ(domain::parse_json(audits[0].metadata_json.value_or("")), (Json{{"grant_id", "g-1"}}));

    // The second attempt uses another password, so if it got through, the hash check after it
    // would fail.
    EXPECT_THAT([&] { m_service->recover_local_password(grant, "Otra-Clave-2025"); },
                ThrowsMessage<domain::ValueError>(StrEq("El permiso de recuperacion ya fue utilizado")));
    EXPECT_TRUE(domain::verify_password(kNewPassword, password_hash()));
}

TEST_F(LocalPasswordRecoveryTest, RefusesGrantsThatDoNotHoldWithTheirTexts)
{
    using Edit = std::function<void(Json&)>;
    // The returned edit runs after this call has ended, so it holds copies; for the key that is
    // just the pointer, which needs a string that lives on, such as the literals below.
    const auto set = [](const char* key, Json value) -> Edit {
        return [key, value](Json& g) {
            g[key] = value;
        };
    };
    struct Case
    {
        const char* name;
        Edit edit;
        int now_offset_seconds;
        const char* refusal; // null: accepted
    };
    const char* kIncompatible = "El permiso de recuperacion no es compatible";
    const char* kExpired = "El permiso de recuperacion vencio";
    // Offsets count from m_now, the moment of issue. The grant lasts 600 seconds, so 601 is one
    // second past its end, and -121 sets the clock 2 minutes 1 second before issue; both give the
    // expired text. An empty edit leaves the payload as built.
    const Case cases[] = {
        {"valid 31 minutes",
         set("expires_at", protocol_time(add_minutes(m_now, 31))),
         0,
         "La vigencia del permiso no es valida"},
        {"version 2", set("version", 2), 0, kIncompatible},
        {"version x", set("version", "x"), 0, kIncompatible},
        {"version 1.5", set("version", 1.5), 0, kIncompatible},
        {"another purpose", set("purpose", "OTHER"), 0, kIncompatible},
        {"without grant id", [](Json& g) { g.erase("grant_id"); }, 0, "El permiso de recuperacion esta incompleto"},
        {"another installation", set("installation_id", "inst-2"), 0, "El permiso pertenece a otra instalacion"},
        {"issued 2 minutes 1 second ahead", {}, -121, kExpired},
        {"after expiry", {}, 601, kExpired},
        {"time not ISO", set("issued_at", "ayer"), 0, "Fecha y hora de protocolo invalida: ayer"},
        {"unknown user", set("username", "luis"), 0, "El usuario local no existe o esta inactivo"},
        {"version as text, name with capitals and blanks",
         [](Json& g) {
             g["version"] = " 1 ";
             g["username"] = "  ANA ";
         },
         0,
         nullptr},
    };
    int grant_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id per case, g-1, g-2 and so on, keeps a case from failing because an earlier one
        // spent the grant.
        Json payload = grant_payload("g-" + std::to_string(++grant_number));
        if (c.edit) {
            c.edit(payload);
        }
        m_clock->set_wall_utc(add_seconds(m_now, c.now_offset_seconds));
        const std::string before = password_hash();
        // Signed after the edit, so the refusal concerns the edited field and not the signature;
        // an empty text means nothing was refused.
        const auto refusal = test::message_of<domain::ValueError>(
            [&] { m_service->recover_local_password(sign(payload), kNewPassword); });
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, "");
            continue;
        }
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(password_hash(), before);
    }
}

TEST_F(LocalPasswordRecoveryTest, ARefusedPasswordOrSignatureLeavesTheGrantUnspent)
{
    const Json grant = sign(grant_payload());
    EXPECT_THAT([&] { m_service->recover_local_password(grant, "corta"); },
                ThrowsMessage<domain::ValueError>(StrEq("La contraseña debe tener al menos 8 caracteres")));
    // Altered after signing: the signature still belongs to the payload for "ana", so it no longer
    // matches.
    Json tampered = grant;
    tampered["payload"]["username"] = "admin";
    EXPECT_THAT([&] { m_service->recover_local_password(tampered, kNewPassword); },
                ThrowsMessage<domain::ValueError>(StrEq("La firma digital no es valida")));
    EXPECT_EQ(test::count_rows(m_factory, "used_recovery_grants"), 0);

    // The grant refused above with the short password still works, so that failure did not spend
    // it.
    EXPECT_NO_THROW(m_service->recover_local_password(grant, kNewPassword));
}

TEST_F(LocalPasswordRecoveryTest, AnInactiveAccountOrAMissingVendorKeyIsRefused)
{
    persistence::UserUpdate deactivate;
    deactivate.is_active = false;
    ASSERT_TRUE(m_users.update_user(m_ana, deactivate));
    EXPECT_THAT([&] { m_service->recover_local_password(sign(grant_payload()), kNewPassword); },
                ThrowsMessage<domain::ValueError>(StrEq("El usuario local no existe o esta inactivo")));

    // "ana" is still inactive here, so two reasons for refusal exist; the expected text is that of
    // the missing key.
    const auto no_key = make_service(std::nullopt);
    EXPECT_THAT([&] { no_key->recover_local_password(sign(grant_payload()), kNewPassword); },
                ThrowsMessage<domain::ValueError>(StrEq("La clave publica del emisor no esta configurada")));
}

} // namespace
} // namespace velmora::central_link
