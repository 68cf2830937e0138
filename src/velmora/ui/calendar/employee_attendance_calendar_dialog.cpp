// The calendar dialog's frame: its widget tree, and the deferred work and failures of its jobs.
#include "velmora/ui/calendar/employee_attendance_calendar_dialog.h"

#include "velmora/ui/calendar/calendar_summary_label.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <QCloseEvent>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedLayout>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "velmora/ui/calendar/calendar_attendance_mode.h"
#include "velmora/ui/calendar/calendar_colors.h"
#include "velmora/ui/calendar/calendar_legend.h"
#include "velmora/ui/calendar/calendar_month_header.h"
#include "velmora/ui/calendar/calendar_negotiation_panel.h"
#include "velmora/ui/calendar/calendar_panel_parts.h"
#include "velmora/ui/calendar/calendar_week_buttons.h"
#include "velmora/ui/calendar/calendar_weekly_compensation.h"
#include "velmora/ui/calendar/employee_calendar_view_switch.h"
#include "velmora/ui/calendar/employee_compensation_bar_widget.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/common/records_table_model.h"
#include "velmora/ui/common/responsive_dialog.h"
#include "velmora/ui/common/table_actions_delegate.h"
#include "velmora/ui/foundation/service_jobs.h"
#include "velmora/ui/foundation/task_scope.h"
#include "velmora/ui/foundation/ui_prompts.h"
#include "velmora/ui/foundation/view_lifecycle.h"
#include "velmora/ui/theme/icon_provider.h"
#include "velmora/ui/theme/zoom_followers.h"

namespace velmora::ui {

namespace {

std::atomic<int> s_dialog_counter{0};

} // namespace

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
    , m_zoom(this)
{
    if (m_options.prompts != nullptr) {
        m_prompts = m_options.prompts;
    } else {
        m_own_prompts = std::make_unique<QtUiPrompts>();
        m_prompts = m_own_prompts.get();
    }
    if (m_options.task_runner != nullptr) {
        m_scope = std::make_unique<ManagedTaskScope>(*m_options.task_runner, m_owner);
    }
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
    connect(m_header->view_switch(), &QAbstractButton::toggled, this, [this](bool checked) {
        toggle_overtime_mode(checked);
    });
    root->addLayout(m_header->layout());

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: transparent; border: none; }"));
    root->addWidget(m_splitter, 1);
    // Wrapped while the splitter is still empty: moving a built tree to a new parent resolves the stylesheet for
    // every widget in it again, a stall the opening would otherwise pay twice.
    enable_dialog_responsive_layout(this, root, ResponsiveDialogOptions{99, QSize(kMinimumWidth, kMinimumHeight), true});

    build_left_panel();
    m_splitter->addWidget(m_grid->panel());
    m_splitter->addWidget(build_history_panel());
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);
    m_splitter->setSizes({690, 390});

    load_current_page();
    m_leave_history->load();
    sync_history_toggle_button();
    apply_panel_mode();
    schedule(QStringLiteral("post-layout"), [this] { post_layout_setup(); });
    // A zoom changed while the dialog is open fits it again, once its held sizes have followed, as an opening does.
    follow_interface_zoom(this, [this](int) {
        if (isVisible()) {
            schedule(QStringLiteral("zoom-fit"), [this] {
                m_opening_size_fitted = false;
                post_layout_setup();
            });
        }
    });
}

EmployeeAttendanceCalendarDialog::~EmployeeAttendanceCalendarDialog()
{
    m_is_closing = true;
    if (m_attendance != nullptr) {
        m_attendance->close();
    }
    if (m_leave_history != nullptr) {
        m_leave_history->close();
    }
    if (m_negotiation != nullptr) {
        m_negotiation->close();
    }
    if (m_weekly != nullptr) {
        m_weekly->close();
    }
    if (m_scope) {
        m_scope->shutdown();
    }
}

QString EmployeeAttendanceCalendarDialog::employee_label() const
{
    return QStringLiteral("%1 (%2)").arg(m_employee.full_name.trimmed(), m_employee.employee_code.trimmed()).trimmed();
}

std::optional<std::int64_t> EmployeeAttendanceCalendarDialog::take_pending_open_event_id()
{
    std::optional<std::int64_t> id = m_pending_open_event_id;
    m_pending_open_event_id.reset();
    return id;
}

std::pair<QDate, QDate> EmployeeAttendanceCalendarDialog::visible_range() const
{
    return m_grid->visible_range();
}

EmployeeCalendarViewSwitch* EmployeeAttendanceCalendarDialog::overtime_mode_toggle() const
{
    return m_header->view_switch();
}

QLabel* EmployeeAttendanceCalendarDialog::month_summary() const
{
    return m_header->month_summary();
}

const std::vector<QFrame*>& EmployeeAttendanceCalendarDialog::attendance_legend_chips() const
{
    return m_grid->legend()->attendance_legend_chips();
}

const std::vector<QFrame*>& EmployeeAttendanceCalendarDialog::overtime_legend_chips() const
{
    return m_grid->legend()->overtime_legend_chips();
}

QString EmployeeAttendanceCalendarDialog::job_key(const QString& name) const
{
    return m_owner + QLatin1Char(':') + name;
}

void EmployeeAttendanceCalendarDialog::build_left_panel()
{
    m_grid = new CalendarMonthGrid(this, calendar_today(), m_splitter);
    connect(m_grid->week_buttons(), &CalendarWeekButtons::row_clicked, this, [this](int row_index) {
        on_weekly_compensation_row_clicked(row_index);
    });
    build_attendance_mode();
    connect(calendar(), &QCalendarWidget::currentPageChanged, this, [this](int, int) { load_current_page(); });
    connect(calendar(), &QCalendarWidget::activated, this, [this](QDate date) {
        if (date.isValid()) {
            open_day_detail_if_active(date);
        }
    });
    connect(m_grid, &CalendarMonthGrid::day_table_resized, this, [this] {
        schedule(QStringLiteral("calendar-layout"), [this] { sync_calendar_view_layout(); });
    });
    connect(m_grid, &CalendarMonthGrid::wheel_blocked, this, [this] { sync_calendar_view_layout(); });
    connect(m_grid, &CalendarMonthGrid::day_released, this, [this](const QDate& date) {
        // The last click before the event loop turns is the one opened.
        schedule(QStringLiteral("calendar-selection"), [this, date] {
            if (can_run_deferred_ui(true)) {
                open_day_detail_if_active(date);
            }
        });
    });
}

QFrame* EmployeeAttendanceCalendarDialog::build_history_panel()
{
    m_history_panel = new QFrame(m_splitter);
    m_history_panel->setObjectName(QStringLiteral("markingsPanelCard"));
    auto* layout = new QVBoxLayout(m_history_panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    build_leave_history_section(layout);
    build_negotiation_section(layout);
    return m_history_panel;
}

void EmployeeAttendanceCalendarDialog::build_leave_history_section(QVBoxLayout* layout)
{
    m_leave_history = new CalendarLeaveHistory(
        LeaveHistorySetup{m_services.employee_leaves,
                          m_employee.id,
                          QStringLiteral("%1 (%2)").arg(m_employee.full_name, m_employee.employee_code),
                          m_user.user_id,
                          m_options.leave_editor,
                          *m_prompts,
                          m_scope.get(),
                          job_key(QStringLiteral("history"))},
        this);
    m_history_toggle = new QToolButton(m_leave_history->header());
    m_history_toggle->setObjectName(QStringLiteral("employeeLeaveHistoryToggleButton"));
    m_history_toggle->setCheckable(true);
    m_history_toggle->setCursor(Qt::PointingHandCursor);
    m_history_toggle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_history_toggle->setIconSize(QSize(20, 20));
    m_history_toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_history_toggle->setAutoRaise(true);
    m_history_toggle->setStyleSheet(
        QStringLiteral("QToolButton, QToolButton:checked, QToolButton:!checked, QToolButton:hover, "
                       "QToolButton:pressed { border: none; background: transparent; padding: 0px; }"));
    connect(m_history_toggle, &QToolButton::toggled, this, [this](bool checked) { set_history_expanded(checked); });
    m_leave_history->header()->layout()->addWidget(m_history_toggle);
    layout->addWidget(m_leave_history->header());
    layout->addWidget(m_leave_history->body(), 1);
    connect_leave_history();
}

void EmployeeAttendanceCalendarDialog::connect_leave_history()
{
    connect(m_leave_history, &CalendarLeaveHistory::first_read_succeeded, this, [this] {
        first_read_ended(std::nullopt);
    });
    connect(m_leave_history, &CalendarLeaveHistory::first_read_failed, this, [this](const QString& message) {
        first_read_ended(message);
    });
    connect(m_leave_history, &CalendarLeaveHistory::read_failed, this, [this](const QString& message) {
        show_failure(QStringLiteral("Error"), message);
    });
    connect(m_leave_history, &CalendarLeaveHistory::periods_changed, this, [this] { load_current_page(); });
    connect(m_leave_history, &CalendarLeaveHistory::rows_shown, this, [this] { refit_panel_to_tables(); });
    connect(m_leave_history, &CalendarLeaveHistory::reveal_requested, this, [this] {
        set_history_expanded(true, false);
    });
}

void EmployeeAttendanceCalendarDialog::connect_weekly_compensation()
{
    connect(m_weekly, &CalendarWeeklyCompensationPage::balance_changed, this, [this](std::int64_t remaining) {
        show_weekly_balance(remaining);
    });
    connect(m_weekly, &CalendarWeeklyCompensationPage::cards_changed, this, [this] {
        schedule(QStringLiteral("splitter-layout"), [this] {
            rebalance_splitter();
            m_weekly->fit_day_cards();
        });
    });
    connect(m_weekly, &CalendarWeeklyCompensationPage::claims_saved, this, [this](const QDate& week_start) {
        if (m_is_closing) {
            return;
        }
        // The reload rebuilds the week contexts; the saved week stays selected and shows the stored claims.
        m_selected_week = week_start;
        load_current_page();
    });
}

void EmployeeAttendanceCalendarDialog::build_negotiation_section(QVBoxLayout* layout)
{
    m_negotiation = new CalendarNegotiationPanel(NegotiationPanelSetup{m_services.dashboard,
                                                                       m_employee.id,
                                                                       m_employee.employee_code,
                                                                       m_employee.full_name,
                                                                       m_user.user_id,
                                                                       m_abilities,
                                                                       *m_prompts,
                                                                       m_options.run_dialog,
                                                                       m_scope.get(),
                                                                       job_key(QStringLiteral("negotiation"))},
                                                 this);
    connect(m_negotiation->negotiate_button(), &QPushButton::clicked, this, [this] { negotiate_selected_week(); });
    connect(m_negotiation, &CalendarNegotiationPanel::negotiation_saved, this, [this] {
        if (!m_is_closing) {
            load_current_page();
        }
    });
    connect(m_negotiation, &CalendarNegotiationPanel::rows_shown, this, [this] { refit_panel_to_tables(); });
    layout->addWidget(m_negotiation->header());

    m_overtime_body = calendar_surface_frame(m_history_panel);
    auto* overtime_body = new QVBoxLayout(m_overtime_body);
    overtime_body->setContentsMargins(10, 10, 10, 10);
    overtime_body->setSpacing(8);
    auto* stack_host = new QWidget(m_overtime_body);
    m_overtime_stack = new QStackedLayout(stack_host);
    m_overtime_stack->setContentsMargins(0, 0, 0, 0);
    m_overtime_stack->addWidget(m_negotiation->day_page());
    m_weekly = new CalendarWeeklyCompensationPage(
        WeeklyCompensationSetup{m_services.dashboard,
                                m_employee.id,
                                m_user.user_id,
                                m_abilities,
                                *m_prompts,
                                [this](int pixels) { return m_zoom.scaled(pixels); },
                                [this] { return calendar()->fallback_compensation_surface(true); },
                                m_scope.get(),
                                job_key(QStringLiteral("weekly"))},
        this);
    connect_weekly_compensation();
    m_overtime_stack->addWidget(m_weekly->page());
    overtime_body->addWidget(stack_host, 1);
    m_overtime_body->hide();
    layout->addWidget(m_overtime_body, 1);
}

bool EmployeeAttendanceCalendarDialog::can_run_deferred_ui(bool require_visible) const
{
    if (m_is_closing) {
        return false;
    }
    return !require_visible || isVisible();
}

void EmployeeAttendanceCalendarDialog::schedule(const QString& key, std::function<void()> callback)
{
    if (m_is_closing) {
        return;
    }
    m_lifecycle->schedule(key, [this, callback = std::move(callback)] {
        if (!can_run_deferred_ui(false)) {
            return;
        }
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
    if (m_first_reading != FirstReading::PENDING) {
        return;
    }
    if (failure) {
        m_first_reading = FirstReading::FAILED;
        show_failure(QStringLiteral("Error"), *failure);
    } else if (--m_first_reads_running > 0) {
        return;
    } else {
        m_first_reading = FirstReading::DONE;
    }
    Q_EMIT first_reading_settled();
}

} // namespace velmora::ui
