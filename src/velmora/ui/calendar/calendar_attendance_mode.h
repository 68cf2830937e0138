#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QDate>
#include <QObject>
#include <QString>

#include "velmora/application/services.h"
#include "velmora/application/services/dashboard/employee_calendar_compensation.h"
#include "velmora/application/services/markings/marking_list_service.h"

class QDialog;
class QWidget;

namespace velmora::ui {

class EmployeeStatusCalendarWidget;
class ManagedTaskScope;
class ServiceJobs;

/// What the attendance view works with.
struct AttendanceModeSetup
{
    application::Services services;
    std::int64_t employee_id = 0;
    /// "Name (code)" as the day markings dialog shows it.
    QString employee_label;
    /// Without the dashboard the page comes without its weekly compensation.
    bool with_dashboard = true;
    /// Runs the day markings dialog modally; `exec` when empty.
    std::function<int(QDialog&)> run_dialog;
    /// Null runs every call on the spot.
    ManagedTaskScope* scope = nullptr;
    /// Prefixes the keys of its jobs.
    QString job_prefix;
};

/// The calendar's attendance view: the shown weeks read in a job, each day's status and pay composition painted on
/// the month grid, the attendance counters, and the day markings opened from a day. The grid itself is laid out by
/// the host (the dialog), which is also the parent of the day markings dialog.
class CalendarAttendanceMode : public QObject
{
    Q_OBJECT

public:
    CalendarAttendanceMode(AttendanceModeSetup setup, EmployeeStatusCalendarWidget* grid, QWidget* host);
    ~CalendarAttendanceMode() override;

    /// Reads the asked range; only the newest reading's answer is handed on.
    void load(const application::EmployeeCalendarPageRequest& request);
    /// Paints a loaded page's day statuses and day compositions on the grid.
    void show_days(const application::EmployeeCalendarPage& page);
    /// The shown days that came with the last page.
    const std::map<QDate, application::EmployeeCalendarDay>& days() const
    {
        return m_days;
    }
    /// "Asistencias: … | Inasistencias: …" for the shown range.
    QString summary_text() const;
    /// Reads the day's markings and shows them; a leave day also asks the host to reveal its period.
    void open_day(const QDate& date);
    /// No answer is applied and no box is shown any more.
    void close();

Q_SIGNALS:
    /// The newest reading's answer; `negotiation_enabled` is the settings switch.
    void page_loaded(const application::EmployeeCalendarPage& page, bool negotiation_enabled);
    /// The first reading ended, with its answer handed on.
    void first_read_succeeded();
    void first_read_failed(const QString& message);
    /// A later reading, or a day's markings, failed.
    void read_failed(const QString& message);
    /// A leave day was opened: its period should be shown in the leave history.
    void leave_day_opened(const QDate& date);
    /// A marking was picked in the day markings dialog.
    void event_picked(std::int64_t event_id);
    /// The day markings dialog closed without a pick.
    void day_events_closed();

private:
    void show_day_events(const QDate& date, const std::vector<application::MarkingListRow>& events);
    QString job_key(const QString& name) const;

    AttendanceModeSetup m_setup;
    EmployeeStatusCalendarWidget* m_grid = nullptr;
    QWidget* m_host = nullptr;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::map<QDate, application::EmployeeCalendarDay> m_days;
    application::EmployeeCalendarRange m_summary;
    int m_page_request = 0;
    bool m_closing = false;
};

} // namespace velmora::ui
