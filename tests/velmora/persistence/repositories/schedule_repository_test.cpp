/*
 * Checks the schedule repository end to end against a test database. One test follows a schedule
 * through creation, deactivation and update; the other covers unique names, exact lookup and
 * listing order. Both reach the table through the fixture's session factory and compare the
 * records the repository hands back.
 */
#include "velmora/persistence/repositories/schedule_repository.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "people_seed.h"
#include "test_database.h"
#include "velmora/persistence/database_errors.h"

namespace velmora::persistence {
namespace {

class ScheduleRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    // Members are initialised in declaration order: the factory comes from the database and the
    // repository from the factory, so moving a line would use a member before it is constructed.
    SessionFactory m_factory = m_database.session_factory();
    ScheduleRepository m_schedules{m_factory};
};

TEST_F(ScheduleRepositoryTest, CreateUpdateAndActivationRoundTrip)
{
    const auto creator = test::insert_user(m_factory, "jefe", "Jefe");
    auto values = test::schedule_values("Nocturno");
    // The shift runs from 22:00 to 06:30, so the check-out is earlier in the day than the
    // check-in.
    values.expected_check_in = {22, 0, 0, 0};
    values.expected_check_out = {6, 30, 0, 0};
    values.allow_overnight = true;
    values.apply_overtime = true;
    values.active_weekdays_json = "[0,1,2,3,4,5]";
    values.alert_threshold_minutes = 45;
    const auto created = m_schedules.create(values, creator);
    EXPECT_TRUE(created.is_active);
    EXPECT_EQ(created.expected_check_in, (domain::LocalTime{22, 0, 0, 0}));
    EXPECT_EQ(created.expected_check_out, (domain::LocalTime{6, 30, 0, 0}));
    EXPECT_TRUE(created.allow_overnight);
    EXPECT_EQ(created.active_weekdays_json, "[0,1,2,3,4,5]");
    EXPECT_EQ(created.alert_threshold_minutes, 45);
    EXPECT_EQ(created.updated_by, creator);

    m_schedules.set_active(created.id, false, creator);
    auto changed = test::schedule_values("Nocturno B");
    changed.expected_break_minutes = 30;
    // Passing no user clears updated_by, which held the creator until now, while created_by
    // survives. The threshold of 45 also goes, since an update replaces the values instead of
    // merging them.
    const auto updated = m_schedules.update(created.id, changed, std::nullopt);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->name, "Nocturno B");
    EXPECT_EQ(updated->expected_break_minutes, 30);
    EXPECT_FALSE(updated->alert_threshold_minutes);
    EXPECT_FALSE(updated->is_active) << "update leaves the active flag alone";
    EXPECT_EQ(updated->created_by, creator);
    EXPECT_FALSE(updated->updated_by);

    // An unknown id is answered with an empty or false result, not an exception.
    EXPECT_FALSE(m_schedules.update(9999, changed, creator));
    EXPECT_FALSE(m_schedules.set_active(9999, true, creator));
    EXPECT_TRUE(m_schedules.create(test::schedule_values("Otro"), std::nullopt).is_active);
}

TEST_F(ScheduleRepositoryTest, NamesAreUniqueAndLookedUpExactly)
{
    const auto diurno = m_schedules.create(test::schedule_values("Diurno"), std::nullopt);
    const auto mixto = m_schedules.create(test::schedule_values("Mixto"), std::nullopt);
    EXPECT_THROW(m_schedules.create(test::schedule_values("Diurno"), std::nullopt),
                 persistence::DatabaseIntegrityError);
    EXPECT_THROW(m_schedules.update(mixto.id, test::schedule_values("Diurno"), std::nullopt),
                 persistence::DatabaseIntegrityError);
    EXPECT_EQ(m_schedules.get_by_id(mixto.id)->name, "Mixto") << "a refused update changes nothing";

    // Near misses in case, trailing space and accent must each find nothing.
    for (const char* other : {"diurno", "Diurno ", "Diúrno"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(m_schedules.get_by_name(other));
    }
    ASSERT_TRUE(m_schedules.get_by_name("Diurno"));
    EXPECT_EQ(m_schedules.get_by_name("Diurno")->id, diurno.id);

    // Created last but listed first below, which shows that the order follows the name and not the
    // insertion.
    m_schedules.create(test::schedule_values("Administrativo"), std::nullopt);
    m_schedules.set_active(mixto.id, false, std::nullopt);
    std::vector<std::string> all;
    for (const auto& schedule : m_schedules.list_all()) {
        all.push_back(schedule.name);
    }
    EXPECT_EQ(all, (std::vector<std::string>{"Administrativo", "Diurno", "Mixto"}));
    // Passing false leaves out the deactivated "Mixto", so two of the three remain.
    EXPECT_EQ(m_schedules.list_all(false).size(), 2u);
}

} // namespace
} // namespace velmora::persistence
