// The calendar's attendance view: loading the visible weeks, the day tiles, the counters, and the day markings behind
// a click.
#include "velmora/ui/calendar/calendar_attendance_mode.h"

#include <QDialog>
#include <QWidget>

#include "velmora/application/services/dashboard/dashboard_service.h"
#include "velmora/application/services/markings/event_service.h"
#include "velmora/application/services/settings/settings_service.h"
#include "velmora/application/services/valuation/report_service.h"
#include "velmora/ui/calendar/calendar_tables.h"
#include "velmora/ui/calendar/employee_day_events_dialog.h"
#include "velmora/ui/calendar/employee_status_calendar_widget.h"
#include "velmora/ui/common/qdate_conversion.h"
#include "velmora/ui/foundation/service_jobs.h"

namespace velmora::ui {
namespace {

// A job hands back a single value, so the page and the settings switch travel together from the
// job to its answer handler.
struct LoadedPage
{
    application::EmployeeCalendarPage page;
    // Stays false for a load without the dashboard, because only the dashboard branch asks for the
    // setting.
    bool negotiation_enabled = false;
};

} // namespace

// m_jobs reads the scope from m_setup, not from the setup parameter, which has been moved from by
// then. This relies on m_setup being declared before m_jobs in the class. The host is also the
// QObject parent and so deletes this object with itself.
CalendarAttendanceMode::CalendarAttendanceMode(AttendanceModeSetup setup,
                                               EmployeeStatusCalendarWidget* grid,
                                               QWidget* host)
    : QObject(host)
    , m_setup(std::move(setup))
    , m_grid(grid)
    , m_host(host)
    , m_jobs(std::make_unique<ServiceJobs>(m_setup.scope, this))
{
}

// Defined here and not in the header, where ServiceJobs is only forward declared: the unique_ptr
// needs the complete type to delete it.
CalendarAttendanceMode::~CalendarAttendanceMode() = default;

// With the prefix "cal" and the name "page-3" the key is "cal:page-3".
QString CalendarAttendanceMode::job_key(const QString& name) const
{
    return m_setup.job_prefix + QLatin1Char(':') + name;
}

void CalendarAttendanceMode::close()
{
    // Cancels nothing itself: a running job finishes, and its answer handler finds the flag set
    // and drops the page or the day's markings.
    m_closing = true;
}

void CalendarAttendanceMode::load(const application::EmployeeCalendarPageRequest& request)
{
    // The job captures these locals instead of this, so its work reads no member of the object.
    // The services are held by reference and must outlive the job.
    const bool with_dashboard = m_setup.with_dashboard;
    const application::ReportService& reports = m_setup.services.reports;
    const application::DashboardService& dashboard = m_setup.services.dashboard;
    const application::SettingsService& settings = m_setup.services.settings;
    const application::OvertimeNegotiationRecords& records = m_setup.services.overtime_negotiation_records;
    // Numbers start at 1 and grow with each load. If load 2 starts while load 1 is still running,
    // the answer of load 1 finds m_page_request at 2 and its page is dropped.
    const int page_request = ++m_page_request;
    const bool first = page_request == 1;
    m_jobs->run(
        job_key(QStringLiteral("page-%1").arg(page_request)),
        [&reports, &dashboard, &settings, &records, request, with_dashboard] {
            LoadedPage loaded;
            if (with_dashboard) {
                const application::WeeklyCompensationSources sources{dashboard, settings, records};
                loaded.page = application::load_employee_calendar_page(reports, &sources, request);
                loaded.negotiation_enabled = dashboard.is_overtime_negotiation_enabled();
            } else {
                loaded.page = application::load_employee_calendar_page(reports, nullptr, request);
            }
            return loaded;
        },
        [this, page_request, first](const LoadedPage& loaded) {
            // Only the newest load is applied: an older answer may be for a month no longer shown.
            if (!m_closing && page_request == m_page_request) {
                Q_EMIT page_loaded(loaded.page, loaded.negotiation_enabled);
            }
            // Stands outside the check above, so the end of the first load is reported even when a
            // newer load has replaced its page.
            if (first) {
                Q_EMIT first_read_succeeded();
            }
        },
        ServiceJobHandlers{[this, first](const application::ErrorInfo& error) {
                               const QString message = QString::fromStdString(error.message);
                               if (first) {
                                   Q_EMIT first_read_failed(message);
                               } else {
                                   Q_EMIT read_failed(message);
                               }
                           },
                           {}});
}

// Not called by load itself: whoever receives page_loaded passes the page on to here. The kept
// range and day map then serve summary_text, days, open_day and the leave note until the next call
// replaces them.
void CalendarAttendanceMode::show_days(const application::EmployeeCalendarPage& page)
{
    m_summary = page.range;
    m_days.clear();
    std::map<QDate, QString> statuses;
    std::map<QDate, DayComposition> compositions;
    for (const application::EmployeeCalendarDay& day : page.range.days) {
        const QDate date = to_qdate(day.work_date);
        m_days[date] = day;
        const QString status = QString::fromLatin1(application::to_text(day.status).data());
        // Inactive and neutral days stay in m_days, so they can still be looked up, but the grid
        // gets no status for them.
        if (day.status != application::CalendarDayStatus::INACTIVE
            && day.status != application::CalendarDayStatus::NEUTRAL) {
            statuses[date] = status;
        }
    }
    for (const auto& [date, totals] : page.day_totals) {
        // Totals come from their own map, so a day can have a composition without a status; one
        // without segments gets no entry.
        if (!totals.segments.empty()) {
            compositions[to_qdate(date)] = DayComposition{painted_segments(totals.segments),
                                                          totals.compensation_total_minutes};
        }
    }
    m_grid->set_day_statuses(statuses);
    m_grid->set_day_compositions(compositions);
}

QString CalendarAttendanceMode::summary_text() const
{
    // Counts of 18, 1, 0 and 3 give "Asistencias: 18 | Inasistencias: 1 | Emergencias: 0 |
    // Permisos/Incapacidades: 3".
    return QStringLiteral("Asistencias: %1 | Inasistencias: %2 | Emergencias: %3 | Permisos/Incapacidades: %4")
        .arg(m_summary.attended_count)
        .arg(m_summary.absent_count)
        .arg(m_summary.emergency_count)
        .arg(m_summary.leave_count);
}

// For a leave day the signal goes out before the reading starts, so the host can react without
// waiting for the markings. A date missing from the loaded days still has its markings read.
void CalendarAttendanceMode::open_day(const QDate& date)
{
    if (!m_host->isVisible() || m_closing) {
        return;
    }
    const auto day = m_days.find(date);
    if (day != m_days.end() && day->second.status == application::CalendarDayStatus::LEAVE) {
        Q_EMIT leave_day_opened(date);
    }
    const application::EventService& events = m_setup.services.events;
    const std::int64_t employee_id = m_setup.employee_id;
    const domain::LocalDate local = to_local(date);
    m_jobs->run(
        job_key(QStringLiteral("day-events")),
        [&events, employee_id, local] { return events.lists().list_employee_events_for_day(employee_id, local); },
        [this, date](const std::vector<application::MarkingListRow>& rows) { show_day_events(date, rows); },
        ServiceJobHandlers{[this](const application::ErrorInfo& error) {
                               Q_EMIT read_failed(QString::fromStdString(error.message));
                           },
                           {}});
}

void CalendarAttendanceMode::show_day_events(const QDate& date, const std::vector<application::MarkingListRow>& events)
{
    // Checked again because the reading may have taken a while, and the host can have been hidden
    // or closed since the click.
    if (m_closing || !m_host->isVisible()) {
        return;
    }
    QString note;
    // Looked up afresh by date: a newer page may have replaced m_days during the reading, and then
    // a day it does not hold simply gets no note.
    const auto day = m_days.find(date);
    if (day != m_days.end() && day->second.status == application::CalendarDayStatus::LEAVE) {
        note = QString::fromStdString(day->second.leave_type_label);
        // A label made only of spaces counts as missing. A label "Vacaciones" with the reason
        // "Viaje" becomes "Vacaciones. Motivo: Viaje".
        if (note.trimmed().isEmpty()) {
            note = QStringLiteral("Incapacidad / permiso");
        }
        if (!day->second.leave_reason.empty()) {
            note += QStringLiteral(". Motivo: ") + QString::fromStdString(day->second.leave_reason);
        }
    }
    EmployeeDayEventsDialog dialog(m_setup.employee_label, date, events, note, m_host);
    // The result code is ignored on both paths; what the user chose is read from the dialog
    // afterwards, while it is still alive on the stack.
    if (m_setup.run_dialog) {
        m_setup.run_dialog(dialog);
    } else {
        dialog.exec();
    }
    // A modal dialog runs its own event loop, so close() may have been called while it was open;
    // neither signal below may follow then.
    if (m_closing) {
        return;
    }
    if (const auto picked = dialog.take_pending_open_event_id()) {
        Q_EMIT event_picked(*picked);
        return;
    }
    Q_EMIT day_events_closed();
}

} // namespace velmora::ui
