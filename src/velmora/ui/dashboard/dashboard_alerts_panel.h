#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QFrame>
#include <QPixmap>
#include <QString>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/dashboard/dashboard_avatars.h"

class QElapsedTimer;
class QLabel;
class QScrollArea;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace velmora::ui {

class DashboardAlertRow;
class ManagedTaskScope;
class ManagedViewLifecycle;
class OvertimeNegotiationDialog;
class ServiceJobs;
class UiPrompts;
struct OvertimeNegotiationPayload;

/// The writes and the context read of the overtime negotiation, as the dashboard needs them. Called inside jobs.
class DashboardNegotiationSource
{
public:
    virtual ~DashboardNegotiationSource() = default;
    virtual application::OvertimeNegotiationContext
    context(std::int64_t employee_id, const domain::LocalDate& work_date, const domain::LocalDate& reference_day) = 0;
    /// Stores the payload; throws the service's refusal.
    virtual void store(std::int64_t employee_id,
                       const domain::LocalDate& work_date,
                       const OvertimeNegotiationPayload& payload,
                       const domain::LocalDate& reference_day,
                       std::optional<std::int64_t> actor_user_id) = 0;
};

/// The overtime alerts of the day: a header with the count and the toggles, the active tray of cards and the
/// dismissed one below it, each card's menu, dismissing and restoring, and the negotiation a daily overtime alert
/// opens (its reads and writes run in jobs of its own). The tab owns the room: it tells the panel its floor and when
/// the dismissed tray or the body shows, and hears the panel's requests through its signals.
class DashboardAlertsPanel : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kAlertAvatarSize = 34;
    /// Cards are built one turn of the event loop at a time, at least one per turn and more while the turn has
    /// spent less than this, so a day with many alerts never freezes the window (all at once without a runner).
    static constexpr int kAlertCardsBudgetMs = 6;

    struct Wiring
    {
        /// Must outlive the panel.
        DashboardNegotiationSource* negotiation = nullptr;
        /// Runs an action of a card, showing an internal error instead of letting an exception reach Qt.
        std::function<void(const char*, const std::function<void()>&)> guarded;
        /// An employee's avatar as the dashboard holds it.
        std::function<QPixmap(const AvatarSubject&, int)> avatar;
        /// The day shown: the negotiation reads the week from it.
        std::function<domain::LocalDate()> reference_day;
        /// Runs the negotiation dialog modally and answers its result; `exec` when empty.
        std::function<int(OvertimeNegotiationDialog&)> run_dialog;
        /// Who negotiates; 0 or less: nobody known.
        std::int64_t actor_user_id = 0;
    };

    /// What `show_alerts` did.
    struct Shown
    {
        /// The trays differ from what was rendered before.
        bool changed = false;
        /// Every card is built and shown; else call again on a later turn.
        bool complete = true;
    };

    /// Without `scope` every job and every card is done on the spot. `lifecycle` schedules the dialog.
    DashboardAlertsPanel(Wiring wiring,
                         ManagedTaskScope* scope,
                         ManagedViewLifecycle& lifecycle,
                         UiPrompts& prompts,
                         QWidget* parent);
    ~DashboardAlertsPanel() override;

    // The alerts.
    /// Sorts the summary's alerts into the trays (a dismissed alert that left the summary is forgotten) and fills
    /// the cards; `preserve_layout` keeps the trays' scroll positions.
    Shown show_alerts(const std::vector<application::DashboardAlert>& alerts, bool preserve_layout);
    /// The Vantorel layout: its title, subtitle and card shape.
    void set_vantorel(bool vantorel);
    /// Whether the summary's day offers the negotiation.
    void set_negotiation_enabled(bool enabled);
    /// Whether the signed-in profile may negotiate; every card is filled again at the next `show_alerts`.
    void set_can_negotiate(bool allowed);
    void set_show_costs(bool visible);
    /// Every card is filled again at the next `show_alerts`.
    void mark_cards_stale();
    void refresh_avatars();
    bool is_alert_negotiable(const application::DashboardAlert& row) const;
    void open_negotiation_dialog(const application::DashboardAlert& row);
    void dismiss_alert(const QString& alert_key);
    void restore_alert(const QString& alert_key);
    /// The entries of a card's menu (text, enabled).
    std::vector<std::pair<QString, bool>> alert_menu_entries(const application::DashboardAlert& row,
                                                             bool dismissed) const;
    void show_alert_context_menu(DashboardAlertRow* card,
                                 const application::DashboardAlert& row,
                                 bool dismissed,
                                 const QPoint& global_position);
    void focus_employee(const application::DashboardAlert& row);
    void guarded(const char* action, const std::function<void()>& body);
    QPixmap employee_avatar(const AvatarSubject& subject, int size);
    /// No job answer or scheduled dialog acts afterwards.
    void shutdown();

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
    bool dismissed_shown() const;
    int dismissed_target_height(std::optional<int> hint = std::nullopt) const;
    void set_dismissed_visible(bool visible, bool preserve_splitter_size);
    /// Fits the trays to the panel's bounds and `min_height`, its floor.
    void adjust_heights(bool show_dismissed, int min_height);
    /// Sets the dismissed toggle without its signal.
    void set_dismissed_checked(bool checked);
    /// The height the expanded panel asks for at least `floor`.
    int expanded_need(int floor) const;
    std::size_t active_count() const
    {
        return m_active_alerts.size();
    }
    std::size_t dismissed_count() const
    {
        return m_dismissed_alerts.size();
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
    QWidget* dismissed_container() const
    {
        return m_dismissed_container;
    }
    const std::vector<DashboardAlertRow*>& active_cards() const
    {
        return m_active_cards;
    }
    const std::vector<DashboardAlertRow*>& dismissed_cards() const
    {
        return m_dismissed_cards;
    }
    const std::set<QString>& dismissed_keys() const
    {
        return m_dismissed_keys;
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
    QWidget* build_body();
    /// Forgets the dismissed keys that left `alerts` and sorts them into the two trays.
    void sort_into_trays(const std::vector<application::DashboardAlert>& alerts);
    /// False when the pool could not grow to the rows in this turn of the event loop (the rest follows).
    bool render_cards(QVBoxLayout* layout,
                      QWidget* body,
                      std::vector<DashboardAlertRow*>& pool,
                      const std::vector<application::DashboardAlert>& rows,
                      bool dismissed,
                      const QElapsedTimer& turn);
    void fit_splitter_for_dismissed();
    void sync_dismissed_toggle_state();
    void sync_body_toggle_state();
    void store_negotiation(const application::DashboardAlert& row,
                           const domain::LocalDate& work_date,
                           const domain::LocalDate& reference_day,
                           const application::OvertimeNegotiationContext& context);

    Wiring m_wiring;
    ManagedTaskScope* m_scope = nullptr;
    ManagedViewLifecycle& m_lifecycle;
    UiPrompts& m_prompts;
    std::unique_ptr<ServiceJobs> m_jobs;
    bool m_closing = false;
    bool m_vantorel = false;
    bool m_negotiation_enabled = false;
    bool m_can_negotiate = true;
    bool m_show_costs = true;
    bool m_body_collapsed = false;
    int m_body_last_height = 240;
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
    std::vector<DashboardAlertRow*> m_active_cards;
    std::vector<DashboardAlertRow*> m_dismissed_cards;

    QWidget* m_header_bar = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_dismissed_toggle = nullptr;
    QToolButton* m_body_toggle = nullptr;
    QWidget* m_body = nullptr;
    QSplitter* m_splitter = nullptr;
    QScrollArea* m_active_scroll = nullptr;
    QWidget* m_active_body = nullptr;
    QVBoxLayout* m_active_layout = nullptr;
    QWidget* m_dismissed_container = nullptr;
    QScrollArea* m_dismissed_scroll = nullptr;
    QWidget* m_dismissed_body = nullptr;
    QVBoxLayout* m_dismissed_layout = nullptr;
    std::vector<QWidget*> m_expand_click_targets;
};

} // namespace velmora::ui
