/*
 * Checks how WindowSettingsWriter handles several stores of one key in quick succession. A gate
 * holds the first write inside its job while later values arrive; once it opens, the test waits
 * until nothing is waiting or running and compares the values written, their order and their
 * actors.
 */
#include "velmora/ui/shell/window_settings_writer.h"

#include <atomic>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include "main_window_fixture.h"
#include "task_gate.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"

namespace velmora::test {
namespace {

class WindowSettingsWriterTest : public MainWindowTest
{
};

TEST_F(WindowSettingsWriterTest, ABurstStoresTheFirstAndTheLastValueInOrderOffTheUiThread)
{
    ui::ManagedTaskRunner runner;
    ui::ManagedTaskScope scope(runner, QStringLiteral("writer-test"));
    QObject context;
    ui::ServiceJobs jobs(&scope, &context);
    ui::WindowSettingsWriter writer(jobs, services().settings, [this] { return std::optional<std::int64_t>(m_admin_id); });

    // The first write is held until the test lets it go; the guard is armed: the writes must run in jobs.
    auto gate = std::make_shared<Gate>();
    // Shared pointers, captured by value, keep the gate and both lists alive for a job that
    // outlasts this function's locals.
    auto stored = std::make_shared<std::vector<int>>();
    auto actors = std::make_shared<std::vector<std::optional<std::int64_t>>>();
    const auto store_zoom = [&](int zoom, bool hold) {
        writer.store("ui_zoom_percent",
                     [zoom, hold, gate, stored, actors](application::SettingsService& settings,
                                                        std::optional<std::int64_t> actor) {
                         if (hold) {
                             gate->wait();
                         }
                         (void)settings.set_int("ui_zoom_percent", zoom, actor);
                         stored->push_back(zoom);
                         actors->push_back(actor);
                     });
    };
    store_zoom(110, true);
    // The first write must be inside its job before more values come, or the burst would not meet
    // a running write.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->entered() == 1; }, 20000));
    // Each value replaces the one waiting: 120 gives way to 130, then 130 to 140, so only 110 and
    // 140 are written.
    for (int zoom : {120, 130, 140}) {
        store_zoom(zoom, false);
    }
    EXPECT_TRUE(writer.is_waiting("ui_zoom_percent"));
    // Waiting is tracked per key, so a held zoom write does not mark the theme profile as waiting.
    EXPECT_FALSE(writer.is_waiting("ui_theme_profile"));

    gate->open();
    // Checked on the UI thread: the waiting write starts in the same step that ends the running one.
    const auto settled = [&] {
        return !writer.is_waiting("ui_zoom_percent") && !jobs.is_running(QStringLiteral("setting-ui_zoom_percent"));
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 20000));
    EXPECT_EQ(*stored, (std::vector<int>{110, 140}));
    EXPECT_EQ(*actors, (std::vector<std::optional<std::int64_t>>{m_admin_id, m_admin_id}));
    EXPECT_EQ(blocking([&] { return services().settings.get_int("ui_zoom_percent", 100); }), 140);
    scope.shutdown();
}

} // namespace
} // namespace velmora::test
