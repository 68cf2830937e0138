/*
 * Gives tests a fresh database with the stores, repositories and event service wired over one
 * session factory, plus helpers that fill and inspect it. Data can enter by two paths: through the
 * event service, which checks the marking and projects the day, or by plain SQL, which stores
 * whatever the test needs, even states the service would refuse. Reading back goes through the
 * same factory, so a test sees what was committed. The members depend on each other in declaration
 * order.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database_probe.h"
#include "manual_clock.h"
#include "test_database.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/adjustment_workflow_store.h"
#include "velmora/persistence/attendance_event_writer.h"
#include "velmora/persistence/attendance_projection_writer.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/unit_of_work.h"

namespace velmora::test {

inline domain::LocalDateTime at(int year, int month, int d, int hour, int minute = 0, int second = 0)
{
    return domain::make_date_time(year, month, d, hour, minute, second);
}

/// A migrated database with the marking ledger and its write paths over it.
class MarkingLedgerTest : public ::testing::Test
{
protected:
    TestDatabase m_database;
    // Members are initialised in the order they are declared, and those below are built from this
    // factory, so it has to stay above them and below the database.
    persistence::SessionFactory m_factory = m_database.session_factory();
    // December lies after the May 2026 markings of the helpers. The workflow store gets a clock
    // one hour later, so its stamps differ from those of the projection.
    persistence::AttendanceProjectionWriter m_projection{std::make_shared<ManualClock>(at(2026, 12, 1, 9))};
    persistence::AttendanceEventWriter m_writer{persistence::make_unit_of_work_factory(m_factory), m_projection, m_factory};
    persistence::AdjustmentWorkflowStore m_workflow{persistence::make_unit_of_work_factory(m_factory),
                                                    m_projection,
                                                    std::make_shared<ManualClock>(at(2026, 12, 1, 10))};
    persistence::RawEventRepository m_raw_events{m_factory};
    persistence::EmployeeRepository m_employees{m_factory};
    persistence::AdjustmentRepository m_adjustments{m_factory};
    persistence::AuditRepository m_audit_repository{m_factory};
    application::AuditService m_audit{m_audit_repository};
    application::EventService m_service{m_raw_events,
                                        m_employees,
                                        m_audit,
                                        [](std::optional<std::int64_t> id) -> std::optional<std::string> {
                                            // Id 6 stands for a name lookup that breaks, with an
                                            // exception that is not a ValueError. Other ids give
                                            // the same "Usuario N" text that the users below have
                                            // as full name, and no id gives no name.
                                            if (id && *id == 6) {
                                                throw std::runtime_error("resolver down");
                                            }
                                            return id ? std::optional<std::string>("Usuario " + std::to_string(*id))
                                                      : std::nullopt;
                                        },
                                        m_workflow,
                                        m_writer,
                                        m_adjustments};

    /// Users 1 to 8 exist, so tests can name acting users by number.
    int m_users_created = [this] {
        // Runs as a member initialiser, so the users are there before a test body starts; it needs
        // m_factory to be initialised already.
        for (int i = 1; i <= 8; ++i) {
            m_factory.write([&](persistence::Session& session) {
                session.execute("INSERT INTO users (username, full_name, password_hash, role, permissions_json, "
                                "is_active) VALUES (?, ?, 'hash', 'SUPERVISOR', '{}', 1)",
                                "user" + std::to_string(i),
                                "Usuario " + std::to_string(i));
            });
        }
        return 8;
    }();

    // Returns the row id that the other helpers take, not the code, which is what the employee_id
    // column holds.
    std::int64_t add_employee(const std::string& code, bool active = true)
    {
        return m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO employees (employee_id, full_name, document_id, position, is_active) "
                            "VALUES (?, ?, '1', 'Operario', ?)",
                            code,
                            "Empleado " + code,
                            active);
            return session.last_insert_rowid();
        });
    }

    void set_active(std::int64_t employee_id, bool active)
    {
        // Changes the flag by plain SQL, so the services take no part in it.
        m_factory.write([&](persistence::Session& session) {
            session.execute("UPDATE employees SET is_active = ? WHERE id = ?", active, employee_id);
        });
    }

    /// A marking stored as it is, without sequence check, projection or audit.
    std::int64_t insert_marking(std::int64_t employee_id,
                                const domain::LocalDateTime& time,
                                domain::EventType type,
                                const std::optional<std::string>& external_ref = std::nullopt)
    {
        return m_factory.write([&](persistence::Session& session) {
            // The method is always MANUAL, and the device is filled in only together with an
            // external reference; without one both columns stay null.
            session.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method, source_device_id, "
                            "external_ref) VALUES (?, ?, ?, 'MANUAL', ?, ?)",
                            employee_id,
                            time,
                            domain::to_text(type),
                            external_ref ? std::optional<std::string>("dev-1") : std::nullopt,
                            external_ref);
            return session.last_insert_rowid();
        });
    }

    /// A marking of `employee_with`, on that call's day.
    struct Stored
    {
        int hour;
        int minute;
        domain::EventType type;
    };
    // Starts again at 0 for each test, as each test has its own fixture object; the first code is
    // EMP-1.
    int m_next_code = 0;

    /// A new employee with the markings stored as they are.
    std::int64_t employee_with(const std::vector<Stored>& markings, int day = 4)
    {
        // The counter is raised before use, so repeated calls in one test give different codes and
        // the employees do not mix.
        const auto id = add_employee("EMP-" + std::to_string(++m_next_code));
        for (const auto& m : markings) {
            insert_marking(id, at(2026, 5, day, m.hour, m.minute), m.type);
        }
        return id;
    }

    /// The refusal of a manual marking, or empty when it was stored.
    std::string refusal(std::int64_t employee, const domain::LocalDateTime& time, const application::EventTypeArg& type)
    {
        // Only a ValueError counts as a refusal; another exception goes on to the test. An
        // accepted marking stays stored, so a later call in the same test meets it.
        try {
            m_service.registration().register_manual_event(employee, time, type, std::nullopt, std::nullopt);
        } catch (const domain::ValueError& error) {
            return error.what();
        }
        return {};
    }

    std::int64_t count(const std::string& table_and_filter)
    {
        return count_rows(m_factory, table_and_filter);
    }

    std::vector<persistence::AuditLog> audit_rows(const std::string& action)
    {
        // The qualifier is needed: inside the class the plain name finds this member, which hides
        // the free function with the same name.
        return test::audit_rows(m_factory, action);
    }
};

} // namespace velmora::test
