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
#include "velmora/ui/dashboard/dashboard_detail_panel.h"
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
        m_layout->fit_alerts();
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

void DashboardTab::focus_detail_from_alert(const application::DashboardAlert& row)
{
    if (row.employee_id <= 0) {
        return;
    }
    const std::optional<int> found =
        m_detail->find_employee(row.employee_id, QString::fromStdString(row.work_date));
    if (!found) {
        return;
    }
    if (m_layout->markings_expanded()) {
        m_layout->set_markings_panel_expanded(false);
        m_layout->bottom()->sync_toggle();
    }
    m_layout->expand_detail_panel_for_alert_focus();
    m_detail->select_quietly(*found);
    m_detail->markings_toggle()->setEnabled(true);
    QTableView* table = m_detail->table();
    table->scrollTo(m_detail->model()->index(*found, 1), QAbstractItemView::PositionAtCenter);
    table->setFocus();
    m_layout->main_scroll()->ensureWidgetVisible(m_detail, 0, 28);
}

} // namespace velmora::ui
