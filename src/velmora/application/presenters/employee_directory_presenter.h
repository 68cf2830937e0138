#pragma once

#include <functional>
#include <optional>
#include <string>

#include "velmora/application/presenters/paged_module_presenter.h"
#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/domain/date_time.h"

namespace velmora::application {

/// An employee of the directory with the schedule that applies today.
struct EmployeeDirectoryRow
{
    EmployeeRecord employee;
    /// Empty without an assignment today or when it names no schedule.
    std::string current_schedule_name;
    std::optional<AssignmentRecord> current_assignment;
    /// Employment start and end, "<start> -> <end>": "-" without a start, "sin fin" without an end.
    std::string current_schedule_validity;
};

using TodayFunction = std::function<domain::LocalDate()>;

/// One directory page, inactive employees included: each row with today's assignment, active employees first, then
/// by name ignoring case. Only the rows of the page are reordered; the total is the service's.
LoadedRows<EmployeeDirectoryRow> load_employee_directory(const EmployeeService& employees,
                                                         const AssignmentService& assignments,
                                                         const TodayFunction& today,
                                                         int page,
                                                         int page_size,
                                                         const std::string& filter_text);

/// The employees list of the desktop, enriched with today's schedule.
class EmployeeDirectoryPresenter : public PagedModulePresenter<EmployeeDirectoryRow>
{
public:
    /// The services must outlive every job started from this presenter. An empty `today` reads the application
    /// clock's date.
    EmployeeDirectoryPresenter(const EmployeeService& employees,
                               const AssignmentService& assignments,
                               TodayFunction today = {},
                               ChangeCallback on_change = {},
                               int page_size = kDefaultModulePageSize);
};

} // namespace velmora::application
