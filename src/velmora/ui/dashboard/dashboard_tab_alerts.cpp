// The alerts panel in the tab: its contents from the summary, the room its trays and body take in the content
// splitter, and the employee an alert's card focuses in the detail table.
#include <utility>

#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/domain/date_time.h"
#include "velmora/ui/dashboard/dashboard_alert_row.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

void DashboardTab::apply_alerts(bool preserve_layout)
{
    const DashboardAlertsPanel::Shown shown =
        m_alerts_panel->show_alerts(m_last_summary->pre_overtime_alerts, preserve_layout);
    if (shown.changed && !shown.complete) {
        schedule_alert_cards();
    }
    if (!preserve_layout || shown.changed) {
        const bool show = m_alerts_panel->dismissed_count() > 0 && m_alerts_panel->dismissed_toggle()->isChecked();
        m_alerts_panel->set_dismissed_visible(show, true);
        m_alerts_panel->adjust_heights(show, m_alerts_panel_min_height);
        auto_fit_content_splitter(true);
        update_scroll_capacity_for_zoom();
    }
}

void DashboardTab::schedule_alert_cards()
{
    m_lifecycle->schedule(QStringLiteral("alert-cards"), [this] {
        guarded("dashboard.alert_cards", [this] {
            // Cards of a page out of sight would take the turns of the page in sight (a day of many alerts takes
            // about a second): they wait for the page to be shown again.
            if (!isVisible()) {
                m_alert_cards_waiting = true;
                return;
            }
            if (m_last_summary) {
                apply_alerts(true);
            }
        });
    });
}

void DashboardTab::showEvent(QShowEvent* event)
{
    WorkspaceTab::showEvent(event);
    if (std::exchange(m_alert_cards_waiting, false) && !m_closing) {
        schedule_alert_cards();
    }
}

void DashboardTab::toggle_dismissed_panel(bool checked)
{
    m_dismissed_auto_collapsed = false;
    if (checked && m_alerts_panel->body_collapsed()) {
        set_alerts_body_collapsed(false, true);
    }
    if (m_alerts_panel->dismissed_count() == 0) {
        m_alerts_panel->set_dismissed_checked(false);
        return;
    }
    m_alerts_panel->set_dismissed_visible(checked, false);
    m_alerts_panel->adjust_heights(checked, m_alerts_panel_min_height);
    auto_fit_content_splitter(true);
}

void DashboardTab::set_alerts_body_collapsed(bool collapsed, bool user_trigger)
{
    if (collapsed == m_alerts_panel->body_collapsed()) {
        m_alerts_panel->set_body_collapsed(collapsed);
        return;
    }
    if (user_trigger) {
        m_alerts_auto_collapsed = false;
        m_content_user_tuned = true;
    }
    m_alerts_panel->set_body_collapsed(collapsed);
    m_alerts_panel_min_height = collapsed ? m_alerts_min_collapsed : m_alerts_min_expanded;
    const QList<int> sizes = m_content_splitter->sizes();
    if (sizes.size() >= 2) {
        set_content_splitter_sizes(sizes[0], sizes[1]);
    }
    auto_fit_content_splitter(true);
}

void DashboardTab::focus_detail_from_alert(const application::DashboardAlert& row)
{
    if (row.employee_id <= 0) {
        return;
    }
    if (!m_search->text().isEmpty() || m_filter->isChecked()) {
        const QSignalBlocker search_blocker(m_search);
        const QSignalBlocker filter_blocker(m_filter);
        m_search->clear();
        m_filter->setChecked(false);
        render_detail_rows();
    }
    std::optional<int> found;
    for (std::size_t i = 0; i < m_displayed_rows.size(); ++i) {
        const application::DashboardEmployeeHours& entry = displayed_row(i);
        if (entry.employee_id != row.employee_id) {
            continue;
        }
        if (!row.work_date.empty() && entry.work_date == row.work_date) {
            found = static_cast<int>(i);
            break;
        }
        if (!found) {
            found = static_cast<int>(i);
        }
    }
    if (!found) {
        return;
    }
    if (m_markings_expanded) {
        set_markings_panel_expanded(false);
        sync_markings_toggle_state();
    }
    expand_detail_panel_for_alert_focus();
    m_suspend_markings_auto_expand = true;
    try {
        m_table->setCurrentIndex(m_detail_model->index(*found, 1));
        m_table->selectRow(*found);
    } catch (...) {
        m_suspend_markings_auto_expand = false;
        throw;
    }
    m_suspend_markings_auto_expand = false;
    m_markings_toggle->setEnabled(true);
    m_table->scrollTo(m_detail_model->index(*found, 1), QAbstractItemView::PositionAtCenter);
    m_table->setFocus();
    m_main_scroll->ensureWidgetVisible(m_detail_panel, 0, 28);
}

void DashboardTab::expand_detail_panel_for_alert_focus()
{
    const QList<int> sizes = m_content_splitter->sizes();
    if (sizes.size() < 2) {
        return;
    }
    const int total = std::max({sizes[0] + sizes[1], m_content_splitter->height(), 1});
    const int wanted = std::min(std::max(detail_content_target_height() + 42, static_cast<int>(total * 0.46)),
                                total - m_alerts_panel_min_height);
    if (wanted <= sizes[1]) {
        return;
    }
    const int alerts = std::max(m_alerts_panel_min_height, total - wanted);
    set_content_splitter_sizes(alerts, total - alerts);
}

} // namespace velmora::ui
