/*
 * Runs the issuing or revoking of a mobile activation code as a chain of central jobs and boxes.
 * start() fetches the employee's codes, ask() lets the user choose, and the chain finishes in
 * revoke() or in generate() followed by show_code(). m_busy is set once start() accepts an
 * employee and holds off a second run; every way out has to pass through end(), or later starts
 * would be ignored. Job answers carry either a value or an error text and are handled on a later
 * event loop turn with copied arguments, which therefore stay valid while a box is open.
 */
#include "velmora/ui/employees/mobile_activation_flow.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <variant>

#include <QTimer>

#include "velmora/application/error_info.h"
#include "velmora/domain/errors.h"
#include "velmora/ui/employees/mobile_activation_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {

namespace {

const QString kTitle = QStringLiteral("Cuenta móvil");
// Shared by the list, revoke and generate jobs, which follow one another within a run and are not
// started side by side.
const QString kJobKey = QStringLiteral("employees-mobile-activation");

/// A central answer or the text of its failure, so the refusal's own words reach the box.
template <typename T>
struct CentralAnswer
{
    // Presence alone tells success from failure. An employee without codes yields a present but
    // empty list, which is not an error.
    std::optional<T> value;
    QString error;
};

// Runs inside the job and turns any exception of the call into text there, so the job itself ends
// normally. T has to be named by the caller, since it cannot be deduced from the arguments.
template <typename T, typename Call>
CentralAnswer<T> ask_central(Call&& call)
{
    try {
        return {call(), QString()};
    } catch (...) {
        return {std::nullopt, central_error_text(std::current_exception())};
    }
}

} // namespace

// Rethrows the stored exception to get its type back. The two domain errors keep their own
// wording, and anything else is classified. The pointer must hold an exception, because rethrowing
// a null one is undefined behaviour.
QString central_error_text(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const domain::ValueError& refusal) {
        return QString::fromStdString(refusal.what());
    } catch (const domain::OsError& failure) {
        return QString::fromStdString(failure.what());
    } catch (...) {
        return QString::fromStdString(application::classify_exception(std::current_exception()).message);
    }
}

// Service, jobs, prompts and view are kept by reference or pointer and not owned, so they must
// outlive the flow.
MobileActivationFlow::MobileActivationFlow(application::MobileAccountActivation& service,
                                           ServiceJobs& jobs,
                                           UiPrompts& prompts,
                                           QWidget* view,
                                           RunDialog run_dialog)
    : m_service(service)
    , m_jobs(jobs)
    , m_prompts(prompts)
    , m_view(view)
    , m_run_dialog(std::move(run_dialog))
{}

void MobileActivationFlow::warn(const QString& text)
{
    m_prompts.warning(m_view, kTitle, text);
}

// The view is the timer's context object: if it is destroyed before the turn comes, Qt drops the
// step and no box is opened on a dead parent.
void MobileActivationFlow::later(std::function<void()> step)
{
    // Answers arrive inside the runner's signal; the next box opens on a later turn of the event loop.
    QTimer::singleShot(0, m_view, std::move(step));
}

// Called after the last box of a run has closed, so a start() that arrives while that box is still
// open is ignored.
void MobileActivationFlow::end()
{
    m_busy = false;
}

void MobileActivationFlow::start(std::int64_t employee_id, const std::vector<application::EmployeeDirectoryRow>& rows)
{
    if (m_busy) {
        return;
    }
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const application::EmployeeDirectoryRow& row) {
        return row.employee.id == employee_id;
    });
    // Both refusals come before m_busy is set, so they need no end().
    if (found == rows.end() || !found->employee.is_active) {
        warn(QStringLiteral("Seleccione un empleado activo."));
        return;
    }
    // Copies what the later steps need, since the caller's rows may be replaced before the answer
    // arrives. The code sent to the central service is the employee_id field, not the numeric id
    // used for the lookup.
    const Employee employee{found->employee.employee_id, found->employee.full_name};
    m_busy = true;
    using Items = std::vector<application::MobileActivationCodeItem>;
    const bool started = m_jobs.run(
        kJobKey,
        [&service = m_service, code = employee.code] {
            return ask_central<Items>([&] { return service.list_codes(code); });
        },
        deferred([this, employee](const CentralAnswer<Items>& answer) {
            if (!answer.value) {
                warn(QStringLiteral("No se pudo consultar la Central: %1").arg(answer.error));
                end();
                return;
            }
            ask(employee, *answer.value);
        }),
        {deferred([this](const application::ErrorInfo& error) {
             warn(QStringLiteral("No se pudo consultar la Central: %1").arg(QString::fromStdString(error.message)));
             end();
         }),
         {},
         QStringLiteral("network")});
    // A job that was not started is treated as one that will bring no answer, so the flow is
    // released here.
    if (!started) {
        end();
    }
}

void MobileActivationFlow::ask(const Employee& employee,
                               const std::vector<application::MobileActivationCodeItem>& items)
{
    // Takes the first item whose status is exactly "ACTIVE". Items with another status count as no
    // valid code and lead to the plain offer below.
    const auto valid = std::find_if(items.begin(), items.end(), [](const application::MobileActivationCodeItem& item) {
        return item.status == "ACTIVE";
    });
    const QString text =
        QString::fromStdString(employee.full_name) + QStringLiteral(" (") + QString::fromStdString(employee.code) + ')';
    if (valid != items.end()) {
        const std::optional<int> answer = m_prompts.choice(
            m_view,
            QStringLiteral("Activación de cuenta móvil"),
            text,
            QStringLiteral("Existe un código vigente hasta %1. Puede revocarlo o generar otro; generar otro invalida "
                           "el anterior.")
                .arg(QString::fromStdString(valid->expires_at)),
            {{QStringLiteral("Generar otro"), QMessageBox::AcceptRole},
             {QStringLiteral("Revocar vigente"), QMessageBox::DestructiveRole}});
        // The answer is the index of the chosen button: 1 revokes, 0 goes on to the lifetime
        // question. A dismissed box gives an empty optional, which equals neither, so it fails
        // this test and ends the run at the next one. Revoking returns without end() because its
        // job now carries the run.
        if (answer == 1) {
            revoke(valid->activation_id);
            return;
        }
        if (answer != 0) {
            end();
            return;
        }
    } else {
        const std::optional<int> answer =
            m_prompts.choice(m_view,
                             QStringLiteral("Activación de cuenta móvil"),
                             text,
                             QStringLiteral("Genere un código de un solo uso para que el empleado active su cuenta en "
                                            "Android."),
                             {{QStringLiteral("Generar código"), QMessageBox::AcceptRole}});
        if (answer != 0) {
            end();
            return;
        }
    }
    // Starts at 24 hours and accepts 1 to 168, which is seven days. Cancelling ends the run before
    // any code is requested.
    const std::optional<int> hours = m_prompts.int_input(m_view,
                                                         QStringLiteral("Vigencia del código"),
                                                         QStringLiteral("Horas antes de vencer (1 a 168):"),
                                                         24,
                                                         1,
                                                         168,
                                                         1);
    if (!hours) {
        end();
        return;
    }
    generate(employee, *hours);
}

void MobileActivationFlow::revoke(const std::string& activation_id)
{
    const bool started = m_jobs.run(
        kJobKey,
        [&service = m_service, activation_id] {
            // revoke_code gives nothing to store, so true stands for "no exception". The handler
            // tests only whether a value is present.
            return ask_central<bool>([&] {
                service.revoke_code(activation_id);
                return true;
            });
        },
        deferred([this](const CentralAnswer<bool>& answer) {
            if (answer.value) {
                m_prompts.information(m_view, kTitle, QStringLiteral("El código quedó revocado y ya no puede usarse."));
            } else {
                warn(answer.error);
            }
            end();
        }),
        {deferred([this](const application::ErrorInfo& error) {
             warn(QString::fromStdString(error.message));
             end();
         }),
         {},
         QStringLiteral("network")});
    if (!started) {
        end();
    }
}

// The job needs only the code and the hours; the handler keeps the whole employee because
// show_code() needs the code again for the dialog.
void MobileActivationFlow::generate(const Employee& employee, int hours)
{
    using Issued = application::IssuedMobileActivationCode;
    // A valid earlier code is not revoked here: the central service invalidates it when it issues the new one.
    const bool started = m_jobs.run(
        kJobKey,
        [&service = m_service, code = employee.code, hours] {
            return ask_central<Issued>([&] { return service.create_code(code, hours); });
        },
        deferred([this, employee](const CentralAnswer<Issued>& answer) {
            if (!answer.value) {
                warn(QStringLiteral("No se pudo generar el código: %1").arg(answer.error));
                end();
                return;
            }
            // No end() here: show_code() releases the flow once the dialog has closed.
            show_code(employee, *answer.value);
        }),
        {deferred([this](const application::ErrorInfo& error) {
             warn(QStringLiteral("No se pudo generar el código: %1").arg(QString::fromStdString(error.message)));
             end();
         }),
         {},
         QStringLiteral("network")});
    if (!started) {
        end();
    }
}

// The dialog lives on the stack and blocks until it is closed, so the flow stays busy and no other
// run can start while a code is on screen. The result of the dialog is ignored, as closing it is
// the only outcome.
void MobileActivationFlow::show_code(const Employee& employee, const application::IssuedMobileActivationCode& code)
{
    MobileActivationCodeDialog dialog(code, employee.code, m_view);
    if (m_run_dialog) {
        m_run_dialog(dialog);
    } else {
        dialog.exec();
    }
    end();
}

} // namespace velmora::ui
