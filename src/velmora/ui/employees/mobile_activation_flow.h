#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "velmora/application/presenters/employee_directory_presenter.h"
#include "velmora/application/services/central/mobile_account_activation.h"

class QWidget;

namespace velmora::ui {

class MobileActivationCodeDialog;
class ServiceJobs;
class UiPrompts;

/// The "mobile" row action: looks up the employee's valid activation code at the central service, offers to revoke
/// it or to generate another, asks for the lifetime and shows the new code once. Nothing is stored here. The central
/// calls run as jobs; every box is asked on the UI thread when the previous answer has arrived.
class MobileActivationFlow
{
public:
    /// Shows a result dialog modally; `exec` when empty. Tests read the dialog here.
    using RunDialog = std::function<int(MobileActivationCodeDialog&)>;

    MobileActivationFlow(application::MobileAccountActivation& service,
                         ServiceJobs& jobs,
                         UiPrompts& prompts,
                         QWidget* view,
                         RunDialog run_dialog = {});

    /// Refuses an employee who is not among `rows` or is inactive before any central call.
    void start(std::int64_t employee_id, const std::vector<application::EmployeeDirectoryRow>& rows);
    bool busy() const
    {
        return m_busy;
    }

private:
    struct Employee
    {
        std::string code;
        std::string full_name;
    };

    void ask(const Employee& employee, const std::vector<application::MobileActivationCodeItem>& items);
    void revoke(const std::string& activation_id);
    void generate(const Employee& employee, int hours);
    void show_code(const Employee& employee, const application::IssuedMobileActivationCode& code);
    void warn(const QString& text);
    void later(std::function<void()> step);
    /// The handler, run on a later turn of the event loop with copies of its arguments.
    template <typename Handler>
    auto deferred(Handler handler)
    {
        return [this, handler](const auto&... args) {
            later([handler, args...]() mutable { handler(args...); });
        };
    }
    void end();

    application::MobileAccountActivation& m_service;
    ServiceJobs& m_jobs;
    UiPrompts& m_prompts;
    QWidget* m_view;
    RunDialog m_run_dialog;
    bool m_busy = false;
};

/// The text of a central failure as the boxes show it: the central link's own Spanish texts, else the classified one.
QString central_error_text(std::exception_ptr error);

} // namespace velmora::ui
