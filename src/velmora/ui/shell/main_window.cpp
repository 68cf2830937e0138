/*
 * Assembles the signed-in window from its parts and forwards most calls to them. The constructor
 * authenticates the session, builds the frame, then creates the close, navigation, change and
 * session-ending parts in an order that lets each take references to parts already made; callbacks
 * reach those made later through the window's members. Structure and attendance changes reported
 * by pages travel through the change coalescer to the page host, which refreshes the pages. Once a
 * close has begun, is_closing() turns true, and the parts ask it through callbacks before they
 * act.
 */
#include "velmora/ui/shell/main_window.h"

#include <algorithm>
#include <set>

#include <QLabel>
#include <QTabWidget>

#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/session_state.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_runner.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/change_propagation.h"
#include "velmora/ui/shell/close_coordinator.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/page_navigation.h"
#include "velmora/ui/shell/profile_application.h"
#include "velmora/ui/shell/session_ending.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/top_bar_actions.h"
#include "velmora/ui/shell/user_rights.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/shell/window_settings_writer.h"
#include "velmora/ui/shell/window_shell.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";
// Names both the task scope's jobs and the view lifecycle's scheduled work as this window's.
constexpr const char* kOwner = "main-window";

// Trims the ends and collapses inner whitespace, so "  Acme   Sur " gives "Acme Sur". A name of
// blanks only gives "Empresa", so neither the title nor the top bar is ever left without a name.
QString clean_company_name(const QString& name)
{
    const QString clean = name.simplified();
    return clean.isEmpty() ? QStringLiteral("Empresa") : clean;
}

} // namespace

QString main_window_title(const QString& company)
{
    // Both places are filled by one arg() call, in a single pass: a company name that itself
    // contains "%2" stays as typed instead of taking the version.
    return QStringLiteral("%1 · Horalis · Beta %2").arg(company, QString::fromLatin1(config::APP_VERSION));
}

MainWindow::MainWindow(const application::Services& services,
                       ManagedTaskRunner& task_runner,
                       const application::SignedInUser& signed_in_user,
                       WorkspacePageFactory page_factory,
                       MainWindowOptions options,
                       QWidget* parent)
    : QMainWindow(parent)
    , m_services(services)
    , m_task_runner(task_runner)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("mainWindow"));
    // Boxes passed in are only borrowed; the window's own are kept in m_own_prompts. From here on
    // m_prompts is not null, and the parts below are handed it dereferenced.
    m_prompts = m_options.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }

    // The copy must be in place before build_central_widget(), which hands m_user to the sidebar
    // and to the rights.
    m_user = signed_in_user;
    m_services.session_state.authenticate(m_user.session_user());

    // The scope comes before the jobs, which keep to it by pointer. The members are declared in
    // the same order, so the jobs are destroyed first.
    m_task_scope = std::make_unique<ManagedTaskScope>(m_task_runner, QString::fromLatin1(kOwner));
    m_jobs = std::make_unique<ServiceJobs>(m_task_scope.get(), this);
    m_lifecycle = new ManagedViewLifecycle(this, QString::fromLatin1(kOwner));

    // A name that was passed in wins by being present, not by its content: an empty string is
    // shown as "Empresa" without a settings read.
    m_company_name = clean_company_name(QString::fromStdString(
        m_options.company_name ? *m_options.company_name
                               : m_services.settings.get_str(domain::kSettings.company_display_name)));
    m_services.session_state.set_company(m_company_name.toStdString());
    setWindowTitle(main_window_title(m_company_name));
    setMinimumSize(860, 560);
    resize(1360, 860);

    build_central_widget();
    // Needs the notice made by build_central_widget(). The first callback looks up
    // m_session_ending when the close is requested, as that part is created further down. The
    // revocation runs on a pool thread, so it captures the auth service itself and does not go
    // through the window.
    m_closer = new CloseCoordinator(*this,
                                    m_task_runner,
                                    *m_close_notice,
                                    {[this] { m_session_ending->stop_work_for_close(); },
                                     [&auth = m_services.auth](const std::string& token) {
                                         (void)auth.revoke_session(token, "APPLICATION_CLOSED");
                                     },
                                     {}});
    m_top_bar->set_company_name(m_company_name, QStringLiteral("Nombre de la empresa configurado en Estación QR."));
    // The page callbacks use m_navigation and m_changes, both still null here. That holds because
    // no page is built before a later turn of the event loop; building one at this point would
    // break it.
    build_pages(page_factory);

    m_navigation = new PageNavigation({*this,
                                       *m_tabs,
                                       *m_sidebar,
                                       *m_top_bar,
                                       *m_page_host,
                                       *m_appearance,
                                       *m_rights,
                                       m_user,
                                       m_services.clock,
                                       *m_prompts,
                                       [this] {
                                           return is_closing();
                                       }},
                                      this);
    // The closing check is made when a change is delivered, not when it is notified, so a change
    // still waiting when the close begins is dropped.
    m_changes = new ChangeCoalescer(
        [this](ChangeKind kind) {
            if (!is_closing()) {
                m_page_host->apply_change(kind);
            }
        },
        this);
    // Comes last of the parts because it takes references to nearly all the others, each
    // dereferenced right here.
    m_session_ending = new SessionEnding(
        {*this,
         m_services,
         m_user,
         *m_prompts,
         *m_jobs,
         *m_sidebar,
         *m_top_bar,
         *m_appearance,
         *m_navigation,
         *m_changes,
         *m_lifecycle,
         *m_page_host,
         *m_task_scope},
        {[this] { return is_closing(); }, m_options.clear_remembered_login, m_options.quit_application},
        this);

    // The sidebar gets its rows before one is marked as selected. The rights are asked for before
    // the gates are first put, and the dashboard opens last, after gates and look have been set
    // going.
    m_navigation->populate_sidebar_nav();
    m_appearance->sync_sidebar_selection(m_tabs->currentIndex());
    m_navigation->update_top_header_for_tab(m_tabs->currentIndex());
    m_rights->read_at_start();
    m_rights->apply_user_permissions_ui();
    m_appearance->start(read_start_look(m_services.settings, signed_in_user_id(m_user)));
    m_navigation->open_dashboard_initially();
}

// Left to Qt, the pages would be deleted by the QWidget base destructor, which runs after
// m_page_host, m_jobs and m_task_scope are already destroyed.
MainWindow::~MainWindow()
{
    // The pages go first, while the page host and everything their signals reach still exist. Deleted in place:
    // taken out first, the whole tree would be restyled as a window of its own just before it goes.
    delete centralWidget();
}

bool MainWindow::is_closing() const
{
    // The parts made in build_central_widget() already hold callbacks to this method while
    // m_closer is still null; until it exists the window counts as not closing.
    return m_closer != nullptr && m_closer->closing();
}

application::AppClock& MainWindow::app_clock() const
{
    return m_services.clock;
}

// Creates the page host, then the looks, then the rights, as each later one takes the page host.
// The prompts, user, jobs and lifecycle must be set before the call.
void MainWindow::build_central_widget()
{
    const WindowShell shell = build_window_shell(*this, m_services.clock.is_development_mode());
    m_sidebar = shell.sidebar;
    m_top_bar = shell.top_bar;
    m_close_notice = shell.close_notice;
    m_tabs = shell.tabs;
    m_sidebar->set_user(m_user);
    new TopBarActions(
        *this,
        *m_top_bar,
        *m_prompts,
        {m_options.open_settings_centre, m_options.open_dev_clock},
        [this] { return is_closing(); },
        this);

    m_page_host = std::make_unique<PageHost>(*m_tabs, *m_prompts, this);
    // The user is read at each call, so a later change of m_user is followed. An id of 7 is passed
    // on as the acting user; 0 or a negative id gives no actor.
    auto writer = std::make_unique<WindowSettingsWriter>(*m_jobs, m_services.settings, [this] {
        return m_user.user_id > 0 ? std::optional<std::int64_t>(m_user.user_id) : std::nullopt;
    });
    const std::filesystem::path ui_root =
        m_options.ui_root_dir.empty() ? config::settings().base_dir : m_options.ui_root_dir;
    m_appearance = new WindowAppearance(appearance_parts(*this, shell, *m_page_host, *m_lifecycle, ui_root),
                                        {[this] { return is_closing(); },
                                         [this] {
                                             // Called only once the navigation exists: the window is laid out then.
                                             if (m_navigation != nullptr) {
                                                 m_navigation->update_top_header_for_tab(m_tabs->currentIndex());
                                             }
                                         }},
                                        std::move(writer),
                                        this);

    // Boxes given by a test answer the password too; the real window asks in the protected password dialog.
    SensitivePasswordPrompt ask_password = m_options.ask_password;
    // A prompt given in the options wins, then given boxes, then the dialog. The test is on
    // m_options.prompts because m_prompts is already set either way and would always choose the
    // boxes.
    if (!ask_password) {
        ask_password = m_options.prompts != nullptr
                           ? prompts_password_prompt(*m_prompts)
                           : sensitive_password_dialog_prompt(*m_prompts, &m_services.central_recovery, m_task_runner);
    }
    // The last two callbacks use m_navigation unchecked, so nothing may trigger them before the
    // constructor has made it; it calls read_at_start() only after that.
    m_rights = new UserRights({*this,
                               m_services.auth,
                               m_services.session_state,
                               m_user,
                               *m_prompts,
                               *m_jobs,
                               *m_tabs,
                               *m_page_host,
                               std::move(ask_password)},
                              {[this] { return is_closing(); },
                               [this] { m_navigation->populate_sidebar_nav(); },
                               [this] {
                                   m_navigation->update_top_header_for_tab(m_tabs->currentIndex());
                               }},
                              this);
}

void MainWindow::build_pages(WorkspacePageFactory& page_factory)
{
    const WorkspacePageContext context{
        m_services,
        m_task_runner,
        m_user,
        [this] { on_structure_changed(); },
        [this] { on_attendance_changed(); },
        [this](std::int64_t event_id) { m_navigation->open_event_from_dashboard(event_id); },
        [this](const QString& name) { update_company_display_name(name); },
        [this](const QString& profile) { m_appearance->apply_theme_profile(profile, false); },
    };
    // No page is built with the window, the start page neither: the window's first turn makes, styles and shows its
    // frame, and each page is built in the turn after it first shows, given the window's state then.
    m_page_host->set_built_hook([this](WorkspacePage page, WorkspaceTab& tab) {
        // A page built late missed the looks and rights applied to the window before it existed,
        // so it catches up here.
        m_appearance->dress_page(page, tab);
        m_rights->apply_page_permissions(page);
    });
    // Naming every page in this set is what makes build() put all of them off. The factory is
    // moved into the host, so the constructor's page_factory is spent afterwards.
    const std::set<WorkspacePage> built_when_shown(ALL_WORKSPACE_PAGES.begin(), ALL_WORKSPACE_PAGES.end());
    m_page_host->build(std::move(page_factory), context, built_when_shown);
}

WorkspaceTab* MainWindow::page(WorkspacePage page) const
{
    return m_page_host->page(page);
}

int MainWindow::page_index(WorkspacePage page) const
{
    return m_page_host->index_of(page);
}

bool MainWindow::has_permission(std::string_view permission_key) const
{
    return m_rights->has_permission(permission_key);
}

void MainWindow::refresh_current_user_security_context()
{
    m_rights->refresh_current_user_security_context();
}

bool MainWindow::request_sensitive_section_access(const QString& section_label, const QString& permission_key)
{
    return m_rights->request_sensitive_section_access(section_label, permission_key);
}

void MainWindow::on_structure_changed()
{
    m_changes->notify(ChangeKind::Structure);
}

void MainWindow::on_attendance_changed()
{
    m_changes->notify(ChangeKind::Attendance);
}

// Goes straight to the page host, without the coalescer's wait or the closing check that coalesced
// changes get.
void MainWindow::refresh_or_mark_dirty(WorkspacePage page, bool refresh_results_filter)
{
    m_page_host->refresh_or_mark_dirty(page, refresh_results_filter);
}

// Changes what is shown and the session state only; nothing is written to the settings here. A
// blank name shows as "Empresa" in all three places.
void MainWindow::update_company_display_name(const QString& name)
{
    const QString clean = clean_company_name(name);
    m_company_name = clean;
    m_services.session_state.set_company(clean.toStdString());
    m_top_bar->set_company_name(clean, QStringLiteral("Empresa configurada en este cliente: %1").arg(clean));
    setWindowTitle(main_window_title(clean));
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The looks are made inside build_central_widget(); a resize delivered before that has nothing
    // to lay out.
    if (m_appearance == nullptr) {
        return;
    }
    // Qt does not support exceptions leaving an event handler, so a failed layout is logged and
    // the window keeps running.
    try {
        m_appearance->window_resized();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "main_window.resize_failed", std::current_exception());
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Put off through the lifecycle because the layout may not have given the header its final
    // size while the show event is still being handled.
    m_lifecycle->schedule(QStringLiteral("top-header-geometry"),
                          [this] { m_appearance->refresh_top_header_geometry(); });
}

} // namespace velmora::ui
