// The dashboard's vertical room: the scroll content's height at a zoom, the alerts panel and its dismissed tray, and
// the content splitter fitted to what the panels hold or left where the user dragged it.
#include <algorithm>

#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

constexpr int kLargest = QWIDGETSIZE_MAX;

} // namespace

void DashboardTab::update_scroll_capacity_for_zoom()
{
    const int base = m_alerts_panel_min_height + bottom_panel_min_height();
    m_main_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (m_zoom_percent < 140 && !is_tight_layout()) {
        m_content_splitter->setMinimumHeight(base);
        m_scroll_content->setMinimumSize(0, 0);
        m_detail_panel->setMinimumWidth(0);
        m_markings_panel->setMinimumWidth(0);
        m_main_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return;
    }
    int alerts_need = 0;
    if (m_alerts_body_collapsed) {
        alerts_need = m_alerts_min_collapsed + 6;
    } else {
        const int tray = dismissed_shown() ? m_dismissed_scroll->minimumHeight() + 18 : 0;
        alerts_need = std::max(m_alerts_min_expanded,
                               m_alerts_header_bar->sizeHint().height() + m_active_scroll->minimumHeight() + tray + 14);
    }
    const int bottom_need = std::max(bottom_content_target_height(), m_bottom_splitter->minimumHeight());
    const int splitter_target = std::min(std::max(base, alerts_need + bottom_need), 4800);
    m_content_splitter->setMinimumHeight(splitter_target);
    const QMargins margins = m_root_layout->contentsMargins();
    const int header = m_header_strip->isVisibleTo(this) || !m_vantorel_mode ? header_block_height() : 0;
    m_scroll_content->setMinimumHeight(margins.top() + margins.bottom() + header + metrics_block_height() +
                                       splitter_target + 2 * m_root_layout->spacing() + 12);
    const int gain = std::max(0, m_zoom_percent - 100);
    if (m_markings_expanded && m_markings_panel->isVisibleTo(this) && m_zoom_percent >= 140) {
        int detail = 560 + static_cast<int>(gain * 1.2);
        int markings = 380 + static_cast<int>(gain * 1.0);
        if (is_tight_layout()) {
            detail = std::max(detail, 620 + static_cast<int>(gain * 0.9));
            markings = std::max(markings, 400 + static_cast<int>(gain * 0.6));
        }
        m_detail_panel->setMinimumWidth(detail);
        m_markings_panel->setMinimumWidth(markings);
        m_scroll_content->setMinimumWidth(detail + markings + 40);
    } else {
        m_detail_panel->setMinimumWidth(0);
        m_markings_panel->setMinimumWidth(0);
        m_scroll_content->setMinimumWidth(0);
    }
    m_main_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

bool DashboardTab::dismissed_shown() const
{
    return m_dismissed_container->isVisibleTo(m_alerts_panel);
}

int DashboardTab::dismissed_panel_target_height(std::optional<int> hint) const
{
    return dashboard_layout::dismissed_panel_target_height(static_cast<int>(m_dismissed_alerts.size()),
                                                           hint.value_or(m_dismissed_layout->sizeHint().height()));
}

void DashboardTab::adjust_alert_panels_height(bool show_dismissed)
{
    const int active_hint = m_active_layout->sizeHint().height();
    const bool has_active = !m_active_alerts.empty();
    // The header is never squeezed: the trays take what the panel's bounds leave below it (a zoomed font makes the
    // title and the Vantorel subtitle taller while the panel keeps its bounds).
    m_alerts_header_bar->setMinimumHeight(std::max(48, m_alerts_header_bar->layout()->minimumSize().height()));
    const QLayout* panel_layout = m_alerts_panel->layout();
    const int chrome = panel_layout->contentsMargins().top() + panel_layout->contentsMargins().bottom() +
                       panel_layout->spacing() + m_alerts_header_bar->sizeHint().height();
    const int tray_need = show_dismissed ? 58 + m_alerts_splitter->handleWidth() : 0;
    const int floor_room = std::max(40, m_alerts_panel_min_height - chrome - tray_need);
    const int ceiling_room = std::max(floor_room, m_alerts_panel->maximumHeight() - chrome - tray_need);
    const int floor =
        std::min(show_dismissed ? (has_active ? 62 : 48) : (has_active ? 86 : 52), floor_room);
    const int target = std::min(std::max(active_hint + 8, floor), ceiling_room);
    if (show_dismissed) {
        const int held = std::min(std::max(target, floor), 220);
        m_active_scroll->setMinimumHeight(held);
        m_active_scroll->setMaximumHeight(held);
    } else {
        m_active_scroll->setMinimumHeight(has_active ? std::min(target, 220) : floor);
        m_active_scroll->setMaximumHeight(kLargest);
    }
    const int tray_target = dismissed_panel_target_height();
    m_dismissed_scroll->setMaximumHeight(show_dismissed ? kLargest : 0);
    m_dismissed_scroll->setMinimumHeight(show_dismissed ? 42 : 0);
    if (show_dismissed) {
        m_dismissed_target_height = tray_target;
    }
    m_dismissed_container->setMinimumHeight(show_dismissed ? 58 : 0);
    if (!show_dismissed) {
        m_dismissed_container->setMaximumHeight(0);
    } else {
        fit_alerts_splitter_for_dismissed();
    }
}

void DashboardTab::fit_alerts_splitter_for_dismissed()
{
    const QList<int> sizes = m_alerts_splitter->sizes();
    if (!dismissed_shown() || sizes.size() < 2) {
        return;
    }
    const int total = std::max({sizes[0] + sizes[1], m_alerts_splitter->height(), 140});
    const int locked = m_active_scroll->maximumHeight() >= kLargest ? std::max(m_active_scroll->minimumHeight(), 80)
                                                                    : m_active_scroll->maximumHeight();
    const int active = std::max(std::min(locked, total - 58), 48);
    const int tray = std::max(std::min(total - active, dismissed_panel_target_height()), 58);
    m_alerts_splitter->setSizes({active, tray});
    if (tray > 60) {
        m_dismissed_target_height = tray;
    }
}

void DashboardTab::set_dismissed_panel_visible(bool visible, bool preserve_splitter_size)
{
    const QList<int> sizes = m_alerts_splitter->sizes();
    const int sum = sizes.size() >= 2 ? sizes[0] + sizes[1] : 0;
    if (visible) {
        m_dismissed_container->show();
        m_dismissed_container->setMaximumHeight(kLargest);
        m_dismissed_container->setMinimumHeight(58);
        const int total = std::max({sum, m_alerts_splitter->height(), 260});
        const int limit = dismissed_panel_target_height();
        int tray = preserve_splitter_size ? m_dismissed_target_height : limit;
        tray = std::min(std::clamp(tray, 58, std::max(58, static_cast<int>(total * 0.95))), limit);
        m_alerts_splitter->setSizes({std::max(total - tray, 30), tray});
    } else {
        m_dismissed_container->setMinimumHeight(0);
        m_dismissed_container->setMaximumHeight(0);
        const int total = std::max({sum, m_alerts_splitter->height(), 200});
        m_alerts_splitter->setSizes({total, 0});
        m_dismissed_container->hide();
    }
    sync_dismissed_toggle_state();
}

void DashboardTab::set_content_splitter_sizes(int alerts, int bottom)
{
    m_suppress_content_events = true;
    m_content_splitter->setSizes({std::max(alerts, 0), std::max(bottom, 0)});
    m_suppress_content_events = false;
}

void DashboardTab::auto_fit_content_splitter(bool force)
{
    const int active = static_cast<int>(m_active_alerts.size());
    const int dismissed = static_cast<int>(m_dismissed_alerts.size());
    const bool no_alerts = active == 0 && dismissed == 0;
    if (!(force || !m_content_user_tuned || !m_content_autofit_done || no_alerts)) {
        return;
    }
    const QList<int> sizes = m_content_splitter->sizes();
    const int sum = sizes.size() >= 2 ? sizes[0] + sizes[1] : 0;
    dashboard_layout::ContentFitInput input;
    input.total = std::max({sum, m_content_splitter->height(), 1});
    input.minimum_alerts = m_alerts_panel_min_height;
    input.collapsed_minimum = m_alerts_min_collapsed;
    input.minimum_bottom = bottom_panel_min_height();
    input.desired_bottom = bottom_content_target_height();
    input.body_collapsed = m_alerts_body_collapsed;
    input.active_alerts = active;
    input.dismissed_alerts = dismissed;
    input.show_dismissed = dismissed_shown();
    input.tight = is_tight_layout();
    if (const auto fit = dashboard_layout::fit_content_splitter(input)) {
        set_content_splitter_sizes(fit->first, fit->second);
        m_content_autofit_done = true;
    }
}

void DashboardTab::on_content_splitter_moved()
{
    const QList<int> sizes = m_content_splitter->sizes();
    if (m_suppress_content_events || sizes.size() < 2) {
        return;
    }
    m_content_user_tuned = true;
    m_refit_on_resize = false;
    const int alerts = sizes[0];
    const int bottom = sizes[1];
    const int total = std::max({alerts + bottom, m_content_splitter->height(), 1});
    const int min_alerts = m_alerts_body_collapsed ? m_alerts_min_collapsed : m_alerts_min_expanded;
    const int min_bottom = bottom_panel_min_height();
    if (dismissed_shown()) {
        adjust_alert_panels_height(true);
    }
    if (alerts < 290 && dismissed_shown()) {
        m_dismissed_auto_collapsed = true;
        {
            const QSignalBlocker blocker(m_dismissed_toggle);
            m_dismissed_toggle->setChecked(false);
        }
        set_dismissed_panel_visible(false, false);
        adjust_alert_panels_height(false);
    }
    if (alerts < 180 && !m_alerts_body_collapsed) {
        m_alerts_auto_collapsed = true;
        set_alerts_body_collapsed(true, false);
    }
    if (m_alerts_auto_collapsed && m_alerts_body_collapsed && alerts > 220) {
        m_alerts_auto_collapsed = false;
        set_alerts_body_collapsed(false, false);
        const int desired_alerts =
            std::min(std::max(m_alerts_min_expanded + std::min(m_alerts_body_last_height, 210), 220), total - min_bottom);
        const int desired_bottom = std::max(min_bottom, total - desired_alerts);
        if (alerts < desired_alerts) {
            set_content_splitter_sizes(desired_alerts, desired_bottom);
            return;
        }
    }
    if (m_dismissed_auto_collapsed && !dismissed_shown() && !m_alerts_body_collapsed && !m_dismissed_alerts.empty() &&
        alerts > 280) {
        m_dismissed_auto_collapsed = false;
        {
            const QSignalBlocker blocker(m_dismissed_toggle);
            m_dismissed_toggle->setChecked(true);
        }
        set_dismissed_panel_visible(true, true);
        adjust_alert_panels_height(true);
    }
    const int now_min_alerts = m_alerts_body_collapsed ? m_alerts_min_collapsed : m_alerts_min_expanded;
    (void)min_alerts;
    if (alerts < now_min_alerts) {
        set_content_splitter_sizes(now_min_alerts, std::max(total - now_min_alerts, min_bottom));
        update_scroll_capacity_for_zoom();
        return;
    }
    if (bottom < min_bottom) {
        set_content_splitter_sizes(std::max(total - min_bottom, now_min_alerts), min_bottom);
        update_scroll_capacity_for_zoom();
        return;
    }
    update_scroll_capacity_for_zoom();
}

} // namespace velmora::ui
