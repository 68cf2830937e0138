/*
 * Dresses the main window: theme profile, zoom, sidebar width and the spacing that follows from
 * them. A profile change rearranges the shell and then forces a full zoom pass, which reloads the
 * style sheet, sizes the shell's controls and passes the zoom on to the built pages. Zoom steps
 * from buttons and shortcuts go through a queue, so the top bar can show a target before it is
 * applied. The current profile, percent, blend distance and collapsed state are members that the
 * helpers read, so they must be set before the helpers run. Choices are written to the settings
 * only when a caller asks to persist them.
 */
#include "velmora/ui/shell/window_appearance.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/services/settings/settings_service.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/setting_catalogue.h"
#include "velmora/ui/common/button_fit.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/shell/page_host.h"
#include "velmora/ui/shell/sidebar.h"
#include "velmora/ui/shell/top_bar.h"
#include "velmora/ui/shell/window_settings_writer.h"
#include "velmora/ui/shell/zoom.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/stylesheet_loader.h"
#include "velmora/ui/theme/theme_profiles.h"

namespace velmora::ui {

namespace {

constexpr const char* kLogger = "velmora.ui.shell";
constexpr int kToggleTop = 64;

// Qt matches property selectors when a widget is polished, so a changed dynamic property such as
// "collapsed" shows its style only after this.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// Dereferences the shell's pointers, so the shell must be fully built before this is called; the
// window itself is passed on by reference.
WindowAppearanceParts appearance_parts(QWidget& window,
                                       const WindowShell& shell,
                                       PageHost& pages,
                                       ManagedViewLifecycle& lifecycle,
                                       std::filesystem::path ui_root_dir)
{
    return {window,
            *shell.central_layout,
            *shell.shell_layout,
            *shell.content_layout,
            *shell.sidebar,
            *shell.top_bar,
            *shell.close_notice,
            *shell.pages_layout,
            *shell.tabs,
            pages,
            lifecycle,
            std::move(ui_root_dir)};
}

WindowAppearance::WindowAppearance(const WindowAppearanceParts& parts,
                                   WindowAppearanceHooks hooks,
                                   std::unique_ptr<WindowSettingsWriter> writer,
                                   QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_hooks(std::move(hooks))
    , m_writer(std::move(writer))
{
    // The unzoomed font is captured before the first zoom scales the application's.
    (void)zoom_base_font();
    // Defaults that hold until start brings the stored look.
    m_zoom_percent = ZOOM_DEFAULT_PERCENT;
    m_premium_blend_distance = PREMIUM_BLEND_DEFAULT;
    m_zoom_requests = new ZoomRequestQueue(
        [this](int target, bool persist) {
            // A queued zoom can come due after the window has begun to close, when its widgets
            // should no longer be restyled.
            if (!closing()) {
                apply_zoom(target, persist, false);
            }
        },
        this);

    TopBar& bar = m_parts.top_bar;
    connect(bar.zoom_out_button(), &QToolButton::clicked, this, &WindowAppearance::zoom_out);
    connect(bar.zoom_reset_button(), &QToolButton::clicked, this, &WindowAppearance::zoom_reset);
    connect(bar.zoom_in_button(), &QToolButton::clicked, this, &WindowAppearance::zoom_in);
    connect(&m_parts.sidebar, &Sidebar::toggle_requested, this, &WindowAppearance::toggle_sidebar_collapsed);
    m_parts.lifecycle.schedule(QStringLiteral("position-sidebar-toggle"), [this] { position_sidebar_toggle(); });
}

WindowAppearance::~WindowAppearance() = default;

bool WindowAppearance::closing() const
{
    return m_hooks.closing && m_hooks.closing();
}

bool WindowAppearance::is_store_waiting(const char* key) const
{
    return m_writer->is_waiting(key);
}

void WindowAppearance::start(const StartLook& look)
{
    // Blend distance, collapsed state and zoom are all set before the profile is applied, because
    // that call reads them.
    m_premium_blend_distance = look.premium_blend_distance;
    m_stored_sidebar_collapsed = look.sidebar_collapsed;
    // The profile applies the zoom it finds (style sheet, fonts, every icon of the pages): the stored one, so the
    // window is dressed once at sign-in rather than at 100 % and then again at its zoom.
    m_zoom_percent = normalize_zoom_percent(look.zoom_percent);
    // Not persisted: dressing the window at the start writes no setting.
    apply_theme_profile(look.profile, false);
    install_shortcuts();
}

// Must run once per window, as a second run would add the same key sequences again and Qt treats
// duplicates as ambiguous.
void WindowAppearance::install_shortcuts()
{
    const auto add = [this](const QKeySequence& keys, void (WindowAppearance::*slot)()) {
        auto* shortcut = new QShortcut(keys, &m_parts.window);
        // Fires whichever child widget has the focus, as long as the window is active.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Plus), &WindowAppearance::zoom_in);
    // On many keyboards plus is Shift with the equals key, so this lets the user zoom in without
    // Shift.
    add(QKeySequence(Qt::CTRL | Qt::Key_Equal), &WindowAppearance::zoom_in);
    add(QKeySequence(Qt::CTRL | Qt::Key_Minus), &WindowAppearance::zoom_out);
    add(QKeySequence(Qt::CTRL | Qt::Key_Underscore), &WindowAppearance::zoom_out);
    add(QKeySequence(Qt::CTRL | Qt::Key_0), &WindowAppearance::zoom_reset);
}

// Switches the whole window to a profile. The order matters: the profile is recorded, the shell is
// rearranged for sidebar or top tabs, spacing and icons follow, and the zoom pass then restyles
// everything. Unknown names are left to normalize_theme_profile, and the rest of the method uses
// only its result.
void WindowAppearance::apply_theme_profile(const QString& profile, bool persist)
{
    QWidget& window = m_parts.window;
    QTabWidget& tabs = m_parts.tabs;
    Sidebar& sidebar = m_parts.sidebar;
    const QString key = normalize_theme_profile(profile);
    // Set first, since the sidebar, density and style sheet helpers below read the member rather
    // than an argument.
    m_theme_profile = key;
    window.setProperty("themeProfile", key);
    tabs.setProperty("themeProfile", key);
    const int settings_index = m_parts.pages.index_of(WorkspacePage::Settings);
    if (is_sidebar_theme_profile(key)) {
        window.setProperty("premiumLayout", QStringLiteral("true"));
        sidebar.show();
        sidebar.setFixedWidth(kSidebarExpandedWidth);
        tabs.tabBar()->hide();
        // Returns to the user's last choice, which the top-tab branch leaves alone: a sidebar
        // folded before a switch to top tabs is folded again on the way back.
        set_sidebar_collapsed(m_stored_sidebar_collapsed, false);
        sidebar.toggle_button()->show();
    } else {
        window.setProperty("premiumLayout", QStringLiteral("false"));
        sidebar.hide();
        tabs.setTabPosition(QTabWidget::North);
        tabs.tabBar()->show();
        // Unfolded without persisting, so neither the remembered choice nor the setting changes.
        set_sidebar_collapsed(false, false);
        sidebar.toggle_button()->hide();
    }
    // The Settings tab is hidden under both layouts, after the tab bar has been rearranged; a
    // negative index means there is no such tab.
    if (settings_index >= 0) {
        tabs.setTabVisible(settings_index, false);
    }
    sync_sidebar_identity();
    m_parts.pages.call_role<ThemedPage>(WorkspacePage::Dashboard,
                                        [&key](ThemedPage& tab) { tab.apply_theme_profile(key); });
    apply_layout_density();
    sidebar.set_toggle_icon(m_sidebar_collapsed);
    refresh_configured_icon_buttons(&window);
    sync_sidebar_selection(tabs.currentIndex());
    // Forced, because the percent is unchanged here and the pass would otherwise stop early,
    // leaving the old profile's style sheet in place.
    apply_zoom(m_zoom_percent, false, true);
    if (m_hooks.header_changed) {
        m_hooks.header_changed();
    }
    if (persist) {
        m_writer->store(domain::kSettings.ui_theme_profile.key.data(),
                        [profile = m_theme_profile.toStdString()](application::SettingsService& settings,
                                                                  std::optional<std::int64_t> actor) {
                            (void)settings.set_str(domain::kSettings.ui_theme_profile.key, profile, actor);
                        });
    }
    m_parts.pages.call_role<ProfileChooserPage>(WorkspacePage::Settings,
                                                [&key](ProfileChooserPage& page) { page.set_theme_profile(key); });
    ensure_button_tooltips(&window);
    // Comes last, once the window's themeProfile and premiumLayout properties have their final
    // values.
    repolish(&window);
}

// Shows a look without storing it. Both values are normalized before the comparison, so different
// spellings of the current look cause no work.
void WindowAppearance::preview_look(const QString& profile, const QVariant& blend_distance)
{
    const QString key = normalize_theme_profile(profile);
    const int distance = normalize_premium_blend_distance(blend_distance);
    if (key == m_theme_profile && distance == m_premium_blend_distance) {
        return;
    }
    // Recorded before the branch, because both paths reload the style sheet with this distance.
    m_premium_blend_distance = distance;
    if (key != m_theme_profile) {
        apply_theme_profile(key, false);
        return;
    }
    // Dragging the blend slider stays cheap: no new shell layout.
    reload_stylesheet();
    apply_sidebar_visual_state();
    refresh_configured_icon_buttons(&m_parts.window);
    ensure_button_tooltips(&m_parts.window);
}

void WindowAppearance::reload_stylesheet()
{
    load_stylesheet(m_parts.window, m_parts.ui_root_dir, m_theme_profile, m_zoom_percent, m_premium_blend_distance);
}

void WindowAppearance::apply_layout_density()
{
    const LayoutDensity density = layout_density_for(m_theme_profile);
    m_parts.central_layout.setContentsMargins(density.central);
    m_parts.central_layout.setSpacing(density.central_spacing);
    m_parts.shell_layout.setSpacing(density.shell_spacing);
    m_parts.content_layout.setContentsMargins(density.content);
    m_parts.content_layout.setSpacing(density.content_spacing);
}

void WindowAppearance::toggle_sidebar_collapsed()
{
    set_sidebar_collapsed(!m_sidebar_collapsed, true);
}

// Folds or unfolds the sidebar. With persist the state becomes the remembered choice and may be
// stored; without it only the display changes, as when a profile forces the sidebar open.
void WindowAppearance::set_sidebar_collapsed(bool collapsed, bool persist)
{
    Sidebar& sidebar = m_parts.sidebar;
    m_sidebar_collapsed = collapsed;
    if (persist) {
        m_stored_sidebar_collapsed = collapsed;
    }
    sidebar.setProperty("collapsed", collapsed ? QStringLiteral("true") : QStringLiteral("false"));
    sidebar.apply_collapsed_layout(collapsed, m_zoom_percent);
    sidebar.set_toggle_icon(collapsed);
    apply_sidebar_visual_state();
    sync_sidebar_identity();
    // No animation: the width changes at once, so the transition ends here.
    sidebar.setFixedWidth(
        std::max(kSidebarCollapsedWidth, sidebar_width_for(m_theme_profile, collapsed, m_zoom_percent)));
    // Needs the width set just above, since the toggle is placed from the sidebar's right edge.
    position_sidebar_toggle();
    repolish(&sidebar);
    // The setting is written only under a sidebar profile, where the user can see the state being
    // stored, and not while the window closes.
    if (persist && is_sidebar_theme_profile(m_theme_profile) && !closing()) {
        m_writer->store(domain::kSettings.ui_sidebar_collapsed.key.data(),
                        [collapsed](application::SettingsService& settings, std::optional<std::int64_t> actor) {
                            (void)settings.set_bool(domain::kSettings.ui_sidebar_collapsed.key, collapsed, actor);
                        });
    }
}

void WindowAppearance::apply_sidebar_visual_state()
{
    // Icons follow the zoom, so this must run again after each change of percent as well as of
    // profile.
    m_parts.sidebar.apply_row_colours(sidebar_palette(m_theme_profile), scale_px(kSidebarRowIconSize, m_zoom_percent));
}

void WindowAppearance::sync_sidebar_selection(int index)
{
    m_parts.sidebar.select_page(index);
    apply_sidebar_visual_state();
}

void WindowAppearance::sync_sidebar_identity()
{
    m_parts.sidebar.sync_identity(is_vantorel_theme_profile(m_theme_profile), m_sidebar_collapsed);
}

void WindowAppearance::position_sidebar_toggle()
{
    Sidebar& sidebar = m_parts.sidebar;
    QToolButton* toggle = sidebar.toggle_button();
    // Centres the toggle on the sidebar's right edge: a sidebar of 240 and a toggle of 28 give x =
    // 226, so 14 pixels stick out. The floor of 0 keeps it in view beside a very narrow sidebar.
    const int x = std::max(0, sidebar.width() - toggle->width() / 2);
    toggle->move(x, kToggleTop);
    // Put on top of its sibling widgets, which could otherwise cover the part past the sidebar.
    toggle->raise();
    // The closing notice sits at the toggle's height, right of the sidebar: its first letters start past the toggle.
    const int overhang = !sidebar.isHidden() ? std::max(0, x + toggle->width() - sidebar.width()) : 0;
    m_parts.close_notice.setContentsMargins(overhang, 0, 0, 0);
    // So do the pages, where the content's own margin is narrower than the button's overhang: it covered the first
    // letters of a page's first line.
    const int pages_inset = std::max(0, overhang - m_parts.content_layout.contentsMargins().left());
    // Runs on every resize, so the layout is touched only when the inset differs.
    if (m_parts.pages_layout.contentsMargins().left() != pages_inset) {
        m_parts.pages_layout.setContentsMargins(pages_inset, 0, 0, 0);
    }
}

void WindowAppearance::zoom_in()
{
    // Steps from the waiting target if there is one. With a step of 10 at 100 %, two quick presses
    // ask for 110 and then 120, even though 110 may not be applied yet.
    request_zoom(m_zoom_requests->pending_target().value_or(m_zoom_percent) + kZoomStepPercent, true);
}

void WindowAppearance::zoom_out()
{
    request_zoom(m_zoom_requests->pending_target().value_or(m_zoom_percent) - kZoomStepPercent, true);
}

void WindowAppearance::zoom_reset()
{
    // Ignores any waiting target: the request is the default percent itself, not a step from it.
    request_zoom(ZOOM_DEFAULT_PERCENT, true);
}

void WindowAppearance::request_zoom(int target_percent, bool persist)
{
    if (closing()) {
        return;
    }
    m_zoom_requests->request(target_percent, persist);
    // Shows the target as the queue holds it, which may not be applied yet. The dereference relies
    // on request leaving a target pending.
    m_parts.top_bar.show_zoom(*m_zoom_requests->pending_target());
}

void WindowAppearance::cancel_pending_zoom()
{
    m_zoom_requests->cancel();
}

// Brings the window to a percent. An unchanged percent ends early unless forced, as a profile
// change does to get everything restyled. The member, the interface zoom, the font and the style
// sheet are updated before controls and pages are sized, because their sizes derive from them.
void WindowAppearance::apply_zoom(int target_percent, bool persist, bool force)
{
    if (closing()) {
        return;
    }
    QWidget& window = m_parts.window;
    TopBar& bar = m_parts.top_bar;
    const int target = normalize_zoom_percent(target_percent);
    // The percent is copied when this is called, not here, so the call at the end stores the new
    // value.
    const auto store = [this, persist] {
        if (persist) {
            m_writer->store(
                domain::kSettings.ui_zoom_percent.key.data(),
                [zoom = m_zoom_percent](application::SettingsService& settings, std::optional<std::int64_t> actor) {
                    (void)settings.set_int(domain::kSettings.ui_zoom_percent.key, zoom, actor);
                });
        }
    };
    // The bar is rewritten because it may show a target that came to nothing, and the value is
    // still stored if asked: it may have been applied earlier without persisting.
    if (!force && target == m_zoom_percent) {
        bar.show_zoom(m_zoom_percent);
        store();
        return;
    }
    if (target != m_zoom_percent) {
        // Before the controls take their sizes for the new zoom, which the fit then measures afresh.
        reset_button_text_fit(&window);
    }
    m_zoom_percent = target;
    set_interface_zoom(m_zoom_percent);
    // Dropped before the row colours are applied again further down with the new icon size.
    m_parts.sidebar.clear_tinted_icons();
    QApplication::setFont(zoomed_application_font(m_zoom_percent));
    reload_stylesheet();

    // Every icon of the pages grows with the text; the shell's fixed sizes are set right after.
    apply_interface_zoom(&window);
    size_shell_controls();
    apply_zoom_to_pages();
    // Follows the sizing of the shell, because compact mode and the header geometry depend on the
    // new percent.
    apply_zoom_adaptive_layout();
    refresh_button_text_fit(&window);
    // Layouts may settle only when Qt next handles their events, so the header geometry and the
    // button fit, already done once in this pass, are scheduled to be done again.
    m_parts.lifecycle.schedule(QStringLiteral("top-header-geometry"), [this] { refresh_top_header_geometry(); });
    m_parts.lifecycle.schedule(QStringLiteral("visible-button-fit"), [this] {
        // The scheduled run can come after closing has begun.
        if (!closing()) {
            refresh_button_text_fit(&m_parts.window);
        }
    });

    bar.show_zoom(m_zoom_percent);
    // Goes through the row colours, which gives the sidebar its icons at the new scale.
    sync_sidebar_selection(m_parts.tabs.currentIndex());
    bar.refresh_icon_buttons();
    store();
}

// Sets the shell's own sizes after the general zoom has scaled the widget tree. It reads the
// current profile and percent, so both must be final by then.
void WindowAppearance::size_shell_controls()
{
    const int zoom = m_zoom_percent;
    Sidebar& sidebar = m_parts.sidebar;
    TopBar& bar = m_parts.top_bar;
    QToolButton* toggle = sidebar.toggle_button();
    // The toggle keeps one size at any zoom, undoing what the general pass may have done to it.
    toggle->setFixedSize(kSidebarToggleSize, kSidebarToggleSize);
    toggle->setIconSize(QSize(kSidebarToggleIconSize, kSidebarToggleIconSize));
    sidebar.apply_list_metrics(zoom);

    QLabel* title = bar.title();
    if (is_vantorel_theme_profile(m_theme_profile)) {
        // Grows up to 120 % and stays within 27 to 35: 100 % gives 29, 120 % gives 34.8 rounded to
        // 35, and 80 % gives 23, raised to 27.
        const int title_px =
            std::min(35, std::max(27, static_cast<int>(std::lround(29.0 * std::min(zoom, 120) / 100))));
        // The brand texts keep fixed pixel sizes, 19 and 14, while the page title follows the
        // zoom.
        sidebar.brand_title()->setStyleSheet(
            QStringLiteral("font-family: 'Inter', 'Segoe UI'; font-size: 19px; font-weight: 700;"));
        QFont brand_font(QStringLiteral("Segoe UI"));
        brand_font.setPixelSize(19);
        brand_font.setBold(true);
        sidebar.brand_title()->setFont(brand_font);
        sidebar.brand_subtitle()->setStyleSheet(
            QStringLiteral("font-family: 'Inter', 'Segoe UI'; font-size: 14px; font-weight: 500;"));
        QFont subtitle_font(QStringLiteral("Segoe UI"));
        subtitle_font.setPixelSize(14);
        sidebar.brand_subtitle()->setFont(subtitle_font);
        title->setStyleSheet(
            QStringLiteral("font-family: 'Inter', 'Segoe UI'; font-size: %1px; font-weight: 700;").arg(title_px));
    } else {
        // Empty style sheets remove the inline rules the other branch may have left, so the
        // window's own style sheet decides again.
        sidebar.brand_title()->setStyleSheet(QString());
        sidebar.brand_subtitle()->setStyleSheet(QString());
        title->setStyleSheet(QString());
    }

    sidebar.apply_list_style(sidebar_palette(m_theme_profile), is_vantorel_theme_profile(m_theme_profile));
    bar.scale_icon_buttons(zoom);
    sidebar.apply_collapsed_layout(m_sidebar_collapsed, zoom);
    sidebar.setFixedWidth(
        std::max(kSidebarCollapsedWidth, sidebar_width_for(m_theme_profile, m_sidebar_collapsed, zoom)));
    position_sidebar_toggle();
}

void WindowAppearance::apply_zoom_to_pages()
{
    for (WorkspacePage page : ALL_WORKSPACE_PAGES) {
        // A page still waiting for its first show takes the zoom when it is built (dress_page).
        WorkspaceTab* tab = m_parts.pages.built_page(page);
        if (tab == nullptr || !tab->offers(WorkspaceOperation::ApplyZoomLayout)) {
            continue;
        }
        // One page's failure is logged and the loop goes on, so the pages after it still get the
        // zoom.
        try {
            tab->apply_zoom_layout(m_zoom_percent);
        } catch (...) {
            diagnostics::log_exception(diagnostics::LogLevel::ERROR,
                                       kLogger,
                                       "apply_zoom_layout failed for tab index " +
                                           std::to_string(m_parts.pages.index_of(page)),
                                       std::current_exception());
        }
    }
}

// Brings a newly built page up to the current look, since earlier profile and zoom passes skipped
// it. Icons and general zoom come first, then the page's own layout, and the button texts are
// fitted once those sizes stand.
void WindowAppearance::dress_page(WorkspacePage page, WorkspaceTab& tab)
{
    // What a profile and a zoom do to the window's pages, done to this one alone.
    if (page == WorkspacePage::Dashboard) {
        // The role lookup gives null for a page that does not take a profile, which is then left
        // alone.
        if (auto* themed = page_role<ThemedPage>(&tab)) {
            themed->apply_theme_profile(m_theme_profile);
        }
    }
    refresh_configured_icon_buttons(&tab);
    apply_interface_zoom(&tab);
    if (tab.offers(WorkspaceOperation::ApplyZoomLayout)) {
        tab.apply_zoom_layout(m_zoom_percent);
    }
    refresh_button_text_fit(&tab);
    if (page == WorkspacePage::Settings) {
        if (auto* chooser = page_role<ProfileChooserPage>(&tab)) {
            chooser->set_theme_profile(m_theme_profile);
        }
    }
    ensure_button_tooltips(&tab);
}

void WindowAppearance::apply_zoom_adaptive_layout()
{
    if (closing()) {
        return;
    }
    // Depends on both percent and window width, so it is worked out again after a zoom and after a
    // resize.
    const bool compact = is_compact_layout(m_zoom_percent, m_parts.window.width());
    m_parts.content_layout.setSpacing(compact ? 8 : 10);
    m_parts.top_bar.apply_compact(compact);
    m_parts.top_bar.apply_responsive_state(m_parts.window.width());
    refresh_top_header_geometry();
}

// A resize changes no zoom or style sheet; only the toggle, the compact state and the header
// geometry are worked out again.
void WindowAppearance::window_resized()
{
    position_sidebar_toggle();
    apply_zoom_adaptive_layout();
}

void WindowAppearance::refresh_top_header_geometry()
{
    // Checked here too, because this also runs as a scheduled task that may come due during
    // closing.
    if (closing()) {
        return;
    }
    m_parts.top_bar.refresh_geometry();
}

} // namespace velmora::ui
