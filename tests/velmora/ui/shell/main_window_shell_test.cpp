/*
 * Drives a whole main window, opened as an admin, through its shell: title, tabs, top bar,
 * sidebar, page loading and error boxes. The real pages are replaced by recording tabs that keep
 * the calls they receive as strings, so the tests read the order of set-up, load and focus from
 * those lists. Settings go in before the window opens, because the expected title and zoom come
 * from them. After that a test switches pages or calls the window, then compares the recorded
 * calls and the prompts with what the user should see.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "main_window_fixture.h"
#include "velmora/application/session_state.h"
#include "velmora/config/app_settings.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/page_navigation.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/theme/context_help_button.h"
#include "velmora/ui/theme/greeting.h"

namespace velmora::test {
namespace {

using ui::WorkspacePage;

// Adds nothing to the shared window fixture; the separate type gives these tests their own suite
// name.
class MainWindowShellTest : public MainWindowTest
{
};

TEST_F(MainWindowShellTest, OpensWithTitleSizeAndPagesInOrderAndLoadsOnlyTheDashboard)
{
    // The stray spaces are deliberate: the outer ones are trimmed and the run of three becomes
    // one, giving "Comercial Andina SAS" in both the title and the session state checked below.
    store_setting("company_display_name", "  Comercial   Andina SAS ");
    ui::MainWindow& window = open_admin_window();

    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("Comercial Andina SAS · Horalis · Beta %1").arg(QString::fromLatin1(config::APP_VERSION)));
    EXPECT_EQ(window.size(), QSize(1360, 860));
    EXPECT_EQ(window.minimumSize(), QSize(860, 560));
    // The order matters as much as the wording, since a tab's position is its page index:
    // "Dashboard" is 0, "Empleados" 2 and "Configuracion" 8. The mix of accented and unaccented
    // labels is compared exactly.
    const QStringList expected{QStringLiteral("Dashboard"),
                               QStringLiteral("Marcaciones"),
                               QStringLiteral("Empleados"),
                               QStringLiteral("Horarios"),
                               QStringLiteral("Asistencia / Exportacion"),
                               QStringLiteral("Auditoria"),
                               QStringLiteral("Estacion QR"),
                               QStringLiteral("Actualización"),
                               QStringLiteral("Configuracion")};
    QStringList labels;
    for (int i = 0; i < window.tabs()->count(); ++i) {
        labels << window.tabs()->tabText(i);
    }
    EXPECT_EQ(labels, expected);
    // Index 8 is "Configuracion". Its tab exists and is counted in the list above, but stays out
    // of the tab bar.
    EXPECT_FALSE(window.tabs()->isTabVisible(8));
    EXPECT_EQ(window.tabs()->currentIndex(), 0);
    EXPECT_EQ(services().session_state.snapshot().company_name, "Comercial Andina SAS");

    // Opening the window loads the start page exactly once. The loop below checks both the plain
    // and the silent refresh, so that a background load of another page would be caught too.
    EXPECT_EQ(page(WorkspacePage::Dashboard).count(QStringLiteral("refresh_data")), 1);
    for (WorkspacePage other : ui::ALL_WORKSPACE_PAGES) {
        if (other != WorkspacePage::Dashboard) {
            SCOPED_TRACE(ui::workspace_page_label(other).toStdString());
            EXPECT_EQ(page(other).count(QStringLiteral("refresh_data")), 0);
            EXPECT_EQ(page(other).count(QStringLiteral("refresh_data_silently")), 0);
        }
    }
    // The expected greeting is built from the same user and the fixture's clock instead of a fixed
    // text, so it follows whatever time that clock gives.
    const auto greeting = ui::build_dashboard_greeting_parts(window.signed_in_user(), m_clock->local_now());
    EXPECT_EQ(window.top_bar()->title_text(), greeting.title);
    EXPECT_TRUE(window.top_bar()->subtitle()->isHidden());
    // This wording belongs to a name read from the settings at opening; a name set later through
    // update_company_display_name gives a different tooltip.
    EXPECT_EQ(window.top_bar()->company_badge()->toolTip(),
              QStringLiteral("Nombre de la empresa configurado en Estación QR."));
}

TEST_F(MainWindowShellTest, NoPageIsBuiltWithTheWindowAndEachOnceAfterItsFirstShowingInTheWindowsState)
{
    // Stored before the window opens, so that every page built from then on is expected to start
    // at 130 until the zoom changes.
    store_setting("ui_zoom_percent", "130");
    ui::MainWindow& window = open_admin_window();
    window.show();
    // The window's first turn ends with its frame: the start page's slot is in sight, empty.
    for (WorkspacePage page : ui::ALL_WORKSPACE_PAGES) {
        SCOPED_TRACE(ui::workspace_page_label(page).toStdString());
        // The loop variable hides the fixture's page() helper here, so the recorded pages are read
        // straight from m_pages, which is indexed by the enum value.
        EXPECT_EQ(m_pages[static_cast<std::size_t>(page)], nullptr);
        EXPECT_FALSE(window.pages().is_built(page));
        EXPECT_GE(window.page_index(page), 0);
    }
    EXPECT_TRUE(window.tabs()->currentWidget()->isVisible());
    // The tab's widget is a slot separate from the page: the slot can be visible while there is
    // still no current page.
    EXPECT_EQ(window.pages().current_page(), nullptr);

    // The start page follows once the event loop turns, dressed and loaded as any page built later.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.pages().current_page() != nullptr && window.pages().current_page()->isVisible(); }, 20000));
    RecordingWorkspaceTab* dashboard = m_pages[static_cast<std::size_t>(WorkspacePage::Dashboard)];
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(window.pages().current_page(), dashboard);
    EXPECT_TRUE(dashboard->isVisible());
    // Comparing the whole list fixes the order: theme, zoom and permissions arrive before
    // refresh_data, so the first load already runs with the final state. An extra or repeated call
    // fails as well.
    EXPECT_EQ(dashboard->calls(),
              (QStringList{QStringLiteral("apply_theme_profile:premium_dark"),
                           QStringLiteral("apply_zoom_layout:130"),
                           QStringLiteral("set_cost_visibility:1"),
                           QStringLiteral("set_overtime_negotiation_permission:1"),
                           QStringLiteral("refresh_data")}));
    for (WorkspacePage other : ui::ALL_WORKSPACE_PAGES) {
        if (other != WorkspacePage::Dashboard) {
            EXPECT_FALSE(window.pages().is_built(other));
        }
    }

    switch_to(WorkspacePage::Events);
    RecordingWorkspaceTab* events = m_pages[static_cast<std::size_t>(WorkspacePage::Events)];
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(events->isVisible());
    EXPECT_EQ(window.pages().current_page(), events);
    // Given what the pages built with the window were given, before its first load.
    EXPECT_EQ(events->calls(),
              (QStringList{QStringLiteral("apply_zoom_layout:130"),
                           QStringLiteral("set_permissions"),
                           QStringLiteral("refresh_data")}));

    // Leaving and returning must bring back the same object. The unchanged pointer and the single
    // set_permissions call show that neither the build nor the set-up ran twice.
    switch_to(WorkspacePage::Dashboard);
    switch_to(WorkspacePage::Events);
    EXPECT_EQ(m_pages[static_cast<std::size_t>(WorkspacePage::Events)], events) << "built once";
    EXPECT_EQ(events->count(QStringLiteral("set_permissions")), 1);
    EXPECT_FALSE(window.pages().is_built(WorkspacePage::Results));

    // A zoom changed afterwards reaches the built pages only; a page built later takes the zoom of its time.
    window.appearance().apply_zoom(150, false, true);
    EXPECT_EQ(events->count(QStringLiteral("apply_zoom_layout:150")), 1);
    switch_to(WorkspacePage::Results);
    // One entry with 150 means the late page was not first laid out at the stored 130 and then
    // corrected.
    EXPECT_EQ(page(WorkspacePage::Results).calls().filter(QStringLiteral("apply_zoom_layout")),
              QStringList{QStringLiteral("apply_zoom_layout:150")});
}

TEST_F(MainWindowShellTest, LoadsAPageOnceUntilAChangeMarksItDirty)
{
    ui::MainWindow& window = open_admin_window();
    // Of these three switches the first loads the markings page; the third finds it loaded and
    // clean, so the count stays at 1.
    switch_to(WorkspacePage::Events);
    switch_to(WorkspacePage::Dashboard);
    switch_to(WorkspacePage::Events);
    EXPECT_EQ(page(WorkspacePage::Events).count(QStringLiteral("refresh_data")), 1);

    window.refresh_or_mark_dirty(WorkspacePage::Events, false);
    EXPECT_EQ(page(WorkspacePage::Events).count(QStringLiteral("refresh_data")), 2) << "the current page refreshes";
    switch_to(WorkspacePage::Dashboard);
    // The page is out of sight now, so the change just sets its dirty flag. The next showing does
    // the third load and clears the flag.
    window.refresh_or_mark_dirty(WorkspacePage::Events, false);
    EXPECT_TRUE(window.pages().is_dirty(WorkspacePage::Events));
    switch_to(WorkspacePage::Events);
    EXPECT_EQ(page(WorkspacePage::Events).count(QStringLiteral("refresh_data")), 3);
    EXPECT_FALSE(window.pages().is_dirty(WorkspacePage::Events));

    // The QR station offers no refresh: showing it calls nothing and still counts as loaded.
    switch_to(WorkspacePage::Kiosk);
    // The filter matches substrings, so "refresh" covers refresh_data, refresh_data_silently and
    // refresh_employee_filter in one check.
    EXPECT_TRUE(page(WorkspacePage::Kiosk).calls().filter(QStringLiteral("refresh")).isEmpty());
    EXPECT_TRUE(window.pages().is_loaded(WorkspacePage::Kiosk));

    // The results page rebuilds its employee filter before it loads.
    switch_to(WorkspacePage::Results);
    EXPECT_EQ(page(WorkspacePage::Results).calls().filter(QStringLiteral("refresh")),
              (QStringList{QStringLiteral("refresh_employee_filter"), QStringLiteral("refresh_data")}));
}

TEST_F(MainWindowShellTest, AFailingRefreshShowsInternalErrorAndTheWindowGoesOn)
{
    ui::MainWindow& window = open_admin_window();
    // Installed before the page is first shown, so that its first load fails. Throwing on
    // refresh_data alone lets the set-up calls through.
    page(WorkspacePage::Employees).on_call = [](const QString& call) {
        if (call == QStringLiteral("refresh_data")) {
            throw std::runtime_error("la base de datos no responde");
        }
    };

    switch_to(WorkspacePage::Employees);

    const auto critical = m_prompts.prompts_of(QStringLiteral("critical"));
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, QStringLiteral("Error interno"));
    // The 2 in tab[2] is the tab index of "Empleados", and the last line is the text of the
    // exception thrown above.
    EXPECT_EQ(critical[0].text,
              QStringLiteral("Ocurrio un error al refrescar tab[2].refresh_data. Revisa logs para mas detalle.\n"
                             "la base de datos no responde"));
    // A failed load still counts as loaded, so returning to the page does not repeat the error
    // box; a change that marks it dirty brings the next attempt.
    EXPECT_TRUE(window.pages().is_loaded(WorkspacePage::Employees));
    EXPECT_EQ(window.tabs()->currentIndex(), 2);

    // The exception must not leave navigation half done: the next page still loads once and the
    // header takes its name.
    switch_to(WorkspacePage::Schedules);
    EXPECT_EQ(page(WorkspacePage::Schedules).count(QStringLiteral("refresh_data")), 1);
    EXPECT_EQ(window.top_bar()->title_text(), QStringLiteral("Horarios"));
}

TEST_F(MainWindowShellTest, TheHeaderNamesTheSectionAndItsHelp)
{
    ui::MainWindow& window = open_admin_window();
    switch_to(WorkspacePage::Audit);
    EXPECT_EQ(window.top_bar()->title_text(), QStringLiteral("Auditoria"));
    EXPECT_EQ(window.top_bar()->title()->toolTip(), QStringLiteral("Auditoria"));
    EXPECT_EQ(window.top_bar()->help_button()->explanation(),
              QStringLiteral("Muestra quién realizó cambios sensibles y cuándo ocurrieron."));
    EXPECT_TRUE(window.top_bar()->greeting_accent()->isHidden());

    // The update section is expected to show the general help text, unlike the audit section,
    // which has its own.
    switch_to(WorkspacePage::Update);
    EXPECT_EQ(window.top_bar()->help_button()->explanation(),
              QStringLiteral("Muestra una explicación breve de la sección actual."));

    // With an empty tab label the header has no section name to show and falls back to the window
    // title. The label is cleared before the switch because the header is filled when the page
    // changes.
    window.tabs()->setTabText(window.page_index(WorkspacePage::Schedules), QString());
    switch_to(WorkspacePage::Schedules);
    EXPECT_EQ(window.top_bar()->title_text(), window.windowTitle());
}

// The sidebar's current row always names the page shown; the settings page has no row, so none is current there,
// and the row that was current before opens its page again with one click.
TEST_F(MainWindowShellTest, TheSidebarsCurrentRowFollowsEveryPageShown)
{
    ui::MainWindow& window = open_admin_window();
    const QListWidget* list = window.sidebar()->nav_list();
    struct PageCase
    {
        WorkspacePage page;
        // UTF-8 text of the expected sidebar row, or null for a page that has no row.
        const char* row;
    };
    // Settings comes up after three different pages, so clearing the current row is tried from
    // several rows. The last two entries matter to the step after the loop: it needs the window on
    // settings, reached from the dashboard.
    const PageCase cases[] = {
        {WorkspacePage::Employees, "Empleados"},
        {WorkspacePage::Dashboard, "Dashboard"},
        {WorkspacePage::Events, "Marcaciones"},
        {WorkspacePage::Settings, nullptr},
        {WorkspacePage::Schedules, "Horarios"},
        {WorkspacePage::Results, "Asistencia / Exportacion"},
        {WorkspacePage::Settings, nullptr},
        {WorkspacePage::Audit, "Auditoria"},
        {WorkspacePage::Kiosk, "Estacion QR"},
        {WorkspacePage::Update, "Actualización"},
        {WorkspacePage::Dashboard, "Dashboard"},
        {WorkspacePage::Settings, nullptr},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(window.tabs()->tabText(window.page_index(c.page)).toStdString());
        if (c.page == WorkspacePage::Settings) {
            // Opening settings asks for a confirmation and the admin password. Both answers must
            // be ready before switch_to, as the prompts come up during the switch.
            m_prompts.answer_question(QMessageBox::Yes);
            m_prompts.answer_text(QString::fromUtf8(kAdminPassword));
        }
        switch_to(c.page);
        // Stops the test if the switch was refused, since the row checks below would then describe
        // another page.
        ASSERT_EQ(window.tabs()->currentIndex(), window.page_index(c.page));
        if (c.row == nullptr) {
            // Qt keeps the current item and the selection apart, so a row could stay highlighted
            // with no current item; both must be empty.
            EXPECT_EQ(list->currentItem(), nullptr);
            EXPECT_TRUE(list->selectedItems().isEmpty());
        } else {
            ASSERT_NE(list->currentItem(), nullptr);
            EXPECT_EQ(list->currentItem()->text(), QString::fromUtf8(c.row));
            // The item carries its page's tab index as data, so this catches a row with the right
            // label that leads to another page.
            EXPECT_EQ(list->currentItem()->data(ui::kSidebarPageRole).toInt(), window.page_index(c.page));
        }
    }

    // From the settings page, a click on the dashboard's row opens the dashboard.
    const QListWidgetItem* dashboard = list->findItems(QStringLiteral("Dashboard"), Qt::MatchExactly).value(0);
    // value(0) gives null when no row matches, so a missing row ends the test here instead of
    // crashing on the next line.
    ASSERT_NE(dashboard, nullptr);
    // Setting the current item signals a change only if it differs from the present one. Had the
    // dashboard's row stayed current while settings was shown, this would do nothing and the page
    // would not open.
    const_cast<QListWidget*>(list)->setCurrentItem(const_cast<QListWidgetItem*>(dashboard));
    EXPECT_EQ(window.tabs()->currentIndex(), window.page_index(WorkspacePage::Dashboard));
}

TEST_F(MainWindowShellTest, OpensAMarkingFromTheDashboardInTheMarkingsPage)
{
    ui::MainWindow& window = open_admin_window();
    // No switch comes first: the call itself has to select the tab, load the page and then focus
    // marking 41.
    window.navigation().open_event_from_dashboard(41);
    EXPECT_EQ(window.tabs()->currentIndex(), window.page_index(WorkspacePage::Events));
    const QStringList& calls = page(WorkspacePage::Events).calls();
    EXPECT_EQ(page(WorkspacePage::Events).count(QStringLiteral("refresh_data")), 1);
    EXPECT_EQ(calls.last(), QStringLiteral("focus_event:41")) << "focused after it was loaded";

    // Fails the focusing step alone, so the expected box is the one titled "Error" that names
    // marking 42, not the "Error interno" box of a failed refresh.
    page(WorkspacePage::Events).on_call = [](const QString& call) {
        if (call.startsWith(QStringLiteral("focus_event"))) {
            throw std::runtime_error("sin conexión");
        }
    };
    window.navigation().open_event_from_dashboard(42);
    const auto critical = m_prompts.prompts_of(QStringLiteral("critical"));
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].title, QStringLiteral("Error"));
    EXPECT_EQ(critical[0].text, QStringLiteral("No se pudo abrir la marcación #42.\nsin conexión"));
}

TEST_F(MainWindowShellTest, ACompanyNameFromTheStationRenamesTheWindow)
{
    ui::MainWindow& window = open_admin_window();
    // Tabs count as white space too: the space, tab and space between the first two words become a
    // single space, and the outer spaces go.
    window.update_company_display_name(QStringLiteral("  Panadería \t La  Espiga "));
    EXPECT_EQ(window.company_display_name(), QStringLiteral("Panadería La Espiga"));
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Panadería La Espiga · Horalis · Beta ")));
    EXPECT_EQ(services().session_state.snapshot().company_name, "Panadería La Espiga");
    EXPECT_EQ(window.top_bar()->company_badge()->toolTip(),
              QStringLiteral("Empresa configurada en este cliente: Panadería La Espiga"));

    // A name of nothing but spaces is empty once trimmed, and the window then uses the generic
    // "Empresa".
    window.update_company_display_name(QStringLiteral("   "));
    EXPECT_EQ(window.company_display_name(), QStringLiteral("Empresa"));
}

} // namespace
} // namespace velmora::test
