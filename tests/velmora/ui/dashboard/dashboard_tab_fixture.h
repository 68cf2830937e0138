/*
 * Puts a real DashboardTab over in-memory sources, so a test decides what a load answers and when.
 * A refresh goes through the message bus to the fixture's handlers, which note a database read,
 * may wait at a gate, and then answer from the fixture's fields. With a runner these handlers work
 * in its jobs, so a mutex guards the answers and records they share with the test. Prompts,
 * negotiation dialogs and stored negotiations are recorded for later checks. Fill in the decoder
 * before make_tab, which copies it into the tab's options.
 */
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QTime>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include "gui_thread_guard.h"
#include "manual_clock.h"
#include "task_gate.h"
#include "ui_recording_prompts.h"
#include "velmora/application/error_info.h"
#include "velmora/application/message_bus.h"
#include "velmora/application/services/dashboard/dashboard_queries.h"
#include "velmora/support/blocking_call_probe.h"
#include "velmora/ui/dashboard/dashboard_tab.h"
#include "velmora/ui/dashboard/overtime_negotiation_dialog.h"
#include "velmora/ui/foundation/task_runner.h"

namespace velmora::ui::dashboard_test {

using Hours = application::DashboardEmployeeHours;
using Alert = application::DashboardAlert;
using Summary = application::DashboardDailySummary;
using Marking = application::EmployeeMarkingRow;
using RecentMarking = application::DashboardRecentMarking;

// A ceiling for waits and for the runner's shutdown: qWaitFor returns as soon as its condition
// holds, so a passing test does not spend these 20 seconds.
inline constexpr int kWaitMs = 20000;
// The same day is written as text in hours() and alert() and set in m_clock; change them together.
inline const domain::LocalDate kToday{2026, 8, 4};

inline Hours hours(std::int64_t id, const std::string& name, const std::string& status, bool working,
                   const std::string& date = "2026-08-04")
{
    Hours row;
    row.employee_id = id;
    row.employee = name;
    // Derived from the id, so employee 2 named "Segunda" appears in the detail table as
    // "Segunda(E2)".
    row.employee_code = "E" + std::to_string(id);
    row.position = "Operario";
    row.live_status = status;
    row.work_date = date;
    row.worked_display = "1h 00m";
    row.is_currently_working = working;
    return row;
}

inline Alert alert(std::int64_t employee, const std::string& stage, std::int64_t minutes,
                   const std::string& kind = "daily")
{
    Alert row;
    // The key leaves out the stage: alert(1, "PRE_OVERTIME_DAILY", 0) and alert(1,
    // "DAILY_OVERTIME", 60) share "1:2026-08-04:daily". A test can thus move one alert to a new
    // stage, while another kind for the same employee is a separate alert.
    row.alert_key = std::to_string(employee) + ":2026-08-04:" + kind;
    row.stage = stage;
    row.employee_id = employee;
    row.employee = "Empleado " + std::to_string(employee);
    row.work_date = "2026-08-04";
    row.overtime_minutes = minutes;
    row.remaining_minutes = -minutes;
    row.message = "Supero su jornada programada por 1h 00m";
    row.first_check_in = "2026-08-04 07:05:00";
    return row;
}

// The totals are constants, not sums over the rows: summary_of({}) still reports one active
// employee and 60 overtime minutes. A test that needs other totals overwrites the fields
// afterwards.
inline Summary summary_of(std::vector<Hours> rows, std::vector<Alert> alerts = {}, bool negotiation = true)
{
    Summary summary;
    summary.active_employees = 1;
    summary.events_today = 3;
    summary.total_overtime_display = "1h 00m";
    summary.total_overtime_minutes = 60;
    summary.employees_with_overtime = 1;
    summary.incomplete_records = 0;
    summary.overtime_negotiation_enabled = negotiation;
    summary.pre_overtime_alerts = std::move(alerts);
    summary.hours_by_employee = std::move(rows);
    return summary;
}

// Gives the same context for any employee and date, and keeps stored negotiations in memory. Both
// methods note a database call, as the bus handlers do.
class FakeNegotiation final : public DashboardNegotiationSource
{
public:
    application::OvertimeNegotiationContext context(std::int64_t,
                                                    const domain::LocalDate&,
                                                    const domain::LocalDate&) override
    {
        support::note_blocking_call(support::BlockingCall::DATABASE);
        application::OvertimeNegotiationContext context;
        context.daily_excess_minutes = 60;
        context.weekly_limit_minutes = 2520;
        return context;
    }
    void store(std::int64_t employee_id,
               const domain::LocalDate& work_date,
               const OvertimeNegotiationPayload& payload,
               const domain::LocalDate&,
               std::optional<std::int64_t> actor) override
    {
        support::note_blocking_call(support::BlockingCall::DATABASE);
        stored.push_back({employee_id, work_date, payload.accepted_minutes, actor});
    }
    struct Stored
    {
        std::int64_t employee;
        domain::LocalDate date;
        std::int64_t minutes;
        std::optional<std::int64_t> actor;
    };
    std::vector<Stored> stored;
};

/// The tab over a query bus whose summary and markings handlers the test answers, with recorded prompts and an
/// optional runner.
class DashboardTabTest : public ::testing::Test
{
protected:
    DashboardTabTest()
    {
        m_user.user_id = 9;
        // The surrounding spaces matter: the markings test expects the registrar's name to appear
        // trimmed.
        m_user.full_name = "  Supervisora Diaz ";
        m_gui_thread_guard.emplace();
        m_bus.register_handler<application::DashboardSummaryQuery>(
            [this](const application::DashboardSummaryQuery& query, application::OperationContext* context) {
                return answer_summary(query.target_date, context);
            });
        // This handler drops its context, so a markings answer, unlike a summary, does not stop on
        // cancellation.
        m_bus.register_handler<application::EmployeeMarkingsQuery>(
            [this](const application::EmployeeMarkingsQuery& query, application::OperationContext*) {
                return answer_markings(query.employee_id);
            });
    }

    ~DashboardTabTest() override
    {
        m_gui_thread_guard.reset();
        // Both gates open before the shutdown, or a job still waiting at one would use up the
        // shutdown's time limit.
        m_gate.open();
        m_markings_gate.open();
        if (m_runner) {
            m_runner->shutdown(kWaitMs);
        }
    }

    std::unique_ptr<DashboardTab> make_tab(bool with_runner = false, bool with_open = true)
    {
        DashboardTabOptions options;
        // Tests start the first load themselves, after attaching their signal spies and setting up
        // the answers.
        options.autoload = false;
        options.prompts = &m_prompts;
        options.decode_avatar = m_decoder;
        if (with_runner) {
            // A second call with a runner destroys the previous one, so a test should ask for a
            // runner only once.
            m_runner = std::make_unique<ManagedTaskRunner>(nullptr, nullptr, std::nullopt, m_runner_clock);
            options.task_runner = m_runner.get();
        }
        if (with_open) {
            options.on_open_event_requested = [this](std::int64_t id) { m_opened.push_back(id); };
        }
        // Replaces the modal dialog, which would otherwise wait for a user: it enters 0:45 and
        // accepts, so the negotiation is stored with 45 minutes.
        options.run_dialog = [this](OvertimeNegotiationDialog& dialog) {
            ++m_dialogs;
            dialog.accepted_edit()->setTime(QTime(0, 45));
            return static_cast<int>(QDialog::Accepted);
        };
        options.query_bus = &m_bus;
        auto tab = std::make_unique<DashboardTab>(m_negotiation, *m_clock, m_user, nullptr, std::move(options));
        // The layout test relies on this width: 1400 at 100 % zoom gives five metric columns.
        tab->resize(1400, 900);
        tab->show();
        return tab;
    }

    Summary answer_summary(const domain::LocalDate& day, application::OperationContext* context)
    {
        // The fakes stand for database reads, so the guard sees them as such.
        support::note_blocking_call(support::BlockingCall::DATABASE);
        {
            // The lock ends before the gate; held there, it would block the test thread in
            // set_summary() or summary_calls().
            std::lock_guard lock(m_mutex);
            m_summary_contexts.push_back(context ? std::optional(context->correlation_id()) : std::nullopt);
        }
        if (context && m_summary_progress) {
            context->report_progress(10, "antes");
        }
        if (m_gated) {
            m_gate.wait();
        }
        // What a handler does once its reads are done: a cancelled job stops before answering.
        if (context) {
            // Checked after the gate, so a cancel made while the job was held is seen. Such a load
            // leaves its context recorded but no date, and summary_calls() does not count it.
            context->raise_if_cancelled();
        }
        std::lock_guard lock(m_mutex);
        // Recorded before the error is thrown, so a failing load counts as a call too.
        m_summary_dates.push_back(day);
        if (m_summary_error) {
            throw application::ApplicationError(m_summary_error->code, m_summary_error->message,
                                                m_summary_error->source, false, m_summary_error->technical_detail);
        }
        // Answers are used in order and the last one repeats: with two, calls 1, 2 and 3 take
        // indexes 0, 1 and 1. The date pushed above keeps the size at least 1, so the index cannot
        // drop below zero.
        return m_answers.empty() ? m_summary : m_answers[std::min(m_summary_dates.size(), m_answers.size()) - 1];
    }

    std::vector<Marking> answer_markings(std::int64_t employee_id)
    {
        support::note_blocking_call(support::BlockingCall::DATABASE);
        if (m_markings_gated) {
            m_markings_gate.wait();
        }
        std::lock_guard lock(m_mutex);
        // Recorded after the gate, so a query still held there is not yet listed.
        m_marking_queries.push_back(employee_id);
        const auto own = m_markings_of.find(employee_id);
        // An employee's own entry wins even when its list is empty, which lets a test give one
        // employee no markings.
        return own != m_markings_of.end() ? own->second : m_markings;
    }

    // Has no effect on the answers while m_answers holds any, since those take precedence.
    void set_summary(Summary summary)
    {
        std::lock_guard lock(m_mutex);
        m_summary = std::move(summary);
    }

    std::size_t summary_calls()
    {
        std::lock_guard lock(m_mutex);
        return m_summary_dates.size();
    }

    // Returns a copy, so the caller can read it while jobs go on appending.
    std::vector<std::int64_t> marking_queries()
    {
        std::lock_guard lock(m_mutex);
        return m_marking_queries;
    }

    // The gate and progress flags are read without this lock, so change them only while no load is
    // running.
    std::mutex m_mutex;
    Summary m_summary = summary_of({});
    std::vector<Summary> m_answers;
    /// Any employee's markings, unless `m_markings_of` holds the employee's own.
    std::vector<Marking> m_markings;
    std::map<std::int64_t, std::vector<Marking>> m_markings_of;
    std::vector<std::int64_t> m_marking_queries;
    bool m_markings_gated = false;
    test::Gate m_markings_gate;
    std::vector<domain::LocalDate> m_summary_dates;
    /// The correlation id of the context each summary dispatch carried; none when dispatched without one.
    std::vector<std::optional<std::string>> m_summary_contexts;
    /// The summary handler reports progress 10 "antes" on its context.
    bool m_summary_progress = false;
    /// The summary source throws this error.
    std::optional<application::ErrorInfo> m_summary_error;
    bool m_gated = false;
    test::Gate m_gate;
    AvatarDecoder m_decoder;
    std::shared_ptr<test::ManualClock> m_clock =
        std::make_shared<test::ManualClock>(domain::make_date_time(2026, 8, 4, 10, 30));
    // Separate from m_clock, so moving the runner's time leaves the dashboard's date alone.
    std::shared_ptr<test::ManualClock> m_runner_clock = std::make_shared<test::ManualClock>();
    // Members are destroyed in reverse order, so the bus and the recorders go before the runner;
    // that is why the destructor shuts it down explicitly.
    std::unique_ptr<ManagedTaskRunner> m_runner;
    /// Stands for the container's query bus; its handlers answer from the fields above.
    application::MessageBus m_bus;
    FakeNegotiation m_negotiation;
    test::RecordingUiPrompts m_prompts;
    application::SignedInUser m_user;
    std::vector<std::int64_t> m_opened;
    int m_dialogs = 0;
    /// Armed while the test runs: the tab reaches its sources only from jobs (or on the spot without a runner).
    std::optional<test::GuiThreadGuard> m_gui_thread_guard;
};

} // namespace velmora::ui::dashboard_test
