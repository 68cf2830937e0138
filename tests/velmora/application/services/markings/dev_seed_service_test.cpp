/*
 * Exercises the seeding service that resets business data and fills a development database with
 * demo employees, schedules and markings. The fixture wires real services to one test database,
 * adds two supervisors with different permissions and pins the clock, so that seeded dates can be
 * checked exactly. Tests go through either the startup mode, which resets first, or the plain demo
 * load, which adds to what is there, and then compare the returned statistics with direct row
 * counts. Refusals are compared by their full message text.
 */
#include "velmora/application/services/markings/dev_seed_service.h"

#include <gtest/gtest.h>

#include "../marking_ledger_fixture.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::application {
namespace {

using domain::LocalDate;

// Members are initialised in declaration order, and the base class comes before all of them.
// Repositories must therefore stay above the services that take them, and both above m_seed.
class DevSeedServiceTest : public test::MarkingLedgerTest
{
protected:
    persistence::UserRepository m_users{m_factory, m_database.folder()};
    persistence::ScheduleRepository m_schedule_repository{m_factory};
    persistence::AssignmentRepository m_assignment_repository{m_factory};
    AuthService m_auth{m_users, m_audit};
    EmployeeService m_employee_service{m_employees, m_audit};
    ScheduleService m_schedule_service{m_schedule_repository, m_audit, m_auth};
    AssignmentService m_assignment_service{m_assignment_repository, m_employees, m_schedule_repository, m_audit};
    // The clock is shared with m_seed, so a test can move the date after construction. The seeded
    // data is dated from this day, 2026-05-06.
    std::shared_ptr<test::ManualClock> m_clock =
        std::make_shared<test::ManualClock>(domain::make_date_time(2026, 5, 6, 0, 0));
    DevSeedService m_seed{
        m_factory, m_auth, m_audit, m_employee_service, m_schedule_service, m_assignment_service, m_service, m_clock};
    // These initialisers already write to the database, which works because m_factory belongs to
    // the base class. An empty permission object leaves the supervisor role's defaults in force,
    // and they allow a reset.
    std::int64_t m_admin = add_user("admin", "{}");
    // Same role as m_admin, but the explicit false overrides the role's default, so a refusal for
    // this user comes from the permission alone.
    std::int64_t m_limited = add_user("limited", R"({"manage_business_data_reset": false})");

    std::int64_t add_user(const std::string& username, const std::string& permissions)
    {
        return m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO users (username, full_name, password_hash, role, permissions_json, "
                            "is_active) VALUES (?, ?, 'hash', 'SUPERVISOR', ?, 1)",
                            username,
                            "Usuario " + username,
                            permissions);
            // Read inside the same write session, since the last row id belongs to the connection
            // that did the insert.
            return session.last_insert_rowid();
        });
    }

    // Returns the message of the exception, or an empty string when the call succeeds. Comparing
    // the result with a non-empty message thus also fails if nothing was thrown.
    std::string refusal(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
};

TEST_F(DevSeedServiceTest, DemoOnAnEmptyDatabaseAndASecondLoad)
{
    // The mode is accepted despite the surrounding spaces and the capital letter.
    const auto stats = m_seed.prepare_startup_mode("  Demo ", m_admin);
    EXPECT_EQ(stats.employees, 3);
    EXPECT_EQ(stats.schedules, 2);
    // Four markings for each of the three employees.
    EXPECT_EQ(stats.events_created, 12);
    EXPECT_EQ(stats.employees_removed, 0);
    EXPECT_EQ(count("employees"), 3);
    EXPECT_EQ(count("work_schedules"), 2);
    // The assignments start 15 days before the clock's date (2026-05-06 back to 2026-04-21) and
    // have no end date.
    EXPECT_EQ(count("employee_schedule_assignments WHERE starts_on = '2026-04-21' AND ends_on IS NULL"), 3);
    EXPECT_EQ(count("raw_events WHERE observation = 'DEV_AUTO_SEED'"), 12);
    // DEV-003 works across midnight: three of the markings seeded for 2026-05-06 fall on the
    // following calendar day.
    EXPECT_EQ(count("raw_events r JOIN employees e ON e.id = r.employee_id WHERE e.employee_id = 'DEV-003' "
                    "AND r.event_time LIKE '2026-05-07%'"),
              3);
    EXPECT_EQ(audit_rows("BUSINESS_DATA_DEVELOPMENT_RESET").size(), 1u);

    // Loads without a reset, which the markings just created would block. On the same date the
    // load finds its earlier markings and adds none.
    const auto again = m_seed.load_demo_data(m_admin);
    EXPECT_EQ(again.events_created, 0);
    EXPECT_EQ(count("raw_events"), 12);

    // A new day on the clock is a new set of markings, so the same call creates 12 again.
    m_clock->set_local(domain::make_date_time(2026, 5, 7, 0, 0));
    EXPECT_EQ(m_seed.load_demo_data(m_admin).events_created, 12);
}

TEST_F(DevSeedServiceTest, RefusalsChangeNothing)
{
    const std::string append_only = "Las marcaciones originales son append-only. Para una base de desarrollo "
                                    "completamente vacía cree un ATTENDANCE_HOME nuevo; no se borrarán hechos "
                                    "históricos.";
    EXPECT_EQ(refusal([&] { m_seed.prepare_startup_mode("current", m_admin); }),
              "Modo de datos de desarrollo no soportado");
    EXPECT_EQ(refusal([&] { m_seed.prepare_startup_mode("clean", m_limited); }),
              "El usuario no tiene permiso para reiniciar datos de negocio");
    // A call without a user is refused with the same message as a user who lacks the permission.
    EXPECT_EQ(refusal([&] { m_seed.clear_business_data(std::nullopt); }),
              "El usuario no tiene permiso para reiniciar datos de negocio");

    // Clean mode with two employees and a schedule, then a marking stops both modes.
    const auto first = add_employee("KEEP-1");
    add_employee("KEEP-2");
    ScheduleInput schedule;
    schedule.name = "Oficina";
    schedule.expected_check_in = {8, 0, 0, 0};
    schedule.expected_check_out = {17, 0, 0, 0};
    m_schedule_service.create_schedule(schedule, m_admin);
    const auto cleaned = m_seed.clear_business_data(m_admin);
    EXPECT_EQ(cleaned.employees_removed, 2);
    EXPECT_EQ(cleaned.schedules_removed, 1);
    EXPECT_EQ(cleaned.events_removed, 0);
    // One audit row is left after the reset, whatever creating the schedule recorded before it.
    EXPECT_EQ(count("audit_log"), 1);
    EXPECT_EQ(count("employees"), 0);
    (void)first;

    const auto employee = add_employee("KEEP-3");
    // A single original marking is enough to block the reset in both modes.
    insert_marking(employee, test::at(2026, 5, 6, 8), domain::EventType::CHECK_IN);
    EXPECT_EQ(refusal([&] { m_seed.prepare_startup_mode("demo", m_admin); }), append_only);
    EXPECT_EQ(refusal([&] { m_seed.clear_business_data(m_admin); }), append_only);
    // KEEP-3 is still there, so the refusal came before anything was deleted.
    EXPECT_EQ(count("employees"), 1);
}

// Leaves and phone records point at the employees; a reset that left them would stop at the first foreign key.
TEST_F(DevSeedServiceTest, ResetRemovesLeavesAndPhoneRecordsWithTheEmployees)
{
    const auto employee = add_employee("KEEP-1");
    // Inactive, to show that the reset does not skip such employees; both count in
    // employees_removed below.
    const auto other = add_employee("KEEP-2", false);
    // Rows go in parents first: the phone precedes the token and the event that name it. None of
    // them is a raw_events row, so the append-only refusal does not apply.
    m_factory.write([&](persistence::Session& session) {
        for (const auto id : {employee, other}) {
            session.execute("INSERT INTO employee_leave_periods (employee_id, leave_type, starts_on, ends_on, "
                            "is_active) VALUES (?, 'VACATION', '2026-05-01', '2026-05-03', 1)",
                            id);
        }
        session.execute("INSERT INTO attendance_devices (device_id, employee_id, device_kind, public_key_pem, status) "
                        "VALUES ('phone-1', ?, 'ANDROID', 'pem', 'ACTIVE')",
                        employee);
        // No employee_id is given, so it stays NULL; the checks below use that to tell this
        // station from the phone.
        session.execute("INSERT INTO attendance_devices (device_id, device_kind, public_key_pem, status) "
                        "VALUES ('kiosk-1', 'KIOSK', 'pem', 'ACTIVE')");
        session.execute("INSERT INTO device_activation_codes (activation_id, code_hash, employee_id, branch_id, "
                        "expires_at, created_by) VALUES ('act-1', 'hash-1', ?, 'main', '2026-05-07 08:00:00', ?)",
                        other,
                        m_admin);
        session.execute("INSERT INTO used_qr_tokens (token_id, device_id, employee_id, used_at) "
                        "VALUES ('token-1', 'phone-1', ?, '2026-05-06 08:00:00')",
                        employee);
        session.execute("INSERT INTO attendance_events (event_id, employee_id, event_type, occurred_at, received_at, "
                        "source, device_id, branch_id, token_id, is_offline, anomaly_status, metadata_json) "
                        "VALUES ('event-1', ?, 'CLOCK_IN', '2026-05-06 08:00:00', '2026-05-06 08:00:01', "
                        "'MOBILE_ONLINE', 'phone-1', 'main', 'token-1', 0, 'NONE', '{}')",
                        employee);
        session.execute("INSERT INTO sync_queue (queue_id, idempotency_key, aggregate_type, aggregate_id, "
                        "payload_json, status, attempt_count, next_attempt_at) VALUES ('queue-1', "
                        "'attendance-event:event-1', 'attendance_event', 'event-1', '{}', 'PENDING', 0, "
                        "'2026-05-06 08:00:01')");
    });

    const auto stats = m_seed.prepare_startup_mode("demo", m_admin);
    EXPECT_EQ(stats.employees_removed, 2);
    EXPECT_EQ(stats.events_created, 12);
    // Each string is placed after FROM in the count query, so it may carry its own WHERE. The
    // filters leave out rows that may rightly exist afterwards, such as the kiosk and the new DEV
    // employees.
    for (const char* emptied : {"employee_leave_periods",
                                "attendance_devices WHERE employee_id IS NOT NULL",
                                "device_activation_codes",
                                "used_qr_tokens",
                                "attendance_events",
                                "sync_queue WHERE aggregate_id = 'event-1'",
                                "employees WHERE employee_id LIKE 'KEEP-%'"}) {
        // Names the table in a failure message, as all iterations share one assertion.
        SCOPED_TRACE(emptied);
        EXPECT_EQ(count(emptied), 0);
    }
    // A kiosk station belongs to no employee and stays enrolled.
    EXPECT_EQ(count("attendance_devices WHERE device_id = 'kiosk-1'"), 1);
    EXPECT_EQ(count("users"), 10);
}

TEST_F(DevSeedServiceTest, InactiveDemoEmployeeIsLeftAlone)
{
    // Takes the code of a demo employee before the load, as an inactive record.
    add_employee("DEV-002", false);
    const auto stats = m_seed.load_demo_data(m_admin);
    // Counts the employees that were seeded, not the table's rows: DEV-002 is passed over, and the
    // other two get four markings each, giving 8.
    EXPECT_EQ(stats.employees, 2);
    EXPECT_EQ(stats.events_created, 8);
    EXPECT_EQ(count("employees WHERE employee_id = 'DEV-002'"), 1);
    EXPECT_EQ(count("raw_events r JOIN employees e ON e.id = r.employee_id WHERE e.employee_id = 'DEV-002'"), 0);
    EXPECT_EQ(count("employee_schedule_assignments a JOIN employees e ON e.id = a.employee_id "
                    "WHERE e.employee_id = 'DEV-002'"),
              0);
}

} // namespace
} // namespace velmora::application
