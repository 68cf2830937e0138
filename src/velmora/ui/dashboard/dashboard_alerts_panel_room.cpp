// The room inside the alerts panel: the body collapsed or shown, the dismissed tray's height and the header's
// click that expands a collapsed panel.
#include <algorithm>

#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/dashboard/dashboard_alerts_panel.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {
namespace {

constexpr int kLargest = QWIDGETSIZE_MAX;

} // namespace

void DashboardAlertsPanel::set_body_collapsed(bool collapsed)
{
    if (collapsed == m_body_collapsed) {
        sync_body_toggle_state();
        return;
    }
    if (collapsed) {
        m_body_last_height = std::max({m_body_last_height, m_body->height(), 160});
    }
    m_body_collapsed = collapsed;
    sync_body_toggle_state();
    if (collapsed) {
        m_body->setMaximumHeight(0);
        m_body->setMinimumHeight(0);
        m_body->hide();
    } else {
        m_body->setMaximumHeight(QWIDGETSIZE_MAX);
        m_body->setMinimumHeight(0);
        m_body->show();
    }
}

void DashboardAlertsPanel::sync_body_toggle_state()
{
    if (m_body_collapsed) {
        set_palette_icon(m_body_toggle, QStringLiteral("chevron_right"), QStyle::SP_ArrowRight, 16);
        m_body_toggle->setToolTip(QStringLiteral("Expandir alertas"));
    } else {
        set_palette_icon(m_body_toggle, QStringLiteral("chevron_down"), QStyle::SP_ArrowDown, 16);
        m_body_toggle->setToolTip(QStringLiteral("Comprimir alertas"));
    }
    for (QWidget* target : m_expand_click_targets) {
        target->setCursor(m_body_collapsed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void DashboardAlertsPanel::sync_dismissed_toggle_state()
{
    const bool open = dismissed_shown();
    set_palette_icon(m_dismissed_toggle,
                     open ? QStringLiteral("chevron_down") : QStringLiteral("chevron_right"),
                     open ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight,
                     14);
}

void DashboardAlertsPanel::set_dismissed_checked(bool checked)
{
    const QSignalBlocker blocker(m_dismissed_toggle);
    m_dismissed_toggle->setChecked(checked);
}

bool DashboardAlertsPanel::dismissed_shown() const
{
    return m_dismissed_container->isVisibleTo(this);
}

int DashboardAlertsPanel::dismissed_target_height(std::optional<int> hint) const
{
    return dashboard_layout::dismissed_panel_target_height(static_cast<int>(m_dismissed_alerts.size()),
                                                           hint.value_or(m_dismissed_layout->sizeHint().height()));
}

int DashboardAlertsPanel::expanded_need(int floor) const
{
    const int tray = dismissed_shown() ? m_dismissed_scroll->minimumHeight() + 18 : 0;
    return std::max(floor, m_header_bar->sizeHint().height() + m_active_scroll->minimumHeight() + tray + 14);
}

void DashboardAlertsPanel::adjust_heights(bool show_dismissed, int min_height)
{
    const int active_hint = m_active_layout->sizeHint().height();
    const bool has_active = !m_active_alerts.empty();
    // The header is never squeezed: the trays take what the panel's bounds leave below it (a zoomed font makes the
    // title and the Vantorel subtitle taller while the panel keeps its bounds).
    m_header_bar->setMinimumHeight(std::max(48, m_header_bar->layout()->minimumSize().height()));
    const QLayout* panel_layout = layout();
    const int chrome = panel_layout->contentsMargins().top() + panel_layout->contentsMargins().bottom() +
                       panel_layout->spacing() + m_header_bar->sizeHint().height();
    const int tray_need = show_dismissed ? 58 + m_splitter->handleWidth() : 0;
    const int floor_room = std::max(40, min_height - chrome - tray_need);
    const int ceiling_room = std::max(floor_room, maximumHeight() - chrome - tray_need);
    const int floor = std::min(show_dismissed ? (has_active ? 62 : 48) : (has_active ? 86 : 52), floor_room);
    const int target = std::min(std::max(active_hint + 8, floor), ceiling_room);
    if (show_dismissed) {
        const int held = std::min(std::max(target, floor), 220);
        m_active_scroll->setMinimumHeight(held);
        m_active_scroll->setMaximumHeight(held);
    } else {
        m_active_scroll->setMinimumHeight(has_active ? std::min(target, 220) : floor);
        m_active_scroll->setMaximumHeight(kLargest);
    }
    const int tray_target = dismissed_target_height();
    m_dismissed_scroll->setMaximumHeight(show_dismissed ? kLargest : 0);
    m_dismissed_scroll->setMinimumHeight(show_dismissed ? 42 : 0);
    if (show_dismissed) {
        m_dismissed_target_height = tray_target;
    }
    m_dismissed_container->setMinimumHeight(show_dismissed ? 58 : 0);
    if (!show_dismissed) {
        m_dismissed_container->setMaximumHeight(0);
    } else {
        fit_splitter_for_dismissed();
    }
}

void DashboardAlertsPanel::fit_splitter_for_dismissed()
{
    const QList<int> sizes = m_splitter->sizes();
    if (!dismissed_shown() || sizes.size() < 2) {
        return;
    }
    const int total = std::max({sizes[0] + sizes[1], m_splitter->height(), 140});
    const int locked = m_active_scroll->maximumHeight() >= kLargest ? std::max(m_active_scroll->minimumHeight(), 80)
                                                                    : m_active_scroll->maximumHeight();
    const int active = std::max(std::min(locked, total - 58), 48);
    const int tray = std::max(std::min(total - active, dismissed_target_height()), 58);
    m_splitter->setSizes({active, tray});
    if (tray > 60) {
        m_dismissed_target_height = tray;
    }
}

void DashboardAlertsPanel::set_dismissed_visible(bool visible, bool preserve_splitter_size)
{
    const QList<int> sizes = m_splitter->sizes();
    const int sum = sizes.size() >= 2 ? sizes[0] + sizes[1] : 0;
    if (visible) {
        m_dismissed_container->show();
        m_dismissed_container->setMaximumHeight(kLargest);
        m_dismissed_container->setMinimumHeight(58);
        const int total = std::max({sum, m_splitter->height(), 260});
        const int limit = dismissed_target_height();
        int tray = preserve_splitter_size ? m_dismissed_target_height : limit;
        tray = std::min(std::clamp(tray, 58, std::max(58, static_cast<int>(total * 0.95))), limit);
        m_splitter->setSizes({std::max(total - tray, 30), tray});
    } else {
        m_dismissed_container->setMinimumHeight(0);
        m_dismissed_container->setMaximumHeight(0);
        const int total = std::max({sum, m_splitter->height(), 200});
        m_splitter->setSizes({total, 0});
        m_dismissed_container->hide();
    }
    sync_dismissed_toggle_state();
}

bool DashboardAlertsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (m_body_collapsed && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        const bool target = std::find(m_expand_click_targets.begin(), m_expand_click_targets.end(), watched) !=
                            m_expand_click_targets.end();
        if (target && press->button() == Qt::LeftButton) {
            Q_EMIT expand_requested();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace velmora::ui
