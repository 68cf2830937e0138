/*
 * Checks how a SQLite database is brought to the current schema: which versions are recorded, what
 * the migrations do to old rows, and what is left after a failure. The helpers at the top turn a
 * database into plain sets, maps and strings, so that a migrated file can be compared with the
 * registry or with a reference file built from the declared tables. Each test works on files in
 * its fixture's temporary directory, often through a DatabaseRuntime and a direct Connection to
 * the same file. The comparisons depend on order: legacy tables are created and their column
 * shapes captured before migrations run, and results are read afterwards.
 */
#include "velmora/persistence/migrations/runner.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/database_errors.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/persistence/migrations/registry.h"
#include "velmora/persistence/schema.h"

namespace velmora::persistence {
namespace {

using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Keeps registry order and any duplicates, so comparing the result with recorded_revisions()
// checks order and length as well as content.
std::vector<std::string> registry_revisions()
{
    std::vector<std::string> revisions;
    for (const auto& migration : registered_migrations()) {
        revisions.push_back(migration.revision);
    }
    return revisions;
}

// Reads the revisions through get_applied_migrations() and keeps the row order it returns. A test
// that compares this with a literal list or with registry_revisions() therefore fails on a
// missing, extra or misplaced record.
std::vector<std::string> recorded_revisions(Connection& connection)
{
    std::vector<std::string> revisions;
    for (const auto& row : get_applied_migrations(connection)) {
        revisions.push_back(row.revision);
    }
    return revisions;
}

// The type is bound as a parameter and takes the values SQLite stores in sqlite_master, here
// "table", "index" or "trigger". Names starting with sqlite_ are filtered out because SQLite
// creates those itself, for example the automatic index behind a UNIQUE column, and they would
// blur comparisons between files.
std::set<std::string> schema_objects(Connection& connection, const char* type)
{
    std::set<std::string> names;
    auto statement =
        connection.query("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'", type);
    while (statement.step()) {
        names.insert(statement.column_text(0));
    }
    return names;
}

// Returns a set because column order legitimately differs: ALTER TABLE ADD COLUMN appends at the
// end, while a newly created table has the column wherever its declaration puts it.
std::set<std::string> column_set(Connection& connection, const std::string& table)
{
    // The list is held in a variable so that begin() and end() come from the same container;
    // calling table_columns() twice would pair iterators of two different temporaries.
    const auto columns = table_columns(connection, table);
    return {columns.begin(), columns.end()};
}

// Every column of every table as PRAGMA table_info reports it (declared type, NOT NULL, default expression),
// keyed "table.column".
std::map<std::string, std::string> column_shapes(Connection& connection)
{
    auto statement = connection.query(
        "SELECT m.name || '.' || c.name, c.type || (CASE WHEN c.\"notnull\" THEN ' NOT NULL' ELSE ' NULL' END) || "
        "' DEFAULT ' || ifnull(c.dflt_value, '-') FROM sqlite_master AS m, pragma_table_info(m.name) AS c "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'");
    std::map<std::string, std::string> shapes;
    while (statement.step()) {
        shapes.emplace(statement.column_text(0), statement.column_text(1));
    }
    return shapes;
}

// Columns the migrations created (added to an old table or with a table they created) must have the declared
// shape. Columns the old database already had keep their old shape: SQLite cannot alter a column in place.
void expect_migrated_columns_match_declared(Connection& migrated,
                                            Connection& reference,
                                            const std::map<std::string, std::string>& legacy_shapes)
{
    // The lookup runs one way, from the migrated database to the reference. A declared column that
    // is absent from the migrated database goes unnoticed here; LegacyMigrationTest covers that by
    // comparing column_set() of each table.
    const auto declared = column_shapes(reference);
    for (const auto& [column, shape] : column_shapes(migrated)) {
        // Relies on the caller having captured legacy_shapes before any migration ran. Captured
        // later, the map would also hold the new columns, and they would be skipped instead of
        // checked.
        if (legacy_shapes.contains(column)) {
            continue;
        }
        SCOPED_TRACE(column);
        // A fatal assertion, so that at() on the next line is not reached with an unknown key and
        // does not throw. It leaves only this helper: the remaining columns go unchecked, but the
        // calling test continues.
        ASSERT_TRUE(declared.contains(column));
        EXPECT_EQ(shape, declared.at(column));
    }
}

// Gives the first column of the first row as text, so numbers compare as strings, such as "6". SQL
// NULL becomes the marker "<null>", which keeps it distinct from an empty string and lets an
// expectation table name it.
std::string text_of(Connection& connection, const char* sql)
{
    auto statement = connection.query(sql);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void. The SQL is added to the message since the helper is called with many different
    // queries.
    EXPECT_TRUE(statement.step()) << sql;
    return statement.is_null(0) ? std::string("<null>") : statement.column_text(0);
}

// The integer counterpart of text_of(), for queries such as COUNT(*) that give one non-null
// number.
std::int64_t count_of(Connection& connection, const char* sql)
{
    auto statement = connection.query(sql);
    EXPECT_TRUE(statement.step()) << sql;
    return statement.column_int64(0);
}

// The shape an installation had before the versioned migrations: old columns, nullable texts left blank, duplicate
// device references, geofences without titles and outbox items without idempotency keys. Tables the migrations do
// not touch are absent.
constexpr const char* kLegacySchema = R"sql(
CREATE TABLE users (
    id INTEGER NOT NULL PRIMARY KEY, username VARCHAR(100) NOT NULL UNIQUE, full_name VARCHAR(200) NOT NULL,
    password_hash VARCHAR(255) NOT NULL, role VARCHAR(50) NOT NULL, permissions_json TEXT,
    is_active BOOLEAN NOT NULL, created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
INSERT INTO users VALUES (1, 'admin', 'Ana Admin', 'x', 'SUPERVISOR', NULL, 1, '2023-01-01 00:00:00', '2023-01-01 00:00:00');
INSERT INTO users VALUES (2, 'oper', 'Oscar Oper', 'x', 'OPERADOR', '  ', 1, '2023-01-01 00:00:00', '2023-01-01 00:00:00');
INSERT INTO users VALUES (3, 'sup', 'Sara Sup', 'x', 'SUPERVISOR', '{"audit": true}', 1, '2023-01-01 00:00:00', '2023-01-01 00:00:00');

CREATE TABLE user_mfa_credentials (
    user_id INTEGER NOT NULL PRIMARY KEY REFERENCES users (id), encrypted_secret TEXT NOT NULL,
    enabled BOOLEAN NOT NULL, recovery_codes_json TEXT NOT NULL, enrolled_at DATETIME NOT NULL, confirmed_at DATETIME);
INSERT INTO user_mfa_credentials VALUES (1, 'sellado', 1, '[]', '2023-01-01 00:00:00', '2023-01-01 00:01:00');

CREATE TABLE employees (
    id INTEGER NOT NULL PRIMARY KEY, employee_id VARCHAR(50) NOT NULL UNIQUE, full_name VARCHAR(200) NOT NULL,
    document_type VARCHAR(20), document_id VARCHAR(100) NOT NULL, position VARCHAR(120) NOT NULL,
    observed_sunday_mode VARCHAR(20), is_active BOOLEAN NOT NULL, created_at DATETIME NOT NULL,
    updated_at DATETIME NOT NULL, created_by INTEGER, updated_by INTEGER);
INSERT INTO employees VALUES (1, 'E1', 'Uno', NULL, '1', 'Cajero', NULL, 1, '2023-01-01', '2023-01-01', NULL, NULL);
INSERT INTO employees VALUES (2, 'E2', 'Dos', ' ', '2', 'Cajero', 'fixed', 1, '2023-01-01', '2023-01-01', NULL, NULL);
INSERT INTO employees VALUES (3, 'E3', 'Tres', 'CC', '3', 'Cajero', '', 1, '2023-01-01', '2023-01-01', NULL, NULL);

CREATE TABLE work_schedules (
    id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(100) NOT NULL UNIQUE, expected_check_in TIME NOT NULL,
    expected_check_out TIME NOT NULL, expected_break_minutes INTEGER NOT NULL,
    lateness_tolerance_minutes INTEGER NOT NULL, apply_overtime BOOLEAN NOT NULL,
    active_weekdays_json VARCHAR(80) NOT NULL, allow_overnight BOOLEAN NOT NULL,
    allow_multiple_breaks BOOLEAN NOT NULL, alert_threshold_minutes INTEGER, is_active BOOLEAN NOT NULL,
    created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL, created_by INTEGER, updated_by INTEGER);
INSERT INTO work_schedules VALUES (1, 'Oficina', '08:00:00', '17:00:00', 60, 5, 0, '[0,1,2,3,4]', 0, 0, NULL, 1,
    '2023-01-01', '2023-01-01', NULL, NULL);

CREATE TABLE employee_schedule_assignments (
    id INTEGER NOT NULL PRIMARY KEY, employee_id INTEGER NOT NULL, schedule_id INTEGER NOT NULL,
    starts_on DATE NOT NULL, ends_on DATE, is_active BOOLEAN NOT NULL, assigned_by INTEGER,
    created_at DATETIME NOT NULL);
INSERT INTO employee_schedule_assignments VALUES (1, 1, 1, '2023-01-02', NULL, 1, 1, '2023-01-01 00:00:00');

CREATE TABLE raw_events (
    id INTEGER NOT NULL PRIMARY KEY, employee_id INTEGER NOT NULL, event_time DATETIME NOT NULL,
    event_type VARCHAR(11) NOT NULL, method VARCHAR(12) NOT NULL, observation TEXT, registered_by INTEGER,
    created_at DATETIME NOT NULL, source_device_id VARCHAR(100), external_ref VARCHAR(120));
INSERT INTO raw_events VALUES (1, 1, '2023-02-01 08:00:00', 'CHECK_IN', 'MOBILE_QR', NULL, NULL, '2023-02-01', 'dev-a', 'ref-1');
INSERT INTO raw_events VALUES (2, 1, '2023-02-01 08:00:05', 'CHECK_IN', 'MOBILE_QR', NULL, NULL, '2023-02-01', 'dev-a', 'ref-1');
INSERT INTO raw_events VALUES (3, 1, '2023-02-01 17:00:00', 'CHECK_OUT', 'MOBILE_QR', NULL, NULL, '2023-02-01', 'dev-a', 'ref-1');
INSERT INTO raw_events VALUES (4, 2, '2023-02-01 08:00:00', 'CHECK_IN', 'MOBILE_QR', NULL, NULL, '2023-02-01', 'dev-b', 'ref-1');
INSERT INTO raw_events VALUES (5, 2, '2023-02-01 12:00:00', 'BREAK_START', 'MANUAL', NULL, 1, '2023-02-01', NULL, 'ref-1');
INSERT INTO raw_events VALUES (6, 2, '2023-02-01 13:00:00', 'BREAK_END', 'MANUAL', NULL, 1, '2023-02-01', NULL, 'ref-1');

CREATE TABLE adjustments (
    id INTEGER NOT NULL PRIMARY KEY, employee_id INTEGER NOT NULL, work_date DATE NOT NULL,
    adjustment_type VARCHAR(16) NOT NULL, target_raw_event_id INTEGER, target_result_id INTEGER,
    field_name VARCHAR(120), old_value TEXT, new_value TEXT, reason TEXT NOT NULL, status VARCHAR(8) NOT NULL,
    created_by INTEGER, created_at DATETIME NOT NULL, approved_by INTEGER, approved_at DATETIME);
INSERT INTO adjustments VALUES (1, 1, '2023-02-01', 'NOTE', NULL, NULL, NULL, NULL, NULL, 'nota', 'PENDING', 1,
    '2023-02-02 00:00:00', NULL, NULL);

CREATE TABLE installation_identity (
    id INTEGER NOT NULL PRIMARY KEY, installation_id VARCHAR(100) NOT NULL UNIQUE, public_key_pem TEXT NOT NULL,
    created_at DATETIME NOT NULL);
INSERT INTO installation_identity VALUES (1, 'inst-1', 'PEM', '2023-01-01 00:00:00');

CREATE TABLE attendance_devices (
    id INTEGER NOT NULL PRIMARY KEY, device_id VARCHAR(120) NOT NULL UNIQUE, employee_id INTEGER,
    device_kind VARCHAR(40) NOT NULL, public_key_pem TEXT NOT NULL, branch_id VARCHAR(100),
    status VARCHAR(30) NOT NULL, enrolled_at DATETIME NOT NULL, revoked_at DATETIME);
INSERT INTO attendance_devices VALUES (1, 'dev-a', 1, 'MOBILE', 'PEM', 'main', 'ACTIVE', '2023-01-01', NULL);

CREATE TABLE sync_queue (
    id INTEGER NOT NULL PRIMARY KEY, queue_id VARCHAR(140) NOT NULL UNIQUE, aggregate_type VARCHAR(80) NOT NULL,
    aggregate_id VARCHAR(140) NOT NULL, payload_json TEXT NOT NULL, status VARCHAR(30) NOT NULL,
    attempt_count INTEGER NOT NULL, next_attempt_at DATETIME NOT NULL, created_at DATETIME NOT NULL,
    last_error TEXT);
INSERT INTO sync_queue VALUES (1, 'q-1', 'attendance_event', 'ev-1', '{}', 'PENDING', 0, '2023-01-01', '2023-01-01', NULL);
INSERT INTO sync_queue VALUES (2, 'q-2', 'attendance_event', 'ev-2', '{}', 'CONFIRMED', 1, '2023-01-01', '2023-01-01', NULL);

CREATE TABLE work_locations (
    branch_id VARCHAR(100) NOT NULL PRIMARY KEY, latitude FLOAT NOT NULL, longitude FLOAT NOT NULL,
    radius_meters FLOAT NOT NULL, max_accuracy_meters FLOAT NOT NULL, enabled BOOLEAN NOT NULL,
    updated_by INTEGER, updated_at DATETIME NOT NULL);
INSERT INTO work_locations VALUES ('norte', 4.7, -74.0, 150.0, 50.0, 1, NULL, '2023-01-01 00:00:00');
)sql";

// Geofence titles and sync-queue columns that already exist keep their values; the second half of the fixture.
constexpr const char* kLegacyTitles = R"sql(
ALTER TABLE work_locations ADD COLUMN title VARCHAR(160);
INSERT INTO work_locations VALUES ('sur', 4.5, -74.1, 100.0, 30.0, 1, NULL, '2023-01-01 00:00:00', 'Sede Sur');
INSERT INTO work_locations VALUES ('centro', 4.6, -74.05, 100.0, 30.0, 1, NULL, '2023-01-01 00:00:00', '   ');
)sql";

// GoogleTest builds a new fixture object for each test, so m_dir and the database files in it are
// not shared between tests. Both url() and open() resolve a name against m_dir; with the same name
// they reach the same file, which is how a test changes or inspects a database that a
// DatabaseRuntime also uses.
class MigrationRunnerTest : public ::testing::Test
{
protected:
    std::string url(const std::string& file = "attendance.db") const
    {
        return "sqlite:///" + (m_dir.path() / file).string();
    }
    // Returns a new, independent connection on each call and hands its ownership to the caller.
    // Tests also call it for files that do not exist yet and then create tables through it.
    Connection open(const std::string& file = "attendance.db")
    {
        return Connection(m_dir.path() / file);
    }
    test::TempDir m_dir;
};

TEST_F(MigrationRunnerTest, NewDatabaseRecordsEveryVersionOnceInOrder)
{
    // Goes through the start-up path instead of calling run_migrations() directly: the runtime
    // receives install_schema, is started, and only then asked to create the schema. The checks
    // below use a separate connection, so they see what was really committed to the file.
    DatabaseRuntime runtime(url(), install_schema);
    runtime.start();
    runtime.create_schema();

    auto connection = open();
    const auto rows = get_applied_migrations(connection);
    // Fatal because the loop below uses the row position as an index into the registry. The
    // literal count must grow with each new migration, together with the 30 at the end of this
    // test and the pinned table in ChecksumsArePinned.
    ASSERT_EQ(rows.size(), 29u);
    EXPECT_EQ(recorded_revisions(connection), registry_revisions());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].revision);
        EXPECT_EQ(rows[i].description, registered_migrations()[i].description);
        EXPECT_EQ(rows[i].checksum, registered_migrations()[i].checksum);
        // A timestamp to the second such as "2023-01-01 00:00:00" has 19 characters: 10 for the
        // date, 1 for the space and 8 for the time. Fractions or a zone suffix would make it
        // longer.
        EXPECT_EQ(rows[i].applied_at.size(), 19u) << rows[i].applied_at;
    }

    // A second start changes nothing; an unknown newer revision and an edited description are no error.
    connection.execute("INSERT INTO schema_migrations (revision, description, checksum) VALUES (?, ?, ?)",
                       "9999_from_a_newer_program",
                       "futuro",
                       std::string(64, 'a'));
    // Only the description is changed and the checksum stays as it was. That is the difference
    // from FailedRunRollsBackEverything, where an altered checksum of an applied version stops the
    // run.
    connection.execute(
        "UPDATE schema_migrations SET description = 'otra' WHERE revision = '0001_legacy_schema_baseline'");
    // An empty result means that no version was applied by this call. The next line repeats the
    // check through the runtime, whose schema step must also accept a database that is already
    // current.
    EXPECT_TRUE(run_migrations(connection).empty());
    EXPECT_NO_THROW(runtime.create_schema());
    // The 29 registered versions plus the inserted unknown one: the runner neither deletes the
    // foreign record nor writes a second record for a known version.
    EXPECT_EQ(count_of(connection, "SELECT COUNT(*) FROM schema_migrations"), 30);
}

TEST_F(MigrationRunnerTest, FirstRunReturnsEveryRevision)
{
    // The declared tables have to be there before the first run, the same order used to build the
    // reference databases further down. The return value lists the revisions applied by that call
    // in registry order, so the first call gives the full list and the second, finding them
    // recorded, gives nothing.
    auto connection = open();
    create_declared_tables(connection);
    EXPECT_EQ(run_migrations(connection), registry_revisions());
    EXPECT_TRUE(run_migrations(connection).empty());
}

// An employee's markings by time are read from the index alone, on a new file and on one whose older index the
// migration widened: the table's rows lie in the order markings arrive, one employee's scattered among the others'.
TEST_F(MigrationRunnerTest, ChecksumsArePinned)
{
    // Literal copies of the registry entries, in registry order. Databases already migrated hold
    // these checksums, and the runner refuses a database whose recorded checksum differs from the
    // registry's. A mismatch here therefore means that an existing migration was changed: add a
    // new version at the end, with a new row here, rather than adjusting an existing checksum.
    struct Pinned
    {
        const char* revision;
        const char* description;
        const char* checksum;
    };
    // clang-format off
    const Pinned pinned[] = {
        {"0001_legacy_schema_baseline", "Versiona las actualizaciones de esquema heredadas", "0fcf9215ee5d169152b839d365d7ae2adb274773f91c4c3e4e9a4103312a64f1"},
        {"0002_hybrid_foundation", "Agrega identidad de instalacion, dispositivos y marcaciones moviles", "cdf7f9ddbf8b9509c30e8da0ed94f5490a949678341ee1aa8f58d5e6e6f4f103"},
        {"0003_sql_identity_settings", "Prepara usuarios y configuracion como fuente SQL unica", "a2568d52d751fd3d185090b0c0913244451ceaae21c6891d74890a6b9249420c"},
        {"0004_persistent_sessions", "Agrega intentos persistentes y sesiones revocables", "0966267344066d3d3a2c3b6af60220183c7e4bd728d7a0e08a4c6b2dc2b60adf"},
        {"0005_mfa_recovery", "Agrega MFA cifrado y recuperacion de contrasena", "c24a1722813d47aabdf8ba94c5c36526b1b57ce754cc023641970e8754bc04db"},
        {"0006_branch_geofences", "Agrega geocercas opcionales por sede", "b7af53033839bb832c98b5600f364d56e5fe8226a43954f95850d7285c913f2e"},
        {"0007_device_activation_codes", "Agrega codigos de activacion de dispositivos moviles", "612227646362317bae07d65a4a8c80747c52481e0ce724bcb6002ab5626f0867"},
        {"0008_control_state_cache", "Guarda en cache los mensajes centrales y las actualizaciones disponibles", "e7af4c4e741a8ca301995260bfeacfd84730cf683684d126c258fa335d9323ea"},
        {"0009_recovery_grants", "Agrega consumo local de permisos de recuperacion firmados", "34216e6f4e7f2f1a68dee29e374214e8448052ffd489e74b2d4a95164fed0818"},
        {"0010_private_online_relay", "Agrega identidad X25519 separada para relay privado", "2398d65062ca610a1891f1819557b7e3db908f7d12624d3eea8db4a5ec7d1ad4"},
        {"0011_geofence_titles", "Agrega títulos sincronizados a las geocercas", "7db01b6206fb9c903fdab1e6419cd9a555efb64f75fbf5e111ea663c64a54d0e"},
        {"0012_geofence_addresses", "Agrega la dirección legible de las geocercas", "7d9fb35e9106c2277abb3edd7f8a872335cd543bfe53546c88025e8860824200"},
        {"0013_runtime_architecture", "Agrega índices medidos y fortalece la outbox local", "79b3cd04ddc9f27f92dd933cd081f64fb6cb67e8839a08eb04b2b60723961dce"},
        {"0014_immutable_adjustments", "Crea solicitudes y aplicaciones append-only para corregir marcaciones", "efc19dce51ad4132ade4264d85b16f3092743b4bfe9ba296c2884b5419325a48"},
        {"0015_append_only_event_guards", "Impide modificar o borrar físicamente marcaciones originales", "9eb23066eb6eacc41d091a066d618f09ab23128922a93af1a40367e1b9574395"},
        {"0016_cloud_attendance_queue", "Vincula de forma opaca dispositivo local y ruta relay", "6ecade3936dd6ec996cce7401000f6b701c52978ea62f19e4284c60d90aab99d"},
        {"0017_totp_replay_guard", "Guarda el ultimo paso TOTP aceptado para que un codigo no se use dos veces", "efc76963bef60f1e3c336a1925224afc9f5ca12ee223245084102789f5c7c2d4"},
        {"0018_measured_read_indexes", "Agrega índices para las correcciones de cada marcación y los ajustes de cada día", "51504fb57d4ac935ee79fbf7ee65e9b04fde177e25ce253891e8344b00cf1b78"},
        {"0019_control_state_receipt", "Recuerda el ultimo estado central guardado para no repetirlo ni aceptar uno anterior", "9b78709c1dbd8aca3f52694d757e5088c54a8bb4cca4444bf8eda00b4804dcf6"},
        {"0020_covering_marking_index", "Amplía el índice de marcaciones por empleado y hora para leerlas sin tocar la tabla", "6a2510c756baf49933764ac461201d642e6e2445bb60a70ec7c583668c902b41"},
        {"0021_phone_marking_time_index", "Ordena por hora las marcaciones móviles de cada empleado", "76836b5bd69573e34875eb368a181210ef28f8eade555a645ad56396ee9d445b"},
        {"0022_marking_search_index", "Indexa el texto de las marcaciones para buscarlas sin recorrer la tabla", "38ca313336f00f715d5b0ced3b03b97f3058b2d39d2f41f5309526998eb1a791"},
        {"0023_marking_search_hold", "Deja que un lote de marcaciones llene el índice de búsqueda una sola vez", "8db11a6eb8f38c0e2787e24cbd4b6019bb16d78043a5a999ce855ad5c3f7d72a"},
        {"0024_unread_marking_indexes", "Deja de mantener índices de marcaciones, fichas y auditoría que ninguna consulta lee", "4593d8abe537024bd56800b9106b3875f17ad8cc8a63ed02ca4b9109790ff85c"},
        {"0025_declared_marking_indexes", "Restablece los índices declarados de marcaciones móviles, fichas y auditoría", "f80123033fbf034a4bdfcd72c28dbfc444d2f63339e63c99e069b4b008bce0ca"},
        {"0026_padded_marking_search", "Permite buscar marcaciones por uno o dos caracteres con el índice de búsqueda", "f91516bd9d5ed5ecf108662da230e8d956a40bf175d3ea789121c4039b6162a4"},
        {"0027_marking_registrar_index", "Indexa quién registró cada marcación para buscarlas por el nombre del usuario", "c4c00e242329197b6efed252fd47cffb8018ffca8976896c7e4ae6d337b4cac2"},
        {"0028_valuation_input_marks", "Marca los cambios de lo que valora el informe de asistencia, por empleado", "2f9659de42d517e82f723d04e9f1f823154e2659111c77e1f067a9d5abbe5e8a"},
        {"0029_unknown_login_names", "Borra los intentos de ingreso guardados con nombres que no son cuentas", "f9f907fe8f0b5a239279be3dff27d2a7b618f0ffab391d6ed1030e0b575ce8b9"},
    };
    // clang-format on
    const auto& registry = registered_migrations();
    // Fatal, since the loop indexes both sequences with the same i. It also makes a newly
    // registered migration fail this test until its row is added to the table.
    ASSERT_EQ(registry.size(), std::size(pinned));
    for (std::size_t i = 0; i < registry.size(); ++i) {
        SCOPED_TRACE(pinned[i].revision);
        EXPECT_EQ(registry[i].revision, pinned[i].revision);
        EXPECT_EQ(registry[i].description, pinned[i].description);
        EXPECT_EQ(registry[i].checksum, pinned[i].checksum);
    }
}

TEST_F(MigrationRunnerTest, BrokenRegistryIsRefusedBeforeTheDatabaseIsTouched)
{
    // The migrations in these registries do nothing, so an exception can only come from the check
    // of the registry itself and not from a migration body.
    const auto noop = [](Connection&) {
    };
    struct Case
    {
        const char* name;
        std::vector<Migration> registry;
        const char* message;
    };
    // In the first case the revisions differ but 0002 stands before 0001. In the second the
    // revision is the same while the checksums differ, which shows that the revision alone decides
    // what a duplicate is. Equal neighbours must give the duplicate message and not the ordering
    // one.
    const Case cases[] = {
        {"unsorted",
         {{"0002_b", "b", std::string(64, '0'), noop}, {"0001_a", "a", std::string(64, '0'), noop}},
         kRegistryNotOrderedMessage},
        {"duplicate",
         {{"0001_a", "a", std::string(64, '0'), noop}, {"0001_a", "a", std::string(64, '1'), noop}},
         kRegistryDuplicatesMessage},
    };
    // One connection serves both cases. That is possible because a refused registry leaves the
    // file as it was, so the second case starts from the same empty database.
    auto connection = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call is wrapped in a lambda because ThrowsMessage invokes it and inspects the
        // exception. StrEq demands the whole message, which tells the two kinds of refusal apart.
        EXPECT_THAT([&] { run_migrations(connection, c.registry); },
                    ThrowsMessage<MigrationIntegrityError>(StrEq(c.message)));
        // The missing bookkeeping table shows that the registry is checked before the runner
        // creates anything, not merely before the first migration.
        EXPECT_FALSE(table_exists(connection, "schema_migrations"));
    }
}

// A failing run keeps nothing of itself: neither the versions applied before the failure nor their records.
TEST_F(MigrationRunnerTest, FailedRunRollsBackEverything)
{
    struct Case
    {
        const char* name;
        const char* tamper_sql;
        std::string message;
    };
    // The two cases stop the run for different reasons. In the first, a recorded checksum no
    // longer agrees with the registry. In the second, versions 0004 to 0012 have already done
    // their work in the same run when 0013 fails, so there is real work to undo.
    const Case cases[] = {
        {"changed checksum of an applied version",
         "UPDATE schema_migrations SET checksum = 'beef' WHERE revision = '0003_sql_identity_settings'",
         "La migracion aplicada 0003_sql_identity_settings fue modificada"},
        // Two outbox items whose keys collide make the unique index of version 13 fail.
        {"unique index violated by existing rows",
         "ALTER TABLE sync_queue ADD COLUMN idempotency_key VARCHAR(140);"
         "UPDATE sync_queue SET idempotency_key = 'same'",
         "UNIQUE constraint failed"},
    };
    const auto& all = registered_migrations();
    // Copies the entries 0001 to 0003, the end of the range being exclusive. Running them
    // separately leaves a partly migrated database whose three records belong to an earlier,
    // successful run and must survive the failing one.
    const std::vector<Migration> first_three(all.begin(), all.begin() + 3);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, case1.db and case2.db, because the tampering of one case
        // stays in its database and would disturb the next.
        const std::string file = "case" + std::to_string(++index) + ".db";
        auto connection = open(file);
        connection.execute_script(kLegacySchema);
        run_migrations(connection, first_three);
        // Has to follow the partial run: schema_migrations exists only after it, so the checksum
        // update would otherwise have no table to work on.
        connection.execute_script(c.tamper_sql);

        DatabaseRuntime runtime(url(file), install_schema);
        runtime.start();
        // The cases raise different exception types, so the matcher names their common base.
        // HasSubstr allows extra text around the expected part, such as the index or columns in
        // SQLite's constraint message.
        EXPECT_THAT([&] { runtime.create_schema(); }, ThrowsMessage<std::exception>(HasSubstr(c.message)));
        // Exactly the versions of the earlier run remain. A record for 0004 or later would make
        // the next start skip a version whose changes had been rolled back.
        EXPECT_EQ(recorded_revisions(connection),
                  (std::vector<std::string>{
                      "0001_legacy_schema_baseline", "0002_hybrid_foundation", "0003_sql_identity_settings"}));
        // Neither the legacy fixture nor the first three versions create triggers, so any trigger
        // found here would be a leftover of the failed run.
        EXPECT_EQ(schema_objects(connection, "trigger"), std::set<std::string>{});
        // Telling mainly in the second case: 0012 adds the geofence address and runs just before
        // the failing 0013, so without a rollback spanning the whole run the column would still be
        // there.
        EXPECT_FALSE(column_set(connection, "work_locations").contains("address"));
        EXPECT_FALSE(column_set(connection, "sync_queue").contains("last_error_code"));
    }
}

// The legacy fixture migrated by the whole start-up, and by the migrations alone (which then create the
// correction-request table themselves): the same data results and, table by table, the columns of a new database.
class LegacyMigrationTest : public MigrationRunnerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(LegacyMigrationTest, LegacyDatabaseReachesTheCurrentSchema)
{
    const bool with_declared_tables = GetParam();
    {
        // Builds the reference the way a new database is built, declared tables first and then the
        // migrations. The block closes this connection before the legacy database is touched; the
        // file is opened again for the comparisons.
        auto reference = Connection(m_dir.path() / "reference.db");
        create_declared_tables(reference);
        run_migrations(reference);
    }
    auto connection = open();
    connection.execute_script(kLegacySchema);
    // Must run after kLegacySchema, which creates work_locations. Its rows are inserted by
    // position with title as the ninth value. The geofences then cover three situations: 'norte'
    // with a NULL title, 'centro' with a blank one and 'sur' with a real one.
    connection.execute_script(kLegacyTitles);
    // Taken after both fixture scripts and before any migration, so that it holds exactly the
    // columns the old database had, including the title added by the second script.
    const auto legacy_shapes = column_shapes(connection);
    if (with_declared_tables) {
        // The runtime lives only inside this branch and is gone before the checks. It does not
        // hand back the applied revisions, so only the other branch can check the return value;
        // the recorded revisions are compared for both.
        DatabaseRuntime runtime(url(), install_schema);
        runtime.start();
        runtime.create_schema();
    } else {
        EXPECT_EQ(run_migrations(connection), registry_revisions());
    }
    EXPECT_EQ(recorded_revisions(connection), registry_revisions());

    // The value is compared with what text_of() returns, so numbers are written as strings and
    // NULL as "<null>".
    struct Expectation
    {
        const char* sql;
        const char* value;
    };
    // In raw_events, rows 1, 2 and 3 share device dev-a and reference ref-1: row 1 keeps the
    // reference and rows 2 and 3 lose it. Row 4 has another device, and rows 5 and 6 have none, so
    // they keep theirs. Blank text is treated like NULL: permissions of two spaces become "{}" and
    // a blank title becomes the branch id, while existing values stay. Where several rows are
    // joined by group_concat, a subquery ordered by id supplies them.
    const Expectation expectations[] = {
        {"SELECT permissions_json FROM users WHERE id = 1", "{}"},
        {"SELECT permissions_json FROM users WHERE id = 2", "{}"},
        {"SELECT permissions_json FROM users WHERE id = 3", "{\"audit\": true}"},
        {"SELECT gender FROM users WHERE id = 1", "NO_DEFINIDO"},
        {"SELECT document_type FROM employees WHERE id = 1", "GEN"},
        {"SELECT document_type FROM employees WHERE id = 2", "GEN"},
        {"SELECT document_type FROM employees WHERE id = 3", "CC"},
        {"SELECT observed_sunday_mode FROM employees WHERE id = 1", "dynamic"},
        {"SELECT observed_sunday_mode FROM employees WHERE id = 2", "fixed"},
        {"SELECT observed_sunday_fixed_weekday FROM employees WHERE id = 2", "6"},
        {"SELECT observed_sunday_fixed_weekday FROM employees WHERE id = 1", "<null>"},
        {"SELECT observed_sunday_mode FROM employees WHERE id = 3", "dynamic"},
        {"SELECT observed_sunday_weekday FROM employee_schedule_assignments WHERE id = 1", "6"},
        // Duplicate deliveries: the oldest keeps its reference, every marking stays.
        {"SELECT COUNT(*) FROM raw_events", "6"},
        {"SELECT group_concat(id || ':' || ifnull(external_ref, '-'), ' ') FROM (SELECT * FROM raw_events ORDER BY id)",
         "1:ref-1 2:- 3:- 4:ref-1 5:ref-1 6:ref-1"},
        {"SELECT title FROM work_locations WHERE branch_id = 'norte'", "norte"},
        {"SELECT title FROM work_locations WHERE branch_id = 'sur'", "Sede Sur"},
        {"SELECT title FROM work_locations WHERE branch_id = 'centro'", "centro"},
        {"SELECT group_concat(idempotency_key, ' ') FROM (SELECT * FROM sync_queue ORDER BY id)", "q-1 q-2"},
        {"SELECT COUNT(*) FROM adjustments WHERE request_id IS NULL", "1"},
        {"SELECT encrypted_secret || ' ' || ifnull(last_totp_step, '-') FROM user_mfa_credentials", "sellado -"},
    };
    for (const auto& e : expectations) {
        SCOPED_TRACE(e.sql);
        EXPECT_EQ(text_of(connection, e.sql), e.value);
    }

    auto reference = Connection(m_dir.path() / "reference.db");
    const auto tables = schema_objects(connection, "table");
    // The full set of tables can match only when the declared tables were created too. With the
    // migrations alone, tables that no migration creates are absent, so the loop below compares
    // just the tables that are present.
    if (with_declared_tables) {
        EXPECT_EQ(tables, schema_objects(reference, "table"));
    }
    for (const auto& table : tables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(column_set(connection, table), column_set(reference, table));
    }
    // Adds type, nullability and default to the name comparison above, for the columns that were
    // not in the legacy fixture.
    expect_migrated_columns_match_declared(connection, reference, legacy_shapes);
    const auto indexes = schema_objects(connection, "index");
    // Indexes are checked by name in both variants and only as a required subset, so further
    // indexes in the database do not fail the test.
    for (const char* name : {"uq_raw_event_device_external_ref",
                             "ix_raw_events_employee_time",
                             "ix_employee_schedule_assignment_range",
                             "uq_sync_queue_idempotency_key",
                             "ix_adjustment_request_status_created",
                             "ix_adjustment_request_employee_date",
                             "uq_adjustments_request_id",
                             "uq_attendance_device_relay_route"}) {
        EXPECT_TRUE(indexes.contains(name)) << name;
    }
    const auto triggers = schema_objects(connection, "trigger");
    // Triggers belong to tables, so their full set is compared under the same condition as the
    // tables. The names listed after it are required in both variants.
    if (with_declared_tables) {
        EXPECT_EQ(triggers, schema_objects(reference, "trigger"));
    }
    for (const char* name : {"trg_raw_events_append_only_delete",
                             "trg_raw_events_append_only_update",
                             "trg_raw_events_search_insert",
                             "trg_adjustments_marks_insert",
                             "trg_employees_marks_update"}) {
        EXPECT_TRUE(triggers.contains(name)) << name;
    }
    // Repeats the pair dev-a and ref-1, which row 1 still holds after the clean-up. The employee
    // and the time are different and each column the fixture declares NOT NULL has a value apart
    // from the id, which SQLite assigns, so the refusal comes from the unique index on device and
    // reference.
    EXPECT_THROW(connection.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method, created_at, "
                                    "source_device_id, external_ref) VALUES (3, '2023-03-01 08:00:00', 'CHECK_IN', "
                                    "'MOBILE_QR', '2023-03-01', 'dev-a', 'ref-1')"),
                 persistence::DatabaseIntegrityError);
}

// Bool() runs the test with false and with true. The lambda supplies the suffix of each test name;
// GoogleTest requires these to be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(StartUpAndMigrationsAlone, LegacyMigrationTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "WithDeclaredTables" : "MigrationsAlone";
});

// An installation older still: users and employees without any of the columns the first versions add.
TEST_F(MigrationRunnerTest, ColumnsAddedToTheOldestTablesHaveTheDeclaredShape)
{
    {
        auto reference = Connection(m_dir.path() / "reference.db");
        create_declared_tables(reference);
        run_migrations(reference);
    }
    auto connection = open();
    // Only users and employees are created, without permissions_json, gender, document_type or
    // observed_sunday_mode. Each holds one row, so the added columns must also receive values for
    // existing data.
    connection.execute_script(R"sql(
CREATE TABLE users (
    id INTEGER NOT NULL PRIMARY KEY, username VARCHAR(100) NOT NULL UNIQUE, full_name VARCHAR(200) NOT NULL,
    password_hash VARCHAR(255) NOT NULL, role VARCHAR(50) NOT NULL, is_active BOOLEAN NOT NULL,
    created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL);
INSERT INTO users VALUES (1, 'admin', 'Ana Admin', 'x', 'SUPERVISOR', 1, '2023-01-01 00:00:00', '2023-01-01 00:00:00');
CREATE TABLE employees (
    id INTEGER NOT NULL PRIMARY KEY, employee_id VARCHAR(50) NOT NULL UNIQUE, full_name VARCHAR(200) NOT NULL,
    document_id VARCHAR(100) NOT NULL, position VARCHAR(120) NOT NULL, is_active BOOLEAN NOT NULL,
    created_at DATETIME NOT NULL, updated_at DATETIME NOT NULL, created_by INTEGER, updated_by INTEGER);
INSERT INTO employees VALUES (1, 'E1', 'Uno', '1', 'Cajero', 1, '2023-01-01', '2023-01-01', NULL, NULL);
)sql");
    // Must come before create_declared_tables(). Taken after it, the map would include the columns
    // of the newly created tables, and the comparison at the end would skip them.
    const auto legacy_shapes = column_shapes(connection);
    // Creates the tables that are missing and has to accept that users and employees already exist
    // in their old form; the columns those two lack are then left to the migrations.
    create_declared_tables(connection);
    run_migrations(connection);

    // Joining both columns in one expression checks them together: if either were NULL the whole
    // result would be NULL and text_of() would return "<null>".
    EXPECT_EQ(text_of(connection, "SELECT permissions_json || ' ' || gender FROM users"), "{} NO_DEFINIDO");
    EXPECT_EQ(text_of(connection, "SELECT document_type || ' ' || observed_sunday_mode FROM employees"), "GEN dynamic");
    auto reference = Connection(m_dir.path() / "reference.db");
    expect_migrated_columns_match_declared(connection, reference, legacy_shapes);
}

} // namespace
} // namespace velmora::persistence
