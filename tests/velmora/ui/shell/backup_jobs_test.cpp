#include "velmora/ui/shell/backup_jobs.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "main_window_fixture.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/shell/periodic_central_work.h"

namespace velmora::test {
namespace {

class BackupJobsTest : public MainWindowTest
{
};

TEST_F(BackupJobsTest, TheirOwnTimerDrivesTheChecksWithoutAnyCentralLoop)
{
    ui::MainWindow& window = open_admin_window();
    ASSERT_EQ(window.findChild<ui::PeriodicCentralWork*>(), nullptr);
    int checks = 0;
    QObject::connect(&window.task_runner(),
                     &ui::ManagedTaskRunner::task_started,
                     &window,
                     [&checks](const QString& key, const QString&) {
                         checks += key == QLatin1String(ui::kScheduledBackupJob) ? 1 : 0;
                     });
    // A short timer of the test's own in place of the 60 s one; it is kept as set up.
    auto* timer = new QTimer;
    timer->setInterval(5);
    auto* backups = new ui::BackupJobs(window, {&m_prompts, {}, timer});
    EXPECT_EQ(backups->backup_timer(), timer);
    EXPECT_EQ(timer->parent(), backups);
    EXPECT_FALSE(timer->isActive()) << "nothing runs before start";

    backups->start();
    // The first check runs at the start; the later ones only come from the timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks >= 3; }, 20000));

    window.close();
    EXPECT_FALSE(timer->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.task_runner().active_tasks_snapshot().empty(); }, 20000));
}

} // namespace
} // namespace velmora::test
