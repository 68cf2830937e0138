/*
 * Checks how the window's look follows its settings: which theme profile opens, how the sidebar
 * collapses, where its button sits at each zoom, and what the user card and the rows show. Most
 * tests open an administrator's window, change it through its appearance object or a click, and
 * read back widget state, geometry and stored settings. Changes made in an open window are stored
 * by a job, so those tests wait for the setting; passing false applies a change without storing
 * it. The user card's text rules are checked on a sidebar alone, without window or database.
 */
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "main_window_fixture.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/window_appearance.h"

namespace velmora::test {
namespace {

using ui::WorkspacePage;

class MainWindowProfileTest : public MainWindowTest
{
};

// While the migration flag is 0, classic and unknown keys open as premium_dark; once it is 1, an
// unknown key falls back to classic and a stored classic is respected. So "neon" opens as
// premium_dark with 0 and as classic with 1, while a premium key is kept.
TEST_F(MainWindowProfileTest, AStoredClassicMovesToPremiumDarkOnceAndAChosenClassicSticks)
{
    struct Case
    {
        const char* name;
        const char* stored;
        const char* migrated;
        const char* opens;
    };
    const Case cases[] = {
        {"classic before the move", "classic", "0", "premium_dark"},
        {"unknown key before the move", "neon", "0", "premium_dark"},
        {"unknown key after the move", "neon", "1", "classic"},
        {"premium profile", "premium_light", "0", "premium_light"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are written in each pass, before the window opens, because opening a window
        // may itself change them and would otherwise leak into the next case.
        store_setting("ui_theme_profile", c.stored);
        store_setting("ui_theme_profile_migrated_to_premium", c.migrated);
        ui::MainWindow& window = open_admin_window();
        EXPECT_EQ(window.appearance().theme_profile(), QString::fromLatin1(c.opens));
        // The profile is mirrored in a property of the window and of the tabs; both must agree
        // with what the appearance reports.
        EXPECT_EQ(window.property("themeProfile").toString(), QString::fromLatin1(c.opens));
        EXPECT_EQ(window.tabs()->property("themeProfile").toString(), QString::fromLatin1(c.opens));
    }

    // The loop ended with premium_light stored, so the move is set up afresh to look at what it
    // writes.
    store_setting("ui_theme_profile", "classic");
    store_setting("ui_theme_profile_migrated_to_premium", "0");
    open_admin_window();
    // Read without a wait: when the window has been opened, both the new profile and the flag must
    // already be stored. The flag is what keeps the move from happening twice.
    EXPECT_EQ(stored_setting("ui_theme_profile"), "premium_dark");
    EXPECT_EQ(stored_setting("ui_theme_profile_migrated_to_premium"), "1");

    m_window->appearance().apply_theme_profile(QStringLiteral("classic"), true);
    // Stored in a job of the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_theme_profile") == "classic"; }, 20000));
    // Opened only after the write was seen. The window now finds classic with the flag at 1, so it
    // takes it as the user's choice.
    ui::MainWindow& reopened = open_admin_window();
    EXPECT_EQ(reopened.appearance().theme_profile(), QStringLiteral("classic"));
    // The property holds the text "true" or "false", not a bool.
    EXPECT_EQ(reopened.property("premiumLayout").toString(), QStringLiteral("false"));
    EXPECT_TRUE(reopened.sidebar()->isHidden());
    EXPECT_FALSE(reopened.tabs()->tabBar()->isHidden());
    // Even an administrator gets no visible Settings tab in the classic profile, where the tab bar
    // is shown.
    EXPECT_FALSE(reopened.tabs()->isTabVisible(reopened.page_index(WorkspacePage::Settings)));
}

TEST_F(MainWindowProfileTest, ACollapsedSidebarIsStoredAndKeptAcrossProfileSwitches)
{
    ui::MainWindow& window = open_admin_window();
    window.appearance().apply_theme_profile(QStringLiteral("premium_mid"), false);
    EXPECT_EQ(window.property("premiumLayout").toString(), QStringLiteral("true"));
    // isHidden reports whether the widget itself was hidden, so the check holds whether or not the
    // window is on screen.
    EXPECT_TRUE(window.tabs()->tabBar()->isHidden());
    EXPECT_EQ(window.sidebar()->width(), 270);

    // A real click goes through the button's own handler, which also stores the new state; the
    // calls with false used elsewhere skip that.
    QTest::mouseClick(window.sidebar()->toggle_button(), Qt::LeftButton);

    EXPECT_TRUE(window.appearance().sidebar_collapsed());
    EXPECT_EQ(window.sidebar()->width(), 82);
    EXPECT_EQ(window.sidebar()->toggle_button()->toolTip(), QStringLiteral("Expandir menu"));
    EXPECT_EQ(window.sidebar()->property("collapsed").toString(), QStringLiteral("true"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_sidebar_collapsed") == "1"; }, 20000));
    const QListWidgetItem* first = window.sidebar()->nav_list()->item(0);
    // A collapsed row shows just its icon, so the label moves to the tooltip. Code that looks for
    // a row by its text finds nothing in this state.
    EXPECT_TRUE(first->text().isEmpty());
    EXPECT_EQ(first->toolTip(), QStringLiteral("Dashboard"));
    // The collapse button straddles the sidebar's right edge.
    EXPECT_EQ(window.sidebar()->toggle_button()->geometry().topLeft(), QPoint(82 - 25, 64));

    // Classic has no collapsible sidebar and reports it as not collapsed, but this must not
    // overwrite the user's choice, which stays stored as 1.
    window.appearance().apply_theme_profile(QStringLiteral("classic"), false);
    EXPECT_FALSE(window.appearance().sidebar_collapsed());
    EXPECT_TRUE(window.sidebar()->toggle_button()->isHidden());
    EXPECT_EQ(stored_setting("ui_sidebar_collapsed"), "1") << "a profile switch stores nothing";

    // Back in a sidebar profile, the collapse made before the detour returns without another
    // click.
    window.appearance().apply_theme_profile(QStringLiteral("premium_mid"), false);
    EXPECT_TRUE(window.appearance().sidebar_collapsed());
    EXPECT_EQ(window.sidebar()->width(), 82);

    QTest::mouseClick(window.sidebar()->toggle_button(), Qt::LeftButton);
    EXPECT_EQ(window.sidebar()->width(), 270);
    EXPECT_EQ(window.sidebar()->toggle_button()->toolTip(), QStringLiteral("Colapsar menu"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_setting("ui_sidebar_collapsed") == "0"; }, 20000));
}

// The collapse button hangs over the sidebar's edge: the pages start past it in every sidebar profile, expanded and
// collapsed, at every zoom, so it never covers a page's first letters.
TEST_F(MainWindowProfileTest, TheCollapseButtonCoversNoPage)
{
    ui::MainWindow& window = open_admin_window();
    window.resize(1600, 962);
    // The window has to be on screen here: the test measures real layout positions and asks
    // isVisible, which is false for children of a window not shown.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Maps each widget into window coordinates, since positions relative to different parents
    // could not be compared.
    const auto place = [&](const QWidget* widget) {
        return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    };
    for (const char* profile : {"premium_dark", "premium_light", "vantorel_light"}) {
        window.appearance().apply_theme_profile(QString::fromLatin1(profile), false);
        for (const bool collapsed : {false, true}) {
            window.appearance().set_sidebar_collapsed(collapsed, false);
            for (const int zoom : {100, 145, 170}) {
                SCOPED_TRACE(std::string(profile) + (collapsed ? " collapsed " : " expanded ") + std::to_string(zoom));
                window.appearance().apply_zoom(zoom, false, false);
                // Lets pending layout work finish; otherwise the positions could still be those of
                // the previous zoom.
                QApplication::processEvents();
                const QRect toggle = place(window.sidebar()->toggle_button());
                // A button that is not shown would cover nothing, and the overlap check would
                // prove nothing.
                ASSERT_TRUE(window.sidebar()->toggle_button()->isVisible());
                // QRect::right() is one less than the true edge, hence the + 1. A sidebar starting
                // at 0 and 82 wide has right() 81 and its edge at 82; with half a button being 25,
                // the button starts at 57.
                EXPECT_EQ(toggle.left(), place(window.sidebar()).right() + 1 - toggle.width() / 2)
                    << "straddles the edge";
                EXPECT_FALSE(toggle.intersects(place(window.tabs())))
                    << "button " << toggle.left() << ".." << toggle.right() << ", pages from "
                    << place(window.tabs()).left();
            }
        }
    }
}

// The brand panel and the plain brand label exclude each other: a brand profile shows the panel
// with the user card, a premium one the label. A collapsed brand profile shows none of the three.
TEST_F(MainWindowProfileTest, TheBrandProfilesShowTheBrandAndUserCardOnlyWhileExpanded)
{
    ui::MainWindow& window = open_admin_window();
    window.appearance().apply_theme_profile(QStringLiteral("vantorel_dark"), false);
    ui::Sidebar& sidebar = *window.sidebar();
    EXPECT_FALSE(sidebar.brand_panel()->isHidden());
    EXPECT_FALSE(sidebar.user_card()->isHidden());
    EXPECT_TRUE(sidebar.brand_label()->isHidden());
    // The labels are found by object name, so renaming one in the sidebar means changing it here
    // too.
    EXPECT_EQ(sidebar.findChild<QLabel*>(QStringLiteral("sidebarUserName"))->text(), QStringLiteral("Ana"));
    EXPECT_EQ(sidebar.findChild<QLabel*>(QStringLiteral("sidebarUserRole"))->text(), QStringLiteral("Supervisor"));

    window.appearance().set_sidebar_collapsed(true, false);
    EXPECT_TRUE(sidebar.brand_panel()->isHidden());
    EXPECT_TRUE(sidebar.user_card()->isHidden());
    EXPECT_TRUE(sidebar.brand_label()->isHidden());

    // Expanded before the switch, because a collapse is carried over to the next sidebar profile.
    window.appearance().set_sidebar_collapsed(false, false);
    window.appearance().apply_theme_profile(QStringLiteral("premium_light"), false);
    EXPECT_TRUE(sidebar.brand_panel()->isHidden());
    EXPECT_FALSE(sidebar.brand_label()->isHidden());
    EXPECT_EQ(sidebar.brand_label()->text(), QStringLiteral("Menu"));
}

TEST(SidebarUserCardTest, ShowsTheFirstNameAndTheCapitalisedRoleWithUsuarioAsLastResort)
{
    struct Case
    {
        const char* name;
        std::string full_name;
        std::string username;
        std::string role;
        const char* shown_name;
        const char* shown_role;
    };
    // Leading blanks are skipped before the first word is taken. In the role, each word gets one
    // capital and runs of blanks shrink to one, so "jefe de  AREA" becomes "Jefe De Area". A user
    // name of blanks counts as missing, which leads to "Usuario".
    const Case cases[] = {
        {"first word of the full name", "  Ana   María Ruiz", "aruiz", "SUPERVISOR", "Ana", "Supervisor"},
        {"user name when the full name is blank", "   ", "jperez", "jefe de  AREA", "jperez", "Jefe De Area"},
        {"nothing to show", "", " ", "  ", "Usuario", "Usuario"},
    };
    // One sidebar serves all cases, so set_user must replace both texts; the last case would
    // otherwise still show the user before it.
    ui::Sidebar sidebar;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        application::SignedInUser user;
        user.full_name = c.full_name;
        user.username = c.username;
        user.role = c.role;
        sidebar.set_user(user);
        EXPECT_EQ(sidebar.findChild<QLabel*>(QStringLiteral("sidebarUserName"))->text(),
                  QString::fromUtf8(c.shown_name));
        EXPECT_EQ(sidebar.findChild<QLabel*>(QStringLiteral("sidebarUserRole"))->text(),
                  QString::fromUtf8(c.shown_role));
    }
}

TEST_F(MainWindowProfileTest, SidebarRowsTakeTheProfileColoursAndReuseTheirTintedIcons)
{
    ui::MainWindow& window = open_admin_window();
    window.appearance().apply_theme_profile(QStringLiteral("premium_dark"), false);
    switch_to(WorkspacePage::Employees);
    const QListWidget* list = window.sidebar()->nav_list();
    const ui::SidebarPalette palette = ui::sidebar_palette(QStringLiteral("premium_dark"));
    for (int row = 0; row < list->count(); ++row) {
        // Finding the active row by its text works because the sidebar is expanded here.
        const bool active = list->item(row)->text() == QStringLiteral("Empleados");
        EXPECT_EQ(list->item(row)->foreground().color(), active ? palette.active : palette.inactive_text) << row;
    }

    // Every icon fills its square, the small standard fallback of the QR station too, so the labels line up.
    for (int row = 0; row < list->count(); ++row) {
        // actualSize never exceeds what the icon can supply, so an icon drawn too small would
        // report less than 26 by 26.
        EXPECT_EQ(list->item(row)->icon().actualSize(QSize(26, 26)), QSize(26, 26)) << row;
    }

    // Counts the icons tinted so far; applying the same state again must leave it unchanged, while
    // a new zoom must raise it.
    const int draws = window.sidebar()->tinted_icon_draws();
    window.appearance().apply_sidebar_visual_state();
    EXPECT_EQ(window.sidebar()->tinted_icon_draws(), draws) << "same zoom, cached icons";

    window.appearance().apply_zoom(120, false, false);
    EXPECT_GT(window.sidebar()->tinted_icon_draws(), draws) << "a zoom change tints again at the new size";
    EXPECT_EQ(list->iconSize(), QSize(28, 28));
}

} // namespace
} // namespace velmora::test
