/*
 * Checks two ways of issuing activation codes against real SQL storage and a fake central service.
 * Device codes are issued and redeemed locally: the tests follow one from its stored digest,
 * through a single successful activation, to the refusals for used, expired and malformed input.
 * Account codes are requested over HTTP, so those tests compare the JSON that was sent and confirm
 * that nothing is sent when a precondition fails. The fixture shares one database, one employee
 * and one settable clock, and expiry is reached by moving that clock instead of waiting.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "mobile_link_fixture.h"
#include "velmora/central_link/device_activation_service.h"
#include "velmora/central_link/mobile_account_activation_service.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

class ActivationCodeTest : public MobileLinkTest
{
protected:
    std::int64_t m_admin = test::insert_user(m_factory, "admin", "Admin");
    // Shares the fixture's clock, so setting m_clock in a test also moves the time this service
    // compares expiry against.
    DeviceActivationService m_codes{m_devices, m_clock};

    // Joins the hashes of all issued codes into one comma-separated text. An aggregate without
    // GROUP BY yields exactly one row even for an empty table, so step() succeeds whether or not a
    // code exists.
    std::string stored_hashes() const
    {
        auto session = m_factory.open();
        auto rows = session.query("SELECT group_concat(code_hash, ',') FROM device_activation_codes");
        EXPECT_TRUE(rows.step());
        return rows.column_text(0);
    }
};

TEST_F(ActivationCodeTest, AnIssuedCodeIsStoredOnlyAsItsDigestWithAClampedLifetime)
{
    struct Case
    {
        const char* name;
        std::optional<int> minutes;
        int expected_minutes;
    };
    // Lifetimes are held between 5 and 30 minutes: 1 becomes 5, 90 becomes 30, 17 passes
    // unchanged, and leaving the value out gives 10.
    const Case cases[] = {{"default", std::nullopt, 10}, {"too short", 1, 5}, {"too long", 90, 30}, {"inside", 17, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IssuedDeviceActivation issued =
            m_codes.issue_device_activation_code(m_employee, "B1", m_admin, c.minutes);
        // 24 bytes are 192 bits, and at 6 bits per character that is exactly 32 characters, so no
        // "=" padding appears.
        EXPECT_EQ(issued.activation_code.size(), 32u) << "24 random bytes in URL-safe Base64";
        EXPECT_EQ(issued.activation_code.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        EXPECT_EQ(issued.expires_at, domain::add_minutes(m_now, c.expected_minutes));
        // The joined text may also hold digests from earlier rounds of the loop, so the checks
        // search for a substring instead of comparing the whole text.
        const std::string hashes = stored_hashes();
        EXPECT_NE(hashes.find(domain::sha256_hex(issued.activation_code)), std::string::npos);
        EXPECT_EQ(hashes.find(issued.activation_code), std::string::npos);
    }
}

TEST_F(ActivationCodeTest, ACodeEnrolsOneDeviceOnceAndOnlyWhileValid)
{
    const IssuedDeviceActivation issued = m_codes.issue_device_activation_code(m_employee, "B1", m_admin);

    // The code and the device id are both passed with surrounding blanks, and both are accepted in
    // trimmed form. Employee and branch come from the issued code, because the phone supplies
    // neither.
    const persistence::AttendanceDevice device =
        m_codes.activate_mobile_device("  " + issued.activation_code + "\n", " phone-activated ", "phone-key-pem");

    EXPECT_EQ(device.device_id, "phone-activated");
    EXPECT_EQ(device.employee_id, m_employee);
    EXPECT_EQ(device.branch_id, "B1");
    EXPECT_EQ(device.public_key_pem, "phone-key-pem");
    EXPECT_THAT([&] { (void)m_codes.activate_mobile_device(issued.activation_code, "phone-other", "k"); },
                ThrowsMessage<domain::ValueError>(StrEq("El codigo de activacion ya fue utilizado")));

    const IssuedDeviceActivation later = m_codes.issue_device_activation_code(m_employee, "B1", m_admin, 5);
    // One second past the expiry time puts the clock just outside the five-minute lifetime. The
    // cases below all run at this time.
    m_clock->set_wall_utc(domain::add_seconds(later.expires_at, 1));
    struct Case
    {
        const char* name;
        std::string code;
        std::string device_id;
        const char* refusal;
    };
    // The order of checks shows here. " phone-7 " trims to seven characters and is refused for its
    // id although its code has also expired, so the id is checked before the expiry. A code cut to
    // 23 characters and an unknown one of full length get the same text, which does not tell the
    // caller which of the two happened.
    const Case cases[] = {
        {"expired", later.activation_code, "phone-late-1", "El codigo de activacion vencio"},
        {"code too short", later.activation_code.substr(0, 23), "phone-late-1", "El codigo de activacion no es valido"},
        {"device id too short", later.activation_code, " phone-7 ", "El identificador del dispositivo no es valido"},
        {"unknown code", std::string(32, 'x'), "phone-late-1", "El codigo de activacion no es valido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::message_of<domain::ValueError>(
                      [&] { (void)m_codes.activate_mobile_device(c.code, c.device_id, "k"); }),
                  c.refusal);
    }
    // Three of the refused attempts used this id, so a device found here would mean that a refusal
    // had still written a row.
    EXPECT_FALSE(m_devices.get_device("phone-late-1"));
}

TEST_F(ActivationCodeTest, AccountCodesAreAskedOfTheCentralServiceForTheStoredEmployeeCode)
{
    MobileAccountActivationService accounts(stores(), m_client);

    // The lower-case input must reach the central service as the stored spelling "EMP-7", as the
    // body compared below shows.
    const Json created = accounts.create_mobile_account_activation_code("emp-7", 48);

    EXPECT_FALSE(created.value("activation_code", "").empty());
    const auto sent = requests_to("POST", "/mobile-account-activations");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().json(),
              (Json{{"employee_code", "EMP-7"},
                    {"lifetime_hours", 48},
                    {"authorization_template",
                     Json{{"installation_id", kInstallationId},
                          {"employee_id", m_employee},
                          {"branch_id", "B1"},
                          {"client_code", "acme norte"},
                          {"relay_endpoint", m_central.url()},
                          {"encryption_public_key_pem", m_encryption.public_key_pem}}}}));

    const Json listed = accounts.list_mobile_account_activation_codes("EMP-7");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["status"], "ACTIVE");
    (void)accounts.revoke_mobile_account_activation_code(listed[0]["activation_id"].get<std::string>());
    // Revoking changes the status but keeps the entry in the list, so index 0 is still valid after
    // the call.
    EXPECT_EQ(accounts.list_mobile_account_activation_codes("EMP-7")[0]["status"], "REVOKED");
}

TEST_F(ActivationCodeTest, AccountCodesAreRefusedWithoutTheirPreconditions)
{
    const std::int64_t inactive = m_employees.create(test::employee_values("EMP-8", "Ana"), std::nullopt).id;
    (void)m_employees.set_active(inactive, false, std::nullopt);
    const std::string unlinked = "Este PC todavía no está vinculado con la Central";

    EXPECT_EQ(test::message_of<domain::ValueError>([&] {
                  (void)MobileAccountActivationService(stores(false), m_client)
                      .create_mobile_account_activation_code("EMP-7");
              }),
              "El catálogo de empleados no está disponible");
    MobileAccountActivationService accounts(stores(), m_client);
    // One code belongs to a deactivated employee and the other to nobody; both get the same
    // refusal.
    for (const char* code : {"EMP-8", "EMP-404"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(
            test::message_of<domain::ValueError>([&] { (void)accounts.create_mobile_account_activation_code(code); }),
            "El empleado no existe o está inactivo");
    }
    // The key is cleared after the service was built, so the refusal below depends on the identity
    // being read during the call and not kept from construction.
    m_factory.write([](persistence::Session& session) {
        session.execute("UPDATE installation_identity SET encryption_public_key_pem = NULL");
    });
    EXPECT_EQ(
        test::message_of<domain::ValueError>([&] { (void)accounts.create_mobile_account_activation_code("EMP-7"); }),
        "La identidad cifrada de este PC está incompleta");

    // Removing the stored link makes this PC count as unlinked. The encryption key is still NULL
    // at this point, yet creation reports the missing link, so that check comes first. Earlier
    // requests are cleared so that the final check covers just the three calls below.
    std::filesystem::remove(m_store.path());
    m_central.clear_requests();
    EXPECT_EQ(
        test::message_of<domain::ValueError>([&] { (void)accounts.create_mobile_account_activation_code("EMP-7"); }),
        unlinked);
    EXPECT_EQ(
        test::message_of<domain::ValueError>([&] { (void)accounts.list_mobile_account_activation_codes("EMP-7"); }),
        unlinked);
    EXPECT_EQ(
        test::message_of<domain::ValueError>([&] { (void)accounts.revoke_mobile_account_activation_code("a-1"); }),
        unlinked);
    EXPECT_TRUE(m_central.requests().empty());
}

} // namespace
} // namespace velmora::central_link
