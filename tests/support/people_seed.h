/*
 * Supplies test rows and values with fixed defaults, so a test states only what it cares about.
 * insert_user stores its row at once through the session factory, while the value builders merely
 * fill structs for the caller to pass on, and the date helpers shorten calls into the domain code.
 */
#pragma once

#include <cstdint>
#include <string>

#include "database_probe.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/repositories/employee_repository.h"
#include "velmora/persistence/repositories/schedule_repository.h"
#include "velmora/persistence/session.h"

namespace velmora::test {

// Small builders for the people, schedule and marking repository tests.

inline std::int64_t
insert_user(const persistence::SessionFactory& factory, const std::string& username, const std::string& full_name)
{
    // The id is read inside the same write callback because SQLite keeps it per connection, where
    // a later insert would replace it.
    return factory.write([&](persistence::Session& session) {
        session.execute("INSERT INTO users (username, full_name, password_hash, role, permissions_json, is_active) "
                        "VALUES (?, ?, 'hash', 'SUPERVISOR', '{}', 1)",
                        username,
                        full_name);
        return session.last_insert_rowid();
    });
}

// Employees built without a document id all share "1000"; pass distinct ones where that matters.
inline persistence::EmployeeValues employee_values(const std::string& code,
                                                   const std::string& full_name,
                                                   const std::string& position = "Operario",
                                                   const std::string& document_id = "1000")
{
    persistence::EmployeeValues values;
    values.employee_id = code;
    values.full_name = full_name;
    values.document_id = document_id;
    values.position = position;
    return values;
}

// Sets only the name and the two expected times; the other fields keep their defaults.
inline persistence::WorkScheduleValues schedule_values(const std::string& name)
{
    persistence::WorkScheduleValues values;
    values.name = name;
    values.expected_check_in = {8, 0, 0, 0};
    values.expected_check_out = {17, 0, 0, 0};
    return values;
}

inline domain::LocalDate day(int year, int month, int d)
{
    return domain::make_date(year, month, d);
}

inline domain::LocalDateTime at(int year, int month, int d, int hour, int minute = 0)
{
    return domain::make_date_time(year, month, d, hour, minute);
}

} // namespace velmora::test
