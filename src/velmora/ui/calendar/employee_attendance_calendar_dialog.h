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
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/common/records_table_model.h"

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

class EmployeeCalendarViewSwitch;
class EmployeeCompensationBarWidget;
class ManagedTaskRunner;
class ManagedTaskScope;
class ManagedViewLifecycle;
using LeavePeriodsModel = RecordsTableModel<application::LeavePeriodRecord>;
/// Segments are known by their code, future days by their date text.
using CompensationSegmentsModel = RecordsTableModel<application::DayCompensationSegment, QString>;
using FutureDaysModel = RecordsTableModel<application::NegotiationFutureDay, QString>;

/// The buttons of a leave history row.
enum class LeaveRowAction
{
    Delete,
};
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

/// The values of one leave period in the leave form.
struct LeaveEditorValues
{
    std::string leave_type = "INCAPACITY";
    domain::LocalDate starts_on;
    domain::LocalDate ends_on;
    std::string reason;
};

struct LeaveEditorRequest
{
    QString employee_label;
    QString title;
    QString save_label;
    bool show_delete = false;
    /// What the form starts with; none for a blank new period.
    std::optional<LeaveEditorValues> values;
};

struct LeaveEditorOutcome
{
    enum class Kind
    {
        CANCELLED,
        ACCEPTED,
        /// The form's own delete, already confirmed there.
        DELETED,
    };
    Kind kind = Kind::CANCELLED;
    LeaveEditorValues values;
};

/// Runs the employees workspace's leave form modally.
using LeaveEditorRunner = std::function<LeaveEditorOutcome(const LeaveEditorRequest&, QWidget* parent)>;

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
    static constexpr int kWeeklyCompensationDayCount = 7;
    static constexpr int kHistoryCollapsedWidth = 64;
    static constexpr int kHistoryExpandedMinWidth = 330;
    static constexpr int kCalendarMinStableHeight = 430;
    static constexpr int kCalendarMaxStableHeight = 520;
    /// The least the grid shrinks to when the panel is shorter than the height rule.
    static constexpr int kCalendarCompactHeight = 300;
    /// The least size at the normal zoom; larger fonts raise it to what the content needs.
    static constexpr int kOpeningWidth = 1080;
    static constexpr int kOpeningHeight = 700;
    static constexpr int kMinimumWidth = 820;
    static constexpr int kMinimumHeight = 540;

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
        return m_calendar;
    }
    EmployeeCalendarViewSwitch* overtime_mode_toggle() const
    {
        return m_mode_toggle;
    }
    QLabel* month_summary() const
    {
        return m_month_summary;
    }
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
    QTableView* leave_table() const
    {
        return m_leave_table;
    }
    LeavePeriodsModel* leave_model() const
    {
        return m_leave_model;
    }
    QLabel* leave_summary() const
    {
        return m_leave_summary;
    }
    QPushButton* add_leave_button() const
    {
        return m_add_leave;
    }
    const std::vector<QFrame*>& attendance_legend_chips() const
    {
        return m_attendance_chips;
    }
    const std::vector<QFrame*>& overtime_legend_chips() const
    {
        return m_overtime_chips;
    }
    QLabel* overtime_day_summary() const
    {
        return m_overtime_day_summary;
    }
    QLabel* overtime_week_summary() const
    {
        return m_overtime_week_summary;
    }
    QLabel* overtime_note_label() const
    {
        return m_overtime_note;
    }
    CompensationSegmentsModel* overtime_breakdown_model() const
    {
        return m_breakdown_model;
    }
    FutureDaysModel* overtime_future_model() const
    {
        return m_future_model;
    }
    QFrame* weekly_compensation_column() const
    {
        return m_week_column;
    }
    const std::array<QPushButton*, 6>& weekly_compensation_buttons() const
    {
        return m_week_buttons;
    }
    QLabel* weekly_compensation_balance_label() const
    {
        return m_balance_value;
    }
    QPushButton* weekly_compensation_save_button() const
    {
        return m_save_week;
    }
    QLabel* overtime_title_label() const
    {
        return m_overtime_title;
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
    /// The slider of a day and band on the open weekly page; null when none.
    QSlider* compensation_slider(const QDate& day, const QString& code) const;

    // Operations the widgets trigger, public for the tests.
    static int calendar_height_for_width(int width);
    void set_history_expanded(bool expanded, bool adjust_splitter = true);
    void rebalance_splitter();
    void open_day_detail_if_active(const QDate& date);
    void on_weekly_compensation_row_clicked(int row_index);
    void save_selected_weekly_compensation();
    void handle_leave_table_action(LeaveRowAction action, std::int64_t period_id);
    static RecordRow leave_cells(const application::LeavePeriodRecord& period);
    void edit_selected_leave();
    void create_leave_period();
    void select_overtime_date(const std::optional<QDate>& date, bool update_calendar);
    /// Opens the negotiation of the shown day's week and stores the answer.
    void negotiate_selected_week();
    QPushButton* overtime_manage_button() const
    {
        return m_overtime_manage;
    }
    /// Shows a loaded range (what the load job hands back); `negotiation_enabled` is the settings switch.
    void apply_loaded_page(const application::EmployeeCalendarPage& page, bool negotiation_enabled);

Q_SIGNALS:
    /// The first reading ended, done or failed.
    void first_reading_settled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct SliderBinding
    {
        QSlider* slider = nullptr;
        QLabel* value_label = nullptr;
    };
    struct OptionView
    {
        QFrame* frame = nullptr;
        QFrame* marker = nullptr;
        QLabel* title = nullptr;
        QLabel* available = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };
    struct DayView
    {
        QFrame* card = nullptr;
        QBoxLayout* card_layout = nullptr;
        QFrame* tile = nullptr;
        QLabel* weekday = nullptr;
        QLabel* day_number = nullptr;
        EmployeeCompensationBarWidget* bar = nullptr;
        QLabel* stats = nullptr;
        QLabel* empty_hint = nullptr;
        QVBoxLayout* options_layout = nullptr;
        std::array<OptionView, 4> options;
        QString date_iso;
        std::vector<QString> option_codes;
    };

    // Frame (employee_attendance_calendar_dialog.cpp).
    void build_header(QVBoxLayout* root);
    QWidget* build_left_panel();
    QFrame* build_history_panel();
    QWidget* build_weekly_compensation_page();
    DayView build_day_view(int day_index);
    QFrame* build_legend_chip(const QString& text, const QColor& colour);
    void style_legend_chip(QFrame* chip);
    void apply_theme_colours();
    void configure_calendar_navigation();
    void stabilize_calendar_viewport();
    void update_calendar_height();
    /// Raises the minimum size (and the size) to what the laid-out content needs; on the first call also opens the
    /// dialog as much larger as the zoomed font is.
    void fit_to_content();
    /// The icon buttons and the month arrows grow with a zoomed font, as the main window's own do.
    void scale_icons_to_zoom();
    /// Fits the leave, breakdown and future-days tables' columns to their contents and present widths.
    void refit_table_widths();
    /// How much larger the font is than the normal zoom's 10 points; never below 1.
    double zoom_scale() const;
    int scaled(int pixels) const;
    bool can_run_deferred_ui(bool require_visible) const;
    void schedule(const QString& key, std::function<void()> callback);
    QString job_key(const QString& name) const;

    // Attendance mode and leave history (calendar_attendance_mode.cpp).
    void load_current_page();
    void refresh_mode_summary();
    void load_leave_history(std::optional<std::int64_t> select_period_id = std::nullopt);
    void apply_leave_rows(const std::vector<application::LeavePeriodRecord>& periods,
                          std::optional<std::int64_t> select_period_id);
    void delete_leave_period(std::int64_t period_id, bool ask);
    void run_leave_delete(std::int64_t period_id, std::function<void()> after_failure);
    void open_leave_editor(std::optional<application::LeavePeriodRecord> period,
                           std::optional<LeaveEditorValues> values = std::nullopt);
    void open_day_detail(const QDate& date);
    void show_day_events(const QDate& date, const std::vector<application::MarkingListRow>& events);
    void clear_calendar_selection();
    void post_layout_setup();
    void sync_calendar_view_layout();
    void relayout_legend_chips();
    void sync_history_toggle_button();
    int history_right_width(int total) const;
    int splitter_total() const;
    void apply_history_splitter_width(int right);
    void show_failure(const QString& title, const QString& text);
    /// One part of the first reading ended; the first failure is shown and settles it.
    void first_read_ended(const std::optional<QString>& failure);

    // Negotiation mode (calendar_negotiation_mode.cpp).
    void toggle_overtime_mode(bool checked);
    void apply_panel_mode();
    QDate calendar_today() const;
    bool is_date_in_current_calendar_month(const QDate& date) const;
    std::optional<QDate> preferred_overtime_date() const;
    void refresh_overtime_panel();
    void set_overtime_breakdown_rows(const std::vector<application::DayCompensationSegment>& segments);
    void set_overtime_future_rows(const std::vector<application::NegotiationFutureDay>& days);
    QString money_or_dash(double value) const;
    RecordRow breakdown_cells(const application::DayCompensationSegment& segment) const;
    static RecordRow future_day_cells(const application::NegotiationFutureDay& day);
    void refresh_negotiate_button();
    const application::DayCompensationTotals* day_totals(const QDate& date) const;

    // Weekly compensation (calendar_weekly_compensation.cpp).
    bool weekly_compensation_enabled() const;
    std::vector<QDate> visible_week_starts() const;
    QString week_label(const QDate& week_start) const;
    void refresh_weekly_compensation_column();
    void set_selected_compensation_week(const std::optional<QDate>& week_start);
    void refresh_compensation_view();
    void refresh_selected_weekly_compensation_page();
    void configure_day_view(DayView& view, const application::WeeklyCompensationDay& day);
    void refresh_weekly_compensation_balance();
    /// Options beside the tile when the page is wide enough, under it otherwise.
    void fit_day_cards();
    void on_weekly_compensation_slider_changed(const QString& day_iso, const QString& code, int value);
    std::int64_t sliders_total(const QSlider* except = nullptr) const;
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
    std::map<QDate, application::EmployeeCalendarDay> m_days;
    std::map<domain::LocalDate, application::DayCompensationTotals> m_day_totals;
    std::map<domain::LocalDate, application::WeeklyCompensationContext> m_week_contexts;
    application::EmployeeCalendarRange m_visible_summary;
    std::vector<application::LeavePeriodRecord> m_leave_rows;
    std::optional<std::int64_t> m_pending_open_event_id;
    bool m_history_expanded = true;
    bool m_is_closing = false;
    FirstReading m_first_reading = FirstReading::PENDING;
    /// The parts of the first reading still running (the shown weeks, the leave history).
    int m_first_reads_running = 2;
    bool m_leave_history_read_started = false;
    bool m_overtime_mode = false;
    bool m_negotiation_enabled = false;
    std::optional<QDate> m_selected_overtime_date;
    std::optional<application::OvertimeNegotiationContext> m_selected_overtime_context;
    std::optional<QDate> m_selected_week;
    std::map<std::pair<QString, QString>, SliderBinding> m_slider_controls;
    std::vector<DayView> m_day_views;
    std::optional<QDate> m_pending_click;
    /// Only the newest negotiation-week read is applied.
    int m_overtime_panel_request = 0;
    int m_page_request = 0;
    bool m_applying_theme = false;
    bool m_opening_size_fitted = false;

    // Widgets.
    EmployeeCalendarViewSwitch* m_mode_toggle = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_month_summary = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_left_panel = nullptr;
    QWidget* m_legend = nullptr;
    QGridLayout* m_legend_layout = nullptr;
    std::vector<QFrame*> m_attendance_chips;
    std::vector<QFrame*> m_overtime_chips;
    EmployeeStatusCalendarWidget* m_calendar = nullptr;
    QTableView* m_calendar_view = nullptr;
    QPointer<QWidget> m_calendar_viewport;
    QFrame* m_week_column = nullptr;
    QLabel* m_week_header = nullptr;
    QWidget* m_week_top_spacer = nullptr;
    std::array<QWidget*, 6> m_week_row_hosts{};
    std::array<QPushButton*, 6> m_week_buttons{};
    QFrame* m_history_panel = nullptr;
    QFrame* m_history_header = nullptr;
    QLabel* m_history_title = nullptr;
    QPushButton* m_add_leave = nullptr;
    QToolButton* m_history_toggle = nullptr;
    QFrame* m_history_body = nullptr;
    QLabel* m_leave_summary = nullptr;
    QTableView* m_leave_table = nullptr;
    LeavePeriodsModel* m_leave_model = nullptr;
    QFrame* m_overtime_header = nullptr;
    QLabel* m_overtime_title = nullptr;
    QPushButton* m_overtime_manage = nullptr;
    QFrame* m_overtime_body = nullptr;
    QStackedLayout* m_overtime_stack = nullptr;
    QWidget* m_daily_page = nullptr;
    QLabel* m_overtime_day_summary = nullptr;
    QLabel* m_overtime_week_summary = nullptr;
    QLabel* m_overtime_note = nullptr;
    QTableView* m_breakdown_table = nullptr;
    CompensationSegmentsModel* m_breakdown_model = nullptr;
    QTableView* m_future_table = nullptr;
    FutureDaysModel* m_future_model = nullptr;
    QWidget* m_weekly_page = nullptr;
    QLabel* m_balance_value = nullptr;
    QWidget* m_weekly_content = nullptr;
    QVBoxLayout* m_weekly_content_layout = nullptr;
    QPushButton* m_save_week = nullptr;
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
