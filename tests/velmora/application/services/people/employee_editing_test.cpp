/*
 * Exercises saving an employee in one step with a schedule change and the list of remembered code
 * prefixes. The editing service sits on top of the employee, assignment and settings services, and
 * the tests read back through those same services or count rows to see what was stored. A save is
 * not all or nothing: the employee can be stored while the schedule part is refused, so an outcome
 * may carry both a record and an error. The first two tests cover the free functions that read the
 * prefix list and check document numbers.
 */
#include "velmora/application/services/people/employee_editing.h"

#include <memory>

#include "../people_services_fixture.h"
#include "database_probe.h"
#include "manual_clock.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/persistence/repositories/settings_repository.h"

namespace velmora::application {
namespace {

using test::day;

class EmployeeEditingTest : public test::PeopleServicesFixture
{
protected:
    // Builds an acceptable submission whose code is the prefix plus "-001", with no schedule
    // change. Tests then alter just the fields they are about.
    EmployeeSubmission submission(const std::string& prefix) const
    {
        EmployeeSubmission values;
        values.employee_code_prefix = prefix;
        values.employee_id = prefix + "-001";
        values.full_name = "Ana Torres";
        values.document_type = "CC";
        values.document_id = "1234567";
        values.position = "Cajera";
        values.employment_starts_on = day(2026, 1, 5);
        return values;
    }

    std::string stored_prefixes() const
    {
        // The fallback makes a setting that was not written yet read as an empty list.
        return m_settings.get_str(kEmployeeCodePrefixesKey, "[]");
    }

    std::int64_t employees_stored() const
    {
        return test::count_rows(m_factory, "employees");
    }

    // The manual clock is set to 2 March 2026, 08:30, which keeps the real time out of the
    // settings repository.
    persistence::SettingsRepository m_settings_repository{
        m_factory, m_db.folder(), std::make_shared<test::ManualClock>(domain::make_date_time(2026, 3, 2, 8, 30))};
    SettingsService m_settings{m_settings_repository, m_audit, m_db.folder() / "backups"};
    EmployeeService m_employee_service{m_employees, m_audit};
    AssignmentService m_assignment_service{m_assignments, m_employees, m_schedules, m_audit};
    // Members are initialised in the order they are declared, so this one must stay below the
    // three services it is built from.
    EmployeeEditingService m_service{m_employee_service, m_assignment_service, m_settings};
};

TEST(CodePrefixesTest, StoredTextIsReadLeniently)
{
    struct Case
    {
        const char* name;
        std::string stored;
        std::vector<std::string> expected;
    };
    std::string many = "[";
    // Produces ["P0","P1",...,"P24"], which is five more than the list may hold; the comma goes
    // before each item but the first.
    for (int i = 0; i < 25; ++i) {
        many += (i == 0 ? "\"P" : ",\"P") + std::to_string(i) + "\"";
    }
    many += "]";
    // In the third row " de v" loses its spaces and becomes "DEV", so the later "DEV" is a
    // duplicate; the empty text and the number 7 are dropped, leaving DEV and OPS. The last row
    // shows that the cut keeps the first twenty in stored order.
    const Case cases[] = {
        {"not JSON", "{no", {}},
        {"not an array", "{\"a\":1}", {}},
        {"normalised, blanks and later duplicates dropped", "[\" de v\",\"\",\"DEV\",\"ops\",7]", {"DEV", "OPS"}},
        {"cut to twenty", many, {"P0",  "P1",  "P2",  "P3",  "P4",  "P5",  "P6",  "P7",  "P8",  "P9",
                                 "P10", "P11", "P12", "P13", "P14", "P15", "P16", "P17", "P18", "P19"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_code_prefixes(c.stored), c.expected);
    }
}

// The function expects a number that is already normalised, so a CC with dots fails. A NIT may
// have one digit after the dash but not two, GEN accepts letters and a dash, and an unknown type
// matches nothing, even a number that is valid for CC.
TEST(DocumentNumberTest, NormalisedNumbersFollowTheRuleOfTheirType)
{
    const struct
    {
        const char* type;
        const char* number;
        bool valid;
    } cases[] = {
        {"CC", "1234567", true},
        {"CC", "1.234.567", false},
        {"NIT", "900123456-7", true},
        {"NIT", "900123456-77", false},
        {"GEN", "AB-1", true},
        {"XX", "1234567", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.number);
        EXPECT_EQ(document_number_matches(c.type, c.number), c.valid);
    }
}

TEST_F(EmployeeEditingTest, RememberedPrefixesKeepTheNewestTwentyAndRemovalComesFirst)
{
    // Text that cannot be read counts as an empty list, and the next remembered prefix replaces
    // it.
    m_settings.set_str(kEmployeeCodePrefixesKey, "not json", m_supervisor);
    m_service.remember_prefix(" ñu ", m_supervisor);
    // The spaces are trimmed and the u becomes upper case, while the ñ stays lower case.
    EXPECT_EQ(stored_prefixes(), "[\"\\u00f1U\"]") << "compact, non-ASCII escaped";

    // With the prefix already stored this makes 21, one too many. New ones go to the front, so P19
    // leads, P0 is last and the one from before the loop falls off.
    for (int i = 0; i < 20; ++i) {
        m_service.remember_prefix("P" + std::to_string(i), m_supervisor);
    }
    std::vector<std::string> saved = m_service.saved_prefixes();
    ASSERT_EQ(saved.size(), 20u);
    EXPECT_EQ(saved.front(), "P19");
    EXPECT_EQ(saved.back(), "P0") << "the oldest went";

    // The whole text is compared, so the order counts too: remembering p5 again must not move it
    // to the front.
    const std::string before = stored_prefixes();
    m_service.remember_prefix("p5", m_supervisor);
    m_service.remember_code_prefix("SINGUION", m_supervisor);
    m_service.remove_prefixes({"NADA", " "}, m_supervisor);
    EXPECT_EQ(stored_prefixes(), before) << "listed, dash-less and unknown prefixes change nothing";

    // The code is fixed as P5-001 here, before the prefix field is emptied below. The prefix that
    // is remembered can therefore come only from the code.
    EmployeeSubmission values = submission("P5");
    values.removed_prefixes = {"P5", "P7"};
    values.employee_code_prefix = "";
    const EmployeeSaveOutcome outcome = m_service.create_employee(values, m_supervisor);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    saved = m_service.saved_prefixes();
    EXPECT_EQ(saved.front(), "P5") << "removed, then remembered again from the stored code";
    // P7 was on the same removal list but is not the prefix of the saved code, so it stays gone.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), "P7"), 0);
}

TEST_F(EmployeeEditingTest, CreationStoresOnceEvenWhenTheAssignmentIsRefused)
{
    const auto schedule = m_schedules.create(test::schedule_values("Semana"), m_supervisor);

    // The lower-case prefix also tests normalising: the code dev-001 is stored as DEV-001.
    EmployeeSubmission values = submission("dev");
    values.no_fixed_schedule = false;
    // Wednesday is a working day of the schedule, so it cannot stand in for Sunday.
    values.schedule_update = ScheduleUpdate{"assign", {}, schedule.id, 2, day(2026, 3, 2)};
    const EmployeeSaveOutcome outcome = m_service.create_employee(values, m_supervisor);
    // Both fields are set, which tells the caller that the employee exists and just the assignment
    // failed.
    ASSERT_TRUE(outcome.employee);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.employee->employee_id, "DEV-001");
    EXPECT_FALSE(outcome.employee->schedule_free_workdays_per_week) << "workdays only without a fixed schedule";
    EXPECT_EQ(employees_stored(), 1);

    values.schedule_update->observed_sunday_weekday = 6;
    // The retry takes the id and code from the first outcome and goes through the update, so the
    // row count stays at one. Creating again would be an attempt at a second employee.
    values.employee_id = outcome.employee->employee_id;
    const EmployeeSaveOutcome retried =
        m_service.update_employee(outcome.employee->id, values, std::nullopt, m_supervisor);
    ASSERT_FALSE(retried.error) << *retried.error;
    EXPECT_EQ(employees_stored(), 1);
    // One day after the assignment's start of March 2.
    const auto assignment = m_assignment_service.get_assignment_for_date(outcome.employee->id, day(2026, 3, 3));
    ASSERT_TRUE(assignment);
    EXPECT_EQ(assignment->schedule_id, schedule.id);
}

TEST_F(EmployeeEditingTest, RefusedCreationStoresNothingAndNamesTheRefusal)
{
    const struct
    {
        const char* name;
        std::string prefix;
        std::string error;
    } cases[] = {
        {"prefix with an underscore", "A_B", "Prefijo invalido. Solo letras y numeros sin espacios"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EmployeeSaveOutcome outcome = m_service.create_employee(submission(c.prefix), m_supervisor);
        EXPECT_FALSE(outcome.employee);
        EXPECT_EQ(outcome.error, c.error);
    }
    EXPECT_EQ(employees_stored(), 0);
    // The prefix list must stay empty as well, so a refused creation leaves no trace in the
    // settings.
    EXPECT_EQ(stored_prefixes(), "[]");
}

TEST_F(EmployeeEditingTest, UpdateClearsTheScheduleAndKeepsStoredWorkdaysUnderAFixedSchedule)
{
    const auto schedule = m_schedules.create(test::schedule_values("Oficina"), m_supervisor);
    EmployeeSubmission values = submission("EMP");
    const EmployeeSaveOutcome created = m_service.create_employee(values, m_supervisor);
    ASSERT_TRUE(created.employee);
    // The creation carried no schedule change, so the assignment is made directly to give the
    // clearing something to end.
    m_assignment_service.assign_schedule_to_employees(
        schedule.id, {created.employee->id}, day(2026, 1, 5), std::nullopt, m_supervisor);

    values.employee_id = "EMP-001";
    values.no_fixed_schedule = true;
    values.schedule_free_workdays_per_week = 4;
    // A clearing uses the date in second place; the schedule id and the last date, which an
    // assignment needs, are left empty.
    values.schedule_update = ScheduleUpdate{"clear", day(2026, 3, 2), 0, 6, {}};
    const EmployeeSaveOutcome cleared = m_service.update_employee(created.employee->id, values, 6, m_supervisor);
    ASSERT_FALSE(cleared.error) << *cleared.error;
    // Without a fixed schedule the submitted 4 wins over the 6 passed as the stored value.
    EXPECT_EQ(cleared.employee->schedule_free_workdays_per_week, 4);
    EXPECT_FALSE(m_assignment_service.get_assignment_for_date(created.employee->id, day(2026, 3, 3)));

    values.no_fixed_schedule = false;
    // Otherwise the next update would carry the same clearing again.
    values.schedule_update.reset();
    const EmployeeSaveOutcome kept = m_service.update_employee(created.employee->id, values, 5, m_supervisor);
    ASSERT_FALSE(kept.error) << *kept.error;
    // Under a fixed schedule the submitted 4 is ignored and the passed value is kept. It is the
    // argument that counts: the previous update ended with 4, yet 5 is expected.
    EXPECT_EQ(kept.employee->schedule_free_workdays_per_week, 5);
}

} // namespace
} // namespace velmora::application
