// The tab's answers to the window: zoom, visual profile and permissions.
#include <QStyle>

#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_layout.h"
#include "velmora/ui/dashboard/dashboard_metric_cards.h"
#include "velmora/ui/dashboard/dashboard_tab.h"

namespace velmora::ui {
namespace {

// Passes zoom, visual profile and permission changes on to the dashboard's parts. A profile change
// either only refreshes styling, when the Vantorel state stays the same, or switches each part
// over and shows the stored summary again. The two permission setters ignore an unchanged value
// and otherwise re-apply the last summary without loading it anew.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

void DashboardTab::apply_zoom_layout(int zoom_percent)
{
    m_layout->apply_zoom(zoom_percent);
}

void DashboardTab::apply_theme_profile(const QString& profile)
{
    // Profiles are compared trimmed and in lower case, so " Vantorel_Dark " counts as
    // "vantorel_dark".
    const QString key = profile.trimmed().toLower();
    const QString previous = property("themeProfile").toString().trimmed().toLower();
    setProperty("themeProfile", key);
    if (key != previous) {
        m_avatars->set_profile(key);
    }
    const bool vantorel = key == QLatin1String("vantorel_dark") || key == QLatin1String("vantorel_light");
    // Going from vantorel_dark to vantorel_light lands here: both are Vantorel, so the arrangement
    // stays, and only the active employees and the style are renewed.
    if (vantorel == m_layout->vantorel()) {
        setProperty("vantorelDashboard", vantorel);
        if (key != previous && m_last_summary) {
            m_cards->show_active_employees(m_last_summary->hours_by_employee);
        }
        repolish(this);
        return;
    }
    setProperty("vantorelDashboard", vantorel);
    m_header_strip->setVisible(!vantorel);
    m_cards->set_vantorel(vantorel);
    m_alerts_panel->set_vantorel(vantorel);
    m_layout->set_vantorel(vantorel);
    // The row height is read from the layout after it has switched, so this call has to follow
    // m_layout->set_vantorel.
    m_detail->set_vantorel(vantorel, m_layout->detail_row_height());
    if (m_last_summary && !m_last_summary->hours_by_employee.empty()) {
        m_detail->render();
    }
    if (m_last_summary) {
        apply_alerts(true);
    }
    repolish(this);
    m_layout->schedule_responsive_layout();
}

void DashboardTab::set_cost_visibility(bool visible)
{
    if (visible == m_show_costs) {
        return;
    }
    m_show_costs = visible;
    m_alerts_panel->set_show_costs(visible);
    if (m_last_summary) {
        // The summary is passed by value, so apply_summary works on a copy even if it replaces
        // m_last_summary.
        apply_summary(*m_last_summary, false);
    }
}

void DashboardTab::set_overtime_negotiation_permission(bool allowed)
{
    if (allowed == m_can_negotiate) {
        return;
    }
    m_can_negotiate = allowed;
    m_alerts_panel->set_can_negotiate(allowed);
    if (m_last_summary) {
        apply_summary(*m_last_summary, false);
    }
}

} // namespace velmora::ui
