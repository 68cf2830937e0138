/*
 * Declares the tables and indexes of a new database and brings an opened database up to date.
 * Installation has a fixed order: missing tables are created from the list, then the migrations
 * run, then a leftover hold on the marking search is dealt with. Existing tables are recognised by
 * name alone, so a column or index added to the list reaches only databases that lack the whole
 * table; the others need a migration. In the list, a table stands after those its foreign keys
 * refer to, and creation follows that order.
 */
#include "velmora/persistence/schema.h"

#include <set>

#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/runner.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"

namespace velmora::persistence {

namespace {

// The declared form of a new database, column for column. Enumeration columns are VARCHAR sized to their longest
// member name; booleans are 0/1; dates and date-times are ISO text. Single-column indexes are named
// ix_<table>_<column>. Changing anything here changes the persisted format: older databases only get what the
// migrations add.
// A column that a migration adds (or a table it creates) is declared exactly as the migration writes it, so new and
// upgraded databases agree: hence TEXT for gender, document_type and observed_sunday_mode, and the request status
// sized 20 with its default.

// clang-format off
const std::vector<DeclaredTable> kTables = {
    {"users",
     R"sql(CREATE TABLE users (
    id INTEGER NOT NULL PRIMARY KEY,
    username VARCHAR(100) NOT NULL,
    full_name VARCHAR(200) NOT NULL,
    gender TEXT DEFAULT 'NO_DEFINIDO' NOT NULL,
    password_hash VARCHAR(255) NOT NULL,
    role VARCHAR(50) NOT NULL,
    permissions_json TEXT DEFAULT '{}' NOT NULL,
    is_active BOOLEAN NOT NULL,
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    updated_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL
))sql",
     {"CREATE UNIQUE INDEX ix_users_username ON users (username)"}},

    {"employees",
     R"sql(CREATE TABLE employees (
    id INTEGER NOT NULL PRIMARY KEY,
    employee_id VARCHAR(50) NOT NULL,
    full_name VARCHAR(200) NOT NULL,
    document_type TEXT DEFAULT 'GEN' NOT NULL,
    document_id VARCHAR(100) NOT NULL,
    position VARCHAR(120) NOT NULL,
    employment_starts_on DATE,
    employment_ends_on DATE,
    schedule_free_workdays_per_week INTEGER,
    observed_sunday_mode TEXT DEFAULT 'dynamic' NOT NULL,
    observed_sunday_fixed_weekday INTEGER,
    photo_data TEXT,
    is_active BOOLEAN NOT NULL,
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    updated_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    created_by INTEGER REFERENCES users (id),
    updated_by INTEGER REFERENCES users (id)
))sql",
     {"CREATE UNIQUE INDEX ix_employees_employee_id ON employees (employee_id)"}},

    {"work_schedules",
     R"sql(CREATE TABLE work_schedules (
    id INTEGER NOT NULL PRIMARY KEY,
    name VARCHAR(100) NOT NULL,
    expected_check_in TIME NOT NULL,
    expected_check_out TIME NOT NULL,
    expected_break_minutes INTEGER NOT NULL,
    lateness_tolerance_minutes INTEGER NOT NULL,
    apply_overtime BOOLEAN NOT NULL,
    active_weekdays_json VARCHAR(80) NOT NULL,
    allow_overnight BOOLEAN NOT NULL,
    allow_multiple_breaks BOOLEAN NOT NULL,
    alert_threshold_minutes INTEGER,
    is_active BOOLEAN NOT NULL,
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    updated_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    created_by INTEGER REFERENCES users (id),
    updated_by INTEGER REFERENCES users (id)
))sql",
     {"CREATE UNIQUE INDEX ix_work_schedules_name ON work_schedules (name)"}},

    {"employee_schedule_assignments",
     R"sql(CREATE TABLE employee_schedule_assignments (
    id INTEGER NOT NULL PRIMARY KEY,
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    schedule_id INTEGER NOT NULL REFERENCES work_schedules (id),
    observed_sunday_weekday INTEGER DEFAULT 6 NOT NULL,
    starts_on DATE NOT NULL,
    ends_on DATE,
    is_active BOOLEAN NOT NULL,
    assigned_by INTEGER REFERENCES users (id),
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL
))sql",
     {"CREATE INDEX ix_employee_schedule_assignments_employee_id ON employee_schedule_assignments (employee_id)",
      "CREATE INDEX ix_employee_schedule_assignments_schedule_id ON employee_schedule_assignments (schedule_id)",
      "CREATE INDEX ix_employee_schedule_assignment_range ON employee_schedule_assignments (employee_id, starts_on, ends_on)"}},

    {"raw_events",
     R"sql(CREATE TABLE raw_events (
    id INTEGER NOT NULL PRIMARY KEY,
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    event_time DATETIME NOT NULL,
    event_type VARCHAR(11) NOT NULL,
    method VARCHAR(12) NOT NULL,
    observation TEXT,
    registered_by INTEGER REFERENCES users (id),
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    source_device_id VARCHAR(100),
    external_ref VARCHAR(120)
))sql",
     {"CREATE INDEX ix_raw_events_employee_id ON raw_events (employee_id)",
      "CREATE INDEX ix_raw_events_event_time ON raw_events (event_time)",
      "CREATE INDEX ix_raw_events_employee_time ON raw_events "
      "(employee_id, event_time, event_type, method, observation)",
      "CREATE INDEX ix_raw_events_registered_by ON raw_events (registered_by) WHERE registered_by IS NOT NULL",
      "CREATE UNIQUE INDEX uq_raw_event_device_external_ref ON raw_events (source_device_id, external_ref) "
      "WHERE source_device_id IS NOT NULL AND external_ref IS NOT NULL"}},

    {"attendance_results",
     R"sql(CREATE TABLE attendance_results (
    id INTEGER NOT NULL PRIMARY KEY,
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    work_date DATE NOT NULL,
    schedule_id INTEGER REFERENCES work_schedules (id),
    first_check_in DATETIME,
    last_check_out DATETIME,
    worked_minutes INTEGER NOT NULL,
    break_minutes INTEGER NOT NULL,
    lateness_minutes INTEGER NOT NULL,
    overtime_minutes INTEGER NOT NULL,
    status VARCHAR(12) NOT NULL,
    novelty_notes TEXT,
    source_event_count INTEGER NOT NULL,
    processed_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    processor_version VARCHAR(50) NOT NULL,
    CONSTRAINT uq_attendance_employee_date UNIQUE (employee_id, work_date)
))sql",
     {"CREATE INDEX ix_attendance_results_employee_id ON attendance_results (employee_id)",
      "CREATE INDEX ix_attendance_results_work_date ON attendance_results (work_date)"}},

    {"attendance_adjustment_requests",
     R"sql(CREATE TABLE attendance_adjustment_requests (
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
    status VARCHAR(20) DEFAULT 'PENDING' NOT NULL,
    requested_by INTEGER REFERENCES users (id),
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    reviewed_by INTEGER REFERENCES users (id),
    reviewed_at DATETIME,
    review_note TEXT
))sql",
     {"CREATE INDEX ix_adjustment_request_status_created ON attendance_adjustment_requests (status, created_at)",
      "CREATE INDEX ix_adjustment_request_employee_date ON attendance_adjustment_requests (employee_id, work_date)"}},

    {"adjustments",
     R"sql(CREATE TABLE adjustments (
    id INTEGER NOT NULL PRIMARY KEY,
    request_id INTEGER REFERENCES attendance_adjustment_requests (id),
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    work_date DATE NOT NULL,
    adjustment_type VARCHAR(16) NOT NULL,
    target_raw_event_id INTEGER REFERENCES raw_events (id),
    target_result_id INTEGER REFERENCES attendance_results (id),
    field_name VARCHAR(120),
    old_value TEXT,
    new_value TEXT,
    reason TEXT NOT NULL,
    status VARCHAR(8) NOT NULL,
    created_by INTEGER REFERENCES users (id),
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    approved_by INTEGER REFERENCES users (id),
    approved_at DATETIME
))sql",
     {"CREATE INDEX ix_adjustments_employee_id ON adjustments (employee_id)",
      "CREATE INDEX ix_adjustments_work_date ON adjustments (work_date)",
      "CREATE UNIQUE INDEX uq_adjustments_request_id ON adjustments (request_id) WHERE request_id IS NOT NULL"}},

    {"employee_leave_periods",
     R"sql(CREATE TABLE employee_leave_periods (
    id INTEGER NOT NULL PRIMARY KEY,
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    leave_type VARCHAR(10) NOT NULL,
    starts_on DATE NOT NULL,
    ends_on DATE NOT NULL,
    reason TEXT,
    is_active BOOLEAN NOT NULL,
    created_by INTEGER REFERENCES users (id),
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    updated_by INTEGER REFERENCES users (id),
    updated_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL
))sql",
     {"CREATE INDEX ix_employee_leave_periods_employee_id ON employee_leave_periods (employee_id)",
      "CREATE INDEX ix_employee_leave_periods_starts_on ON employee_leave_periods (starts_on)",
      "CREATE INDEX ix_employee_leave_periods_ends_on ON employee_leave_periods (ends_on)",
      "CREATE INDEX ix_employee_leave_period_range ON employee_leave_periods (employee_id, starts_on, ends_on)"}},

    {"audit_log",
     R"sql(CREATE TABLE audit_log (
    id INTEGER NOT NULL PRIMARY KEY,
    actor_user_id INTEGER REFERENCES users (id),
    action VARCHAR(120) NOT NULL,
    entity_type VARCHAR(120) NOT NULL,
    entity_id VARCHAR(120),
    metadata_json TEXT,
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL
))sql",
     {"CREATE INDEX ix_audit_log_actor_user_id ON audit_log (actor_user_id)",
      "CREATE INDEX ix_audit_log_action ON audit_log (action)",
      "CREATE INDEX ix_audit_log_entity_type ON audit_log (entity_type)",
      "CREATE INDEX ix_audit_log_created_actor ON audit_log (created_at, actor_user_id)"}},

    {"app_settings",
     R"sql(CREATE TABLE app_settings (
    key VARCHAR(120) NOT NULL PRIMARY KEY,
    value VARCHAR(500) NOT NULL,
    updated_by INTEGER REFERENCES users (id),
    updated_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL
))sql",
     {}},

    {"installation_identity",
     R"sql(CREATE TABLE installation_identity (
    id INTEGER NOT NULL PRIMARY KEY,
    installation_id VARCHAR(100) NOT NULL UNIQUE,
    public_key_pem TEXT NOT NULL,
    encryption_public_key_pem TEXT,
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL
))sql",
     {}},

    {"attendance_devices",
     R"sql(CREATE TABLE attendance_devices (
    id INTEGER NOT NULL PRIMARY KEY,
    device_id VARCHAR(120) NOT NULL UNIQUE,
    employee_id INTEGER REFERENCES employees (id),
    device_kind VARCHAR(40) NOT NULL,
    public_key_pem TEXT NOT NULL,
    branch_id VARCHAR(100),
    relay_route_id VARCHAR(160),
    status VARCHAR(30) NOT NULL,
    enrolled_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    revoked_at DATETIME
))sql",
     {"CREATE INDEX ix_attendance_devices_employee_id ON attendance_devices (employee_id)",
      "CREATE UNIQUE INDEX uq_attendance_device_relay_route ON attendance_devices (relay_route_id) "
      "WHERE relay_route_id IS NOT NULL"}},

    {"device_activation_codes",
     R"sql(CREATE TABLE device_activation_codes (
    id INTEGER NOT NULL PRIMARY KEY,
    activation_id VARCHAR(120) NOT NULL UNIQUE,
    code_hash VARCHAR(64) NOT NULL,
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    branch_id VARCHAR(100) NOT NULL,
    expires_at DATETIME NOT NULL,
    created_by INTEGER NOT NULL REFERENCES users (id),
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    used_at DATETIME,
    used_by_device_id VARCHAR(120)
))sql",
     {"CREATE UNIQUE INDEX ix_device_activation_codes_code_hash ON device_activation_codes (code_hash)",
      "CREATE INDEX ix_device_activation_codes_employee_id ON device_activation_codes (employee_id)",
      "CREATE INDEX ix_device_activation_codes_expires_at ON device_activation_codes (expires_at)"}},

    {"central_control_messages",
     R"sql(CREATE TABLE central_control_messages (
    message_id VARCHAR(120) NOT NULL PRIMARY KEY,
    severity VARCHAR(20) NOT NULL,
    title VARCHAR(160) NOT NULL,
    body TEXT NOT NULL,
    requires_ack BOOLEAN NOT NULL,
    created_at DATETIME NOT NULL,
    expires_at DATETIME,
    received_at DATETIME NOT NULL,
    acknowledged_at DATETIME,
    active BOOLEAN NOT NULL
))sql",
     {}},

    {"available_updates",
     R"sql(CREATE TABLE available_updates (
    update_id VARCHAR(120) NOT NULL PRIMARY KEY,
    version VARCHAR(40) NOT NULL,
    channel VARCHAR(20) NOT NULL,
    signed_manifest_json TEXT NOT NULL,
    received_at DATETIME NOT NULL,
    status VARCHAR(30) NOT NULL
))sql",
     {"CREATE INDEX ix_available_updates_version ON available_updates (version)"}},

    {"control_state_receipt",
     R"sql(CREATE TABLE control_state_receipt (
    id INTEGER NOT NULL PRIMARY KEY CHECK (id = 1),
    generated_at DATETIME NOT NULL,
    revision VARCHAR(200),
    payload_sha256 VARCHAR(64) NOT NULL,
    received_at DATETIME NOT NULL
))sql",
     {}},

    {"used_recovery_grants",
     R"sql(CREATE TABLE used_recovery_grants (
    grant_id VARCHAR(120) NOT NULL PRIMARY KEY,
    username VARCHAR(100) NOT NULL,
    used_at DATETIME NOT NULL
))sql",
     {}},

    {"device_challenges",
     R"sql(CREATE TABLE device_challenges (
    id INTEGER NOT NULL PRIMARY KEY,
    challenge_id VARCHAR(120) NOT NULL UNIQUE,
    nonce VARCHAR(160) NOT NULL UNIQUE,
    station_id VARCHAR(120) NOT NULL,
    branch_id VARCHAR(100) NOT NULL,
    issued_at DATETIME NOT NULL,
    expires_at DATETIME NOT NULL,
    used_at DATETIME
))sql",
     {"CREATE INDEX ix_device_challenges_station_id ON device_challenges (station_id)"}},

    {"used_qr_tokens",
     R"sql(CREATE TABLE used_qr_tokens (
    id INTEGER NOT NULL PRIMARY KEY,
    token_id VARCHAR(140) NOT NULL UNIQUE,
    device_id VARCHAR(120) NOT NULL,
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    used_at DATETIME NOT NULL
))sql",
     {"CREATE INDEX ix_used_qr_tokens_device_id ON used_qr_tokens (device_id)",
      "CREATE INDEX ix_used_qr_tokens_employee_id ON used_qr_tokens (employee_id)"}},

    {"attendance_events",
     R"sql(CREATE TABLE attendance_events (
    id INTEGER NOT NULL PRIMARY KEY,
    event_id VARCHAR(140) NOT NULL UNIQUE,
    employee_id INTEGER NOT NULL REFERENCES employees (id),
    event_type VARCHAR(40) NOT NULL,
    occurred_at DATETIME NOT NULL,
    received_at DATETIME NOT NULL,
    source VARCHAR(40) NOT NULL,
    device_id VARCHAR(120) NOT NULL,
    branch_id VARCHAR(100) NOT NULL,
    token_id VARCHAR(140) NOT NULL UNIQUE,
    challenge_id VARCHAR(120),
    is_offline BOOLEAN NOT NULL,
    anomaly_status VARCHAR(40) NOT NULL,
    metadata_json TEXT NOT NULL
))sql",
     {"CREATE INDEX ix_attendance_events_employee_time ON attendance_events (employee_id, occurred_at)",
      "CREATE INDEX ix_attendance_events_event_type ON attendance_events (event_type)",
      "CREATE INDEX ix_attendance_events_occurred_at ON attendance_events (occurred_at)",
      "CREATE INDEX ix_attendance_events_device_id ON attendance_events (device_id)",
      "CREATE INDEX ix_attendance_events_branch_id ON attendance_events (branch_id)"}},

    {"sync_queue",
     R"sql(CREATE TABLE sync_queue (
    id INTEGER NOT NULL PRIMARY KEY,
    queue_id VARCHAR(140) NOT NULL UNIQUE,
    idempotency_key VARCHAR(140),
    aggregate_type VARCHAR(80) NOT NULL,
    aggregate_id VARCHAR(140) NOT NULL,
    payload_json TEXT NOT NULL,
    status VARCHAR(30) NOT NULL,
    attempt_count INTEGER NOT NULL,
    next_attempt_at DATETIME NOT NULL,
    created_at DATETIME DEFAULT (CURRENT_TIMESTAMP) NOT NULL,
    last_error TEXT,
    last_error_code VARCHAR(120),
    confirmed_at DATETIME,
    quarantined_at DATETIME
))sql",
     {"CREATE UNIQUE INDEX uq_sync_queue_idempotency_key ON sync_queue (idempotency_key)",
      "CREATE INDEX ix_sync_queue_aggregate_id ON sync_queue (aggregate_id)",
      "CREATE INDEX ix_sync_queue_status ON sync_queue (status)"}},

    {"login_attempts",
     R"sql(CREATE TABLE login_attempts (
    username VARCHAR(100) NOT NULL PRIMARY KEY,
    failure_count INTEGER NOT NULL,
    locked_until DATETIME,
    updated_at DATETIME NOT NULL
))sql",
     {}},

    {"sessions",
     R"sql(CREATE TABLE sessions (
    id INTEGER NOT NULL PRIMARY KEY,
    session_id VARCHAR(120) NOT NULL UNIQUE,
    token_hash VARCHAR(64) NOT NULL UNIQUE,
    user_id INTEGER NOT NULL REFERENCES users (id),
    created_at DATETIME NOT NULL,
    expires_at DATETIME NOT NULL,
    last_seen_at DATETIME NOT NULL,
    revoked_at DATETIME,
    revoke_reason VARCHAR(200)
))sql",
     {"CREATE INDEX ix_sessions_user_id ON sessions (user_id)",
      "CREATE INDEX ix_sessions_expires_at ON sessions (expires_at)"}},

    {"user_mfa_credentials",
     R"sql(CREATE TABLE user_mfa_credentials (
    user_id INTEGER NOT NULL PRIMARY KEY REFERENCES users (id),
    encrypted_secret TEXT NOT NULL,
    enabled BOOLEAN NOT NULL,
    recovery_codes_json TEXT NOT NULL,
    enrolled_at DATETIME NOT NULL,
    confirmed_at DATETIME,
    last_totp_step INTEGER
))sql",
     {}},

    {"password_reset_tokens",
     R"sql(CREATE TABLE password_reset_tokens (
    id INTEGER NOT NULL PRIMARY KEY,
    token_hash VARCHAR(64) NOT NULL UNIQUE,
    user_id INTEGER NOT NULL REFERENCES users (id),
    created_at DATETIME NOT NULL,
    expires_at DATETIME NOT NULL,
    used_at DATETIME
))sql",
     {"CREATE INDEX ix_password_reset_tokens_user_id ON password_reset_tokens (user_id)",
      "CREATE INDEX ix_password_reset_tokens_expires_at ON password_reset_tokens (expires_at)"}},

    {"work_locations",
     R"sql(CREATE TABLE work_locations (
    branch_id VARCHAR(100) NOT NULL PRIMARY KEY,
    title VARCHAR(160),
    address VARCHAR(500),
    latitude FLOAT NOT NULL,
    longitude FLOAT NOT NULL,
    radius_meters FLOAT NOT NULL,
    max_accuracy_meters FLOAT NOT NULL,
    enabled BOOLEAN NOT NULL,
    updated_by INTEGER REFERENCES users (id),
    updated_at DATETIME NOT NULL
))sql",
     {}},
};
// clang-format on

} // namespace

// The list is more a statement of form than a guard on values. SQLite takes only an affinity from
// VARCHAR(100) and doesn't enforce the length, and it checks the REFERENCES clauses only on
// connections that have foreign keys switched on. A DEFAULT applies when an insert leaves the
// column out: `updated_at` therefore starts as the UTC time of the insert, and a later UPDATE must
// set it itself. A NOT NULL column without a default, such as `users.is_active`, must be given by
// every insert.
const std::vector<DeclaredTable>& declared_tables()
{
    // Returns the static list itself, not a copy. It is filled during static initialization, so
    // call this only once that is over, not from another file's static initializer.
    return kTables;
}

// Looks the name up in the catalog of the main database. Views and indexes don't count, virtual
// tables do, and temporary tables are not found because SQLite lists them in a separate catalog.
// The comparison is case-sensitive although SQLite's own table names are not: with a table created
// as `users`, "users" gives true and "Users" gives false. Pass the name as it was declared.
bool table_exists(Connection& connection, std::string_view table)
{
    auto statement = connection.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", table);
    // Table names are unique within a database, so the first step already decides: a row means the
    // table is there, no row means it is not.
    return statement.step();
}

std::vector<std::string> table_columns(Connection& connection, std::string_view table)
{
    auto statement = connection.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", table);
    std::vector<std::string> columns;
    while (statement.step()) {
        columns.push_back(statement.column_text(0));
    }
    return columns;
}

// Creates the declared tables that are missing, each with its indexes. Outside a transaction it
// opens its own, so that either everything missing is created or nothing is. Inside a caller's
// transaction it joins that one, and the caller must commit the new tables or roll them back.
// Calling it again is harmless: once all the names exist, the loop skips every entry.
void create_declared_tables(Connection& connection)
{
    // Remembered before `begin`, because afterwards the connection is in a transaction in either
    // case and the end of the function could no longer tell whose it is. SQLite refuses a BEGIN
    // inside an open transaction.
    const bool own_transaction = !connection.in_transaction();
    if (own_transaction) {
        // IMMEDIATE takes the write lock before the catalog is read. Suppose two processes start
        // on the same empty file: the second cannot begin until the first has finished, and then
        // finds the tables in the catalog and skips them. With a deferred transaction both could
        // read an empty catalog, and one would then fail when it tried to write. When a caller's
        // transaction is joined, this protection depends on how that one was begun.
        connection.begin(TransactionMode::IMMEDIATE);
    }
    try {
        // The names are read once, up front, and the set is not extended while tables are created.
        // Each name must therefore appear only once in the list: a second entry would not be found
        // here, and its CREATE TABLE would fail because the table now exists.
        std::set<std::string, std::less<>> existing;
        auto statement = connection.query("SELECT name FROM sqlite_master WHERE type = 'table'");
        // Stepping to the end finishes the read before the statements below change the same
        // catalog. Names that are not in the list, such as tables made by migrations or SQLite's
        // internal ones, may land in the set too; they do no harm, since only declared names are
        // looked up.
        while (statement.step()) {
            existing.insert(statement.column_text(0));
        }
        for (const auto& table : kTables) {
            // An existing table is skipped together with its indexes, without a look at its
            // columns. In a database that has only `users` and `employees`, those two are passed
            // over and creation starts at `work_schedules`. If `sync_queue` exists but
            // `ix_sync_queue_status` is gone, the index is not made again here.
            if (existing.contains(table.name)) {
                continue;
            }
            // The table comes first because its indexes need it. The `id INTEGER NOT NULL PRIMARY
            // KEY` columns are SQLite's row id, filled in when an insert leaves them out. Without
            // AUTOINCREMENT a new row normally takes the highest id plus one, so if row 7 is the
            // highest and is deleted, the next insert gets 7 again; an id kept elsewhere may then
            // point to a different row.
            connection.execute(table.create_sql);
            // Runs zero times for entries with an empty list, such as `app_settings`. UNIQUE
            // constraints inside a table need no entry here, as SQLite builds their indexes
            // itself. A unique index admits several NULLs, so `sync_queue` rows without an
            // `idempotency_key` don't collide even though that index has no WHERE clause.
            for (const auto& index : table.index_sql) {
                connection.execute(index);
            }
        }
        if (own_transaction) {
            // The commit stands inside the `try`, so that a commit that throws also reaches the
            // rollback instead of leaving the connection in an open transaction.
            connection.commit();
        }
    } catch (...) {
        // Only a transaction begun here is rolled back. In a joined one, the tables created before
        // the failure are still pending, and undoing them is up to the caller, who gets the
        // original exception from the rethrow.
        if (own_transaction) {
            connection.rollback_quietly();
        }
        throw;
    }
}

// The steps are separate pieces of work, not one transaction, and an exception from one keeps the
// later ones from running. It is meant to be run on new and existing databases alike; tables
// already there are left to the migrations.
void install_schema(DatabaseRuntime& runtime)
{
    {
        // The inner block ends this session before the migrations start, so no session of this
        // function is alive while they work on the same runtime.
        Session session = runtime.session_factory().open();
        create_declared_tables(session.connection());
    }
    // By now every declared table exists, even in an old database. A migration may therefore find
    // a table it would create, or on a new database a column it would add, already in place in the
    // form of the list, and must cope with that.
    run_migrations(runtime);
    // A batch adds and removes its hold row inside its own write transaction, so a row another connection can read
    // was never a running batch's (a file put in place from elsewhere, another tool): it would keep every later
    // marking out of the search. The index is built again in the background (MarkingSearchRebuilder).
    Session session = runtime.session_factory().open();
    // The reasoning above holds only for a connection that is not itself in the middle of a batch,
    // since a connection does see its own uncommitted rows. Hence a fresh session, opened after
    // the other steps are done.
    mark_marking_search_for_rebuild_if_held(session.connection());
}

} // namespace velmora::persistence
