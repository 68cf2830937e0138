/*
 * Exercises the repository for installation identity, devices, activation codes, central control
 * state, geofences, update offers and recovery records against a test database. Most tests drive
 * one method through a sequence or a table of cases, then read the result back through a listing
 * method or a row count. Refusals are checked twice where it matters: by the exception type or
 * message, and by the rows left unchanged. Control state is handed in as JSON, and the same
 * fixture builders supply its geofences and messages. Cases within a test often share rows, so
 * their order is part of the test.
 */
#include "velmora/persistence/repositories/hybrid_repository.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "people_seed.h"
#include "test_database.h"
#include "velmora/domain/crypto.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/text.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {
namespace {

using domain::Json;
using domain::make_date_time;
using test::count_rows;

// Each test gets its own database holding one admin and one active employee, José. The members
// depend on each other from top to bottom, so their order must stay. José's name is stored with
// spaces around it so that lookups have something to trim.
class HybridRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    HybridRepository m_hybrid{m_factory};
    EmployeeRepository m_employees{m_factory};
    std::int64_t m_admin = test::insert_user(m_factory, "admin", "Admin");
    std::int64_t m_jose = m_employees.create(test::employee_values("EMP-1", "  José Pérez "), std::nullopt).id;

    // Activity is set in a second step, after the employee has an id.
    std::int64_t add_employee(const std::string& code, const std::string& name, bool active)
    {
        const std::int64_t id = m_employees.create(test::employee_values(code, name), std::nullopt).id;
        (void)m_employees.set_active(id, active, std::nullopt);
        return id;
    }

    // The latitude is taken as JSON so that a test can pass a number, numeric text or text that is
    // no number.
    static Json geofence(const std::string& branch, Json latitude = 4.6)
    {
        return Json{{"branch_id", branch},
                    {"latitude", latitude},
                    {"longitude", -74.08},
                    {"radius_meters", 150},
                    {"max_accuracy_meters", 50}};
    }

    static Json message(const std::string& id, const char* expires_at = nullptr)
    {
        Json m{{"message_id", id},
               {"severity", "INFO"},
               {"title", "Aviso"},
               {"body", "Mantenimiento"},
               {"created_at", "2025-03-01T13:00:00Z"}};
        // Without an expiry the member is absent altogether, not present with a null value.
        if (expires_at != nullptr) {
            m["expires_at"] = expires_at;
        }
        return m;
    }

    // Lists at 14:00, an hour after the creation time that the message builder writes.
    std::vector<std::string> active_message_ids()
    {
        std::vector<std::string> ids;
        for (const auto& m : m_hybrid.list_control_messages(make_date_time(2025, 3, 1, 14))) {
            ids.push_back(m.message_id);
        }
        return ids;
    }
};

TEST_F(HybridRepositoryTest, InstallationIdentityIsOneRowCreatedOnceAndReplacedWhole)
{
    EXPECT_FALSE(m_hybrid.get_installation());
    const auto replaced = m_hybrid.replace_installation_identity("inst-1", "PEM-A", std::nullopt);
    EXPECT_EQ(replaced.id, 1);
    // Creating is refused once an identity exists, even under another installation id; only
    // replacing may overwrite it.
    EXPECT_THROW(m_hybrid.create_installation("inst-2", "PEM-B"), persistence::DatabaseIntegrityError);

    // The inner handler checks the message and rethrows, so the outer check still sees the
    // exception type.
    EXPECT_THROW(
        {
            try {
                m_hybrid.set_installation_encryption_public_key("other", "ENC");
            } catch (const domain::ValueError& error) {
                EXPECT_STREQ(error.what(), kInstallationIdentityMissingMessage);
                throw;
            }
        },
        domain::ValueError);
    // This key is stored first so that the replacement below has an earlier value to overwrite
    // with "ENC-C".
    m_hybrid.set_installation_encryption_public_key("inst-1", "ENC");
    m_hybrid.replace_installation_identity("inst-3", "PEM-C", "ENC-C");

    const auto stored = m_hybrid.get_installation();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->installation_id, "inst-3");
    EXPECT_EQ(stored->public_key_pem, "PEM-C");
    EXPECT_EQ(stored->encryption_public_key_pem, "ENC-C");
    EXPECT_EQ(count_rows(m_factory, "installation_identity"), 1);
}

TEST_F(HybridRepositoryTest, DevicesEnrolRouteAndRevoke)
{
    m_hybrid.enroll_device("phone-1", m_jose, "ANDROID", "PEM", "B1");
    // A device may be enrolled with neither an employee nor a branch.
    m_hybrid.enroll_device("phone-2", std::nullopt, "PWA", "PEM", std::nullopt);
    // The device id alone must be unique: a different kind does not make this a new device.
    EXPECT_THROW(m_hybrid.enroll_device("phone-1", m_jose, "MOBILE", "PEM", "B1"), persistence::DatabaseIntegrityError);

    m_hybrid.set_device_relay_route("phone-1", "route-1");
    // A relay route belongs to one device at a time, so the route of phone-1 cannot be given to
    // phone-2.
    EXPECT_THROW(m_hybrid.set_device_relay_route("phone-2", "route-1"), persistence::DatabaseIntegrityError);
    try {
        m_hybrid.set_device_relay_route("ghost", "route-9");
        // Records the failure without throwing, so the handler below cannot mistake it for the
        // expected error.
        ADD_FAILURE() << "unknown device accepted";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), kLocalDeviceMissingMessage);
    }

    EXPECT_FALSE(m_hybrid.revoke_device("ghost", make_date_time(2025, 3, 1)));
    EXPECT_TRUE(m_hybrid.revoke_device("phone-2", make_date_time(2025, 3, 1)));
    // The result says whether the device exists, not whether its state changed. Revoking again
    // succeeds and moves the revocation time to 2 March.
    EXPECT_TRUE(m_hybrid.revoke_device("phone-2", make_date_time(2025, 3, 2)));

    const auto active = m_hybrid.list_active_devices();
    ASSERT_EQ(active.size(), 1U);
    EXPECT_EQ(active[0].relay_route_id, "route-1");
    const auto all = m_hybrid.list_devices();
    ASSERT_EQ(all.size(), 2U);
    EXPECT_EQ(all[1].status, "REVOKED");
    EXPECT_EQ(all[1].revoked_at, make_date_time(2025, 3, 2));
}

TEST_F(HybridRepositoryTest, EmployeeLookupsDistinguishInactiveAndMissing)
{
    const std::int64_t inactive = add_employee("EMP-2", " Ana Ruiz ", false);
    // Active but with a name of spaces only, which separates the effect of a blank name from that
    // of inactivity.
    const std::int64_t blank = add_employee("EMP-3", "   ", true);
    struct Case
    {
        const char* name;
        std::int64_t id;
        bool active;
        std::optional<std::string> display;
        std::string confirmation_name;
        std::string confirmation_code;
    };
    // The display name needs an active employee with a name that is not blank. The confirmation
    // identity ignores activity, so Ana Ruiz has one while inactive, and a missing employee gives
    // empty strings instead of an error.
    const Case cases[] = {
        {"active", m_jose, true, "José Pérez", "José Pérez", "EMP-1"},
        {"inactive", inactive, false, std::nullopt, "Ana Ruiz", "EMP-2"},
        {"blank name", blank, true, std::nullopt, "", "EMP-3"},
        {"missing", 9999, false, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_hybrid.is_employee_active(c.id), c.active);
        EXPECT_EQ(m_hybrid.get_employee_display_name(c.id), c.display);
        const auto identity = m_hybrid.get_employee_confirmation_identity(c.id);
        EXPECT_EQ(identity.employee_name, c.confirmation_name);
        EXPECT_EQ(identity.employee_code, c.confirmation_code);
    }
}

TEST_F(HybridRepositoryTest, ActivationCodeIsRedeemedOnceUntilItsExpiry)
{
    const auto expiry = make_date_time(2025, 3, 1, 13, 10);
    const auto hash_of = [](const std::string& code) {
        return domain::sha256_hex(code);
    };
    m_hybrid.create_device_activation("act-1", hash_of("code-1"), m_jose, "B1", expiry, m_admin);
    m_hybrid.create_device_activation("act-2", hash_of("code-2"), m_jose, "B1", expiry, m_admin);
    // Occupies a device id, so that a valid code can fail on the device alone.
    m_hybrid.enroll_device("taken", std::nullopt, "MOBILE", "PEM", std::nullopt);

    struct Case
    {
        const char* name;
        std::string code;
        std::string device;
        domain::LocalDateTime used_at;
        const char* error; // nullptr: accepted
    };
    // The order matters. The late attempt at 13:10:01 and the one for an enrolled device must
    // leave code-1 unused, because the next case redeems it at exactly 13:10:00. Only after that
    // can the last case find it used.
    const Case cases[] = {
        {"unknown code", "nope", "phone-9", expiry, kActivationCodeInvalidMessage},
        {"one second late", "code-1", "phone-1", domain::add_seconds(expiry, 1), kActivationCodeExpiredMessage},
        {"device enrolled", "code-1", "taken", expiry, kDeviceAlreadyEnrolledMessage},
        {"exactly at expiry", "code-1", "phone-1", expiry, nullptr},
        {"second use", "code-1", "phone-2", expiry, kActivationCodeUsedMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared after a refusal, to show that no device was enrolled along the way.
        const auto devices_before = count_rows(m_factory, "attendance_devices");
        if (c.error == nullptr) {
            const auto consumed = m_hybrid.consume_device_activation(hash_of(c.code), c.device, "PEM-X", c.used_at);
            // The call names neither employee nor branch: both come from the activation, and the
            // kind is set to MOBILE.
            EXPECT_EQ(consumed.device.device_kind, "MOBILE");
            EXPECT_EQ(consumed.device.employee_id, m_jose);
            EXPECT_EQ(consumed.device.branch_id, "B1");
            EXPECT_EQ(consumed.activation.used_at, c.used_at);
            EXPECT_EQ(consumed.activation.used_by_device_id, c.device);
            // An accepted code adds a device, so the unchanged count below applies to refusals
            // only.
            continue;
        }
        try {
            (void)m_hybrid.consume_device_activation(hash_of(c.code), c.device, "PEM-X", c.used_at);
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        EXPECT_EQ(count_rows(m_factory, "attendance_devices"), devices_before);
    }
    // A code itself is refused: only digests are stored.
    for (const std::string& clear : {std::string("code-3"), domain::to_upper_ascii(hash_of("code-3"))}) {
        try {
            // The first value is the plain code and the second its digest in upper case; both are
            // refused, so a digest must be given in lower-case hexadecimal.
            m_hybrid.create_device_activation("act-3", clear, m_jose, "B1", expiry, m_admin);
            ADD_FAILURE() << "stored " << clear;
        } catch (const domain::ValueError& error) {
            EXPECT_STREQ(error.what(), kActivationHashRequiredMessage);
        }
    }
    // Redeeming marks the row of act-1 and does not delete it, so both activations are still
    // there.
    EXPECT_EQ(count_rows(m_factory, "device_activation_codes"), 2);
}

TEST_F(HybridRepositoryTest, ControlStateMessagesFollowTheLatestList)
{
    const auto received = make_date_time(2025, 3, 1, 13, 30);
    // Puts two messages on file, so the later states can show the difference between an absent
    // list and an empty one.
    m_hybrid.save_control_state(Json{{"messages", Json::array({message("m1"), message("m2")})}}, received);
    EXPECT_TRUE(m_hybrid.acknowledge_control_message("m1", make_date_time(2025, 3, 1, 13, 31)));
    EXPECT_FALSE(m_hybrid.acknowledge_control_message("ghost", received));

    m_hybrid.save_control_state(Json{{"geofences", Json::array()}}, received);
    EXPECT_EQ(active_message_ids().size(), 2U) << "a state without messages leaves them alone";

    // An empty list is an instruction to withdraw every message, unlike the absent member above.
    m_hybrid.save_control_state(Json{{"messages", Json::array()}}, received);
    EXPECT_TRUE(active_message_ids().empty());

    // m1 returns under its old id, so its stored row is brought back and the 13:31 acknowledgement
    // survives.
    m_hybrid.save_control_state(Json{{"messages", Json::array({message("m1")})}}, received);
    const auto listed = m_hybrid.list_control_messages(make_date_time(2025, 3, 1, 14));
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].acknowledged_at, make_date_time(2025, 3, 1, 13, 31)) << "acknowledgement kept";
    EXPECT_EQ(listed[0].created_at, make_date_time(2025, 3, 1, 13));
    // m2 is no longer listed but its row remains: withdrawing hides a message without deleting it.
    EXPECT_EQ(count_rows(m_factory, "central_control_messages"), 2);
}

TEST_F(HybridRepositoryTest, ControlMessageExpiryIsExclusive)
{
    // The expiry of 09:00 at five hours behind UTC is 14:00 UTC. The message is listed at 13:59:59
    // and gone at 14:00:00.
    m_hybrid.save_control_state(Json{{"messages", Json::array({message("m1", "2025-03-01T09:00:00-05:00")})}},
                                make_date_time(2025, 3, 1, 13));
    EXPECT_EQ(m_hybrid.list_control_messages(make_date_time(2025, 3, 1, 13, 59, 59)).size(), 1U);
    EXPECT_TRUE(m_hybrid.list_control_messages(make_date_time(2025, 3, 1, 14)).empty());
}

TEST_F(HybridRepositoryTest, MalformedControlStateStoresNothing)
{
    Json no_title = message("m2");
    no_title.erase("title");
    Json bad_time = message("m3");
    bad_time["created_at"] = "ayer";
    const Json no_channel{{"payload", {{"update_id", "u1"}, {"version", "1.0"}}}};
    // Every payload pairs a valid geofence with one faulty entry, and the first also has a valid
    // message ahead of the fault. Anything saved before the fault was found would show up in the
    // counts below.
    const Json cases[] = {
        Json{{"geofences", Json::array({geofence("B1")})}, {"messages", Json::array({message("m1"), no_title})}},
        Json{{"geofences", Json::array({geofence("B1")})}, {"messages", Json::array({bad_time})}},
        Json{{"geofences", Json::array({geofence("B1")})}, {"updates", Json::array({no_channel})}},
    };
    for (const auto& payload : cases) {
        SCOPED_TRACE(payload.dump());
        EXPECT_THROW(m_hybrid.save_control_state(payload, make_date_time(2025, 3, 1)), domain::ValueError);
        // All three tables are checked, since a state is stored as a whole or not at all.
        EXPECT_EQ(count_rows(m_factory, "central_control_messages"), 0);
        EXPECT_EQ(count_rows(m_factory, "work_locations"), 0);
        EXPECT_EQ(count_rows(m_factory, "available_updates"), 0);
    }
}

TEST_F(HybridRepositoryTest, ControlStateTimesLeavingTheCalendarAreRefused)
{
    const auto received = make_date_time(2025, 3, 1, 13, 30);
    Json first_instant = message("m0");
    // Five hours ahead of UTC, this is exactly midnight on 1 January of year 1 in UTC, the
    // earliest time accepted.
    first_instant["created_at"] = "0001-01-01T05:00:00+05:00";
    m_hybrid.save_control_state(Json{{"messages", Json::array({message("m1"), first_instant})}}, received);

    struct Case
    {
        const char* name;
        const char* member;
        const char* text;
    };
    // All three texts are valid dates as written and leave the range only once converted. The
    // first falls five hours before year 1, the second becomes 04:00 and the third 00:00 on 1
    // January of year 10000.
    const Case cases[] = {
        {"created before year 1 in UTC", "created_at", "0001-01-01T00:00:00+05:00"},
        {"created after year 9999 in UTC", "created_at", "9999-12-31T23:00:00-05:00"},
        {"expiring after year 9999 in UTC", "expires_at", "9999-12-31T20:00:00-04:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json outside = message("m2");
        outside[c.member] = c.text;
        try {
            m_hybrid.save_control_state(Json{{"messages", Json::array({outside})}}, received);
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            // The message repeats the refused text as received, not a converted time.
            EXPECT_EQ(std::string(error.what()), std::string("Fecha y hora de protocolo invalida: ") + c.text);
        }
        const auto listed = m_hybrid.list_control_messages(make_date_time(2025, 3, 1, 14));
        // Still m1 and m0 from the accepted state: the refused list neither added m2 nor withdrew
        // the others.
        ASSERT_EQ(listed.size(), 2U) << "the refused state changed nothing";
        EXPECT_EQ(listed[0].message_id, "m1");
        EXPECT_EQ(listed[1].created_at, make_date_time(1, 1, 1));
    }
}

TEST_F(HybridRepositoryTest, ControlStateGeofencesReplaceTheCatalogue)
{
    const auto first = make_date_time(2025, 3, 1, 8);
    const auto later = make_date_time(2025, 3, 1, 9);
    // B2 and B3 are saved at 08:00 by a user, so a row the 09:00 state leaves alone can be told
    // from one it writes.
    m_hybrid.save_geofence("B2", 1.0, 2.0, 100, 20, true, m_admin, first, "Local", "Calle 1");
    m_hybrid.save_geofence("B3", 1.0, 2.0, 100, 20, true, m_admin, first, "Sede 3");

    // The latitude is sent as text and is still read as the number 4.65.
    Json a = geofence("A", "4.65");
    a["enabled"] = false;
    // Only A can be stored. B3 has an unreadable latitude, the third entry is not an object and
    // the last has a blank branch; such entries are skipped without refusing the state.
    m_hybrid.save_control_state(
        Json{{"geofences", Json::array({a, geofence("B3", "no es numero"), Json("basura"), geofence("  ")})}}, later);

    const auto rows = m_hybrid.list_geofences();
    // B3 is still named by the list, so its unreadable entry protects the old row from removal,
    // whereas B2 is not named at all.
    ASSERT_EQ(rows.size(), 2U) << "B2 was omitted and goes; B3 stays as it was";
    EXPECT_EQ(rows[0].branch_id, "A");
    // No title was sent, so the branch id stands in for it.
    EXPECT_EQ(rows[0].title, "A");
    EXPECT_EQ(rows[0].address, "");
    EXPECT_DOUBLE_EQ(rows[0].latitude, 4.65);
    EXPECT_FALSE(rows[0].enabled);
    // A geofence that arrives with control state has no local user to record.
    EXPECT_EQ(rows[0].updated_by, std::nullopt);
    EXPECT_EQ(rows[0].updated_at, later);
    EXPECT_EQ(rows[1].branch_id, "B3");
    EXPECT_EQ(rows[1].title, "Sede 3");
    EXPECT_EQ(rows[1].updated_at, first);

    m_hybrid.save_control_state(Json{{"messages", Json::array()}}, later);
    EXPECT_EQ(m_hybrid.list_geofences().size(), 2U) << "no geofences member, no change";
    // An empty list clears the whole catalogue, as opposed to leaving the member out.
    m_hybrid.save_control_state(Json{{"geofences", Json::array()}}, later);
    EXPECT_TRUE(m_hybrid.list_geofences().empty());
}

TEST_F(HybridRepositoryTest, UpdateOffersKeepTheWholeManifestOnce)
{
    // The members are deliberately not in alphabetical order, and one value is not ASCII, so the
    // stored text below shows both how order is kept and how characters are written.
    const Json manifest{{"signature", "c2ln"},
                        {"payload", {{"version", "1.2.0"}, {"update_id", "u1"}, {"channel", "stable"}, {"n", "ñ"}}},
                        {"algorithm", "Ed25519"}};
    m_hybrid.save_control_state(Json{{"updates", Json::array({manifest})}}, make_date_time(2025, 3, 1, 8));
    // The same update id comes again an hour later: the offer stays a single row and takes the
    // newer receipt time.
    m_hybrid.save_control_state(Json{{"updates", Json::array({manifest})}}, make_date_time(2025, 3, 1, 9));

    const auto offers = m_hybrid.list_available_updates();
    ASSERT_EQ(offers.size(), 1U);
    EXPECT_EQ(offers[0].update_id, "u1");
    EXPECT_EQ(offers[0].version, "1.2.0");
    EXPECT_EQ(offers[0].channel, "stable");
    EXPECT_EQ(offers[0].status, "AVAILABLE");
    EXPECT_EQ(offers[0].received_at, make_date_time(2025, 3, 1, 9));
    EXPECT_EQ(offers[0].signed_manifest_json,
              R"({"signature":"c2ln","payload":{"version":"1.2.0","update_id":"u1","channel":"stable",)"
              R"("n":"\u00f1"},"algorithm":"Ed25519"})");
}

TEST_F(HybridRepositoryTest, ProtocolTimesBecomeNaiveUtc)
{
    const auto expected = make_date_time(2025, 3, 1, 13);
    // 08:00 at five hours behind UTC is 13:00 UTC, and a text without an offset is taken as UTC
    // already.
    for (const char* text : {"2025-03-01T13:00:00Z", "2025-03-01T08:00:00-05:00", "2025-03-01T13:00:00"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_protocol_datetime(Json(text)), expected);
    }
    // A date alone means midnight, but a time alone or a value that is not text is refused.
    EXPECT_EQ(parse_protocol_datetime(Json("2025-03-01")), make_date_time(2025, 3, 1));
    EXPECT_THROW(parse_protocol_datetime(Json("13:00")), domain::ValueError);
    EXPECT_THROW(parse_protocol_datetime(Json(17)), domain::ValueError);
}

TEST_F(HybridRepositoryTest, SavedGeofenceTitleAndAddressAreTrimmedAndCut)
{
    const auto now = make_date_time(2025, 3, 1);
    struct Case
    {
        const char* name;
        std::optional<std::string> title;
        std::optional<std::string> address;
        std::string stored_title;
        std::string stored_address;
    };
    // Surrounding spaces are removed, and what is left is limited to 160 characters for a title
    // and 500 for an address. A title that ends up empty becomes the branch id; an address stays
    // empty.
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, "B1", ""},
        {"blank", "", "  ", "B1", ""},
        {"long", std::string(200, 'x'), std::string(600, 'y'), std::string(160, 'x'), std::string(500, 'y')},
        {"accents", "  Sede Bogotá  ", " Cra 7 # 1-ñ ", "Sede Bogotá", "Cra 7 # 1-ñ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = m_hybrid.save_geofence("B1", 4.6, -74.1, 120, 30, true, m_admin, now, c.title, c.address);
        EXPECT_EQ(row.title, c.stored_title);
        EXPECT_EQ(row.address, c.stored_address);
    }
    // All four cases save B1, so each one overwrites the row of the case before.
    EXPECT_EQ(count_rows(m_factory, "work_locations"), 1);
}

TEST_F(HybridRepositoryTest, RecoveryGrantAndChallengeAreStoredOnce)
{
    const auto now = make_date_time(2025, 3, 1, 13);
    m_hybrid.consume_recovery_grant("g-1", "admin", now);
    try {
        // The same grant, user and time as before: repeating the call is an error, not a silent
        // success.
        m_hybrid.consume_recovery_grant("g-1", "admin", now);
        ADD_FAILURE() << "grant used twice";
    } catch (const domain::ValueError& error) {
        EXPECT_STREQ(error.what(), kRecoveryGrantUsedMessage);
    }
    // The refused second use added no row.
    EXPECT_EQ(count_rows(m_factory, "used_recovery_grants"), 1);

    // The challenge lasts twenty seconds, until 13:00:20, and starts out unused.
    const auto challenge = m_hybrid.create_challenge("c-1", "nonce-1", "st-1", "B1", now, add_seconds(now, 20));
    EXPECT_EQ(challenge.used_at, std::nullopt);
    // The id is new but the nonce is taken, so the nonce must be unique across challenges.
    EXPECT_THROW(m_hybrid.create_challenge("c-2", "nonce-1", "st-1", "B1", now, now),
                 persistence::DatabaseIntegrityError);
    EXPECT_EQ(m_hybrid.get_challenge("c-1")->station_id, "st-1");
    // The refused challenge was not stored, and looking up an unknown id gives an empty result
    // instead of throwing.
    EXPECT_FALSE(m_hybrid.get_challenge("c-2"));
}

} // namespace
} // namespace velmora::persistence
