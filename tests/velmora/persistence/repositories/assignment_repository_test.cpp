/*
 * Checks how schedule assignments replace one another over time and which schedule applies on a
 * given date. An employee and three schedules are created up front, assignments are then added
 * through the repository or by SQL, and the outcome is read both as stored rows and through a
 * lookup by date. The rule running through the tests is that an assignment which is superseded or
 * cleared loses its active flag but keeps its dates, so it still answers for the days it covered.
 */
#include "velmora/persistence/repositories/assignment_repository.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "people_seed.h"
#include "test_database.h"

namespace velmora::persistence {
namespace {

using test::day;

class AssignmentRepositoryTest : public ::testing::Test
{
protected:
    // Declaration order is construction order here: the employee and schedule ids are produced by
    // repositories that need the factory, which in turn needs the database.
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    AssignmentRepository m_assignments{m_factory};
    ScheduleRepository m_schedules{m_factory};
    std::int64_t m_employee =
        EmployeeRepository(m_factory).create(test::employee_values("EMP-1", "Uno"), std::nullopt).id;
    std::int64_t m_a = m_schedules.create(test::schedule_values("A"), std::nullopt).id;
    std::int64_t m_b = m_schedules.create(test::schedule_values("B"), std::nullopt).id;
    std::int64_t m_c = m_schedules.create(test::schedule_values("C"), std::nullopt).id;

    // Returns no value when no assignment covers the date, and "?" when one does but came without
    // its schedule, so the two failures look different in a mismatch.
    std::optional<std::string> schedule_on(const domain::LocalDate& date)
    {
        const auto found = m_assignments.get_active_assignment_for_date(m_employee, date);
        if (!found) {
            return std::nullopt;
        }
        // An EXPECT and not an ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The next line therefore has to cope with a missing schedule itself.
        EXPECT_TRUE(found->schedule) << "the schedule is loaded with the assignment";
        return found->schedule ? found->schedule->name : "?";
    }
};

TEST_F(AssignmentRepositoryTest, ANewAssignmentSupersedesTheOnesThatReachItsStart)
{
    struct Lookup
    {
        domain::LocalDate date;
        std::optional<std::string> schedule;
    };
    // The values in a case follow the field order, in which new_end comes before new_start.
    struct Case
    {
        const char* name;
        domain::LocalDate earlier_start;
        std::optional<domain::LocalDate> new_end;
        domain::LocalDate new_start;
        std::vector<Lookup> lookups;
    };
    // In the first case A is cut to end on 10 March, the day B starts. The lookup for 9 March
    // still finds A although it is inactive, and on 10 March, which both rows cover, B wins. In
    // the third case the earlier row starts on 15 March but ends on 1 March, so it covers no day
    // at all. In the last case B ends on 20 March, and 21 March has no schedule because A was
    // already cut.
    const Case cases[] = {
        {"open A from 1 January, B from 10 March",
         day(2025, 1, 1),
         std::nullopt,
         day(2025, 3, 10),
         {{day(2025, 3, 9), "A"}, {day(2025, 3, 10), "B"}, {day(2025, 3, 11), "B"}}},
        {"A and B both from 10 March",
         day(2025, 3, 10),
         std::nullopt,
         day(2025, 3, 10),
         {{day(2025, 3, 9), std::nullopt}, {day(2025, 3, 10), "B"}}},
        {"C from 15 March, B from 1 March",
         day(2025, 3, 15),
         std::nullopt,
         day(2025, 3, 1),
         {{day(2025, 3, 1), "B"}, {day(2025, 3, 15), "B"}, {day(2025, 4, 1), "B"}}},
        {"B with an end does not bring A back",
         day(2025, 1, 1),
         day(2025, 3, 20),
         day(2025, 3, 10),
         {{day(2025, 3, 9), "A"}, {day(2025, 3, 20), "B"}, {day(2025, 3, 21), std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one employee, so rows left from the previous case would be superseded
        // too and would upset the count of two below.
        m_factory.write([](Session& session) { session.execute("DELETE FROM employee_schedule_assignments"); });
        const auto earlier = m_assignments.assign(m_employee, m_a, 6, c.earlier_start, std::nullopt, std::nullopt);
        const auto added = m_assignments.assign(m_employee, m_b, 5, c.new_start, c.new_end, std::nullopt);
        EXPECT_TRUE(added.is_active);
        EXPECT_EQ(added.observed_sunday_weekday, 5);
        EXPECT_EQ(added.ends_on, c.new_end);

        const auto all = m_assignments.list_all();
        ASSERT_EQ(all.size(), 2u);
        // The superseded row is found by id because its place in the list depends on the case.
        const auto& superseded = all.back().id == earlier.id ? all.back() : all.front();
        EXPECT_FALSE(superseded.is_active);
        EXPECT_EQ(superseded.ends_on, c.new_start) << "every superseded row ends on the new start";
        for (const auto& lookup : c.lookups) {
            SCOPED_TRACE(domain::format_date(lookup.date));
            EXPECT_EQ(schedule_on(lookup.date), lookup.schedule);
        }
    }
}

// The first assignment ends on 31 January, before the new one starts on 1 March, so nothing
// overlaps: it keeps both its end and its active flag, and the gap between them, such as 15
// February, has no schedule.
TEST_F(AssignmentRepositoryTest, AssignmentsThatEndedBeforeTheNewStartStayAsTheyAre)
{
    const auto ended = m_assignments.assign(m_employee, m_a, 6, day(2025, 1, 1), day(2025, 1, 31), std::nullopt);
    m_assignments.assign(m_employee, m_b, 6, day(2025, 3, 1), std::nullopt, std::nullopt);

    const auto all = m_assignments.list_all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.front().schedule_id, m_b) << "newest first";
    ASSERT_TRUE(all.front().employee);
    EXPECT_EQ(all.front().employee->employee_id, "EMP-1");
    ASSERT_TRUE(all.back().schedule);
    EXPECT_EQ(all.back().schedule->name, "A");
    EXPECT_EQ(all.back().id, ended.id);
    EXPECT_TRUE(all.back().is_active);
    EXPECT_EQ(all.back().ends_on, day(2025, 1, 31));
    EXPECT_EQ(schedule_on(day(2025, 1, 31)), "A");
    EXPECT_EQ(schedule_on(day(2025, 2, 15)), std::nullopt);
}

TEST_F(AssignmentRepositoryTest, ClearingCutsEndsToTheEffectiveDateButNeverBeforeTheStart)
{
    m_assignments.assign(m_employee, m_a, 6, day(2025, 1, 1), std::nullopt, std::nullopt);
    // Inserted directly: two active rows at once only arise from older data.
    m_factory.write([&](Session& session) {
        session.execute("INSERT INTO employee_schedule_assignments (employee_id, schedule_id, starts_on, ends_on, "
                        "is_active) VALUES (?1, ?2, '2025-04-01', NULL, 1), (?1, ?3, '2025-01-01', '2025-02-10', 1), "
                        "(?1, ?3, '2024-01-01', '2024-02-01', 0)",
                        m_employee,
                        m_b,
                        m_c);
    });

    // Three rows are active, one per schedule. The inactive row of 2024 is neither counted nor
    // changed.
    EXPECT_EQ(m_assignments.clear_active_assignments(m_employee, day(2025, 3, 15)), 3);
    std::map<std::string, std::optional<domain::LocalDate>> ends;
    for (const auto& row : m_assignments.list_all()) {
        // The start date is part of the key because schedule C has two rows.
        ends[row.schedule->name + " " + domain::format_date(row.starts_on)] = row.ends_on;
        if (row.starts_on.year == 2025) {
            EXPECT_FALSE(row.is_active);
        }
    }
    // The new end is the earlier of the old end and 15 March, but not before the start. Open A
    // gets 15 March, B starting on 1 April gets 1 April, and C keeps 10 February.
    EXPECT_EQ(ends["A 2025-01-01"], day(2025, 3, 15));
    EXPECT_EQ(ends["B 2025-04-01"], day(2025, 4, 1)) << "a later start keeps its first day";
    EXPECT_EQ(ends["C 2025-01-01"], day(2025, 2, 10)) << "an earlier end stays";
    EXPECT_EQ(ends["C 2024-01-01"], day(2024, 2, 1));
    // Ends are inclusive, so a row cut to its own first day still covers that one day, even though
    // it is no longer active.
    EXPECT_EQ(schedule_on(day(2025, 4, 1)), "B");
    EXPECT_EQ(schedule_on(day(2025, 4, 2)), std::nullopt);
    // Clearing again finds no active row, so the call can be repeated without moving the ends.
    EXPECT_EQ(m_assignments.clear_active_assignments(m_employee, day(2025, 3, 15)), 0);
}

} // namespace
} // namespace velmora::persistence
