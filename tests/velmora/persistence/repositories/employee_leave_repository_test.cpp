/*
 * Checks the life of employee leave periods: creating, replacing, deleting, and listing by
 * employee or by date range. Two employees exist in every test, so a query or bulk delete that
 * forgets to filter by employee shows up. Range checks compare ids in order, which covers both the
 * selection of rows and their sorting.
 */
#include "velmora/persistence/repositories/employee_leave_repository.h"

#include <vector>

#include <gtest/gtest.h>

#include "people_seed.h"
#include "test_database.h"

namespace velmora::persistence {
namespace {

using domain::EmployeeLeaveType;
using test::day;

class EmployeeLeaveRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    EmployeeLeaveRepository m_leaves{m_factory};
    std::int64_t m_employee =
        EmployeeRepository(m_factory).create(test::employee_values("EMP-1", "Uno"), std::nullopt).id;
    std::int64_t m_other = EmployeeRepository(m_factory).create(test::employee_values("EMP-2", "Dos"), std::nullopt).id;

    // Keeps the order of the rows, so comparing the result also verifies sorting.
    std::vector<std::int64_t> ids(const std::vector<EmployeeLeavePeriod>& rows)
    {
        std::vector<std::int64_t> out;
        for (const auto& row : rows) {
            out.push_back(row.id);
        }
        return out;
    }
};

TEST_F(EmployeeLeaveRepositoryTest, CreateUpdateAndDeleteRoundTrip)
{
    const auto actor = test::insert_user(m_factory, "rrhh", "Recursos Humanos");
    const auto created =
        m_leaves.create(m_employee, EmployeeLeaveType::INCAPACITY, day(2025, 3, 3), day(2025, 3, 7), "Gripe", actor);
    EXPECT_TRUE(created.is_active);
    EXPECT_EQ(created.leave_type, EmployeeLeaveType::INCAPACITY);
    EXPECT_EQ(created.created_by, actor);
    EXPECT_EQ(created.updated_by, actor);

    // An update replaces the whole period: the empty reason clears "Gripe" and the empty actor
    // clears updated_by, while created_by keeps the first actor. A single-day leave has equal
    // start and end dates.
    const auto updated = m_leaves.update(
        created.id, EmployeeLeaveType::PERMISSION, day(2025, 3, 4), day(2025, 3, 4), std::nullopt, std::nullopt);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->leave_type, EmployeeLeaveType::PERMISSION);
    EXPECT_EQ(updated->starts_on, day(2025, 3, 4));
    EXPECT_FALSE(updated->reason);
    EXPECT_EQ(updated->created_by, actor);
    EXPECT_FALSE(updated->updated_by);
    // An unknown id gives an empty result, not an exception.
    EXPECT_FALSE(
        m_leaves.update(9999, EmployeeLeaveType::PERMISSION, day(2025, 3, 4), day(2025, 3, 4), std::nullopt, actor));

    EXPECT_TRUE(m_leaves.delete_by_id(created.id));
    EXPECT_FALSE(m_leaves.delete_by_id(created.id));
    EXPECT_FALSE(m_leaves.get_by_id(created.id));
}

TEST_F(EmployeeLeaveRepositoryTest, RangeListingReturnsEveryOverlappingPeriodInOrder)
{
    // The queried range is 1 to 10 March with both ends included. This period starts before it and
    // ends on 2 March, so it overlaps; the next one spans the range completely, and the third
    // touches only its last day.
    const auto before_inside =
        m_leaves.create(m_employee, EmployeeLeaveType::PERMISSION, day(2025, 2, 25), day(2025, 3, 2), {}, {}).id;
    const auto covering =
        m_leaves.create(m_employee, EmployeeLeaveType::INCAPACITY, day(2025, 2, 20), day(2025, 3, 31), {}, {}).id;
    const auto on_last_day =
        m_leaves.create(m_employee, EmployeeLeaveType::PERMISSION, day(2025, 3, 10), day(2025, 3, 12), {}, {}).id;
    const auto inactive =
        m_leaves.create(m_employee, EmployeeLeaveType::PERMISSION, day(2025, 3, 5), day(2025, 3, 5), {}, {}).id;
    // These two miss the range by one day on either side, ending on 28 February and starting on 11
    // March. The other employee's period fits the dates but must be filtered out.
    m_leaves.create(m_employee, EmployeeLeaveType::PERMISSION, day(2025, 2, 1), day(2025, 2, 28), {}, {});
    m_leaves.create(m_employee, EmployeeLeaveType::PERMISSION, day(2025, 3, 11), day(2025, 3, 20), {}, {});
    m_leaves.create(m_other, EmployeeLeaveType::PERMISSION, day(2025, 3, 1), day(2025, 3, 10), {}, {});
    m_factory.write([&](Session& session) {
        session.execute("UPDATE employee_leave_periods SET is_active = 0 WHERE id = ?", inactive);
    });

    // Results are sorted by start date, not by insertion: 20 February comes before 25 February
    // although it was created second.
    EXPECT_EQ(ids(m_leaves.list_for_employee_between(m_employee, day(2025, 3, 1), day(2025, 3, 10))),
              (std::vector<std::int64_t>{covering, before_inside, on_last_day}));
    EXPECT_EQ(ids(m_leaves.list_for_employee_between(m_employee, day(2025, 3, 1), day(2025, 3, 10), false)),
              (std::vector<std::int64_t>{covering, before_inside, inactive, on_last_day}));
    // Six periods were created for this employee and one was deactivated, so the default listing,
    // which skips inactive ones, has five.
    EXPECT_EQ(m_leaves.list_for_employee(m_employee).size(), 5u);
    // Unlike the range query, this listing begins with the latest start date.
    EXPECT_EQ(m_leaves.list_for_employee(m_employee, false).front().starts_on, day(2025, 3, 11));

    // The bulk delete counts the inactive period too, giving six, and a repeat finds nothing and
    // returns zero.
    EXPECT_EQ(m_leaves.delete_by_employee_id(m_employee), 6);
    EXPECT_EQ(m_leaves.delete_by_employee_id(m_employee), 0);
    EXPECT_EQ(m_leaves.list_for_employee(m_other).size(), 1u);
}

} // namespace
} // namespace velmora::persistence
