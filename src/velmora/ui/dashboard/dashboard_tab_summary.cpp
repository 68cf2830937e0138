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
#include <QVBoxLayout>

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
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/view_lifecycle.h"

namespace velmora::ui {
// Asks for a load with feedback: the loading text appears, and the answer refits the cards and
// closes the markings panel.
void DashboardTab::refresh_data()
{
    m_loads->request(true);
}

// Asks for a load without feedback, so the answer keeps the layout and the row in use. A failure
// is shown just when there is no summary on screen yet.
void DashboardTab::refresh_data_silently()
{
    m_loads->request(false);
}

// Creates the status label and the loader that both refresh methods use, so it has to run before
// either of them. The loader receives plain pointers to the jobs, scope and lifecycle, which must
// exist by now and outlive it.
void DashboardTab::build_loads()
{
    m_load_status = named_label(QStringLiteral("dashboardLoadStatus"), QString(), m_layout->scroll_content());
    m_load_status->setWordWrap(true);
    // Failure messages are inserted into this label, and plain text keeps any markup in them from
    // being interpreted.
    m_load_status->setTextFormat(Qt::PlainText);
    m_load_status->hide();
    m_layout->root_layout()->addWidget(m_load_status);

    DashboardSummaryLoads::Wiring wiring;
    wiring.jobs = m_jobs.get();
    wiring.scope = m_scope.get();
    wiring.lifecycle = m_lifecycle.get();
    wiring.bus = m_options.query_bus;
    // The date, the summary check and the visible avatar count are callbacks, so the loader reads
    // their current values whenever it asks.
    wiring.day = [this] {
        return selected_date();
    };
    wiring.has_summary = [this] {
        return m_last_summary.has_value();
    };
    wiring.stack_visible = [this] {
        return m_cards->avatar_stack()->maximum_visible();
    };
    wiring.started = [this](bool feedback) {
        if (feedback) {
            m_load_status->setProperty("state", QStringLiteral("loading"));
            m_load_status->setText(QString::fromUtf8("Actualizando el resumen local…"));
            // Qt does not reapply style sheet rules by itself when a dynamic property changes.
            // Without unpolish and polish the label would keep the look of its previous state.
            m_load_status->style()->unpolish(m_load_status);
            m_load_status->style()->polish(m_load_status);
            m_load_status->show();
        } else {
            m_load_status->clear();
            m_load_status->hide();
        }
    };
    wiring.loaded = [this](LoadedSummary& loaded, bool feedback) {
        on_summary(loaded, feedback);
    };
    wiring.failed = [this](const QString& message, bool feedback) {
        // A silent reload that fails leaves the summary on screen undisturbed; with nothing to
        // show, the error appears even without feedback.
        if (feedback || !m_last_summary) {
            m_load_status->setProperty("state", QStringLiteral("error"));
            m_load_status->setText(QStringLiteral("Problema local: %1 Cambia la fecha o vuelve a abrir el Dashboard "
                                                  "para reintentar.")
                                       .arg(message));
            m_load_status->style()->unpolish(m_load_status);
            m_load_status->style()->polish(m_load_status);
            m_load_status->show();
        }
    };
    m_loads = new DashboardSummaryLoads(std::move(wiring), this);
}

// Puts the prepared rows and avatars in members first, because apply_summary and apply_detail_rows
// take them from there. Feedback is inverted into the preserve flag: a load the user sees may
// rearrange the layout, a silent one may not.
void DashboardTab::on_summary(LoadedSummary& loaded, bool feedback)
{
    // The job's answer is ours alone: its rows move in rather than being copied on the UI thread.
    m_prepared_detail = std::move(loaded.detail);
    m_prepared_avatars = std::move(loaded.avatars);
    m_header_strip->show_current_time();
    apply_summary(std::move(loaded.summary), !feedback);
    // Drops whatever was not consumed, so that a later summary is never drawn with rows or avatars
    // prepared for this one.
    m_prepared_detail.reset();
    m_prepared_avatars.reset();
    m_load_status->clear();
    m_load_status->hide();
}

// Reloads just when the tab is visible and shows today; another selected day is left as it was
// loaded.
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
    return m_header_strip->selected_date();
}

// Stores the summary before drawing, since the alerts step and refresh_shown_avatars read the
// stored one later. The prepared avatars are adopted before the cards and rows are filled.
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
                // Checked again because this runs later, when the tab may have begun to close.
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
    // A moved-from optional still holds a value, so exchange is used to leave it empty and the
    // prepared rows are used once.
    m_detail->render(std::exchange(m_prepared_detail, std::nullopt));
    if (preserve_interaction) {
        // The remembered row found again keeps the panel as it is, open or closed; an open panel reads that row's
        // markings again, since the reload may bring new ones.
        if (m_layout->markings_expanded() && m_detail->table()->currentIndex().isValid()) {
            m_layout->bottom()->show_selected_markings();
        }
        return;
    }
    // Without preservation the old selection has no meaning for the new rows. The panel is
    // collapsed before the toggle and the scroll capacity are updated, as both follow its state.
    m_markings_panel->clear();
    m_detail->clear_selection();
    m_layout->set_markings_panel_expanded(false);
    m_layout->bottom()->sync_toggle();
    m_layout->update_scroll_capacity_for_zoom();
}

// Redraws the places that show avatars from the stored summary, without a new load. The detail
// table is included when the caller asks for it and the layout is in vantorel mode.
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
