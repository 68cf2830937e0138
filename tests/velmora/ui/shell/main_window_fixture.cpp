/*
 * Implements the recording page and the fixture shared by the main window tests. Each test gets a
 * container on a fresh database with one administrator, and each opened window gets its own task
 * runner and a factory that builds recording pages unless a test supplies a real one. The pages
 * log every call as text, which the tests count or compare. Once the constructor has finished,
 * helpers that touch the database on the GUI thread do so under AllowBlockingCalls.
 */
#include "main_window_fixture.h"

#include <utility>

#include <QApplication>
#include <QFont>
#include <QTest>

#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/zoom.h"

namespace velmora::test {

using ui::WorkspaceOperation;
using ui::WorkspacePage;

RecordingWorkspaceTab::RecordingWorkspaceTab(WorkspacePage page, std::set<WorkspaceOperation> offers, QWidget* parent)
    : ui::WorkspaceTab(parent)
    , page(page)
    , offered(std::move(offers))
{
    // The number is the page's enumerator value, which gives each page of a window a name of its
    // own.
    setObjectName(QStringLiteral("recordingPage%1").arg(static_cast<int>(page)));
}

// The sets differ on purpose, and tests rely on it: Dashboard and Results offer the silent
// refresh, while Schedules and Settings offer no shutdown.
std::set<WorkspaceOperation> RecordingWorkspaceTab::default_offers(WorkspacePage page)
{
    using Op = WorkspaceOperation;
    switch (page) {
    case WorkspacePage::Dashboard:
    case WorkspacePage::Results:
        return {Op::RefreshData, Op::RefreshDataSilently, Op::ApplyZoomLayout, Op::Shutdown};
    case WorkspacePage::Events:
    case WorkspacePage::Employees:
        return {Op::RefreshData, Op::ApplyZoomLayout, Op::Shutdown};
    case WorkspacePage::Schedules:
        return {Op::RefreshData, Op::ApplyZoomLayout};
    case WorkspacePage::Audit:
    case WorkspacePage::Update:
        return {Op::RefreshData, Op::Shutdown};
    case WorkspacePage::Kiosk:
        return {Op::Shutdown};
    case WorkspacePage::Settings:
        return {Op::RefreshData};
    }
    // Reached only by a value that none of the cases names; such a page offers nothing.
    return {};
}

bool RecordingWorkspaceTab::offers(WorkspaceOperation operation) const
{
    return offered.count(operation) > 0;
}

// The call is logged before the hook runs, so a hook that reads the log finds its own call there.
void RecordingWorkspaceTab::record(const QString& call)
{
    m_calls << call;
    if (on_call) {
        on_call(call);
    }
}

void RecordingWorkspaceTab::refresh_data()
{
    record(QStringLiteral("refresh_data"));
}

void RecordingWorkspaceTab::refresh_data_silently()
{
    record(QStringLiteral("refresh_data_silently"));
}

void RecordingWorkspaceTab::apply_zoom_layout(int zoom_percent)
{
    // Arguments follow the name after a colon, so a zoom of 125 is logged as
    // apply_zoom_layout:125. count() relies on this form.
    record(QStringLiteral("apply_zoom_layout:%1").arg(zoom_percent));
}

void RecordingWorkspaceTab::shutdown()
{
    record(QStringLiteral("shutdown"));
}

void RecordingWorkspaceTab::set_permissions(const ui::WorkspacePermissions& permissions)
{
    // The log entry carries only the name, so the permissions themselves are kept here for tests
    // to inspect.
    last_permissions = permissions;
    record(QStringLiteral("set_permissions"));
}

void RecordingWorkspaceTab::set_cost_visibility(bool visible)
{
    record(QStringLiteral("set_cost_visibility:%1").arg(visible ? 1 : 0));
}

void RecordingWorkspaceTab::set_overtime_negotiation_permission(bool allowed)
{
    record(QStringLiteral("set_overtime_negotiation_permission:%1").arg(allowed ? 1 : 0));
}

void RecordingWorkspaceTab::apply_theme_profile(const QString& profile)
{
    record(QStringLiteral("apply_theme_profile:%1").arg(profile));
}

void RecordingWorkspaceTab::focus_event(std::int64_t event_id)
{
    record(QStringLiteral("focus_event:%1").arg(event_id));
}

void RecordingWorkspaceTab::refresh_employee_filter()
{
    record(QStringLiteral("refresh_employee_filter"));
}

void RecordingWorkspaceTab::set_theme_profile(const QString& profile)
{
    record(QStringLiteral("set_theme_profile:%1").arg(profile));
}

// Counts a call by its name with or without an argument. The colon matters: refresh_data must not
// also count refresh_data_silently, which begins with the same letters.
int RecordingWorkspaceTab::count(const QString& name) const
{
    int total = 0;
    for (const QString& call : m_calls) {
        if (call == name || call.startsWith(name + QLatin1Char(':'))) {
            ++total;
        }
    }
    return total;
}

MainWindowTest::MainWindowTest()
{
    // What start-up does before it scales the font: the window's zoom always starts from the unzoomed font.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    ui::set_zoom_base_font(QApplication::font());
    m_clock = std::make_shared<application::AppClock>(false);
    m_container = bootstrap::create_container("sqlite:///" + (m_temp.path() / "attendance.db").string(), m_clock);
    m_admin_id = m_container->auth_service->create_initial_admin("admin", "Ana María Ruiz", kAdminPassword).id;
    // Comes last, since creating the database and the account above blocks this thread. From here
    // on such work needs AllowBlockingCalls.
    m_gui_thread_guard.emplace();
}

// The order follows who uses whom. The window goes first because it refers to the runner and the
// services, the guard is lifted before the rest of the teardown, and the runner goes before the
// container whose services its jobs may use. The font is put back because a window's zoom may have
// changed it for the whole application.
MainWindowTest::~MainWindowTest()
{
    close_window();
    m_gui_thread_guard.reset();
    m_runner.reset();
    m_container->dispose();
    diagnostics::shutdown_logging(true);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
}

std::int64_t MainWindowTest::create_user(const std::string& username,
                                         const std::string& role,
                                         const domain::PermissionSet& permissions,
                                         const std::string& password)
{
    const AllowBlockingCalls seeding;
    return m_container->auth_service
        ->create_user(username, "Pedro Operario", password, "MASCULINO", role, permissions, m_admin_id)
        .id;
}

// Copies the user's present values into the change and then sets only the listed permissions. A
// user who holds one permission and is granted another ends up with both, and an entry of false
// withdraws its permission.
void MainWindowTest::grant(std::int64_t user_id, const domain::PermissionSet& permissions)
{
    const AllowBlockingCalls seeding;
    const auto user = m_container->auth_service->accounts().get_user(user_id);
    ASSERT_TRUE(user);
    application::UserChanges changes;
    changes.username = user->username;
    changes.full_name = user->full_name;
    changes.gender = user->gender;
    changes.role = user->role;
    changes.permissions = user->permissions;
    for (const auto& [key, granted] : permissions.entries()) {
        changes.permissions->set(key, granted);
    }
    m_container->auth_service->update_user(user_id, changes, m_admin_id);
}

application::SignedInUser
MainWindowTest::sign_in(const std::string& username, const std::string& password, bool remember)
{
    const AllowBlockingCalls seeding;
    return m_container->auth_service->login(username, password, std::nullopt, remember);
}

ui::MainWindow& MainWindowTest::open_window(const application::SignedInUser& user, ui::MainWindowOptions options)
{
    // The old window must be gone before its runner is replaced, because it holds a reference to
    // it.
    close_window();
    // A closed window leaves its runner shut for good, as the program's one window does.
    m_runner = std::make_unique<ui::ManagedTaskRunner>();
    // The old pages were destroyed with their window, so their pointers are dropped.
    m_pages = {};
    if (options.prompts == nullptr) {
        options.prompts = &m_prompts;
    }
    if (!options.quit_application) {
        // A real quit would end the event loop the test itself is waiting in.
        options.quit_application = [] {
        };
    }
    auto factory =
        [this](WorkspacePage page, const ui::WorkspacePageContext& context, QWidget* parent) -> ui::WorkspaceTab* {
        // A real page is returned without being entered in m_pages, so page() cannot be used for
        // it.
        if (m_real_page) {
            if (ui::WorkspaceTab* real = m_real_page(page, context, parent)) {
                return real;
            }
        }
        auto* tab = new RecordingWorkspaceTab(
            page, m_offers ? m_offers(page) : RecordingWorkspaceTab::default_offers(page), parent);
        m_pages[static_cast<std::size_t>(page)] = tab;
        return tab;
    };
    // The window reads its start profile, zoom and sidebar state before it is first drawn, on purpose.
    const AllowBlockingCalls laying_out;
    m_window = std::make_unique<ui::MainWindow>(services(), *m_runner, user, factory, std::move(options));
    return *m_window;
}

ui::MainWindow& MainWindowTest::open_admin_window()
{
    return open_window(sign_in("admin", kAdminPassword));
}

// Does nothing when no window is open, so it can be called repeatedly. The window is destroyed
// even if a running job made it refuse the close.
void MainWindowTest::close_window()
{
    if (m_window) {
        m_window->close();
        m_window.reset();
    }
}

// Needs an open window, and a page that the factory built as a recording page; otherwise its slot
// is still null.
RecordingWorkspaceTab& MainWindowTest::page(WorkspacePage page) const
{
    // A page the window has not shown yet is built on this request, as the window builds it on its first show.
    (void)m_window->page(page);
    return *m_pages[static_cast<std::size_t>(page)];
}

void MainWindowTest::switch_to(WorkspacePage page)
{
    const int index = m_window->page_index(page);
    m_window->tabs()->setCurrentIndex(index);
    // A shown window builds the page once its empty slot is drawn, and shows it a turn later.
    if (m_window->isVisible() && m_window->tabs()->currentIndex() == index) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // built_page() only looks, whereas page() would build the page itself and make the
                // wait pointless.
                const ui::WorkspaceTab* built = m_window->pages().built_page(page);
                return built != nullptr && built->isVisible();
            },
            20000));
    }
}

std::string MainWindowTest::stored_setting(const std::string& key) const
{
    const AllowBlockingCalls checking;
    // The fallback text lets a test tell a setting that was never stored from one stored as empty.
    return m_container->settings_service->get_str(key, "<missing>");
}

void MainWindowTest::store_setting(const std::string& key, const std::string& value)
{
    const AllowBlockingCalls seeding;
    (void)m_container->settings_service->set_str(key, value, m_admin_id);
}

} // namespace velmora::test
