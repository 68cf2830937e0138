// The restore from the settings centre as a user runs it on Linux: Qt's own file chooser has listed the folder of the
// live database (where it opens when the default backup folder does not exist, or where the user browses), then
// another process opens the restored database again and again while the restore's checkpoint still copies the log.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileSystemModel>
#include <QMessageBox>
#include <QTest>

#include "../shell/main_window_fixture.h"
#include "process_probe.h"
#include "velmora/application/services/backups/backup_service.h"
#include "velmora/persistence/database_runtime.h"
#include "velmora/ui/foundation/file_choosers.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/settings/settings_centre_bridge.h"
#include "velmora/ui/shell/main_window_settings_centre.h"

namespace velmora::test {
namespace {

// Enough pages that the restore's log spans several blocks of SQLite's shared memory, which a process that thinks it
// is the first one to open the database cuts back to nothing.
constexpr int kAuditRows = 20000;
// Opens of the restored database by the other process: the program used to die within the first few hundred.
constexpr int kOtherProcessOpens = 1500;

/// The program's chooser of a backup to load, shown on the database's folder until it has listed the database there
/// with its kind, as the user sees it, and closed.
void list_in_chooser(const std::filesystem::path& database)
{
    const QString folder = QString::fromStdString(database.parent_path().string());
    auto chooser = ui::make_file_dialog(nullptr,
                                        ui::FileChoice::Open,
                                        QStringLiteral("Seleccionar copia de seguridad"),
                                        folder,
                                        QStringLiteral("Copias de seguridad (*.attbackup *.db *.sqlite *.sqlite3)"));
    auto* files = chooser->findChild<QFileSystemModel*>();
    ASSERT_NE(files, nullptr);
    bool loaded = false;
    QObject::connect(
        files, &QFileSystemModel::directoryLoaded, [&](const QString& path) { loaded = loaded || path == folder; });
    chooser->show();
    const QString file = QString::fromStdString(database.string());
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded && !files->type(files->index(file)).isEmpty(); }, 20000))
        << "the chooser did not list the database";
    chooser->close();
}

class SettingsCentreRestoreTest : public MainWindowTest
{
protected:
    std::filesystem::path database() const
    {
        return m_temp.path() / "attendance.db";
    }

    persistence::SessionFactory sessions() const
    {
        return m_container->internals().database->session_factory();
    }

    std::int64_t audit_rows(const std::string& action) const
    {
        auto session = sessions().open();
        auto rows = session.query("SELECT count(*) FROM audit_log WHERE action = ?", action);
        return rows.step() ? rows.column_int64(0) : -1;
    }

    /// Starts the probe helper on the database: it opens it read-only `opens` times, or once to write when none.
    pid_t start_probe(const std::optional<std::string>& opens)
    {
        const pid_t child = ::fork();
        EXPECT_GE(child, 0) << "no other process could be started";
        if (child == 0) {
            ::execl(VELMORA_BACKUP_PROBE_HELPER,
                    VELMORA_BACKUP_PROBE_HELPER,
                    database().c_str(),
                    opens ? opens->c_str() : static_cast<char*>(nullptr),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (child > 0) {
            m_children.add(child);
        }
        return child;
    }

    /// The child's exit code once it ended, -1 when a signal ended it; meanwhile this process keeps reading the
    /// database as the desktop's pages do.
    int wait_reading(pid_t child)
    {
        if (child <= 0) {
            return -1;
        }
        int status = 0;
        const bool ended = QTest::qWaitFor(
            [&] {
                (void)blocking([&] { return audit_rows("SEED"); });
                return ::waitpid(child, &status, WNOHANG) == child;
            },
            120000);
        EXPECT_TRUE(ended) << "the other process did not end";
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool log_in_place() const
    {
        const std::string live = database().string();
        return std::filesystem::exists(live + "-wal") && std::filesystem::exists(live + "-shm");
    }

    KillOnExit m_children;
};

TEST_F(SettingsCentreRestoreTest, AnotherProcessOpeningTheDatabaseAfterTheChooserListedItsFolderHarmsNothing)
{
    ui::MainWindow& window = open_admin_window();
    blocking([&] {
        return sessions().write([](persistence::Session& session) {
            session.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                            "INSERT INTO audit_log (action, entity_type, metadata_json) "
                            "SELECT 'SEED', 'seed', hex(randomblob(600)) FROM n",
                            kAuditRows);
            return 0;
        });
    });
    const std::filesystem::path copy =
        blocking([&] { return services().backups.create_backup(m_temp.path() / "copias", false, m_admin_id); });

    // Where the chooser opens when the default backup folder does not exist yet, or where the user looks.
    list_in_chooser(database());
    m_prompts.answer_text(QString::fromStdString(copy.string()));
    m_prompts.answer_question(QMessageBox::Yes);
    ui::SettingsCentreOptions options;
    options.prompts = &m_prompts;
    options.stop_kiosk_worker = [](std::function<void()> stopped) {
        stopped();
    };
    ui::SettingsCentreBridge bridge(ui::settings_centre_host(window), std::move(options));
    std::optional<QString> failure;
    bool restored = false;
    const auto finished = QObject::connect(
        m_runner.get(), &ui::ManagedTaskRunner::task_finished, [&](const QString& key, const QString&) {
            restored = restored || key == QStringLiteral("backup-restore");
        });
    const auto failed = QObject::connect(m_runner.get(),
                                         &ui::ManagedTaskRunner::task_failed,
                                         [&](const QString& key, const QString&, const application::ErrorInfo& error) {
                                             if (key == QStringLiteral("backup-restore")) {
                                                 failure = QString::fromStdString(error.message);
                                             }
                                         });
    bridge.restore_backup([](const std::optional<QString>&) {}, [&](const QString& message) { failure = message; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored; }, 120000));
    QObject::disconnect(finished);
    QObject::disconnect(failed);
    ASSERT_EQ(failure, std::nullopt);

    // "Restauración completada" is up, and the restore's log may still be on its way into the file.
    EXPECT_EQ(wait_reading(start_probe(std::to_string(kOtherProcessOpens))), 0);
    // One that writes and closes last: with this process's locks in place it leaves the log alone.
    EXPECT_EQ(wait_reading(start_probe(std::nullopt)), 0);
    EXPECT_TRUE(log_in_place()) << "another process took the live log away";

    blocking([&] {
        services().backups.wait_for_restore_checkpoint();
        auto session = sessions().open();
        auto check = session.query("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.column_text(0), "ok");
        EXPECT_EQ(audit_rows("SEED"), kAuditRows);
        EXPECT_EQ(audit_rows("DATABASE_RESTORED"), 1);
    });
}

} // namespace
} // namespace velmora::test
