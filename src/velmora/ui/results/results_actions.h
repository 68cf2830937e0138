#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>

class QWidget;

namespace velmora::application {
class AttendanceProcessingService;
class EmployeeService;
class ReportService;
class ReportSharingService;
class SettingsService;
} // namespace velmora::application

namespace velmora::ui {

class ResultsFilterBar;
class ResultsJobs;
class ResultsLoadingRow;
class ResultsTables;
class UiPrompts;

/// The parts of the results page its actions work on.
struct ResultsPageParts
{
    ResultsJobs& jobs;
    ResultsFilterBar* bar;
    ResultsLoadingRow* loading_row;
    ResultsTables* tables;
    UiPrompts& prompts;
};

/// Where a workbook goes besides a file: the central service and the consent to its report requests.
struct ResultsSharingSetup
{
    /// Without it the upload is unavailable.
    application::ReportSharingService* sharing = nullptr;
    /// Where the consent is kept; the checkbox stays disabled without it.
    application::SettingsService* consent_settings = nullptr;
    /// Where the upload's temporary folders are made; the system's temporary folder when empty.
    std::filesystem::path temporary_root;
};

/// The results page's actions on the filters chosen: reprocessing the range, the CSV and workbook exports, the
/// upload of a workbook to the central service and the consent to its report requests. Each runs as a job.
class ResultsActions : public QObject
{
    Q_OBJECT

public:
    /// `user_id` is the actor of every change; `on_attendance_changed` runs after a reprocess. `page` owns this and
    /// parents its boxes.
    ResultsActions(application::ReportService& reports,
                   application::AttendanceProcessingService& processing,
                   application::EmployeeService& employees,
                   ResultsSharingSetup sharing,
                   std::optional<std::int64_t> user_id,
                   std::function<void()> on_attendance_changed,
                   ResultsPageParts parts,
                   QWidget* page);

    void reprocess_range();
    /// `format` is "csv" or "xlsx".
    void export_results(const QString& format);
    void share_with_central();
    /// Ticks the consent box as stored.
    void read_consent();
    void store_consent(bool enabled);

Q_SIGNALS:
    /// A reprocess changed what the range shows.
    void reload_requested();
    /// A job that kept the page busy ended: a reload waiting for it may start.
    void job_ended();

private:
    void end_upload();

    application::ReportService& m_reports;
    application::AttendanceProcessingService& m_processing;
    application::EmployeeService& m_employees;
    ResultsSharingSetup m_sharing;
    std::optional<std::int64_t> m_user_id;
    std::function<void()> m_on_attendance_changed;
    ResultsPageParts m_parts;
    QWidget* m_page;
};

} // namespace velmora::ui
