#pragma once

#include <array>
#include <memory>
#include <optional>

#include <QDialog>

#include "velmora/application/services/people/schedule_service.h"
#include "velmora/domain/date_time.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::application {
class SettingsService;
} // namespace velmora::application

namespace velmora::ui {

class FocusSpinBox;
class FocusTimeEdit;
class UiPrompts;

/// The ordinary hours of a week the dialog compares a schedule with when nothing better is known.
inline constexpr int kDefaultWeeklyHoursLimit = 44;

/// The settings' weekly limit for `today`, or 44 without settings or when reading them fails. Reads the database:
/// call it off the UI thread and hand the value to the dialog.
int read_weekly_hours_limit(const application::SettingsService* settings, const domain::LocalDate& today);

/// Minutes by which `weekdays` days of `planned_day_minutes` exceed the weekly limit; 0 when nothing is planned.
int weekly_overflow_minutes(int planned_day_minutes, int weekdays, int weekly_hours_limit);

/// The modal form of one work schedule: a new one, or an edit of `schedule`. It stores nothing; its caller saves the
/// payload and, when the service refuses it, opens a new dialog with the payload as draft.
class ScheduleDialog : public QDialog
{
    Q_OBJECT

public:
    /// `weekly_hours_limit` is the week's limit of ordinary hours for today (see `read_weekly_hours_limit`). The
    /// real boxes are used when `prompts` is null.
    explicit ScheduleDialog(std::optional<application::ScheduleRecord> schedule = std::nullopt,
                            std::optional<application::ScheduleInput> draft = std::nullopt,
                            int weekly_hours_limit = kDefaultWeeklyHoursLimit,
                            UiPrompts* prompts = nullptr,
                            QWidget* parent = nullptr);
    ~ScheduleDialog() override;

    application::ScheduleInput get_payload() const;
    /// Check-in to check-out less the break, into the next day only with "Permitir turno nocturno".
    int planned_day_minutes() const;
    int weekly_overflow_minutes() const;

    QLabel* overtime_notice() const
    {
        return m_notice;
    }
    QLineEdit* name_edit() const
    {
        return m_name;
    }
    FocusTimeEdit* check_in_edit() const
    {
        return m_check_in;
    }
    QLineEdit* check_in_quick() const
    {
        return m_check_in_quick;
    }
    FocusTimeEdit* check_out_edit() const
    {
        return m_check_out;
    }
    QLineEdit* check_out_quick() const
    {
        return m_check_out_quick;
    }
    FocusSpinBox* break_spin() const
    {
        return m_break;
    }
    FocusSpinBox* tolerance_spin() const
    {
        return m_tolerance;
    }
    QCheckBox* overtime_box() const
    {
        return m_overtime;
    }
    QCheckBox* overnight_box() const
    {
        return m_overnight;
    }
    QCheckBox* multiple_breaks_box() const
    {
        return m_multiple_breaks;
    }
    /// Monday (0) to Sunday (6).
    QCheckBox* weekday_box(int weekday) const
    {
        return m_weekdays.at(static_cast<std::size_t>(weekday));
    }
    QCheckBox* global_alert_box() const
    {
        return m_global_alert;
    }
    FocusSpinBox* alert_spin() const
    {
        return m_alert;
    }
    QPushButton* save_button() const
    {
        return m_save;
    }
    QPushButton* cancel_button() const
    {
        return m_cancel;
    }

private:
    void build_form();
    QWidget* time_row(FocusTimeEdit*& edit, QLineEdit*& quick, const QString& placeholder, const QString& name);
    void apply_values(const application::ScheduleInput& values);
    /// Applies a quick field to its time edit; false when its text is not a time.
    bool apply_quick_time(QLineEdit* quick, FocusTimeEdit* edit);
    void update_notice();
    void validate_and_accept();

    int m_weekly_hours_limit;
    std::unique_ptr<UiPrompts> m_own_prompts;
    UiPrompts* m_prompts = nullptr;

    QLabel* m_notice = nullptr;
    QLineEdit* m_name = nullptr;
    FocusTimeEdit* m_check_in = nullptr;
    QLineEdit* m_check_in_quick = nullptr;
    FocusTimeEdit* m_check_out = nullptr;
    QLineEdit* m_check_out_quick = nullptr;
    FocusSpinBox* m_break = nullptr;
    FocusSpinBox* m_tolerance = nullptr;
    QCheckBox* m_overtime = nullptr;
    QCheckBox* m_overnight = nullptr;
    QCheckBox* m_multiple_breaks = nullptr;
    std::array<QCheckBox*, 7> m_weekdays{};
    QCheckBox* m_global_alert = nullptr;
    FocusSpinBox* m_alert = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace velmora::ui
