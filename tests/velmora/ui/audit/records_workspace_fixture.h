/*
 * Gives each test a freshly built application over an empty database and closes it down again
 * afterwards. SetUp builds the container with the fixed clock, creates the administrator whose id
 * signs the later changes, starts the task runner and then arms the GUI-thread guard. From that
 * point the helpers that call services from the test's own thread do so under AllowBlockingCalls
 * or through blocking. TearDown lifts the guard and stops the runner before it disposes the
 * container.
 */
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QTest>

#include "manual_clock.h"
#include "task_gate.h"
#include "gui_thread_guard.h"
#include "temp_dir.h"
#include "velmora/application/app_clock.h"
#include "velmora/application/services.h"
#include "velmora/application/services/accounts/auth_service.h"
#include "velmora/application/services/accounts/login_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/settings/audit_service.h"
#include "velmora/bootstrap/app_container.h"
#include "velmora/diagnostics/logging_config.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/foundation/task_runner.h"

namespace velmora::test {

// Upper limit of each wait, in milliseconds. QTest::qWaitFor returns as soon as its condition
// holds, so only a failing test spends the whole time.
inline constexpr int kUiWaitMs = 10000;

/// The real container over a fresh database in a temporary folder, with a paused application clock, a signed-in
/// administrator and a task runner whose deadlines follow a manual clock, for the records workspace pages.
class RecordsWorkspaceFixture : public ::testing::Test
{
protected:
    static domain::LocalDateTime now()
    {
        return domain::make_date_time(2026, 3, 10, 9, 41, 15);
    }

    void SetUp() override
    {
        // The clock is paused and set before the container receives it, so the services start from
        // now() and not from the machine's date.
        m_app_clock = std::make_shared<application::AppClock>(true);
        m_app_clock->set_paused(true);
        m_app_clock->set_datetime(now());
        m_container =
            bootstrap::create_container("sqlite:///" + (m_temp.path() / "attendance.db").string(), m_app_clock);
        const auto admin = m_container->auth_service->create_initial_admin("lgomez", "Laura Gomez", "Clave-Segura 1");
        m_user.user_id = admin.id;
        m_user.username = admin.username;
        m_user.full_name = admin.full_name;
        m_runner = std::make_unique<ui::ManagedTaskRunner>(nullptr, nullptr, std::nullopt, m_runner_clock);
        // Armed last, because the administrator above is created by a direct service call on this
        // thread.
        m_gui_thread_guard.emplace();
    }

    void TearDown() override
    {
        m_gui_thread_guard.reset();
        if (m_runner) {
            // Jobs use the container's services, so the runner is stopped and destroyed before the
            // container is disposed.
            m_runner->shutdown(kUiWaitMs);
        }
        m_runner.reset();
        m_container->dispose();
        diagnostics::shutdown_logging(true);
    }

    application::Services services() const
    {
        return m_container->services();
    }
    std::int64_t user_id() const
    {
        return m_user.user_id;
    }

    application::EmployeeRecord add_employee(const std::string& code, const std::string& name)
    {
        application::EmployeeInput input;
        input.employee_code = code;
        input.full_name = name;
        // Derived from the code so that employees with different codes get different documents:
        // "E-001" gives "DOC-E-001".
        input.document_id = "DOC-" + code;
        const AllowBlockingCalls seeding;
        return services().employees.create_employee(input, user_id());
    }

    std::vector<application::AdjustmentRequestView> pending_requests()
    {
        // The read runs on the test's thread, so it goes through blocking to be allowed while the
        // guard is armed.
        return blocking([&] { return services().events.corrections().list_pending_adjustment_requests(); });
    }
    std::optional<application::MarkingDetail> stored_event(std::int64_t event_id)
    {
        return blocking([&] { return services().events.lists().get_event(event_id); });
    }

    // Stores a marking as a manual event entered by the administrator and returns the id of the
    // new event, which stored_event accepts.
    std::int64_t mark(const application::EmployeeRecord& employee,
                      const domain::LocalDateTime& at,
                      domain::EventType type,
                      std::optional<std::string> observation = std::nullopt)
    {
        const AllowBlockingCalls seeding;
        return services().events.registration().register_manual_event(employee.id, at, type, observation, user_id()).id;
    }

    // Declared first and so destroyed last: the database file lies in this folder and has to
    // outlast the container that opened it.
    TempDir m_temp;
    std::shared_ptr<application::AppClock> m_app_clock;
    std::unique_ptr<bootstrap::AppContainer> m_container;
    application::SignedInUser m_user;
    std::shared_ptr<ManualClock> m_runner_clock = std::make_shared<ManualClock>();
    std::unique_ptr<ui::ManagedTaskRunner> m_runner;
    /// Armed once set up: the pages under test must reach the services only from jobs.
    std::optional<GuiThreadGuard> m_gui_thread_guard;
};

} // namespace velmora::test
