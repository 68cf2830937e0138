/*
 * Builds one page of the employee list by joining each employee with the assignment valid on a
 * single date, then reorders that page for display. The presenter wraps this function in a loader
 * that the base class runs, possibly on a worker thread through a load job, so it works only from
 * its arguments and captured services.
 */
#include "velmora/application/presenters/employee_directory_presenter.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "velmora/application/app_clock.h"
#include "velmora/domain/text.h"

namespace velmora::application {

namespace {

std::string validity_text(const EmployeeRecord& employee)
{
    std::string text = employee.employment_starts_on ? domain::format_date(*employee.employment_starts_on) : "-";
    text += " -> ";
    text += employee.employment_ends_on ? domain::format_date(*employee.employment_ends_on) : "sin fin";
    return text;
}

} // namespace

LoadedRows<EmployeeDirectoryRow> load_employee_directory(const EmployeeService& employees,
                                                         const AssignmentService& assignments,
                                                         const TodayFunction& today,
                                                         int page,
                                                         int page_size,
                                                         const std::string& filter_text)
{
    auto found = employees.list_employees_page(page, page_size, true, filter_text);
    // One date for the whole page, so rows loaded across midnight still agree.
    const domain::LocalDate on = today();

    struct Sortable
    {
        bool inactive;
        std::string name_key;
        EmployeeDirectoryRow row;
    };
    std::vector<Sortable> sortable;
    sortable.reserve(found.items.size());
    for (auto& employee : found.items) {
        EmployeeDirectoryRow row;
        // One lookup per employee on the page, so the page size bounds the number of calls.
        row.current_assignment = assignments.get_assignment_for_date(employee.id, on);
        if (row.current_assignment) {
            row.current_schedule_name = row.current_assignment->schedule_name;
        }
        // Must run before the employee is moved into the row below.
        row.current_schedule_validity = validity_text(employee);
        row.employee = std::move(employee);
        // Braced initialisation evaluates left to right, so the flag and the name are read before
        // the row is moved away.
        sortable.push_back(Sortable{!row.employee.is_active, domain::to_lower(row.employee.full_name), std::move(row)});
    }
    // The stored order compares names byte by byte, which puts every capital before any small initial.
    std::stable_sort(sortable.begin(), sortable.end(), [](const Sortable& left, const Sortable& right) {
        // False sorts before true, so active employees lead; equal keys keep the order the service
        // gave them.
        return std::tie(left.inactive, left.name_key) < std::tie(right.inactive, right.name_key);
    });

    LoadedRows<EmployeeDirectoryRow> result;
    // Counts all matches, not just this page: 50 rows out of 120 still report 120, from which the
    // presenter derives its page count.
    result.total = found.total_items;
    result.items.reserve(sortable.size());
    for (auto& entry : sortable) {
        result.items.push_back(std::move(entry.row));
    }
    return result;
}

// The clock function is chosen once, at construction, but called on each load, so a reload after
// midnight uses the new date.
EmployeeDirectoryPresenter::EmployeeDirectoryPresenter(const EmployeeService& employees,
                                                       const AssignmentService& assignments,
                                                       TodayFunction today,
                                                       ChangeCallback on_change,
                                                       int page_size)
    : PagedModulePresenter(
          [&employees, &assignments, today_fn = today ? std::move(today) : TodayFunction(&app_today)](
              int page, int size, const std::string& filter_text) -> PageLoaderResult<EmployeeDirectoryRow> {
              return load_employee_directory(employees, assignments, today_fn, page, size, filter_text);
          },
          std::move(on_change),
          page_size)
{}

} // namespace velmora::application
