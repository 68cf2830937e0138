#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/domain/date_time.h"

class QCheckBox;
class QToolButton;
class QWidget;

namespace velmora::application {
struct EmployeeRecord;
}

namespace velmora::ui {

class FlowLayout;
class FocusComboBox;
class FocusDateEdit;

/// The range and employee the results page shows.
struct ResultsFilters
{
    domain::LocalDate from;
    domain::LocalDate to;
    std::optional<std::int64_t> employee_id;

    friend bool operator==(const ResultsFilters&, const ResultsFilters&) = default;
};

/// The results page's top row: the employee and range filters, the action buttons and the upload group with the
/// consent box. Its widgets belong to the page and stand in one wrapping row the page lays out; what they ask for
/// is handed on as signals.
class ResultsFilterBar : public QObject
{
    Q_OBJECT

public:
    /// `page` owns the widgets; the range starts a week before `today`. The upload is offered only when
    /// `upload_available`.
    ResultsFilterBar(QWidget* page, domain::LocalDate today, bool upload_available);

    FlowLayout* row() const
    {
        return m_row;
    }
    FocusComboBox* employee_filter() const
    {
        return m_employee;
    }
    FocusDateEdit* from_edit() const
    {
        return m_from;
    }
    FocusDateEdit* to_edit() const
    {
        return m_to;
    }
    QToolButton* upload_button() const
    {
        return m_upload;
    }
    QCheckBox* consent_box() const
    {
        return m_consent;
    }

    ResultsFilters filters() const;
    /// Refills the employee filter without a filter change, keeping the employee chosen while still listed.
    void set_employees(const std::vector<application::EmployeeRecord>& list);
    /// The buttons wait while a visible job runs; the upload button also while an upload runs.
    void set_actions_enabled(bool enabled);
    void upload_started();
    void upload_ended(bool actions_enabled);
    /// `width` is the room the page has.
    void apply_zoom_layout(int zoom, int width);

Q_SIGNALS:
    void filter_changed();
    void query_requested();
    void reprocess_requested();
    /// `format` is "csv" or "xlsx".
    void export_requested(const QString& format);
    void upload_requested();
    void consent_toggled(bool enabled);

private:
    QWidget* build_cloud_controls(QWidget* page);

    bool m_upload_available;
    bool m_uploading = false;
    FlowLayout* m_row = nullptr;
    FocusComboBox* m_employee = nullptr;
    FocusDateEdit* m_from = nullptr;
    FocusDateEdit* m_to = nullptr;
    QToolButton* m_query = nullptr;
    QToolButton* m_reprocess = nullptr;
    QToolButton* m_export_csv = nullptr;
    QToolButton* m_export_excel = nullptr;
    QToolButton* m_upload = nullptr;
    QCheckBox* m_consent = nullptr;
};

} // namespace velmora::ui
