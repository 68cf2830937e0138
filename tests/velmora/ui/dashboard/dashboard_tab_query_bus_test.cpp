// The dashboard's loads go through the query bus: the summary with its job's context, so a cancelled load stops and
// its progress reaches the runner.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "dashboard_tab_fixture.h"
#include "velmora/ui/foundation/task_runner.h"

namespace velmora::ui {
namespace {

using namespace dashboard_test;

const QString kSummaryKey = QStringLiteral("dashboard.summary");

TEST_F(DashboardTabTest, TheSummaryJobDispatchesWithItsContextAndItsProgressReachesTheRunner)
{
    m_summary_progress = true;
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}));
    auto tab = make_tab(true);
    QSignalSpy started(m_runner.get(), &ManagedTaskRunner::task_started);
    QSignalSpy progress(m_runner.get(), &ManagedTaskRunner::task_progress);

    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->refresh_in_progress() && summary_calls() == 1; }, kWaitMs));

    ASSERT_EQ(started.count(), 1);
    const QString id = started[0][1].toString();
    ASSERT_EQ(m_summary_contexts.size(), 1u);
    EXPECT_EQ(m_summary_contexts[0], std::optional(id.toStdString()));
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress[0][0].toString(), kSummaryKey);
    EXPECT_EQ(progress[0][1].toString(), id);
    EXPECT_EQ(progress[0][2].toInt(), 10);
    EXPECT_EQ(progress[0][3].toString(), QStringLiteral("antes"));
    EXPECT_EQ(tab->detail()->model()->rowCount(), 1);
}

TEST_F(DashboardTabTest, ACancelledSummaryStopsInItsHandlerAndAppliesNothing)
{
    m_gated = true;
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}));
    auto tab = make_tab(true);
    const QString events_before = tab->cards()->value(1)->text();

    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_gate.entered() == 1; }, kWaitMs));
    ASSERT_TRUE(m_runner->cancel(kSummaryKey));
    m_gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->refresh_in_progress(); }, kWaitMs));

    EXPECT_EQ(summary_calls(), 0u); // the handler saw the job's cancellation and answered nothing
    EXPECT_EQ(tab->detail()->model()->rowCount(), 0);
    EXPECT_EQ(tab->cards()->value(1)->text(), events_before);
    // The first load was cancelled: its line says so instead of showing data.
    EXPECT_EQ(tab->load_status_label()->property("state").toString(), QStringLiteral("error"));

    // The next load runs through the bus again and is applied.
    m_gated = false;
    tab->refresh_data();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->refresh_in_progress() && summary_calls() == 1; }, kWaitMs));
    EXPECT_EQ(tab->detail()->model()->rowCount(), 1);
    EXPECT_FALSE(tab->load_status_label()->isVisible());
}

TEST_F(DashboardTabTest, WithoutARunnerTheSummaryIsDispatchedOnTheSpotWithoutAContext)
{
    m_summary_progress = true;
    set_summary(summary_of({hours(1, "Ana", "Activo", true)}));
    auto tab = make_tab(false);

    tab->refresh_data();

    ASSERT_EQ(m_summary_contexts.size(), 1u);
    EXPECT_EQ(m_summary_contexts[0], std::nullopt);
    EXPECT_EQ(tab->detail()->model()->rowCount(), 1);
}

} // namespace
} // namespace velmora::ui
