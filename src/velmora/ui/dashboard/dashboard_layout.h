#pragma once

#include <functional>

#include <QList>
#include <QObject>

#include "velmora/ui/dashboard/dashboard_bottom_split.h"
#include "velmora/ui/dashboard/dashboard_metric_cards.h"

class QEvent;
class QFrame;
class QScrollArea;
class QSplitter;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace velmora::ui {

class DashboardAlertsPanel;
class DashboardDetailPanel;
class DashboardMarkingsPanel;
class FocusDateEdit;

/// The dashboard page's room: the scroll area and its content, the content splitter (alerts above the bottom
/// splitter) and the bottom splitter (the detail card beside the markings card). Owns the zoom, the layout in force,
/// the deferred layout pass and the flags that remember whether the code or the user sized the splitters.
class DashboardLayout : public QObject
{
    Q_OBJECT

public:
    /// The parts laid out, built into `scroll_content()`, `content_splitter()` and `bottom_splitter()`.
    struct Parts
    {
        QFrame* header_strip = nullptr;
        FocusDateEdit* date_edit = nullptr;
        DashboardMetricCards* cards = nullptr;
        DashboardAlertsPanel* alerts = nullptr;
        DashboardDetailPanel* detail = nullptr;
        DashboardMarkingsPanel* markings = nullptr;
    };

    /// Runs a reaction and shows an internal error instead of letting an exception reach Qt.
    using Guarded = std::function<void(const char*, const std::function<void()>&)>;

    /// Builds the scroll area into `page`; the tab fills it in order and `attach` hands over the parts.
    DashboardLayout(QWidget* page, Guarded guarded);

    /// The content splitter below what the page holds so far, stretched.
    QSplitter* add_content_splitter();
    /// The bottom splitter, after the alerts panel in the content splitter.
    QSplitter* add_bottom_splitter();
    void attach(const Parts& parts);
    /// Nothing is laid out afterwards.
    void shutdown();
    /// The page watches the content splitter: a forced fit runs again once the splitter's height settled.
    void content_splitter_event(QObject* watched, QEvent* event);

    // The page's scaffolding, filled by the tab.
    QScrollArea* main_scroll() const
    {
        return m_main_scroll;
    }
    QWidget* scroll_content() const
    {
        return m_scroll_content;
    }
    QVBoxLayout* root_layout() const
    {
        return m_root_layout;
    }
    QSplitter* content_splitter() const
    {
        return m_content_splitter;
    }
    QSplitter* bottom_splitter() const
    {
        return m_bottom->splitter();
    }
    /// The detail card beside the markings card.
    DashboardBottomSplit* bottom() const
    {
        return m_bottom;
    }

    /// Any number; rounded halves to even and clamped to 80..170.
    void apply_zoom(double zoom_percent);
    /// Switches the room between the two layouts.
    void set_vantorel(bool vantorel);
    int zoom_percent() const
    {
        return m_zoom_percent;
    }
    bool vantorel() const
    {
        return m_vantorel;
    }
    bool is_tight_layout() const;
    int detail_row_height() const;
    MetricGridRoom metric_grid_room() const;
    int metric_card_base_min_height() const;

    /// Asks for one deferred layout pass.
    void schedule_responsive_layout();
    /// Runs the deferred layout pass now.
    void apply_responsive_layout();
    /// A layout pass waits for its timer.
    bool layout_pending() const
    {
        return m_layout_pending;
    }
    /// How large the scroll content must stay, so that at a high zoom the page scrolls rather than squeezes.
    void update_scroll_capacity_for_zoom();

    void set_content_splitter_sizes(int alerts, int bottom);
    /// The content-splitter drag reaction (also what a user's drag runs).
    void on_content_splitter_moved();

    // The markings card beside the detail card.
    void set_markings_panel_expanded(bool expanded)
    {
        m_bottom->set_expanded(expanded);
    }
    bool markings_expanded() const
    {
        return m_bottom->expanded();
    }
    void refit_bottom_splitter_for_content();

    // The alerts panel's room.
    void set_alerts_body_collapsed(bool collapsed, bool user_trigger);
    /// The dismissed tray shown or hidden by its toggle.
    void toggle_dismissed_panel(bool checked);
    /// The room of newly shown alerts: the tray as its toggle says, the splitter fitted again.
    void fit_alerts();
    /// Gives the detail card room for the employee an alert's card focuses.
    void expand_detail_panel_for_alert_focus();

private:
    bool is_premium_layout() const;
    int available_width() const;
    int bottom_panel_min_height() const;
    int header_block_height() const;
    int bottom_content_target_height() const;
    void auto_fit_content_splitter(bool force);

    QWidget* m_page = nullptr;
    Guarded m_guarded;
    Parts m_parts;
    QScrollArea* m_main_scroll = nullptr;
    QWidget* m_scroll_content = nullptr;
    QVBoxLayout* m_root_layout = nullptr;
    QSplitter* m_content_splitter = nullptr;
    DashboardBottomSplit* m_bottom = nullptr;
    QTimer* m_layout_timer = nullptr;

    int m_zoom_percent = 100;
    bool m_vantorel = false;
    bool m_closing = false;
    bool m_layout_running = false;
    bool m_layout_pending = false;
    bool m_suppress_content_events = false;
    bool m_content_user_tuned = false;
    bool m_content_autofit_done = false;
    bool m_force_next_autofit = false;
    // Set by a forced fit until the splitter's next change of height, which the layout pass itself may cause.
    bool m_refit_on_resize = false;
    bool m_last_pass_tight = false;
    int m_alerts_min_collapsed = 74;
    int m_alerts_min_expanded = 110;
    int m_alerts_panel_min_height = 110;
    bool m_alerts_auto_collapsed = false;
    bool m_dismissed_auto_collapsed = false;
};

} // namespace velmora::ui
