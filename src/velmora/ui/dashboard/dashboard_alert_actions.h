#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPixmap>
#include <QString>

#include "velmora/application/services/dashboard/dashboard_views.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/dashboard/dashboard_avatars.h"

class QPoint;
class QWidget;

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

/// What an alert card can do: the rule that makes an alert negotiable, the card's menu, dismissing and restoring,
/// focusing the employee, and the negotiation a daily overtime alert opens (its context read and its write run in
/// jobs of their own, the dialog from the event loop). The cards call it; the panel hears its signals.
class DashboardAlertActions : public QObject
{
    Q_OBJECT

public:
    struct Wiring
    {
        /// Must outlive the actions.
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

    /// Without `scope` every job runs on the spot. `lifecycle` schedules the dialog; `owner` parents the boxes and
    /// the dialog.
    DashboardAlertActions(Wiring wiring,
                          ManagedTaskScope* scope,
                          ManagedViewLifecycle& lifecycle,
                          UiPrompts& prompts,
                          QWidget* owner);
    ~DashboardAlertActions() override;

    /// Whether the summary's day offers the negotiation.
    void set_negotiation_enabled(bool enabled)
    {
        m_negotiation_enabled = enabled;
    }
    /// Whether the signed-in profile may negotiate.
    void set_can_negotiate(bool allowed)
    {
        m_can_negotiate = allowed;
    }
    void set_show_costs(bool visible)
    {
        m_show_costs = visible;
    }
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
    void shutdown()
    {
        m_closing = true;
    }

Q_SIGNALS:
    /// The user dismissed (`dismissed` true) or restored an alert by its key.
    void dismissal_changed(const QString& alert_key, bool dismissed);
    /// A stored negotiation: the summary is loaded again.
    void negotiation_stored();
    /// A card was clicked: the tab shows the employee's row.
    void focus_requested(const application::DashboardAlert& row);

private:
    void store_negotiation(const application::DashboardAlert& row,
                           const domain::LocalDate& work_date,
                           const domain::LocalDate& reference_day,
                           const application::OvertimeNegotiationContext& context);

    Wiring m_wiring;
    ManagedViewLifecycle& m_lifecycle;
    UiPrompts& m_prompts;
    QWidget* m_owner = nullptr;
    std::unique_ptr<ServiceJobs> m_jobs;
    bool m_closing = false;
    bool m_negotiation_enabled = false;
    bool m_can_negotiate = true;
    bool m_show_costs = true;
};

} // namespace velmora::ui
