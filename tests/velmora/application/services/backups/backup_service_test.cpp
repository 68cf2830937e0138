/*
 * Runs the backup service against a temporary database, its settings store and a clock the tests
 * set by hand. A scheduled run reads the settings, works out the due slot from the clock, compares
 * it with the stored marker, writes the copy and records marker, last success and audit row.
 * Around that path the tests cover naming and pruning of copies, file permissions, the overwrite
 * mode, permission checks and the removal of leftovers at start. Steps inside one test share the
 * store and the folder, so their order matters.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup_fixture.h"
#include "error_text.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/backups/backup_files.h"
#include "velmora/domain/errors.h"
#include "velmora/domain/permission_catalogue.h"

namespace velmora::test {
namespace {

using application::BackupSettings;
using domain::make_date_time;

// Adds shortcuts for the schedule settings to the shared fixture, which supplies the database, the
// clock and the service.
class BackupServiceTest : public BackupServiceFixture
{
protected:
    // Writes the three values straight to the store and bypasses save_settings, so no backup
    // folder is created here and the interval is stored as given.
    void enable_schedule(const std::string& time, int interval)
    {
        (void)m_settings.set_bool("backup_auto_enabled", true, std::nullopt);
        (void)m_settings.set_str("backup_schedule_time", time, std::nullopt);
        (void)m_settings.set_int("backup_interval_minutes", interval, std::nullopt);
    }

    // An empty result means that no slot has been recorded as done.
    std::string marker() const
    {
        return m_settings.get_str("backup_last_slot_marker", "");
    }
};

TEST_F(BackupServiceTest, SettingsReadTheirFallbacksAndNormaliseTheInterval)
{
    // With nothing stored, the service has to return the defaults of BackupSettings, apart from
    // the directory, which depends on where the database lies.
    BackupSettings expected;
    expected.directory = backups();
    EXPECT_EQ(m_service->get_settings(), expected);

    // The interval is normalised when it is read, so a value stored by other means cannot bypass
    // the limits: 45 reads as 60 and 5000 as 1440. Text that is no number gives the daily default
    // of 1440, not the minimum.
    const std::pair<const char*, int> intervals[] = {{"45", 60}, {"10", 30}, {"5000", 1440}, {"abc", 1440}};
    for (const auto& [stored, read] : intervals) {
        SCOPED_TRACE(stored);
        (void)m_settings.set_str("backup_interval_minutes", stored, std::nullopt);
        EXPECT_EQ(m_service->get_settings().interval_minutes, read);
    }
    (void)m_settings.set_str("backup_directory", "relative/copies", std::nullopt);
    (void)m_settings.set_str("backup_schedule_time", "7:5", std::nullopt);
    // A relative directory is resolved against the database folder, not the working directory of
    // the process.
    EXPECT_EQ(m_service->get_settings().directory, m_db.folder() / "relative" / "copies");
    // "7:5" lacks the two-digit form, so the whole time falls back to 23:00.
    EXPECT_EQ(m_service->get_settings().schedule_time, (domain::LocalTime{23, 0}));
}

TEST_F(BackupServiceTest, SavingSettingsCreatesTheFolderAndAuditsEachValue)
{
    // The input is deliberately uneven: the 15 seconds are to be dropped, 45 minutes to become 60
    // and the relative folder to become absolute.
    const auto saved = m_service->save_settings(true, {6, 30, 15}, 45, "copies", true, std::nullopt);
    EXPECT_TRUE(saved.enabled);
    EXPECT_EQ(saved.schedule_time, (domain::LocalTime{6, 30}));
    EXPECT_EQ(saved.interval_minutes, 60);
    EXPECT_EQ(saved.directory, m_db.folder() / "copies");
    EXPECT_TRUE(saved.overwrite);
    EXPECT_TRUE(std::filesystem::is_directory(m_db.folder() / "copies"));
    EXPECT_EQ(m_settings.get_str("backup_schedule_time", ""), "06:30");
    // One row for each of the five values: enabled, time, interval, directory and overwrite.
    EXPECT_EQ(count("audit_log WHERE action = 'APP_SETTING_UPDATED'"), 5);

    // No interval (or 0) keeps the stored one.
    EXPECT_EQ(m_service->save_settings(false, {6, 30}, std::nullopt, "copies", false, std::nullopt).interval_minutes,
              60);
    // Zero counts as "not given" here. Passed through the normal limits it would come back as 30
    // and replace the stored 60.
    EXPECT_EQ(m_service->save_settings(false, {6, 30}, 0, "copies", false, std::nullopt).interval_minutes, 60);
}

TEST_F(BackupServiceTest, DailyScheduleCopiesOncePerSlot)
{
    enable_schedule("23:00", 1440);
    struct Step
    {
        const char* name;
        domain::LocalDateTime now;
        bool copies;
        const char* marker;
    };
    // The steps build on each other, since the marker left by one decides whether the next one
    // copies. Reordering them changes the expected results.
    const Step steps[] = {
        {"just after the slot", make_date_time(2026, 3, 2, 23, 0, 30), true, "2026-03-02T23:00"},
        {"five minutes later", make_date_time(2026, 3, 2, 23, 5), false, "2026-03-02T23:00"},
        {"a minute early next day", make_date_time(2026, 3, 3, 22, 59), false, "2026-03-02T23:00"},
        {"next slot", make_date_time(2026, 3, 3, 23, 0), true, "2026-03-03T23:00"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        m_clock->set_local(step.now);
        const auto path = m_service->run_scheduled_backup_if_due(std::nullopt);
        // An empty result means that nothing was due. It is not an error, so callers have to tell
        // it apart from an exception.
        EXPECT_EQ(path.has_value(), step.copies);
        if (path) {
            EXPECT_TRUE(std::filesystem::is_regular_file(*path));
        }
        // The marker holds the slot and not the time of the run: the copy made at 23:00:30 is
        // recorded as 23:00.
        EXPECT_EQ(marker(), step.marker);
    }
    // The older date-only setting is kept up to date beside the marker.
    EXPECT_EQ(m_settings.get_str("backup_last_slot_date", ""), "2026-03-03");
    EXPECT_EQ(count("audit_log WHERE action = 'AUTO_SCHEDULED_BACKUP'"), 2);
}

TEST_F(BackupServiceTest, ScheduleOffOrOlderDateMarkerDecideWhetherACopyIsDue)
{
    // The schedule has not been switched on yet, so the run returns without a copy whatever the
    // time is.
    m_clock->set_local(make_date_time(2026, 3, 3, 5, 0));
    EXPECT_EQ(m_service->run_scheduled_backup_if_due(std::nullopt), std::nullopt);

    enable_schedule("23:00", 360);
    (void)m_settings.set_str("backup_last_slot_date", "2026-03-02", std::nullopt);
    // The stored date together with 23:00 stands for the slot of 2 March at 23:00. At 04:59 that
    // is still the latest slot, so nothing is due; one minute later the 05:00 slot is newer than
    // it.
    m_clock->set_local(make_date_time(2026, 3, 3, 4, 59));
    EXPECT_EQ(m_service->run_scheduled_backup_if_due(std::nullopt), std::nullopt);
    m_clock->set_local(make_date_time(2026, 3, 3, 5, 0));
    EXPECT_TRUE(m_service->run_scheduled_backup_if_due(std::nullopt).has_value());
    EXPECT_EQ(marker(), "2026-03-03T05:00");
}

TEST_F(BackupServiceTest, AFailedScheduledCopyLeavesTheSlotDue)
{
    enable_schedule("23:00", 1440);
    // A file where the folder should be makes the copy fail.
    std::ofstream(m_db.folder() / "blocked") << "x";
    (void)m_settings.set_str("backup_directory", (m_db.folder() / "blocked").string(), std::nullopt);
    m_clock->set_local(make_date_time(2026, 3, 2, 23, 1));
    // The error reaches the caller instead of being turned into an empty result, which would look
    // like "nothing due".
    EXPECT_THROW(m_service->run_scheduled_backup_if_due(std::nullopt), domain::OsError);
    // Marker, success time and audit row must all stay unwritten after a failure. If the marker
    // were set first, the next run would take the 23:00 slot for done and skip it until the
    // following day.
    EXPECT_EQ(marker(), "");
    EXPECT_EQ(m_settings.get_str("backup_last_success_at", ""), "");
    EXPECT_EQ(count("audit_log WHERE action = 'AUTO_SCHEDULED_BACKUP'"), 0);
}

TEST_F(BackupServiceTest, ManualCopyMarksTheCurrentSlot)
{
    // At 14:00 under the default daily schedule the latest slot is the one of the evening before.
    m_clock->set_local(make_date_time(2026, 3, 2, 14, 0));
    (void)m_service->create_backup(std::nullopt, std::nullopt, std::nullopt);
    // Marking is a separate call made after the copy. It records yesterday's 23:00, so tonight's
    // slot still comes due.
    m_service->mark_current_slot_completed(std::nullopt);
    EXPECT_EQ(marker(), "2026-03-01T23:00");
    EXPECT_EQ(m_settings.get_str("backup_last_slot_date", ""), "2026-03-01");
    EXPECT_EQ(count("audit_log WHERE action = 'MANUAL_BACKUP'"), 1);
}

TEST_F(BackupServiceTest, CopiesInOneSecondGetSuffixesAndTheFourthRemovesTheOldest)
{
    // The clock stands still for the whole test, so the copies compete for the same timestamped
    // name and need a suffix.
    m_clock->set_local(make_date_time(2026, 3, 2, 14, 0, 5));
    std::vector<std::filesystem::path> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(m_service->create_backup(std::nullopt, false, std::nullopt));
    }
    // Each copy is a group of three files with one stem, and the suffix goes on the stem so that a
    // database and its two companions stay recognisable as a group.
    EXPECT_EQ(names_in(backups()),
              (std::vector<std::string>{"attendance_backup_20260302_140005.db",
                                        "attendance_backup_20260302_140005.profiles.json",
                                        "attendance_backup_20260302_140005.settings.json",
                                        "attendance_backup_20260302_140005_1.db",
                                        "attendance_backup_20260302_140005_1.profiles.json",
                                        "attendance_backup_20260302_140005_1.settings.json",
                                        "attendance_backup_20260302_140005_2.db",
                                        "attendance_backup_20260302_140005_2.profiles.json",
                                        "attendance_backup_20260302_140005_2.settings.json"}));
    EXPECT_EQ(file_text(backups() / "attendance_backup_20260302_140005.profiles.json"),
              file_text(m_db.folder() / "user_profiles.json"));
    // Only the first 12 characters are compared; the rest of the settings file is left open by
    // this check.
    EXPECT_EQ(file_text(backups() / "attendance_backup_20260302_140005.settings.json").substr(0, 12),
              file_text(m_db.folder() / "program_settings.json").substr(0, 12));

    (void)m_service->create_backup(std::nullopt, false, std::nullopt);
    const auto names = names_in(backups());
    // Three copies of three files remain. The oldest one goes together with its companions, as a
    // stray profiles file would otherwise stay behind.
    EXPECT_EQ(names.size(), 9u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "attendance_backup_20260302_140005.db"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "attendance_backup_20260302_140005.profiles.json"), 0);
    // The new copy takes _3 and does not reuse the unsuffixed name that pruning frees.
    EXPECT_EQ(std::count(names.begin(), names.end(), "attendance_backup_20260302_140005_3.db"), 1);
}

TEST_F(BackupServiceTest, CopiesAreOwnerOnlyInAnOwnerOnlyFolderAndHoldTheData)
{
    add_employee("E-1");
    const auto path = m_service->create_backup(std::nullopt, false, std::nullopt);
    const auto owner_rw = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // The check runs over the files in the folder, so the companions are held to the same read and
    // write bits for the owner as the database.
    for (const auto& file : std::filesystem::directory_iterator(backups())) {
        SCOPED_TRACE(file.path().filename().string());
        EXPECT_EQ(file.status().permissions() & std::filesystem::perms::all, owner_rw);
    }
    EXPECT_EQ(std::filesystem::status(backups()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // One self-contained file: no WAL beside it, readable on its own.
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    // Opening the copy through its own runtime shows that it needs nothing from the live database;
    // the one row is the employee added above.
    persistence::DatabaseRuntime copy("sqlite:///" + path.string());
    copy.start();
    EXPECT_EQ(count_rows(copy.session_factory(), "employees"), 1);
    copy.close();
}

TEST_F(BackupServiceTest, OverwriteModeAlternatesBetweenTwoCopies)
{
    const auto copy = [&] {
        return m_service->create_backup(std::nullopt, true, std::nullopt).filename().string();
    };
    m_clock->set_local(make_date_time(2026, 3, 2, 14, 0));
    // With no copy present the overwrite mode starts with this fixed name, and with this single
    // copy present it rewrites it.
    EXPECT_EQ(copy(), "attendance_backup_penultimate.db");
    EXPECT_EQ(copy(), "attendance_backup_penultimate.db");

    // With two managed copies the older one is rewritten and becomes the newest.
    (void)m_service->create_backup(std::nullopt, false, std::nullopt);
    const auto older = backups() / "attendance_backup_penultimate.db";
    // Age is judged by the modification time of the file, not by the test clock. Moving it back an
    // hour makes the order certain, since files written moments apart may carry nearly equal
    // times.
    std::filesystem::last_write_time(older, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(copy(), "attendance_backup_penultimate.db");
    // The rewrite above made the penultimate file the newest, so the dated one is now the older
    // and is rewritten in place under its old name.
    EXPECT_EQ(copy(), "attendance_backup_20260302_140000.db");
    EXPECT_EQ(application::list_plain_backups(backups()).size(), 2u);
}

TEST_F(BackupServiceTest, ScheduledCopyIsAuditedWithItsTargetModeAndTime)
{
    enable_schedule("23:00", 1440);
    (void)m_settings.set_bool("backup_overwrite", true, std::nullopt);
    m_clock->set_local(make_date_time(2026, 3, 2, 23, 0, 30));
    const auto path = m_service->run_scheduled_backup_if_due(m_user_id);
    ASSERT_TRUE(path.has_value());
    const auto rows = audit_rows(m_factory, "AUTO_SCHEDULED_BACKUP");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].actor_user_id, m_user_id);
    EXPECT_EQ(rows[0].entity_type, "database_backup");
    EXPECT_EQ(rows[0].entity_id, std::nullopt);
    // Parsing both sides compares the values and ignores spacing in the stored text.
    EXPECT_EQ(domain::parse_json(rows[0].metadata_json.value_or("")),
              domain::parse_json("{\"target_path\": \"" + path->string() +
                                 "\", \"overwrite\": true, \"timestamp\": \"2026-03-02T23:00:30\"}"));
    // This is the clock time of the run with its seconds, unlike the marker, which holds the slot.
    EXPECT_EQ(m_settings.get_str("backup_last_success_at", ""), "2026-03-02T23:00:30");
    EXPECT_EQ(m_settings.get_str("backup_last_path", ""), path->string());
}

// A backup or restore killed midway leaves full-size hidden files that no pruning counts. The next start removes them,
// and nothing else, from the folders backups go to, except where some process is working right then.
TEST_F(BackupServiceTest, TheNextStartRemovesWhatAKilledBackupOrRestoreLeft)
{
    const auto safety = m_db.folder() / "restore_safety";
    const auto configured = m_db.folder() / "configured";
    (void)m_settings.set_str("backup_directory", configured.string(), std::nullopt);
    // Leftovers are recognised by a random part of 16 hexadecimal digits; the entry further down
    // with only four digits has to survive.
    const std::string random = "0123456789abcdef";
    const std::string copy = "attendance_backup_20260302_140000";
    const auto busy_leftover = configured / ("." + copy + ".attbackup-" + random);
    struct File
    {
        std::filesystem::path path;
        bool left_by_a_killed_run;
    };
    // A file goes only if it is hidden, carries the random part, has a known ending and lies in a
    // backup folder. The pairs probe each condition: ".DB-journal" is matched despite its
    // capitals, a ".txt" ending is kept, and so is a matching name directly in the database
    // folder, which is no backup target.
    const File files[] = {
        {safety / (".pre-restore-" + random + ".db"), true},
        {safety / (".pre-restore-" + random + ".db-journal"), true},
        {safety / ("..pre-restore-" + random + "-fedcba9876543210.db"), true},
        {safety / ("." + copy + ".profiles-" + random + ".tmp"), true},
        {safety / (copy + ".db"), false},
        {safety / (copy + ".profiles.json"), false},
        {safety / ".pre-restore-0123.db", false},
        {backups() / ("." + copy + ".attbackup-" + random), true},
        {backups() / ("." + copy + "-" + random + ".db"), true},
        {backups() / ("." + copy + "-" + random + ".DB-journal"), true},
        {backups() / (copy + ".attbackup"), false},
        {backups() / (copy + ".db"), false},
        {backups() / ("." + copy + ".attbackup"), false},
        {backups() / ".attendance_backup_notas.txt", false},
        {backups() / ("." + copy + "-" + random + ".txt"), false},
        {busy_leftover, true},
        {configured / (copy + ".attbackup"), false},
        {m_db.folder() / ("." + copy + "-" + random + ".db"), false},
    };
    for (const auto& file : files) {
        std::filesystem::create_directories(file.path.parent_path());
        std::ofstream(file.path) << "x";
    }

    {
        // While this object lives, the folder counts as in use, so a start has to leave even a
        // genuine leftover there, which could belong to a running backup.
        const application::FolderInUse busy(configured);
        (void)make_service();
        EXPECT_TRUE(std::filesystem::exists(busy_leftover));
    }
    (void)make_service();
    for (const auto& file : files) {
        SCOPED_TRACE(file.path.lexically_relative(m_db.folder()).string());
        // The two values must differ: a leftover no longer exists, and a file of another kind
        // still does.
        EXPECT_NE(std::filesystem::exists(file.path), file.left_by_a_killed_run);
    }
}

TEST_F(BackupServiceTest, PermissionsAreCheckedBeforeAnythingElse)
{
    // Declared before the service that receives a plain pointer to it, so that it is destroyed
    // after that service.
    auto auth = std::make_unique<application::AuthService>(m_users, m_audit);
    const domain::PermissionSet denied{
        {"manage_backup_settings", false}, {"execute_backups", false}, {"restore_backups", false}};
    const auto clerk =
        auth->create_user("clerk", "Clerk", "Clave-Segura 1", "NO_DEFINIDO", domain::kRoleOperator, denied, m_user_id);
    auto service = make_service(auth.get());

    // Apart from the permission, several of these calls have a second reason to fail, such as a
    // short password or a missing file. Getting PermissionError shows that the permission is
    // looked at first.
    const std::function<void()> refused[] = {
        [&] {
            (void)service->save_settings(true, {23, 0}, 60, "elsewhere", false, clerk.id);
        },
        [&] { (void)service->create_backup(m_db.folder() / "elsewhere", false, clerk.id); },
        [&] { (void)service->create_encrypted_backup("short", m_db.folder() / "elsewhere", clerk.id); },
        [&] { service->restore_from_backup(m_db.folder() / "missing.db", clerk.id); },
        [&] { service->restore_from_encrypted_backup(m_db.folder() / "missing.attbackup", "short", clerk.id); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        // The calls have no names, so the index tells which one failed.
        SCOPED_TRACE(i);
        EXPECT_THROW(refused[i](), domain::PermissionError);
    }
    // The refused calls must not have created their target folder either.
    EXPECT_FALSE(std::filesystem::exists(m_db.folder() / "elsewhere"));
    EXPECT_NO_THROW((void)service->create_backup(std::nullopt, false, m_user_id));
    // The schedule runs for whoever is signed in.
    enable_schedule("00:00", 1440);
    // The clerk lacks the right to execute backups, yet the scheduled run succeeds, because it
    // does not check that right. A check there would stop backups during an operator's session.
    EXPECT_TRUE(service->run_scheduled_backup_if_due(clerk.id).has_value());
}

} // namespace
} // namespace velmora::test
