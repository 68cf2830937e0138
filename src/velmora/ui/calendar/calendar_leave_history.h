#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "velmora/application/services/people/employee_leave_service.h"
#include "velmora/domain/date_time.h"
#include "velmora/ui/common/records_table_model.h"

class QFrame;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;

namespace velmora::ui {

class ManagedTaskScope;
class ServiceJobs;
class UiPrompts;

using LeavePeriodsModel = RecordsTableModel<application::LeavePeriodRecord>;

/// The buttons of a leave history row.
enum class LeaveRowAction
{
    Delete,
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

/// What the leave history works with.
struct LeaveHistorySetup
{
    application::EmployeeLeaveService& leaves;
    std::int64_t employee_id = 0;
    /// "Name (code)" as the leave form shows it.
    QString employee_label;
    std::int64_t actor_user_id = 0;
    /// Without it the history can be read and deleted from, but not edited.
    LeaveEditorRunner editor;
    UiPrompts& prompts;
    /// Null runs every call on the spot.
    ManagedTaskScope* scope = nullptr;
    /// Prefixes the keys of its jobs.
    QString job_prefix;
};

/// One employee's incapacities and leaves beside the calendar: the rows, read in a job, and a period created, changed
/// or deleted from them through the leave form, each change stored in a job. Its widgets live in `host` (the
/// dialog, which places the header and the body in its side panel and is the parent of its boxes).
class CalendarLeaveHistory : public QObject
{
    Q_OBJECT

public:
    CalendarLeaveHistory(LeaveHistorySetup setup, QWidget* host);
    ~CalendarLeaveHistory() override;

    /// Title and add button; the host may append its own buttons to the header's row.
    QFrame* header() const
    {
        return m_header;
    }
    QFrame* body() const
    {
        return m_body;
    }
    QLabel* title() const
    {
        return m_title;
    }
    QPushButton* add_button() const
    {
        return m_add;
    }
    QTableView* table() const
    {
        return m_table;
    }
    LeavePeriodsModel* model() const
    {
        return m_model;
    }
    QLabel* summary() const
    {
        return m_summary;
    }

    /// Reads the periods again; `select_period_id` is selected and revealed once they are shown.
    void load(std::optional<std::int64_t> select_period_id = std::nullopt);
    /// The rows' own buttons: Delete asks, then deletes the period.
    void handle_table_action(LeaveRowAction action, std::int64_t period_id);
    static RecordRow leave_cells(const application::LeavePeriodRecord& period);
    void edit_selected();
    void create_period();
    /// Selects the row of the period in effect on `date`, if any.
    void select_period_on(const domain::LocalDate& date);
    /// No answer is applied and no box is shown any more.
    void close();
    /// The columns sized into the table's width: the reason elides, the dates and the rest stay whole. Short of room
    /// the titles go onto two lines, and where even the reason at its title leaves the table too wide the reason and
    /// then the kind give way further, so the delete column stays in view.
    void fit_columns();
    /// The width the table needs for them (see `calendar_table_needed_width`).
    int needed_table_width() const;

Q_SIGNALS:
    /// The first reading ended, with the rows shown.
    void first_read_succeeded();
    void first_read_failed(const QString& message);
    /// A later reading failed.
    void read_failed(const QString& message);
    /// A period was stored or deleted: the days it covers changed.
    void periods_changed();
    /// New rows are shown: the width the table needs may have changed.
    void rows_shown();
    /// The history should be shown, expanded.
    void reveal_requested();

private:
    void build_widgets(QWidget* host);
    void apply_rows(const std::vector<application::LeavePeriodRecord>& periods,
                    std::optional<std::int64_t> select_period_id);
    void delete_period(std::int64_t period_id);
    void run_delete(std::int64_t period_id, std::function<void()> after_failure);
    void open_editor(std::optional<application::LeavePeriodRecord> period,
                     std::optional<LeaveEditorValues> values = std::nullopt);
    void save_period(const std::optional<application::LeavePeriodRecord>& period, const LeaveEditorValues& values);
    QString job_key(const QString& name) const;

    LeaveHistorySetup m_setup;
    QWidget* m_host = nullptr;
    std::unique_ptr<ServiceJobs> m_jobs;
    std::vector<application::LeavePeriodRecord> m_rows;
    bool m_read_started = false;
    bool m_closing = false;

    QFrame* m_header = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_add = nullptr;
    QFrame* m_body = nullptr;
    QLabel* m_summary = nullptr;
    QTableView* m_table = nullptr;
    LeavePeriodsModel* m_model = nullptr;
};

} // namespace velmora::ui
