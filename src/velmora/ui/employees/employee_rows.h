#pragma once

#include <QString>
#include <QStringList>

#include "velmora/application/presenters/employee_directory_presenter.h"
#include "velmora/ui/common/records_table_model.h"

namespace velmora::ui {

/// What an employees row needs besides the row itself.
/// The buttons of an employees row.
enum class EmployeeAction
{
    Calendar,
    Leave,
    Mobile,
    Toggle,
    Delete,
};

using EmployeesModel = RecordsTableModel<application::EmployeeDirectoryRow>;

struct EmployeeRowContext
{
    bool can_edit = true;
    /// Shows the mobile activation action.
    bool mobile_available = false;
    /// The lower-cased profile key of the tab's window; picks the inactive colours.
    QString theme_profile;
};

QStringList employee_table_headers();

/// The nine cells of one employee: ID, code, name, document, position, today's schedule, employment period,
/// status and the row's actions.
RecordRow employee_table_row(const application::EmployeeDirectoryRow& row, const EmployeeRowContext& context);

/// Whether the search text matches the name, code, document number and type, position or today's schedule.
bool employee_matches_search(const application::EmployeeDirectoryRow& row, const QString& search);

} // namespace velmora::ui
