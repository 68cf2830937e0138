#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "velmora/application/services/people/assignment_service.h"
#include "velmora/application/services/people/employee_editing.h"
#include "velmora/application/services/people/employee_service.h"
#include "velmora/application/services/people/schedule_service.h"
#include "velmora/ui/employees/employee_code_section.h"
#include "velmora/ui/employees/employee_identity_fields.h"
#include "velmora/ui/employees/employee_photo_panel.h"
#include "velmora/ui/employees/employee_schedule_section.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmora::application {
class ApplicationSessionState;
}

namespace velmora::support {
class Clock;
}

namespace velmora::ui {

class FocusComboBox;
class FocusDateEdit;
class FocusSpinBox;
class ManagedTaskRunner;
class PrefixComboBox;
class UiPrompts;

using EmployeePayload = application::EmployeeSubmission;

/// Where the employee dialog remembers the last accepted start date, for the rest of the process.
inline constexpr const char* kEmployeeDialogMemoryKey = "employee_dialog_schedule";

struct EmployeeDialogInput
{
    /// None opens the dialog in create mode.
    std::optional<application::EmployeeRecord> employee;
    /// The active schedules.
    std::vector<application::ScheduleRecord> schedules;
    /// Today's assignment of the employee.
    std::optional<application::AssignmentRecord> current_assignment;
    std::vector<std::string> saved_prefixes;
    /// Create mode only; without one the preview is "{prefix}-001".
    NextCodeResolver next_code_resolver;
    /// The payload of a refused attempt.
    std::optional<EmployeePayload> draft;
};

struct EmployeeDialogOptions
{
    /// Reads the photo off the UI thread; without one the photo is read on the spot.
    ManagedTaskRunner* task_runner = nullptr;
    /// "Today"; the application clock when null.
    const support::Clock* clock = nullptr;
    /// Refuses a chosen photo that is the live database before it is read; none is refused when null.
    const application::EmployeeService* employees = nullptr;
};

/// The modal form of one employee: code (from a saved prefix on creation), name, document checked against its
/// type, position, photo, employment period, schedule arrangement and observed-Sunday mode. It stores nothing: the
/// caller reads `get_payload` after acceptance. Its rows are kept by their sections (codes, identity, photo, period
/// and schedule); the dialog fills them, runs the checks in their order and builds the payload.
class EmployeeDialog : public QDialog
{
    Q_OBJECT

public:
    /// Throws std::invalid_argument "EmployeeDialog requiere el estado de sesión de la aplicación" without a
    /// session state.
    EmployeeDialog(EmployeeDialogInput input,
                   application::ApplicationSessionState* session_state,
                   UiPrompts& prompts,
                   EmployeeDialogOptions options = {},
                   QWidget* parent = nullptr);
    ~EmployeeDialog() override;

    bool create_mode() const
    {
        return !m_employee.has_value();
    }
    EmployeePayload get_payload() const;
    /// The prefixes removed from the list with the "x" zone, in order.
    const std::vector<std::string>& removed_prefixes() const
    {
        return m_codes->removed_prefixes();
    }
    /// Shows a photo text, as a stored employee or a draft hands it over.
    void show_photo(const QString& base64)
    {
        m_photo->show_photo(base64);
    }
    /// Reads the file as the photo, in the background when there is a runner.
    void load_photo_file(const QString& path)
    {
        m_photo->load_photo_file(path);
    }
    bool photo_loading() const
    {
        return m_photo->loading();
    }
    /// A shown photo text is still being decoded for the preview.
    bool photo_preview_pending() const
    {
        return m_photo->preview_pending();
    }

    PrefixComboBox* prefix_combo() const
    {
        return m_codes->prefix_combo();
    }
    QLineEdit* code_edit() const
    {
        return m_codes->code_edit();
    }
    QLineEdit* name_edit() const
    {
        return m_identity->name_edit();
    }
    FocusComboBox* document_type_combo() const
    {
        return m_identity->document_type_combo();
    }
    QLineEdit* document_edit() const
    {
        return m_identity->document_edit();
    }
    QLineEdit* position_edit() const
    {
        return m_identity->position_edit();
    }
    QLabel* photo_preview() const
    {
        return m_photo->preview();
    }
    QPushButton* choose_photo_button() const
    {
        return m_photo->choose_button();
    }
    QPushButton* remove_photo_button() const
    {
        return m_photo->remove_button();
    }
    QCheckBox* no_fixed_schedule_box() const
    {
        return m_schedule->no_fixed_schedule_box();
    }
    FocusComboBox* schedule_combo() const
    {
        return m_schedule->schedule_combo();
    }
    FocusComboBox* observed_sunday_combo() const
    {
        return m_schedule->observed_sunday_combo();
    }
    FocusDateEdit* start_edit() const
    {
        return m_schedule->start_edit();
    }
    QCheckBox* open_ended_box() const
    {
        return m_schedule->open_ended_box();
    }
    FocusDateEdit* end_edit() const
    {
        return m_schedule->end_edit();
    }
    FocusSpinBox* workdays_spin() const
    {
        return m_schedule->workdays_spin();
    }
    FocusComboBox* sunday_mode_combo() const
    {
        return m_schedule->sunday_mode_combo();
    }
    FocusComboBox* fixed_weekday_combo() const
    {
        return m_schedule->fixed_weekday_combo();
    }
    QLabel* workdays_hint() const
    {
        return m_schedule->workdays_hint();
    }
    QPushButton* save_button() const
    {
        return m_save;
    }

    void done(int result) override;

private:
    /// Takes over the input's resolver, schedules and assignment; the draft stays.
    void build_form(EmployeeDialogInput& input);
    void apply_initial_values();
    void apply_draft(const EmployeePayload& draft);

    void validate_and_accept();
    void continue_validation(const QString& code);
    domain::LocalDate today() const;

    std::optional<application::EmployeeRecord> m_employee;
    application::ApplicationSessionState* m_session_state;
    UiPrompts& m_prompts;
    EmployeeDialogOptions m_options;

    bool m_validating = false;

    EmployeeCodeSection* m_codes = nullptr;
    EmployeeIdentityFields* m_identity = nullptr;
    EmployeePhotoPanel* m_photo = nullptr;
    EmployeeScheduleSection* m_schedule = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace velmora::ui
