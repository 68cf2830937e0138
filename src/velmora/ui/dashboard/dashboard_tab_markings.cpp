// Which markings the markings card loads: the current detail row's employee and day.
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

// Turns the detail table's current row into the request the markings panel loads. The row's source
// is an index into the last summary's hours_by_employee, which supplies the employee, the day and
// the label. No current row, no summary, an index past the end or an unparsable date gives
// nullopt, meaning there is nothing to load.
std::optional<MarkingsRequest> DashboardTab::selected_markings_request() const
{
    const DetailRow* row = m_detail->current_row();
    // The index is checked against the present summary because a row may stem from a longer one:
    // source 7 with 5 entries stops here.
    if (row == nullptr || !m_last_summary || row->source >= m_last_summary->hours_by_employee.size()) {
        return std::nullopt;
    }
    const application::DashboardEmployeeHours& entry = m_last_summary->hours_by_employee[row->source];
    const std::optional<domain::LocalDate> work_date = domain::parse_date(entry.work_date);
    if (!work_date) {
        return std::nullopt;
    }
    // The row's own id travels with the request, beside the parsed day and its original text.
    return MarkingsRequest{entry.employee_id,
                           *work_date,
                           dashboard_text::employee_label(text_of(entry.employee), text_of(entry.employee_code)),
                           text_of(entry.work_date),
                           row->id};
}

} // namespace velmora::ui
