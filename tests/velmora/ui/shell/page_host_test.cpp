#include "velmora/ui/shell/page_host.h"

#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QTabWidget>
#include <QTest>

#include "log_capture.h"
#include "main_window_fixture.h"

namespace velmora::test {
namespace {

using ui::WorkspaceOperation;
using ui::WorkspacePage;

constexpr int kWaitMs = 20000;

/// Sees every event the application delivers while it lives.
class EventWatch final : public QObject
{
public:
    explicit EventWatch(std::function<void(QObject*, QEvent*)> seen)
        : m_seen(std::move(seen))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventWatch() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        m_seen(watched, event);
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> m_seen;
};

/// A host over recording pages: every page but the left-out ones, each offering what its real page offers.
class PageHostTest : public MainWindowTest
{
protected:
    void build(std::set<WorkspacePage> left_out = {}, const std::set<WorkspacePage>& built_when_shown = {})
    {
        const application::Services services = this->services();
        const application::SignedInUser user;
        const ui::WorkspacePageContext context{services, *m_host_runner, user, {}, {}, {}, {}, {}};
        m_host.build(
            [this,
             left_out](WorkspacePage page, const ui::WorkspacePageContext&, QWidget* parent) -> ui::WorkspaceTab* {
                if (left_out.count(page) > 0) {
                    return nullptr;
                }
                if (m_throwing.count(page) > 0) {
                    ++m_built[static_cast<std::size_t>(page)];
                    throw std::runtime_error("falta la vista de la sección");
                }
                auto* tab = new RecordingWorkspaceTab(page, RecordingWorkspaceTab::default_offers(page), parent);
                m_recording[static_cast<std::size_t>(page)] = tab;
                ++m_built[static_cast<std::size_t>(page)];
                return tab;
            },
            context,
            built_when_shown);
    }

    int built(WorkspacePage page) const
    {
        return m_built[static_cast<std::size_t>(page)];
    }

    RecordingWorkspaceTab& recorded(WorkspacePage page)
    {
        return *m_recording[static_cast<std::size_t>(page)];
    }

    std::unique_ptr<ui::ManagedTaskRunner> m_host_runner = std::make_unique<ui::ManagedTaskRunner>();
    QTabWidget m_tabs;
    ui::PageHost m_host{m_tabs, m_prompts, nullptr};
    std::array<RecordingWorkspaceTab*, ui::kWorkspacePageCount> m_recording{};
    std::array<int, ui::kWorkspacePageCount> m_built{};
    /// Pages whose builder throws.
    std::set<WorkspacePage> m_throwing;
};

TEST_F(PageHostTest, PagesSitInTabOrderAndALeftOutPageHasNoIndex)
{
    build({WorkspacePage::Kiosk});
    EXPECT_EQ(m_host.page(WorkspacePage::Kiosk), nullptr);
    EXPECT_EQ(m_host.index_of(WorkspacePage::Kiosk), -1);
    EXPECT_EQ(m_host.index_of(WorkspacePage::Dashboard), 0);
    for (WorkspacePage page : {WorkspacePage::Events, WorkspacePage::Settings}) {
        const int index = m_host.index_of(page);
        ASSERT_GE(index, 0);
        EXPECT_EQ(m_host.page_at(index), page);
        EXPECT_EQ(m_tabs.widget(index), m_host.page(page));
    }
    EXPECT_FALSE(m_host.page_at(m_tabs.count()));
    // The gear opens the settings page; its tab is never shown.
    EXPECT_FALSE(m_tabs.isTabVisible(m_host.index_of(WorkspacePage::Settings)));
}

TEST_F(PageHostTest, APageLoadsWhenFirstShownAndAgainOnlyAfterAChange)
{
    build();
    m_tabs.setCurrentIndex(m_host.index_of(WorkspacePage::Dashboard));
    const int events = m_host.index_of(WorkspacePage::Events);

    m_host.ensure_loaded(events);
    m_host.ensure_loaded(events);
    EXPECT_EQ(recorded(WorkspacePage::Events).calls(), QStringList{QStringLiteral("refresh_data")});
    EXPECT_TRUE(m_host.is_loaded(WorkspacePage::Events));

    // Not current: only marked, then reloaded once when shown.
    m_host.refresh_or_mark_dirty(WorkspacePage::Events, false);
    EXPECT_TRUE(m_host.is_dirty(WorkspacePage::Events));
    EXPECT_EQ(recorded(WorkspacePage::Events).count(QStringLiteral("refresh_data")), 1);
    m_host.ensure_loaded(events);
    m_host.ensure_loaded(events);
    EXPECT_EQ(recorded(WorkspacePage::Events).count(QStringLiteral("refresh_data")), 2);
    EXPECT_FALSE(m_host.is_dirty(WorkspacePage::Events));

    // Current: refreshed in the background at once; the results page's filter first when asked.
    m_tabs.setCurrentIndex(m_host.index_of(WorkspacePage::Results));
    m_host.refresh_or_mark_dirty(WorkspacePage::Results, true);
    m_host.refresh_or_mark_dirty(WorkspacePage::Results, false);
    EXPECT_EQ(recorded(WorkspacePage::Results).calls(),
              (QStringList{QStringLiteral("refresh_employee_filter"),
                           QStringLiteral("refresh_data_silently"),
                           QStringLiteral("refresh_data_silently")}));
    EXPECT_TRUE(m_host.is_loaded(WorkspacePage::Results));
}

TEST_F(PageHostTest, AFailingPageIsLoggedAndAFailedRefreshShownWithoutEndingTheCaller)
{
    build();
    recorded(WorkspacePage::Events).on_call = [](const QString&) {
        throw std::runtime_error("sin conexion");
    };

    m_host.call(WorkspacePage::Events, WorkspaceOperation::Shutdown, [](ui::WorkspaceTab& tab) { tab.shutdown(); });
    m_host.call_role<ui::PermissionedPage>(WorkspacePage::Events,
                                           [](ui::PermissionedPage& tab) { tab.set_permissions({}); });
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("critical")).empty()) << "page calls are only logged";

    m_host.ensure_loaded(m_host.index_of(WorkspacePage::Events));
    const auto boxes = m_prompts.prompts_of(QStringLiteral("critical"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error interno"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral(".refresh_data")));
    EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("sin conexion")));
    // A page that throws on its load still counts as loaded: it is not asked again until something changes.
    EXPECT_TRUE(m_host.is_loaded(WorkspacePage::Events));
}

TEST_F(PageHostTest, APageBuiltWhenShownHoldsItsTabAndIsBuiltOnceAtItsFirstShow)
{
    std::vector<WorkspacePage> hooked;
    m_host.set_built_hook([&hooked](WorkspacePage page, ui::WorkspaceTab& tab) {
        EXPECT_EQ(tab.parentWidget()->layout()->indexOf(&tab), 0) << "the page fills its slot";
        hooked.push_back(page);
    });
    build({WorkspacePage::Kiosk}, {WorkspacePage::Events, WorkspacePage::Results, WorkspacePage::Kiosk});
    m_tabs.resize(800, 600);
    m_tabs.show();

    // The tabs are all there, in their order, before any of those pages is built.
    EXPECT_EQ(built(WorkspacePage::Dashboard), 1);
    for (WorkspacePage page : {WorkspacePage::Events, WorkspacePage::Results, WorkspacePage::Kiosk}) {
        EXPECT_EQ(built(page), 0);
        EXPECT_FALSE(m_host.is_built(page));
        EXPECT_EQ(m_host.page_at(m_host.index_of(page)), page);
    }
    EXPECT_EQ(m_host.index_of(WorkspacePage::Events), 1);
    EXPECT_EQ(m_host.index_of(WorkspacePage::Kiosk), 6);
    // Calls into a page not built yet reach nothing and build nothing.
    m_host.call_role<ui::PermissionedPage>(WorkspacePage::Events, [](ui::PermissionedPage&) { FAIL(); });
    m_host.call(WorkspacePage::Events, WorkspaceOperation::Shutdown, [](ui::WorkspaceTab&) { FAIL(); });
    m_host.refresh_or_mark_dirty(WorkspacePage::Events, false);
    EXPECT_EQ(built(WorkspacePage::Events), 0);

    // Shown: the click ends with its empty slot in sight. Once the slot is drawn, a turn of the event loop builds
    // the page into it, hidden, and loads it as was asked while it waited; the next turn shows it.
    m_tabs.setCurrentIndex(m_host.index_of(WorkspacePage::Events));
    m_host.ensure_loaded(m_host.index_of(WorkspacePage::Events));
    QWidget* slot = m_tabs.currentWidget();
    EXPECT_TRUE(slot->isVisible());
    EXPECT_EQ(built(WorkspacePage::Events), 0);
    EXPECT_FALSE(m_host.is_loaded(WorkspacePage::Events));
    int slot_paints = 0;
    ui::WorkspaceTab* events = nullptr;
    bool shown_when_built = true;
    EventWatch watch([&](QObject* watched, QEvent* event) {
        if (watched == slot && event->type() == QEvent::Paint) {
            ++slot_paints;
        }
        if (events == nullptr && built(WorkspacePage::Events) == 1) {
            events = m_host.built_page(WorkspacePage::Events);
            shown_when_built = events->isVisible();
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return events != nullptr && events->isVisible(); }, kWaitMs));
    EXPECT_GE(slot_paints, 1) << "the empty frame is drawn before the page is built";
    EXPECT_FALSE(shown_when_built) << "the turn that builds the page does not lay it out";
    ASSERT_EQ(events, &recorded(WorkspacePage::Events));
    EXPECT_EQ(hooked, std::vector<WorkspacePage>{WorkspacePage::Events});
    EXPECT_EQ(recorded(WorkspacePage::Events).calls(), QStringList{QStringLiteral("refresh_data")});
    m_host.ensure_loaded(m_host.index_of(WorkspacePage::Events));
    EXPECT_EQ(recorded(WorkspacePage::Events).count(QStringLiteral("refresh_data")), 1);

    m_tabs.setCurrentIndex(0);
    m_tabs.setCurrentIndex(m_host.index_of(WorkspacePage::Events));
    EXPECT_EQ(m_host.page(WorkspacePage::Events), events);
    EXPECT_EQ(built(WorkspacePage::Events), 1);
    EXPECT_EQ(built(WorkspacePage::Results), 0);

    // Asked for by name before it shows: built then, once.
    ui::WorkspaceTab* results = m_host.page(WorkspacePage::Results);
    ASSERT_NE(results, nullptr);
    EXPECT_FALSE(results->isVisible());
    m_tabs.setCurrentIndex(m_host.index_of(WorkspacePage::Results));
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(built(WorkspacePage::Results), 1);

    // A page whose builder gives nothing once its tab exists shows the placeholder naming its section; asked for
    // by name before the turn that builds it, it is built once all the same.
    m_tabs.setCurrentIndex(m_host.index_of(WorkspacePage::Kiosk));
    EXPECT_NE(dynamic_cast<ui::PlaceholderWorkspaceTab*>(m_host.page(WorkspacePage::Kiosk)), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(hooked,
              (std::vector<WorkspacePage>{WorkspacePage::Events, WorkspacePage::Results, WorkspacePage::Kiosk}));
}

TEST_F(PageHostTest, ALoadAskedForBeforeItsPageIsBuiltRunsOnlyIfThePageIsStillInSight)
{
    build({}, {WorkspacePage::Events, WorkspacePage::Audit});
    m_tabs.resize(800, 600);
    m_tabs.show();
    const int events = m_host.index_of(WorkspacePage::Events);

    // Left for another page before its turn came, then built when asked for by name: not loaded, as it is out of
    // sight; shown again, it is loaded then, once.
    m_tabs.setCurrentIndex(events);
    m_host.ensure_loaded(events);
    m_tabs.setCurrentIndex(m_host.index_of(WorkspacePage::Dashboard));
    m_host.ensure_loaded(m_host.index_of(WorkspacePage::Dashboard));
    EXPECT_EQ(built(WorkspacePage::Events), 0);
    ASSERT_NE(m_host.page(WorkspacePage::Events), nullptr);
    EXPECT_TRUE(recorded(WorkspacePage::Events).calls().isEmpty());
    m_tabs.setCurrentIndex(events);
    m_host.ensure_loaded(events);
    EXPECT_EQ(recorded(WorkspacePage::Events).calls(), QStringList{QStringLiteral("refresh_data")});

    // A change for the page in sight while it waits is its first load, not a second one.
    const int audit = m_host.index_of(WorkspacePage::Audit);
    m_tabs.setCurrentIndex(audit);
    m_host.ensure_loaded(audit);
    m_host.refresh_or_mark_dirty(WorkspacePage::Audit, false);
    EXPECT_EQ(built(WorkspacePage::Audit), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return built(WorkspacePage::Audit) == 1; }, kWaitMs));
    EXPECT_EQ(recorded(WorkspacePage::Audit).calls(), QStringList{QStringLiteral("refresh_data")});
    EXPECT_TRUE(m_host.is_loaded(WorkspacePage::Audit));
    EXPECT_FALSE(m_host.is_dirty(WorkspacePage::Audit));
}

// A page whose builder throws takes its slot with a visible notice naming the section and the error, is logged, and
// is told once in the "Error interno" box: reached in the turn after its slot shows or asked for by name, and shown
// again later, it is never built again.
TEST_F(PageHostTest, APageWhoseBuilderThrowsShowsWhyInItsPlaceAndIsToldOnce)
{
    const RootLoggerGuard logger;
    auto capture = std::make_shared<CapturingHandler>();
    diagnostics::add_root_handler(capture);
    m_throwing = {WorkspacePage::Events, WorkspacePage::Audit};
    build({}, {WorkspacePage::Events, WorkspacePage::Audit});
    m_tabs.resize(800, 600);
    m_tabs.show();

    struct Case
    {
        WorkspacePage page;
        bool asked_by_name;
        const char* tag;
    };
    const Case cases[] = {
        {WorkspacePage::Events, false, "events_tab"},
        {WorkspacePage::Audit, true, "audit_tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        m_prompts.clear();
        const int index = m_host.index_of(c.page);
        m_tabs.setCurrentIndex(index);
        m_host.ensure_loaded(index);
        if (c.asked_by_name) {
            EXPECT_NE(m_host.page(c.page), nullptr);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return built(c.page) == 1 && m_host.is_built(c.page); }, kWaitMs));

        const QString notice = QStringLiteral("No se pudo abrir la sección \"%1\".\nfalta la vista de la sección")
                                   .arg(ui::workspace_page_label(c.page));
        auto* label = m_tabs.currentWidget()->findChild<QLabel*>(QStringLiteral("pageBuildFailureNotice"));
        ASSERT_NE(label, nullptr) << "the slot is not left blank";
        EXPECT_TRUE(QTest::qWaitFor([&] { return label->isVisible(); }, kWaitMs));
        EXPECT_EQ(label->text(), notice);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        const auto boxes = m_prompts.prompts_of(QStringLiteral("critical"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Error interno"));
        EXPECT_EQ(boxes[0].text, notice);
        bool logged = false;
        for (const auto& record : capture->records()) {
            logged =
                logged || (record.level == diagnostics::LogLevel::ERROR &&
                           record.message.find(std::string("page_build_failed tab=") + c.tag) != std::string::npos &&
                           record.message.find("falta la vista") != std::string::npos);
        }
        EXPECT_TRUE(logged);

        // Left and shown again: the notice stays, nothing is built or told again.
        m_tabs.setCurrentIndex(m_host.index_of(WorkspacePage::Dashboard));
        m_tabs.setCurrentIndex(index);
        m_host.ensure_loaded(index);
        (void)m_host.page(c.page);
        QCoreApplication::processEvents();
        EXPECT_EQ(built(c.page), 1);
        EXPECT_EQ(m_prompts.prompts_of(QStringLiteral("critical")).size(), 1u);
        EXPECT_TRUE(label->isVisible());
    }
}

} // namespace
} // namespace velmora::test
