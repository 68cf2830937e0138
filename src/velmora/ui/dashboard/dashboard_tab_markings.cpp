// The selected employee's markings beside the detail table, the latest markings and the active-employee avatars.
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "velmora/domain/date_time.h"
#include "velmora/ui/common/page_controls.h"
#include "velmora/ui/dashboard/dashboard_detail_panel.h"
#include "velmora/ui/dashboard/dashboard_layout_math.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/dashboard_table_model.h"
#include "velmora/ui/dashboard/dashboard_text.h"
#include "velmora/ui/dashboard/dashboard_widgets.h"
#include "velmora/ui/theme/icon_contrast.h"
#include "velmora/ui/theme/icon_provider.h"

namespace velmora::ui {

std::optional<MarkingsRequest> DashboardTab::selected_markings_request() const
{
    const DetailRow* row = m_detail->current_row();
    if (row == nullptr || !m_last_summary || row->source >= m_last_summary->hours_by_employee.size()) {
        return std::nullopt;
    }
    const application::DashboardEmployeeHours& entry = m_last_summary->hours_by_employee[row->source];
    const std::optional<domain::LocalDate> work_date = domain::parse_date(entry.work_date);
    if (!work_date) {
        return std::nullopt;
    }
    return MarkingsRequest{entry.employee_id,
                           *work_date,
                           dashboard_text::employee_label(text_of(entry.employee), text_of(entry.employee_code)),
                           text_of(entry.work_date),
                           row->id};
}

void DashboardTab::show_selected_employee_markings()
{
    m_markings_panel->load_selected();
}

void DashboardTab::on_detail_selection_changed(bool quiet)
{
    const bool has_current = m_detail->table()->currentIndex().isValid();
    m_detail->markings_toggle()->setEnabled(has_current);
    if (!has_current) {
        m_markings_panel->clear();
        m_layout->set_markings_panel_expanded(false);
        sync_markings_toggle_state();
        return;
    }
    if (quiet) {
        return;
    }
    if (m_layout->vantorel()) {
        if (m_layout->markings_expanded()) {
            show_selected_employee_markings();
        }
        return;
    }
    if (!m_layout->markings_expanded()) {
        m_layout->set_markings_panel_expanded(true);
        sync_markings_toggle_state();
    }
    show_selected_employee_markings();
}

void DashboardTab::toggle_selected_employee_detail()
{
    if (!m_detail->table()->currentIndex().isValid()) {
        return;
    }
    m_layout->set_markings_panel_expanded(!m_layout->markings_expanded());
    sync_markings_toggle_state();
    if (m_layout->markings_expanded()) {
        show_selected_employee_markings();
    }
}

void DashboardTab::sync_markings_toggle_state()
{
    m_detail->show_markings_state(m_layout->markings_expanded());
}

void DashboardTab::toggle_markings_panel(bool checked)
{
    if (checked && !m_detail->table()->currentIndex().isValid()) {
        QToolButton* toggle = m_detail->markings_toggle();
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(false);
        sync_markings_toggle_state();
        return;
    }
    m_layout->set_markings_panel_expanded(checked);
    sync_markings_toggle_state();
    if (checked) {
        show_selected_employee_markings();
    }
}

} // namespace velmora::ui
