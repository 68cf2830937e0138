#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup_fixture.h"
#include "error_text.h"
#include "marking_search_tampering.h"
#include "process_probe.h"
#include "velmora/application/services/backups/backup_files.h"
#include "velmora/application/services/backups/backup_validation.h"
#include "velmora/domain/errors.h"
#include "velmora/persistence/connection.h"
#include "velmora/persistence/repositories/marking_search_rebuild.h"
#include "velmora/persistence/repositories/phone_marking_intake_repository.h"
#include "velmora/persistence/repositories/raw_event_repository.h"
#include "velmora/persistence/schema.h"

namespace velmora::test {
namespace {

using domain::make_date_time;

class BackupRestoreTest : public BackupServiceFixture
{
protected:
    /// A copy made now, holding whatever the database holds now.
    std::filesystem::path copy_now()
    {
        m_clock->advance(std::chrono::seconds(1));
        return m_service->create_backup(std::nullopt, false, std::nullopt);
    }

    /// Runs statements on a copy as an older program or another tool would have left it: rollback journal, one file.
    static void alter_copy(const std::filesystem::path& copy, const std::vector<std::string>& statements)
    {
        persistence::Connection connection(copy, persistence::OpenMode::READ_WRITE);
        for (const auto& statement : statements) {
            connection.execute_script(statement);
        }
        connection.execute_script("PRAGMA journal_mode=DELETE");
    }

    /// `copy` with its two sidecars under another name; returns the new database path.
    static std::filesystem::path copy_with_sidecars(const std::filesystem::path& copy,
                                                    const std::filesystem::path& target)
    {
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(copy, target);
        std::filesystem::copy_file(application::profiles_sidecar(copy), application::profiles_sidecar(target));
        std::filesystem::copy_file(application::settings_sidecar(copy), application::settings_sidecar(target));
        return target;
    }

    std::string restore_error(const std::filesystem::path& path)
    {
        return message_of<std::exception>([&] { m_service->restore_from_backup(path, std::nullopt); });
    }

    static persistence::NewRawEvent hand_marking(std::int64_t employee, int hour, const std::string& observation)
    {
        return {employee,
                make_date_time(2026, 3, 2, hour),
                domain::EventType::CHECK_IN,
                domain::EventMethod::MANUAL,
                observation,
                std::nullopt,
                std::nullopt,
                std::nullopt};
    }

    /// A hand marking stored as the marking list's own repository stores one (the insert trigger indexes it).
    void add_marking(std::int64_t employee, int hour, const std::string& observation)
    {
        (void)m_markings.create(hand_marking(employee, hour, observation));
    }

    /// A marking stored as a phone batch stores it: the index held while the batch writes, filled once at its end.
    void add_batch_marking(std::int64_t employee, int hour, const std::string& observation)
    {
        persistence::PhoneMarkingIntakeRepository intake(m_factory);
        intake.run_batch([&] {
            intake.run_batch_item([&] {
                m_factory.write([&](persistence::Session& session) {
                    return persistence::insert_raw_event(session, hand_marking(employee, hour, observation));
                });
            });
        });
    }

    /// How many markings the list's search finds.
    std::int64_t found(const std::string& search) const
    {
        return m_markings.list_page(1, 50, search).total;
    }

    persistence::RawEventRepository m_markings{m_factory};
};

TEST_F(BackupRestoreTest, RefusalsNameWhatIsWrongAndWriteNothing)
{
    add_employee("E-1");
    const auto good = copy_now();
    const auto folder = m_db.folder() / "candidates";
    std::filesystem::create_directories(folder);
    const auto candidate = [&](const std::string& name) {
        return copy_with_sidecars(good, folder / (name + ".db"));
    };

    const auto bare = folder / "bare.db";
    std::filesystem::copy_file(good, bare);
    const auto no_migrations = candidate("no_migrations");
    alter_copy(no_migrations, {"DROP TABLE schema_migrations"});
    // The index's entries hold the employees' codes, its declaration another column: only the match of every entry
    // against its row finds it.
    const auto index_mismatch = candidate("index_mismatch");
    alter_copy(index_mismatch,
               {"PRAGMA writable_schema = ON",
                "UPDATE sqlite_master SET sql = 'CREATE UNIQUE INDEX ix_employees_employee_id ON employees (position)' "
                "WHERE name = 'ix_employees_employee_id'"});
    const auto not_sqlite = candidate("not_sqlite");
    std::ofstream(not_sqlite, std::ios::trunc) << std::string(4096, 'x');
    const auto corrupt_sidecar = candidate("corrupt_sidecar");
    std::ofstream(folder / "corrupt_sidecar.settings.json", std::ios::trunc) << "{not json";
    const auto bad_profiles = candidate("bad_profiles");
    std::ofstream(folder / "bad_profiles.profiles.json", std::ios::trunc) << "{\"users\": {}}";
    const auto bad_settings = candidate("bad_settings");
    std::ofstream(folder / "bad_settings.settings.json", std::ios::trunc) << "{\"settings\": []}";

    struct Case
    {
        const char* name;
        std::filesystem::path path;
        std::string message;
    };
    const Case cases[] = {
        {"missing file", folder / "nothing.db", application::kBackupMissingMessage},
        {"no sidecars", bare, "La copia esta incompleta; faltan: bare.profiles.json, bare.settings.json"},
        {"no schema_migrations", no_migrations, "La copia no contiene el esquema requerido: schema_migrations"},
        {"live database",
         m_db.database_path(),
         "La copia esta incompleta; faltan: attendance.profiles.json, attendance.settings.json"},
        {"not SQLite", not_sqlite, application::kBackupNotSqliteMessage},
        {"an index entry unlike its row", index_mismatch, application::kBackupIntegrityMessage},
        {"corrupt sidecar", corrupt_sidecar, application::kBackupSidecarsCorruptMessage},
        {"profiles without a user list", bad_profiles, application::kBackupProfilesInvalidMessage},
        {"settings without a settings object", bad_settings, application::kBackupSettingsInvalidMessage},
    };
    add_employee("E-2");
    const auto audit_before = count("audit_log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restore_error(c.path), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(m_db.folder() / "restore_safety"));
    EXPECT_EQ(count("employees"), 2);
    EXPECT_EQ(count("audit_log"), audit_before);
}

TEST_F(BackupRestoreTest, ACopyWhoseSchemaIsNotTheProgramsIsRefusedBeforeAnythingIsWritten)
{
    add_employee("E-1");
    const auto good = copy_now();
    const auto folder = m_db.folder() / "crafted";
    std::filesystem::create_directories(folder);
    int made = 0;
    const auto crafted = [&](const std::vector<std::string>& statements) {
        const auto path = copy_with_sidecars(good, folder / ("copia_" + std::to_string(++made) + ".db"));
        alter_copy(path, statements);
        return path;
    };

    struct Case
    {
        const char* name;
        std::filesystem::path path;
        std::string message;
    };
    const std::string foreign = application::kBackupForeignSchemaMessage;
    const Case cases[] = {
        {"a trigger that empties the audit log",
         crafted({"CREATE TRIGGER evil AFTER INSERT ON raw_events BEGIN DELETE FROM audit_log; "
                  "UPDATE employees SET full_name='PWNED'; END"}),
         foreign + "trigger evil"},
        {"a view", crafted({"CREATE VIEW spy AS SELECT * FROM users"}), foreign + "view spy"},
        {"an index of its own", crafted({"CREATE INDEX ix_extra ON employees(full_name)"}), foreign + "index ix_extra"},
        {"a table of its own", crafted({"CREATE TABLE extra (x TEXT)"}), foreign + "table extra"},
        {"a column of its own", crafted({"ALTER TABLE employees ADD COLUMN extra TEXT"}), foreign + "table employees"},
        {"a newer program's migration",
         crafted({"INSERT INTO schema_migrations (revision, description, checksum) VALUES ('0099_future', 'x', 'y')"}),
         std::string(application::kBackupNewerProgramMessage) + "0099_future"},
    };
    add_employee("E-2");
    const auto audit_before = count("audit_log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(restore_error(c.path), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(m_db.folder() / "restore_safety"));
    EXPECT_EQ(count("employees"), 2);
    EXPECT_EQ(count("audit_log"), audit_before);
    EXPECT_EQ(count("sqlite_master WHERE name IN ('evil', 'spy', 'ix_extra', 'extra')"), 0);
    EXPECT_TRUE(names_in(scratch_dir()).empty());
}

// The markings search index is derived from the markings, and no check of it finds every tampering: whatever was
// done to a copy's index, or to the index of the file a copy was made from (plain or encrypted), even where FTS5
// cannot open it, after its restore every marking is found, and a marking stored by hand or in a phone batch is
// stored and found, in the restoring process and after a restart, before and after the index is built again.
TEST_F(BackupRestoreTest, WhateverWasDoneToACopysSearchIndexEveryMarkingIsFoundAndNewOnesAreStored)
{
    const auto employee = add_employee("E-1");
    const char* observations[] = {
        "Cita médica", "Salida temprana", "Turno doble", "Cita de control", "Almuerzo", "Cierre"};
    int hour = 6;
    for (const char* observation : observations) {
        add_marking(employee, hour++, observation);
    }
    const auto folder = m_db.folder() / "crafted";
    // Out of the backup folder, whose oldest copies go as the later ones are made.
    const auto good = copy_with_sidecars(copy_now(), folder / "buena.db");
    constexpr const char* kPassword = "una clave de respaldo larga";

    std::vector<test::SearchIndexTampering> tamperings = test::search_index_tamperings();
    // Every marking stored while the row stays is left out of the index.
    tamperings.push_back({"hold row left", [employee](persistence::Connection& connection) {
                              connection.execute("INSERT INTO raw_event_search_hold (after_id) VALUES (0)");
                              connection.execute("INSERT INTO raw_events (employee_id, event_time, event_type, method, "
                                                 "observation) VALUES (?, '2026-03-02 13:00:00', 'CHECK_OUT', "
                                                 "'MANUAL', 'Cita médica larga')",
                                                 employee);
                          }});
    int made = 0;
    for (const auto& tampering : tamperings) {
        SCOPED_TRACE(tampering.name);
        const auto path = copy_with_sidecars(good, folder / ("copia_" + std::to_string(++made) + ".db"));
        {
            persistence::Connection connection(path, persistence::OpenMode::READ_WRITE);
            tampering.apply(connection);
            connection.execute_script("PRAGMA journal_mode=DELETE");
        }
        // The live file as the good copy holds it, its index built again one marking a step (a segment each), then
        // damaged in place, and copied as it stands.
        m_service->restore_from_backup(good, std::nullopt);
        {
            auto session = m_factory.open();
            while (persistence::rebuild_marking_search_step(session.connection(), 1)) {
            }
            persistence::Connection live(m_db.database_path(), persistence::OpenMode::READ_WRITE);
            tampering.apply(live);
        }
        const auto plain = copy_now();
        const auto encrypted = m_service->create_encrypted_backup(kPassword, std::nullopt, std::nullopt);
        const std::int64_t restored = std::string(tampering.name) == "hold row left" ? 7 : 6;

        const auto found_all = [&](const persistence::RawEventRepository& markings, std::int64_t added) {
            EXPECT_EQ(markings.list_page(1, 50, "medica").total, restored - 5);
            EXPECT_EQ(markings.list_page(1, 50, "temprana").total, 1);
            EXPECT_EQ(markings.list_page(1, 50, "turno doble").total, 1);
            EXPECT_EQ(markings.list_page(1, 50, "ca").total, restored - 5);
            EXPECT_EQ(markings.list_page(1, 50, "regreso").total, added);
            EXPECT_EQ(markings.list_page(1, 50, "manual").total, restored + added);
        };
        struct Source
        {
            const char* name;
            std::function<void()> restore;
        };
        const Source sources[] = {
            {"the copy, tampered with",
             [&] {
                 m_service->restore_from_backup(path, std::nullopt);
             }},
            {"a plain copy of the damaged file",
             [&] {
                 m_service->restore_from_backup(plain, std::nullopt);
             }},
            {"an encrypted copy of the damaged file",
             [&] {
                 m_service->restore_from_encrypted_backup(encrypted, kPassword, std::nullopt);
             }},
        };
        for (const auto& source : sources) {
            SCOPED_TRACE(source.name);
            ASSERT_EQ(message_of<std::exception>(source.restore), "");

            found_all(m_markings, 0);
            add_marking(employee, 15, "Regreso de la cita");
            add_batch_marking(employee, 16, "Regreso del almuerzo");
            found_all(m_markings, 2);

            // A restart: a new process opens the restored file.
            persistence::DatabaseRuntime restarted("sqlite:///" + m_db.database_path().string(),
                                                   persistence::install_schema);
            restarted.start();
            restarted.create_schema();
            const persistence::RawEventRepository markings(restarted.session_factory());
            found_all(markings, 2);
            (void)markings.create(hand_marking(employee, 17, "Regreso de la reunion"));
            found_all(markings, 3);
            {
                auto session = restarted.session_factory().open();
                while (persistence::rebuild_marking_search_step(session.connection())) {
                }
            }
            found_all(markings, 3);
            restarted.close();
        }
    }
}

// The restored index is built again by the restoring process's rebuilder, in the background: once it is done every
// marking is in it, the trigger indexes again, and the searches read it.
TEST_F(BackupRestoreTest, TheRestoredSearchIndexIsBuiltAgainInTheBackground)
{
    persistence::MarkingSearchRebuilder rebuilder(m_factory, 2);
    const auto employee = add_employee("E-1");
    int hour = 6;
    for (const char* observation : {"Cita médica", "Salida temprana", "Turno doble", "Cita de control", "Cierre"}) {
        add_marking(employee, hour++, observation);
    }
    const auto copy = copy_now();
    alter_copy(copy, {"INSERT INTO raw_event_search (raw_event_search) VALUES ('delete-all')"});

    m_service->restore_from_backup(copy, std::nullopt);
    rebuilder.wait();

    EXPECT_EQ(count("raw_event_search_hold"), 0);
    EXPECT_EQ(count("sqlite_master WHERE name = 'trg_raw_events_search_insert'"), 1);
    // Every marking has entries in the index again.
    {
        auto session = m_factory.open();
        session.execute("CREATE VIRTUAL TABLE temp.search_terms USING fts5vocab(main, raw_event_search, instance)");
        std::int64_t documents = 0;
        {
            auto row = session.query("SELECT count(DISTINCT doc) FROM temp.search_terms");
            ASSERT_TRUE(row.step());
            documents = row.column_int64(0);
        }
        session.execute("DROP TABLE temp.search_terms");
        EXPECT_EQ(documents, 5);
    }
    EXPECT_EQ(found("temprana"), 1);
    add_marking(employee, 15, "Regreso de la cita");
    EXPECT_EQ(found("cita"), 3);
}

// An object of another kind under the index's name, beside which SQLite cannot create the index, is refused in
// Spanish before anything is written.
TEST_F(BackupRestoreTest, ASearchIndexThatCannotBeRebuiltIsRefusedBeforeAnythingIsWritten)
{
    const auto employee = add_employee("E-1");
    add_marking(employee, 8, "Cita médica");
    const auto copy = copy_now();
    alter_copy(copy, {"DROP TABLE raw_event_search", "CREATE INDEX raw_event_search ON raw_events (event_time)"});
    add_marking(employee, 9, "Salida temprana");

    EXPECT_EQ(restore_error(copy), persistence::kMarkingSearchRebuildFailedMessage);

    EXPECT_FALSE(std::filesystem::exists(m_db.folder() / "restore_safety"));
    EXPECT_EQ(count("raw_events"), 2);
    EXPECT_EQ(found("medica"), 1);
    EXPECT_EQ(found("temprana"), 1);
    EXPECT_TRUE(names_in(scratch_dir()).empty());
}

TEST_F(BackupRestoreTest, TheLiveDatabaseAndItsCompanionsAreRefusedEvenWithSidecarsBesideThem)
{
    std::filesystem::copy_file(m_db.folder() / "user_profiles.json", m_db.folder() / "attendance.profiles.json");
    std::filesystem::copy_file(m_db.folder() / "program_settings.json", m_db.folder() / "attendance.settings.json");
    // Its log and shared memory as well (same sidecar names): reading them would take SQLite's locks away.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(restore_error(m_db.database_path().string() + suffix), application::kBackupIsLiveDatabaseMessage);
    }
    EXPECT_FALSE(std::filesystem::exists(m_db.folder() / "restore_safety"));
}

// The sidecars are read with descriptors of the restore's own: one that leads to the live database's shared memory
// would take SQLite's locks away like the database itself.
TEST_F(BackupRestoreTest, ACopyWhoseSidecarLeadsToTheLiveDatabaseIsRefused)
{
    const auto copy = copy_now();
    const std::filesystem::path shared_memory = m_db.database_path().string() + "-shm";
    ASSERT_TRUE(std::filesystem::exists(shared_memory));
    for (const auto& sidecar : {application::profiles_sidecar(copy), application::settings_sidecar(copy)}) {
        SCOPED_TRACE(sidecar.filename().string());
        const std::filesystem::path kept = sidecar.string() + ".kept";
        std::filesystem::rename(sidecar, kept);
        std::filesystem::create_symlink(shared_memory, sidecar);
        EXPECT_EQ(restore_error(copy), application::kBackupIsLiveDatabaseMessage);
        std::filesystem::remove(sidecar);
        std::filesystem::rename(kept, sidecar);
    }
}

TEST_F(BackupRestoreTest, AnOlderCopyIsMigratedAfterASafetyCopyAndTheRestoreIsAudited)
{
    add_employee("E-1");
    const auto copy = copy_now();
    // The copy as the previous version wrote it: without the last migration and its column.
    alter_copy(copy,
               {"ALTER TABLE user_mfa_credentials DROP COLUMN last_totp_step",
                "DELETE FROM schema_migrations WHERE revision = '0017_totp_replay_guard'"});
    const std::string copied_profiles = file_text(application::profiles_sidecar(copy));
    add_employee("E-2");
    (void)m_users.create("luis", "Luis", "hash");
    m_clock->set_local(make_date_time(2026, 3, 2, 15, 30, 12));

    m_service->restore_from_backup(copy, m_user_id);

    EXPECT_EQ(count("employees"), 1);
    EXPECT_EQ(count("schema_migrations WHERE revision = '0017_totp_replay_guard'"), 1);
    EXPECT_EQ(count("pragma_table_info('user_mfa_credentials') WHERE name = 'last_totp_step'"), 1);
    EXPECT_EQ(file_text(m_db.folder() / "user_profiles.json"), copied_profiles);

    // The safety copy holds the state from just before the restore.
    const auto safety = application::list_plain_backups(m_db.folder() / "restore_safety");
    ASSERT_EQ(safety.size(), 1u);
    persistence::DatabaseRuntime safety_copy("sqlite:///" + safety[0].string());
    safety_copy.start();
    EXPECT_EQ(count_rows(safety_copy.session_factory(), "employees"), 2);
    safety_copy.close();

    auto session = m_factory.open();
    auto newest = session.query("SELECT action, actor_user_id, entity_type, metadata_json FROM audit_log "
                                "ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(newest.step());
    EXPECT_EQ(newest.column_text(0), "DATABASE_RESTORED");
    EXPECT_EQ(newest.column_int64(1), m_user_id);
    EXPECT_EQ(newest.column_text(2), "database_backup");
    EXPECT_EQ(
        domain::parse_json(newest.column_text(3)),
        domain::parse_json("{\"source_path\": \"" + copy.string() + "\", \"restored_at\": \"2026-03-02T15:30:12\"}"));
    // The log is the copy's now: the safety copy's entry went with the replaced data.
    EXPECT_EQ(count("audit_log WHERE action = 'PRE_RESTORE_SAFETY_BACKUP'"), 0);
}

// The snapshots hold password hashes, wages and recovery identities: the restored ones are owner-only at once, as
// every later save writes them.
TEST_F(BackupRestoreTest, TheRestoredSnapshotsAreReadableByTheOwnerOnly)
{
    const auto copy = copy_now();

    m_service->restore_from_backup(copy, std::nullopt);

    for (const char* snapshot : {"program_settings.json", "user_profiles.json"}) {
        SCOPED_TRACE(snapshot);
        const auto permissions = std::filesystem::status(m_db.folder() / snapshot).permissions();
        EXPECT_EQ(permissions & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

TEST_F(BackupRestoreTest, ASecondProcessHoldingAConnectionReadsTheRestoredData)
{
    add_employee("E-1");
    const auto copy = copy_now();
    add_employee("E-2");
    add_employee("E-3");

    const auto ready = m_db.folder() / "probe.ready";
    const auto go = m_db.folder() / "probe.go";
    const auto result = m_db.folder() / "probe.result";
    KillOnExit guard;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(VELMORA_BACKUP_PROBE_HELPER,
                VELMORA_BACKUP_PROBE_HELPER,
                m_db.database_path().c_str(),
                ready.c_str(),
                go.c_str(),
                result.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    guard.add(child);
    EXPECT_EQ(wait_for_file(ready, std::chrono::seconds(30)), "3");

    m_service->restore_from_backup(copy, std::nullopt);
    std::ofstream(go) << "go";

    EXPECT_EQ(wait_for_file(result, std::chrono::seconds(30)), "1 ok");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto session = m_factory.open();
    auto check = session.query("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.column_text(0), "ok");
}

} // namespace
} // namespace velmora::test
