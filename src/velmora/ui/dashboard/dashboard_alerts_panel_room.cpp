// The room inside the alerts panel: the body collapsed or shown, the trays fitted below the header, the dismissed
// toggle and the header's click that expands a collapsed panel.
#include <algorithm>

#include <QLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/dashboard/dashboard_alerts_panel.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

void DashboardAlertsPanel::set_body_collapsed(bool collapsed)
{
    if (collapsed == m_body_collapsed) {
        sync_body_toggle_state();
        return;
    }
    if (collapsed) {
        m_body_last_height = std::max({m_body_last_height, m_trays->height(), 160});
    }
    m_body_collapsed = collapsed;
    sync_body_toggle_state();
    if (collapsed) {
        m_trays->setMaximumHeight(0);
        m_trays->setMinimumHeight(0);
        m_trays->hide();
    } else {
        m_trays->setMaximumHeight(QWIDGETSIZE_MAX);
        m_trays->setMinimumHeight(0);
        m_trays->show();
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

int DashboardAlertsPanel::expanded_need(int floor) const
{
    return std::max(floor, m_header_bar->sizeHint().height() + m_trays->held_height() + 14);
}

void DashboardAlertsPanel::adjust_heights(bool show_dismissed, int min_height)
{
    // The header is never squeezed: the trays take what the panel's bounds leave below it (a zoomed font makes the
    // title and the Vantorel subtitle taller while the panel keeps its bounds).
    m_header_bar->setMinimumHeight(std::max(48, m_header_bar->layout()->minimumSize().height()));
    // The panel's frame counts too: trays held a frame's width too tall run into the panel's bottom edge.
    const QLayout* panel_layout = layout();
    const int frame = height() - contentsRect().height();
    const int chrome = frame + panel_layout->contentsMargins().top() + panel_layout->contentsMargins().bottom() +
                       panel_layout->spacing() + m_header_bar->sizeHint().height();
    m_trays->adjust_heights(show_dismissed, min_height - chrome, maximumHeight() - chrome);
}

void DashboardAlertsPanel::set_dismissed_visible(bool visible, bool preserve_splitter_size)
{
    m_trays->set_dismissed_visible(visible, preserve_splitter_size);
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
