/*
 * Drives the markings panel through loads that run as jobs, with a source the tests can hold or
 * make fail. A test sets the selection the panel asks for, calls load_selected and waits on the
 * event loop until the answer has changed the table. The employee id doubles as the expected
 * number of rows, so the row count tells whose answer is shown. The fixture shares its flags and
 * gate with the job's thread, which is why its teardown has to let a held job finish first.
 */
#include "velmora/ui/dashboard/dashboard_markings_panel.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "gui_thread_guard.h"
#include "manual_clock.h"
#include "task_gate.h"
#include "ui_recording_prompts.h"
#include "velmora/application/error_info.h"
#include "velmora/support/blocking_call_probe.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"

namespace velmora::ui {
namespace {

constexpr int kWaitMs = 20000;
const domain::LocalDate kDay{2026, 8, 4};

application::EmployeeMarkingRow marking(std::int64_t id)
{
    return {id, "2026-08-04 07:00:00", "CHECK_IN", "QR", "", std::nullopt, std::nullopt};
}

/// The panel over a runner, answering each employee with as many markings as its id; the source can be held at a
/// gate or made to fail. The GUI-thread guard stays armed: the source is reached only from the panel's jobs.
class DashboardMarkingsPanelTest : public ::testing::Test
{
protected:
    DashboardMarkingsPanelTest()
    {
        DashboardMarkingsPanel::Wiring wiring;
        // Runs in the panel's job. It announces itself as a database call first, so that a call
        // made on the interface thread is noticed by the armed guard.
        wiring.source = [this](std::int64_t employee_id, const domain::LocalDate&) {
            support::note_blocking_call(support::BlockingCall::DATABASE);
            if (m_gated) {
                m_gate.wait();
            }
            // Taken after the gate: a job held there does not own the mutex, so the test can still
            // change the flags.
            std::lock_guard lock(m_mutex);
            if (m_fail) {
                throw application::ApplicationError(
                    "LOCAL_DATABASE_UNAVAILABLE", "No se pudo leer.", application::ErrorSource::LOCAL_DATABASE);
            }
            return std::vector<application::EmployeeMarkingRow>(static_cast<std::size_t>(employee_id),
                                                                 marking(employee_id));
        };
        wiring.selection = [this] { return m_selection; };
        m_panel = std::make_unique<DashboardMarkingsPanel>(std::move(wiring), &m_scope, m_prompts, nullptr);
        m_guard.emplace();
    }

    ~DashboardMarkingsPanelTest() override
    {
        // The order matters: the guard goes before the shutdown, which waits on this thread, and
        // the gate is opened so that a held job can end within that wait. The jobs use the
        // fixture's members, so the runner stops before those are destroyed.
        m_guard.reset();
        m_gate.open();
        m_runner.shutdown(kWaitMs);
    }

    static MarkingsRequest request(std::int64_t employee_id, const char* name)
    {
        return {employee_id, kDay, QString::fromUtf8(name), QStringLiteral("2026-08-04"), DetailRowId{employee_id, QString::fromUtf8(name)}};
    }

    int rows() const
    {
        return m_panel->model()->rowCount();
    }

    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    ManagedTaskRunner m_runner{nullptr, nullptr, std::nullopt, m_clock};
    ManagedTaskScope m_scope{m_runner, QStringLiteral("markings-panel-test")};
    test::RecordingUiPrompts m_prompts;
    std::mutex m_mutex;
    bool m_fail = false;
    bool m_gated = false;
    test::Gate m_gate;
    std::optional<MarkingsRequest> m_selection;
    std::unique_ptr<DashboardMarkingsPanel> m_panel;
    std::optional<test::GuiThreadGuard> m_guard;
};

TEST_F(DashboardMarkingsPanelTest, AnAnswerForARowNoLongerCurrentIsDroppedAndALoadAskedMeanwhileFollows)
{
    QSignalSpy wanted(m_panel.get(), &DashboardMarkingsPanel::reload_wanted);
    QSignalSpy shown(m_panel.get(), &DashboardMarkingsPanel::markings_shown);
    m_gated = true;
    m_selection = request(1, "Ana");
    m_panel->load_selected();
    // The job has to be inside the source before the selection changes, or it would not be an
    // answer overtaken by another row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.entered() == 1; }, kWaitMs));

    // Another row becomes current while Ana's markings are read: her answer is not shown, and the panel asks for
    // the load that was refused meanwhile once hers has ended.
    m_selection = request(3, "Luis");
    m_panel->load_selected();
    m_gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wanted.count() == 1; }, kWaitMs));
    // Ana's answer would have given one row and one markings_shown, so zero of both shows it was
    // dropped.
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(shown.count(), 0);

    // Only the spy listens to reload_wanted here, so the test makes the load itself. The gate
    // stays open, which lets this one through although m_gated is still set.
    m_panel->load_selected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 3; }, kWaitMs));
    EXPECT_EQ(m_panel->title()->text(), "Marcaciones de Luis - 2026-08-04");
    EXPECT_EQ(m_panel->hint()->text(), "Total marcaciones: 3");
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(wanted.count(), 1);
}

TEST_F(DashboardMarkingsPanelTest, AFailedLoadKeepsWhatThePanelShowedAndAClearEmptiesIt)
{
    m_selection = request(2, "Ana");
    m_panel->load_selected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 2; }, kWaitMs));

    {
        // The job reads the flag under the same mutex. The block releases it before the load
        // starts.
        std::lock_guard lock(m_mutex);
        m_fail = true;
    }
    m_panel->load_selected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prompts.prompts_of("critical").size() == 1; }, kWaitMs));
    EXPECT_EQ(m_prompts.prompts_of("critical")[0].text, "No se pudo leer.");
    // The two rows come from the load before: the failure is told by a prompt and does not empty
    // the table.
    EXPECT_EQ(rows(), 2);

    m_panel->clear();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(m_panel->title()->text(), "Marcaciones del empleado");
    EXPECT_EQ(m_panel->hint()->text(), "Selecciona un empleado para ver detalle.");
}

} // namespace
} // namespace velmora::ui
