// The main window's looks: visual profiles, the sidebar's collapse, zoom and the adaptive layout.
#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/services.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/config/app_settings.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/main_window.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/profile_application.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_settings_writer.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";
// The toggle's vertical position in pixels, the same at every zoom and in every profile.
constexpr int kToggleTop = 64;

// Qt does not re-evaluate style sheet rules that select on a dynamic property when the property
// changes; taking the style off and putting it on again makes them match the new value.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// Switches the whole window to a profile. The member and the properties are set first because the
// later steps (sidebar width, density, style sheet) read them. With `persist` false, as in
// preview_look(), the profile is shown but not stored.
void MainWindow::apply_theme_profile(const QString& profile, bool persist)
{
    const QString key = normalize_theme_profile(profile);
    m_theme_profile = key;
    setProperty("themeProfile", key);
    m_tabs->setProperty("themeProfile", key);
    const int settings_index = page_index(WorkspacePage::Settings);
    if (is_sidebar_theme_profile(key)) {
        setProperty("premiumLayout", QStringLiteral("true"));
        m_sidebar->show();
        m_sidebar->setFixedWidth(kSidebarExpandedWidth);
        m_tabs->tabBar()->hide();
        // Brings back the user's own choice, which survives a stay in a profile without a sidebar.
        set_sidebar_collapsed(m_stored_sidebar_collapsed, false);
        m_sidebar->toggle_button()->show();
    } else {
        setProperty("premiumLayout", QStringLiteral("false"));
        m_sidebar->hide();
        m_tabs->setTabPosition(QTabWidget::North);
        m_tabs->tabBar()->show();
        // Not persisted, so m_stored_sidebar_collapsed is left alone: a user who collapsed the
        // sidebar, moves to the tab bar layout and comes back finds it collapsed again.
        set_sidebar_collapsed(false, false);
        m_sidebar->toggle_button()->hide();
    }
    // The settings page has no visible tab in either layout, though it keeps its index in the tab
    // widget. The index is -1 when the page is absent.
    if (settings_index >= 0) {
        m_tabs->setTabVisible(settings_index, false);
    }
    sync_sidebar_identity();
    m_page_host->call_role<ThemedPage>(WorkspacePage::Dashboard, [&key](ThemedPage& tab) { tab.apply_theme_profile(key); });
    apply_layout_density();
    m_sidebar->set_toggle_icon(m_sidebar_collapsed);
    refresh_configured_icon_buttons(this);
    sync_sidebar_selection(m_tabs->currentIndex());
    // Forced because the percentage is unchanged: without it apply_zoom() would return early and
    // the new profile's style sheet would never be loaded.
    apply_zoom(m_zoom_percent, false, true);
    update_top_header_for_tab(m_tabs->currentIndex());
    if (persist) {
        // The function carries its own copy of the profile, so it does not depend on the window's
        // members when it runs.
        m_settings_writer->store(
            "ui_theme_profile",
            [profile = m_theme_profile.toStdString()](application::SettingsService& settings,
                                                      std::optional<std::int64_t> actor) {
                (void)settings.set_str("ui_theme_profile", profile, actor);
            });
    }
    if (auto* settings = page_role<ProfileChooserPage>(page(WorkspacePage::Settings))) {
        // A settings page that throws is logged, so the tooltips and the repolish below still
        // complete the change.
        try {
            settings->set_theme_profile(key);
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                       kLogger,
                                       "main_window.page_call_failed tab=settings_tab",
                                       std::current_exception());
        }
    }
    ensure_button_tooltips(this);
    repolish(this);
}

// Shows a look without storing it. Nothing happens when both values are the current ones; a new
// profile takes the full path, and a new distance alone reloads just the style sheet, the row
// colours and the icons.
void MainWindow::preview_look(const QString& profile, const QVariant& blend_distance)
{
    const QString key = normalize_theme_profile(profile);
    const int distance = normalize_premium_blend_distance(blend_distance);
    if (key == m_theme_profile && distance == m_premium_blend_distance) {
        return;
    }
    // Set before the profile is applied, because the style sheet loaded on that path reads the
    // distance from the member.
    m_premium_blend_distance = distance;
    if (key != m_theme_profile) {
        apply_theme_profile(key, false);
        return;
    }
    // Dragging the blend slider stays cheap: no new shell layout.
    const std::filesystem::path root =
        m_options.ui_root_dir.empty() ? config::settings().base_dir : m_options.ui_root_dir;
    load_stylesheet(*this, root, m_theme_profile, m_zoom_percent, m_premium_blend_distance);
    apply_sidebar_visual_state();
    refresh_configured_icon_buttons(this);
    ensure_button_tooltips(this);
}

void MainWindow::apply_layout_density()
{
    const LayoutDensity density = layout_density_for(m_theme_profile);
    m_central_layout->setContentsMargins(density.central);
    m_central_layout->setSpacing(density.central_spacing);
    m_shell_layout->setSpacing(density.shell_spacing);
    m_content_layout->setContentsMargins(density.content);
    m_content_layout->setSpacing(density.content_spacing);
}

void MainWindow::toggle_sidebar_collapsed()
{
    set_sidebar_collapsed(!m_sidebar_collapsed, true);
}

// Keeps two states: m_sidebar_collapsed is what is shown now, m_stored_sidebar_collapsed the
// user's choice, changed here only with `persist`. The "collapsed" property is set before the
// repolish at the end, which makes the style sheet follow it.
void MainWindow::set_sidebar_collapsed(bool collapsed, bool persist)
{
    m_sidebar_collapsed = collapsed;
    if (persist) {
        m_stored_sidebar_collapsed = collapsed;
        m_sidebar_persist_pending = true;
    }
    m_sidebar->setProperty("collapsed", collapsed ? QStringLiteral("true") : QStringLiteral("false"));
    m_sidebar->apply_collapsed_layout(collapsed, m_zoom_percent);
    m_sidebar->set_toggle_icon(collapsed);
    apply_sidebar_visual_state();
    sync_sidebar_identity();
    // No animation: the width changes at once, so the transition ends here.
    m_sidebar->setFixedWidth(
        std::max(kSidebarCollapsedWidth, sidebar_width_for(m_theme_profile, collapsed, m_zoom_percent)));
    // Must follow the width change, as the toggle's position is worked out from the sidebar's
    // width.
    position_sidebar_toggle();
    repolish(m_sidebar);
    // The flag is cleared whether or not the write goes ahead, so a choice skipped during a close
    // or in a profile without a sidebar is not written by a later call.
    if (m_sidebar_persist_pending) {
        m_sidebar_persist_pending = false;
        if (is_sidebar_theme_profile(m_theme_profile) && !is_closing()) {
            m_settings_writer->store(
                "ui_sidebar_collapsed",
                [collapsed = m_sidebar_collapsed](application::SettingsService& settings,
                                                  std::optional<std::int64_t> actor) {
                    (void)settings.set_bool("ui_sidebar_collapsed", collapsed, actor);
                });
        }
    }
}

// The colours depend on the profile and the icon size on the zoom, so the rows need this again
// after either changes.
void MainWindow::apply_sidebar_visual_state()
{
    m_sidebar->apply_row_colours(sidebar_palette(m_theme_profile), scale_px(kSidebarRowIconSize, m_zoom_percent));
}

void MainWindow::sync_sidebar_identity()
{
    m_sidebar->sync_identity(is_vantorel_theme_profile(m_theme_profile), m_sidebar_collapsed);
}

void MainWindow::position_sidebar_toggle()
{
    QToolButton* toggle = m_sidebar->toggle_button();
    // Half of the toggle hangs over the sidebar's edge: with a sidebar 220 wide and a toggle 28
    // wide, x is 206.
    const int x = std::max(0, m_sidebar->width() - toggle->width() / 2);
    toggle->move(x, kToggleTop);
    // Lifts the toggle above its sibling widgets, which could otherwise cover the half outside the
    // sidebar.
    toggle->raise();
    // The closing notice sits at the toggle's height, right of the sidebar: its first letters start past the toggle.
    const int overhang = !m_sidebar->isHidden() ? std::max(0, x + toggle->width() - m_sidebar->width()) : 0;
    // With the widths 220 and 28 the margin is 206 + 28 - 220 = 14. It is 0 when the sidebar is
    // hidden; isHidden() is false for a sidebar that merely waits for its window to be shown, so
    // the margin is right before the first show too.
    m_close_notice->setContentsMargins(overhang, 0, 0, 0);
}

void MainWindow::zoom_in()
{
    // Steps from the target still waiting, if there is one, so quick clicks add up: two clicks at
    // 100 ask for 100 plus two steps, not twice for 100 plus one.
    request_zoom(m_zoom_requests->pending_target().value_or(m_zoom_percent) + kZoomStepPercent, true);
}

void MainWindow::zoom_out()
{
    request_zoom(m_zoom_requests->pending_target().value_or(m_zoom_percent) - kZoomStepPercent, true);
}

void MainWindow::zoom_reset()
{
    request_zoom(ZOOM_DEFAULT_PERCENT, true);
}

void MainWindow::request_zoom(int target_percent, bool persist)
{
    if (is_closing()) {
        return;
    }
    m_zoom_requests->request(target_percent, persist);
    // The top bar shows the request's own target, not the argument. The dereference relies on
    // request() having left a target pending.
    m_top_bar->show_zoom(*m_zoom_requests->pending_target());
}

// Applies a zoom to everything that depends on it: application font, style sheet, shell controls,
// pages and adaptive layout. Ignored once the window is closing, even when forced.
void MainWindow::apply_zoom(int target_percent, bool persist, bool force)
{
    if (is_closing()) {
        return;
    }
    const int target = normalize_zoom_percent(target_percent);
    // Reads m_zoom_percent when called, not when created, so on the full path it must run after
    // the assignment below to store the new value.
    const auto store = [this, persist] {
        if (persist) {
            m_settings_writer->store(
                "ui_zoom_percent",
                [zoom = m_zoom_percent](application::SettingsService& settings, std::optional<std::int64_t> actor) {
                    (void)settings.set_int("ui_zoom_percent", zoom, actor);
                });
        }
    };
    // Asking for 100 at 100 skips the costly layout, but a request to persist is still honoured
    // and 100 is written.
    if (!force && target == m_zoom_percent) {
        m_top_bar->show_zoom(m_zoom_percent);
        store();
        return;
    }
    m_zoom_percent = target;
    m_sidebar->clear_tinted_icons();
    // Applies to the whole application, so dialogs outside this window follow the zoom as well.
    QApplication::setFont(zoomed_application_font(m_zoom_percent));
    const std::filesystem::path root =
        m_options.ui_root_dir.empty() ? config::settings().base_dir : m_options.ui_root_dir;
    load_stylesheet(*this, root, m_theme_profile, m_zoom_percent, m_premium_blend_distance);

    // Every icon button of the pages scales with the shell's own; the shell's fixed sizes are set right after.
    scale_configured_icon_buttons(this, [zoom = m_zoom_percent](int pixels) { return scale_px(pixels, zoom); });
    size_shell_controls();
    apply_zoom_to_tabs();
    apply_zoom_adaptive_layout();
    refresh_button_text_fit(this);
    m_lifecycle->schedule(QStringLiteral("top-header-geometry"), [this] { refresh_top_header_geometry(); });
    // A second fit after the one just above, for sizes that settle only once the layout has run. A
    // close may begin in between, so it is checked again inside.
    m_lifecycle->schedule(QStringLiteral("visible-button-fit"), [this] {
        if (!is_closing()) {
            refresh_button_text_fit(this);
        }
    });

    m_top_bar->show_zoom(m_zoom_percent);
    sync_sidebar_selection(m_tabs->currentIndex());
    m_top_bar->refresh_icon_buttons();
    store();
}

void MainWindow::size_shell_controls()
{
    const int zoom = m_zoom_percent;
    QToolButton* toggle = m_sidebar->toggle_button();
    // The toggle keeps its size at every zoom, unlike the list and the top bar's icon buttons,
    // which are given the zoom below.
    toggle->setFixedSize(kSidebarToggleSize, kSidebarToggleSize);
    toggle->setIconSize(QSize(kSidebarToggleIconSize, kSidebarToggleIconSize));
    m_sidebar->apply_list_metrics(zoom);

    QLabel* title = m_top_bar->title();
    if (is_vantorel_theme_profile(m_theme_profile)) {
        // Grows with the zoom up to 120 percent and stays within 27 to 35 pixels: 80 gives 23,
        // raised to 27; 100 gives 29; 110 gives 31.9, rounded to 32; 120 and above give 35.
        const int title_px =
            std::min(35, std::max(27, static_cast<int>(std::lround(29.0 * std::min(zoom, 120) / 100))));
        // The brand texts stay at 19 and 14 pixels whatever the zoom; in this profile only the
        // section title scales.
        m_sidebar->brand_title()->setStyleSheet(
            QStringLiteral("font-family: 'Inter', 'Segoe UI'; font-size: 19px; font-weight: 700;"));
        QFont brand_font(QStringLiteral("Segoe UI"));
        brand_font.setPixelSize(19);
        brand_font.setBold(true);
        m_sidebar->brand_title()->setFont(brand_font);
        m_sidebar->brand_subtitle()->setStyleSheet(
            QStringLiteral("font-family: 'Inter', 'Segoe UI'; font-size: 14px; font-weight: 500;"));
        QFont subtitle_font(QStringLiteral("Segoe UI"));
        subtitle_font.setPixelSize(14);
        m_sidebar->brand_subtitle()->setFont(subtitle_font);
        title->setStyleSheet(
            QStringLiteral("font-family: 'Inter', 'Segoe UI'; font-size: %1px; font-weight: 700;").arg(title_px));
    } else {
        // An empty sheet removes what the other branch set, so the window's own style sheet
        // decides again after a change of profile.
        m_sidebar->brand_title()->setStyleSheet(QString());
        m_sidebar->brand_subtitle()->setStyleSheet(QString());
        title->setStyleSheet(QString());
    }

    m_sidebar->apply_list_style(sidebar_palette(m_theme_profile), is_vantorel_theme_profile(m_theme_profile));
    m_top_bar->scale_icon_buttons(zoom);
    m_sidebar->apply_collapsed_layout(m_sidebar_collapsed, zoom);
    // The computed width varies with the zoom but is never let below kSidebarCollapsedWidth. It is
    // set before the toggle is placed on the sidebar's edge.
    m_sidebar->setFixedWidth(
        std::max(kSidebarCollapsedWidth, sidebar_width_for(m_theme_profile, m_sidebar_collapsed, zoom)));
    position_sidebar_toggle();
}

void MainWindow::apply_zoom_to_tabs()
{
    for (WorkspacePage page : ALL_WORKSPACE_PAGES) {
        WorkspaceTab* tab = this->page(page);
        // Passes over pages the factory left out and those that do not offer a zoom layout.
        if (tab == nullptr || !tab->offers(WorkspaceOperation::ApplyZoomLayout)) {
            continue;
        }
        // Caught page by page, so one that fails is logged with its tab index and the remaining
        // pages still get the zoom.
        try {
            tab->apply_zoom_layout(m_zoom_percent);
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                       kLogger,
                                       "apply_zoom_layout failed for tab index " + std::to_string(page_index(page)),
                                       std::current_exception());
        }
    }
}

// Depends on the zoom and the window's width together, so both apply_zoom() and a resize call it.
void MainWindow::apply_zoom_adaptive_layout()
{
    if (is_closing()) {
        return;
    }
    const bool compact = is_compact_layout(m_zoom_percent, width());
    // Replaces the content spacing that apply_layout_density() set earlier in a profile change.
    m_content_layout->setSpacing(compact ? 8 : 10);
    m_top_bar->apply_compact(compact);
    m_top_bar->apply_responsive_state(width());
    refresh_top_header_geometry();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A resize can arrive while the window is still being built; the steps below need the top bar.
    if (m_top_bar == nullptr) {
        return;
    }
    try {
        position_sidebar_toggle();
        apply_zoom_adaptive_layout();
    } catch (...) {
        diagnostics::log_exception(
            diagnostics::LogLevel::ERROR, kLogger, "main_window.resize_failed", std::current_exception());
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Uses the same name as the pass scheduled by apply_zoom(), as both do the same work.
    m_lifecycle->schedule(QStringLiteral("top-header-geometry"), [this] { refresh_top_header_geometry(); });
}

} // namespace velmora::ui
