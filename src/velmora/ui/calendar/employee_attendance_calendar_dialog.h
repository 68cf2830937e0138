#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDate>
#include <QDialog>
#include <QPointer>

#include "velmora/application/services.h"
#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/application/services/markings/marking_list_service.h"
#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/calendar/calendar_leave_history.h"
#include "velmora/ui/calendar/calendar_month_grid.h"
#include "velmora/ui/calendar/calendar_tables.h"

class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QSplitter;
class QStackedLayout;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace velmora::ui {

class CalendarAttendanceMode;
class CalendarMonthHeader;
class CalendarNegotiationPanel;
class CalendarWeekButtons;
class CalendarWeeklyCompensationPage;
class EmployeeCalendarViewSwitch;
class EmployeeCompensationBarWidget;
class ManagedTaskRunner;
class ManagedTaskScope;
class ManagedViewLifecycle;
class ServiceJobs;
class UiPrompts;

/// The employee whose month is shown.
struct CalendarEmployee
{
    std::int64_t id = 0;
    QString employee_code;
    QString full_name;
    std::optional<domain::LocalDate> employment_starts_on;
    std::optional<domain::LocalDate> employment_ends_on;
};

/// Who looks: the actor of every change, and the source of the two abilities.
struct CalendarUser
{
    std::int64_t user_id = 0;
    QString role;
    /// None when the record comes without a permission map.
    std::optional<std::map<QString, bool>> permissions;
};

struct EmployeeCalendarOptions
{
    /// Without a runner every service call runs on the spot (tests, screenshots).
    ManagedTaskRunner* task_runner = nullptr;
    /// The real boxes when null.
    UiPrompts* prompts = nullptr;
    /// False hides the view switch: the negotiation view needs the dashboard service.
    bool with_dashboard = true;
    /// Runs the day markings dialog modally; `exec` when empty.
    std::function<int(QDialog&)> run_dialog;
    /// Without it the leave history can be read and deleted from, but not edited.
    LeaveEditorRunner leave_editor;
};

/// One employee's month: day statuses, counters, leave history and day markings in the attendance view; the pay
/// composition of each day, the day's negotiation week and the weekly compensation of overtime in the negotiation
/// view. Every service call runs as a job whose result is applied on the UI thread.
class EmployeeAttendanceCalendarDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kHistoryCollapsedWidth = 64;
    static constexpr int kHistoryExpandedMinWidth = 330;
    static constexpr int kCalendarMinStableHeight = CalendarMonthGrid::kMinStableHeight;
    static constexpr int kCalendarMaxStableHeight = CalendarMonthGrid::kMaxStableHeight;
    /// The least the grid shrinks to when the panel is shorter than the height rule.
    static constexpr int kCalendarCompactHeight = CalendarMonthGrid::kCompactHeight;
    /// The least size at the normal zoom; larger fonts raise it to what the content needs.
    static constexpr int kOpeningWidth = 1080;
    static constexpr int kOpeningHeight = 700;
    static constexpr int kMinimumWidth = 820;
    static constexpr int kMinimumHeight = 540;
    /// The month arrows' width at 100 %, around the style's icon; both grow with the zoom.
    static constexpr int kMonthArrowWidth = CalendarMonthGrid::kMonthArrowWidth;
    /// The least the calendar's side of the splitter keeps at 100 %, whatever the panel's tables ask for.
    static constexpr int kLeftPanelLeastWidth = CalendarMonthGrid::kLeftPanelLeastWidth;

    EmployeeAttendanceCalendarDialog(const application::Services& services,
                                     CalendarEmployee employee,
                                     CalendarUser user,
                                     EmployeeCalendarOptions options = {},
                                     QWidget* parent = nullptr);
    ~EmployeeAttendanceCalendarDialog() override;

    /// The marking picked in the day markings dialog, once.
    std::optional<std::int64_t> take_pending_open_event_id();

    /// The first reading of the shown weeks and of the leave history, which the constructor starts: the dialog is
    /// shown only once it is done. A failure has been shown to the user by then.
    enum class FirstReading
    {
        PENDING,
        DONE,
        FAILED,
    };
    FirstReading first_reading() const
    {
        return m_first_reading;
    }

    QString employee_label() const;
    const CalendarAbilities& abilities() const
    {
        return m_abilities;
    }

    // Widgets and state the tests and screenshots drive.
    EmployeeStatusCalendarWidget* calendar() const
    {
        return m_grid->calendar();
    }
    EmployeeCalendarViewSwitch* overtime_mode_toggle() const;
    QLabel* month_summary() const;
    QSplitter* main_splitter() const
    {
        return m_splitter;
    }
    QFrame* history_panel() const
    {
        return m_history_panel;
    }
    QToolButton* history_toggle_button() const
    {
        return m_history_toggle;
    }
    CalendarAttendanceMode* attendance_mode() const
    {
        return m_attendance;
    }
    CalendarLeaveHistory* leave_history() const
    {
        return m_leave_history;
    }
    const std::vector<QFrame*>& attendance_legend_chips() const;
    const std::vector<QFrame*>& overtime_legend_chips() const;
    CalendarNegotiationPanel* negotiation_panel() const
    {
        return m_negotiation;
    }
    QFrame* weekly_compensation_column() const;
    const std::array<QPushButton*, 6>& weekly_compensation_buttons() const;
    CalendarWeeklyCompensationPage* weekly_compensation_page() const
    {
        return m_weekly;
    }
    bool overtime_mode() const
    {
        return m_overtime_mode;
    }
    bool history_expanded() const
    {
        return m_history_expanded;
    }
    /// The visible range's first and last day.
    std::pair<QDate, QDate> visible_range() const;
    std::optional<QDate> selected_overtime_date() const
    {
        return m_selected_overtime_date;
    }
    std::optional<QDate> selected_compensation_week() const
    {
        return m_selected_week;
    }
    const std::map<domain::LocalDate, application::WeeklyCompensationContext>& week_contexts() const
    {
        return m_week_contexts;
    }

    // Operations the widgets trigger, public for the tests.
    static int calendar_height_for_width(int width);
    void set_history_expanded(bool expanded, bool adjust_splitter = true);
    void rebalance_splitter();
    void open_day_detail_if_active(const QDate& date);
    void on_weekly_compensation_row_clicked(int row_index);
    void save_selected_weekly_compensation();
    void select_overtime_date(const std::optional<QDate>& date, bool update_calendar);
    /// Opens the negotiation of the shown day's week and stores the answer.
    void negotiate_selected_week();
    /// Shows a loaded range (what the load job hands back); `negotiation_enabled` is the settings switch.
    void apply_loaded_page(const application::EmployeeCalendarPage& page, bool negotiation_enabled);

Q_SIGNALS:
    /// The first reading ended, done or failed.
    void first_reading_settled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Frame (employee_attendance_calendar_dialog.cpp).
    void build_left_panel();
    QFrame* build_history_panel();
    /// The leave history's header and table, shown in the attendance view.
    void build_leave_history_section(QVBoxLayout* layout);
    void connect_leave_history();
    /// The negotiation view's header, day page and weekly compensation page.
    void build_negotiation_section(QVBoxLayout* layout);
    void connect_weekly_compensation();
    void apply_theme_colours();
    /// Raises the minimum size (and the size) to what the laid-out content needs; on the first call also opens the
    /// dialog as much larger as the zoomed font is.
    void fit_to_content();
    /// Fits the leave, breakdown and future-days tables' columns to their contents and present widths.
    void refit_table_widths();
    bool can_run_deferred_ui(bool require_visible) const;
    void schedule(const QString& key, std::function<void()> callback);
    QString job_key(const QString& name) const;

    // The attendance view wired in, and a loaded page handed to both views (calendar_dialog_pages.cpp).
    void build_attendance_mode();
    void load_current_page();
    void refresh_mode_summary();
    void clear_calendar_selection();

    // The grid, the legend and the side panel laid out (calendar_dialog_layout.cpp).
    void post_layout_setup();
    void sync_calendar_view_layout();
    void sync_history_toggle_button();
    int history_right_width(int total) const;
    /// The side panel's width that holds its shown table's columns whole (the free text at its title's width).
    int panel_width_for_tables() const;
    /// New rows may need a wider panel: the splitter and the columns follow, after the rows are laid out.
    void refit_panel_to_tables();
    int splitter_total() const;
    void apply_history_splitter_width(int right);

    // Failures of the jobs (employee_attendance_calendar_dialog.cpp).
    void show_failure(const QString& title, const QString& text);
    /// One part of the first reading ended; the first failure is shown and settles it.
    void first_read_ended(const std::optional<QString>& failure);

    // Negotiation mode (calendar_negotiation_mode.cpp).
    void toggle_overtime_mode(bool checked);
    void apply_panel_mode();
    QDate calendar_today() const;
    std::optional<QDate> preferred_overtime_date() const;
    void refresh_overtime_panel();
    QString money_or_dash(double value) const;
    const application::DayCompensationTotals* day_totals(const QDate& date) const;

    // The week column beside the grid and the weekly page it selects (calendar_week_column.cpp).
    bool weekly_compensation_enabled() const;
    void refresh_weekly_compensation_column();
    void set_selected_compensation_week(const std::optional<QDate>& week_start);
    void refresh_compensation_view();
    /// The selected week's button shows what is left of it.
    void show_weekly_balance(std::int64_t remaining);
    const application::WeeklyCompensationContext* selected_week_context() const;

    application::Services m_services;
    CalendarEmployee m_employee;
    CalendarUser m_user;
    EmployeeCalendarOptions m_options;
    CalendarAbilities m_abilities;
    UiPrompts* m_prompts = nullptr;
    std::unique_ptr<UiPrompts> m_own_prompts;
    std::unique_ptr<ManagedTaskScope> m_scope;
    std::unique_ptr<ServiceJobs> m_jobs;
    ManagedViewLifecycle* m_lifecycle = nullptr;
    QString m_owner;

    // State.
    std::map<domain::LocalDate, application::DayCompensationTotals> m_day_totals;
    std::map<domain::LocalDate, application::WeeklyCompensationContext> m_week_contexts;
    std::optional<std::int64_t> m_pending_open_event_id;
    bool m_history_expanded = true;
    bool m_is_closing = false;
    FirstReading m_first_reading = FirstReading::PENDING;
    /// The parts of the first reading still running (the shown weeks, the leave history).
    int m_first_reads_running = 2;
    bool m_overtime_mode = false;
    std::optional<QDate> m_selected_overtime_date;
    std::optional<QDate> m_selected_week;
    bool m_applying_theme = false;
    bool m_opening_size_fitted = false;

    CalendarZoom m_zoom;

    // Parts and widgets.
    CalendarMonthHeader* m_header = nullptr;
    QSplitter* m_splitter = nullptr;
    CalendarMonthGrid* m_grid = nullptr;
    CalendarAttendanceMode* m_attendance = nullptr;
    QFrame* m_history_panel = nullptr;
    CalendarLeaveHistory* m_leave_history = nullptr;
    QToolButton* m_history_toggle = nullptr;
    CalendarNegotiationPanel* m_negotiation = nullptr;
    QFrame* m_overtime_body = nullptr;
    QStackedLayout* m_overtime_stack = nullptr;
    CalendarWeeklyCompensationPage* m_weekly = nullptr;
};

/// Runs the calendar modally; `exec` when empty.
using CalendarDialogRunner = std::function<void(EmployeeAttendanceCalendarDialog&)>;

/// Reads the user's permission map in a job, then builds the calendar with it (its abilities come from that map),
/// runs it once its first reading is done and hands `on_open_event` the marking picked there. A failed read, of the
/// map or of the dialog's first data, is shown and opens nothing. `user.permissions` is replaced by the map read.
/// False when an opening for the same owner is still under way.
bool open_employee_calendar(const application::Services& services,
                            CalendarEmployee employee,
                            CalendarUser user,
                            EmployeeCalendarOptions options,
                            QWidget* owner,
                            std::function<void(std::int64_t)> on_open_event,
                            CalendarDialogRunner run = {});

} // namespace velmora::ui
