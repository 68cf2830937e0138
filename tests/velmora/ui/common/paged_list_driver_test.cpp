/*
 * Checks what a list driver loads when the user picks another page or page size while a load is
 * still running. The loader runs away from the test thread, records each request under a mutex and
 * then waits at a gate if one is set. The test blocks a load there, makes its choice, opens the
 * gate and polls until the queued refresh has finished.
 */
#include "velmora/ui/common/paged_list_driver.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "manual_clock.h"
#include "task_gate.h"
#include "velmora/ui/common/page_controls.h"

namespace velmora::ui {
namespace {

constexpr int kWaitMs = 20000;

/// A list of 500 numbers behind a driver, whose loads the test can hold at the gate.
class PagedListDriverTest : public testing::Test
{
protected:
    using Driver = PagedListDriver<int>;

    PagedListDriverTest()
    {
        auto loader = [this](int page, int size, const std::string&) -> application::PageLoaderResult<int> {
            test::Gate* gate = nullptr;
            {
                std::lock_guard lock(m_mutex);
                m_requests.emplace_back(page, size);
                gate = m_gate;
            }
            // Waits with the mutex released, because hold() and last_request() take it on the test
            // thread while a load is blocked.
            if (gate != nullptr) {
                gate->wait();
            }
            std::vector<int> rows;
            // Pages count from 1 and rows from 0: page 2 of size 50 yields 50 to 99.
            for (int i = (page - 1) * size; i < std::min(page * size, 500); ++i) {
                rows.push_back(i);
            }
            return application::Page<int>{rows, page, size, 500};
        };
        m_presenter = std::make_unique<application::PagedModulePresenter<int>>(loader);
        Driver::Hooks hooks;
        hooks.show_rows = [this](const Driver::State& state) {
            m_shown = static_cast<int>(state.rows.size());
        };
        m_driver = std::make_unique<Driver>(
            &m_view, *m_presenter, *m_controls, &m_scope, m_lifecycle, PagedListSettings{"list-load", "error"}, hooks);
    }

    // Stops everything before the members go: the loader uses the mutex and the request list,
    // which are destroyed before the runner.
    ~PagedListDriverTest() override
    {
        m_driver->begin_shutdown();
        m_lifecycle.shutdown();
        m_scope.shutdown();
        m_runner.shutdown(kWaitMs);
    }

    bool idle() const
    {
        return !m_driver->loading() && !m_driver->refresh_queued();
    }

    // Needs at least one recorded request, since back() on an empty vector is undefined.
    std::pair<int, int> last_request() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.back();
    }

    // Affects later loads only; one already waiting keeps the pointer it copied.
    void hold(test::Gate* gate)
    {
        std::lock_guard lock(m_mutex);
        m_gate = gate;
    }

    ManagedTaskRunner m_runner{nullptr, nullptr, std::nullopt, std::make_shared<test::ManualClock>()};
    ManagedTaskScope m_scope{m_runner, "list"};
    QWidget m_view;
    PageControls* m_controls = new PageControls(&m_view);
    ManagedViewLifecycle m_lifecycle{&m_view, "list"};
    std::unique_ptr<application::PagedModulePresenter<int>> m_presenter;
    std::unique_ptr<Driver> m_driver;
    int m_shown = 0;
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_requests;
    test::Gate* m_gate = nullptr;
};

TEST_F(PagedListDriverTest, AChoiceMadeWhileALoadRunsIsWhatTheQueuedRefreshLoads)
{
    struct Case
    {
        const char* name;
        std::function<void(Driver&)> choose;
        std::pair<int, int> loaded;
        QString label;
    };
    const Case cases[] = {
        {"next page", [](Driver& d) { d.next(); }, {2, 50}, "Página 2 de 10 · máximo 50 por página"},
        {"page size", [](Driver& d) { d.set_page_size(10); }, {1, 10}, "Página 1 de 50 · máximo 10 por página"},
        {"page size, then next page",
         [](Driver& d) {
             d.set_page_size(10);
             d.next();
         },
         {2, 10},
         "Página 2 de 50 · máximo 10 por página"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one driver, so each starts again from page 1 of size 50, ungated.
        hold(nullptr);
        m_driver->set_page_size(50);
        m_driver->first_page();
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(); }, kWaitMs));
        ASSERT_EQ(m_driver->total_pages(), 10);

        test::Gate gate;
        hold(&gate);
        m_driver->refresh();
        // Once the load is at the gate its request is already recorded, so the choice cannot
        // change it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.entered() == 1; }, kWaitMs));
        c.choose(*m_driver);
        EXPECT_TRUE(m_driver->refresh_queued());
        // Cleared before opening, so the queued load never touches this iteration's gate.
        hold(nullptr);
        gate.open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle() && last_request() == c.loaded; }, kWaitMs));

        EXPECT_EQ((std::pair{m_driver->page(), m_driver->page_size()}), c.loaded);
        // Every expected page is full, so the rows shown equal the page size.
        EXPECT_EQ(m_shown, c.loaded.second);
        EXPECT_EQ(m_controls->page_label()->text(), c.label);
    }
}

} // namespace
} // namespace velmora::ui
