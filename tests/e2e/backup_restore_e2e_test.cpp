// An encrypted backup made from the settings centre, a change, and the copy loaded back through the same page: the
// change is gone and the safety copy of the replaced database stays beside it.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_harness.h"

namespace velmora::e2e {
namespace {

// A regular expression for xdotool's window search, anchored at both ends so that a longer title
// containing these words does not match.
constexpr const char* kCentreTitle = "^Ajustes del programa$";
// Rows sent with the `select` command for `appearanceSectionList`; they have to follow the order
// of the sections in that list.
constexpr int kRulesSection = 1;
constexpr int kBackupSection = 3;

class BackupRestoreE2eTest : public E2eTest
{
protected:
    BackupRestoreE2eTest()
        : E2eTest("backup-restore")
    {}

    fs::path backups_dir() const
    {
        return m_home / "data" / "backups";
    }

    std::vector<fs::path> files_in(const fs::path& folder) const
    {
        std::vector<fs::path> files;
        // With an error code the iterator does not throw for a folder that cannot be opened but
        // starts at its end. The list is then empty, so a wait can poll before the program has
        // created the folder.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    std::int64_t negotiation_flag() const
    {
        // Counting gives 0 both for a missing row and for a value other than '1' or 'true'. An
        // unreadable database gives -1 through `query_int`, so it satisfies neither a wait for 0
        // nor one for 1.
        return query_int("SELECT COUNT(*) FROM app_settings WHERE key = 'overtime_negotiation_enabled' AND "
                         "lower(value) IN ('1', 'true')");
    }

    /// Runs a command once the widgets it names are there (a window that is still opening has none yet).
    bool eventually(const nlohmann::json& command)
    {
        // The condition accepts any result, so only the answer's `ok` decides. A refused command
        // is sent again, and the first one carried out ends the wait, so a click happens once.
        return wait_ui(command, [](const nlohmann::json&) { return true; });
    }

    /// Opens the settings centre from the main window's gear and shows `section`.
    void open_centre_at(int section)
    {
        ASSERT_TRUE(eventually({{"op", "click"}, {"name", "appearanceGearButton"}}));
        ASSERT_TRUE(wait_for_window(kCentreTitle)) << "the settings centre did not open";
        ASSERT_TRUE(eventually(
            {{"op", "select"}, {"window", "appearanceDialog"}, {"name", "appearanceSectionList"}, {"row", section}}));
    }
};

TEST_F(BackupRestoreE2eTest, ARestoredEncryptedCopyTakesBackALaterChangeAndKeepsASafetyCopy)
{
    ASSERT_TRUE(open_signed_in({{"ATTENDANCE_BACKUP_PASSWORD", "Copia-Cifrada-2024"}}));
    fs::path backup;
    {
        const auto s = step("an encrypted backup from the settings centre");
        open_centre_at(kBackupSection);
        screenshot("backup-page");
        ASSERT_TRUE(eventually({{"op", "click"}, {"window", "appearanceDialog"}, {"text", "Generar copia ahora"}}));
        ASSERT_TRUE(test::wait_until(
            [&] {
                // Exactly one file with this extension has to be there; an empty folder or a file
                // with another ending keeps the wait going.
                const auto files = files_in(backups_dir());
                return files.size() == 1 && files[0].extension() == ".attbackup";
            },
            60s))
            << "no encrypted copy in " << backups_dir();
        backup = files_in(backups_dir())[0];
        // A plain SQLite file stores its schema as readable SQL, so these words would show up in
        // an unencrypted copy.
        EXPECT_EQ(read_text(backup).find("CREATE TABLE"), std::string::npos) << "the copy is not encrypted";
        const auto done = wait_for_window("^Copias$");
        ASSERT_TRUE(done) << "the copy was not reported";
        screenshot("backup-done");
        press(*done, "Return");
        // Fixes the starting point: the setting is off when the copy is made, so a later return
        // from 1 to 0 can only come from the restore.
        EXPECT_EQ(negotiation_flag(), 0);
    }
    {
        const auto s = step("a change after the backup");
        // The settings centre is still open from the backup step, so only its section changes
        // here.
        ASSERT_TRUE(eventually({{"op", "select"},
                                {"window", "appearanceDialog"},
                                {"name", "appearanceSectionList"},
                                {"row", kRulesSection}}));
        ASSERT_TRUE(eventually({{"op", "set"},
                                {"window", "appearanceDialog"},
                                {"text", "Habilitar negociacion de extras diarias"},
                                {"value", true}}));
        ASSERT_TRUE(eventually({{"op", "click"}, {"window", "appearanceDialog"}, {"text", "Aceptar"}}));
        ASSERT_TRUE(test::wait_until([&] { return negotiation_flag() == 1; }, 30s)) << "the change was not stored";
    }
    {
        const auto s = step("the copy is loaded back");
        open_centre_at(kBackupSection);
        ASSERT_TRUE(eventually(
            {{"op", "click"}, {"window", "appearanceDialog"}, {"text", "Cargar copia en esta instalacion"}}));
        const auto chooser = wait_for_window("^Seleccionar copia de seguridad$");
        ASSERT_TRUE(chooser) << "the file chooser did not open";
        // The path goes straight into the name field of Qt's own file dialog, which spares walking
        // through its folders.
        ASSERT_TRUE(eventually({{"op", "set"}, {"name", "fileNameEdit"}, {"value", backup.string()}}));
        screenshot("choose-copy");
        press(*chooser, "Return");
        const auto confirm = wait_for_window("^Restaurar base de datos$");
        ASSERT_TRUE(confirm) << "the restore was not confirmed";
        screenshot("confirm-restore");
        // The text includes the ampersand that marks the button's keyboard shortcut in Qt.
        ASSERT_TRUE(eventually({{"op", "click"}, {"text", "&Sí"}}));
        // EXPECT lets the test go on after a miss, so the database and the closing message are
        // still checked.
        EXPECT_TRUE(test::wait_until([&] { return !files_in(m_home / "data" / "restore_safety").empty(); }, 60s))
            << "no safety copy of the replaced database";
        EXPECT_TRUE(test::wait_until([&] { return negotiation_flag() == 0; }, 60s))
            << "the change made after the backup is still there";
        const auto done = wait_for_window("^Restauración completada$");
        ASSERT_TRUE(done) << "the restore was not reported";
        screenshot("restore-done");
        press(*done, "Return");
        // The first client has to be gone before the next step starts another on the same home,
        // since a running one holds the lock on the data folder.
        EXPECT_EQ(client().wait_exit(60s), 0) << "the program did not close after the restore";
    }
    {
        const auto s = step("the restored database signs in again");
        // A second process on the same home. The administrator was created before the backup, so
        // signing in shows that the account came back with the copy. `again` is passed on by name
        // because `client()` still means the first process.
        Program again = start_client();
        const auto window = sign_in();
        ASSERT_TRUE(window);
        screenshot("signed-in-after-restore");
        close_and_expect_clean_exit(*window, again);
    }
}

} // namespace
} // namespace velmora::e2e
