/*
 * Covers employee records from creation to permanent deletion, together with paging, searching,
 * code lookups and the small identity queries. Each test starts from its own fixture and builds
 * the employees it needs, mostly through the repository and with direct SQL where bulk or device
 * rows are wanted. Deletion tests also fill related tables through other repositories on the same
 * session factory, so they can check that a refusal changes nothing and a success leaves other
 * employees alone. Table-driven cases only read, so their order does not matter.
 */
#include "velmora/persistence/repositories/employee_repository.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "people_seed.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/attendance_result_repository.h"
#include "velmora/persistence/repositories/employee_leave_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"

namespace velmora::persistence {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

using test::at;
using test::count_rows;
using test::day;
using test::employee_values;

class EmployeeRepositoryTest : public ::testing::Test
{
protected:
    test::TestDatabase m_database;
    SessionFactory m_factory = m_database.session_factory();
    EmployeeRepository m_employees{m_factory};

    // Reduces rows to their names in the order received, so one comparison checks both which
    // employees matched and how they were sorted.
    std::vector<std::string> names(const std::vector<Employee>& rows)
    {
        std::vector<std::string> out;
        for (const auto& row : rows) {
            out.push_back(row.full_name);
        }
        return out;
    }
};

TEST_F(EmployeeRepositoryTest, CreateUpdateAndActivationKeepTheirOwnColumns)
{
    const auto creator = test::insert_user(m_factory, "creador", "Creador");
    const auto editor = test::insert_user(m_factory, "editor", "Editor");

    auto values = employee_values("EMP-001", "Ana Pérez", "Analista", "52.000.111");
    values.document_type = "CC";
    values.employment_starts_on = day(2024, 2, 1);
    values.schedule_free_workdays_per_week = 5;
    values.observed_sunday_mode = "fixed";
    values.observed_sunday_fixed_weekday = 6;
    values.photo_data = "data:image/png;base64,AAAA";
    const auto created = m_employees.create(values, creator);
    EXPECT_TRUE(created.is_active);
    EXPECT_EQ(created.created_by, creator);
    EXPECT_EQ(created.updated_by, creator);
    EXPECT_EQ(created.employment_starts_on, day(2024, 2, 1));
    EXPECT_FALSE(created.employment_ends_on);
    EXPECT_EQ(created.observed_sunday_fixed_weekday, 6);
    EXPECT_EQ(created.photo_data, values.photo_data);

    // Deactivated before the update so that the later check can tell whether updating resets the
    // flag; with an active employee that check would prove nothing.
    m_employees.set_active(created.id, false, creator);
    // Built afresh, not copied from the first values, so the photo and the "CC" document type are
    // absent. The update writes every such column: the photo ends up empty and the type reads
    // "GEN", instead of the old values surviving.
    auto changed = employee_values("EMP-001B", "Ana María Pérez", "Jefe", "52.000.112");
    changed.employment_ends_on = day(2025, 1, 31);
    const auto updated = m_employees.update(created.id, changed, editor);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->employee_id, "EMP-001B");
    EXPECT_EQ(updated->full_name, "Ana María Pérez");
    EXPECT_EQ(updated->document_type, "GEN");
    EXPECT_FALSE(updated->photo_data);
    EXPECT_EQ(updated->employment_ends_on, day(2025, 1, 31));
    EXPECT_FALSE(updated->is_active) << "update leaves the active flag alone";
    EXPECT_EQ(updated->created_by, creator);
    EXPECT_EQ(updated->updated_by, editor);

    // An empty actor is stored as such and overwrites the editor, so updated_by always reflects
    // the last change, even an anonymous one.
    const auto reactivated = m_employees.set_active(created.id, true, std::nullopt);
    ASSERT_TRUE(reactivated);
    EXPECT_TRUE(reactivated->is_active);
    EXPECT_FALSE(reactivated->updated_by);

    // Unknown ids yield empty results in all three calls; only a real conflict throws.
    EXPECT_FALSE(m_employees.update(9999, changed, editor));
    EXPECT_FALSE(m_employees.set_active(9999, true, editor));
    EXPECT_FALSE(m_employees.get_by_id(9999));
    // This code was taken by the rename above, not by the original creation, so uniqueness follows
    // the current value. The count after it confirms that the failed insert left no row.
    EXPECT_THROW(m_employees.create(employee_values("EMP-001B", "Duplicado"), creator),
                 persistence::DatabaseIntegrityError);
    EXPECT_EQ(count_rows(m_factory, "employees"), 1);
}

TEST_F(EmployeeRepositoryTest, PermanentDeleteIsRefusedWhileMarkingsExistAndOtherwiseRemovesEverythingOfTheEmployee)
{
    const auto schedule = ScheduleRepository(m_factory).create(test::schedule_values("Diurno"), std::nullopt);
    AssignmentRepository assignments(m_factory);
    EmployeeLeaveRepository leaves(m_factory);
    AdjustmentRepository adjustments(m_factory);
    AttendanceResultRepository results(m_factory);

    // Gives an employee one row in each of four dependent tables. The attendance result has to be
    // created before the adjustment, because the adjustment stores its id. That link also means
    // deletion has to cope with rows that refer to each other as well as to the employee.
    const auto seed = [&](const std::string& code) {
        const auto employee = m_employees.create(employee_values(code, "Persona " + code), std::nullopt);
        assignments.assign(employee.id, schedule.id, 6, day(2025, 1, 1), std::nullopt, std::nullopt);
        leaves.create(
            employee.id, domain::EmployeeLeaveType::PERMISSION, day(2025, 2, 3), day(2025, 2, 4), "Cita", std::nullopt);
        const auto result = results.upsert(employee.id, day(2025, 1, 2), {});
        adjustments.create(
            employee.id, day(2025, 1, 2), domain::AdjustmentType::NOTE, "Nota", std::nullopt, std::nullopt, result.id);
        return employee;
    };
    // Both employees get identical dependants; the raw marking added below for this one is the
    // only difference, so it alone explains the refusal.
    const auto marked = seed("EMP-001");
    const auto clean = seed("EMP-002");
    (void)test::seed_raw_marking(m_factory, marked.id, at(2025, 1, 2, 8), domain::EventType::CHECK_IN);

    EXPECT_THAT(
        [&] { m_employees.delete_permanently(marked.id); },
        ThrowsMessage<domain::ValueError>(StrEq("Este empleado ya tiene marcaciones originales y no puede eliminarse. "
                                                "Desactívelo para conservar el historial auditable.")));
    // Each table must still hold its row after the refusal, which would fail if dependants were
    // removed before the marking check and not restored.
    for (const std::string table :
         {"employee_schedule_assignments", "employee_leave_periods", "adjustments", "attendance_results"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count_rows(m_factory, table + " WHERE employee_id = " + std::to_string(marked.id)), 1);
    }
    EXPECT_TRUE(m_employees.get_by_id(marked.id));

    // A successful deletion returns the employee as it was, so the caller can still report who was
    // removed.
    const auto deleted = m_employees.delete_permanently(clean.id);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->employee_id, "EMP-002");
    EXPECT_FALSE(m_employees.get_by_id(clean.id));
    for (const std::string table :
         {"employee_schedule_assignments", "employee_leave_periods", "adjustments", "attendance_results"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count_rows(m_factory, table + " WHERE employee_id = " + std::to_string(clean.id)), 0);
        // Counts the whole table without a filter: two rows were seeded and one was removed, so
        // the survivor belongs to the employee with markings.
        EXPECT_EQ(count_rows(m_factory, table), 1) << "the other employee's rows stay";
    }
    // A second deletion finds nobody and returns an empty result instead of throwing.
    EXPECT_FALSE(m_employees.delete_permanently(clean.id));
}

TEST_F(EmployeeRepositoryTest, PermanentDeleteOfAnEmployeeWithAPhoneIsRefusedInWordsAndChangesNothing)
{
    const auto employee = m_employees.create(employee_values("EMP-010", "Con Teléfono"), std::nullopt);
    // This leave period is the witness for "changes nothing": deletion would normally remove it,
    // so its survival shows the refusal left dependants intact.
    EmployeeLeaveRepository(m_factory).create(employee.id,
                                              domain::EmployeeLeaveType::INCAPACITY,
                                              day(2025, 3, 3),
                                              day(2025, 3, 5),
                                              std::nullopt,
                                              std::nullopt);
    m_factory.write([&](Session& session) {
        session.execute("INSERT INTO attendance_devices (device_id, employee_id, device_kind, public_key_pem, status) "
                        "VALUES ('phone-1', ?, 'ANDROID', 'pem', 'ACTIVE')",
                        employee.id);
    });

    // The caller gets a readable domain error with a fixed message, not the database's own
    // integrity error.
    EXPECT_THAT([&] { m_employees.delete_permanently(employee.id); },
                ThrowsMessage<domain::ValueError>(StrEq(kEmployeeHasMobileRecordsMessage)));
    EXPECT_TRUE(m_employees.get_by_id(employee.id));
    EXPECT_EQ(count_rows(m_factory, "employee_leave_periods"), 1);
}

TEST_F(EmployeeRepositoryTest, PagesAreClampedAndInactiveEmployeesComeLast)
{
    // 430 active employees "Empleado 001".."Empleado 430" and 20 inactive ones whose names sort first.
    m_factory.write([&](Session& session) {
        // One prepared statement serves all 450 inserts. It is reset before each new set of values
        // is bound, since a statement that has already run must be reset before it can be bound
        // again.
        auto insert = session.prepare("INSERT INTO employees (employee_id, full_name, document_id, position, "
                                      "is_active) VALUES (?, ?, '1', 'Operario', ?)");
        for (int i = 1; i <= 450; ++i) {
            char name[32];
            const bool active = i <= 430;
            // Zero padding to three digits makes text order equal numeric order, so 002 sorts
            // before 010 and the expected first and last names can be read off the row numbers.
            // The longest name takes 12 characters and fits the buffer.
            std::snprintf(name, sizeof name, active ? "Empleado %03d" : "Aaron %03d", i);
            insert.reset(true);
            insert.bind_all("C-" + std::to_string(i), std::string(name), active);
            insert.execute();
        }
    });

    // The first and last names are null when the page is expected to be empty.
    struct Case
    {
        int page;
        int page_size;
        bool include_inactive;
        std::size_t rows;
        const char* first;
        const char* last;
    };
    // With 200 rows per page, page 3 skips 400. Including inactive employees leaves 50 rows, 30
    // active followed by 20 inactive, hence the end at "Aaron 450"; without them only 430 - 400 =
    // 30 remain. Page 9 would skip 1600 and is simply empty, not pulled back to the last page.
    const Case cases[] = {
        {3, 500, true, 50, "Empleado 401", "Aaron 450"},   // size clamped to 200: rows 401..450
        {0, 10, true, 10, "Empleado 001", "Empleado 010"}, // page 0 is page 1
        {-4, 0, true, 1, "Empleado 001", "Empleado 001"},  // size 0 is 1
        {3, 200, false, 30, "Empleado 401", "Empleado 430"},
        {9, 200, true, 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " size " << c.page_size);
        const auto page = m_employees.list_page(c.page, c.page_size, c.include_inactive);
        // The total describes the whole filtered set and not the page, so it stays 450 even on the
        // empty page 9.
        EXPECT_EQ(page.total, c.include_inactive ? 450 : 430);
        ASSERT_EQ(page.rows.size(), c.rows);
        // Calling front or back on an empty vector is undefined, and the expected names are null
        // in that case.
        if (c.rows > 0) {
            EXPECT_EQ(page.rows.front().full_name, c.first);
            EXPECT_EQ(page.rows.back().full_name, c.last);
        }
    }
}

TEST_F(EmployeeRepositoryTest, SearchIgnoresAccentsAndCaseAcrossNameCodeDocumentAndPosition)
{
    m_employees.create(employee_values("EMP-001", "Ana Gómez"), std::nullopt);
    m_employees.create(employee_values("EMP-002", "ÁNA Ruiz"), std::nullopt);
    m_employees.create(employee_values("EMP-003", "Mariana López"), std::nullopt);
    m_employees.create(employee_values("EMP-004", "Pedro Díaz", "Analista de nómina"), std::nullopt);
    m_employees.create(employee_values("EMP-005", "José Pérez", "Operario", "80.123.456"), std::nullopt);
    const auto inactive = m_employees.create(employee_values("EMP-006", "Ana Inactiva"), std::nullopt);
    m_employees.set_active(inactive.id, false, std::nullopt);

    struct Case
    {
        const char* search;
        bool include_inactive;
        std::vector<std::string> names;
    };
    // The text may match anywhere in a field: "ana" is found inside "Mariana" and, through the
    // position "Analista de nómina", also brings in Pedro Díaz. "123.4" matches the middle of
    // 80.123.456 with its dot taken literally. A search of only blanks filters nothing, whereas
    // "zz" matches nobody. The inactive Ana comes last despite her name, as activity sorts before
    // the name.
    const Case cases[] = {
        // Names sort by their stored bytes, so an initial accent sorts after plain letters.
        {"ana", true, {"Ana Gómez", "Mariana López", "Pedro Díaz", "ÁNA Ruiz", "Ana Inactiva"}},
        {"ana", false, {"Ana Gómez", "Mariana López", "Pedro Díaz", "ÁNA Ruiz"}},
        {"  PÉREZ ", true, {"José Pérez"}},
        {"emp-005", true, {"José Pérez"}},
        {"123.4", true, {"José Pérez"}},
        {"nomina", true, {"Pedro Díaz"}},
        {"   ", false, {"Ana Gómez", "José Pérez", "Mariana López", "Pedro Díaz", "ÁNA Ruiz"}},
        {"zz", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        const auto page = m_employees.list_page(1, 50, c.include_inactive, c.search);
        EXPECT_EQ(names(page.rows), c.names);
        // Comparing the total with the listed names works because 50 rows per page exceeds the six
        // employees; it shows that the search also narrows the count.
        EXPECT_EQ(page.total, static_cast<std::int64_t>(c.names.size()));
    }
}

TEST_F(EmployeeRepositoryTest, CodeLookupsTrimAndIgnoreCaseOnlyWhereTheyShould)
{
    m_employees.create(employee_values("EMP-001", "Uno"), std::nullopt);
    m_employees.create(employee_values("emp-12", "Doce"), std::nullopt);
    // This code and the next begin with EMP but have no hyphen directly after it, so they must
    // stay out of the "EMP" listing.
    m_employees.create(employee_values("EMP001", "Sin guion"), std::nullopt);
    m_employees.create(employee_values("EMPX-1", "Otro prefijo"), std::nullopt);
    m_employees.create(employee_values("E_P-7", "Comodín"), std::nullopt);
    const auto inactive = m_employees.create(employee_values("EMP-003", "Inactivo"), std::nullopt);
    m_employees.set_active(inactive.id, false, std::nullopt);

    // The plain lookup is exact, so the same code in lower case finds nothing. The other lookup
    // below both trims and ignores case, yet returns the code as it was stored.
    EXPECT_TRUE(m_employees.get_by_employee_code("EMP-001"));
    EXPECT_FALSE(m_employees.get_by_employee_code("emp-001"));
    const auto found = m_employees.get_by_employee_code_case_insensitive("  emp-001 ");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->employee_id, "EMP-001");
    EXPECT_FALSE(m_employees.get_by_employee_code_case_insensitive("   "));

    struct Case
    {
        const char* prefix;
        std::vector<std::string> codes;
    };
    // The listing takes codes made of the prefix followed by a hyphen, ignoring case and blanks
    // around the prefix. Inactive employees are included: EMP-003 still occupies its code. Were
    // "_" a wildcard, "E_P" would also return EMP-001, and "E%" would return several codes instead
    // of none. A blank prefix gives an empty list, not every code.
    const Case cases[] = {
        {"EMP", {"EMP-001", "EMP-003", "emp-12"}},
        {" emp ", {"EMP-001", "EMP-003", "emp-12"}},
        {"E_P", {"E_P-7"}}, // "_" is a literal character of the prefix
        {"E%", {}},
        {"  ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(m_employees.list_codes_by_prefix(c.prefix), c.codes);
    }
}

TEST_F(EmployeeRepositoryTest, ListAllOrdersByNameAndCanLeaveInactiveOut)
{
    // Inserted in reverse alphabetical order, so returning rows in insertion order would fail.
    m_employees.create(employee_values("C", "Carla"), std::nullopt);
    const auto bruno = m_employees.create(employee_values("B", "Bruno"), std::nullopt);
    m_employees.create(employee_values("A", "Alba"), std::nullopt);
    m_employees.set_active(bruno.id, false, std::nullopt);

    // Bruno is inactive but keeps his alphabetical place, unlike in the paged listing, where
    // inactive employees go to the end.
    EXPECT_EQ(names(m_employees.list_all()), (std::vector<std::string>{"Alba", "Bruno", "Carla"}));
    EXPECT_EQ(names(m_employees.list_all(false)), (std::vector<std::string>{"Alba", "Carla"}));
}

TEST_F(EmployeeRepositoryTest, EmployeeLookupsDistinguishInactiveAndMissing)
{
    // Creation yields an active employee, so the flag is set in a second step and the id is kept
    // for the lookups.
    const auto add_employee = [this](const std::string& code, const std::string& name, bool active) {
        const std::int64_t id = m_employees.create(employee_values(code, name), std::nullopt).id;
        (void)m_employees.set_active(id, active, std::nullopt);
        return id;
    };
    const std::int64_t jose = add_employee("EMP-1", "  José Pérez ", true);
    const std::int64_t inactive = add_employee("EMP-2", " Ana Ruiz ", false);
    const std::int64_t blank = add_employee("EMP-3", "   ", true);
    // The two name lookups report absence differently: the display name is optional and may be
    // empty, while the confirmation identity uses empty strings.
    struct Case
    {
        const char* name;
        std::int64_t id;
        bool active;
        std::optional<std::string> display;
        std::string confirmation_name;
        std::string confirmation_code;
    };
    // The display name needs an active employee with a non-blank name, so three of the four rows
    // have none. The confirmation identity ignores activity: the inactive employee still gives
    // "Ana Ruiz" and EMP-2, and a blank name still comes with its code. Only the missing id leaves
    // both parts empty. Names were entered with surrounding blanks and are expected back trimmed.
    const Case cases[] = {
        {"active", jose, true, "José Pérez", "José Pérez", "EMP-1"},
        {"inactive", inactive, false, std::nullopt, "Ana Ruiz", "EMP-2"},
        {"blank name", blank, true, std::nullopt, "", "EMP-3"},
        {"missing", 9999, false, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_employees.is_employee_active(c.id), c.active);
        EXPECT_EQ(m_employees.get_employee_display_name(c.id), c.display);
        const auto identity = m_employees.get_employee_confirmation_identity(c.id);
        EXPECT_EQ(identity.employee_name, c.confirmation_name);
        EXPECT_EQ(identity.employee_code, c.confirmation_code);
    }
}

} // namespace
} // namespace velmora::persistence
