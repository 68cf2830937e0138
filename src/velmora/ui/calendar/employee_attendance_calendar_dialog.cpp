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

#include "velmora/ui/calendar/calendar_colors.h"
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

namespace velmora::ui {

namespace {

std::atomic<int> s_dialog_counter{0};

QFrame* surface_frame(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("markingsTableSurface"));
    return frame;
}

QLabel* wrapping_label(const QString& object_name, QWidget* parent, const QString& text = {})
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(object_name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    return label;
}

QTableView* records_table(RecordsTableBase* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    return table;
}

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
    build_header(root);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: transparent; border: none; }"));
    m_splitter->addWidget(build_left_panel());
    m_splitter->addWidget(build_history_panel());
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);
    m_splitter->setSizes({690, 390});
    root->addWidget(m_splitter, 1);

    enable_dialog_responsive_layout(this, root, ResponsiveDialogOptions{99, QSize(kMinimumWidth, kMinimumHeight), true});

    load_current_page();
    load_leave_history();
    sync_history_toggle_button();
    apply_panel_mode();
    schedule(QStringLiteral("post-layout"), [this] { post_layout_setup(); });
}

EmployeeAttendanceCalendarDialog::~EmployeeAttendanceCalendarDialog()
{
    m_is_closing = true;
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
    return visible_calendar_range(m_calendar->yearShown(), m_calendar->monthShown());
}

QString EmployeeAttendanceCalendarDialog::job_key(const QString& name) const
{
    return m_owner + QLatin1Char(':') + name;
}

void EmployeeAttendanceCalendarDialog::build_header(QVBoxLayout* root)
{
    auto* header = new QHBoxLayout();
    header->setSpacing(16);
    auto* title_box = new QVBoxLayout();
    title_box->setSpacing(4);
    m_title = new QLabel(employee_label(), this);
    m_title->setObjectName(QStringLiteral("employeeCalendarTitle"));
    m_title->setTextFormat(Qt::PlainText);
    title_box->addWidget(m_title);
    header->addLayout(title_box, 1);

    m_mode_toggle = new EmployeeCalendarViewSwitch(QStringLiteral("Asistencia"), QStringLiteral("Negociación"), this);
    m_mode_toggle->setObjectName(QStringLiteral("employeeCalendarOvertimeModeToggle"));
    m_mode_toggle->setToolTip(
        QStringLiteral("Alternar entre la vista de asistencia mensual y la vista de negociación semanal de horas"));
    m_mode_toggle->setVisible(m_options.with_dashboard);
    connect(m_mode_toggle, &QAbstractButton::toggled, this, [this](bool checked) { toggle_overtime_mode(checked); });
    header->addWidget(m_mode_toggle, 0, Qt::AlignVCenter);

    // Wraps between its parts only: a count never stands alone on a line below its name.
    m_month_summary = new SegmentWrapLabel(this);
    m_month_summary->setObjectName(QStringLiteral("employeeCalendarMonthSummary"));
    m_month_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(m_month_summary);
    root->addLayout(header);
}

QWidget* EmployeeAttendanceCalendarDialog::build_left_panel()
{
    m_left_panel = new QWidget(this);
    auto* layout = new QVBoxLayout(m_left_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_legend = new QWidget(m_left_panel);
    // The legend keeps its rows together; spare height goes to the calendar row.
    m_legend->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_legend_layout = new QGridLayout(m_legend);
    m_legend_layout->setContentsMargins(0, 0, 0, 0);
    m_legend_layout->setHorizontalSpacing(10);
    m_legend_layout->setVerticalSpacing(8);
    for (const StatusSpec& spec : calendar_status_specs()) {
        m_attendance_chips.push_back(build_legend_chip(spec.label, QColor(spec.background)));
    }
    for (const CompensationColourSpec& spec : compensation_colour_specs()) {
        m_overtime_chips.push_back(build_legend_chip(spec.label, QColor(spec.colour)));
    }
    // Legend and grid keep to the top; a tall dialog's spare height stays below the grid.
    layout->addWidget(m_legend, 0, Qt::AlignTop);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    m_week_column = new QFrame(m_left_panel);
    m_week_column->setObjectName(QStringLiteral("employeeCalendarWeeklyCompColumn"));
    m_week_column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(m_week_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_week_header = new QLabel(QStringLiteral("Libre"), m_week_column);
    m_week_header->setObjectName(QStringLiteral("dialogHelperText"));
    m_week_header->setAlignment(Qt::AlignCenter);
    column->addWidget(m_week_header);
    m_week_top_spacer = new QWidget(m_week_column);
    m_week_top_spacer->setFixedHeight(64);
    column->addWidget(m_week_top_spacer);
    for (int i = 0; i < 6; ++i) {
        auto* host = new QWidget(m_week_column);
        auto* host_layout = new QHBoxLayout(host);
        host_layout->setContentsMargins(0, 0, 0, 0);
        host_layout->setSpacing(0);
        auto* button = new QPushButton(QStringLiteral("--"), host);
        button->setObjectName(QStringLiteral("employeeCalendarWeekCompButton"));
        button->setCheckable(true);
        button->setMinimumWidth(58);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 4px; text-align: center; }"));
        QFont font = button->font();
        font.setBold(true);
        font.setPointSizeF(std::max(font.pointSizeF(), 10.0));
        button->setFont(font);
        connect(button, &QPushButton::clicked, this, [this, i] { on_weekly_compensation_row_clicked(i); });
        host_layout->addWidget(button, 0, Qt::AlignCenter);
        column->addWidget(host);
        m_week_row_hosts[static_cast<std::size_t>(i)] = host;
        m_week_buttons[static_cast<std::size_t>(i)] = button;
    }
    column->addStretch();
    m_week_column->hide();
    row->addWidget(m_week_column, 0, Qt::AlignTop);

    m_calendar = new EmployeeStatusCalendarWidget(calendar_status_formats(), m_left_panel);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setLocale(QLocale(QLocale::Spanish, QLocale::Colombia));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_calendar->setFixedHeight(kCalendarMinStableHeight);
    m_calendar->setSelectedDate(calendar_today());
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this](int, int) { load_current_page(); });
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate date) {
        if (date.isValid()) {
            open_day_detail_if_active(date);
        }
    });
    configure_calendar_navigation();
    row->addWidget(m_calendar, 1, Qt::AlignTop);
    layout->addLayout(row, 1);
    return m_left_panel;
}

QFrame* EmployeeAttendanceCalendarDialog::build_history_panel()
{
    m_history_panel = new QFrame(this);
    m_history_panel->setObjectName(QStringLiteral("markingsPanelCard"));
    auto* layout = new QVBoxLayout(m_history_panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    m_history_header = surface_frame(m_history_panel);
    auto* header = new QHBoxLayout(m_history_header);
    header->setContentsMargins(10, 10, 10, 10);
    header->setSpacing(10);
    m_history_title = new QLabel(QStringLiteral("Incapacidades y permisos"), m_history_header);
    m_history_title->setObjectName(QStringLiteral("employeeLeaveHistoryTitle"));
    m_history_title->setWordWrap(true);
    header->addWidget(m_history_title, 1);
    m_add_leave = new QPushButton(m_history_header);
    m_add_leave->setObjectName(QStringLiteral("employeeLeaveAddButton"));
    configure_icon_button(m_add_leave,
                          QStringLiteral("plus"),
                          QStringLiteral("Registrar una incapacidad o permiso para este empleado"),
                          QStyle::SP_FileDialogNewFolder,
                          30,
                          16);
    connect(m_add_leave, &QPushButton::clicked, this, [this] { create_leave_period(); });
    header->addWidget(m_add_leave);
    m_history_toggle = new QToolButton(m_history_header);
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
    header->addWidget(m_history_toggle);
    layout->addWidget(m_history_header);

    m_history_body = surface_frame(m_history_panel);
    auto* body = new QVBoxLayout(m_history_body);
    body->setContentsMargins(10, 10, 10, 10);
    body->setSpacing(8);
    m_leave_summary = wrapping_label(QStringLiteral("employeeLeaveHistorySummary"), m_history_body);
    m_leave_summary->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    body->addWidget(m_leave_summary);
    m_leave_model = new LeavePeriodsModel(
        {QStringLiteral("Tipo"),
         QStringLiteral("Inicio"),
         QStringLiteral("Fin"),
         QStringLiteral("Fin efectivo"),
         QStringLiteral("Motivo"),
         QStringLiteral("Accion")},
        leave_cells,
        [](const application::LeavePeriodRecord& period) { return period.id; },
        this);
    m_leave_table = records_table(m_leave_model, m_history_body);
    EmployeeDayEventsDialog::configure_interactive_columns(
        m_leave_table, 4, {{0, 110}, {1, 112}, {2, 112}, {3, 128}, {5, 78}});
    connect(m_leave_table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        EmployeeDayEventsDialog::expand_table_column(m_leave_table, column, 4);
    });
    connect(m_leave_table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        EmployeeDayEventsDialog::expand_table_column(m_leave_table, index.column(), 4);
    });
    connect(m_leave_table, &QTableView::doubleClicked, this, [this](const QModelIndex&) { edit_selected_leave(); });
    TableActionsOptions action_options;
    action_options.button_size = 30;
    action_options.minimum_width = 70;
    const auto on_action = [this](LeaveRowAction action, int row) {
        if (const application::LeavePeriodRecord* period = m_leave_model->row_at(row)) {
            handle_leave_table_action(action, period->id);
        }
    };
    m_leave_table->setItemDelegateForColumn(
        5, new TableActionsDelegate(typed_action_callback<LeaveRowAction>(on_action), m_leave_table, action_options));
    body->addWidget(m_leave_table, 1);
    layout->addWidget(m_history_body, 1);

    m_overtime_header = surface_frame(m_history_panel);
    auto* overtime_header = new QHBoxLayout(m_overtime_header);
    overtime_header->setContentsMargins(10, 10, 10, 10);
    overtime_header->setSpacing(10);
    m_overtime_title = wrapping_label(
        QStringLiteral("employeeLeaveHistoryTitle"), m_overtime_header, QStringLiteral("Negociación semanal de extras"));
    overtime_header->addWidget(m_overtime_title, 1);
    m_overtime_manage = new QPushButton(QStringLiteral("Negociar semana"), m_overtime_header);
    m_overtime_manage->setObjectName(QStringLiteral("employeeOvertimeNegotiateButton"));
    m_overtime_manage->setEnabled(false);
    connect(m_overtime_manage, &QPushButton::clicked, this, [this] { negotiate_selected_week(); });
    overtime_header->addWidget(m_overtime_manage);
    m_overtime_header->hide();
    layout->addWidget(m_overtime_header);

    m_overtime_body = surface_frame(m_history_panel);
    auto* overtime_body = new QVBoxLayout(m_overtime_body);
    overtime_body->setContentsMargins(10, 10, 10, 10);
    overtime_body->setSpacing(8);
    auto* stack_host = new QWidget(m_overtime_body);
    m_overtime_stack = new QStackedLayout(stack_host);
    m_overtime_stack->setContentsMargins(0, 0, 0, 0);

    m_daily_page = new QWidget(stack_host);
    auto* daily = new QVBoxLayout(m_daily_page);
    daily->setContentsMargins(0, 0, 0, 0);
    daily->setSpacing(8);
    daily->addWidget(wrapping_label(QStringLiteral("dialogHelperText"),
                                    m_daily_page,
                                    QStringLiteral("Selecciona un día para revisar su composición de base y "
                                                   "recargos. Desde aquí puedes ajustar la semana.")));
    m_overtime_day_summary = wrapping_label(QStringLiteral("employeeLeaveHistorySummary"), m_daily_page);
    m_overtime_week_summary = wrapping_label(QStringLiteral("dialogHelperText"), m_daily_page);
    m_overtime_note = wrapping_label(QStringLiteral("dialogHelperText"), m_daily_page);
    daily->addWidget(m_overtime_day_summary);
    daily->addWidget(m_overtime_week_summary);
    daily->addWidget(m_overtime_note);
    m_breakdown_model = new CompensationSegmentsModel(
        {QStringLiteral("Concepto"), QStringLiteral("Tiempo"), QStringLiteral("% día"), QStringLiteral("Valor")},
        [this](const application::DayCompensationSegment& segment) { return breakdown_cells(segment); },
        [](const application::DayCompensationSegment& segment) { return QString::fromStdString(segment.code); },
        this);
    m_breakdown_table = records_table(m_breakdown_model, m_daily_page);
    EmployeeDayEventsDialog::configure_interactive_columns(m_breakdown_table, 0, {{1, 102}, {2, 76}, {3, 90}});
    // A narrow panel narrows the columns rather than hiding headers: a cell then ends in "…" (its tooltip holds the
    // whole text) instead of a second line cut by the row.
    m_breakdown_table->setWordWrap(false);
    daily->addWidget(m_breakdown_table, 1);
    m_future_model = new FutureDaysModel(
        {QStringLiteral("Día"), QStringLiteral("Plan"), QStringLiteral("Tipo")},
        future_day_cells,
        [](const application::NegotiationFutureDay& day) { return QString::fromStdString(day.date); },
        this);
    m_future_table = records_table(m_future_model, m_daily_page);
    EmployeeDayEventsDialog::configure_interactive_columns(m_future_table, 2, {{0, 110}, {1, 102}});
    m_future_table->setWordWrap(false);
    daily->addWidget(m_future_table, 1);
    m_overtime_stack->addWidget(m_daily_page);
    m_overtime_stack->addWidget(build_weekly_compensation_page());
    overtime_body->addWidget(stack_host, 1);
    m_overtime_body->hide();
    layout->addWidget(m_overtime_body, 1);
    return m_history_panel;
}

QWidget* EmployeeAttendanceCalendarDialog::build_weekly_compensation_page()
{
    m_weekly_page = new QWidget(this);
    auto* layout = new QVBoxLayout(m_weekly_page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* card = new QFrame(m_weekly_page);
    card->setObjectName(QStringLiteral("employeeWeeklyCompensationBalanceCard"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(14, 10, 14, 10);
    card_layout->setSpacing(2);
    auto* balance_title = new QLabel(QStringLiteral("Disponible para negociar"), card);
    balance_title->setObjectName(QStringLiteral("employeeWeeklyCompensationBalanceTitle"));
    balance_title->setMinimumWidth(0);
    card_layout->addWidget(balance_title);
    m_balance_value = new QLabel(card);
    m_balance_value->setObjectName(QStringLiteral("employeeWeeklyCompensationBalanceValue"));
    m_balance_value->setWordWrap(false);
    m_balance_value->setMinimumWidth(0);
    m_balance_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card_layout->addWidget(m_balance_value);
    layout->addWidget(card);

    auto* scroll = new QScrollArea(m_weekly_page);
    // Seven day cards outgrow the panel by design: the page scrolls them.
    scroll->setProperty("scrollsByDesign", true);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumHeight(240);
    scroll->setMinimumWidth(0);
    // The day cards sit on the panel's own surface, whatever the profile.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    m_weekly_content = new QWidget(scroll);
    m_weekly_content->setObjectName(QStringLiteral("employeeWeeklyCompensationContent"));
    m_weekly_content->setStyleSheet(
        QStringLiteral("QWidget#employeeWeeklyCompensationContent { background: transparent; }"));
    m_weekly_content->setMinimumWidth(0);
    m_weekly_content_layout = new QVBoxLayout(m_weekly_content);
    m_weekly_content_layout->setContentsMargins(0, 0, 0, 0);
    m_weekly_content_layout->setSpacing(10);
    for (int i = 0; i < kWeeklyCompensationDayCount; ++i) {
        m_day_views.push_back(build_day_view(i));
        m_weekly_content_layout->addWidget(m_day_views.back().card);
    }
    m_weekly_content_layout->addStretch();
    scroll->setWidget(m_weekly_content);
    layout->addWidget(scroll, 1);
    // The day cards end at a drawn edge above the button: a line the scroll cuts reads as scrolled, not sliced.
    auto* edge = new QFrame(m_weekly_page);
    edge->setObjectName(QStringLiteral("employeeWeeklyCompensationEdge"));
    edge->setFrameShape(QFrame::HLine);
    edge->setFrameShadow(QFrame::Plain);
    edge->setForegroundRole(QPalette::Mid);
    layout->addWidget(edge);

    m_save_week = new QPushButton(QStringLiteral("Guardar compensación semanal"), m_weekly_page);
    m_save_week->setObjectName(QStringLiteral("employeeWeeklyCompensationSaveButton"));
    connect(m_save_week, &QPushButton::clicked, this, [this] { save_selected_weekly_compensation(); });
    layout->addWidget(m_save_week, 0, Qt::AlignRight);
    return m_weekly_page;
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
