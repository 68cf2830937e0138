// The alerts panel in the tab: its contents from the summary, the room its trays and body take in the content
// splitter, and the employee an alert's card focuses in the detail table.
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

// Feeds the stored summary's pre-overtime alerts to the panel and, the other way round, leads from
// an alert to its employee's row in the detail table. apply_alerts reads m_last_summary unchecked,
// so a summary must be stored before it is called. The layout is refitted after it unless the
// caller asked to preserve the layout and the panel reported no change.
void DashboardTab::apply_alerts(bool preserve_layout)
{
    const DashboardAlertsPanel::Shown shown =
        m_alerts_panel->show_alerts(m_last_summary->pre_overtime_alerts, preserve_layout);
    if (!preserve_layout || shown.changed) {
        m_layout->fit_alerts();
    }
}

void DashboardTab::focus_detail_from_alert(const application::DashboardAlert& row)
{
    if (row.employee_id <= 0) {
        return;
    }
    const std::optional<int> found = m_detail->find_employee(row.employee_id, QString::fromStdString(row.work_date));
    if (!found) {
        return;
    }
    // Expanded markings are collapsed before the detail panel grows, and the toggle is synced so
    // that its state matches.
    if (m_layout->markings_expanded()) {
        m_layout->set_markings_panel_expanded(false);
        m_layout->bottom()->sync_toggle();
    }
    m_layout->expand_detail_panel_for_alert_focus();
    m_detail->select_quietly(*found);
    m_detail->markings_toggle()->setEnabled(true);
    QTableView* table = m_detail->table();
    // The row comes from the lookup above and is valid only while the model keeps the same rows.
    table->scrollTo(m_detail->model()->index(*found, 1), QAbstractItemView::PositionAtCenter);
    table->setFocus();
    // The page scrolls last, once the table has centred its own row, with a margin of 0 px
    // sideways and 28 px vertically.
    m_layout->main_scroll()->ensureWidgetVisible(m_detail, 0, 28);
}

} // namespace velmora::ui
