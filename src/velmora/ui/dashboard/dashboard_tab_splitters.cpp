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

// Sets the minimum sizes that decide when the scroll area scrolls instead of squeezing the panels.
// Below 140 % zoom in a roomy layout the splitter gets its base height and the other minimums are
// cleared. In the other cases the height is added up from what the panels need. It reads the
// folded, tight and markings state as it stands, so call it after changing any of those.
void DashboardTab::update_scroll_capacity_for_zoom()
{
    const int base = m_alerts_panel_min_height + bottom_panel_min_height();
    m_main_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (m_zoom_percent < 140 && !is_tight_layout()) {
        m_content_splitter->setMinimumHeight(base);
        // A minimum left over from an earlier high zoom or tight layout would keep the content
        // oversized, so it is cleared here.
        m_scroll_content->setMinimumSize(0, 0);
        m_detail_panel->setMinimumWidth(0);
        m_markings_panel->setMinimumWidth(0);
        m_main_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return;
    }
    const int alerts_need = m_alerts_panel->body_collapsed() ? m_alerts_min_collapsed + 6
                                                             : m_alerts_panel->expanded_need(m_alerts_min_expanded);
    const int bottom_need = std::max(bottom_content_target_height(), m_bottom_splitter->minimumHeight());
    // The larger of the base and the content's need, capped at 4800. With a base of 500, alerts
    // needing 300 and a bottom of 900 the target is 1200; a bottom of 6000 gives 4800.
    const int splitter_target = std::min(std::max(base, alerts_need + bottom_need), 4800);
    m_content_splitter->setMinimumHeight(splitter_target);
    const QMargins margins = m_root_layout->contentsMargins();
    const int header = m_header_strip->isVisibleTo(this) || !m_vantorel_mode ? header_block_height() : 0;
    m_scroll_content->setMinimumHeight(margins.top() + margins.bottom() + header + metrics_block_height() +
                                       splitter_target + 2 * m_root_layout->spacing() + 12);
    const int gain = std::max(0, m_zoom_percent - 100);
    if (m_markings_expanded && m_markings_panel->isVisibleTo(this) && m_zoom_percent >= 140) {
        // At 150 % the gain is 50, so detail is 620 and markings 430. A tight layout raises detail
        // to 665, and the content minimum becomes 665 + 430 + 40 = 1135.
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
        // Also reached by a tight layout below 140 %, where the heights above still apply but no
        // width is forced.
        m_detail_panel->setMinimumWidth(0);
        m_markings_panel->setMinimumWidth(0);
        m_scroll_content->setMinimumWidth(0);
    }
    m_main_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void DashboardTab::set_content_splitter_sizes(int alerts, int bottom)
{
    // While the flag is set, on_content_splitter_moved returns at once, so sizes set by code are
    // not recorded as the user's own.
    m_suppress_content_events = true;
    m_content_splitter->setSizes({std::max(alerts, 0), std::max(bottom, 0)});
    m_suppress_content_events = false;
}

// Hands the current room and the panels' needs to fit_content_splitter and applies its answer.
// Without force, a splitter the user has dragged is left alone once a fit has succeeded, unless
// there are no alerts at all, active or dismissed.
void DashboardTab::auto_fit_content_splitter(bool force)
{
    const int active = static_cast<int>(m_alerts_panel->active_count());
    const int dismissed = static_cast<int>(m_alerts_panel->dismissed_count());
    const bool no_alerts = active == 0 && dismissed == 0;
    if (!(force || !m_content_user_tuned || !m_content_autofit_done || no_alerts)) {
        return;
    }
    const QList<int> sizes = m_content_splitter->sizes();
    const int sum = sizes.size() >= 2 ? sizes[0] + sizes[1] : 0;
    dashboard_layout::ContentFitInput input;
    // The sizes can add up to less than the widget's height, or to zero, so the largest value is
    // taken and the total is at least 1.
    input.total = std::max({sum, m_content_splitter->height(), 1});
    input.minimum_alerts = m_alerts_panel_min_height;
    input.collapsed_minimum = m_alerts_min_collapsed;
    input.minimum_bottom = bottom_panel_min_height();
    input.desired_bottom = bottom_content_target_height();
    input.body_collapsed = m_alerts_panel->body_collapsed();
    input.active_alerts = active;
    input.dismissed_alerts = dismissed;
    input.show_dismissed = m_alerts_panel->dismissed_shown();
    input.tight = is_tight_layout();
    // No answer leaves the sizes alone and the done flag as it was, so a first fit that fails can
    // be tried again by a later call.
    if (const auto fit = dashboard_layout::fit_content_splitter(input)) {
        set_content_splitter_sizes(fit->first, fit->second);
        m_content_autofit_done = true;
    }
}

// Reacts to a drag: narrow alerts fold their parts away, wider ones bring back what a drag folded,
// and both halves are then held to their minimums.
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
    DashboardAlertsPanel& panel = *m_alerts_panel;
    const int min_alerts = panel.body_collapsed() ? m_alerts_min_collapsed : m_alerts_min_expanded;
    const int min_bottom = bottom_panel_min_height();
    if (panel.dismissed_shown()) {
        panel.adjust_heights(true, m_alerts_panel_min_height);
    }
    if (alerts < 290 && panel.dismissed_shown()) {
        m_dismissed_auto_collapsed = true;
        panel.set_dismissed_checked(false);
        panel.set_dismissed_visible(false, false);
        panel.adjust_heights(false, m_alerts_panel_min_height);
    }
    if (alerts < 180 && !panel.body_collapsed()) {
        // Marks the fold as caused by dragging. The reopening below requires this mark, so a body
        // folded without it stays folded however far the splitter moves. Folding under 180 and
        // reopening above 220 leaves a gap that prevents flicker around one position.
        m_alerts_auto_collapsed = true;
        set_alerts_body_collapsed(true, false);
    }
    if (m_alerts_auto_collapsed && panel.body_collapsed() && alerts > 220) {
        m_alerts_auto_collapsed = false;
        set_alerts_body_collapsed(false, false);
        // With an expanded minimum of 200, a last body height of 300, a total of 700 and a bottom
        // minimum of 250, this gives min(200 + 210, 450) = 410 for the alerts and 290 for the
        // bottom.
        const int desired_alerts =
            std::min(std::max(m_alerts_min_expanded + std::min(panel.body_last_height(), 210), 220), total - min_bottom);
        const int desired_bottom = std::max(min_bottom, total - desired_alerts);
        if (alerts < desired_alerts) {
            set_content_splitter_sizes(desired_alerts, desired_bottom);
            return;
        }
    }
    if (m_dismissed_auto_collapsed && !panel.dismissed_shown() && !panel.body_collapsed() &&
        panel.dismissed_count() > 0 && alerts > 280) {
        m_dismissed_auto_collapsed = false;
        panel.set_dismissed_checked(true);
        panel.set_dismissed_visible(true, true);
        panel.adjust_heights(true, m_alerts_panel_min_height);
    }
    // Read after the steps above, since they may have folded or unfolded the body and so changed
    // which minimum applies.
    const int now_min_alerts = panel.body_collapsed() ? m_alerts_min_collapsed : m_alerts_min_expanded;
    (void)min_alerts;
    if (alerts < now_min_alerts) {
        // The alerts' minimum is settled first. If both minimums exceed the total, the request
        // adds up to more than the room and QSplitter shares out the shortfall.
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
