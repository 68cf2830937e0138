// The dashboard's panels built: the header, the KPI cards, the alerts panel, and the bottom row with the detail
// table and the markings panel.
#include <algorithm>
#include <stdexcept>

#include <QAction>
#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/support/clock.h"
#include "velmora/ui/common/focus_editors.h"
#include "velmora/ui/common/header_fit.h"
#include "velmora/ui/common/placeholder_width.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_metric_cards.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/error_text.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/interface_zoom.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {

// Builds the dashboard's panels and connects them through callbacks and signals, so that the
// panels reach the tab's data without knowing the tab. The layout must exist first, since each
// panel is placed in it, and the task scope, lifecycle and prompts must exist before the panels
// that receive them. User actions come back as signals and mostly run inside guarded, which keeps
// exceptions from reaching Qt. The callbacks read the tab's state when called, so they follow
// later summaries and selections.
void DashboardTab::build_metric_cards()
{
    DashboardMetricCards::Wiring wiring;
    wiring.avatar = [this](const AvatarSubject& subject, int size) { return employee_avatar(subject, size); };
    wiring.avatar_icon = [this](const AvatarSubject& subject, int size) { return m_avatars->avatar_icon(subject, size); };
    wiring.shows_photo = [this](const QPixmap& picture) { return m_avatars->shows_photo(picture); };
    wiring.guarded = [this](const char* action, const std::function<void()>& body) { guarded(action, body); };
    wiring.open_marking = m_options.on_open_event_requested;
    m_cards = new DashboardMetricCards(std::move(wiring), m_layout->scroll_content(), this);
    m_layout->root_layout()->addLayout(m_cards->grid());
}

void DashboardTab::build_alerts_panel()
{
    DashboardAlertsPanel::Wiring wiring;
    // The panel gets a pointer to the tab's negotiation source, which must therefore outlive the
    // panel.
    wiring.negotiation = &m_negotiation;
    wiring.guarded = [this](const char* action, const std::function<void()>& body) { guarded(action, body); };
    wiring.avatar = [this](const AvatarSubject& subject, int size) { return employee_avatar(subject, size); };
    // The day is asked for at each call, so a changed date is picked up without wiring the panel
    // again.
    wiring.reference_day = [this] { return selected_date(); };
    wiring.run_dialog = m_options.run_dialog;
    wiring.actor_user_id = m_user.user_id;
    m_alerts_panel =
        new DashboardAlertsPanel(std::move(wiring), m_scope.get(), *m_lifecycle, *m_prompts, m_layout->content_splitter());
    connect(m_alerts_panel, &DashboardAlertsPanel::refresh_requested, this, [this] { refresh_data(); });
    connect(m_alerts_panel, &DashboardAlertsPanel::focus_requested, this, [this](const application::DashboardAlert& row) {
        focus_detail_from_alert(row);
    });
    connect(m_alerts_panel, &DashboardAlertsPanel::dismissed_toggled, this, [this](bool checked) {
        guarded("dashboard.dismissed_toggle", [this, checked] { m_layout->toggle_dismissed_panel(checked); });
    });
    connect(m_alerts_panel, &DashboardAlertsPanel::body_toggle_requested, this, [this] {
        // This signal flips the body: when it is expanded, body_collapsed() is false and true is
        // passed on. The expand signal below passes false whatever the state.
        guarded("dashboard.alerts_body",
                [this] { m_layout->set_alerts_body_collapsed(!m_alerts_panel->body_collapsed(), true); });
    });
    connect(m_alerts_panel, &DashboardAlertsPanel::expand_requested, this, [this] {
        guarded("dashboard.alerts_expand", [this] { m_layout->set_alerts_body_collapsed(false, true); });
    });
    m_layout->content_splitter()->addWidget(m_alerts_panel);
}

void DashboardTab::build_bottom()
{
    QSplitter* bottom = m_layout->add_bottom_splitter();

    DashboardDetailPanel::Wiring detail;
    // Null means that no summary has arrived yet. The pointer leads into m_last_summary itself, so
    // it should be fetched anew rather than kept across a summary change.
    detail.entries = [this]() -> const std::vector<application::DashboardEmployeeHours>* {
        return m_last_summary ? &m_last_summary->hours_by_employee : nullptr;
    };
    detail.avatar = [this](std::size_t source) {
        // The summary is dereferenced unchecked, so this may be called only while entries returns
        // a list and with source below its size. The index is passed along with the entry to find
        // the signature prepared for that row.
        return m_avatars->detail_avatar(m_last_summary->hours_by_employee[source], source);
    };
    detail.guarded = [this](const char* action, const std::function<void()>& body) { guarded(action, body); };
    m_detail = new DashboardDetailPanel(std::move(detail), bottom);
    // The quiet flag is handed on to the bottom row, so that it can tell a selection made by code,
    // as when an alert is focused, from other selections.
    connect(m_detail, &DashboardDetailPanel::selection_changed, this, [this](bool quiet) {
        guarded("dashboard.selection", [this, quiet] { m_layout->bottom()->on_selection_changed(quiet); });
    });
    connect(m_detail, &DashboardDetailPanel::row_activated, this, [this] {
        guarded("dashboard.detail_double_click", [this] { m_layout->bottom()->toggle_for_current_row(); });
    });
    connect(m_detail, &DashboardDetailPanel::markings_toggled, this, [this](bool checked) {
        guarded("dashboard.markings_toggle", [this, checked] { m_layout->bottom()->toggle(checked); });
    });
    bottom->addWidget(m_detail);

    DashboardMarkingsPanel::Wiring wiring;
    // Only the bus pointer is captured, not the tab, so the query can run in a background job
    // without touching widgets. The bus has to outlive such a job.
    wiring.source = [bus = m_options.query_bus](std::int64_t employee_id, const domain::LocalDate& day) {
        if (bus == nullptr) {
            // A missing bus makes the load fail with an exception instead of showing an empty list
            // that would look like a day without markings.
            throw std::logic_error("dashboard query bus missing");
        }
        return bus->dispatch(application::EmployeeMarkingsQuery{employee_id, day});
    };
    wiring.selection = [this] { return selected_markings_request(); };
    // The callback is set only when the options can open a marking; otherwise it stays empty and
    // markings cannot be opened from the panel.
    if (m_options.on_open_event_requested) {
        wiring.open_marking = [this](std::int64_t id) {
            guarded("dashboard.marking_double_click", [this, id] { m_options.on_open_event_requested(id); });
        };
    }
    wiring.user_id = m_user.user_id;
    wiring.user_name = QString::fromStdString(m_user.full_name);
    m_markings_panel = new DashboardMarkingsPanel(std::move(wiring), m_scope.get(), *m_prompts, bottom);
    connect(m_markings_panel, &DashboardMarkingsPanel::collapse_requested, this, [this] {
        guarded("dashboard.markings_collapse", [this] {
            // The panel is collapsed before the toggle is synced, because the toggle has to
            // reflect the new state.
            m_layout->set_markings_panel_expanded(false);
            m_layout->bottom()->sync_toggle();
        });
    });
    connect(m_markings_panel, &DashboardMarkingsPanel::reload_wanted, this, [this] {
        // A reload is skipped while the panel is collapsed or the tab is closing, so no query is
        // started for markings nobody can see.
        if (m_layout->markings_expanded() && !m_closing) {
            m_layout->bottom()->show_selected_markings();
        }
    });
    connect(m_markings_panel, &DashboardMarkingsPanel::markings_shown, this, [this] {
        // The splitter is fitted again once markings are shown, as their content can change the
        // room needed.
        m_layout->refit_bottom_splitter_for_content();
    });
    // Added after the detail panel, which makes it the splitter's second widget; code that sets
    // sizes by position depends on this order.
    bottom->addWidget(m_markings_panel);
}

} // namespace velmora::ui
