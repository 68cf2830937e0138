#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "velmora/application/presenters/employee_directory_presenter.h"
#include "velmora/application/services/people/employee_editing.h"
#include "velmora/ui/employees/employee_dialog.h"
#include "velmora/ui/employees/employee_leave_dialog.h"

class QWidget;

namespace velmora::application {
class ApplicationSessionState;
}

namespace velmora::ui {

class ServiceJobs;
struct ServiceJobHandlers;
struct EmployeesTabOptions;
struct EmployeesTabServices;
class UiPrompts;

/// Runs a store and answers the refusal's text, or none when it went through.
template <typename Store>
std::optional<std::string> store_refusal(Store&& store)
{
    try {
        store();
        return std::nullopt;
    } catch (...) {
        return application::refusal_text(std::current_exception());
    }
}

/// What the form flows use of the page that runs them.
struct EmployeeFormFlowHost
{
    /// The owner of the dialogs and boxes.
    QWidget* view;
    ServiceJobs& jobs;
    UiPrompts& prompts;
    /// Runs a step on a later turn of the event loop, outside the job answer that asks for it.
    std::function<void(std::function<void()>)> later;
    /// True once the page closes: no dialog opens and no accepted form is stored any more.
    std::function<bool()> closing;
    /// After every stored change.
    std::function<void()> changed;
};

/// The employees page's form loops: the employee dialog for a creation or an edition, and the leave dialog for a
/// period of an employee. Each accepted form is stored by a job; a refused one opens a new dialog with the user's
/// payload as its draft. One loop at a time.
class EmployeeFormFlows
{
public:
    using Row = application::EmployeeDirectoryRow;

    /// `services` and `options` are the page's and outlive the flows; without a session state in the options the
    /// employee dialog remembers its start date in one of the flows' own.
    EmployeeFormFlows(const EmployeesTabServices& services,
                      const EmployeesTabOptions& options,
                      EmployeeFormFlowHost host);
    ~EmployeeFormFlows();

    EmployeeFormFlows(const EmployeeFormFlows&) = delete;
    EmployeeFormFlows& operator=(const EmployeeFormFlows&) = delete;

    /// A loop is open: its dialog, or a read or a save it waits for.
    bool busy() const
    {
        return m_busy;
    }
    /// Opens the employee dialog on the row's employee, or for a new one without a row; ignored while busy.
    void edit(std::optional<Row> row);
    /// Opens the leave dialog for the row's employee, filled with `draft`; ignored while busy.
    void register_leave(const Row& row, std::optional<LeavePayload> draft);

private:
    /// One attempt of the create or edit loop.
    struct EditorRequest
    {
        /// None for a creation.
        std::optional<Row> row;
        std::optional<EmployeePayload> draft;
    };

    void open_editor(EditorRequest request);
    void run_editor(EditorRequest request,
                    std::vector<application::ScheduleRecord> schedules,
                    std::vector<std::string> prefixes);
    void save_editor(EditorRequest request, EmployeePayload payload);
    void finish_save(EditorRequest request, EmployeePayload payload, const application::EmployeeSaveOutcome& outcome);
    /// A job's failure: a critical box, and the loop ends.
    ServiceJobHandlers failure(const QString& category);
    NextCodeResolver next_code_resolver();

    const EmployeesTabServices& m_services;
    const EmployeesTabOptions& m_options;
    EmployeeFormFlowHost m_host;
    application::EmployeeEditingService m_editing;
    std::unique_ptr<application::ApplicationSessionState> m_own_session_state;
    application::ApplicationSessionState* m_session_state = nullptr;
    bool m_busy = false;
    int m_code_requests = 0;
};

} // namespace velmora::ui
