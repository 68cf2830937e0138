/*
 * Drives WindowAppearance over a real window frame, from a start look through button presses,
 * profile switches and previews. Effects are read from the frame's widgets and from pages that
 * record the calls they get. Zoom requests wait in a queue until flushed, and stores run as jobs,
 * so a test flushes first, then waits for the stores, and only then reads a setting back.
 */
#include "velmora/ui/shell/window_appearance.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "main_window_fixture.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_settings_writer.h"
#include "velmora/ui/shell/window_shell.h"
#include "velmora/ui/shell/zoom.h"

namespace velmora::test {
namespace {

using ui::WorkspacePage;

/// The appearance over the window's own frame, with recording pages and a real settings service;
/// the fixture's guard fails any store made on the UI thread.
class WindowAppearanceTest : public MainWindowTest
{
protected:
    // Builds in order of dependence: the frame, the host that fills the frame's tabs with pages,
    // the jobs the writer stores through, and last the appearance, which takes parts of all of
    // these and owns the writer.
    WindowAppearanceTest()
    {
        m_shell.resize(1360, 860);
        m_frame = ui::build_window_shell(m_shell, false);

        m_host = std::make_unique<ui::PageHost>(*m_frame.tabs, m_prompts, nullptr);
        const application::Services services = this->services();
        const application::SignedInUser user;
        m_host->build(
            [this](WorkspacePage page, const ui::WorkspacePageContext&, QWidget* parent) -> ui::WorkspaceTab* {
                // The page belongs to its Qt parent; m_recorded keeps a plain pointer, indexed by
                // the page's enum value, for the tests to look up its calls.
                auto* tab = new RecordingWorkspaceTab(page, RecordingWorkspaceTab::default_offers(page), parent);
                m_recorded[static_cast<std::size_t>(page)] = tab;
                return tab;
            },
            ui::WorkspacePageContext{services, *m_own_runner, user, {}, {}, {}, {}, {}});

        m_lifecycle = new ui::ManagedViewLifecycle(&m_shell, QStringLiteral("appearance-test"));
        m_scope = std::make_unique<ui::ManagedTaskScope>(*m_own_runner, QStringLiteral("appearance-test"));
        m_jobs = std::make_unique<ui::ServiceJobs>(m_scope.get(), &m_shell);
        // The writer asks for the user through this callback, so m_admin_id is read when it is
        // called, not when the writer is built.
        auto writer = std::make_unique<ui::WindowSettingsWriter>(
            *m_jobs, this->services().settings, [this] { return std::optional<std::int64_t>(m_admin_id); });
        m_appearance =
            std::make_unique<ui::WindowAppearance>(ui::appearance_parts(m_shell, m_frame, *m_host, *m_lifecycle, {}),
                                                   ui::WindowAppearanceHooks{[] { return false; },
                                                                             [this] {
                                                                                 ++m_header_changes;
                                                                             }},
                                                   std::move(writer));
    }

    // The scope is shut down while the appearance and its writer still exist, and the appearance
    // goes before the frame, host and jobs it was built on.
    ~WindowAppearanceTest() override
    {
        m_scope->shutdown();
        m_appearance.reset();
    }

    RecordingWorkspaceTab& recorded(WorkspacePage page) const
    {
        return *m_recorded[static_cast<std::size_t>(page)];
    }

    /// Applies the queued zoom now instead of after the coalescing wait.
    void flush_zoom()
    {
        // The queue is looked up among the appearance's child objects. A failed ASSERT here leaves
        // only this helper; the calling test goes on.
        auto* queue = m_appearance->findChild<ui::ZoomRequestQueue*>();
        ASSERT_NE(queue, nullptr);
        queue->flush();
    }

    /// Every store started so far has ended.
    void wait_for_stores()
    {
        // Both questions are needed for each key: a value can wait behind a running job, and a job
        // can run with nothing waiting. qWaitFor keeps the event loop turning meanwhile, so the
        // ends of jobs can reach the UI thread.
        const auto idle = [&] {
            for (const char* key : {"ui_theme_profile", "ui_sidebar_collapsed", "ui_zoom_percent"}) {
                if (m_appearance->is_store_waiting(key) ||
                    m_jobs->is_running(QStringLiteral("setting-%1").arg(QLatin1String(key)))) {
                    return false;
                }
            }
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(idle, 20000));
    }

    // Members are destroyed in reverse order, so the runner, declared first, outlives the scope,
    // jobs and appearance that depend on it. Keep this order when adding members.
    std::unique_ptr<ui::ManagedTaskRunner> m_own_runner = std::make_unique<ui::ManagedTaskRunner>();
    QMainWindow m_shell;
    ui::WindowShell m_frame;
    std::unique_ptr<ui::PageHost> m_host;
    std::array<RecordingWorkspaceTab*, ui::kWorkspacePageCount> m_recorded{};
    ui::ManagedViewLifecycle* m_lifecycle = nullptr;
    std::unique_ptr<ui::ManagedTaskScope> m_scope;
    std::unique_ptr<ui::ServiceJobs> m_jobs;
    std::unique_ptr<ui::WindowAppearance> m_appearance;
    int m_header_changes = 0;
};

TEST_F(WindowAppearanceTest, ZoomButtonsStepFromThePendingTargetWithinTheBoundsAndStoreTheResult)
{
    struct Case
    {
        int opens;
        const char* presses; // '+', '-' or '0', as the top bar's buttons
        int applied;
        bool relaid; // the pages are laid out again
    };
    // Each press moves the pending target by 10, not the applied zoom: "+++" from 100 goes 110,
    // 120, 130, where stepping from the applied zoom would stop at 110. From 135 one press gives
    // 145, with no rounding to a multiple of ten. 170 and 80 are the bounds, so a press there
    // changes nothing. "+-0" from 150 goes 160, 150, 100.
    const Case cases[] = {
        {100, "+++", 130, true},
        {100, "--", 80, true},
        {135, "+", 145, true},
        {170, "+", 170, false},
        {80, "-", 80, false},
        {150, "+-0", 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opens) + " " + c.presses);
        // A text that no zoom store would write, so it shows whether opening stored something, and
        // whether a press at a bound still stores its unchanged value.
        store_setting("ui_zoom_percent", "none");
        m_appearance->start({QStringLiteral("premium_dark"), 100, false, c.opens});
        EXPECT_EQ(m_appearance->zoom_percent(), c.opens);
        EXPECT_EQ(stored_setting("ui_zoom_percent"), "none") << "opening stores nothing";
        // Drops the calls made while opening, so the list compared below holds only what the
        // presses caused.
        recorded(WorkspacePage::Dashboard).clear();

        for (const char* press = c.presses; *press != '\0'; ++press) {
            QToolButton* button = *press == '+'   ? m_frame.top_bar->zoom_in_button()
                                  : *press == '-' ? m_frame.top_bar->zoom_out_button()
                                                  : m_frame.top_bar->zoom_reset_button();
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_EQ(m_appearance->zoom_percent(), c.opens) << "nothing applied before the wait ends";
        // The label already shows the target while the applied zoom is still the opening one.
        EXPECT_EQ(m_frame.top_bar->zoom_reset_button()->text(), QStringLiteral("%1%").arg(c.applied));

        flush_zoom();
        EXPECT_EQ(m_appearance->zoom_percent(), c.applied);
        // The whole list is compared: three quick presses must lay the page out once, with 130,
        // and not once per step.
        EXPECT_EQ(recorded(WorkspacePage::Dashboard).calls(),
                  c.relaid ? QStringList{QStringLiteral("apply_zoom_layout:%1").arg(c.applied)} : QStringList{});
        wait_for_stores();
        EXPECT_EQ(stored_setting("ui_zoom_percent"), std::to_string(c.applied));
    }
}

// The last argument of the apply, collapse and request calls tells whether the change is the
// user's choice. The first half makes such choices and reads them back as the next start look; the
// second half makes changes that are not, and expects the same three values.
TEST_F(WindowAppearanceTest, WhatTheUserChoseIsStoredInJobsAndOpensTheNextWindowWhileSwitchesStoreNothing)
{
    m_appearance->start({QStringLiteral("premium_dark"), 100, false, 100});
    m_appearance->apply_theme_profile(QStringLiteral("vantorel_light"), true);
    QTest::mouseClick(m_frame.sidebar->toggle_button(), Qt::LeftButton);
    m_appearance->request_zoom(140, true);
    flush_zoom();
    wait_for_stores();

    const auto read_back = [&] {
        return blocking([&] { return ui::read_start_look(services().settings, m_admin_id); });
    };
    ui::StartLook stored = read_back();
    EXPECT_EQ(stored.profile, QStringLiteral("vantorel_light"));
    EXPECT_TRUE(stored.sidebar_collapsed);
    EXPECT_EQ(stored.zoom_percent, 140);

    // Switches from a page, previews and the collapse a classic profile forces are not the user's choice.
    m_appearance->apply_theme_profile(QStringLiteral("classic"), false);
    m_appearance->preview_look(QStringLiteral("premium_light"), 40);
    m_appearance->set_sidebar_collapsed(false, false);
    m_appearance->apply_zoom(90, false, false);
    // Nothing should be running here, but a store started by mistake gets time to end and would
    // then show in the values read back.
    wait_for_stores();
    stored = read_back();
    EXPECT_EQ(stored.profile, QStringLiteral("vantorel_light"));
    EXPECT_TRUE(stored.sidebar_collapsed);
    EXPECT_EQ(stored.zoom_percent, 140);

    // A collapse toggled in "classic" has no sidebar to keep: nothing stored.
    m_appearance->apply_theme_profile(QStringLiteral("classic"), false);
    m_appearance->toggle_sidebar_collapsed();
    wait_for_stores();
    EXPECT_TRUE(read_back().sidebar_collapsed);
}

// Starts collapsed in a premium profile, goes to "classic" and back, then previews a blend. The
// collapse reads false in "classic" but true again on return, so the choice is kept apart from the
// state in force.
TEST_F(WindowAppearanceTest, AProfileSwitchReappliesStyleShellAndPagesAndRestoresTheChosenCollapse)
{
    m_appearance->start({QStringLiteral("premium_dark"), 100, true, 100});
    const QString premium_style = m_shell.styleSheet();
    ASSERT_FALSE(premium_style.isEmpty());
    EXPECT_EQ(m_frame.sidebar->width(), ui::kSidebarCollapsedWidth);
    EXPECT_TRUE(m_frame.tabs->tabBar()->isHidden());
    EXPECT_EQ(m_frame.central_layout->contentsMargins(), QMargins(0, 0, 0, 0));
    recorded(WorkspacePage::Dashboard).clear();
    recorded(WorkspacePage::Settings).clear();
    // Opening may already have reported header changes, so the switch is measured against this
    // count.
    const int headers = m_header_changes;

    m_appearance->apply_theme_profile(QStringLiteral("classic"), false);
    EXPECT_NE(m_shell.styleSheet(), premium_style);
    EXPECT_EQ(m_shell.property("themeProfile").toString(), QStringLiteral("classic"));
    EXPECT_EQ(m_shell.property("premiumLayout").toString(), QStringLiteral("false"));
    EXPECT_TRUE(m_frame.sidebar->isHidden());
    EXPECT_FALSE(m_frame.tabs->tabBar()->isHidden());
    EXPECT_FALSE(m_frame.tabs->isTabVisible(m_host->index_of(WorkspacePage::Settings))) << "the gear opens settings";
    EXPECT_EQ(m_frame.central_layout->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_FALSE(m_appearance->sidebar_collapsed());
    EXPECT_TRUE(recorded(WorkspacePage::Dashboard).calls().contains(QStringLiteral("apply_theme_profile:classic")));
    EXPECT_TRUE(recorded(WorkspacePage::Settings).calls().contains(QStringLiteral("set_theme_profile:classic")));
    EXPECT_GT(m_header_changes, headers);

    m_appearance->apply_theme_profile(QStringLiteral("premium_dark"), false);
    // Equal text shows that the passage through "classic" left nothing behind in the premium
    // style.
    EXPECT_EQ(m_shell.styleSheet(), premium_style);
    EXPECT_TRUE(m_appearance->sidebar_collapsed()) << "the stored choice comes back without a read";
    EXPECT_EQ(m_frame.sidebar->width(), ui::kSidebarCollapsedWidth);

    // The blend slider's preview reloads the stylesheet only: the pages are not themed again.
    recorded(WorkspacePage::Dashboard).clear();
    // The profile stays the same, so a different stylesheet can come only from the new blend
    // distance.
    m_appearance->preview_look(QStringLiteral("premium_dark"), 40);
    EXPECT_EQ(m_appearance->premium_blend_distance(), 40);
    EXPECT_NE(m_shell.styleSheet(), premium_style);
    EXPECT_EQ(recorded(WorkspacePage::Dashboard).count(QStringLiteral("apply_theme_profile")), 0);
}

} // namespace
} // namespace velmora::test
