#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QDate>
#include <QObject>
#include <QString>

#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_editing.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QWidget;

namespace velmora::ui {

class FocusComboBox;
class FocusDateEdit;
class FocusSpinBox;

/// The employment period and schedule rows of the employee form: a fixed schedule with the weekday that stands in
/// for Sunday, or none with the workdays a week; the period's dates; the observed-Sunday mode. Which fields are
/// enabled follows the boxes and the mode; the schedule change a save makes is built against today's assignment.
/// Its widgets belong to the host.
class EmployeeScheduleSection : public QObject
{
    Q_OBJECT

public:
    EmployeeScheduleSection(std::vector<application::ScheduleRecord> schedules,
                            std::optional<application::AssignmentRecord> current_assignment,
                            QWidget* host);

    void add_rows(QFormLayout* form);
    /// Both dates start at `first_date`; then creation starts on `today`, and edition takes the stored employee's
    /// period, week and today's assignment.
    void apply_initial(const std::optional<application::EmployeeRecord>& employee, QDate first_date, QDate today);
    void apply_draft(const application::EmployeeSubmission& draft);
    /// The observed-Sunday choices of the chosen schedule, preferring the draft's weekday, else today's assignment's;
    /// then the enabling rules.
    void settle(const std::optional<application::EmployeeSubmission>& draft);
    /// The first refusal among these rows, in the order the form checks them.
    std::optional<QString> refusal() const;
    QDate start_date() const;
    /// The period, the week and the schedule change, which takes effect on `today`.
    void fill(application::EmployeeSubmission& payload, domain::LocalDate today) const;

    QCheckBox* no_fixed_schedule_box() const
    {
        return m_no_fixed_schedule;
    }
    FocusComboBox* schedule_combo() const
    {
        return m_schedule;
    }
    FocusComboBox* observed_sunday_combo() const
    {
        return m_observed_sunday;
    }
    FocusDateEdit* start_edit() const
    {
        return m_start;
    }
    QCheckBox* open_ended_box() const
    {
        return m_open_ended;
    }
    FocusDateEdit* end_edit() const
    {
        return m_end;
    }
    FocusSpinBox* workdays_spin() const
    {
        return m_workdays;
    }
    FocusComboBox* sunday_mode_combo() const
    {
        return m_sunday_mode;
    }
    FocusComboBox* fixed_weekday_combo() const
    {
        return m_fixed_weekday;
    }
    QLabel* workdays_hint() const
    {
        return m_workdays_hint;
    }

private:
    void build_week_fields(QWidget* host);
    void rebuild_observed_sunday_choices(std::optional<int> preferred);
    void apply_enabling_rules();
    std::optional<std::int64_t> selected_schedule_id() const;

    std::vector<application::ScheduleRecord> m_schedules;
    std::optional<application::AssignmentRecord> m_current_assignment;

    QCheckBox* m_no_fixed_schedule = nullptr;
    FocusComboBox* m_schedule = nullptr;
    FocusComboBox* m_observed_sunday = nullptr;
    FocusDateEdit* m_start = nullptr;
    QCheckBox* m_open_ended = nullptr;
    FocusDateEdit* m_end = nullptr;
    FocusSpinBox* m_workdays = nullptr;
    FocusComboBox* m_sunday_mode = nullptr;
    FocusComboBox* m_fixed_weekday = nullptr;
    QLabel* m_workdays_hint = nullptr;
};

} // namespace velmora::ui
