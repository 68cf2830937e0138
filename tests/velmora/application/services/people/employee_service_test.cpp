/*
 * Runs the employee service against the fixture's database and checks its rules for creating,
 * updating, deleting, activating, listing and numbering employees. Most tests start from one valid
 * input, change what matters and compare the stored record or the exact error text. Many then look
 * at the audit log, because a successful change has to leave an entry naming the actor and a
 * refused one must leave neither row nor entry. Some rows are written through the repositories
 * directly, where the test needs data the service would normalise or does not handle itself.
 */
#include "velmora/application/services/people/employee_service.h"

#include <functional>

#include "../people_services_fixture.h"
#include "picture_builders.h"
#include "velmora/application/search_limit.h"
#include "velmora/domain/crypto.h"

namespace velmora::application {
namespace {

/// The Base64 of a 2 x 2 PNG, a photo small enough to be stored as it comes.
const std::string kTinyPng = domain::base64_encode(domain::to_bytes(test::png_picture({2, 2})));

using test::day;
using test::value_error_of;

class EmployeeServiceTest : public test::PeopleServicesFixture
{
protected:
    // A valid starting point with only the required fields. The optional ones stay unset, which
    // matters for updates, where an unset field and a blank one mean different things. With no
    // document type chosen the employee ends up as GEN, whose rule of 3 to 20 characters "1000"
    // meets.
    static EmployeeInput input(const std::string& code, const std::string& document_id = "1000")
    {
        EmployeeInput values;
        values.employee_code = code;
        values.full_name = "Ana Torres";
        values.document_id = document_id;
        values.position = "Operaria";
        return values;
    }

    EmployeeService m_service{m_employees, m_audit};
};

// Each case edits a fresh valid input, so a refusal can only come from the edited fields.
TEST_F(EmployeeServiceTest, CreationNormalisesAndRefusesWithTheExactMessages)
{
    struct Case
    {
        const char* name;
        std::function<void(EmployeeInput&)> edit;
        std::string error;
        // Runs only after a successful creation, on the record the service returned.
        std::function<void(const EmployeeRecord&)> check;
    };
    // Calling an empty std::function throws, so cases with nothing further to check pass this
    // instead of leaving the member unset.
    const auto none = [](const EmployeeRecord&) {
    };
    const Case cases[] = {
        {"code without blanks, upper-cased",
         [](auto& in) { in.employee_code = " emp 0\t12 "; },
         "",
         [](const auto& r) {
             // employee_id on the record is the code given as employee_code, not the row's numeric
             // id. Blanks and tabs are removed from the middle as well as the ends.
             EXPECT_EQ(r.employee_id, "EMP012");
         }},
        {"CC with blanks",
         [](auto& in) {
             in.document_type = " cc ";
             in.document_id = "1 234 567";
         },
         "",
         [](const auto& r) {
             EXPECT_EQ(r.document_type, "CC");
             // Blanks inside the number are dropped before the format is checked; otherwise the
             // seven digits would not count as purely numeric.
             EXPECT_EQ(r.document_id, "1234567");
         }},
        {"CC too short",
         [](auto& in) {
             in.document_type = "CC";
             // Five digits, one under the minimum for CC.
             in.document_id = "12345";
         },
         "Documento invalido para CC. Formato esperado: CC: 6 a 10 digitos numericos",
         none},
        {"NIT with check digit",
         [](auto& in) {
             in.document_type = "NIT";
             // Nine digits and one check digit. The check digit is optional, and only a single one
             // may follow the hyphen.
             in.document_id = "900123456-7";
         },
         "",
         none},
        {"NIT of eight digits",
         [](auto& in) {
             in.document_type = "NIT";
             in.document_id = "90012345";
         },
         "",
         none},
        {"NIT with two check digits",
         [](auto& in) {
             in.document_type = "NIT";
             in.document_id = "900123456-78";
         },
         "Documento invalido para NIT. Formato esperado: NIT: 8 a 10 digitos y opcional digito de verificacion "
         "(ej. 900123456-7)",
         none},
        {"GEN with hyphen",
         [](auto& in) {
             in.document_type = "GEN";
             in.document_id = "ab-12";
         },
         "",
         [](const auto& r) {
             // The hyphen survives and the letters are upper-cased. GEN accepts a hyphen that PPT
             // refuses further down.
             EXPECT_EQ(r.document_id, "AB-12");
         }},
        {"GEN of two characters",
         [](auto& in) { in.document_id = "ab"; },
         "Documento invalido para GEN. Formato esperado: General: 3 a 20 caracteres alfanumericos",
         none},
        {"TI with letters",
         [](auto& in) {
             in.document_type = "ti";
             // One letter is enough to refuse a TI, and the lower-case type still selects the TI
             // rule and appears as TI in the message.
             in.document_id = "1234567A";
         },
         "Documento invalido para TI. Formato esperado: TI: 8 a 11 digitos numericos",
         none},
        {"PAS alphanumeric",
         [](auto& in) {
             in.document_type = "PAS";
             in.document_id = "ab12345";
         },
         "",
         none},
        {"PPT with hyphen",
         [](auto& in) {
             in.document_type = "PPT";
             in.document_id = "AB-12345";
         },
         "Documento invalido para PPT. Formato esperado: PPT: 6 a 15 caracteres alfanumericos",
         none},
        {"empty type is GEN",
         [](auto& in) { in.document_type = " "; },
         "",
         [](const auto& r) {
             // A blank type is not an error: it falls back to the general one, unlike an unknown
             // type, which is refused.
             EXPECT_EQ(r.document_type, "GEN");
         }},
        {"unknown type", [](auto& in) { in.document_type = "DNI"; }, "Tipo de documento no soportado", none},
        {"blank document", [](auto& in) { in.document_id = "  "; }, "documento es obligatorio", none},
        {"blank code", [](auto& in) { in.employee_code = " "; }, "employee_id y nombre son obligatorios", none},
        {"blank name", [](auto& in) { in.full_name = "  "; }, "employee_id y nombre son obligatorios", none},
        {"contract end before start",
         [](auto& in) {
             in.employment_starts_on = day(2026, 3, 1);
             // The day right before the start, the closest end that has to be refused.
             in.employment_ends_on = day(2026, 2, 28);
         },
         "La fecha fin de vinculacion no puede ser menor al inicio",
         none},
        {"workdays 0",
         [](auto& in) { in.schedule_free_workdays_per_week = 0; },
         "Dias de trabajo por semana deben estar entre 1 y 7",
         none},
        {"workdays 8",
         [](auto& in) { in.schedule_free_workdays_per_week = 8; },
         "Dias de trabajo por semana deben estar entre 1 y 7",
         none},
        {"Fijo is dynamic",
         [](auto& in) {
             // Only the word "fixed", in whatever case and with blanks around it, selects the
             // fixed mode. Another word falls back to dynamic without an error, and the weekday
             // given with it is dropped.
             in.observed_sunday_mode = "Fijo";
             in.observed_sunday_fixed_weekday = 2;
         },
         "",
         [](const auto& r) {
             EXPECT_EQ(r.observed_sunday_mode, "dynamic");
             EXPECT_EQ(r.observed_sunday_fixed_weekday, std::nullopt);
         }},
        {"FIXED without weekday",
         [](auto& in) { in.observed_sunday_mode = " FIXED "; },
         "",
         [](const auto& r) {
             EXPECT_EQ(r.observed_sunday_mode, "fixed");
             // A fixed mode without a weekday takes 6, the last of the valid range 0 to 6.
             EXPECT_EQ(r.observed_sunday_fixed_weekday, 6);
         }},
        {"fixed weekday 7",
         [](auto& in) {
             in.observed_sunday_mode = "fixed";
             // The first value past the valid range.
             in.observed_sunday_fixed_weekday = 7;
         },
         "Dominical fijo debe ser un dia valido de la semana (0-6)",
         none},
        {"blank photo is none",
         [](auto& in) { in.photo_data = "   "; },
         "",
         [](const auto& r) {
             // A blank photo becomes an empty text and not a missing value, so has_photo is the
             // field that tells whether there is a picture.
             EXPECT_EQ(r.photo_data, "");
             EXPECT_FALSE(r.has_photo);
         }},
        {"photo trimmed",
         [](auto& in) { in.photo_data = " " + kTinyPng + " "; },
         "",
         [](const auto& r) {
             EXPECT_EQ(r.photo_data, kTinyPng);
             EXPECT_TRUE(r.has_photo);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new code per case keeps the uniqueness rule out of the way, as all cases share one
        // database.
        EmployeeInput in = input("E" + std::to_string(++n));
        c.edit(in);
        const auto employees_before = test::count_rows(m_factory, "employees");
        const auto audits_before = audit_count();
        // Declared outside the lambda so the record outlives the call. It stays empty when the
        // service throws.
        std::optional<EmployeeRecord> created;
        EXPECT_EQ(value_error_of([&] { created = m_service.create_employee(in, m_supervisor); }), c.error);
        // A refusal must leave no trace: no employee row and no audit entry.
        if (!c.error.empty()) {
            EXPECT_EQ(test::count_rows(m_factory, "employees"), employees_before);
            EXPECT_EQ(audit_count(), audits_before);
            continue;
        }
        ASSERT_TRUE(created);
        c.check(*created);
        // Reads the row again, to show that the normalised document was stored and not merely
        // returned.
        EXPECT_EQ(m_service.get_employee(created->id)->document_id, created->document_id);
        const auto entries = audit_entries("EMPLOYEE_CREATED");
        ASSERT_FALSE(entries.empty());
        // Earlier successful cases left entries of the same kind, so the last one is the one that
        // belongs to this case.
        EXPECT_EQ(entries.back().entity_type, "employees");
        EXPECT_EQ(entries.back().entity_id, std::to_string(created->id));
        EXPECT_EQ(entries.back().actor_user_id, m_supervisor);
        // The metadata is compared as exact text, spaces after the colons included. It carries the
        // normalised values: the first case gives EMP012 and GEN.
        EXPECT_EQ(entries.back().metadata_json,
                  "{\"employee_id\": \"" + created->employee_id + "\", \"document_type\": \"" + created->document_type +
                      "\"}");
    }
}

// Codes are normalised before they are compared, so blanks and case cannot produce a second
// employee with the same code.
TEST_F(EmployeeServiceTest, CodesAreUniqueRegardlessOfCase)
{
    // Stored as EMP012, which the attempts below collide with.
    const auto first = m_service.create_employee(input(" emp 012 "), m_supervisor);
    const auto second = m_service.create_employee(input("EMP013"), m_supervisor);
    EXPECT_EQ(value_error_of([&] { m_service.create_employee(input("emp012"), m_supervisor); }),
              "employee_id ya existe");

    // Its own code in lower case passes and is stored upper-cased; another employee's code does not.
    EXPECT_EQ(m_service.update_employee(first.id, input("emp012"), m_supervisor).employee_id, "EMP012");
    // The uniqueness check on an update leaves out the employee's own row but still finds the
    // other one.
    EXPECT_EQ(value_error_of([&] { m_service.update_employee(second.id, input("Emp 012"), m_supervisor); }),
              "employee_id ya existe");
    // No employee has the id 999. The missing employee is reported rather than created.
    EXPECT_EQ(value_error_of([&] { m_service.update_employee(999, input("X1"), m_supervisor); }),
              "Empleado no encontrado");
    // Three updates were tried and one went through, so a single entry shows that the refused ones
    // were not audited.
    EXPECT_EQ(audit_entries("EMPLOYEE_UPDATED").size(), 1u);
}

// An update merges the input with the stored record, but not in the same way for every field: an
// unset start, workdays, Sunday mode, weekday or photo keeps its stored value, while an unset end
// clears it.
TEST_F(EmployeeServiceTest, UpdateKeepsOrReplacesWhatWasNotGiven)
{
    EmployeeInput in = input("EMP001");
    in.employment_starts_on = day(2025, 1, 1);
    in.employment_ends_on = day(2025, 12, 31);
    in.schedule_free_workdays_per_week = 5;
    in.observed_sunday_mode = "fixed";
    in.observed_sunday_fixed_weekday = 3;
    in.photo_data = kTinyPng;
    const auto created = m_service.create_employee(in, m_supervisor);

    // Leaves the dates, workdays, Sunday mode and photo unset, to show what the update does with
    // each.
    EmployeeInput bare = input("EMP001");
    bare.full_name = "  Ana Torres Ruiz ";
    bare.position = " Lider ";
    // Done by another user than the creator, so the audit check below can tell the two apart.
    auto updated = m_service.update_employee(created.id, bare, m_operator);
    EXPECT_EQ(updated.employment_starts_on, day(2025, 1, 1));
    EXPECT_EQ(updated.employment_ends_on, std::nullopt); // open-ended now
    EXPECT_EQ(updated.schedule_free_workdays_per_week, 5);
    EXPECT_EQ(updated.observed_sunday_mode, "fixed");
    EXPECT_EQ(updated.observed_sunday_fixed_weekday, 3);
    EXPECT_EQ(updated.photo_data, kTinyPng);
    EXPECT_EQ(updated.full_name, "Ana Torres Ruiz");
    const auto entry = audit_entries("EMPLOYEE_UPDATED").back();
    EXPECT_EQ(entry.actor_user_id, m_operator);
    // The entry holds the name and position as they were typed, blanks included, while the record
    // holds them trimmed.
    EXPECT_EQ(entry.metadata_json,
              "{\"employee_id\": \"EMP001\", \"full_name\": \"  Ana Torres Ruiz \", \"position\": \" Lider \", "
              "\"document_type\": \"GEN\"}");

    // A given end before the kept start is refused; nothing changes.
    EmployeeInput early_end = bare;
    // The input carries no start of its own, so the refusal shows that the end is compared with
    // the stored start of 2025-01-01.
    early_end.employment_ends_on = day(2024, 12, 31);
    EXPECT_EQ(value_error_of([&] { m_service.update_employee(created.id, early_end, m_supervisor); }),
              "La fecha fin de vinculacion no puede ser menor al inicio");

    EmployeeInput no_photo = bare;
    // A blank photo removes the stored one, whereas the unset photo of the earlier update kept it.
    no_photo.photo_data = " ";
    no_photo.observed_sunday_mode = "dynamic";
    updated = m_service.update_employee(created.id, no_photo, m_supervisor);
    EXPECT_FALSE(updated.has_photo);
    EXPECT_EQ(updated.observed_sunday_fixed_weekday, std::nullopt);

    EmployeeInput fixed_again = bare;
    // The change to dynamic erased the weekday, so going back to fixed gives the default 6 and not
    // the 3 chosen at creation.
    fixed_again.observed_sunday_mode = "fixed";
    EXPECT_EQ(m_service.update_employee(created.id, fixed_again, m_supervisor).observed_sunday_fixed_weekday, 6);
}

// The suggestion is the largest number stored under the prefix plus one, padded to the widest
// suffix found, or to three digits when there is none.
TEST_F(EmployeeServiceTest, NextCodeFollowsTheWidestAndLargestNumericSuffix)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> stored;
        std::string prefix;
        std::string expected;
    };
    // EMP-0007 and EMP-012 show that number and width come from different codes: 12 is the largest
    // and four digits the widest, so 0013 follows. A suffix of letters is ignored, and EMPX does
    // not count as EMP although it begins with it. The prefix is trimmed, upper-cased and cut at
    // its hyphen, so " emp-007" is read as EMP and its 007 plays no part.
    const Case cases[] = {
        {"none stored", {}, "EMP", "EMP-001"},
        {"after the largest", {"EMP-001", "EMP-002", "EMP-010"}, "EMP", "EMP-011"},
        {"keeps the widest suffix", {"EMP-0007", "EMP-012"}, "EMP", "EMP-0013"},
        {"mixed widths", {"EMP-0007"}, "EMP", "EMP-0008"},
        {"ignores letters", {"EMP-ABC", "EMP-004"}, "EMP", "EMP-005"},
        {"prefix read up to its hyphen", {"EMP-001"}, " emp-007", "EMP-002"},
        {"hyphens around the prefix", {}, "-op-", "OP-001"},
        {"stored code in lower case", {"emp-009"}, "EMP", "EMP-010"},
        {"other prefix", {"EMPX-009"}, "EMP", "EMP-001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so codes left by the previous one would change the next
        // number.
        m_factory.write([](persistence::Session& session) { session.execute("DELETE FROM employees"); });
        for (const auto& code : c.stored) {
            // Written through the repository, because the service would upper-case emp-009 and the
            // lower-case case would then test nothing.
            m_employees.create(test::employee_values(code, "Empleado " + code), m_supervisor);
        }
        EXPECT_EQ(m_service.suggest_next_employee_code(c.prefix), c.expected);
    }

    // A prefix that is only blanks and hyphens counts as missing, while one with other characters
    // is invalid. Letters here are the unaccented ones, so Ñ is refused. The underscore and the
    // percent sign, which are wildcards in a LIKE pattern, are refused as well.
    const std::pair<std::string, std::string> refusals[] = {
        {"", "Prefijo de codigo obligatorio"},
        {" - ", "Prefijo de codigo obligatorio"},
        {"EM_P", "Prefijo invalido. Solo letras y numeros sin espacios"},
        {"EMP%", "Prefijo invalido. Solo letras y numeros sin espacios"},
        {"ÑU", "Prefijo invalido. Solo letras y numeros sin espacios"},
    };
    for (const auto& [prefix, message] : refusals) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(value_error_of([&] { (void)m_service.suggest_next_employee_code(prefix); }), message);
    }
}

// Deletion is all or nothing: once there is a marking, the employee stays together with the
// schedule assignment and the leave.
TEST_F(EmployeeServiceTest, DeletingAnEmployeeWithAMarkingDeletesNothing)
{
    const auto kept = m_service.create_employee(input("EMP001"), m_supervisor);
    const auto schedule = m_schedules.create(test::schedule_values("Oficina"), m_supervisor);
    // The assignment and the leave are there to reveal a partial deletion; the marking added after
    // them is what blocks it.
    m_assignments.assign(kept.id, schedule.id, 6, day(2026, 1, 1), std::nullopt, m_supervisor);
    m_leaves.create(
        kept.id, domain::EmployeeLeaveType::PERMISSION, day(2026, 2, 1), day(2026, 2, 2), std::nullopt, m_supervisor);
    add_marking(kept.id, test::at(2026, 1, 5, 8));

    EXPECT_EQ(value_error_of([&] { m_service.delete_employee(kept.id, m_supervisor); }),
              persistence::kEmployeeHasMarkingsMessage);
    // The refusal must come before dependent rows are removed, or else undo their removal, and it
    // is not audited as a deletion.
    EXPECT_TRUE(m_service.get_employee(kept.id));
    EXPECT_EQ(test::count_rows(m_factory, "employee_schedule_assignments"), 1);
    EXPECT_EQ(test::count_rows(m_factory, "employee_leave_periods"), 1);
    EXPECT_TRUE(audit_entries("EMPLOYEE_DELETED").empty());

    const auto gone = m_service.create_employee(input("EMP002"), m_supervisor);
    // The service returns the record it deleted, the last chance to read it, as the lookup
    // afterwards finds nothing.
    const auto deleted = m_service.delete_employee(gone.id, m_operator);
    EXPECT_EQ(deleted.employee_id, "EMP002");
    EXPECT_FALSE(m_service.get_employee(gone.id));
    const auto entries = audit_entries("EMPLOYEE_DELETED");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].metadata_json, "{\"employee_id\": \"EMP002\", \"full_name\": \"Ana Torres\"}");
    // A second deletion is reported as a missing employee instead of passing silently.
    EXPECT_EQ(value_error_of([&] { m_service.delete_employee(gone.id, m_operator); }), "Empleado no encontrado");
}

TEST_F(EmployeeServiceTest, ActivationIsAuditedAndFiltersTheLists)
{
    const auto ana = m_service.create_employee(input("EMP001"), m_supervisor);
    EmployeeInput other = input("EMP002");
    other.full_name = "Bruno Diaz";
    m_service.create_employee(other, m_supervisor);

    // Deactivating keeps the row: the employee only leaves the lists that ask for active ones.
    EXPECT_FALSE(m_service.set_employee_active(ana.id, false, m_supervisor).is_active);
    const auto entry = audit_entries("EMPLOYEE_STATUS_CHANGED").back();
    EXPECT_EQ(entry.metadata_json, "{\"is_active\": false}");
    EXPECT_EQ(entry.entity_id, std::to_string(ana.id));
    EXPECT_EQ(value_error_of([&] { m_service.set_employee_active(999, true, m_supervisor); }),
              "Empleado no encontrado");

    // With false the inactive employee is left out; the default includes everyone.
    EXPECT_EQ(m_service.list_employees(false).size(), 1u);
    EXPECT_EQ(m_service.list_employees().size(), 2u);
    // Out-of-range paging is corrected, not refused: page 0 becomes 1 and a size of 500 becomes
    // 200. The search ignores case, and the inactive Ana is found because inactive employees are
    // asked for.
    const auto page = m_service.list_employees_page(0, 500, true, "ana");
    EXPECT_EQ(page.page, 1);
    EXPECT_EQ(page.page_size, 200);
    EXPECT_EQ(page.total_items, 1);
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].employee_id, "EMP001");

    // A search reaches the database as a LIKE pattern, which SQLite refuses in English past 50,000 bytes.
    std::string euros;
    // Each euro sign takes three bytes in UTF-8, so 16700 of them make 50,100 bytes, just past the
    // database's limit. The service's own message must come first.
    for (int i = 0; i < 16700; ++i) {
        euros += "\u20AC";
    }
    // The second text is a single character over the limit, at 501.
    for (const std::string& search : {euros, std::string(kMaximumSearchCharacters + 1, 'x')}) {
        EXPECT_EQ(value_error_of([&] { (void)m_service.list_employees_page(1, 50, true, search); }),
                  "La búsqueda de empleados admite como máximo 500 caracteres");
    }
    // Exactly 500 characters are accepted. The search runs and simply matches nobody.
    EXPECT_EQ(m_service.list_employees_page(1, 50, true, std::string(kMaximumSearchCharacters, 'x')).total_items, 0);
}

} // namespace
} // namespace velmora::application
