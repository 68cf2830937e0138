/*
 * Gives tests a set of repositories and services over one temporary database, with helpers that
 * seed rows and read stored results back. One session factory is passed to every repository, so
 * what one writes the others can read. The constructor stores two users before a test body runs,
 * because the employee and marking helpers name the supervisor as the acting user. Employees are
 * created through their repository, while voids are inserted and audit rows are read by direct
 * SQL, without passing through the services.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "people_seed.h"
#include "raw_marking_seed.h"
#include "test_database.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/json.h"
#include "velmora/persistence/repositories/adjustment_repository.h"
#include "velmora/persistence/repositories/assignment_repository.h"
#include "velmora/persistence/repositories/audit_log_repository.h"
#include "velmora/persistence/repositories/employee_leave_repository.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/repositories/user_repository.h"

namespace velmora::test {

/// The message of the domain::ValueError the call raises; empty when it raises none.
template <class Call>
std::string value_error_of(Call&& call)
{
    return message_of<domain::ValueError>(std::forward<Call>(call));
}

/// One stored audit row, details parsed.
struct StoredAuditEntry
{
    // Empty when the column holds NULL, so an entry without a user stays distinct from one that
    // carries an id.
    std::optional<std::int64_t> actor_user_id;
    std::string action;
    std::string entity_type;
    std::optional<std::string> entity_id;
    // Keeps the stored text beside the parsed form, so a test can check spacing, which parsing
    // loses.
    std::string metadata_json;
    domain::Json details;
};

/// The repositories, audit and account services over a migrated temporary database, with two users: a supervisor
/// holding every permission and an operator holding the default operator profile.
class PeopleServicesFixture : public ::testing::Test
{
protected:
    // C++ initialises members in the order of their declarations, not of this list. m_db must
    // therefore stay declared before m_factory, and the repositories before the services built
    // from them.
    PeopleServicesFixture()
        : m_factory(m_db.session_factory())
        , m_employees(m_factory)
        , m_leaves(m_factory)
        , m_assignments(m_factory)
        , m_schedules(m_factory)
        , m_raw_events(m_factory)
        , m_adjustments(m_factory)
        , m_audit_repository(m_factory)
        , m_users(m_factory, m_db.folder())
        , m_audit(m_audit_repository)
        , m_auth(m_users, m_audit)
    {
        m_supervisor = insert_user(m_factory, "supervisor", "Supervisora");
        // The new id is read in the same session as the insert, because SQLite keeps the last row
        // id per connection.
        m_operator = m_factory.write([](persistence::Session& session) {
            session.execute("INSERT INTO users (username, full_name, password_hash, role, permissions_json, is_active) "
                            "VALUES ('operador', 'Operador', 'hash', 'OPERADOR', '{}', 1)");
            return session.last_insert_rowid();
        });
    }

    // Matches the action exactly and sorts by id, so entries come back in id order. An action that
    // was never logged gives an empty vector.
    std::vector<StoredAuditEntry> audit_entries(const std::string& action) const
    {
        auto session = m_factory.open();
        auto row = session.query("SELECT actor_user_id, action, entity_type, entity_id, metadata_json FROM audit_log "
                                 "WHERE action = ? ORDER BY id",
                                 action);
        std::vector<StoredAuditEntry> entries;
        while (row.step()) {
            StoredAuditEntry entry;
            entry.actor_user_id = row.column_optional_int64(0);
            entry.action = row.column_text(1);
            entry.entity_type = row.column_text(2);
            entry.entity_id = row.column_optional_text(3);
            entry.metadata_json = row.column_text(4);
            entry.details = domain::parse_json(entry.metadata_json);
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    // Counts entries of every action, so equal values before and after a call show that it added
    // none.
    std::int64_t audit_count() const
    {
        return count_rows(m_factory, "audit_log");
    }

    // A code of "E1" gives the name "Empleado E1". Both dates are assigned even when omitted, so
    // an omitted date clears whatever employee_values put there.
    std::int64_t add_employee(const std::string& code,
                              std::optional<domain::LocalDate> starts_on = std::nullopt,
                              std::optional<domain::LocalDate> ends_on = std::nullopt)
    {
        auto values = employee_values(code, "Empleado " + code);
        values.employment_starts_on = starts_on;
        values.employment_ends_on = ends_on;
        return m_employees.create(values, m_supervisor).id;
    }

    // The marking is a manual check-in entered by the supervisor; a test that needs another type
    // or method has to seed it itself.
    std::int64_t add_marking(std::int64_t employee_id, const domain::LocalDateTime& time)
    {
        return seed_raw_marking(
                   m_factory, employee_id, time, domain::EventType::CHECK_IN, domain::EventMethod::MANUAL, {}, m_supervisor)
            .id;
    }

    /// An applied void of the marking, as the correction workflow leaves it.
    void void_marking(std::int64_t employee_id, std::int64_t event_id, const domain::LocalDate& work_date)
    {
        // The row is inserted as APPLIED with a fixed approval time, so no request or approval
        // step runs. The marking itself is not touched.
        m_factory.write([&](persistence::Session& session) {
            session.execute("INSERT INTO adjustments (employee_id, work_date, adjustment_type, target_raw_event_id, "
                            "new_value, reason, status, approved_at) "
                            "VALUES (?, ?, 'EVENT_VOID', ?, '{\"void\": true}', 'Marcacion por error', 'APPLIED', "
                            "'2026-01-01 08:00:00')",
                            employee_id,
                            work_date,
                            event_id);
        });
    }

    // Declared first and so destroyed last, after the members that work on the database.
    TestDatabase m_db;
    persistence::SessionFactory m_factory;
    persistence::EmployeeRepository m_employees;
    persistence::EmployeeLeaveRepository m_leaves;
    persistence::AssignmentRepository m_assignments;
    persistence::ScheduleRepository m_schedules;
    persistence::RawEventRepository m_raw_events;
    persistence::AdjustmentRepository m_adjustments;
    persistence::AuditRepository m_audit_repository;
    persistence::UserRepository m_users;
    application::AuditService m_audit;
    application::AuthService m_auth;
    // Both ids are zero until the constructor body has stored the users.
    std::int64_t m_supervisor = 0;
    std::int64_t m_operator = 0;
};

} // namespace velmora::test
