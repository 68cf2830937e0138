#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDate>
#include <QDialog>

#include "velmora/application/services.h"
#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/calendar/calendar_dialog_layout.h"
#include "velmora/ui/calendar/calendar_leave_history.h"
#include "velmora/ui/calendar/calendar_month_grid.h"
#include "velmora/ui/calendar/calendar_side_panel.h"
#include "velmora/ui/calendar/calendar_tables.h"

class QLabel;
class QSplitter;

namespace velmora::ui {

class CalendarAttendanceMode;
class CalendarMonthHeader;
class CalendarNegotiationMode;
class CalendarNegotiationPanel;
class CalendarWeeklyCompensationPage;
class EmployeeCalendarViewSwitch;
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
///
/// The dialog holds the frame, the first reading, the failures and the deferred work, and wires its parts: the
/// header (`CalendarMonthHeader`), the left panel with legend, week column and grid (`CalendarMonthGrid`), the side
/// panel (`CalendarSidePanel`), the two views (`CalendarAttendanceMode`, `CalendarNegotiationMode`) and the layout
/// passes (`CalendarDialogLayout`).
class EmployeeAttendanceCalendarDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kHistoryCollapsedWidth = CalendarSidePanel::kHistoryCollapsedWidth;
    static constexpr int kHistoryExpandedMinWidth = CalendarSidePanel::kHistoryExpandedMinWidth;
    static constexpr int kCalendarMinStableHeight = CalendarMonthGrid::kMinStableHeight;
    static constexpr int kCalendarMaxStableHeight = CalendarMonthGrid::kMaxStableHeight;
    /// The least the grid shrinks to when the panel is shorter than the height rule.
    static constexpr int kCalendarCompactHeight = CalendarMonthGrid::kCompactHeight;
    /// The least size at the normal zoom; larger fonts raise it to what the content needs.
    static constexpr int kOpeningWidth = CalendarDialogLayout::kOpeningWidth;
    static constexpr int kOpeningHeight = CalendarDialogLayout::kOpeningHeight;
    static constexpr int kMinimumWidth = CalendarDialogLayout::kMinimumWidth;
    static constexpr int kMinimumHeight = CalendarDialogLayout::kMinimumHeight;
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

    // Parts and widgets the tests and screenshots drive.
    EmployeeStatusCalendarWidget* calendar() const;
    EmployeeCalendarViewSwitch* overtime_mode_toggle() const;
    QLabel* month_summary() const;
    QSplitter* main_splitter() const
    {
        return m_splitter;
    }
    /// The legend, the week column and the grid.
    CalendarMonthGrid* grid() const
    {
        return m_grid;
    }
    /// The leave history and the negotiation pages, with the history's collapse.
    CalendarSidePanel* side_panel() const
    {
        return m_side_panel;
    }
    CalendarAttendanceMode* attendance_mode() const
    {
        return m_attendance;
    }
    /// The view's state: the day shown, the week picked, the week contexts.
    CalendarNegotiationMode* negotiation_mode() const
    {
        return m_negotiation_mode;
    }
    CalendarLeaveHistory* leave_history() const
    {
        return m_side_panel->leave_history();
    }
    CalendarNegotiationPanel* negotiation_panel() const
    {
        return m_side_panel->negotiation_panel();
    }
    CalendarWeeklyCompensationPage* weekly_compensation_page() const
    {
        return m_side_panel->weekly_compensation_page();
    }

    // Operations the widgets trigger, public for the tests.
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
    // The parts built and wired (employee_attendance_calendar_dialog.cpp).
    void build_parts(QWidget* splitter);
    void connect_views();
    void connect_side_panel();
    /// Runs `callback` once the event loop turns, unless the dialog closes first; a later call of the same key
    /// replaces it.
    void schedule(const QString& key, std::function<void()> callback);
    void show_failure(const QString& title, const QString& text);
    /// One part of the first reading ended; the first failure is shown and settles it.
    void first_read_ended(const std::optional<QString>& failure);

    // Loading and the views (calendar_dialog_pages.cpp).
    void load_current_page();
    void toggle_overtime_mode(bool checked);
    void refresh_mode_summary();
    void apply_theme_colours();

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
    std::optional<std::int64_t> m_pending_open_event_id;
    bool m_is_closing = false;
    FirstReading m_first_reading = FirstReading::PENDING;
    /// The parts of the first reading still running (the shown weeks, the leave history).
    int m_first_reads_running = 2;
    bool m_applying_theme = false;

    // Parts.
    CalendarMonthHeader* m_header = nullptr;
    QSplitter* m_splitter = nullptr;
    CalendarMonthGrid* m_grid = nullptr;
    CalendarAttendanceMode* m_attendance = nullptr;
    CalendarSidePanel* m_side_panel = nullptr;
    CalendarNegotiationMode* m_negotiation_mode = nullptr;
    CalendarDialogLayout* m_layout = nullptr;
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
