/*
 * Keeps the visible tab, the header and the sidebar selection in step. A sidebar request or a jump
 * only sets the tab widget's current index; its change signal then leads to the handler that runs
 * the settings gate, writes the header, moves the selection and asks the page host for the load.
 * Where the index would not change, no signal comes and those steps are called directly. The
 * sidebar's rows carry tab indexes, so the page host must have built its tabs before the rows are
 * filled.
 */
#include "velmora/ui/shell/page_navigation.h"

#include <exception>
#include <string>

#include <QLabel>
#include <QTabWidget>
#include <QTimer>

#include "velmora/application/app_clock.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/user_rights.h"
#include "velmora/ui/shell/window_appearance.h"
#include "velmora/ui/theme/context_help_button.h"
#include "velmora/ui/theme/greeting.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";

} // namespace

PageNavigation::PageNavigation(PageNavigationParts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
    QTabWidget& tabs = m_parts.tabs;
    connect(&m_parts.sidebar, &Sidebar::page_requested, this, [&tabs](int index) {
        // Negative indexes and the tab already shown are ignored. The rest of the switch follows
        // from the tab widget's signal.
        if (index >= 0 && index != tabs.currentIndex()) {
            tabs.setCurrentIndex(index);
        }
    });
    connect(&tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Qt does not support exceptions leaving a slot, so a failing switch ends here in the log.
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
        QTabWidget& tabs = m_parts.tabs;
        if (!m_parts.closing() && tabs.currentIndex() == m_parts.pages.index_of(WorkspacePage::Dashboard)) {
            update_top_header_for_tab(tabs.currentIndex());
        }
    });
    m_greeting_timer->start();
}

void PageNavigation::stop()
{
    m_greeting_timer->stop();
}

void PageNavigation::on_tab_changed(int index)
{
    // Setting the index back below emits the change signal at once, inside the first call. Without
    // this return that nested call would update the header and load the page a second time.
    if (m_settings_guard_busy) {
        return;
    }
    QTabWidget& tabs = m_parts.tabs;
    if (m_parts.pages.page_at(index) == WorkspacePage::Settings) {
        // The tab has already switched when access is asked for, so a refusal has to switch back.
        // With the dashboard at 0 and settings at 7, a refusal returns to 0 and rewrites header
        // and selection for 0.
        if (!m_parts.rights.request_settings_access()) {
            m_settings_guard_busy = true;
            tabs.setCurrentIndex(m_last_non_settings_index);
            m_settings_guard_busy = false;
            update_top_header_for_tab(tabs.currentIndex());
            m_parts.appearance.sync_sidebar_selection(tabs.currentIndex());
            return;
        }
    } else {
        m_last_non_settings_index = index;
    }
    update_top_header_for_tab(index);
    m_parts.appearance.sync_sidebar_selection(index);
    // The load comes last: if it throws, header and selection already match the tab shown.
    m_parts.pages.ensure_loaded(index);
}

void PageNavigation::populate_sidebar_nav()
{
    std::vector<SidebarRow> rows;
    for (const SidebarRowSpec& spec : SIDEBAR_ROWS) {
        const int index = m_parts.pages.index_of(spec.page);
        // A page the factory left out has no tab and so gets no row.
        if (index < 0) {
            continue;
        }
        // A null permission means the row needs no right.
        if (spec.permission != nullptr && !m_parts.rights.has_permission(spec.permission)) {
            continue;
        }
        rows.push_back({QString::fromUtf8(spec.label), QString::fromLatin1(spec.icon), spec.fallback, index});
    }
    try {
        (void)m_parts.sidebar.set_rows(rows);
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "main_window.sidebar_rebuild_failed", std::current_exception());
    }
    // Done even after a failed rebuild, so the selection is set again for the current tab.
    m_parts.appearance.sync_sidebar_selection(m_parts.tabs.currentIndex());
}

void PageNavigation::open_dashboard_initially()
{
    const int dashboard = m_parts.pages.index_of(WorkspacePage::Dashboard);
    if (dashboard < 0) {
        return;
    }
    // Set before the switch, so a refused settings page has the dashboard to return to even when
    // no signal comes.
    m_last_non_settings_index = dashboard;
    if (m_parts.tabs.currentIndex() != dashboard) {
        m_parts.tabs.setCurrentIndex(dashboard);
        return;
    }
    // The dashboard was already current, so no change signal will do these three steps.
    update_top_header_for_tab(dashboard);
    m_parts.appearance.sync_sidebar_selection(dashboard);
    m_parts.pages.ensure_loaded(dashboard);
}

void PageNavigation::update_top_header_for_tab(int index)
{
    TopBar& top_bar = m_parts.top_bar;
    const std::optional<WorkspacePage> page = m_parts.pages.page_at(index);
    if (page == WorkspacePage::Dashboard) {
        const domain::LocalDateTime now = m_parts.clock.local_now();
        top_bar.set_title(build_dashboard_greeting_parts(m_parts.user, now).title,
                          build_dashboard_greeting(m_parts.user, now));
        top_bar.greeting_accent()->setVisible(is_vantorel_theme_profile(m_parts.appearance.theme_profile()));
    } else {
        // Index -1, or a tab with blank text, falls back to the window's title.
        QString text = index >= 0 ? m_parts.tabs.tabText(index).trimmed() : QString();
        if (text.isEmpty()) {
            text = m_parts.window.windowTitle();
        }
        top_bar.set_title(text, text);
        top_bar.greeting_accent()->hide();
    }
    top_bar.subtitle()->clear();
    top_bar.subtitle()->hide();
    const QString explanation = page ? workspace_page_explanation(*page) : QString();
    top_bar.help_button()->set_explanation(explanation.isEmpty() ? QString::fromUtf8(kDefaultHelpExplanation)
                                                                 : explanation);
    // Called last, once title, accent, subtitle and help have their final contents.
    m_parts.appearance.refresh_top_header_geometry();
}

void PageNavigation::open_event_from_dashboard(std::int64_t event_id)
{
    try {
        const int events = m_parts.pages.index_of(WorkspacePage::Events);
        if (events < 0) {
            return;
        }
        m_parts.tabs.setCurrentIndex(events);
        // Asking through `page` builds a page that still waits in its slot, so the focus reaches
        // it in this same call.
        if (auto* tab = page_role<EventFocusPage>(m_parts.pages.page(WorkspacePage::Events))) {
            tab->focus_event(event_id);
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                   kLogger,
                                   "main_window.open_event_failed event_id=" + std::to_string(event_id),
                                   error);
        m_parts.prompts.critical(
            &m_parts.window,
            QStringLiteral("Error"),
            QStringLiteral("No se pudo abrir la marcación #%1.\n%2").arg(event_id).arg(error_text(error)));
    }
}

} // namespace velmora::ui
