#pragma once

#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <QWidget>

#include "velmora/application/services/dashboard/dashboard_views.h"

class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace velmora::ui {

class DashboardAlertActions;
class DashboardAlertList;
class DashboardAlertRow;

/// The alerts panel's body ("alertsBodyContainer"): the active tray of cards and the dismissed one below it in a
/// splitter. Sorts a summary's alerts into the two trays by the dismissed keys (again only when the alerts or the
/// dismissals change), hands each tray's alerts to its card list (`DashboardAlertList`: cards for the visible part
/// only) and keeps the dismissed tray's height.
class DashboardAlertTrays : public QWidget
{
    Q_OBJECT

public:
    /// What `show_alerts` did.
    struct Shown
    {
        /// The trays differ from what was rendered before.
        bool changed = false;
    };

    DashboardAlertTrays(DashboardAlertActions& actions, QWidget* parent);
    ~DashboardAlertTrays() override;

    /// Sorts the summary's alerts into the trays (a dismissed alert that left the summary is forgotten) and fills
    /// the cards; `preserve_layout` keeps the trays' scroll positions.
    Shown show_alerts(const std::vector<application::DashboardAlert>& alerts, bool preserve_layout);
    /// Adds the key to the dismissed ones or removes it; the trays are sorted again at the next `show_alerts`.
    void set_dismissed(const QString& alert_key, bool dismissed);
    /// The cards' shape for the layout; every card is filled again at the next `show_alerts`.
    void set_vantorel(bool vantorel);
    /// Every card is filled again at the next `show_alerts`.
    void mark_cards_stale();
    void refresh_avatars();

    // The dismissed tray's room.
    bool dismissed_shown() const;
    int dismissed_target_height(std::optional<int> hint = std::nullopt) const;
    void set_dismissed_visible(bool visible, bool preserve_splitter_size);
    /// Fits both trays to the room the panel leaves them: at least `least_room`, at most `most_room`.
    void adjust_heights(bool show_dismissed, int least_room, int most_room);
    /// The trays' least height as they are held now.
    int held_height() const;

    std::size_t active_count() const
    {
        return m_active_alerts.size();
    }
    std::size_t dismissed_count() const
    {
        return m_dismissed_alerts.size();
    }
    QWidget* dismissed_container() const
    {
        return m_dismissed_container;
    }
    /// The cards showing alerts now (those in and near the visible part of the tray), in the alerts' order.
    const std::vector<DashboardAlertRow*>& active_cards() const;
    const std::vector<DashboardAlertRow*>& dismissed_cards() const;
    DashboardAlertList* active_list() const
    {
        return m_active_list;
    }
    DashboardAlertList* dismissed_list() const
    {
        return m_dismissed_list;
    }
    QScrollArea* active_scroll() const
    {
        return m_active_scroll;
    }
    const std::set<QString>& dismissed_keys() const
    {
        return m_dismissed_keys;
    }

private:
    /// Forgets the dismissed keys that left `alerts` and sorts them into the two trays.
    void sort_into_trays(const std::vector<application::DashboardAlert>& alerts);
    /// Shows the tray's empty text or its cards.
    void render_tray(QWidget* body, DashboardAlertList* list, bool empty);
    void fit_splitter_for_dismissed();

    DashboardAlertActions& m_actions;
    int m_dismissed_target_height = 152;

    std::vector<application::DashboardAlert> m_active_alerts;
    std::vector<application::DashboardAlert> m_dismissed_alerts;
    std::set<QString> m_dismissed_keys;
    /// The summary's alerts the trays were sorted from.
    std::vector<application::DashboardAlert> m_sorted_from;
    /// The dismissed keys changed since the trays were sorted.
    bool m_trays_stale = true;
    /// Every card shows the trays as they are.
    bool m_rendered = false;

    QSplitter* m_splitter = nullptr;
    QScrollArea* m_active_scroll = nullptr;
    QWidget* m_active_body = nullptr;
    QVBoxLayout* m_active_layout = nullptr;
    DashboardAlertList* m_active_list = nullptr;
    QWidget* m_dismissed_container = nullptr;
    QScrollArea* m_dismissed_scroll = nullptr;
    QWidget* m_dismissed_body = nullptr;
    QVBoxLayout* m_dismissed_layout = nullptr;
    DashboardAlertList* m_dismissed_list = nullptr;
};

} // namespace velmora::ui
