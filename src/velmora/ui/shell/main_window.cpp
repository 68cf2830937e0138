#include "velmora/ui/shell/main_window.h"

#include <algorithm>
#include <set>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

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
#include "velmora/ui/shell/profile_application.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/shell/window_settings_writer.h"
#include "velmora/ui/shell/window_shell.h"
#include "velmora/ui/theme/context_help_button.h"
#include "velmora/ui/theme/greeting.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";
constexpr const char* kOwner = "main-window";
constexpr int kGreetingIntervalMs = 60000;

QString clean_company_name(const QString& name)
{
    const QString clean = name.simplified();
    return clean.isEmpty() ? QStringLiteral("Empresa") : clean;
}

} // namespace

QString main_window_title(const QString& company)
{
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
    m_prompts = m_options.prompts;
    if (m_prompts == nullptr) {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    // Boxes given by a test answer the password too; the real window asks in the protected password dialog.
    if (m_options.ask_password) {
        m_ask_password = m_options.ask_password;
    } else if (m_options.prompts != nullptr) {
        m_ask_password = prompts_password_prompt(*m_prompts);
    } else {
        m_ask_password = sensitive_password_dialog_prompt(*m_prompts, &m_services.central_recovery, m_task_runner);
    }

    m_user = signed_in_user;
    m_services.session_state.authenticate(m_user.session_user());

    m_task_scope = std::make_unique<ManagedTaskScope>(m_task_runner, QString::fromLatin1(kOwner));
    m_jobs = std::make_unique<ServiceJobs>(m_task_scope.get(), this);
    m_lifecycle = new ManagedViewLifecycle(this, QString::fromLatin1(kOwner));

    m_company_name = clean_company_name(QString::fromStdString(
        m_options.company_name ? *m_options.company_name
                               : m_services.settings.get_str(domain::kSettings.company_display_name)));
    m_services.session_state.set_company(m_company_name.toStdString());
    setWindowTitle(main_window_title(m_company_name));
    setMinimumSize(860, 560);
    resize(1360, 860);

    build_central_widget();
    m_closer = new CloseCoordinator(*this,
                                    m_task_runner,
                                    *m_close_notice,
                                    {[this] { stop_work_for_close(); },
                                     [&auth = m_services.auth](const std::string& token) {
                                         (void)auth.revoke_session(token, "APPLICATION_CLOSED");
                                     },
                                     {}});
    m_top_bar->set_company_name(m_company_name, QStringLiteral("Nombre de la empresa configurado en Estación QR."));
    build_pages(page_factory);

    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        try {
            on_tab_changed(index);
        } catch (...) {
            diagnostics::log_exception(
                diagnostics::LogLevel::ERROR, kLogger, "main_window.tab_change_failed", std::current_exception());
        }
    });
    m_greeting_timer = new QTimer(this);
    m_greeting_timer->setInterval(kGreetingIntervalMs);
    connect(m_greeting_timer, &QTimer::timeout, this, [this] {
        if (!is_closing() && m_tabs->currentIndex() == page_index(WorkspacePage::Dashboard)) {
            update_top_header_for_tab(m_tabs->currentIndex());
        }
    });
    m_greeting_timer->start();

    m_changes = new ChangeCoalescer([this](ChangeKind kind) { handle_change(kind); }, this);

    populate_sidebar_nav();
    m_appearance->sync_sidebar_selection(m_tabs->currentIndex());
    update_top_header_for_tab(m_tabs->currentIndex());
    read_security_context_at_start();
    apply_user_permissions_ui();
    m_appearance->start(read_start_look(m_services.settings, signed_in_user_id(m_user)));
    open_dashboard_initially();
}

MainWindow::~MainWindow()
{
    // The pages go first, while the page host and everything their signals reach still exist. Deleted in place:
    // taken out first, the whole tree would be restyled as a window of its own just before it goes.
    delete centralWidget();
}

bool MainWindow::is_closing() const
{
    return m_closer != nullptr && m_closer->closing();
}

application::AppClock& MainWindow::app_clock() const
{
    return m_services.clock;
}

void MainWindow::build_central_widget()
{
    const WindowShell shell = build_window_shell(*this, m_services.clock.is_development_mode());
    m_sidebar = shell.sidebar;
    m_top_bar = shell.top_bar;
    m_close_notice = shell.close_notice;
    m_tabs = shell.tabs;
    m_sidebar->set_user(m_user);
    connect(m_sidebar, &Sidebar::page_requested, this, [this](int index) {
        if (index >= 0 && index != m_tabs->currentIndex()) {
            m_tabs->setCurrentIndex(index);
        }
    });
    connect(m_sidebar, &Sidebar::user_card_menu_requested, this, &MainWindow::show_user_menu);
    m_top_bar->title()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_top_bar->title(), &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // Where the profile hides the user card, the greeting carries its menu.
        if (m_sidebar->user_card()->isHidden()) {
            show_user_menu(m_top_bar->title()->mapToGlobal(position));
        }
    });
    connect(m_top_bar->gear_button(), &QToolButton::clicked, this, [this] {
        run_action("open_appearance_dialog", m_options.open_settings_centre);
    });
    if (m_top_bar->dev_clock_button() != nullptr) {
        connect(m_top_bar->dev_clock_button(), &QToolButton::clicked, this, [this] {
            run_action("open_dev_clock_dialog", m_options.open_dev_clock);
        });
    }
    connect(m_top_bar->logout_button(), &QPushButton::clicked, this, &QWidget::close);

    m_page_host = std::make_unique<PageHost>(*m_tabs, *m_prompts, this);
    auto writer = std::make_unique<WindowSettingsWriter>(*m_jobs, m_services.settings, [this] {
        return m_user.user_id > 0 ? std::optional<std::int64_t>(m_user.user_id) : std::nullopt;
    });
    const std::filesystem::path ui_root =
        m_options.ui_root_dir.empty() ? config::settings().base_dir : m_options.ui_root_dir;
    m_appearance = new WindowAppearance(appearance_parts(*this, shell, *m_page_host, *m_lifecycle, ui_root),
                                        {[this] { return is_closing(); },
                                         [this] {
                                             update_top_header_for_tab(m_tabs->currentIndex());
                                         }},
                                        std::move(writer),
                                        this);
}

void MainWindow::run_action(const char* name, const std::function<void()>& action)
{
    if (!action || is_closing()) {
        return;
    }
    try {
        action();
    } catch (const std::exception& error) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   std::string("main_window.action_failed action=") + name,
                                   std::current_exception());
        m_prompts->critical(this, QStringLiteral("Error"), QString::fromStdString(error.what()));
    } catch (...) {
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   std::string("main_window.action_failed action=") + name,
                                   std::current_exception());
    }
}

void MainWindow::build_pages(WorkspacePageFactory& page_factory)
{
    const WorkspacePageContext context{
        m_services,
        m_task_runner,
        m_user,
        [this] { on_structure_changed(); },
        [this] { on_attendance_changed(); },
        [this](std::int64_t event_id) { open_event_from_dashboard(event_id); },
        [this](const QString& name) { update_company_display_name(name); },
        [this](const QString& profile) { m_appearance->apply_theme_profile(profile, false); },
    };
    // Only the start page is built with the window; the others when first shown, given the window's state then.
    m_page_host->set_built_hook([this](WorkspacePage page, WorkspaceTab& tab) {
        m_appearance->dress_page(page, tab);
        apply_page_permissions(page);
    });
    std::set<WorkspacePage> built_when_shown(ALL_WORKSPACE_PAGES.begin(), ALL_WORKSPACE_PAGES.end());
    built_when_shown.erase(WorkspacePage::Dashboard);
    m_page_host->build(std::move(page_factory), context, built_when_shown);
}

WorkspaceTab* MainWindow::page(WorkspacePage page) const
{
    return m_page_host->page(page);
}

WorkspaceTab* MainWindow::current_page() const
{
    const std::optional<WorkspacePage> current = m_page_host->page_at(m_tabs->currentIndex());
    return current ? m_page_host->built_page(*current) : nullptr;
}

WorkspaceTab* MainWindow::built_page(WorkspacePage page) const
{
    return m_page_host->built_page(page);
}

bool MainWindow::is_page_built(WorkspacePage page) const
{
    return m_page_host->is_built(page);
}

int MainWindow::page_index(WorkspacePage page) const
{
    return m_page_host->index_of(page);
}

bool MainWindow::is_page_loaded(WorkspacePage page) const
{
    return m_page_host->is_loaded(page);
}

bool MainWindow::is_page_dirty(WorkspacePage page) const
{
    return m_page_host->is_dirty(page);
}

void MainWindow::open_dashboard_initially()
{
    const int dashboard = page_index(WorkspacePage::Dashboard);
    if (dashboard < 0) {
        return;
    }
    m_last_non_settings_index = dashboard;
    if (m_tabs->currentIndex() != dashboard) {
        m_tabs->setCurrentIndex(dashboard);
        return;
    }
    update_top_header_for_tab(dashboard);
    m_appearance->sync_sidebar_selection(dashboard);
    m_page_host->ensure_loaded(dashboard);
}

void MainWindow::update_top_header_for_tab(int index)
{
    const std::optional<WorkspacePage> page = m_page_host->page_at(index);
    if (page == WorkspacePage::Dashboard) {
        const domain::LocalDateTime now = m_services.clock.local_now();
        m_top_bar->set_title(build_dashboard_greeting_parts(m_user, now).title, build_dashboard_greeting(m_user, now));
        m_top_bar->greeting_accent()->setVisible(is_vantorel_theme_profile(m_appearance->theme_profile()));
    } else {
        QString text = index >= 0 ? m_tabs->tabText(index).trimmed() : QString();
        if (text.isEmpty()) {
            text = windowTitle();
        }
        m_top_bar->set_title(text, text);
        m_top_bar->greeting_accent()->hide();
    }
    m_top_bar->subtitle()->clear();
    m_top_bar->subtitle()->hide();
    const QString explanation = page ? workspace_page_explanation(*page) : QString();
    m_top_bar->help_button()->set_explanation(explanation.isEmpty() ? QString::fromUtf8(kDefaultHelpExplanation)
                                                                    : explanation);
    m_appearance->refresh_top_header_geometry();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_appearance == nullptr) {
        return;
    }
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
    m_lifecycle->schedule(QStringLiteral("top-header-geometry"),
                          [this] { m_appearance->refresh_top_header_geometry(); });
}

} // namespace velmora::ui
