/*
 * Checks against a test database how saving a geofence cleans its optional title and address. Each
 * case saves branch B1 again, so the returned row shows the cleaning and the final row count shows
 * that a repeated save replaces the row.
 */
#include "velmora/persistence/repositories/geofence_repository.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "people_seed.h"
#include "test_database.h"

namespace velmora::persistence {
namespace {

using domain::make_date_time;
using test::count_rows;

class GeofenceRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    // Members are built in declaration order: the factory needs the database, and the geofences
    // and the admin row need the factory.
    SessionFactory m_factory = m_database.session_factory();
    GeofenceRepository m_geofences{m_factory};
    std::int64_t m_admin = test::insert_user(m_factory, "admin", "Admin");
};

TEST_F(GeofenceRepositoryTest, SavedGeofenceTitleAndAddressAreTrimmedAndCut)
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
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt, "B1", ""},
        {"blank", "", "  ", "B1", ""},
        {"long", std::string(200, 'x'), std::string(600, 'y'), std::string(160, 'x'), std::string(500, 'y')},
        {"accents", "  Sede Bogotá  ", " Cra 7 # 1-ñ ", "Sede Bogotá", "Cra 7 # 1-ñ"},
    };
    // A missing or blank title falls back to the branch id, while a missing or blank address is
    // stored empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = m_geofences.save_geofence("B1", 4.6, -74.1, 120, 30, true, m_admin, now, c.title, c.address);
        EXPECT_EQ(row.title, c.stored_title);
        EXPECT_EQ(row.address, c.stored_address);
    }
    EXPECT_EQ(count_rows(m_factory, "work_locations"), 1);
}

} // namespace
} // namespace velmora::persistence
