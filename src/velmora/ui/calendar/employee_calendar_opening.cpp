// Opening the calendar: the user's permission map is read off the UI thread before the dialog is built, so its
// abilities follow the map rather than the role alone; the dialog is shown once its first reading is done.
#include <memory>
#include <utility>

#include <QPointer>
#include <QTimer>

#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"

namespace velmora::ui {
namespace {

const QString kOpeningName = QStringLiteral("employeeCalendarOpening");

std::map<QString, bool> permission_flags(const domain::PermissionSet& permissions)
{
    std::map<QString, bool> flags;
    for (const auto& [key, granted] : permissions.entries()) {
        flags[QString::fromStdString(key)] = granted;
    }
    return flags;
}

/// Lives as a child of the opening widget from the read until the dialog has closed.
class CalendarOpening : public QObject
{
public:
    CalendarOpening(const application::Services& services,
                    CalendarEmployee employee,
                    CalendarUser user,
                    EmployeeCalendarOptions options,
                    QWidget* owner,
                    std::function<void(std::int64_t)> on_open_event,
                    CalendarDialogRunner run)
        : QObject(owner)
        , m_services(services)
        , m_employee(std::move(employee))
        , m_user(std::move(user))
        , m_options(std::move(options))
        , m_owner(owner)
        , m_on_open_event(std::move(on_open_event))
        , m_run(std::move(run))
    {
        setObjectName(kOpeningName);
        if (m_options.task_runner != nullptr) {
            m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, QStringLiteral("employee-calendar-open"));
        }
        m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    }

    ~CalendarOpening() override
    {
        if (m_scope) {
            m_scope->shutdown();
        }
    }

    bool start()
    {
        ServiceJobHandlers handlers;
        handlers.failed = [this](const application::ErrorInfo& error) {
            QtUiPrompts own;
            UiPrompts& prompts = m_options.prompts != nullptr ? *m_options.prompts : own;
            prompts.critical(m_owner,
                             QStringLiteral("Calendario"),
                             QStringLiteral("No se pudieron leer los permisos del usuario.\n%1")
                                 .arg(QString::fromStdString(error.message)));
            deleteLater();
        };
        return m_jobs->run(
            QStringLiteral("calendar-permissions"),
            [&auth = m_services.auth, user_id = m_user.user_id] {
                return permission_flags(auth.get_user_permissions(user_id));
            },
            [this](const std::map<QString, bool>& flags) {
                m_user.permissions = flags;
                // Out of the job's own handler: the modal run spins an event loop of its own.
                QTimer::singleShot(0, this, [this] { open(); });
            },
            std::move(handlers));
    }

private:
    /// Builds the dialog, whose constructor starts the first reading; it is shown once that reading is done.
    void open()
    {
        m_dialog = std::make_unique<EmployeeAttendanceCalendarDialog>(
            m_services, std::move(m_employee), std::move(m_user), std::move(m_options), m_owner);
        if (m_dialog->first_reading() != EmployeeAttendanceCalendarDialog::FirstReading::PENDING) {
            settle();
            return;
        }
        connect(m_dialog.get(), &EmployeeAttendanceCalendarDialog::first_reading_settled, this, [this] {
            // Out of the job's own handler: the modal run spins an event loop of its own.
            QTimer::singleShot(0, this, [this] { settle(); });
        });
    }

    /// A dialog whose first reading failed never opens (the failure was shown); a read one runs.
    void settle()
    {
        std::optional<std::int64_t> event_id;
        if (m_dialog->first_reading() == EmployeeAttendanceCalendarDialog::FirstReading::DONE) {
            if (m_run) {
                m_run(*m_dialog);
            } else {
                m_dialog->exec();
            }
            event_id = m_dialog->take_pending_open_event_id();
        }
        m_dialog.reset();
        auto on_open_event = std::move(m_on_open_event);
        deleteLater();
        if (event_id && on_open_event) {
            on_open_event(*event_id);
        }
    }

    application::Services m_services;
    CalendarEmployee m_employee;
    CalendarUser m_user;
    EmployeeCalendarOptions m_options;
    QPointer<QWidget> m_owner;
    std::function<void(std::int64_t)> m_on_open_event;
    CalendarDialogRunner m_run;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::unique_ptr<EmployeeAttendanceCalendarDialog> m_dialog;
};

} // namespace

bool open_employee_calendar(const application::Services& services,
                            CalendarEmployee employee,
                            CalendarUser user,
                            EmployeeCalendarOptions options,
                            QWidget* owner,
                            std::function<void(std::int64_t)> on_open_event,
                            CalendarDialogRunner run)
{
    if (owner != nullptr
        && owner->findChild<QObject*>(kOpeningName, Qt::FindDirectChildrenOnly) != nullptr) {
        return false;
    }
    auto* opening = new CalendarOpening(services,
                                        std::move(employee),
                                        std::move(user),
                                        std::move(options),
                                        owner,
                                        std::move(on_open_event),
                                        std::move(run));
    if (!opening->start()) {
        delete opening;
        return false;
    }
    return true;
}

} // namespace velmora::ui
