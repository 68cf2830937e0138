/*
 * Drives the directory presenter over employee and assignment services and checks how each row
 * joins an employee with the schedule that applies today. Tests store employees and schedules
 * first, assign them, and then load. The current date comes from a callback that reads m_today, so
 * a test changes the day by setting that field and loading again. Sorting happens after the page
 * has been cut, so it moves rows within a page and not between pages.
 */
#include "velmora/application/presenters/employee_directory_presenter.h"

#include <string>
#include <vector>

#include "../services/people_services_fixture.h"

namespace velmora::application {
namespace {

using test::day;

class EmployeeDirectoryPresenterTest : public test::PeopleServicesFixture
{
protected:
    // An inactive employee is created like the others and then switched off with set_active, so
    // the returned id is the same either way. A null date leaves that end of the employment open.
    std::int64_t add_named(const std::string& code,
                           const std::string& name,
                           std::optional<domain::LocalDate> starts_on,
                           std::optional<domain::LocalDate> ends_on,
                           bool active = true)
    {
        auto values = test::employee_values(code, name);
        values.employment_starts_on = starts_on;
        values.employment_ends_on = ends_on;
        const auto id = m_employees.create(values, m_supervisor).id;
        if (!active) {
            m_employees.set_active(id, false, m_supervisor);
        }
        return id;
    }

    static std::vector<std::string> names(const std::vector<EmployeeDirectoryRow>& rows)
    {
        std::vector<std::string> result;
        for (const auto& row : rows) {
            result.push_back(row.employee.full_name);
        }
        return result;
    }

    EmployeeDirectoryPresenter make_presenter(int page_size = kDefaultModulePageSize)
    {
        // The callback captures the fixture, so a presenter must not outlive it. It reads m_today
        // at the time of the call, not when the presenter is built.
        return EmployeeDirectoryPresenter(
            m_employee_service,
            m_assignment_service,
            [this] {
                ++m_today_calls;
                return m_today;
            },
            {},
            page_size);
    }

    // The services are built from members of the base fixture, which exist before these are
    // constructed and are destroyed after them.
    EmployeeService m_employee_service{m_employees, m_audit};
    AssignmentService m_assignment_service{m_assignments, m_employees, m_schedules, m_audit};
    domain::LocalDate m_today = day(2026, 3, 2);
    int m_today_calls = 0;
};

TEST_F(EmployeeDirectoryPresenterTest, PutsInactiveEmployeesLastAndSortsNamesIgnoringCase)
{
    const auto aaron = add_named("EMP001", "Aaron", day(2024, 5, 1), day(2025, 12, 31), false);
    const auto bob = add_named("EMP002", "bob", day(2025, 1, 1), std::nullopt);
    const auto carla = add_named("EMP003", "Carla", std::nullopt, day(2026, 12, 31));
    const auto office = m_schedules.create(test::schedule_values("Oficina"), m_supervisor);
    // The closing 6 comes back on carla's row as observed_sunday_weekday.
    m_assignment_service.assign_schedule_to_employees(
        office.id, {carla}, day(2026, 1, 1), std::nullopt, m_supervisor, 6);
    // Starts after today, so nothing applies to bob yet.
    m_assignment_service.assign_schedule_to_employees(office.id, {bob}, day(2026, 4, 1), std::nullopt, m_supervisor);

    auto presenter = make_presenter();
    const auto& state = presenter.load();
    ASSERT_FALSE(state.error) << state.error->technical_detail;
    // By bytes "Carla" would precede "bob", because capitals sort before small letters. Aaron
    // comes last for being inactive, whatever his name.
    EXPECT_EQ(names(state.rows), (std::vector<std::string>{"bob", "Carla", "Aaron"}));
    EXPECT_EQ(state.total, 3);
    // Three rows need one call, so they are all judged against the same day.
    EXPECT_EQ(m_today_calls, 1);

    const auto& bob_row = state.rows[0];
    EXPECT_EQ(bob_row.employee.id, bob);
    // This text holds the employment dates, not those of the assignment: a missing end prints as
    // "sin fin", a missing start as "-".
    EXPECT_EQ(bob_row.current_schedule_validity, "2025-01-01 -> sin fin");
    EXPECT_EQ(bob_row.current_schedule_name, "");
    EXPECT_FALSE(bob_row.current_assignment);

    const auto& carla_row = state.rows[1];
    EXPECT_EQ(carla_row.current_schedule_validity, "- -> 2026-12-31");
    EXPECT_EQ(carla_row.current_schedule_name, "Oficina");
    // Stops the test here if there is no assignment, before the optional is dereferenced.
    ASSERT_TRUE(carla_row.current_assignment);
    EXPECT_EQ(carla_row.current_assignment->schedule_id, office.id);
    EXPECT_EQ(carla_row.current_assignment->schedule_name, "Oficina");
    EXPECT_EQ(carla_row.current_assignment->observed_sunday_weekday, 6);
    EXPECT_EQ(carla_row.current_assignment->starts_on, day(2026, 1, 1));
    EXPECT_FALSE(carla_row.current_assignment->ends_on);

    const auto& aaron_row = state.rows[2];
    EXPECT_EQ(aaron_row.employee.id, aaron);
    EXPECT_FALSE(aaron_row.employee.is_active);
    EXPECT_EQ(aaron_row.current_schedule_validity, "2024-05-01 -> 2025-12-31");

    // On the day bob's assignment starts it shows.
    m_today = day(2026, 4, 1);
    EXPECT_EQ(presenter.load().rows[0].current_schedule_name, "Oficina");
}

TEST_F(EmployeeDirectoryPresenterTest, ReordersOnlyTheRowsOfTheLoadedPage)
{
    // Stored order compares bytes: Carla, Zoe, ana, bob, then the inactive Aaron.
    add_named("EMP001", "Aaron", std::nullopt, std::nullopt, false);
    add_named("EMP002", "bob", std::nullopt, std::nullopt);
    add_named("EMP003", "Carla", std::nullopt, std::nullopt);
    add_named("EMP004", "Zoe", std::nullopt, std::nullopt);
    add_named("EMP005", "ana", std::nullopt, std::nullopt);

    // A size of 3 cuts the stored order into Carla, Zoe, ana and bob, Aaron. Each slice is then
    // sorted by itself, which is why bob opens page 2 although he would come before Carla in a
    // full sort.
    auto presenter = make_presenter(3);
    const auto& first = presenter.load();
    EXPECT_EQ(first.total, 5);
    EXPECT_EQ(first.total_pages(), 2);
    EXPECT_EQ(names(first.rows), (std::vector<std::string>{"ana", "Carla", "Zoe"}));

    presenter.go_to_page(2);
    EXPECT_EQ(names(presenter.load().rows), (std::vector<std::string>{"bob", "Aaron"}));

    // The filter reaches the service as its search, inactive employees included.
    presenter.set_filter(" aaron ");
    // Page 2 was loaded before, so page 1 below shows that a new filter goes back to the start.
    // The total counts the matches, not the five employees.
    const auto& found = presenter.load();
    EXPECT_EQ(names(found.rows), (std::vector<std::string>{"Aaron"}));
    EXPECT_EQ(found.total, 1);
    EXPECT_EQ(found.page, 1);
}

} // namespace
} // namespace velmora::application
