/*
 * Creates the table of adjustment requests with its two indexes, then links adjustments to it
 * through a request_id column. A unique index on that column lets each request be tied to at most
 * one adjustment. The order matters at the end, where the index needs the column to exist.
 */
#include <string_view>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/migrations/migration_steps.h"
#include "velmora/persistence/migrations/versions/versions.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {

namespace {

// Frozen: databases that recorded this version compare against the checksum of this exact text.
constexpr std::string_view kSignature =
    "0014_immutable_adjustments: adds table attendance_adjustment_requests with indexes "
    "ix_adjustment_request_status_created (status, created_at) and "
    "ix_adjustment_request_employee_date (employee_id, work_date); adjustments gets request_id "
    "INTEGER with unique index uq_adjustments_request_id where request_id is not null.";

void apply(Connection& connection)
{
    // A table that is already there is kept as it stands; its columns are not compared with the
    // list below.
    if (!table_exists(connection, "attendance_adjustment_requests")) {
        connection.execute(R"sql(CREATE TABLE attendance_adjustment_requests (
    id INTEGER NOT NULL PRIMARY KEY,
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    work_date DATE NOT NULL,
    target_raw_event_id INTEGER NOT NULL REFERENCES raw_events (id),
    request_kind VARCHAR(30) NOT NULL,
    proposed_event_time DATETIME,
    proposed_event_type VARCHAR(40),
    proposed_observation TEXT,
    proposed_emergency_checkout BOOLEAN,
    reason TEXT NOT NULL,
    status VARCHAR(20) NOT NULL DEFAULT 'PENDING',
    requested_by INTEGER REFERENCES users (id),
    created_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    reviewed_by INTEGER REFERENCES users (id),
    reviewed_at DATETIME,
    review_note TEXT
))sql");
    }
    // Outside the branch above, so a table that already existed gets the indexes too. With status
    // first, the requests of one status can be read in created_at order without a sort.
    connection.execute("CREATE INDEX IF NOT EXISTS ix_adjustment_request_status_created "
                       "ON attendance_adjustment_requests (status, created_at)");
    connection.execute("CREATE INDEX IF NOT EXISTS ix_adjustment_request_employee_date "
                       "ON attendance_adjustment_requests (employee_id, work_date)");
    // Added to an existing table the column carries no foreign key.
    add_column_if_missing(connection, "adjustments", "request_id", "INTEGER");
    // Rows without a request stay out of the index, so any number of them may exist, while a
    // second adjustment with request_id 7 is refused. Duplicates already stored would make this
    // statement fail and roll back the run.
    connection.execute("CREATE UNIQUE INDEX IF NOT EXISTS uq_adjustments_request_id ON adjustments (request_id) "
                       "WHERE request_id IS NOT NULL");
}

} // namespace

Migration migration_0014_immutable_adjustments()
{
    return make_migration("0014_immutable_adjustments",
                          "Crea solicitudes y aplicaciones append-only para corregir marcaciones",
                          kSignature,
                          &apply);
}

} // namespace velmora::persistence
