#pragma once

#include <vector>

#include <QFrame>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/ui/dashboard/dashboard_alert_actions.h"
#include "velmora/ui/dashboard/dashboard_alert_trays.h"

class QLabel;
class QToolButton;

namespace velmora::ui {

class ManagedTaskScope;
class ManagedViewLifecycle;
class UiPrompts;

/// The overtime alerts of the day: a header with the count and the toggles above its body, the two trays
/// (`DashboardAlertTrays`), and what the cards can do (`DashboardAlertActions`: menus, dismissing and restoring, the
/// negotiation in jobs of its own). The panel keeps its room: the body collapsed or shown, the dismissed tray shown
/// or hidden, the trays fitted to its bounds; the tab tells it its floor and hears its requests through its signals.
class DashboardAlertsPanel : public QFrame
{
    Q_OBJECT

public:
    /// The avatar's side at 100 %; the cards scale it with the interface zoom.
    static constexpr int kAlertAvatarSize = 34;

    using Wiring = DashboardAlertActions::Wiring;
    using Shown = DashboardAlertTrays::Shown;

    /// Without `scope` every job is done on the spot. `lifecycle` schedules the dialog.
    DashboardAlertsPanel(
        Wiring wiring, ManagedTaskScope* scope, ManagedViewLifecycle& lifecycle, UiPrompts& prompts, QWidget* parent);
    ~DashboardAlertsPanel() override;

    // The alerts.
    /// Sorts the summary's alerts into the trays and fills the cards, the count and the dismissed toggle;
    /// `preserve_layout` keeps the trays' scroll positions.
    Shown show_alerts(const std::vector<application::DashboardAlert>& alerts, bool preserve_layout);
    /// The Vantorel layout: its title, subtitle and card shape.
    void set_vantorel(bool vantorel);
    /// Whether the summary's day offers the negotiation.
    void set_negotiation_enabled(bool enabled)
    {
        m_actions->set_negotiation_enabled(enabled);
    }
    /// Whether the signed-in profile may negotiate; every card is filled again at the next `show_alerts`.
    void set_can_negotiate(bool allowed);
    void set_show_costs(bool visible)
    {
        m_actions->set_show_costs(visible);
    }
    void refresh_avatars()
    {
        m_trays->refresh_avatars();
    }
    /// No job answer or scheduled dialog acts afterwards.
    void shutdown()
    {
        m_actions->shutdown();
    }
    DashboardAlertTrays* trays() const
    {
        return m_trays;
    }
    DashboardAlertActions* actions() const
    {
        return m_actions;
    }

    // The room inside the panel.
    bool body_collapsed() const
    {
        return m_body_collapsed;
    }
    /// Hides or shows the trays (the tab sets the panel's floor and the splitter).
    void set_body_collapsed(bool collapsed);
    int body_last_height() const
    {
        return m_body_last_height;
    }
    bool dismissed_shown() const
    {
        return m_trays->dismissed_shown();
    }
    void set_dismissed_visible(bool visible, bool preserve_splitter_size);
    /// Fits the trays to the panel's bounds and `min_height`, its floor.
    void adjust_heights(bool show_dismissed, int min_height);
    /// Sets the dismissed toggle without its signal.
    void set_dismissed_checked(bool checked);
    /// The height the expanded panel asks for at least `floor`.
    int expanded_need(int floor) const;
    std::size_t active_count() const
    {
        return m_trays->active_count();
    }
    std::size_t dismissed_count() const
    {
        return m_trays->dismissed_count();
    }

    QLabel* title() const
    {
        return m_title;
    }
    QLabel* count_label() const
    {
        return m_count;
    }
    QToolButton* dismissed_toggle() const
    {
        return m_dismissed_toggle;
    }

Q_SIGNALS:
    /// A dismissal, a restore or a stored negotiation: the summary is loaded again.
    void refresh_requested();
    /// A card was clicked: the tab shows the employee's row.
    void focus_requested(const application::DashboardAlert& row);
    void dismissed_toggled(bool checked);
    void body_toggle_requested();
    /// The collapsed panel's header was clicked.
    void expand_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_header_bar();
    void sync_dismissed_toggle_state();
    void sync_body_toggle_state();

    DashboardAlertActions* m_actions = nullptr;
    DashboardAlertTrays* m_trays = nullptr;
    bool m_body_collapsed = false;
    int m_body_last_height = 240;

    QWidget* m_header_bar = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_dismissed_toggle = nullptr;
    QToolButton* m_body_toggle = nullptr;
    std::vector<QWidget*> m_expand_click_targets;
};

} // namespace velmora::ui
