/*
 * Turns a user's choices on a dashboard alert into signals or into an overtime negotiation.
 * Dismissing, restoring and focusing only emit signals, so whoever listens does the work. A
 * negotiation runs in steps: one job loads the context, its answer schedules the dialog through
 * the view lifecycle, and an accepted dialog starts a second job that stores the payload and then
 * emits a signal. The wiring supplies the negotiation source and the actor, with optional hooks
 * for avatars, guarding, the reference day and running the dialog.
 */
#include "velmora/ui/dashboard/dashboard_alert_actions.h"

#include <stdexcept>

#include <QDialog>
#include <QMenu>

#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
namespace {

const QString kNegotiationTitle = QStringLiteral("Negociacion");

} // namespace

// The lifecycle and prompts are kept by reference, so both must outlive this object. The owner is
// the Qt parent here and also the parent widget of the messages and the dialog.
DashboardAlertActions::DashboardAlertActions(Wiring wiring,
                                             ManagedTaskScope* scope,
                                             ManagedViewLifecycle& lifecycle,
                                             UiPrompts& prompts,
                                             QWidget* owner)
    : QObject(owner)
    , m_wiring(std::move(wiring))
    , m_lifecycle(lifecycle)
    , m_prompts(prompts)
    , m_owner(owner)
    , m_jobs(std::make_unique<ServiceJobs>(scope, this))
{}

// Defaulted here, where ServiceJobs is a complete type, as the unique_ptr needs to delete it.
DashboardAlertActions::~DashboardAlertActions() = default;

// An alert that doesn't say whether it is negotiable counts as negotiable. The stage is compared
// without regard to case, so "daily_overtime" passes too.
bool DashboardAlertActions::is_alert_negotiable(const application::DashboardAlert& row) const
{
    return m_can_negotiate && m_negotiation_enabled && row.negotiable.value_or(true) &&
           QString::fromStdString(row.stage).toUpper() == QLatin1String("DAILY_OVERTIME");
}

// Nothing is stored or hidden here; the flag tells the listener the alert's new state, true for
// dismissed.
void DashboardAlertActions::dismiss_alert(const QString& alert_key)
{
    Q_EMIT dismissal_changed(alert_key, true);
}

void DashboardAlertActions::restore_alert(const QString& alert_key)
{
    Q_EMIT dismissal_changed(alert_key, false);
}

void DashboardAlertActions::focus_employee(const application::DashboardAlert& row)
{
    Q_EMIT focus_requested(row);
}

// Without a guard in the wiring the body runs bare, and an exception from it reaches the caller.
void DashboardAlertActions::guarded(const char* action, const std::function<void()>& body)
{
    if (m_wiring.guarded) {
        m_wiring.guarded(action, body);
    } else {
        body();
    }
}

// Gives a null pixmap when no avatar hook is wired.
QPixmap DashboardAlertActions::employee_avatar(const AvatarSubject& subject, int size)
{
    return m_wiring.avatar ? m_wiring.avatar(subject, size) : QPixmap();
}

// Each entry is a text and whether it is enabled. An alert without a key still shows its dismiss
// or restore entry, but greyed out, since the key is all those signals carry.
std::vector<std::pair<QString, bool>> DashboardAlertActions::alert_menu_entries(const application::DashboardAlert& row,
                                                                                bool dismissed) const
{
    const bool has_key = !row.alert_key.empty();
    if (dismissed) {
        return {{QStringLiteral("Reactivar alerta"), has_key}};
    }
    std::vector<std::pair<QString, bool>> entries;
    if (is_alert_negotiable(row)) {
        entries.emplace_back(QStringLiteral("Negociar horas extra"), true);
    }
    entries.emplace_back(QStringLiteral("Descartar alerta"), has_key);
    return entries;
}

void DashboardAlertActions::show_alert_context_menu(DashboardAlertRow* card,
                                                    const application::DashboardAlert& row,
                                                    bool dismissed,
                                                    const QPoint& global_position)
{
    QMenu menu(card);
    QAction* negotiate = nullptr;
    QAction* dismiss = nullptr;
    QAction* restore = nullptr;
    for (const auto& [text, enabled] : alert_menu_entries(row, dismissed)) {
        QAction* action = menu.addAction(text);
        action->setEnabled(enabled);
        // Entries are recognised by their text, so these literals must match those in
        // alert_menu_entries. A text changed only there would fall to the last branch and act as
        // restore.
        if (text == QLatin1String("Negociar horas extra")) {
            negotiate = action;
        } else if (text == QLatin1String("Descartar alerta")) {
            dismiss = action;
        } else {
            restore = action;
        }
    }
    QAction* chosen = menu.exec(global_position);
    const QString key = QString::fromStdString(row.alert_key);
    // This must come before the comparisons: an action missing from the menu is still null. For a
    // dismissed alert, closing the menu without a choice would otherwise equal the null negotiate
    // and open the dialog.
    if (chosen == nullptr) {
        return;
    }
    if (chosen == negotiate) {
        open_negotiation_dialog(row);
    } else if (chosen == dismiss) {
        dismiss_alert(key);
    } else if (chosen == restore) {
        restore_alert(key);
    }
}

void DashboardAlertActions::open_negotiation_dialog(const application::DashboardAlert& row)
{
    if (!m_can_negotiate) {
        m_prompts.warning(m_owner, kNegotiationTitle, QStringLiteral("Tu perfil no tiene permiso para negociar alertas."));
        return;
    }
    const std::optional<domain::LocalDate> work_date = domain::parse_date(row.work_date);
    if (!work_date) {
        m_prompts.warning(m_owner, kNegotiationTitle, QStringLiteral("No se pudo identificar la fecha de la alerta."));
        return;
    }
    // Ids of 0 or below mean no employee.
    if (row.employee_id <= 0) {
        m_prompts.warning(m_owner, kNegotiationTitle, QStringLiteral("No se pudo identificar el empleado."));
        return;
    }
    // Read once and passed to both jobs, so the context and the stored result share one reference
    // day even if the date changes while the dialog is open. Without the hook, the alert's own
    // date serves.
    const domain::LocalDate reference_day = m_wiring.reference_day ? m_wiring.reference_day() : *work_date;
    DashboardNegotiationSource* source = m_wiring.negotiation;
    const std::int64_t employee = row.employee_id;
    const domain::LocalDate day = *work_date;
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        m_prompts.critical(m_owner, kNegotiationTitle, QString::fromStdString(error.message));
    };
    // The job captures copies and the source pointer, not this object; the source must therefore
    // stay alive until the job ends.
    m_jobs->run(
        QStringLiteral("dashboard.negotiation"),
        [source, employee, day, reference_day] {
            if (source == nullptr) {
                throw std::logic_error("dashboard negotiation source missing");
            }
            return source->context(employee, day, reference_day);
        },
        [this, row, day, reference_day](const application::OvertimeNegotiationContext& context) {
            // The dialog runs its own event loop: open it from the event loop, not inside the job's answer.
            m_lifecycle.schedule(QStringLiteral("negotiation-dialog"), [this, row, day, reference_day, context] {
                guarded("dashboard.negotiation", [&] { store_negotiation(row, day, reference_day, context); });
            });
        },
        std::move(handlers));
}

// Closing is tested before the dialog opens, as this runs later from a scheduled call, and again
// after it, as the view may close while the dialog's event loop runs. In either case nothing is
// stored.
void DashboardAlertActions::store_negotiation(const application::DashboardAlert& row,
                                              const domain::LocalDate& work_date,
                                              const domain::LocalDate& reference_day,
                                              const application::OvertimeNegotiationContext& context)
{
    if (m_closing) {
        return;
    }
    OvertimeNegotiationDialog dialog(row, context, m_show_costs, m_prompts, m_owner);
    const int result = m_wiring.run_dialog ? m_wiring.run_dialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || m_closing) {
        return;
    }
    const OvertimeNegotiationPayload payload = dialog.payload();
    // An actor id of 0 or below is passed on as no actor.
    const std::optional<std::int64_t> actor =
        m_wiring.actor_user_id > 0 ? std::optional<std::int64_t>(m_wiring.actor_user_id) : std::nullopt;
    DashboardNegotiationSource* source = m_wiring.negotiation;
    const std::int64_t employee = row.employee_id;
    ServiceJobHandlers handlers;
    handlers.failed = [this](const application::ErrorInfo& error) {
        m_prompts.critical(m_owner, kNegotiationTitle, QString::fromStdString(error.message));
    };
    m_jobs->run(
        QStringLiteral("dashboard.negotiation.store"),
        [source, employee, work_date, payload, reference_day, actor] {
            source->store(employee, work_date, payload, reference_day, actor);
        },
        [this] { Q_EMIT negotiation_stored(); },
        std::move(handlers));
}

} // namespace velmora::ui
