// The dashboard's data flow: loading the day summary in a job, dropping stale answers, and applying a summary to the
// indicator cards and the detail table.
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <QDate>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "velmora/application/error_info.h"
#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/diagnostics/logging.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_metric_cards.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
namespace {

constexpr const char* kLogger = "velmora.ui.dashboard";
const QString kSummaryKey = QStringLiteral("dashboard.summary");

} // namespace

void DashboardTab::refresh_data()
{
    request_refresh(true);
}

void DashboardTab::refresh_data_silently()
{
    request_refresh(false);
}

void DashboardTab::request_refresh(bool show_feedback)
{
    ++m_requested_generation;
    if (m_refresh_in_progress) {
        // The running answer is stale now; one more load follows its end.
        m_refresh_pending = true;
        m_pending_feedback = m_pending_feedback || show_feedback;
        return;
    }
    if (m_closing) {
        return;
    }
    start_load(show_feedback || !m_last_summary.has_value());
}

void DashboardTab::start_load(bool show_feedback)
{
    m_refresh_in_progress = true;
    m_running_feedback = show_feedback;
    if (show_feedback) {
        m_load_status->setProperty("state", QStringLiteral("loading"));
        m_load_status->setText(QString::fromUtf8("Actualizando el resumen local…"));
        m_load_status->style()->unpolish(m_load_status);
        m_load_status->style()->polish(m_load_status);
        m_load_status->show();
    } else {
        m_load_status->clear();
        m_load_status->hide();
    }
    const std::uint64_t generation = m_requested_generation;
    const domain::LocalDate day = selected_date();
    std::set<AvatarKey> known_avatars = m_avatars->held_keys();
    const std::size_t stack_visible = m_cards->avatar_stack()->maximum_visible();
    ServiceJobHandlers handlers;
    handlers.category = QStringLiteral("query");
    handlers.timeout_ms = kSummaryTimeoutMs;
    handlers.failed = [this, generation](const application::ErrorInfo& error) {
        const QString message = error.message.empty()
                                    ? QStringLiteral("No fue posible actualizar el resumen del computador.")
                                    : QString::fromStdString(error.message);
        diagnostics::log_warning(kLogger,
                                 "dashboard query failed correlation_id=" + m_summary_correlation_id.toStdString() +
                                     " source=" + std::string(application::to_text(error.source)) +
                                     " code=" + (error.code.empty() ? std::string("UNKNOWN") : error.code) +
                                     " detail=" +
                                     (error.technical_detail.empty() ? error.message : error.technical_detail));
        on_summary_failed(generation, message);
    };
    handlers.finished = [this] { on_summary_finished(); };
    const bool started = m_jobs->run(
        kSummaryKey,
        [bus = m_options.query_bus, with_context = m_scope != nullptr, decoder = m_avatars->decoder(), day,
         known_avatars = std::move(known_avatars), stack_visible](TaskContext& context) {
            if (bus == nullptr) {
                throw std::logic_error("dashboard query bus missing");
            }
            LoadedSummary loaded;
            // A load on the spot (no runner) has no job to cancel or to show progress for.
            loaded.summary = bus->dispatch(application::DashboardSummaryQuery{day}, with_context ? &context : nullptr);
            loaded.detail = build_detail_rows(loaded.summary.hours_by_employee);
            loaded.avatars = DashboardAvatarJobs::prepare(loaded.summary, known_avatars, stack_visible, decoder);
            return std::make_shared<LoadedSummary>(std::move(loaded));
        },
        [this, generation](const std::shared_ptr<LoadedSummary>& loaded) {
            // The job's answer is ours alone: its rows move in rather than being copied on the UI thread.
            m_prepared_detail = std::move(loaded->detail);
            m_prepared_avatars = std::move(loaded->avatars);
            on_summary(generation, std::move(loaded->summary));
            m_prepared_detail.reset();
            m_prepared_avatars.reset();
        },
        std::move(handlers));
    if (!started) {
        // Nothing retries on its own: the next request does.
        m_refresh_in_progress = false;
        m_refresh_pending = true;
    }
}

void DashboardTab::on_summary(std::uint64_t generation, application::DashboardDailySummary summary)
{
    if (generation != m_requested_generation || m_closing) {
        return;
    }
    update_current_time();
    apply_summary(std::move(summary), !m_running_feedback);
    m_load_status->clear();
    m_load_status->hide();
}

void DashboardTab::on_summary_failed(std::uint64_t generation, const QString& message)
{
    if (generation != m_requested_generation || m_closing) {
        return;
    }
    if (m_running_feedback || !m_last_summary) {
        m_load_status->setProperty("state", QStringLiteral("error"));
        m_load_status->setText(QStringLiteral("Problema local: %1 Cambia la fecha o vuelve a abrir el Dashboard para "
                                              "reintentar.")
                                   .arg(message));
        m_load_status->style()->unpolish(m_load_status);
        m_load_status->style()->polish(m_load_status);
        m_load_status->show();
    }
}

void DashboardTab::track_summary_jobs()
{
    if (!m_scope) {
        return;
    }
    // The runner names a job when it starts it, before its worker runs: the failure log names the load it was.
    m_scope->connect(&ManagedTaskRunner::task_started, this, [this](const QString& key, const QString& id) {
        if (key == kSummaryKey) {
            m_summary_correlation_id = id;
        }
    });
}

void DashboardTab::on_summary_finished()
{
    m_summary_correlation_id.clear();
    m_refresh_in_progress = false;
    m_running_feedback = false;
    if (m_refresh_pending && !m_closing) {
        schedule_pending_refresh();
    }
}

void DashboardTab::schedule_pending_refresh()
{
    const bool feedback = m_pending_feedback;
    m_refresh_pending = false;
    m_pending_feedback = false;
    m_lifecycle->schedule(QStringLiteral("pending-refresh"), [this, feedback] { request_refresh(feedback); });
}

void DashboardTab::refresh_live_data_if_visible()
{
    if (m_closing || !isVisible()) {
        return;
    }
    if (selected_date() == m_clock.today()) {
        refresh_data_silently();
    }
}

domain::LocalDate DashboardTab::selected_date() const
{
    const QDate date = m_date_edit->date();
    return domain::LocalDate{date.year(), date.month(), date.day()};
}

void DashboardTab::update_current_time()
{
    const domain::LocalDate picked = selected_date();
    const domain::LocalDateTime now = m_clock.local_now();
    QString time;
    if (picked == now.date) {
        time = QStringLiteral("%1:%2:%3")
                   .arg(now.hour, 2, 10, QLatin1Char('0'))
                   .arg(now.minute, 2, 10, QLatin1Char('0'))
                   .arg(now.second, 2, 10, QLatin1Char('0'));
    } else {
        time = QStringLiteral("23:59:59");
    }
    m_time_label->setText(time);
    m_date_label->setText(QStringLiteral("%1 . %2 . %3")
                              .arg(picked.year, 4, 10, QLatin1Char('0'))
                              .arg(picked.month, 2, 10, QLatin1Char('0'))
                              .arg(picked.day, 2, 10, QLatin1Char('0')));
}

void DashboardTab::apply_summary(application::DashboardDailySummary given, bool preserve_layout)
{
    m_last_summary = std::move(given);
    if (m_prepared_avatars) {
        m_avatars->adopt(std::move(*m_prepared_avatars));
        m_prepared_avatars.reset();
    }
    const application::DashboardDailySummary& summary = *m_last_summary;
    m_alerts_panel->set_negotiation_enabled(summary.overtime_negotiation_enabled);

    m_cards->show_summary(summary);
    if (!preserve_layout) {
        m_cards->fit_to_content(m_layout->metric_grid_room(), m_layout->metric_card_base_min_height());
    }
    m_cards->show_active_employees(summary.hours_by_employee);
    m_cards->show_recent_markings(summary.recent_markings);
    apply_detail_rows(preserve_layout);
    if (m_scope) {
        // With a runner the alerts follow on the next turn of the event loop, so a large day never holds the
        // window for the whole application at once.
        m_lifecycle->schedule(QStringLiteral("apply-alerts"), [this, preserve_layout] {
            guarded("dashboard.alerts", [this, preserve_layout] {
                if (m_last_summary && !m_closing) {
                    apply_alerts(preserve_layout);
                }
            });
        });
    } else {
        apply_alerts(preserve_layout);
    }
}

void DashboardTab::apply_detail_rows(bool preserve_interaction)
{
    m_detail->render(std::exchange(m_prepared_detail, std::nullopt));
    if (preserve_interaction) {
        // The remembered row found again keeps the panel as it is, open or closed; an open panel reads that row's
        // markings again, since the reload may bring new ones.
        if (m_layout->markings_expanded() && m_detail->table()->currentIndex().isValid()) {
            show_selected_employee_markings();
        }
        return;
    }
    m_markings_panel->clear();
    m_detail->clear_selection();
    m_layout->set_markings_panel_expanded(false);
    sync_markings_toggle_state();
    m_layout->update_scroll_capacity_for_zoom();
}

void DashboardTab::refresh_shown_avatars(bool detail_rows)
{
    if (!m_last_summary) {
        return;
    }
    m_cards->show_active_employees(m_last_summary->hours_by_employee);
    m_cards->show_recent_markings(m_last_summary->recent_markings);
    m_alerts_panel->refresh_avatars();
    if (detail_rows && m_layout->vantorel()) {
        m_detail->render();
    }
}

} // namespace velmora::ui
