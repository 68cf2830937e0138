/*
 * Exercises leave periods of an employee: registering, changing, deleting and listing them, and
 * working out which days really count. A period keeps the dates it was entered with, while its
 * effective end is derived from attendance markings: the first marking inside that has not been
 * voided ends the leave on the day before. The overlap check and the listing by window both use
 * these effective dates, so adding or voiding a marking changes what can be registered later.
 * Refused changes must leave both the stored periods and the audit log as they were.
 */
#include "velmora/application/services/people/employee_leave_service.h"

#include "../people_services_fixture.h"

namespace velmora::application {
namespace {

using test::at;
using test::day;
using test::value_error_of;

class EmployeeLeaveServiceTest : public test::PeopleServicesFixture
{
protected:
    // The contract covers the whole of 2026, and the contract cases below depend on these two
    // dates. The test framework builds a new fixture for each test, so each one starts with an
    // employee of its own.
    EmployeeLeaveServiceTest()
    {
        m_employee = add_employee("EMP001", day(2026, 1, 1), day(2026, 12, 31));
    }

    // Passes the type and reason on untouched, so the cases can hand the service untrimmed,
    // lower-case or unknown values.
    static LeavePeriodInput leave(const std::string& type,
                                  const domain::LocalDate& starts_on,
                                  const domain::LocalDate& ends_on,
                                  std::optional<std::string> reason = std::nullopt)
    {
        return {type, starts_on, ends_on, std::move(reason)};
    }

    // Errors from the service pass through, which lets tests wrap this call when they expect a
    // refusal.
    LeavePeriodRecord register_leave(const domain::LocalDate& starts_on, const domain::LocalDate& ends_on)
    {
        return m_service.register_period(m_employee, leave("PERMISSION", starts_on, ends_on), m_supervisor);
    }

    EmployeeLeaveService m_service{m_leaves, m_employees, m_raw_events, m_adjustments, m_audit, m_auth};
    std::int64_t m_employee = 0;
};

// The rows run in order against the same employee, and accepted periods stay stored, so a new row
// must avoid the dates of those before it unless it is meant to overlap.
TEST_F(EmployeeLeaveServiceTest, RegistrationValidatesTypeRangeContractAndOverlap)
{
    register_leave(day(2026, 3, 10), day(2026, 3, 14));
    struct Case
    {
        const char* name;
        LeavePeriodInput input;
        std::string error;
    };
    // Both ends of a period are inclusive: with March 10 to 14 stored, a start on the 14th
    // overlaps and a start on the 15th does not. The contract rows miss by one day on either side.
    // February 30 is written as a plain LocalDate, so it reaches the service as an impossible
    // date.
    const Case cases[] = {
        {"lower-case type", leave(" permission ", day(2026, 4, 1), day(2026, 4, 2), "  cita  "), ""},
        {"unknown type", leave("VACACIONES", day(2026, 4, 6), day(2026, 4, 7)), "Tipo de novedad invalido"},
        {"end before start",
         leave("INCAPACITY", day(2026, 4, 9), day(2026, 4, 8)),
         "La fecha fin no puede ser menor a la fecha inicio"},
        {"no such day",
         leave("INCAPACITY", domain::LocalDate{2026, 2, 30}, day(2026, 3, 2)),
         "Fechas invalidas para incapacidad o permiso"},
        {"one day before the contract",
         leave("INCAPACITY", day(2025, 12, 31), day(2026, 1, 3)),
         "La incapacidad o permiso no puede iniciar antes del inicio de vigencia contrato (2026-01-01)."},
        {"past the contract end",
         leave("INCAPACITY", day(2026, 12, 30), day(2027, 1, 1)),
         "La incapacidad o permiso no puede terminar despues del fin de vigencia contrato (2026-12-31)."},
        {"overlaps the last day",
         leave("INCAPACITY", day(2026, 3, 14), day(2026, 3, 20)),
         "Ya existe una incapacidad o permiso que se cruza con ese rango"},
        {"touches without overlap", leave("INCAPACITY", day(2026, 3, 15), day(2026, 3, 20)), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken again for each row, because accepted rows raise both counts.
        const auto stored_before = test::count_rows(m_factory, "employee_leave_periods");
        const auto audits_before = audit_count();
        std::optional<LeavePeriodRecord> record;
        EXPECT_EQ(value_error_of([&] { record = m_service.register_period(m_employee, c.input, m_supervisor); }),
                  c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(test::count_rows(m_factory, "employee_leave_periods"), stored_before);
            EXPECT_EQ(audit_count(), audits_before);
        }
    }
    const auto periods = m_service.list_periods(m_employee);
    // The period registered first plus the two accepted rows. By start date they are April 1,
    // March 15 and March 10, so index 1 is the INCAPACITY row.
    ASSERT_EQ(periods.size(), 3u);
    EXPECT_EQ(periods[0].starts_on, day(2026, 4, 1)); // newest first
    EXPECT_EQ(periods[0].leave_type, "PERMISSION");
    EXPECT_EQ(periods[0].leave_type_label, "Permiso");
    // Stored without the surrounding spaces, as is the type, which is also put in upper case.
    EXPECT_EQ(periods[0].reason, "cita");
    EXPECT_EQ(periods[1].leave_type_label, "Incapacidad");

    // The first entry belongs to the period registered before the loop, hence March 10 to 14. The
    // reason is not part of the metadata.
    const auto entry = audit_entries("EMPLOYEE_LEAVE_CREATED").front();
    EXPECT_EQ(entry.entity_type, "employee_leave_periods");
    EXPECT_EQ(entry.metadata_json,
              "{\"employee_id\": " + std::to_string(m_employee) +
                  ", \"leave_type\": \"PERMISSION\", \"starts_on\": \"2026-03-10\", \"ends_on\": \"2026-03-14\"}");
    // Start and end on the same day make a valid period of one day.
    EXPECT_EQ(value_error_of([&] { register_leave(day(2026, 5, 1), day(2026, 5, 1)); }), "");
    EXPECT_EQ(value_error_of([&] {
                  m_service.register_period(999, leave("PERMISSION", day(2026, 6, 1), day(2026, 6, 1)), m_supervisor);
              }),
              "Empleado no encontrado");
}

TEST_F(EmployeeLeaveServiceTest, ALeaveEndsTheDayBeforeTheFirstEffectiveMarkingInside)
{
    const auto leave_period = register_leave(day(2026, 3, 10), day(2026, 3, 14));
    // With no markings the effective end is the registered end.
    EXPECT_EQ(leave_period.effective_ends_on, day(2026, 3, 14));
    // Two markings on different days: the earlier one decides, so the leave ends on the 11th and
    // the marking of the 13th changes nothing.
    add_marking(m_employee, at(2026, 3, 12, 8));
    add_marking(m_employee, at(2026, 3, 13, 23, 59));
    EXPECT_EQ(m_service.list_periods(m_employee).front().effective_ends_on, day(2026, 3, 11));

    // Only the effective days 10 and 11 block a new period.
    const auto after_return = register_leave(day(2026, 3, 12), day(2026, 3, 15));
    // The new period starts on a day with a marking, so its effective end falls on the day before
    // its own start. An end before the start stands for a period with no effective days.
    EXPECT_EQ(after_return.effective_ends_on, day(2026, 3, 11)); // registered with the cut already applied
    // The 11th is the last effective day of the first leave, so even a single day there is
    // refused, while the 12th was accepted above.
    EXPECT_EQ(value_error_of([&] { register_leave(day(2026, 3, 11), day(2026, 3, 11)); }),
              "Ya existe una incapacidad o permiso que se cruza con ese rango");

    // A period whose first day was worked never took effect: left out of the window and of the overlap test.
    const auto window = m_service.list_effective_periods(m_employee, day(2026, 3, 1), day(2026, 3, 31));
    ASSERT_EQ(window.size(), 1u);
    EXPECT_EQ(window[0].id, leave_period.id);
    EXPECT_EQ(window[0].effective_ends_on, day(2026, 3, 11));
}

TEST_F(EmployeeLeaveServiceTest, AVoidedMarkingDoesNotEndALeave)
{
    const auto mistaken = add_marking(m_employee, at(2026, 3, 12, 8));
    // The marking is stored and then voided before the leave is registered, so it has no say from
    // the start.
    void_marking(m_employee, mistaken, day(2026, 3, 12));
    const auto period = register_leave(day(2026, 3, 10), day(2026, 3, 14));
    EXPECT_EQ(period.effective_ends_on, day(2026, 3, 14));
    EXPECT_EQ(m_service.list_effective_periods(m_employee, day(2026, 3, 1), day(2026, 3, 31)).front().effective_ends_on,
              day(2026, 3, 14));
    // If the voided marking still counted, the leave would end on the 11th and this period would
    // be accepted. The refusal shows that the overlap check ignores voided markings too.
    EXPECT_EQ(value_error_of([&] { register_leave(day(2026, 3, 13), day(2026, 3, 15)); }),
              "Ya existe una incapacidad o permiso que se cruza con ese rango");
    // A day whose one marking is voided is not an attendance day either.
    EXPECT_EQ(m_service.attendance_days(m_employee, day(2026, 3, 1), day(2026, 3, 31)).size(), 0u);
}

// The order of the rows matters. The marking of March 28 is added by the fourth row and stays, so
// the rows before it see the full leave and the last row sees it cut short.
TEST_F(EmployeeLeaveServiceTest, EffectivePeriodsAreClippedToTheWindow)
{
    const auto across = register_leave(day(2026, 3, 25), day(2026, 4, 5));
    struct Case
    {
        const char* name;
        // Added just before the row's query and not removed afterwards.
        std::optional<domain::LocalDateTime> marking;
        domain::LocalDate from;
        domain::LocalDate to;
        // With 0 the two effective dates are not compared, so those rows leave them empty.
        std::size_t count;
        domain::LocalDate effective_start;
        domain::LocalDate effective_end;
    };
    // The leave runs from March 25 to April 5. A March window clips it to the 25th through the
    // 31st, and one from April 2 starts it on the 2nd. After the marking it ends on March 27, so
    // the April window finds nothing. A window that ends before it starts gives an empty list and
    // no error.
    const Case cases[] = {
        {"clipped to the month",
         std::nullopt,
         day(2026, 3, 1),
         day(2026, 3, 31),
         1,
         day(2026, 3, 25),
         day(2026, 3, 31)},
        {"window starting inside",
         std::nullopt,
         day(2026, 4, 2),
         day(2026, 4, 30),
         1,
         day(2026, 4, 2),
         day(2026, 4, 5)},
        {"empty window", std::nullopt, day(2026, 3, 31), day(2026, 3, 1), 0, {}, {}},
        {"marking inside the window",
         at(2026, 3, 28, 7),
         day(2026, 3, 1),
         day(2026, 3, 31),
         1,
         day(2026, 3, 25),
         day(2026, 3, 27)},
        {"window after the return", std::nullopt, day(2026, 4, 1), day(2026, 4, 30), 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.marking) {
            add_marking(m_employee, *c.marking);
        }
        const auto periods = m_service.list_effective_periods(m_employee, c.from, c.to);
        // Stops the test on a mismatch, so the access to the first element below cannot run on an
        // empty list.
        ASSERT_EQ(periods.size(), c.count);
        if (c.count == 1) {
            EXPECT_EQ(periods[0].id, across.id);
            // The registered start is reported unchanged even when the window begins later;
            // clipping affects just the effective dates.
            EXPECT_EQ(periods[0].starts_on, day(2026, 3, 25));
            EXPECT_EQ(periods[0].effective_starts_on, c.effective_start);
            EXPECT_EQ(periods[0].effective_ends_on, c.effective_end);
        }
    }
}

TEST_F(EmployeeLeaveServiceTest, UpdateAndDeletionAreAuditedAndLeaveThePeriodOutOfItsOwnOverlap)
{
    const auto first = register_leave(day(2026, 3, 10), day(2026, 3, 14));
    const auto second = register_leave(day(2026, 3, 20), day(2026, 3, 22));
    // Falls inside the second leave, whose effective end therefore becomes March 20.
    add_marking(m_employee, at(2026, 3, 21, 8));

    // The dates are the ones already stored, so this would be refused if the period were compared
    // with itself. The blank reason is trimmed to an empty text, which is kept as a value.
    auto updated =
        m_service.update_period(second.id, leave("incapacity", day(2026, 3, 20), day(2026, 3, 22), " "), m_supervisor);
    EXPECT_EQ(updated.leave_type, "INCAPACITY");
    EXPECT_EQ(updated.effective_ends_on, day(2026, 3, 20));
    EXPECT_EQ(updated.reason, "");
    // Other periods still count: a new start on March 14 meets the last day of the first leave.
    EXPECT_EQ(value_error_of([&] {
                  m_service.update_period(
                      second.id, leave("INCAPACITY", day(2026, 3, 14), day(2026, 3, 22)), m_supervisor);
              }),
              "Ya existe una incapacidad o permiso que se cruza con ese rango");
    EXPECT_EQ(value_error_of([&] {
                  m_service.update_period(999, leave("INCAPACITY", day(2026, 3, 1), day(2026, 3, 2)), m_supervisor);
              }),
              "Incapacidad o permiso no encontrado");
    const auto updates = audit_entries("EMPLOYEE_LEAVE_UPDATED");
    // The two refused updates added no entry.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].entity_id, std::to_string(second.id));
    EXPECT_EQ(updates[0].details["leave_type"], "INCAPACITY");

    m_service.delete_period(first.id, m_supervisor);
    EXPECT_EQ(m_service.list_periods(m_employee).size(), 1u);
    const auto deletions = audit_entries("EMPLOYEE_LEAVE_DELETED");
    ASSERT_EQ(deletions.size(), 1u);
    // The entry keeps the dates and type of the period, which can no longer be read from the
    // table.
    EXPECT_EQ(deletions[0].details["starts_on"], "2026-03-10");
    EXPECT_EQ(deletions[0].details["leave_type"], "PERMISSION");
    // Deleting the same period twice is an error and is not passed over silently.
    EXPECT_EQ(value_error_of([&] { m_service.delete_period(first.id, m_supervisor); }),
              "Incapacidad o permiso no encontrado");
}

TEST_F(EmployeeLeaveServiceTest, ChangesNeedTheLeavePermissionAndListsDoNot)
{
    const auto period = register_leave(day(2026, 3, 10), day(2026, 3, 14));
    const auto audits_before = audit_count();
    // A known user without the permission and a missing user must be refused in the same way, with
    // the same message.
    for (const std::optional<std::int64_t> actor :
         {std::optional<std::int64_t>(m_operator), std::optional<std::int64_t>()}) {
        SCOPED_TRACE(actor ? "operator" : "no user");
        // Catches just the permission error, so another kind of exception escapes and fails the
        // test. A call that goes through is recorded as a failure without stopping, so the
        // remaining calls are still tried.
        const auto expect_refused = [](auto&& call) {
            try {
                call();
                ADD_FAILURE() << "not refused";
            } catch (const domain::PermissionError& error) {
                EXPECT_STREQ(error.what(), "El usuario no tiene permiso requerido: manage_employee_leaves");
            }
        };
        // The dates lie within the contract and overlap nothing, so the missing permission is the
        // one reason left to refuse.
        expect_refused([&] {
            m_service.register_period(m_employee, leave("PERMISSION", day(2026, 5, 1), day(2026, 5, 2)), actor);
        });
        expect_refused([&] {
            m_service.update_period(period.id, leave("PERMISSION", day(2026, 3, 10), day(2026, 3, 11)), actor);
        });
        expect_refused([&] { m_service.delete_period(period.id, actor); });
    }
    EXPECT_EQ(audit_count(), audits_before);
    // The refused update asked for March 11, so an end on the 14th shows it was not applied. The
    // listing takes no user at all.
    EXPECT_EQ(m_service.list_periods(m_employee).front().ends_on, day(2026, 3, 14));
}

} // namespace
} // namespace velmora::application
