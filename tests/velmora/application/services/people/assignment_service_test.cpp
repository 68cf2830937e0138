/*
 * Exercises giving a schedule to employees, taking it away again, and choosing the free weekday
 * that stands in for Sunday. The first test calls the free functions directly with a weekday list
 * as JSON text; the others go through a service built over the base fixture's repositories and
 * audit log. Results are checked from several sides: the returned records, later queries by date,
 * row counts and audit entries. Refusals are compared by their exact message, so a change of
 * wording fails these tests.
 */
#include "velmora/application/services/people/assignment_service.h"

#include "../people_services_fixture.h"
#include "velmora/domain/work_week.h"

namespace velmora::application {
namespace {

using test::day;
using test::value_error_of;

// Weekdays run from 0 for Monday to 6 for Sunday. Without a request the rows expect Sunday if it
// is free, and also if all seven days are worked. When Sunday is worked, another free day is
// taken: [6, 0, 1, 2, 3] leaves 4 and 5 free, and 4 is expected. A requested day must be free,
// unless the schedule works the whole week.
TEST(ObservedSundayWeekdayTest, FollowsTheScheduleNonWorkingDays)
{
    struct Case
    {
        const char* name;
        const char* weekdays;
        std::optional<int> requested;
        // Not compared when the row expects an error; such rows hold 0 as a filler.
        int expected;
        // Empty means the call must succeed.
        std::string error;
    };
    const Case cases[] = {
        {"Monday to Friday", "[0, 1, 2, 3, 4]", std::nullopt, 6, ""},
        {"all but Sunday", "[0, 1, 2, 3, 4, 5]", std::nullopt, 6, ""},
        {"Sunday to Thursday", "[6, 0, 1, 2, 3]", std::nullopt, 4, ""},
        {"every day", "[0, 1, 2, 3, 4, 5, 6]", std::nullopt, 6, ""},
        {"every day, any request", "[0, 1, 2, 3, 4, 5, 6]", 2, 2, ""},
        {"free Saturday requested", "[0, 1, 2, 3, 4]", 5, 5, ""},
        {"working day requested",
         "[0, 1, 2, 3, 4]",
         2,
         0,
         "El dominical trasladado debe seleccionarse entre los dias no laborables del horario (Sabado, Domingo)"},
        {"out-of-range numbers dropped", "[0, 1, 2, 3, 4, 5, 6, 9]", std::nullopt, 6, ""},
        {"unreadable list works no day", "nada", 3, 3, ""},
        {"weekday 7", "[0, 1, 2, 3, 4, 5, 6]", 7, 0, "El dominical trasladado debe ser un dia de la semana valido"},
        {"weekday -1", "[0, 1]", -1, 0, "El dominical trasladado debe ser un dia de la semana valido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts outside the range 0 to 6, so a call that is refused unexpectedly cannot leave a
        // value that matches a row.
        int resolved = -1;
        EXPECT_EQ(value_error_of([&] { resolved = resolve_observed_sunday_weekday(c.weekdays, c.requested); }),
                  c.error);
        if (c.error.empty()) {
            EXPECT_EQ(resolved, c.expected);
        }
    }
    EXPECT_EQ(domain::weekday_name(2), "Miercoles");
    // A number outside the week yields a numbered label instead of an error.
    EXPECT_EQ(domain::weekday_name(9), "Dia 9");
}

class AssignmentServiceTest : public test::PeopleServicesFixture
{
protected:
    // Base class members are constructed before this one, so the repositories and audit log passed
    // here already exist.
    AssignmentService m_service{m_assignments, m_employees, m_schedules, m_audit};
};

TEST_F(AssignmentServiceTest, AssignsKnownEmployeesInOrderAndSupersedesOlderAssignments)
{
    const auto first = add_employee("EMP001");
    const auto second = add_employee("EMP002");
    auto office_values = test::schedule_values("Oficina");
    // Leaves Saturday and Sunday free, which is what makes the request for 5 below acceptable.
    office_values.active_weekdays_json = "[0, 1, 2, 3, 4]";
    const auto office = m_schedules.create(office_values, m_supervisor);
    const auto plant = m_schedules.create(test::schedule_values("Planta"), m_supervisor);

    // The ids are out of creation order and 999 belongs to nobody. The unknown id is skipped
    // without failing the batch, and the two results keep the order of the request.
    const auto created = m_service.assign_schedule_to_employees(
        office.id, {second, 999, first}, day(2026, 1, 1), std::nullopt, m_supervisor, 5);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].employee_id, second);
    EXPECT_EQ(created[1].employee_id, first);
    EXPECT_EQ(created[0].observed_sunday_weekday, 5);
    EXPECT_EQ(created[0].observed_sunday_weekday_name, "Sabado");
    const auto entries = audit_entries("SCHEDULE_ASSIGNED");
    // One entry for each stored assignment and none for the skipped id. The entity id is that of
    // the assignment; the employee appears in the metadata.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].entity_type, "employee_schedule_assignments");
    EXPECT_EQ(entries[0].entity_id, std::to_string(created[0].id));
    // Compared as raw text, so key order, spacing and the null for an open end are part of what is
    // checked.
    EXPECT_EQ(entries[0].metadata_json,
              "{\"employee_id\": " + std::to_string(second) + ", \"schedule_id\": " + std::to_string(office.id) +
                  ", \"starts_on\": \"2026-01-01\", \"ends_on\": null, \"observed_sunday_weekday\": 5}");

    // A later assignment ends the first on its start; both stay listed.
    m_service.assign_schedule_to_employees(plant.id, {first}, day(2026, 2, 1), day(2026, 6, 30), m_operator);
    EXPECT_EQ(m_service.get_assignment_for_date(first, day(2026, 1, 15))->schedule_name, "Oficina");
    // The second assignment starts on February 1, so January 15 still finds the first schedule
    // while March 1 finds the second.
    const auto current = m_service.get_assignment_for_date(first, day(2026, 3, 1));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->schedule_name, "Planta");
    EXPECT_EQ(current->ends_on, day(2026, 6, 30));
    EXPECT_EQ(audit_entries("SCHEDULE_ASSIGNED").back().details["ends_on"], "2026-06-30");
    const auto listed = m_service.list_assignments();
    // Two assignments from the first call and one from the second; the latest one heads the list.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].schedule_name, "Planta");
    EXPECT_EQ(listed[0].employee_name, "Empleado EMP001");
}

TEST_F(AssignmentServiceTest, RefusalsWriteNothing)
{
    const auto employee = add_employee("EMP001");
    const auto office = m_schedules.create(test::schedule_values("Oficina"), m_supervisor); // Monday to Friday
    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::string error;
    };
    // The lambdas capture the service, employee and schedule by reference and run later in the
    // loop, so those objects must outlive the table. Weekday 2 and weekday 7 fail for different
    // reasons: the first is a real day that is worked, the second is no day at all.
    const Case cases[] = {
        {"unknown schedule",
         [&] { m_service.assign_schedule_to_employees(999, {employee}, day(2026, 1, 1), std::nullopt, m_supervisor); },
         "Horario no encontrado"},
        {"working weekday",
         [&] {
             m_service.assign_schedule_to_employees(
                 office.id, {employee}, day(2026, 1, 1), std::nullopt, m_supervisor, 2);
         },
         "El dominical trasladado debe seleccionarse entre los dias no laborables del horario (Sabado, Domingo)"},
        {"weekday 7",
         [&] {
             m_service.assign_schedule_to_employees(
                 office.id, {employee}, day(2026, 1, 1), std::nullopt, m_supervisor, 7);
         },
         "El dominical trasladado debe ser un dia de la semana valido"},
        {"end before start",
         [&] {
             m_service.assign_schedule_to_employees(
                 office.id, {employee}, day(2026, 1, 10), day(2026, 1, 9), m_supervisor);
         },
         "La fecha fin no puede ser menor a la fecha inicio"},
        {"clearing an unknown employee",
         [&] { m_service.clear_schedule_for_employee(999, day(2026, 1, 1), m_supervisor); },
         "Empleado no encontrado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(value_error_of(c.call), c.error);
    }
    // Counted once after the loop, so a row left behind by any of the cases shows up here.
    EXPECT_EQ(test::count_rows(m_factory, "employee_schedule_assignments"), 0);
    // The count covers the whole log, so it also relies on the employee and schedule set up above
    // writing no audit entries.
    EXPECT_EQ(audit_count(), 0);
}

TEST_F(AssignmentServiceTest, ClearingIsAuditedEvenWithNothingToEnd)
{
    const auto employee = add_employee("EMP001");
    const auto office = m_schedules.create(test::schedule_values("Oficina"), m_supervisor);
    // The result is the number of assignments ended. Zero is a normal outcome, and it is still
    // audited.
    EXPECT_EQ(m_service.clear_schedule_for_employee(employee, day(2026, 1, 1), m_supervisor), 0);
    m_service.assign_schedule_to_employees(office.id, {employee}, day(2026, 1, 1), std::nullopt, m_supervisor);
    EXPECT_EQ(m_service.clear_schedule_for_employee(employee, day(2026, 3, 31), m_supervisor), 1);
    // The assignment was open-ended, so without the clearing on March 31 it would still be found
    // on April 1.
    EXPECT_FALSE(m_service.get_assignment_for_date(employee, day(2026, 4, 1)));

    const auto entries = audit_entries("SCHEDULE_UNASSIGNED");
    ASSERT_EQ(entries.size(), 2u);
    // Here the entity is the employee, unlike the assignment entries, which carry the assignment
    // id.
    EXPECT_EQ(entries[0].entity_id, std::to_string(employee));
    EXPECT_EQ(entries[0].metadata_json,
              "{\"employee_id\": " + std::to_string(employee) +
                  ", \"effective_on\": \"2026-01-01\", \"cleared_count\": 0}");
    EXPECT_EQ(entries[1].details["cleared_count"], 1);
}

} // namespace
} // namespace velmora::application
