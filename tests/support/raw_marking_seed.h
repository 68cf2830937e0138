/*
 * Inserts one row into raw_events and hands back the row as the database stored it. The insert and
 * the reading of its result are a single statement run inside the session factory's write
 * callback, so the caller gets a filled RawEvent without a second query. Arguments left out take
 * MANUAL as the method and nothing for the optional columns.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/domain/attendance_enums.h"
#include "velmora/domain/date_time.h"
#include "velmora/persistence/entity_rows.h"
#include "velmora/persistence/models_attendance.h"
#include "velmora/persistence/session.h"

namespace velmora::test {

/// A raw marking stored as it is, with no sequence check, day result or audit row: the state that older data or a
/// test's fixed history leaves. The program itself stores markings only through the marking writer or the intake.
inline persistence::RawEvent seed_raw_marking(const persistence::SessionFactory& factory,
                                              std::int64_t employee_id,
                                              const domain::LocalDateTime& event_time,
                                              domain::EventType event_type,
                                              domain::EventMethod method = domain::EventMethod::MANUAL,
                                              const std::optional<std::string>& observation = std::nullopt,
                                              std::optional<std::int64_t> registered_by = std::nullopt,
                                              const std::optional<std::string>& source_device_id = std::nullopt,
                                              const std::optional<std::string>& external_ref = std::nullopt)
{
    return factory.write([&](persistence::Session& session) {
        // Values bind by position: the eight arguments must keep the order of the column list.
        // RETURNING uses the shared column list because read_raw_event below reads the same row
        // type; a separate list here could drift from it.
        auto row = session.query("INSERT INTO raw_events (employee_id, event_time, event_type, method, observation, "
                                 "registered_by, source_device_id, external_ref) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                                 "RETURNING " +
                                     std::string(persistence::kRawEventColumns),
                                 employee_id,
                                 event_time,
                                 domain::to_text(event_type),
                                 domain::to_text(method),
                                 observation,
                                 registered_by,
                                 source_device_id,
                                 external_ref);
        // This first step runs the insert and stops on the returned row; there is nothing to read
        // before it.
        row.step();
        // Read into an object of its own now, because the next step leaves this row.
        persistence::RawEvent stored = persistence::read_raw_event(row);
        // One row was inserted, so the first pass already finds no further row. The step is still
        // needed: SQLite completes a RETURNING statement only once it has been stepped to its end.
        while (row.step()) {
        }
        return stored;
    });
}

} // namespace velmora::test
