/*
 * Tests saving a branch geofence that is shared with the central service. The facade checks
 * permission and values, sends the adjusted geofence, and stores it with an audit row only after
 * the service has taken it; an installation without a link stores it locally. link_and_refresh()
 * gives a test both a link and an identity, while link() alone leaves the identity out. The
 * refusal tests look at both sides, what was sent and what was stored.
 */
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_probe.h"
#include "error_text.h"
#include "facade_fixture.h"
#include "people_seed.h"

namespace velmora::central_link {
namespace {

using domain::Json;

// Must be the id of the first user inserted; SetUp stops the test if the database hands out
// another.
constexpr std::int64_t kManager = 1;

class SharedGeofenceTest : public test_fixture::FacadeFixture
{
protected:
    void SetUp() override
    {
        // The fixture's permission check grants the devices permission to user 1 only.
        ASSERT_EQ(test::insert_user(m_factory, "jefe", "Jefe de sede"), kManager);
    }

    void link_and_refresh()
    {
        link();
        ASSERT_TRUE(m_facade->refresh_saved_channel().refreshed);
        m_central.clear_requests();
    }
};

TEST_F(SharedGeofenceTest, ValuesAreClampedSharedAndStoredTheSame)
{
    link_and_refresh();

    // Radius 6000 becomes 5000, accuracy 2 becomes 5, the title is cut from 170 to 160 characters,
    // and branch and address lose their outer spaces. Coordinates are not adjusted this way:
    // latitude 91 is refused in a later test.
    const Json result = m_facade->save_shared_geofence(
        " B1 ", 4.61, -74.08, 6000, 2, true, kManager, std::string(170, 'T'), std::string("  Calle 1  "));

    const auto sent = requests("PUT", "/geofences/B1");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].json(),
              (Json{{"branch_id", "B1"},
                    {"title", std::string(160, 'T')},
                    {"address", "Calle 1"},
                    {"latitude", 4.61},
                    {"longitude", -74.08},
                    {"radius_meters", 5000.0},
                    {"max_accuracy_meters", 5.0},
                    {"enabled", true}}));
    const auto stored = m_geofences.get_geofence("B1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->radius_meters, 5000.0);
    EXPECT_EQ(stored->max_accuracy_meters, 5.0);
    EXPECT_EQ(stored->address, "Calle 1");
    EXPECT_EQ(result["radius_meters"], 5000.0);
    EXPECT_EQ(result["shared_with_central"], true);
    EXPECT_EQ(test::audit_rows(m_factory, "BRANCH_GEOFENCE_CONFIGURED").size(), 1U);

    EXPECT_TRUE(m_facade->refresh_saved_channel().refreshed);
    EXPECT_TRUE(requests("POST", "/geofences/reconcile").empty()) << "a shared geofence counts as reconciled";
}

TEST_F(SharedGeofenceTest, AnUnreachableCentralStoresNothing)
{
    link_and_refresh();
    m_central.script("PUT", "", failing(503));

    // The send comes before the store, so a failure there leaves neither a geofence nor an audit
    // row.
    EXPECT_THROW(m_facade->save_shared_geofence("B1", 4.61, -74.08, 100, 20, true, kManager), domain::OsError);
    EXPECT_FALSE(m_geofences.get_geofence("B1"));
    EXPECT_TRUE(test::audit_rows(m_factory, "BRANCH_GEOFENCE_CONFIGURED").empty());
}

TEST_F(SharedGeofenceTest, WithoutARecordItIsStoredLocallyOnly)
{
    const Json result = m_facade->save_shared_geofence("B1", 4.61, -74.08, 100, 20, false, kManager, "Sede norte");

    EXPECT_EQ(result["shared_with_central"], false);
    EXPECT_EQ(result["title"], "Sede norte");
    EXPECT_TRUE(m_geofences.get_geofence("B1"));
    EXPECT_TRUE(m_central.requests().empty());
}

TEST_F(SharedGeofenceTest, ALinkWithoutAnIdentityStoresNothing)
{
    // No refresh follows, so the link exists but the installation identity does not.
    link();
    EXPECT_EQ(test::message_of<domain::ValueError>(
                  [&] { m_facade->save_shared_geofence("B1", 4.61, -74.08, 100, 20, true, kManager); }),
              kLocalIdentityMissingMessage);
    EXPECT_FALSE(m_geofences.get_geofence("B1"));
    EXPECT_TRUE(m_central.requests().empty());
}

TEST_F(SharedGeofenceTest, RefusalsComeBeforeAnythingIsSent)
{
    link_and_refresh();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        // Held as a function so that the call runs inside message_of(), which catches what it
        // throws.
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {"no permission",
         [&] { m_facade->save_shared_geofence("B1", 4.6, -74.0, 100, 20, true, 2); },
         "manage_attendance_devices"},
        {"not finite",
         [&] { m_facade->save_shared_geofence("B1", nan, -74.0, 100, 20, true, kManager); },
         "La geocerca contiene valores no finitos"},
        {"latitude out of range",
         [&] { m_facade->save_shared_geofence("B1", 91, -74.0, 100, 20, true, kManager); },
         "Coordenadas de geocerca invalidas"},
        {"blank branch",
         [&] { m_facade->save_shared_geofence("  ", 4.6, -74.0, 100, 20, true, kManager); },
         "La sede es obligatoria"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught as std::exception, so the permission refusal need not have the same type as the
        // value refusals.
        EXPECT_EQ(test::message_of<std::exception>(c.call), c.message);
    }
    // link_and_refresh() cleared the earlier requests, so an empty list covers the four calls
    // above.
    EXPECT_TRUE(m_central.requests().empty());
    EXPECT_TRUE(m_geofences.list_geofences().empty());
}

} // namespace
} // namespace velmora::central_link
