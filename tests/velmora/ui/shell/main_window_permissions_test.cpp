/*
 * Opens the window for users with different permissions and checks which pages they reach, which
 * rights the pages receive and which prompts guard a sensitive section. A test signs a user in
 * against the temporary database, opens the window over recording pages and then changes grants or
 * switches pages. The outcome is read from the sidebar rows, the tabs, the calls the pages
 * recorded and the prompts. A grant goes to the database alone; the window follows once its rights
 * have been read again in a job, so tests wait before they check.
 */
#include <string>

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>

#include "main_window_fixture.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/session_state.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/user_rights.h"

namespace velmora::test {
namespace {

using ui::WorkspacePage;

// Overrides for create_user, which starts from the role's defaults: a permission left out would
// keep the default, so each one is switched off explicitly. They hold back the Audit, Kiosk and
// Results pages.
const domain::PermissionSet kWithoutGatedPages{
    {"view_audit", false}, {"manage_attendance_devices", false}, {"view_results_export", false}};

// Reads the label role instead of the item's text, because a collapsed sidebar empties the text of
// its rows. The list keeps row order, so comparing it checks the order of the pages as well as
// their presence.
QStringList sidebar_labels(const ui::MainWindow& window)
{
    QStringList labels;
    const QListWidget* list = window.sidebar()->nav_list();
    for (int row = 0; row < list->count(); ++row) {
        labels << list->item(row)->data(ui::kSidebarLabelRole).toString();
    }
    return labels;
}

class MainWindowPermissionsTest : public MainWindowTest
{
protected:
    /// Reads the rights again (in a job: the guard is armed) and waits until the window has applied them.
    static void refresh_rights(ui::MainWindow& window)
    {
        // The spy has to exist before the refresh is asked for: a signal sent earlier would not be
        // counted and the wait would run into its limit.
        QSignalSpy applied(&window.rights(), &ui::UserRights::security_context_refreshed);
        window.refresh_current_user_security_context();
        // qWaitFor keeps processing events, which lets the job's result reach the window, and
        // returns as soon as the signal was seen; 20000 ms is just the upper limit. A failed
        // ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() > 0; }, 20000));
    }
};

TEST_F(MainWindowPermissionsTest, PagesWithoutTheirPermissionLeaveTheSidebarAndDisableTheirTabs)
{
    const std::int64_t user_id = create_user("pgomez", "SUPERVISOR", kWithoutGatedPages);
    ui::MainWindow& window = open_window(sign_in("pgomez", kUserPassword));

    // The three gated pages have no row at all here, while the remaining ones keep their relative
    // order.
    EXPECT_EQ(sidebar_labels(window),
              (QStringList{QStringLiteral("Dashboard"),
                           QStringLiteral("Marcaciones"),
                           QStringLiteral("Empleados"),
                           QStringLiteral("Horarios"),
                           QStringLiteral("Actualización")}));
    // The classic profile hides the sidebar and shows the tab bar, so a gated page must be closed
    // there too. The sidebar stays hidden for the rest of the test, yet its rows are read again
    // below: they have to follow the rights even while out of sight.
    window.appearance().apply_theme_profile(QStringLiteral("classic"), false);
    EXPECT_FALSE(window.tabs()->tabBar()->isHidden());
    for (WorkspacePage gated : {WorkspacePage::Results, WorkspacePage::Audit, WorkspacePage::Kiosk}) {
        SCOPED_TRACE(ui::workspace_page_label(gated).toStdString());
        EXPECT_FALSE(window.tabs()->isTabEnabled(window.page_index(gated)));
    }
    // The counterpart of the loop: without it, a window that disabled all its tabs would pass.
    EXPECT_TRUE(window.tabs()->isTabEnabled(window.page_index(WorkspacePage::Schedules)));

    // Unchanged permissions keep the very same rows.
    const QListWidgetItem* first = window.sidebar()->nav_list()->item(0);
    refresh_rights(window);
    // Compares addresses, not labels, since a rebuild could produce equal labels from new items.
    // The pointer must not be dereferenced after the next refresh, which replaces the rows.
    EXPECT_EQ(window.sidebar()->nav_list()->item(0), first);

    // Granted later: the rows are rebuilt in their fixed order.
    grant(user_id, {{"view_audit", true}, {"manage_attendance_devices", true}, {"view_results_export", true}});
    refresh_rights(window);
    // The returning rows go back between the others instead of to the end: two land between
    // Empleados and Horarios, and Auditoria lands before Actualización.
    EXPECT_EQ(sidebar_labels(window),
              (QStringList{QStringLiteral("Dashboard"),
                           QStringLiteral("Marcaciones"),
                           QStringLiteral("Empleados"),
                           QStringLiteral("Estacion QR"),
                           QStringLiteral("Asistencia / Exportacion"),
                           QStringLiteral("Horarios"),
                           QStringLiteral("Auditoria"),
                           QStringLiteral("Actualización")}));
    EXPECT_TRUE(window.tabs()->isTabEnabled(window.page_index(WorkspacePage::Audit)));
}

// Covers a permission lost while its page is open: the window must leave that page by itself and
// move the sidebar selection along with the tab.
TEST_F(MainWindowPermissionsTest, AWithdrawnPermissionOfTheCurrentPageReturnsToTheDashboard)
{
    const std::int64_t user_id = create_user("pgomez", "SUPERVISOR");
    ui::MainWindow& window = open_window(sign_in("pgomez", kUserPassword));
    switch_to(WorkspacePage::Audit);
    // Makes sure the test really starts on the Audit page; had the window stayed on the Dashboard,
    // the final checks would pass without proving anything.
    ASSERT_EQ(window.tabs()->currentIndex(), window.page_index(WorkspacePage::Audit));

    grant(user_id, {{"view_audit", false}});
    refresh_rights(window);

    EXPECT_EQ(window.tabs()->currentIndex(), window.page_index(WorkspacePage::Dashboard));
    EXPECT_EQ(window.sidebar()->nav_list()->currentItem()->text(), QStringLiteral("Dashboard"));
}

TEST_F(MainWindowPermissionsTest, PagesGetTheirRightsFromThePermissionMap)
{
    // One permission is added to the operator's defaults. It must reach both the Dashboard and the
    // Results page as cost visibility, and must not bring overtime negotiation with it.
    create_user("lmejia", "OPERADOR", {{"view_dashboard_costs", true}});
    ui::MainWindow& window = open_window(sign_in("lmejia", kUserPassword));
    static_cast<void>(window);

    // An operator registers and edits markings but manages neither employees nor schedules.
    ASSERT_TRUE(page(WorkspacePage::Events).last_permissions);
    // Rights are worked out per page: the same user gets two true flags on the markings page and a
    // default-constructed set on the employees and schedules pages.
    EXPECT_EQ(*page(WorkspacePage::Events).last_permissions, (ui::WorkspacePermissions{true, true, false, false}));
    EXPECT_EQ(*page(WorkspacePage::Employees).last_permissions, (ui::WorkspacePermissions{}));
    EXPECT_EQ(*page(WorkspacePage::Schedules).last_permissions, (ui::WorkspacePermissions{}));
    // Recorded calls carry a bool as 1 or 0. The check looks for this call anywhere in the record,
    // so other calls before or after it do not matter.
    EXPECT_TRUE(page(WorkspacePage::Dashboard).calls().contains(QStringLiteral("set_cost_visibility:1")));
    EXPECT_TRUE(
        page(WorkspacePage::Dashboard).calls().contains(QStringLiteral("set_overtime_negotiation_permission:0")));
    EXPECT_TRUE(page(WorkspacePage::Results).calls().contains(QStringLiteral("set_cost_visibility:1")));
    EXPECT_FALSE(window.has_permission("manage_schedules"));
    // Blanks around the key are ignored, but an empty key counts as not granted.
    EXPECT_TRUE(window.has_permission("  register_markings "));
    EXPECT_FALSE(window.has_permission(""));
}

struct SettingsAccessCase
{
    const char* name;
    bool grant;
    // Empty when the attempt should end before the question, in which case no answer is queued.
    std::optional<QMessageBox::StandardButton> confirmation;
    // Queued in each case, even where no password box is expected; an empty optional plays a
    // cancelled box.
    std::optional<QString> password;
    bool opened;
    /// "title|text" of the warning, empty for none.
    const char* warning;
};

// The gates come in a fixed order: permission, confirmation, password. The cases stop at
// successive gates. A declined question, a cancelled box and a blank password end silently; a
// missing permission and a wrong password show a warning.
TEST_F(MainWindowPermissionsTest, TheSettingsPageAsksForPermissionConfirmationAndPassword)
{
    const SettingsAccessCase cases[] = {
        {"without permission",
         false,
         std::nullopt,
         std::nullopt,
         false,
         "Acceso restringido|No tienes permiso para abrir: Configuracion."},
        {"declined", true, QMessageBox::No, std::nullopt, false, ""},
        {"password box cancelled", true, QMessageBox::Yes, std::nullopt, false, ""},
        {"blank password", true, QMessageBox::Yes, QStringLiteral("   "), false, ""},
        {"wrong password",
         true,
         QMessageBox::Yes,
         QStringLiteral("Ruta-Segura-2025 "),
         false,
         "Acceso denegado|Contraseña incorrecta."},
        {"typed as created, trailing blank included",
         true,
         QMessageBox::Yes,
         QStringLiteral("Ruta-Segura-2024 "),
         true,
         ""},
    };
    int users = 0;
    for (const SettingsAccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The database lives through the whole loop, so each case gets a name of its own, usuario1
        // to usuario6.
        const std::string username = "usuario" + std::to_string(++users);
        // Uses the password with the trailing blank, so that the last case proves the blank
        // survives the password box, while the wrong one differs in a single digit, 2025 for 2024.
        create_user(username, "SUPERVISOR", {{"access_profiles_settings", c.grant}}, kAdminPassword);
        ui::MainWindow& window = open_window(sign_in(username, kAdminPassword));
        // Starts away from the Dashboard, so a refusal that fell back to the Dashboard instead of
        // staying on the current page would be noticed.
        switch_to(WorkspacePage::Employees);
        m_prompts.clear();
        if (c.confirmation) {
            m_prompts.answer_question(*c.confirmation);
        }
        // Answers are queued before the switch, because the prompts are answered while it runs.
        m_prompts.answer_text(c.password);

        switch_to(WorkspacePage::Settings);

        const int settings = window.page_index(WorkspacePage::Settings);
        if (c.opened) {
            EXPECT_EQ(window.tabs()->currentIndex(), settings);
            // An opened page loads its data exactly once; the refused branch expects no load, so
            // no sensitive data is read before the gates are passed.
            EXPECT_EQ(page(WorkspacePage::Settings).count(QStringLiteral("refresh_data")), 1);
            EXPECT_EQ(window.top_bar()->title_text(), QStringLiteral("Configuracion"));
        } else {
            EXPECT_EQ(window.tabs()->currentIndex(), window.page_index(WorkspacePage::Employees));
            EXPECT_EQ(window.top_bar()->title_text(), QStringLiteral("Empleados"));
            EXPECT_EQ(window.sidebar()->nav_list()->currentItem()->text(), QStringLiteral("Empleados"));
            EXPECT_EQ(page(WorkspacePage::Settings).count(QStringLiteral("refresh_data")), 0);
        }
        const auto warnings = m_prompts.prompts_of(QStringLiteral("warning"));
        if (QString::fromUtf8(c.warning).isEmpty()) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].title + QLatin1Char('|') + warnings[0].text, QString::fromUtf8(c.warning));
        }
        // Each user holding the permission sees the question once, whatever the later answer.
        if (c.grant) {
            // A warning box, not a plain question.
            EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("question")).empty());
            const auto questions = m_prompts.prompts_of(QStringLiteral("warning_question"));
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].title, QStringLiteral("Zona delicada"));
            EXPECT_EQ(questions[0].text, QStringLiteral("Vas a entrar a Configuracion.\nDeseas continuar?"));
        }
        // An empty optional compares unequal to Yes, so the case without permission is skipped
        // along with the declined one. A single password box is expected even after a wrong
        // password: the attempt ends instead of asking again.
        if (c.confirmation == QMessageBox::Yes) {
            const auto passwords = m_prompts.prompts_of(QStringLiteral("password"));
            ASSERT_EQ(passwords.size(), 1u);
            EXPECT_EQ(passwords[0].title, QStringLiteral("Acceso protegido"));
        }
    }
}

// The reverse of the settings case: this password was created without a blank, so the typed text
// fails as it stands and matches once the trailing blank is dropped.
TEST_F(MainWindowPermissionsTest, APasswordTypedWithATrailingBlankIsAlsoCheckedWithoutIt)
{
    create_user("pgomez", "SUPERVISOR");
    ui::MainWindow& window = open_window(sign_in("pgomez", kUserPassword));
    m_prompts.answer_question(QMessageBox::Yes);
    m_prompts.answer_text(QString::fromLatin1(kUserPassword) + QStringLiteral(" "));

    EXPECT_TRUE(window.request_sensitive_section_access(QStringLiteral("Ajustes salariales"),
                                                        QStringLiteral("access_salary_settings")));
    EXPECT_TRUE(m_prompts.prompts_of(QStringLiteral("warning")).empty());

    // Each request asks again.
    m_prompts.answer_question(QMessageBox::Yes);
    // The right password was given a moment ago, but a cancelled box still refuses: an earlier
    // success is not remembered.
    m_prompts.answer_text(std::nullopt);
    EXPECT_FALSE(window.request_sensitive_section_access(QStringLiteral("Ajustes salariales"),
                                                         QStringLiteral("access_salary_settings")));
}

TEST_F(MainWindowPermissionsTest, TheWindowKeepsTheSignedInUserWithItsSession)
{
    const application::SignedInUser signed_in = sign_in("admin", kAdminPassword, true);
    ui::MainWindow& window = open_window(signed_in);
    const application::SignedInUser& user = window.signed_in_user();
    EXPECT_EQ(user.user_id, m_admin_id);
    EXPECT_EQ(user.username, "admin");
    EXPECT_EQ(user.full_name, "Ana María Ruiz");
    // Two empty optionals would compare equal, so the token has to be present before the
    // comparison means anything; the expiry is handled the same way.
    ASSERT_TRUE(signed_in.session_token);
    EXPECT_EQ(user.session_token, signed_in.session_token);
    ASSERT_TRUE(user.session_expires_at);
    EXPECT_EQ(user.session_expires_at, signed_in.session_expires_at);
    EXPECT_TRUE(user.remembered_session);
    // Peers of the session state still read who signed in, never the token.
    EXPECT_EQ(services().session_state.snapshot().user, signed_in.session_user());
}

TEST_F(MainWindowPermissionsTest, TheOwnProfileChangeReadsTheNewRightsInAJob)
{
    const std::int64_t user_id = create_user("pgomez", "SUPERVISOR");
    ui::MainWindow& window = open_window(sign_in("pgomez", kUserPassword));
    ASSERT_TRUE(window.has_permission("view_audit"));
    grant(user_id, {{"view_audit", false}});

    QSignalSpy applied(&window.rights(), &ui::UserRights::security_context_refreshed);
    window.rights().apply_own_profile_change(
        QStringLiteral("pgomez"), QStringLiteral("Pedro Gómez"), QStringLiteral("MASCULINO"), QString());
    // The name is the record's at once; the rights wait for their read, which the guard keeps off the UI thread.
    EXPECT_EQ(window.signed_in_user().full_name, "Pedro Gómez");
    // The database already says no, but has_permission answers from the rights the window last
    // applied, and no events are processed between the call and this check.
    EXPECT_TRUE(window.has_permission("view_audit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() > 0; }, 20000));
    EXPECT_FALSE(window.has_permission("view_audit"));
    EXPECT_FALSE(sidebar_labels(window).contains(QStringLiteral("Auditoria")));
    EXPECT_FALSE(window.tabs()->isTabEnabled(window.page_index(WorkspacePage::Audit)));

    // A second change while a read runs is read again after it: the last grant wins.
    applied.clear();
    window.rights().forget_remembered_session();
    grant(user_id, {{"view_audit", true}});
    window.rights().forget_remembered_session();
    // Waits for the permission itself, not for the signal: the first read may still apply the old
    // rights and signal before the second read brings the new grant.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.has_permission("view_audit"); }, 20000));
    EXPECT_TRUE(sidebar_labels(window).contains(QStringLiteral("Auditoria")));
    EXPECT_FALSE(window.signed_in_user().remembered_session);
}

} // namespace
} // namespace velmora::test
