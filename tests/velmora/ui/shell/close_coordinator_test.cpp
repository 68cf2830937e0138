/*
 * Exercises the close coordinator with a bare widget in place of the whole main window. The
 * widget's closeEvent asks the coordinator, which either lets the close through or puts it off.
 * Jobs held on a gate let a test decide when the work ends, and the widget must then disappear
 * without another call to close(). A table checks the wording of the notice on its own, and the
 * last test holds the close on a session revocation.
 */
#include "velmora/ui/shell/close_coordinator.h"

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "task_gate.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/shell/backup_jobs.h"

namespace velmora::test {
namespace {

TEST(CloseNoticeTest, NamesTheRunningWorkInWordsOnce)
{
    // Only the job id and the category are filled in, so the expected names can come from nothing
    // else.
    const auto task = [](const char* job_id, const char* category) {
        ui::TaskSnapshot snapshot;
        snapshot.job_id = QString::fromLatin1(job_id);
        snapshot.category = QString::fromLatin1(category);
        return snapshot;
    };
    struct Case
    {
        const char* name;
        std::vector<ui::TaskSnapshot> tasks;
        const char* listed;
    };
    // The first case has a job id and a category that both have a name, and the job's name wins.
    // In the third, query, query and other give two names, since the repeated one is listed once.
    const Case cases[] = {
        {"by job, before its kind", {task(ui::kScheduledBackupJob, "backup")}, "la copia de seguridad programada"},
        {"by kind", {task("xlsx-7", "export")}, "una exportación"},
        {"each name once",
         {task("a", "query"), task("b", "query"), task("c", "other")},
         "la carga de datos, una tarea en segundo plano"},
        {"nothing listed", {}, "tareas en segundo plano"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::close_notice_text(c.tasks),
                  QStringLiteral("Cerrando: el programa se cerrará cuando terminen las tareas en curso: %1.")
                      .arg(QString::fromUtf8(c.listed)));
    }
}

/// A window that asks the coordinator, as the main window does.
class ClosingWidget : public QWidget
{
public:
    // Set after construction, because the coordinator itself takes the widget as an argument. It
    // must be set before a close event arrives.
    ui::CloseCoordinator* coordinator = nullptr;
    std::string token;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (coordinator->request_close(token)) {
            event->accept();
        } else {
            event->ignore();
        }
    }
};

class CloseCoordinatorTest : public ::testing::Test
{
protected:
    // The destructor body runs before the members are destroyed, so a job still waiting on the
    // gate, as after a failed assertion, is let go first.
    ~CloseCoordinatorTest() override
    {
        m_work_gate.open();
    }

    void build()
    {
        ui::CloseSteps steps;
        // No revocation step is set, so in these tests only running jobs can hold the close.
        steps.stop_work = [this] { ++m_stops; };
        m_widget.coordinator = new ui::CloseCoordinator(m_widget, m_runner, *m_notice, steps);
        m_widget.show();
    }

    void start_backup()
    {
        ASSERT_TRUE(m_runner.start(
            QString::fromLatin1(ui::kManualBackupJob),
            QStringLiteral("test"),
            QStringLiteral("backup"),
            [this](ui::TaskContext&) -> std::any {
                m_work_gate.wait();
                return {};
            },
            60000));
        // Waits until the job is inside the gate, so that the close meets running work and not a
        // queued job.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_work_gate.entered() == 1; }, 20000));
    }

    ui::ManagedTaskRunner m_runner;
    ClosingWidget m_widget;
    // The widget is its parent and deletes it, so it must be declared after m_widget.
    QLabel* m_notice = new QLabel(&m_widget);
    Gate m_work_gate;
    int m_stops = 0;
};

TEST_F(CloseCoordinatorTest, WithNothingRunningTheWindowClosesAtOnce)
{
    build();
    // Showing the widget also showed this child label. Hiding it here means that a visible label
    // later on is the coordinator's doing.
    m_notice->hide();
    EXPECT_TRUE(m_widget.close());
    EXPECT_TRUE(m_widget.coordinator->closing());
    EXPECT_EQ(m_stops, 1);
    EXPECT_TRUE(m_notice->isHidden());
}

TEST_F(CloseCoordinatorTest, RunningWorkDefersTheCloseWithTheNoticeUntilItEnds)
{
    build();
    m_notice->hide();
    start_backup();

    EXPECT_FALSE(m_widget.close());
    // A second attempt while the first is still waiting is refused too, and must not stop the work
    // again.
    EXPECT_FALSE(m_widget.close());
    EXPECT_TRUE(m_widget.isVisible());
    EXPECT_EQ(m_stops, 1) << "the work stops once";
    EXPECT_FALSE(m_notice->isHidden());
    EXPECT_TRUE(m_notice->text().contains(QStringLiteral("la copia de seguridad")));

    m_work_gate.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_widget.isVisible(); }, 20000));
}

TEST_F(CloseCoordinatorTest, TheSessionIsRevokedBeforeTheWindowClosesEvenWhenTheRevocationFails)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing revocation" : "revocation");
        ClosingWidget widget;
        auto* notice = new QLabel(&widget);
        notice->hide();
        auto gate = std::make_shared<Gate>();
        auto revoked = std::make_shared<std::string>();
        ui::ManagedTaskRunner runner;
        ui::CloseSteps steps;
        steps.revoke_session = [gate, revoked, fails](const std::string& token) {
            // Waiting first keeps the revocation unfinished while the window is checked. The token
            // is stored before the throw, so the failing pass can check it as well.
            gate->wait();
            *revoked = token;
            if (fails) {
                throw std::runtime_error("sin base");
            }
        };
        widget.coordinator = new ui::CloseCoordinator(widget, runner, *notice, steps);
        widget.token = "token-1";
        widget.show();

        EXPECT_FALSE(widget.close());
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered() == 1; }, 20000));
        EXPECT_TRUE(widget.isVisible());
        // The revocation alone is not worth a notice.
        EXPECT_TRUE(notice->isHidden());

        gate->open();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !widget.isVisible(); }, 20000));
        EXPECT_EQ(*revoked, "token-1");
    }
}

} // namespace
} // namespace velmora::test
