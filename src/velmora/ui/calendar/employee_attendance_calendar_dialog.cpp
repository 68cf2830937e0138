// The calendar dialog's frame: its parts built and wired, and the deferred work and failures of its jobs.
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

#include <atomic>

#include <QAbstractButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "velmora/application/app_clock.h"
#include "velmora/ui/calendar/calendar_attendance_mode.h"
#include "velmora/ui/calendar/calendar_month_header.h"
#include "velmora/ui/calendar/calendar_negotiation_mode.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {

namespace {

// Builds one employee's calendar window from separate parts and routes their signals to one
// another. The constructor picks the prompts and the job scope, lays out the frame, builds the
// parts, connects them and then starts two reads, one for the shown weeks and one for the leave
// history. Both reads report to first_read_ended, and first_reading_settled announces the outcome.
// Most layout passes go through schedule, which defers them under a key, and failures go through
// show_failure; both do nothing once m_is_closing is set. The counter keeps the owner name of each
// dialog distinct, so their job keys differ too.
std::atomic<int> s_dialog_counter{0};

} // namespace

// The initialisers run in the order the header declares the members, so m_abilities must stay
// declared after m_user, from which it is computed. The body depends on its order as well: parts,
// then connections, then the first reads.
EmployeeAttendanceCalendarDialog::EmployeeAttendanceCalendarDialog(const application::Services& services,
                                                                   CalendarEmployee employee,
                                                                   CalendarUser user,
                                                                   EmployeeCalendarOptions options,
                                                                   QWidget* parent)
    : QDialog(parent)
    , m_services(services)
    , m_employee(std::move(employee))
    , m_user(std::move(user))
    , m_options(std::move(options))
    , m_abilities(resolve_calendar_abilities(m_user.role, m_user.permissions))
    , m_owner(QStringLiteral("employee-calendar-%1").arg(++s_dialog_counter))
{
    // m_prompts is the pointer used everywhere else. Boxes passed in the options stay owned by the
    // caller and must outlive the dialog; m_own_prompts is filled just when none were passed.
    if (m_options.prompts != nullptr) {
        m_prompts = m_options.prompts;
    } else {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    // Without a runner m_scope stays null, and that null is handed on to the jobs and the parts,
    // which then make their service calls on the spot.
    if (m_options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, m_owner);
    }
    // Takes the raw scope pointer, so m_jobs has to stay declared after m_scope: members are
    // destroyed in reverse order, and the jobs go first.
    m_jobs = std::make_unique<ServiceJobs>(m_scope.get(), this);
    m_lifecycle = new ManagedViewLifecycle(this, m_owner);

    setObjectName(QStringLiteral("employeeAttendanceCalendarDialog"));
    setWindowTitle(QStringLiteral("Asistencia mensual - %1").arg(employee_label()));
    resize(kOpeningWidth, kOpeningHeight);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);
    m_header = new CalendarMonthHeader(employee_label(), m_options.with_dashboard, this);
    root->addLayout(m_header->layout());

    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Keeps a drag of the handle from shrinking either side to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: transparent; border: none; }"));
    root->addWidget(m_splitter, 1);
    // Wrapped while the splitter is still empty: moving a built tree to a new parent resolves the stylesheet for
    // every widget in it again, a stall the opening would otherwise pay twice.
    enable_dialog_responsive_layout(
        this, root, ResponsiveDialogOptions{99, QSize(kMinimumWidth, kMinimumHeight), true});
    // The wrapping moved the rows without their stretch: the splitter takes the height the dialog has past what its
    // rows need, not the header, whose rows would stand apart with empty bands between them.
    if (auto* rows = qobject_cast<QBoxLayout*>(m_splitter->parentWidget()->layout())) {
        // Goes through the splitter's current parent, since the wrapping gave the rows another
        // layout than root. A layout that is no QBoxLayout is left as it is.
        rows->setStretchFactor(m_splitter, 1);
    }

    // The connections below dereference the parts, so these have to exist first.
    build_parts(m_splitter);
    connect_views();
    connect_side_panel();
    // The order of the two additions fixes the indexes used below: 0 is the grid's panel, 1 the
    // side panel.
    m_splitter->addWidget(m_grid->panel());
    m_splitter->addWidget(m_side_panel->history_panel());
    // Extra width is shared 3 to 2 when the dialog grows, while setSizes gives the opening
    // proportion: 690 of 1080, about 64 %, for the grid.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);
    m_splitter->setSizes({690, 390});

    // Must come after the connections: without a runner a read can end inside this call, and its
    // signals would find no listener. For the same reason first_reading may already have left
    // PENDING when the constructor returns, so a caller should check it before waiting for
    // first_reading_settled.
    load_current_page();
    // The second of the two reads that m_first_reads_running starts out counting.
    leave_history()->load();
    m_negotiation_mode->apply_panel_mode();
    // Deferred because the final geometry is not known while the constructor still runs.
    schedule(QStringLiteral("post-layout"), [this] { m_layout->post_layout_setup(); });
    // A zoom changed while the dialog is open fits it again, once its held sizes have followed, as an opening does.
    follow_interface_zoom(this, [this](int) {
        // A dialog that is not on screen skips the refit.
        if (isVisible()) {
            schedule(QStringLiteral("zoom-fit"), [this] { m_layout->refit_at_new_zoom(); });
        }
    });
}

EmployeeAttendanceCalendarDialog::~EmployeeAttendanceCalendarDialog()
{
    // Set before anything is shut down, so that signals or deferred callbacks arriving during the
    // teardown find the flag and do nothing.
    m_is_closing = true;
    // The parts hold raw pointers to the scope and the prompts, and those members are freed before
    // the QDialog base deletes its child objects. Closing the parts and then shutting the scope
    // down here, while all of them still exist, keeps late answers from reaching a half-destroyed
    // dialog.
    if (m_attendance != nullptr) {
        m_attendance->close();
    }
    if (m_side_panel != nullptr) {
        m_side_panel->close();
    }
    if (m_scope) {
        m_scope->shutdown();
    }
}

QString EmployeeAttendanceCalendarDialog::employee_label() const
{
    // The outer trim matters when the name is blank: code E-12 alone gives "(E-12)" without a
    // leading space. The two-argument arg fills both places in one pass, so a name containing "%2"
    // is not expanded again.
    return QStringLiteral("%1 (%2)").arg(m_employee.full_name.trimmed(), m_employee.employee_code.trimmed()).trimmed();
}

std::optional<std::int64_t> EmployeeAttendanceCalendarDialog::take_pending_open_event_id()
{
    // Copied and then reset, because moving from an optional would leave it engaged. A second call
    // gets an empty result.
    std::optional<std::int64_t> id = m_pending_open_event_id;
    m_pending_open_event_id.reset();
    return id;
}

EmployeeStatusCalendarWidget* EmployeeAttendanceCalendarDialog::calendar() const
{
    return m_grid->calendar();
}

EmployeeCalendarViewSwitch* EmployeeAttendanceCalendarDialog::overtime_mode_toggle() const
{
    return m_header->view_switch();
}

QLabel* EmployeeAttendanceCalendarDialog::month_summary() const
{
    return m_header->month_summary();
}

void EmployeeAttendanceCalendarDialog::build_parts(QWidget* splitter)
{
    // Gives each part its own key space, for example "employee-calendar-3:history" and
    // "employee-calendar-3:weekly" for the third dialog of the process.
    const QString job_prefix = m_owner + QLatin1Char(':');
    // Built first, as every later part takes the grid or its calendar.
    m_grid = new CalendarMonthGrid(this, to_qdate(m_services.clock.today()), splitter);
    m_attendance = new CalendarAttendanceMode(AttendanceModeSetup{m_services,
                                                                  m_employee.id,
                                                                  employee_label(),
                                                                  m_options.with_dashboard,
                                                                  m_options.run_dialog,
                                                                  m_scope.get(),
                                                                  job_prefix + QStringLiteral("attendance")},
                                              m_grid->calendar(),
                                              this);
    // A local copy lets the two callbacks below capture the grid alone. They ask it on each call,
    // so they follow a zoom or theme changed after construction.
    CalendarMonthGrid* grid = m_grid;
    // The setups are filled by position, so the values must follow the order of the fields. The
    // employee id and the user id are both plain integers in the weekly setup: swapping them would
    // still compile.
    m_side_panel = new CalendarSidePanel(
        SidePanelSetup{LeaveHistorySetup{m_services.employee_leaves,
                                         m_employee.id,
                                         QStringLiteral("%1 (%2)").arg(m_employee.full_name, m_employee.employee_code),
                                         m_user.user_id,
                                         m_options.leave_editor,
                                         *m_prompts,
                                         m_scope.get(),
                                         job_prefix + QStringLiteral("history")},
                       NegotiationPanelSetup{m_services.dashboard,
                                             m_employee.id,
                                             m_employee.employee_code,
                                             m_employee.full_name,
                                             m_user.user_id,
                                             m_abilities,
                                             *m_prompts,
                                             m_options.run_dialog,
                                             m_scope.get(),
                                             job_prefix + QStringLiteral("negotiation")},
                       WeeklyCompensationSetup{m_services.dashboard,
                                               m_employee.id,
                                               m_user.user_id,
                                               m_abilities,
                                               *m_prompts,
                                               [grid](int pixels) { return grid->zoom().scaled(pixels); },
                                               [grid] { return grid->calendar()->fallback_compensation_surface(true); },
                                               m_scope.get(),
                                               job_prefix + QStringLiteral("weekly")}},
        this,
        splitter);
    // Works on the three parts built above, hence its place after them. Its clock callback reads
    // the date on each call, so a dialog left open past midnight gets the new day.
    m_negotiation_mode = new CalendarNegotiationMode(
        NegotiationModeSetup{m_options.with_dashboard,
                             [&clock = m_services.clock] { return to_qdate(clock.today()); },
                             m_grid,
                             m_side_panel,
                             m_attendance},
        this);
    // Last, since it takes the splitter and the other parts, the negotiation view included.
    m_layout = new CalendarDialogLayout(this, m_splitter, m_grid, m_side_panel, m_negotiation_mode);
}

void EmployeeAttendanceCalendarDialog::connect_views()
{
    // toggled is emitted for changes made in code as well as for clicks, so setting the switch
    // from code switches the view too.
    connect(m_header->view_switch(), &QAbstractButton::toggled, this, [this](bool checked) {
        toggle_overtime_mode(checked);
    });
    EmployeeStatusCalendarWidget* grid = m_grid->calendar();
    connect(grid, &QCalendarWidget::currentPageChanged, this, [this](int, int) { load_current_page(); });
    connect(grid, &QCalendarWidget::activated, this, [this](QDate date) {
        if (date.isValid()) {
            open_day_detail_if_active(date);
        }
    });
    // Resizes come in bursts; under one key they end in a single layout pass. The deferred request
    // of the negotiation view uses the same key and merges with them.
    connect(m_grid, &CalendarMonthGrid::day_table_resized, this, [this] {
        schedule(QStringLiteral("calendar-layout"), [this] { m_layout->sync_calendar_view_layout(); });
    });
    connect(m_grid, &CalendarMonthGrid::wheel_blocked, this, [this] { m_layout->sync_calendar_view_layout(); });
    connect(m_grid, &CalendarMonthGrid::day_released, this, [this](const QDate& date) {
        // Scheduled again before the event loop turns, the newest click is the one opened.
        schedule(QStringLiteral("calendar-selection"), [this, date] {
            // The dialog may have been hidden between the click and this deferred call.
            if (isVisible()) {
                open_day_detail_if_active(date);
            }
        });
    });

    connect(m_attendance,
            &CalendarAttendanceMode::page_loaded,
            this,
            [this](const application::EmployeeCalendarPage& page, bool negotiation_enabled) {
                apply_loaded_page(page, negotiation_enabled);
            });
    // An empty optional stands for success, a message for failure.
    connect(
        m_attendance, &CalendarAttendanceMode::first_read_succeeded, this, [this] { first_read_ended(std::nullopt); });
    connect(m_attendance, &CalendarAttendanceMode::first_read_failed, this, [this](const QString& message) {
        first_read_ended(message);
    });
    // Shows the error without touching the state of the first reading, unlike first_read_failed.
    connect(m_attendance, &CalendarAttendanceMode::read_failed, this, [this](const QString& message) {
        show_failure(QStringLiteral("Error"), message);
    });
    // The history is expanded before the period is selected, so the selected row is in view. The
    // false leaves the splitter adjustment out.
    connect(m_attendance, &CalendarAttendanceMode::leave_day_opened, this, [this](const QDate& date) {
        set_history_expanded(true, false);
        leave_history()->select_period_on(to_local(date));
    });
    connect(m_attendance, &CalendarAttendanceMode::event_picked, this, [this](std::int64_t event_id) {
        // Stored before accept, which ends a modal run: the caller collects the id afterwards
        // through take_pending_open_event_id.
        m_pending_open_event_id = event_id;
        accept();
    });
    connect(m_attendance, &CalendarAttendanceMode::day_events_closed, this, [this] { m_grid->clear_selection(); });

    connect(m_negotiation_mode, &CalendarNegotiationMode::grid_layout_needed, this, [this] {
        m_layout->sync_calendar_view_layout();
    });
    connect(m_negotiation_mode, &CalendarNegotiationMode::deferred_grid_layout_needed, this, [this] {
        schedule(QStringLiteral("calendar-layout"), [this] { m_layout->sync_calendar_view_layout(); });
    });
    connect(m_negotiation_mode, &CalendarNegotiationMode::splitter_layout_needed, this, [this] {
        schedule(QStringLiteral("splitter-layout"), [this] { m_layout->rebalance_splitter(); });
    });
}

void EmployeeAttendanceCalendarDialog::connect_side_panel()
{
    connect(m_side_panel, &CalendarSidePanel::history_toggled, this, [this](bool expanded) {
        set_history_expanded(expanded);
    });
    // Shared by the leave history and the negotiation table; when both show rows in the same turn,
    // the common key leaves one refit.
    const auto refit_panel_to_tables = [this] {
        schedule(QStringLiteral("panel-tables"), [this] { m_layout->refit_panel_to_tables(); });
    };
    CalendarLeaveHistory* history = leave_history();
    connect(history, &CalendarLeaveHistory::first_read_succeeded, this, [this] { first_read_ended(std::nullopt); });
    connect(history, &CalendarLeaveHistory::first_read_failed, this, [this](const QString& message) {
        first_read_ended(message);
    });
    connect(history, &CalendarLeaveHistory::read_failed, this, [this](const QString& message) {
        show_failure(QStringLiteral("Error"), message);
    });
    // The grid's days come from the loaded page, so a changed leave period needs a fresh read to
    // appear there.
    connect(history, &CalendarLeaveHistory::periods_changed, this, [this] { load_current_page(); });
    connect(history, &CalendarLeaveHistory::rows_shown, this, refit_panel_to_tables);
    connect(history, &CalendarLeaveHistory::reveal_requested, this, [this] { set_history_expanded(true, false); });

    connect(negotiation_panel(), &CalendarNegotiationPanel::negotiation_saved, this, [this] {
        if (!m_is_closing) {
            load_current_page();
        }
    });
    connect(negotiation_panel(), &CalendarNegotiationPanel::rows_shown, this, refit_panel_to_tables);

    CalendarWeeklyCompensationPage* weekly = weekly_compensation_page();
    connect(weekly, &CalendarWeeklyCompensationPage::cards_changed, this, [this] {
        schedule(QStringLiteral("splitter-layout"), [this] {
            // The splitter goes first because fit_day_cards chooses the card arrangement from the
            // width the page has.
            m_layout->rebalance_splitter();
            weekly_compensation_page()->fit_day_cards();
        });
    });
    connect(weekly, &CalendarWeeklyCompensationPage::claims_saved, this, [this](const QDate& week_start) {
        if (m_is_closing) {
            return;
        }
        // The reload rebuilds the week contexts; the saved week stays selected and shows the stored claims.
        m_negotiation_mode->keep_selected_week(week_start);
        load_current_page();
    });
}

void EmployeeAttendanceCalendarDialog::schedule(const QString& key, std::function<void()> callback)
{
    // Checked here and again when the callback runs, as the dialog may start closing in between.
    if (m_is_closing) {
        return;
    }
    m_lifecycle->schedule(key, [this, callback = std::move(callback)] {
        if (m_is_closing) {
            return;
        }
        // Qt does not support exceptions passing through its event loop, so a failing callback
        // ends as an error box.
        try {
            callback();
        } catch (const std::exception& error) {
            show_failure(QStringLiteral("Error interno"), QString::fromUtf8(error.what()));
        }
    });
}

void EmployeeAttendanceCalendarDialog::show_failure(const QString& title, const QString& text)
{
    if (!m_is_closing) {
        // A dialog whose first reading failed is never shown: its box belongs to the window that asked for it.
        m_prompts->critical(isVisible() ? static_cast<QWidget*>(this) : parentWidget(), title, text);
    }
}

void EmployeeAttendanceCalendarDialog::first_read_ended(const std::optional<QString>& failure)
{
    // Lets the first failure or the last success settle the reading once; whatever ends later is
    // ignored.
    if (m_first_reading != FirstReading::PENDING) {
        return;
    }
    if (failure) {
        // The state changes before the box is shown, because a modal box runs its own event loop:
        // the other read may end meanwhile and must find the reading settled. With no failure the
        // count goes from 2 to 1 and returns, then from 1 to 0 and gives DONE.
        m_first_reading = FirstReading::FAILED;
        show_failure(QStringLiteral("Error"), *failure);
    } else if (--m_first_reads_running > 0) {
        return;
    } else {
        m_first_reading = FirstReading::DONE;
    }
    // Reached once per dialog, after the state is final and a failure has been shown.
    Q_EMIT first_reading_settled();
}

} // namespace velmora::ui
