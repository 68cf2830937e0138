/*
 * Checks how the messages, geofences and updates of a control state document change the local
 * database, and which documents are refused. A save decodes the whole JSON and only then hands it
 * to the repository, so a document that fails to decode leaves the tables as they were. The
 * repositories share one session factory, which lets a test seed rows, save a state and read the
 * outcome back. A list that is missing changes nothing, while an empty list of messages or
 * geofences withdraws the stored ones.
 */
#include "velmora/central_link/control_state_document.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "people_seed.h"
#include "test_database.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/repositories/control_state_repository.h"
#include "velmora/persistence/repositories/geofence_repository.h"
#include "velmora/persistence/repositories/update_offer_repository.h"

namespace velmora::central_link {
namespace {

using domain::Json;
using domain::make_date_time;
using persistence::SessionFactory;
using test::count_rows;

// A control state goes through the decoder into the local cache, the way the central link stores one.
class ControlStateDocumentTest : public ::testing::Test
{
protected:
    // Must come first: the factory, the repositories and the admin user below are all made from
    // this database.
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    persistence::ControlStateRepository m_control{m_factory};
    persistence::GeofenceRepository m_geofences{m_factory};
    persistence::UpdateOfferRepository m_updates{m_factory};
    std::int64_t m_admin = test::insert_user(m_factory, "admin", "Admin");

    void save_control_state(const Json& payload, const domain::LocalDateTime& received_at)
    {
        // Decoding runs while the argument is evaluated, so if it throws the repository is not
        // called at all.
        m_control.save_control_state(decode_control_state(payload), received_at);
    }

    // The latitude is a Json value so that tests can pass numeric text or nonsense as well as a
    // number.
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
        // Without an expiry the member is left out altogether, not written as a JSON null.
        if (expires_at != nullptr) {
            m["expires_at"] = expires_at;
        }
        return m;
    }

    std::vector<std::string> active_message_ids()
    {
        std::vector<std::string> ids;
        // Lists as of 14:00, half an hour after the states are received; messages without an
        // expiry are still current then.
        for (const auto& m : m_control.list_control_messages(make_date_time(2025, 3, 1, 14))) {
            ids.push_back(m.message_id);
        }
        return ids;
    }
};

TEST_F(ControlStateDocumentTest, ControlStateMessagesFollowTheLatestList)
{
    const auto received = make_date_time(2025, 3, 1, 13, 30);
    save_control_state(Json{{"messages", Json::array({message("m1"), message("m2")})}}, received);
    // The later list that brings m1 back must not lose this time. An unknown id returns false and
    // does not throw.
    EXPECT_TRUE(m_control.acknowledge_control_message("m1", make_date_time(2025, 3, 1, 13, 31)));
    EXPECT_FALSE(m_control.acknowledge_control_message("ghost", received));

    save_control_state(Json{{"geofences", Json::array()}}, received);
    EXPECT_EQ(active_message_ids().size(), 2U) << "a state without messages leaves them alone";

    save_control_state(Json{{"messages", Json::array()}}, received);
    EXPECT_TRUE(active_message_ids().empty());

    save_control_state(Json{{"messages", Json::array({message("m1")})}}, received);
    const auto listed = m_control.list_control_messages(make_date_time(2025, 3, 1, 14));
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].acknowledged_at, make_date_time(2025, 3, 1, 13, 31)) << "acknowledgement kept";
    // Times are stored as UTC without a zone: 13:00Z reads back as 13:00.
    EXPECT_EQ(listed[0].created_at, make_date_time(2025, 3, 1, 13));
    // A withdrawn message keeps its row, so m2 still counts although it is not listed. That is
    // also how the acknowledgement of m1 outlives the empty list.
    EXPECT_EQ(count_rows(m_factory, "central_control_messages"), 2);
}

TEST_F(ControlStateDocumentTest, ControlMessageExpiryIsExclusive)
{
    // 09:00 at five hours behind UTC is 14:00 UTC, so the message is still listed at 13:59:59 and
    // gone at 14:00:00.
    save_control_state(Json{{"messages", Json::array({message("m1", "2025-03-01T09:00:00-05:00")})}},
                       make_date_time(2025, 3, 1, 13));
    EXPECT_EQ(m_control.list_control_messages(make_date_time(2025, 3, 1, 13, 59, 59)).size(), 1U);
    EXPECT_TRUE(m_control.list_control_messages(make_date_time(2025, 3, 1, 14)).empty());
}

TEST_F(ControlStateDocumentTest, MalformedControlStateStoresNothing)
{
    Json no_title = message("m2");
    no_title.erase("title");
    Json bad_time = message("m3");
    bad_time["created_at"] = "ayer";
    const Json no_channel{{"payload", {{"update_id", "u1"}, {"version", "1.0"}}}};
    // Each document starts with a valid geofence, and the first also holds a valid message.
    // Storing item by item would leave one of them behind, which the zero counts would reveal.
    const Json cases[] = {
        Json{{"geofences", Json::array({geofence("B1")})}, {"messages", Json::array({message("m1"), no_title})}},
        Json{{"geofences", Json::array({geofence("B1")})}, {"messages", Json::array({bad_time})}},
        Json{{"geofences", Json::array({geofence("B1")})}, {"updates", Json::array({no_channel})}},
    };
    for (const auto& payload : cases) {
        SCOPED_TRACE(payload.dump());
        EXPECT_THROW(save_control_state(payload, make_date_time(2025, 3, 1)), domain::ValueError);
        EXPECT_EQ(count_rows(m_factory, "central_control_messages"), 0);
        EXPECT_EQ(count_rows(m_factory, "work_locations"), 0);
        EXPECT_EQ(count_rows(m_factory, "available_updates"), 0);
    }
}

TEST_F(ControlStateDocumentTest, ControlStateTimesLeavingTheCalendarAreRefused)
{
    const auto received = make_date_time(2025, 3, 1, 13, 30);
    Json first_instant = message("m0");
    // Five in the morning at +05:00 is exactly midnight UTC on the first day of year 1, the
    // earliest time that is accepted.
    first_instant["created_at"] = "0001-01-01T05:00:00+05:00";
    save_control_state(Json{{"messages", Json::array({message("m1"), first_instant})}}, received);

    struct Case
    {
        const char* name;
        const char* member;
        const char* text;
    };
    // In UTC the first falls at 19:00 on the day before year 1. The second becomes 04:00 on the
    // day after 9999-12-31, and the third midnight of that day, just one step outside.
    const Case cases[] = {
        {"created before year 1 in UTC", "created_at", "0001-01-01T00:00:00+05:00"},
        {"created after year 9999 in UTC", "created_at", "9999-12-31T23:00:00-05:00"},
        {"expiring after year 9999 in UTC", "expires_at", "9999-12-31T20:00:00-04:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json outside = message("m2");
        outside[c.member] = c.text;
        // Caught by hand because the message must quote the offending text unchanged. ADD_FAILURE
        // does not throw, so an accepted state is reported and the checks below still run.
        try {
            save_control_state(Json{{"messages", Json::array({outside})}}, received);
            ADD_FAILURE() << "accepted";
        } catch (const domain::ValueError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Fecha y hora de protocolo invalida: ") + c.text);
        }
        const auto listed = m_control.list_control_messages(make_date_time(2025, 3, 1, 14));
        ASSERT_EQ(listed.size(), 2U) << "the refused state changed nothing";
        EXPECT_EQ(listed[0].message_id, "m1");
        EXPECT_EQ(listed[1].created_at, make_date_time(1, 1, 1));
    }
}

TEST_F(ControlStateDocumentTest, ControlStateGeofencesReplaceTheCatalogue)
{
    const auto first = make_date_time(2025, 3, 1, 8);
    const auto later = make_date_time(2025, 3, 1, 9);
    // Rows entered by a local user, one to be omitted by the state and one to be named with a bad
    // value.
    m_geofences.save_geofence("B2", 1.0, 2.0, 100, 20, true, m_admin, first, "Local", "Calle 1");
    m_geofences.save_geofence("B3", 1.0, 2.0, 100, 20, true, m_admin, first, "Sede 3");

    Json a = geofence("A", "4.65");
    a["enabled"] = false;
    // Unlike messages, a bad geofence does not refuse the state. A is stored, with its latitude
    // read from text. B3 has an unreadable latitude but still names its branch, so its old row
    // stays. The bare string and the blank branch are skipped.
    save_control_state(
        Json{{"geofences", Json::array({a, geofence("B3", "no es numero"), Json("basura"), geofence("  ")})}}, later);

    const auto rows = m_geofences.list_geofences();
    ASSERT_EQ(rows.size(), 2U) << "B2 was omitted and goes; B3 stays as it was";
    EXPECT_EQ(rows[0].branch_id, "A");
    // The document gives no title, so the branch id serves as one. No local user made the change,
    // hence no updated_by.
    EXPECT_EQ(rows[0].title, "A");
    EXPECT_EQ(rows[0].address, "");
    EXPECT_DOUBLE_EQ(rows[0].latitude, 4.65);
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_EQ(rows[0].updated_by, std::nullopt);
    EXPECT_EQ(rows[0].updated_at, later);
    EXPECT_EQ(rows[1].branch_id, "B3");
    EXPECT_EQ(rows[1].title, "Sede 3");
    EXPECT_EQ(rows[1].updated_at, first);

    save_control_state(Json{{"messages", Json::array()}}, later);
    EXPECT_EQ(m_geofences.list_geofences().size(), 2U) << "no geofences member, no change";
    save_control_state(Json{{"geofences", Json::array()}}, later);
    EXPECT_TRUE(m_geofences.list_geofences().empty());
}

TEST_F(ControlStateDocumentTest, UpdateOffersKeepTheWholeManifestOnce)
{
    const Json manifest{{"signature", "c2ln"},
                        {"payload", {{"version", "1.2.0"}, {"update_id", "u1"}, {"channel", "stable"}, {"n", "ñ"}}},
                        {"algorithm", "Ed25519"}};
    save_control_state(Json{{"updates", Json::array({manifest})}}, make_date_time(2025, 3, 1, 8));
    // The same update id does not add a second row; it moves the time of receipt from 08:00 to
    // 09:00.
    save_control_state(Json{{"updates", Json::array({manifest})}}, make_date_time(2025, 3, 1, 9));

    const auto offers = m_updates.list_available_updates();
    ASSERT_EQ(offers.size(), 1U);
    EXPECT_EQ(offers[0].update_id, "u1");
    EXPECT_EQ(offers[0].version, "1.2.0");
    EXPECT_EQ(offers[0].channel, "stable");
    EXPECT_EQ(offers[0].status, "AVAILABLE");
    EXPECT_EQ(offers[0].received_at, make_date_time(2025, 3, 1, 9));
    // The stored text keeps the member order of the manifest, signature included, and escapes
    // characters outside ASCII.
    EXPECT_EQ(offers[0].signed_manifest_json,
              R"({"signature":"c2ln","payload":{"version":"1.2.0","update_id":"u1","channel":"stable",)"
              R"("n":"\u00f1"},"algorithm":"Ed25519"})");
}

} // namespace
} // namespace velmora::central_link
